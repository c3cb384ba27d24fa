/*
 * Drives StartupSequence through a Harness whose steps only log a name and keep the completion
 * callbacks, so each test decides when the sidecar start or the restore ends. The tests check the
 * order of steps, a failure that ends the start, and replies that arrive after tearDown() or after
 * the sequence is destroyed. The last test loads the QML start screen on a live sequence and
 * follows it from progress to failure. A callback can be called only after run() has reached its
 * step.
 */
#include "support/QuickItems.h"
#include "ui/workspace/StartupSequence.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

// Refers to the statically linked QML plugin by name; without such a reference the linker may drop
// it and the module's types would be missing.
Q_IMPORT_QML_PLUGIN(OrvanPlugin)

namespace {

// Steps whose waits the test completes by hand, recording what ran.
struct Harness {
    QStringList ran;
    // Passing {} reports success, passing a Failure reports an error.
    StartupSequence::Done sidecarDone;
    // Empty until the restore step has run; calling it earlier throws std::bad_function_call.
    std::function<void()> restoreDone;

    // The lambdas capture this, so the Harness must stay in place for as long as the sequence can
    // run a step. The tests declare it before the sequence, which makes it outlive the sequence.
    StartupSequence::Steps steps()
    {
        return {[this] { ran << "wire"; },
                [this](StartupSequence::Done done) {
                    ran << "sidecar";
                    sidecarDone = std::move(done);
                },
                [this](std::function<void()> done) {
                    ran << "restore";
                    restoreDone = std::move(done);
                },
                [this] { ran << "clock"; },
                [this] {
                    ran << "stop";
                }};
    }
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stepTable_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("progress");
        QTest::newRow("0") << 0 << "Starting sidecar process..." << 25;
        QTest::newRow("1") << 1 << "Connecting to Claude SDK..." << 50;
        QTest::newRow("2") << 2 << "Restoring sessions..." << 75;
        QTest::newRow("3") << 3 << "Ready" << 100;
        // Steps outside 0 to 3 fall back to step 0 on both sides, so 7 and -1 give its label and
        // 25.
        QTest::newRow("out of range shows the first") << 7 << "Starting sidecar process..." << 25;
        QTest::newRow("negative shows the first") << -1 << "Starting sidecar process..." << 25;
    }

    void stepTable()
    {
        QFETCH(int, step);
        QFETCH(QString, label);
        QFETCH(int, progress);
        QCOMPARE(StartupSequence::stepLabel(step), label);
        QCOMPARE(StartupSequence::stepProgress(step), progress);
    }

    void runsInOrder()
    {
        Harness h;
        StartupSequence sequence;
        sequence.setSteps(h.steps());
        QList<int> shown;
        // The signal may come more than once for the same step, so a step is noted only when it
        // differs from the last one noted.
        connect(&sequence, &StartupSequence::changed, [&] {
            if (shown.isEmpty() || shown.last() != sequence.step())
                shown << sequence.step();
        });
        sequence.run();
        sequence.run(); // once only
        QCOMPARE(h.ran, (QStringList{"wire", "sidecar"}));
        QCOMPARE(sequence.label(), QString("Starting sidecar process..."));
        // Success takes the sequence through step 1 and straight on to step 2, which is why step 1
        // appears in shown although no check here sees it as the current step.
        h.sidecarDone({});
        QCOMPARE(sequence.step(), 2);
        QCOMPARE(h.ran.last(), QString("restore"));
        QVERIFY(!sequence.ready());
        h.restoreDone();
        QVERIFY(sequence.ready());
        // The clock starts only once the restore has reported back, not when the restore begins.
        QCOMPARE(h.ran, (QStringList{"wire", "sidecar", "restore", "clock"}));
        QCOMPARE(shown, (QList<int>{1, 2, 3}));
        sequence.tearDown();
        QCOMPARE(h.ran.last(), QString("stop"));
    }

    void sidecarFailureIsShownAndFinal()
    {
        Harness h;
        StartupSequence sequence;
        sequence.setSteps(h.steps());
        sequence.run();
        const QString message = "Request msg-1 timed out\n\nSidecar stderr:\nboom\nbang";
        // Must be set up before the failure is reported: the expected message is matched as it is
        // logged, and the test fails if it never comes.
        QTest::ignoreMessage(QtCriticalMsg, qPrintable("Startup failed: " + message));
        h.sidecarDone(Failure{message});
        QVERIFY(sequence.failed());
        QCOMPARE(sequence.error(), message);
        QVERIFY(!sequence.ready());
        // No restore and no clock after a failed sidecar start.
        QCOMPARE(h.ran, (QStringList{"wire", "sidecar"}));
    }

    void tearDownStopsLaterSteps_data()
    {
        QTest::addColumn<bool>("duringRestore");
        QTest::addColumn<QStringList>("ran");
        QTest::newRow("while the sidecar starts")
            << false << QStringList{"wire", "sidecar", "stop"};
        QTest::newRow("while restoring")
            << true << QStringList{"wire", "sidecar", "restore", "stop"};
    }

    void tearDownStopsLaterSteps()
    {
        QFETCH(bool, duringRestore);
        QFETCH(QStringList, ran);
        Harness h;
        StartupSequence sequence;
        sequence.setSteps(h.steps());
        sequence.run();
        if (duringRestore)
            h.sidecarDone({});
        // Taken before the teardown, so that the late reply can be shown not to move it: 0 while
        // the sidecar starts, 2 while restoring.
        const int step = sequence.step();
        sequence.tearDown();
        if (duringRestore)
            h.restoreDone();
        else
            h.sidecarDone(Failure{"too late"}); // not logged, not shown
        // In both rows "stop" stays the last entry, so the late reply started neither the restore
        // nor the clock.
        QCOMPARE(h.ran, ran);
        QCOMPARE(sequence.step(), step);
        QVERIFY(!sequence.ready());
        QVERIFY(!sequence.failed());
    }

    void replyAfterTheViewIsGoneIsIgnored()
    {
        Harness h;
        {
            StartupSequence sequence;
            sequence.setSteps(h.steps());
            sequence.run();
        }
        h.sidecarDone({}); // must not touch the destroyed sequence
        // There is no "stop" entry either: destroying the sequence without tearDown() does not run
        // the stop step.
        QCOMPARE(h.ran, (QStringList{"wire", "sidecar"}));
    }

    void screenShowsProgressThenFailure()
    {
        Harness h;
        StartupSequence sequence;
        sequence.setSteps(h.steps());
        QQuickView view;
        view.engine()->addImportPath("qrc:/");
        // Initial properties are applied when the root object is created, so they have to be set
        // before setSource(). The view is declared after the sequence and is therefore destroyed
        // first.
        view.setInitialProperties({{"sequence", QVariant::fromValue<QObject*>(&sequence)}});
        view.setSource(QUrl("qrc:/Orvan/StartupScreen.qml"));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
        view.resize(1200, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        sequence.run();

        QQuickItem* root = view.rootObject();
        QCOMPARE(QuickItems::find(root, "startupLabel")->property("text").toString(),
                 QString("Starting sidecar process..."));
        // Step 0 stands at 25 %, so the fill is 288 * 0.25 = 72 wide. The check is repeated for a
        // while because the width need not be there at once.
        QTRY_COMPARE(QuickItems::find(root, "startupFill")->width(), 288 * 0.25);
        QVERIFY(!QuickItems::find(root, "startupFailed")->isVisible());

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Startup failed:"));
        h.sidecarDone(Failure{"Sidecar exited\n\nSidecar stderr:\nline one"});
        QTRY_VERIFY(QuickItems::find(root, "startupFailed")->isVisible());
        QVERIFY(!QuickItems::find(root, "startupLabel")->isVisible());
        QCOMPARE(QuickItems::find(root, "startupError")->property("text").toString(),
                 QString("Sidecar exited\n\nSidecar stderr:\nline one"));
    }
};

// QQuickView needs a GUI application object, which this main creates.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
