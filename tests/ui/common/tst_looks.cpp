/*
 * Checks the functions of Looks against tables of expected values. QtTest runs each test function
 * once per row of the `_data` function that shares its name: the columns are fetched by name,
 * passed to Looks, and the result is compared with the rest of the row. Colours that Theme names
 * are taken from Theme, while labels, sizes and positions are written out. The rows share no
 * state, so one can be run alone.
 */
#include "ui/common/Looks.h"
#include "ui/common/Theme.h"

#include <QTest>

class TestLooks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void badge_data()
    {
        // String literals become QString; other values must have exactly the type of their column,
        // and so must the QFETCH that reads them. QtTest asserts on a mismatch and does not
        // convert.
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("spinner");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("size");

        using C = Theme::Color;
        // The only row that expects a spinner, and the only one with size 12; the others expect
        // 10.
        QTest::newRow("running") << "running" << true << Theme::color(C::Success) << "Running"
                                 << 12;
        QTest::newRow("waiting") << "waiting_permission" << false << Theme::color(C::Warning)
                                 << "Waiting" << 10;
        QTest::newRow("idle") << "idle" << false << Theme::color(C::Accent) << "Idle" << 10;
        QTest::newRow("completed")
            << "completed" << false << Theme::color(C::Success) << "Done" << 10;
        QTest::newRow("errored") << "errored" << false << Theme::color(C::Error) << "Error" << 10;
        QTest::newRow("stopped") << "stopped" << false << Theme::color(C::TextMuted) << "Stopped"
                                 << 10;
        // A status with no look of its own is shown as it came: "paused" is both input and label,
        // in the muted colour that "stopped" has too.
        QTest::newRow("unknown") << "paused" << false << Theme::color(C::TextMuted) << "paused"
                                 << 10;
    }

    void badge()
    {
        QFETCH(QString, status);
        QFETCH(bool, spinner);
        QFETCH(QColor, colour);
        QFETCH(QString, label);
        QFETCH(int, size);
        const Looks::Badge b = Looks::badge(status);
        QCOMPARE(b.spinner, spinner);
        QCOMPARE(b.color, colour);
        QCOMPARE(b.label, label);
        QCOMPARE(b.size, size);
    }

    void button_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("backgroundHover");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("textHover");
        QTest::addColumn<QColor>("border");
        QTest::addColumn<QSize>("padding");
        QTest::addColumn<int>("font");

        using C = Theme::Color;
        const QColor accent = Theme::color(C::Accent);
        const QColor error = Theme::color(C::Error);
        const QColor none(Qt::transparent);
        QTest::newRow("primary md")
            << "primary"
            << "md" << accent << Theme::color(C::AccentHover) << QColor(Qt::white)
            << Theme::color(C::Bg) << none << QSize(14, 6) << 14;
        // Expects the same values as the row above, so the defaults and the named variant have to
        // change together.
        QTest::newRow("default is primary md")
            << ""
            << "" << accent << Theme::color(C::AccentHover) << QColor(Qt::white)
            << Theme::color(C::Bg) << none << QSize(14, 6) << 14;
        QTest::newRow("secondary sm")
            << "secondary"
            << "sm" << Theme::color(C::Surface) << Theme::color(C::SurfaceHover)
            << Theme::color(C::Text) << Theme::color(C::Text) << Theme::color(C::Border)
            << QSize(10, 4) << 12;
        QTest::newRow("ghost md") << "ghost"
                                  << "md" << none << Theme::color(C::SurfaceHover)
                                  << Theme::color(C::TextMuted) << Theme::color(C::Text) << none
                                  << QSize(14, 6) << 14;
        // One colour at several opacities: 0.1 at rest, 0.2 under the pointer, 0.3 for the border,
        // and the text at full strength in both states.
        QTest::newRow("danger sm")
            << "danger"
            << "sm" << Theme::withAlpha(error, 0.1) << Theme::withAlpha(error, 0.2) << error
            << error << Theme::withAlpha(error, 0.3) << QSize(10, 4) << 12;
    }

    void button()
    {
        QFETCH(QString, variant);
        QFETCH(QString, size);
        QFETCH(QColor, background);
        QFETCH(QColor, backgroundHover);
        QFETCH(QColor, text);
        QFETCH(QColor, textHover);
        QFETCH(QColor, border);
        QFETCH(QSize, padding);
        QFETCH(int, font);
        const Looks::Button b = Looks::button(variant, size);
        QCOMPARE(b.background, background);
        QCOMPARE(b.backgroundHover, backgroundHover);
        QCOMPARE(b.text, text);
        QCOMPARE(b.textHover, textHover);
        // Alpha is compared first because a fully transparent border may carry any red, green and
        // blue, and QColor's equality would tell two invisible borders apart. Only a visible
        // border must match in colour.
        QCOMPARE(b.border.alpha(), border.alpha());
        if (border.alpha())
            QCOMPARE(b.border, border);
        QCOMPARE(QSize(b.paddingX, b.paddingY), padding);
        QCOMPARE(b.fontPixels, font);
    }

    void contextMenuPosition_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QSizeF>("menu");
        QTest::addColumn<QPointF>("placed");

        // Window 800 × 600.
        QTest::newRow("fits") << QPointF(100, 100) << QSizeF(180, 120) << QPointF(100, 100);
        // 620 + 180 = 800 and 480 + 120 = 600: touching the edges still counts as fitting, so the
        // menu is not moved.
        QTest::newRow("exactly at the edge stays")
            << QPointF(620, 480) << QSizeF(180, 120) << QPointF(620, 480);
        // 700 + 180 = 880 is past 800, so x becomes 800 - 180 - 8 = 612, which leaves an 8 px
        // margin. y fits and stays at 100: each axis is treated on its own.
        QTest::newRow("past the right edge")
            << QPointF(700, 100) << QSizeF(180, 120) << QPointF(612, 100);
        QTest::newRow("past the bottom")
            << QPointF(100, 550) << QSizeF(180, 120) << QPointF(100, 472);
        QTest::newRow("bottom-right corner")
            << QPointF(790, 590) << QSizeF(200, 150) << QPointF(592, 442);
        // 600 - 700 - 8 = -108 would put the top of the menu out of sight, so y stops at 0.
        QTest::newRow("taller than the window")
            << QPointF(10, 300) << QSizeF(180, 700) << QPointF(10, 0);
    }

    void contextMenuPosition()
    {
        QFETCH(QPointF, at);
        QFETCH(QSizeF, menu);
        QFETCH(QPointF, placed);
        QCOMPARE(Looks::contextMenuPosition(at, menu, QSizeF(800, 600)), placed);
    }

    void modalPanelWidth_data()
    {
        QTest::addColumn<qreal>("window");
        QTest::addColumn<qreal>("width");
        // The width is the window less 32, at most 512 and at least 0: 1200 gives 1168, cut to
        // 512; 544 gives exactly 512; 20 gives -12, raised to 0. The qreal() is needed because a
        // plain 1200 would be an int.
        QTest::newRow("wide window") << qreal(1200) << qreal(512);
        QTest::newRow("just wide enough") << qreal(544) << qreal(512);
        QTest::newRow("narrow window keeps 16 px each side") << qreal(400) << qreal(368);
        QTest::newRow("tiny") << qreal(20) << qreal(0);
    }

    void modalPanelWidth()
    {
        QFETCH(qreal, window);
        QFETCH(qreal, width);
        QCOMPARE(Looks::modalPanelWidth(window), width);
    }
};

// No GUI application is needed: colours, sizes and points are plain values that work without a
// window system.
QTEST_GUILESS_MAIN(TestLooks)
#include "tst_looks.moc"
