#pragma once

#include "host/DesktopNotices.h"

#include <QDBusConnection>
#include <QPointer>
#include <optional>

// Notices through the desktop's org.freedesktop.Notifications service, and the launcher's count
// through the com.canonical.Unity.LauncherEntry signal. Every call is asynchronous; where no
// service runs nothing is shown and nothing fails.
class QDBusPendingCallWatcher;

class FreedesktopNotices : public NoticeSink {
    Q_OBJECT
public:
    // `desktopId`: the app's desktop entry ("orvan.desktop"), which the launcher knows it by.
    FreedesktopNotices(const QDBusConnection& bus, const QString& desktopId,
                       QObject* parent = nullptr);

    void show(const DesktopNotice& notice, uint replaces,
              std::function<void(uint handle)> shown) override;
    void withdraw(uint handle) override;
    void setCount(int count) override;
    void settle() override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);

private:
    QDBusConnection m_bus;
    QString m_desktopId;
    // The service reads markup in the body (most do): text that looks like a tag is escaped.
    // Unknown until the service has said; notices wait for that.
    std::optional<bool> m_markup;
    QList<std::function<void()>> m_waiting;
    // The calls whose answers are still to come: the capabilities first, then the notices.
    QList<QPointer<QDBusPendingCallWatcher>> m_pending;
};
