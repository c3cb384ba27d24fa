/*
 * Checks the colour conversions in Colors and the palette, hues and font that Theme offers. CSS
 * hex is tested first by itself, since later tests use it for expected values and messages. The
 * tables are then looked up by enum and by name, which must agree, and the OKLCH converter is
 * measured against the hues that also have a hex value, which supports the ones that have none.
 * Comparisons are exact where a value is given, and within a perceptual distance of 0.02 where it
 * is computed.
 */
#include "ui/common/Colors.h"
#include "ui/common/Theme.h"

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTest>

class TestTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Short forms double each digit: "#fa08" is ff, aa, 00 with alpha 88. Without alpha digits the
    // colour is opaque, 255. Read in Qt's order, "#27272a80" would be alpha 27, red 27, green 2a,
    // blue 80.
    void cssHex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("a");

        QTest::newRow("rrggbb") << "#09090b" << true << 9 << 9 << 11 << 255;
        // Alpha comes last in CSS; Qt would read the first pair as alpha.
        QTest::newRow("rrggbbaa border") << "#27272a80" << true << 0x27 << 0x27 << 0x2a << 0x80;
        QTest::newRow("rgb") << "#fa0" << true << 0xff << 0xaa << 0x00 << 255;
        QTest::newRow("rgba") << "#fa08" << true << 0xff << 0xaa << 0x00 << 0x88;
        QTest::newRow("upper case") << "#FBBF24" << true << 0xfb << 0xbf << 0x24 << 255;
        // The zeros in the invalid rows only fill the columns: cssHex() returns before it fetches
        // them.
        QTest::newRow("no hash") << "09090b" << false << 0 << 0 << 0 << 0;
        QTest::newRow("bad digit") << "#0909g0" << false << 0 << 0 << 0 << 0;
        // The valid rows have three, four, six or eight digits; five fits none of these forms.
        QTest::newRow("five digits") << "#09090" << false << 0 << 0 << 0 << 0;
    }

    void cssHex()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const QColor c = Colors::fromCssHex(text);
        QCOMPARE(c.isValid(), valid);
        if (!valid)
            return;
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        QFETCH(int, a);
        QCOMPARE(c.red(), r);
        QCOMPARE(c.green(), g);
        QCOMPARE(c.blue(), b);
        QCOMPARE(c.alpha(), a);
        // The way back must lose nothing. The translucent rows would fail if toCssHex() dropped
        // the alpha or put it first.
        QCOMPARE(Colors::fromCssHex(Colors::toCssHex(c)), c);
    }

    void namedColoursAreThePalette()
    {
        // Has to change with the palette: there are eleven names, and eleven Color rows in
        // enumsNameTheirColours_data().
        QCOMPARE(Theme::namedColors().size(), size_t(11));
        Theme theme;
        QCOMPARE(theme.bg(), QColor(0x09, 0x09, 0x0b));
        // The border is translucent, with alpha 0x80, and the second half of withAlpha() below
        // builds on that.
        QCOMPARE(theme.border(), QColor(0x27, 0x27, 0x2a, 0x80));
        QCOMPARE(theme.accent(), QColor(0x34, 0xd3, 0x99));
        QCOMPARE(theme.error(), QColor(0xef, 0x44, 0x44));
        // An unknown name gives an invalid colour, not some default.
        QVERIFY(!Theme::named("--color-nope").isValid());
    }

    // The enums index tables kept in the same order by hand: a constant out of step with its
    // name would paint every view that uses it in another colour.
    void enumsNameTheirColours_data()
    {
        // The rows are written by hand, so a new enum constant is checked only once it has a row
        // here. The name is the side to trust for the meaning: it does not depend on a position in
        // a table, as the enum does.
        QTest::addColumn<QColor>("byEnum");
        QTest::addColumn<QColor>("byName");
        using C = Theme::Color;
        using H = Theme::Hue;
        QTest::newRow("Bg") << Theme::color(C::Bg) << Theme::named("--color-bg");
        QTest::newRow("Surface") << Theme::color(C::Surface) << Theme::named("--color-surface");
        QTest::newRow("SurfaceHover")
            << Theme::color(C::SurfaceHover) << Theme::named("--color-surface-hover");
        QTest::newRow("Border") << Theme::color(C::Border) << Theme::named("--color-border");
        QTest::newRow("Text") << Theme::color(C::Text) << Theme::named("--color-text");
        QTest::newRow("TextMuted")
            << Theme::color(C::TextMuted) << Theme::named("--color-text-muted");
        QTest::newRow("Accent") << Theme::color(C::Accent) << Theme::named("--color-accent");
        QTest::newRow("AccentHover")
            << Theme::color(C::AccentHover) << Theme::named("--color-accent-hover");
        QTest::newRow("Success") << Theme::color(C::Success) << Theme::named("--color-success");
        QTest::newRow("Warning") << Theme::color(C::Warning) << Theme::named("--color-warning");
        QTest::newRow("Error") << Theme::color(C::Error) << Theme::named("--color-error");
        // From here on the hues, through the two overloads of hue(): one takes the enum, the other
        // the name.
        QTest::newRow("Red400") << Theme::hue(H::Red400) << Theme::hue("red-400");
        QTest::newRow("Red500") << Theme::hue(H::Red500) << Theme::hue("red-500");
        QTest::newRow("Orange400") << Theme::hue(H::Orange400) << Theme::hue("orange-400");
        QTest::newRow("Orange500") << Theme::hue(H::Orange500) << Theme::hue("orange-500");
        QTest::newRow("Amber400") << Theme::hue(H::Amber400) << Theme::hue("amber-400");
        QTest::newRow("Yellow400") << Theme::hue(H::Yellow400) << Theme::hue("yellow-400");
        QTest::newRow("Yellow500") << Theme::hue(H::Yellow500) << Theme::hue("yellow-500");
        QTest::newRow("Green400") << Theme::hue(H::Green400) << Theme::hue("green-400");
        QTest::newRow("Green500") << Theme::hue(H::Green500) << Theme::hue("green-500");
        QTest::newRow("Emerald400") << Theme::hue(H::Emerald400) << Theme::hue("emerald-400");
        QTest::newRow("Emerald500") << Theme::hue(H::Emerald500) << Theme::hue("emerald-500");
        QTest::newRow("Teal300") << Theme::hue(H::Teal300) << Theme::hue("teal-300");
        QTest::newRow("Teal400") << Theme::hue(H::Teal400) << Theme::hue("teal-400");
        QTest::newRow("Teal500") << Theme::hue(H::Teal500) << Theme::hue("teal-500");
        QTest::newRow("Cyan400") << Theme::hue(H::Cyan400) << Theme::hue("cyan-400");
        QTest::newRow("Cyan500") << Theme::hue(H::Cyan500) << Theme::hue("cyan-500");
        QTest::newRow("Blue400") << Theme::hue(H::Blue400) << Theme::hue("blue-400");
        QTest::newRow("Blue500") << Theme::hue(H::Blue500) << Theme::hue("blue-500");
        QTest::newRow("Indigo300") << Theme::hue(H::Indigo300) << Theme::hue("indigo-300");
        QTest::newRow("Indigo400") << Theme::hue(H::Indigo400) << Theme::hue("indigo-400");
        QTest::newRow("Indigo500") << Theme::hue(H::Indigo500) << Theme::hue("indigo-500");
        QTest::newRow("Purple400") << Theme::hue(H::Purple400) << Theme::hue("purple-400");
        QTest::newRow("Purple500") << Theme::hue(H::Purple500) << Theme::hue("purple-500");
        QTest::newRow("Fuchsia400") << Theme::hue(H::Fuchsia400) << Theme::hue("fuchsia-400");
        QTest::newRow("Fuchsia500") << Theme::hue(H::Fuchsia500) << Theme::hue("fuchsia-500");
        QTest::newRow("Pink400") << Theme::hue(H::Pink400) << Theme::hue("pink-400");
        QTest::newRow("Pink500") << Theme::hue(H::Pink500) << Theme::hue("pink-500");
    }

    void enumsNameTheirColours()
    {
        QFETCH(QColor, byEnum);
        QFETCH(QColor, byName);
        // Two invalid colours compare equal, so without this check a row could pass with neither
        // side found.
        QVERIFY(byName.isValid());
        QCOMPARE(byEnum, byName);
    }

    // The converter must reproduce every hue whose sRGB value is given, so that the three
    // given only in OKLCH come out right too.
    void oklchMatchesGivenHues_data()
    {
        QTest::addColumn<double>("l");
        QTest::addColumn<double>("c");
        QTest::addColumn<double>("h");
        QTest::addColumn<QString>("hex");
        // The rows come from the theme's own table, so a hue added there with a hex value is
        // tested without a change here. `hex` is null for a hue given only in OKLCH, which leaves
        // nothing to compare it with.
        for (const Theme::HueSource& hue : Theme::hues()) {
            if (hue.hex)
                QTest::newRow(hue.name)
                    << hue.lightness << hue.chroma << hue.hue << QString::fromLatin1(hue.hex);
        }
    }

    void oklchMatchesGivenHues()
    {
        QFETCH(double, l);
        QFETCH(double, c);
        QFETCH(double, h);
        QFETCH(QString, hex);
        const QColor computed = Colors::fromOklch(l, c, h);
        const QColor given = Colors::fromCssHex(hex);
        // Within one just-noticeable step of the given value.
        const double distance = Colors::perceptualDistance(computed, given);
        // A distance and not equality, because the hex value is rounded to whole steps in each
        // channel and the computed colour need not hit it exactly. The message shows both colours
        // and how far apart they are.
        QVERIFY2(distance < 0.02, qPrintable(Colors::toCssHex(computed) + " vs " + hex + ": " +
                                             QString::number(distance)));
    }

    void huesByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hex");
        // Compared as exact text: a teal-400 computed from OKLCH that came out one step off would
        // fail, though it would pass the distance test above.
        QTest::newRow("given value wins") << "teal-400"
                                          << "#00d3bd";
        QTest::newRow("indigo-500") << "indigo-500"
                                    << "#625fff";
        QTest::newRow("unknown") << "teal-900"
                                 << "";
    }

    void huesByName()
    {
        QFETCH(QString, name);
        QFETCH(QString, hex);
        const QColor c = Theme::hue(name);
        // An empty hex in the row means that the name must not be found, so one comparison covers
        // known and unknown names.
        QCOMPARE(c.isValid(), !hex.isEmpty());
        if (c.isValid())
            QCOMPARE(Colors::toCssHex(c), hex);
    }

    // The hex values here are points of reference for hues that have none in the theme, so the
    // colours need only lie within 0.02 of them, not match them.
    void huesOnlyInOklchAreComputed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("near");
        // Light mint, light aqua and periwinkle: the shades these names stand for.
        QTest::newRow("emerald-400") << "emerald-400"
                                     << "#00d492";
        QTest::newRow("teal-300") << "teal-300"
                                  << "#46ecd5";
        QTest::newRow("indigo-300") << "indigo-300"
                                    << "#a3b3ff";
    }

    void huesOnlyInOklchAreComputed()
    {
        QFETCH(QString, name);
        QFETCH(QString, near);
        const QColor c = Theme::hue(name);
        const QColor n = Colors::fromCssHex(near);
        // Comes before the distance, which would mean nothing for an invalid colour.
        QVERIFY(c.isValid());
        QVERIFY2(Colors::perceptualDistance(c, n) < 0.02, qPrintable(Colors::toCssHex(c)));
    }

    // The opacity scales the alpha a colour already has. The opaque accent gets 255 * 0.15 =
    // 38.25, rounded to 38; the border gets 128 * 0.5 = 64, which is 0x40.
    void withAlpha()
    {
        const QColor accent15 = Theme::withAlpha(Theme::color(Theme::Color::Accent), 0.15);
        // rgb() reports full alpha whatever the colour's own, so this compares red, green and blue
        // only.
        QCOMPARE(accent15.rgb(), QColor(0x34, 0xd3, 0x99).rgb());
        QCOMPARE(accent15.alpha(), qRound(255 * 0.15));
        // Of a colour that is already translucent, the opacities multiply.
        QCOMPARE(Theme::withAlpha(Theme::color(Theme::Color::Border), 0.5).alpha(), 0x40);
    }

    void monospaceFaceIsFixedPitch()
    {
        const QString family = Theme::monospaceFamily();
        QVERIFY(!family.isEmpty());
        // QFontInfo describes the font that was really matched, not the one asked for, so a family
        // that is not installed and is replaced by a proportional one fails here.
        QVERIFY2(QFontInfo(QFont(family)).fixedPitch(), qPrintable(family));
    }
};

// Font matching needs a GUI application, so the guiless main that suits plain colour values would
// not do here.
QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
