#pragma once

#include "ui/common/AppServices.h"
#include "ui/conversation/ComposerController.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

// The window-wide keys of a live session: Escape interrupts it, Shift+Tab moves to the next
// permission mode without moving the focus. Neither acts while a popup is open (the keys are
// its own), and Escape leaves alone a text field being edited elsewhere. Attach one to the window
// that shows the session.
class SessionKeys : public QObject, public UsesServices {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QString sessionId READ sessionId WRITE setSessionId NOTIFY sessionIdChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit SessionKeys(QObject* parent = nullptr);
    ~SessionKeys() override;

    void takeServices(AppServices* services) override;

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    QString sessionId() const { return m_controller.sessionId(); }
    void setSessionId(const QString& id);
    bool active() const { return m_active; }
    void setActive(bool active);

Q_SIGNALS:
    void windowChanged();
    void sessionIdChanged();
    void activeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickWindow> m_window;
    ComposerController m_controller;
    bool m_active = true;
};
