#pragma once

#include "ui/state/AppStore.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

struct AppState;

// One desktop notice: a session that needs the user, said in the words of its prompt.
struct DesktopNotice {
    QString sessionId;
    QString title; // the session's name
    QString body;  // what it needs
    bool operator==(const DesktopNotice&) const = default;
};

// Where notices are shown: the desktop's notification service and the launcher's count.
class NoticeSink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Shows `notice` in place of the one `replaces` names (0: none) and hands back its handle,
    // 0 when none could be shown. Never waits for the desktop.
    virtual void show(const DesktopNotice& notice, uint replaces,
                      std::function<void(uint handle)> shown) = 0;
    virtual void withdraw(uint handle) = 0;
    // Waits (briefly) for the notices still on their way, so their handles are handed back.
    virtual void settle() {}
    // The number of sessions that need the user, on the launcher's icon (0 hides it).
    virtual void setCount(int count) = 0;

Q_SIGNALS:
    // The user clicked the notice `handle`.
    void activated(uint handle);
};

namespace DesktopNotices {

// The notices that should stand in `state`: one per session that needs the user, except the one
// the user is looking at (the shown session while the window is active); none while the setting
// is off. In the order the sessions are visited.
QList<DesktopNotice> wanted(const AppState& state);

} // namespace DesktopNotices

// Keeps the desktop's notices in step with the store: one per session, replaced when what it
// needs changes, withdrawn when it needs nothing any more; a click on one shows its session and
// calls `raise`.
class NoticeKeeper : public QObject {
    Q_OBJECT
public:
    NoticeKeeper(AppStore* store, NoticeSink* sink, std::function<void()> raise,
                 QObject* parent = nullptr);
    // Withdraws the notices still standing: once the app is gone a click on one could do nothing.
    ~NoticeKeeper() override;

private:
    struct Shown {
        DesktopNotice notice;
        uint handle = 0;
    };
    void onState(const StatePtr& state);
    void onActivated(uint handle);

    QPointer<AppStore> m_store;
    QPointer<NoticeSink> m_sink;
    std::function<void()> m_raise;
    StoreSubscription m_subscription;
    QHash<QString, Shown> m_shown;
    QList<DesktopNotice> m_wanted;
    int m_count = -1;
};
