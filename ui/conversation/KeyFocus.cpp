#include "ui/conversation/KeyFocus.h"

#include <QQuickItem>

namespace KeyFocus {

bool popupOpen(QQuickWindow* window)
{
    if (!window)
        return false;
    // Popups live in the window's overlay, a child of its content item.
    for (QQuickItem* layer : window->contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem* item : layer->childItems()) {
            if (!item->isVisible())
                continue;
            // A tooltip only shows; it takes no keys.
            if (item->parent() && item->parent()->inherits("QQuickToolTip"))
                continue;
            return true;
        }
    }
    return false;
}

bool editingElsewhere(const QQuickItem* focus)
{
    if (!focus || focus->objectName() == QLatin1String(ComposerInput))
        return false;
    if (focus->inherits("QQuickTextInput"))
        return !focus->property("readOnly").toBool();
    if (focus->inherits("QQuickTextEdit"))
        return !focus->property("readOnly").toBool();
    return false;
}

} // namespace KeyFocus
