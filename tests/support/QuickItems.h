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

// Every item of that name under `root`.
inline void findAll(QQuickItem* root, const QString& name, QList<QQuickItem*>& out)
{
    if (root->objectName() == name)
        out << root;
    for (QQuickItem* child : root->childItems())
        findAll(child, name, out);
}

inline QPoint centreOf(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace QuickItems
