/*
 * Checks which shell operations a window may use, at two levels. The table test compares the full
 * set granted to a label with an expected set, and the other tests call a ShellBridge from script
 * in a bare QJSEngine, so they see the refusal text or the answer just as a script would.
 */
#include "host/ShellBridge.h"
#include "host/WindowGrants.h"

#include <QJSEngine>
#include <QTest>
#include <set>

Q_DECLARE_METATYPE(ShellOp)
Q_DECLARE_METATYPE(std::set<ShellOp>)

namespace {
// What settings gets in full and a plan window gets as its base.
const std::set<ShellOp> commonSet = {ShellOp::AppInfo, ShellOp::PathHelpers, ShellOp::WindowRead};
}

class TestWindowGrants : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The whole table, one row per window label.
    void table_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<std::set<ShellOp>>("expected");

        // Built from the list of operations itself, so main is expected to hold a newly added one
        // without a change here. The two iterators come from separate calls, which must therefore
        // refer to the same container.
        std::set<ShellOp> everything(WindowGrants::allOperations().begin(),
                                     WindowGrants::allOperations().end());
        std::set<ShellOp> plan = commonSet;
        plan.insert(ShellOp::WindowClose);
        plan.insert(ShellOp::WindowDestroy);

        QTest::newRow("main") << "main" << everything;
        QTest::newRow("plan window") << "plan-1b4e28ba-2fa1" << plan;
        QTest::newRow("settings") << "settings" << commonSet;
        QTest::newRow("keyboard-shortcuts") << "keyboard-shortcuts" << std::set<ShellOp>{};
        QTest::newRow("unknown label") << "elsewhere" << std::set<ShellOp>{};
        // This row and the next are near misses: "xplan-1" has "plan-" but not at the start, and
        // "main-2" starts with "main" but is not equal to it.
        QTest::newRow("plan prefix only as a prefix") << "xplan-1" << std::set<ShellOp>{};
        QTest::newRow("main is exact") << "main-2" << std::set<ShellOp>{};
    }

    void table()
    {
        QFETCH(QString, label);
        QFETCH(std::set<ShellOp>, expected);
        const auto granted = WindowGrants::granted(label);
        // Copied into a set so that order and duplicates in the granted list do not matter.
        QCOMPARE(std::set<ShellOp>(granted.begin(), granted.end()), expected);
    }

    // A refused call from a window's script raises an error naming the window and operation, and
    // does nothing.
    void refusedCallsThrow_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("error");

        QTest::newRow("keyboard-shortcuts reads nothing")
            << "keyboard-shortcuts"
            << "shell.appName()"
            << "The \"keyboard-shortcuts\" window is not allowed to use app.info";
        QTest::newRow("settings opens no file dialog")
            << "settings"
            << "shell.open({directory: true}, function() {})"
            << "The \"settings\" window is not allowed to use dialog.open";
        QTest::newRow("settings asks no confirmation")
            << "settings"
            << "shell.confirm('Sure?')"
            << "The \"settings\" window is not allowed to use dialog.confirm";
        QTest::newRow("settings opens no path")
            << "settings"
            << "shell.openPath('/tmp')"
            << "The \"settings\" window is not allowed to use opener.open-path";
        QTest::newRow("plan window creates no windows")
            << "plan-abc"
            << "shell.createWindow({label: 'x'})"
            << "The \"plan-abc\" window is not allowed to use window.create";
    }

    void refusedCallsThrow()
    {
        QFETCH(QString, label);
        QFETCH(QString, script);
        QFETCH(QString, error);

        QJSEngine engine;
        ShellBridge bridge(label, nullptr);
        engine.globalObject().setProperty("shell", engine.newQObject(&bridge));
        // The bridge lives on the stack and has no parent, so without this the engine's garbage
        // collector could claim and delete it.
        QJSEngine::setObjectOwnership(&bridge, QJSEngine::CppOwnership);
        // A refusal also logs this exact text. The test fails if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(error));
        // The script catches the error itself, so the result is the bare message, or 'no error' if
        // the call went through.
        const QJSValue result =
            engine.evaluate("(function() { try { " + script +
                            "; return 'no error'; } catch (e) { return e.message; } })()");
        QCOMPARE(result.toString(), error);
    }

    void grantedCallsAnswer()
    {
        QJSEngine engine;
        ShellBridge bridge("settings", nullptr);
        engine.globalObject().setProperty("shell", engine.newQObject(&bridge));
        QJSEngine::setObjectOwnership(&bridge, QJSEngine::CppOwnership);
        QCOMPARE(engine.evaluate("shell.appName()").toString(), QString("Orvan"));
        QCOMPARE(engine.evaluate("shell.appVersion()").toString(), QString("1.0.0"));
        QCOMPARE(engine.evaluate("shell.windowLabel()").toString(), QString("settings"));
    }
};

QTEST_GUILESS_MAIN(TestWindowGrants)
#include "tst_windowgrants.moc"
