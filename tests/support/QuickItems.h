#pragma once

#include <QPoint>
#include <QQuickItem>
#include <QString>

// Finding items of a loaded QML scene by objectName, delegates included (they are not QObject
// children of their views, so findChild misses them).
namespace QuickItems {

inline QQuickItem* find(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = find(child, name))
            return found;
    }
    return nullptr;
}

inline QPoint centreOf(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace QuickItems
