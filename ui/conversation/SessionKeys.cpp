#include "ui/conversation/SessionKeys.h"

#include "ui/conversation/KeyFocus.h"

#include <QKeyEvent>
#include <QQuickItem>

SessionKeys::SessionKeys(QObject* parent)
    : QObject(parent)
{
}

void SessionKeys::takeServices(AppServices* services)
{
    m_controller.takeServices(services);
}

SessionKeys::~SessionKeys()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void SessionKeys::setWindow(QQuickWindow* window)
{
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
    Q_EMIT windowChanged();
}

void SessionKeys::setSessionId(const QString& id)
{
    if (id == m_controller.sessionId())
        return;
    m_controller.setSessionId(id);
    Q_EMIT sessionIdChanged();
}

void SessionKeys::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
}

bool SessionKeys::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: a window that is being destroyed is no QQuickWindow any more, and its
    // last events must not be compared with one.
    if (event->type() != QEvent::KeyPress || watched != m_window || !m_active ||
        m_controller.sessionId().isEmpty())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool backtab = key->key() == Qt::Key_Backtab ||
                         (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier);
    if (key->key() != Qt::Key_Escape && !backtab)
        return false;
    // A menu, a picker's list or a dialog takes the key for itself (Escape closes it).
    if (KeyFocus::popupOpen(m_window))
        return false;
    QQuickItem* focus = m_window->activeFocusItem();
    if (key->key() == Qt::Key_Escape) {
        // A field being edited elsewhere (a rename) takes Escape as "cancel"; the key goes on to
        // whatever else listens for it either way.
        if (!KeyFocus::editingElsewhere(focus))
            m_controller.interrupt();
        return false;
    }
    if (!m_controller.hasSession())
        return false;
    m_controller.cycleMode();
    // The composer may take a suggestion with the same key; nothing else sees it, so the focus
    // stays where it is.
    if (focus && focus->objectName() == QLatin1String(KeyFocus::ComposerInput))
        QCoreApplication::sendEvent(focus, key);
    return true;
}
