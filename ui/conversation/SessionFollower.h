#pragma once

#include "ui/common/AppServices.h"
#include "ui/state/AppState.h"
#include "ui/state/AppStore.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

// Follows one session of the app's store: `sessionChanged` runs whenever the record of
// `sessionId` is replaced, and once more when the id changes.
class SessionFollower : public QObject, public UsesServices {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
    Q_PROPERTY(QString sessionId READ sessionId WRITE setSessionId NOTIFY sessionIdChanged)

public:
    explicit SessionFollower(QObject* parent = nullptr);
    ~SessionFollower() override;

    void takeServices(AppServices* services) override;

    QString sessionId() const { return m_sessionId; }
    void setSessionId(const QString& id);

Q_SIGNALS:
    void sessionIdChanged();

protected:
    // The live session, or null.
    SessionPtr session() const;
    StatePtr state() const;
    // Called with the record (null when the store has none) when it is not the one seen last.
    virtual void sessionChanged(const SessionPtr& session) = 0;
    // Called when the store changed anywhere (after sessionChanged).
    virtual void stateChanged(const StatePtr&) {}
    // Looks the session up again and calls sessionChanged when it differs; `force` always calls.
    void refresh(bool force);
    AppStore* store() const { return m_subscription.store(); }
    SessionCommands* commands() const;
    // Also an archived session that is being viewed.
    bool m_includeArchived = false;

private:
    QString m_sessionId;
    SessionPtr m_seen;
    QPointer<AppServices> m_services;
    StoreSubscription m_subscription;
};
