// From a permission request reaching the store (what the sidecar's permission event does) to the
// desktop's notification service receiving Notify, over a session bus of the benchmark's own with
// 50 sessions in the store; and, for scale, a bare round trip of one call on the same bus.
//
// Run by hand: build-rel/bench/notices/bench_notices
#include "bench/BenchClock.h"
#include "host/DesktopNotices.h"
#include "host/platform/linux/FreedesktopNotices.h"
#include "support/FakeDesktop.h"
#include "support/PrivateBus.h"
#include "ui/state/AppStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>

// Plays both ends of the desktop's notification protocol on one thread and times what passes
// between them. One connection owns the service's name and passes calls to a fake that records
// them; the other belongs to the app's side and feeds the sink. The keeper links that sink to the
// store, so a pushed request ends in a recorded Notify. Because both ends share the thread, the
// loops must keep turning the event loop while they wait.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PrivateBus bus;
    if (bus.address().isEmpty())
        return 1;
    // connectToBus returns the existing connection for a name already in use, so it takes two
    // different names to get two connections.
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), "service");
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "app");
    FakeNotifications fake;
    // The object is registered before the service's name is claimed, so whoever finds the name can
    // also reach the object.
    service.registerObject("/org/freedesktop/Notifications", &fake,
                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    service.registerService("org.freedesktop.Notifications");

    AppStore store(nullptr);
    for (int i = 0; i < 50; ++i)
        store.addSession(QStringLiteral("s%1").arg(i), QStringLiteral("/p%1").arg(i % 5));
    store.setActiveSession(QStringLiteral("s0"));
    FreedesktopNotices sink(client, "orvan.desktop");
    NoticeKeeper keeper(&store, &sink, [] {});
    QTest::qWait(200); // the service's capabilities

    std::vector<double> notice, roundTrip;
    for (int round = 0; round < 40; ++round) {
        // Round 0 uses s1 and round 39 uses s40, so the active session s0 is never picked and no
        // session is used twice.
        const QString id = QStringLiteral("s%1").arg(1 + round % 49);
        store.setSessionStatus(id, SessionStatus::Running);
        PermissionRequest r;
        r.requestId = id;
        r.toolName = QStringLiteral("Bash");
        r.toolInput = Json{{"command", "npm test"}};
        // The fake keeps earlier notices, so a new one shows as growth of the list.
        const qsizetype before = fake.notified.size();
        QElapsedTimer clock;
        clock.start();
        store.pushPermissionRequest(id, r);
        while (fake.notified.size() == before && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        notice.push_back(double(clock.nsecsElapsed()) / 1e6);
        // The request's id equals the session's id, hence the same value twice. The 20 ms
        // afterwards keep the messages this causes out of the next timing.
        store.shiftPermissionRequest(id, id);
        store.setSessionStatus(id, SessionStatus::Stopped);
        QTest::qWait(20);

        clock.restart();
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications", "GetCapabilities");
        QDBusPendingCall pending = client.asyncCall(call);
        // The reply, too, needs the event loop: the fake on this thread has to answer first.
        while (!pending.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        roundTrip.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("Permission request in the store to Notify received, 50 sessions: median %.2f ms "
                "(a bare call's round trip on the same bus: %.2f ms)\n",
                BenchClock::median(notice), BenchClock::median(roundTrip));
    return 0;
}
