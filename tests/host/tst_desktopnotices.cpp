// Desktop notices of sessions that need the user, through the real store and the freedesktop
// notification calls on a session bus of the test's own, where the test stands in for the
// desktop's notification service and launcher.
#include "host/DesktopNotices.h"
#include "host/platform/linux/FreedesktopNotices.h"
#include "support/FakeDesktop.h"
#include "support/PrivateBus.h"
#include "ui/state/AppStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

namespace {

// Takes a session through the same states as a real request: running, request queued, then
// waiting. The request id is made from the session id, which is how answer finds it again, so a
// session should have one open request at a time.
void ask(AppStore& store, const QString& id, const QString& tool, const Json& input)
{
    store.setSessionStatus(id, SessionStatus::Running);
    PermissionRequest r;
    r.requestId = "r-" + id;
    r.toolName = tool;
    r.toolInput = input;
    store.pushPermissionRequest(id, r);
    store.setSessionStatus(id, SessionStatus::WaitingPermission);
}

// Removes the request that ask queued and sets the session running again. Ending in Idle instead
// would look like a finished turn, which is itself a reason for a notice.
void answer(AppStore& store, const QString& id)
{
    store.shiftPermissionRequest(id, "r-" + id);
    store.setSessionStatus(id, SessionStatus::Running);
}

} // namespace

class TestDesktopNotices : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_bus;

    // The service and the app on two connections of the bus, as two processes would be.
    struct Desktop {
        QDBusConnection service;
        QDBusConnection app;
        FakeNotifications fake;
        LauncherListener launcher;
        // Without the service the name stays unowned on the bus, as on a desktop that has no
        // notification service. The launcher signal is listened for either way.
        Desktop(const QString& address, bool withService)
            : service(QDBusConnection::connectToBus(address, QStringLiteral("service")))
            , app(QDBusConnection::connectToBus(address, QStringLiteral("app")))
        {
            if (withService) {
                // The object is registered before the name, so that whoever sees the name appear
                // also finds the object behind it.
                service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                       QDBusConnection::ExportAllSlots |
                                           QDBusConnection::ExportAllSignals);
                service.registerService(QStringLiteral("org.freedesktop.Notifications"));
            }
            // Empty service and path match every sender, so the test need not know which path the
            // app sends its launcher updates from.
            service.connect(
                QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                QStringLiteral("Update"), &launcher, SLOT(onUpdate(QString, QVariantMap)));
        }
        // The body runs before the members are destroyed, so the fake object leaves the bus while
        // it still exists. The connections are closed by name because connectToBus returns an
        // existing connection when the name is in use, and the next test reuses both names.
        ~Desktop()
        {
            service.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            service.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
            QDBusConnection::disconnectFromBus(QStringLiteral("service"));
            QDBusConnection::disconnectFromBus(QStringLiteral("app"));
        }
    };

    // Tests that need the bus skip themselves when it has no address; wantedNotices works on the
    // store alone and runs regardless.
    bool haveBus() { return m_bus && !m_bus->address().isEmpty(); }

private Q_SLOTS:
    void initTestCase() { m_bus = std::make_unique<PrivateBus>(); }
    void cleanupTestCase() { m_bus.reset(); }

    // The expected lines read "session: body". Session "a" is the shown one and drops out only
    // while the window is active. Session "d" is never run and appears in no row.
    void wantedNotices_data()
    {
        QTest::addColumn<bool>("windowActive");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("wanted");
        QTest::newRow("window active: not the shown one")
            << true << true << QStringList{"b: Wants to run: npm test", "c: Finished: Done."};
        QTest::newRow("window elsewhere: the shown one too")
            << false << true
            << QStringList{"a: Wants to edit src/app.ts", "b: Wants to run: npm test",
                           "c: Finished: Done."};
        QTest::newRow("turned off") << false << false << QStringList{};
    }
    void wantedNotices()
    {
        QFETCH(bool, windowActive);
        QFETCH(bool, enabled);
        QFETCH(QStringList, wanted);
        AppStore store(nullptr);
        for (const char* id : {"a", "b", "c", "d"})
            store.addSession(id, "/p");
        store.setActiveSession(QString("a"));
        ask(store, "a", "Edit", Json{{"file_path", "src/app.ts"}});
        ask(store, "b", "Bash", Json{{"command", "npm test"}});
        store.setSessionStatus("c", SessionStatus::Running);
        // The reply has two lines, but the notice is expected to quote only the first: "Finished:
        // Done."
        Message reply;
        reply.role = MessageRole::Assistant;
        reply.content = SessionRecords::textContent("Done.\nMore.");
        store.addMessage("c", reply);
        // Going from running to idle is what makes "c" count as finished; "d" shows no such change
        // and stays silent.
        store.setSessionStatus("c", SessionStatus::Idle);
        store.setWindowActive(windowActive);
        store.setNotifyWhenNeeded(enabled);
        QStringList got;
        for (const DesktopNotice& n : DesktopNotices::wanted(*store.getState()))
            got << n.sessionId + ": " + n.body;
        QCOMPARE(got, wanted);
        // The first notice belongs to "b", the second session, while the window is active, and
        // otherwise to "a". The titles must carry the matching numbers.
        if (!got.isEmpty())
            QCOMPARE(DesktopNotices::wanted(*store.getState()).first().title,
                     windowActive ? QString("New Session #2") : QString("New Session #1"));
    }

    // The main path: one notice per session, replaced when it needs something else, withdrawn
    // when answered; a click shows the session; the launcher counts.
    void noticesFollowTheSessions()
    {
        if (!haveBus())
            QSKIP("no session bus of the test's own (dbus-daemon is not installed)");
        Desktop desktop(m_bus->address(), true);
        AppStore store(nullptr);
        store.addSession("a", "/p");
        store.addSession("b", "/p");
        store.setActiveSession(QString("a"));
        // The desktop file name is expected in two forms below: without its suffix in the
        // "desktop-entry" hint, and in full in the launcher's address.
        FreedesktopNotices sink(desktop.app, "orvan.desktop");
        int raised = 0;
        NoticeKeeper keeper(&store, &sink, [&] { ++raised; });

        // The command holds "&&" and angle brackets, which have a meaning in markup; the body must
        // still read as it was typed.
        ask(store, "b", "Bash", Json{{"command", "npm test && echo <done>"}});
        // Calls over the bus arrive through the event loop, so the checks retry for a while
        // instead of comparing at once.
        QTRY_COMPARE(desktop.fake.notified.size(), 1);
        const auto first = desktop.fake.notified.first();
        QCOMPARE(first.summary, QString("New Session #2"));
        QCOMPARE(first.body, QString("Wants to run: npm test && echo <done>"));
        // In the notification protocol a replaced id of zero asks for a new notice.
        QCOMPARE(first.replaces, 0u);
        QVERIFY(first.actions.contains("default"));
        QCOMPARE(first.hints.value("desktop-entry").toString(), QString("orvan"));
        QTRY_VERIFY(!desktop.launcher.updates.isEmpty());
        QCOMPARE(desktop.launcher.uris.last(), QString("application://orvan.desktop"));
        QTRY_COMPARE(desktop.launcher.updates.last().value("count").toLongLong(), 1);

        // Something else asked: the same notice, replaced.
        answer(store, "b");
        ask(store, "b", "Edit", Json{{"file_path", "src/app.ts"}});
        // One entry with the new text shows a replacement; a second notice for the same session
        // would add another value to the list.
        QTRY_COMPARE(desktop.fake.standing().values(),
                     QStringList{"New Session #2 | Wants to edit src/app.ts"});

        // A click brings the window and the session.
        const uint id = desktop.fake.standing().firstKey();
        // Stands in for the user's click: the service emits the signal on its connection, and the
        // app hears it on the other one.
        Q_EMIT desktop.fake.ActionInvoked(id, "default");
        QTRY_COMPARE(store.getState()->sessions.activeId.value_or(""), QString("b"));
        QCOMPARE(raised, 1);
        // Shown in the active window, it needs no notice; answered, it needs nothing at all.
        QTRY_VERIFY(desktop.fake.standing().isEmpty());
        answer(store, "b");
        // With nothing left to answer the launcher must be told zero and also to hide the number,
        // or a badge would remain.
        QTRY_COMPARE(desktop.launcher.updates.last().value("count").toLongLong(), 0);
        QCOMPARE(desktop.launcher.updates.last().value("count-visible").toBool(), false);

        // The app quits: its notices go with it.
        {
            // A second keeper on the same store and sink lives only in this block, so its end
            // plays the app quitting while the first keeper goes on.
            NoticeKeeper another(&store, &sink, [] {});
            store.setWindowActive(false);
            // Leaving the window is no reason for a notice in itself: both sessions are running
            // and neither waits for anything.
            QTRY_COMPARE(desktop.fake.standing().size(), 0);
            ask(store, "a", "Bash", Json{{"command", "make"}});
            QTRY_COMPARE(desktop.fake.standing().size(), 2); // both keepers show it
        }
        // Destroying the inner keeper withdraws its own notice and leaves that of the first
        // keeper, so two become one.
        QTRY_COMPARE(desktop.fake.standing().size(), 1);
        answer(store, "a");
        QTRY_COMPARE(desktop.fake.standing().size(), 0);
        store.setWindowActive(true);

        // Turned off: nothing is shown.
        store.setNotifyWhenNeeded(false);
        // Counts every notice ever sent, so one shown and withdrawn again during the wait would be
        // noticed too.
        const int before = int(desktop.fake.notified.size());
        ask(store, "a", "Bash", Json{{"command", "ls"}});
        store.setWindowActive(false);
        // That something does not happen cannot be polled for, so the test gives a stray notice a
        // fixed time to arrive.
        QTest::qWait(200);
        QCOMPARE(int(desktop.fake.notified.size()), before);
    }

    // Without a notification service nothing shows and nothing fails.
    void noServiceNoNotice()
    {
        if (!haveBus())
            QSKIP("no session bus of the test's own (dbus-daemon is not installed)");
        // The false leaves out the service, while the app's connection to the bus still works.
        Desktop desktop(m_bus->address(), false);
        AppStore store(nullptr);
        store.addSession("a", "/p");
        store.addSession("b", "/p");
        store.setActiveSession(QString("a"));
        FreedesktopNotices sink(desktop.app, "orvan.desktop");
        NoticeKeeper keeper(&store, &sink, [] {});
        ask(store, "b", "Bash", Json{{"command", "ls"}});
        answer(store, "b");
        // Leaves time for the calls to fail and their replies to come back while the keeper and
        // sink are still alive.
        QTest::qWait(300);
        QVERIFY(desktop.fake.notified.isEmpty());
    }
};

QTEST_MAIN(TestDesktopNotices)
#include "tst_desktopnotices.moc"
