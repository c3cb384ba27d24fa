/*
 * Shows and withdraws desktop notices through the notification service on D-Bus and publishes a
 * count for launchers. The constructor asks what the service can do; until that is settled, show()
 * parks its notices in m_waiting, and the answer or its failure sends them in order. Calls whose
 * reply matters are kept in m_pending so that settle() can wait for them. A click comes back as
 * ActionInvoked and leaves as activated() with the notice's handle.
 */
#include "host/platform/linux/FreedesktopNotices.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
// A service that does not answer must not hold up a quit for the bus's 25 s.
constexpr int CallTimeout = 2000;

} // namespace

FreedesktopNotices::FreedesktopNotices(const QDBusConnection& bus, const QString& desktopId,
                                       QObject* parent)
    : NoticeSink(parent)
    , m_bus(bus)
    , m_desktopId(desktopId)
{
    // Subscribed before any notice goes out, so no action on one can be missed.
    m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, CallTimeout), this);
    m_pending << watcher;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QStringList> reply = *w;
        m_pending.removeAll(w);
        w->deleteLater();
        // Must be set before the queue runs, or show() would park the notices again. An error or a
        // timeout counts as no markup, so notices still go out, as plain text.
        m_markup = reply.isValid() && reply.value().contains(QStringLiteral("body-markup"));
        for (const auto& show : std::exchange(m_waiting, {}))
            show();
    });
}

void FreedesktopNotices::show(const DesktopNotice& notice, uint replaces,
                              std::function<void(uint)> shown)
{
    // Unset means that the answer is still open, which is different from a service without markup.
    if (!m_markup) {
        m_waiting << [this, notice, replaces, shown = std::move(shown)]() mutable {
            show(notice, replaces, std::move(shown));
        };
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    QString entry = m_desktopId;
    // The hint takes the id without its suffix, whose length is 8: "orvan.desktop" becomes
    // "orvan".
    entry.chop(entry.endsWith(QLatin1String(".desktop")) ? 8 : 0);
    const QVariantMap hints{{QStringLiteral("desktop-entry"), entry},
                            {QStringLiteral("category"), QStringLiteral("im.received")}};
    // The body is plain text: a server that reads markup would take "<" in a command for a tag.
    const QString body = *m_markup ? notice.body.toHtmlEscaped() : notice.body;
    // Order and types have to match the Notify signature, hence the explicit qint32. The actions
    // are pairs of key and label, so "default" is the key and "Show" its text; -1 leaves the
    // expiry to the server.
    call << QCoreApplication::applicationName() << replaces << QString() << notice.title << body
         << QStringList{QStringLiteral("default"), QStringLiteral("Show")} << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, CallTimeout), this);
    m_pending << watcher;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, shown = std::move(shown)](QDBusPendingCallWatcher* w) {
                const QDBusPendingReply<uint> reply = *w;
                m_pending.removeAll(w);
                w->deleteLater();
                // A failed or timed-out call reports handle 0, which the service does not use for
                // a real notice.
                if (shown)
                    shown(reply.isValid() ? reply.value() : 0);
            });
}

void FreedesktopNotices::settle()
{
    // Waiting delivers each answer, which may send the notices that waited for the capabilities.
    while (!m_pending.isEmpty()) {
        // Taken off the list before the wait, so the loop moves on whatever the handler does. The
        // list may grow meanwhile, and the loop then waits for the new calls too; each has its own
        // CallTimeout, so no wait is endless.
        const QPointer<QDBusPendingCallWatcher> watcher = m_pending.takeFirst();
        if (watcher)
            watcher->waitForFinished(); // also delivers an answer that came but was not handled
    }
}

void FreedesktopNotices::withdraw(uint handle)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface,
                                                       QStringLiteral("CloseNotification"));
    call << handle;
    // Nobody watches the reply, so settle() does not wait for it.
    m_bus.asyncCall(call);
}

void FreedesktopNotices::setCount(int count)
{
    // The object path only has to be the app's own; launchers read the application URI.
    const QByteArray hash =
        QCryptographicHash::hash(m_desktopId.toUtf8(), QCryptographicHash::Md5).toHex();
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/") + QString::fromLatin1(hash),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    // A count of 0 is sent as well, with count-visible false, so that launchers take an earlier
    // number away.
    signal << QStringLiteral("application://") + m_desktopId
           << QVariantMap{{QStringLiteral("count"), qint64(count)},
                          {QStringLiteral("count-visible"), count > 0}};
    m_bus.send(signal);
}

void FreedesktopNotices::onActionInvoked(uint id, const QString& action)
{
    if (action == QLatin1String("default") || action == QLatin1String("Show"))
        Q_EMIT activated(id);
}
