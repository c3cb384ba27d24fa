/*
 * Checks the pure arithmetic that turns a pointer position into a panel width or a split ratio,
 * including the limits on both sides. The rows give the width and pointer position at the start of
 * a drag, the current pointer position and the expected result.
 */
#include "ui/workspace/WorkspaceLayout.h"

#include <QTest>

class TestWorkspaceLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void handles_data()
    {
        QTest::addColumn<QString>("handle");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("startX");
        QTest::addColumn<double>("pointerX");
        QTest::addColumn<double>("expected");

        // The width grows by the pointer's way: 260 + (300 - 262) = 298.
        QTest::newRow("sidebar follows") << "sidebar" << 260.0 << 262.0 << 300.0 << 298.0;
        QTest::newRow("sidebar stops at 180") << "sidebar" << 260.0 << 262.0 << -500.0 << 180.0;
        QTest::newRow("sidebar stops at 500") << "sidebar" << 260.0 << 262.0 << 2000.0 << 500.0;
        // The git panel grows the other way, as the pointer moves left: 280 + (900 - 850) = 330.
        QTest::newRow("git panel widens leftwards") << "git" << 280.0 << 900.0 << 850.0 << 330.0;
        QTest::newRow("git panel narrows rightwards") << "git" << 280.0 << 900.0 << 940.0 << 240.0;
        QTest::newRow("git panel stops at 200") << "git" << 280.0 << 900.0 << 1900.0 << 200.0;
        QTest::newRow("git panel stops at 500") << "git" << 280.0 << 900.0 << 0.0 << 500.0;
    }

    void handles()
    {
        QFETCH(QString, handle);
        QFETCH(double, start);
        QFETCH(double, startX);
        QFETCH(double, pointerX);
        QFETCH(double, expected);
        const double got = handle == "sidebar"
                               ? WorkspaceLayout::sidebarWidth(start, startX, pointerX)
                               : WorkspaceLayout::gitPanelWidth(start, startX, pointerX);
        QCOMPARE(got, expected);
    }

    void diffRatio_data()
    {
        QTest::addColumn<double>("pointerX");
        QTest::addColumn<double>("expected");
        // Conversation area from x = 300, 800 wide.
        QTest::newRow("middle") << 700.0 << 0.5;
        // (500 - 300) / 800 = 0.25, while 310 would give 0.0125 and is raised to 0.2.
        QTest::newRow("a quarter") << 500.0 << 0.25;
        QTest::newRow("stops at 20 %") << 310.0 << 0.2;
        QTest::newRow("stops at 80 %") << 1090.0 << 0.8;
        QTest::newRow("left of the area") << 0.0 << 0.2;
    }

    void diffRatio()
    {
        QFETCH(double, pointerX);
        QFETCH(double, expected);
        QCOMPARE(WorkspaceLayout::diffRatio(pointerX, 300, 800), expected);
    }

    void diffRatioOfAnEmptyAreaKeepsTheDefault()
    {
        // A width of 0 cannot be divided by, so the result is the even split.
        QCOMPARE(WorkspaceLayout::diffRatio(100, 300, 0), 0.5);
    }
};

// Nothing here needs a window, so a core application is enough.
QTEST_GUILESS_MAIN(TestWorkspaceLayout)
#include "tst_workspacelayout.moc"
