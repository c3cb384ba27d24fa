#include "ui/common/Looks.h"
#include "ui/common/Theme.h"

#include <QTest>

class TestLooks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void badge_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("spinner");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("size");

        QTest::newRow("running") << "running" << true << "--color-success"
                                 << "Running" << 12;
        QTest::newRow("waiting") << "waiting_permission" << false << "--color-warning"
                                 << "Waiting" << 10;
        QTest::newRow("idle") << "idle" << false << "--color-accent"
                              << "Idle" << 10;
        QTest::newRow("completed") << "completed" << false << "--color-success"
                                   << "Done" << 10;
        QTest::newRow("errored") << "errored" << false << "--color-error"
                                 << "Error" << 10;
        QTest::newRow("stopped") << "stopped" << false << "--color-text-muted"
                                 << "Stopped" << 10;
        QTest::newRow("unknown") << "paused" << false << "--color-text-muted"
                                 << "paused" << 10;
    }

    void badge()
    {
        QFETCH(QString, status);
        QFETCH(bool, spinner);
        QFETCH(QString, colour);
        QFETCH(QString, label);
        QFETCH(int, size);
        const Looks::Badge b = Looks::badge(status);
        QCOMPARE(b.spinner, spinner);
        QCOMPARE(b.color, Theme::named(colour));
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

        const QColor accent = Theme::named("--color-accent");
        const QColor error = Theme::named("--color-error");
        const QColor none(Qt::transparent);
        QTest::newRow("primary md")
            << "primary"
            << "md" << accent << Theme::named("--color-accent-hover") << QColor(Qt::white)
            << Theme::named("--color-bg") << none << QSize(14, 6) << 14;
        QTest::newRow("default is primary md")
            << ""
            << "" << accent << Theme::named("--color-accent-hover") << QColor(Qt::white)
            << Theme::named("--color-bg") << none << QSize(14, 6) << 14;
        QTest::newRow("secondary sm")
            << "secondary"
            << "sm" << Theme::named("--color-surface") << Theme::named("--color-surface-hover")
            << Theme::named("--color-text") << Theme::named("--color-text")
            << Theme::named("--color-border") << QSize(10, 4) << 12;
        QTest::newRow("ghost md") << "ghost"
                                  << "md" << none << Theme::named("--color-surface-hover")
                                  << Theme::named("--color-text-muted")
                                  << Theme::named("--color-text") << none << QSize(14, 6) << 14;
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
        QTest::newRow("exactly at the edge stays")
            << QPointF(620, 480) << QSizeF(180, 120) << QPointF(620, 480);
        QTest::newRow("past the right edge")
            << QPointF(700, 100) << QSizeF(180, 120) << QPointF(612, 100);
        QTest::newRow("past the bottom")
            << QPointF(100, 550) << QSizeF(180, 120) << QPointF(100, 472);
        QTest::newRow("bottom-right corner")
            << QPointF(790, 590) << QSizeF(200, 150) << QPointF(592, 442);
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

QTEST_GUILESS_MAIN(TestLooks)
#include "tst_looks.moc"
