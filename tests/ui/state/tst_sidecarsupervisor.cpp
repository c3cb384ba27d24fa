// Keeping the companion program running: the pauses between starts, the line while it is down,
// and a real restart of a sidecar that dies (the scripted fake, ended by signal).
#include "ui/sidecar/SidecarTestSupport.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionCommands.h"
#include "ui/state/SidecarSupervisor.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

class TestSidecarSupervisor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pauses_data()
    {
        QTest::addColumn<int>("quickStops");
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("first stop: at once") << 1 << 0;
        QTest::newRow("again soon after") << 2 << 1000;
        QTest::newRow("doubling") << 4 << 4000;
        QTest::newRow("at most half a minute") << 7 << 30000;
        QTest::newRow("for good") << 60 << 30000;
    }

    void pauses()
    {
        QFETCH(int, quickStops);
        QTEST(SidecarSupervisor::pauseBefore(quickStops), "pauseMs");
    }

    void downTexts()
    {
        QCOMPARE(SidecarSupervisor::downText("killed by signal 9", 0),
                 QString("Orvan's companion program stopped (killed by signal 9). Starting it "
                         "again..."));
        QCOMPARE(SidecarSupervisor::downText("exit status 1", 3500),
                 QString("Orvan's companion program stopped (exit status 1). Starting it again "
                         "in 4 s..."));
    }

    // A sidecar that dies is started again at once and the line goes; one that dies again soon
    // after waits a little first. Sessions at work hear of it.
    void diesAndComesBack()
    {
        // Every start of the fake plays the script again: the handshake, then it dies when told.
        FakeSidecar fake("pong\nread\ncrash\n");
        AppStore store(nullptr);
        SessionCommands commands(&fake.client(), &store);
        SidecarSupervisor supervisor(&fake.client(), &commands, &store);
        QVERIFY(fake.start());
        supervisor.watch();
        store.addSession("s1", "/p");
        store.setSessionStatus("s1", SessionStatus::Running);
        // Every line shown, however briefly.
        QStringList lines;
        auto unsubscribe = store.subscribe([&](const StatePtr& next, const StatePtr& before) {
            if (next->notices.sidecarProblem != before->notices.sidecarProblem)
                lines << next->notices.sidecarProblem.value_or(QStringLiteral("-"));
        });

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("sidecar closed"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("sidecar error"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(fake.client().send(Json{{"type", "die"}}));
        QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 2, 10000);
        const qint64 backMs = clock.elapsed();
        QCOMPARE(lines, (QStringList{SidecarSupervisor::downText("killed by signal 9", 0), "-"}));
        QVERIFY(fake.client().isReady());
        QCOMPARE(store.getState()->sessions.all.value("s1")->status, SessionStatus::Stopped);
        qInfo("the sidecar took sends again after %lld ms", qint64(backMs));
        QVERIFY2(backMs < 2000, qPrintable(QString::number(backMs)));

        // Dying again right away: the next start waits a second.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("sidecar closed"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("sidecar error"));
        QVERIFY(fake.client().send(Json{{"type", "die"}}));
        QTRY_COMPARE(lines.size(), 3);
        QCOMPARE(lines.last(), SidecarSupervisor::downText("killed by signal 9", 1000));
        QVERIFY(supervisor.restartPending());
        QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 4, 10000);
        QCOMPARE(lines.last(), QString("-"));
        QVERIFY(fake.client().isReady());
        unsubscribe();
    }
};

QTEST_GUILESS_MAIN(TestSidecarSupervisor)
#include "tst_sidecarsupervisor.moc"
