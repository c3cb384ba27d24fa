#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <array>
#include <cstddef>

// The app's one dark look: the eleven palette colours, the further hues, the type and spacing
// scales, the type face and the shared timings. Views take every colour and size from here.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QColor bg READ bg CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor surfaceHover READ surfaceHover CONSTANT)
    Q_PROPERTY(QColor border READ border CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor textMuted READ textMuted CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accentHover READ accentHover CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)

    // The further hues the views draw with.
    Q_PROPERTY(QColor red400 READ red400 CONSTANT)
    Q_PROPERTY(QColor red500 READ red500 CONSTANT)
    Q_PROPERTY(QColor yellow400 READ yellow400 CONSTANT)
    Q_PROPERTY(QColor emerald400 READ emerald400 CONSTANT)
    Q_PROPERTY(QColor emerald500 READ emerald500 CONSTANT)
    Q_PROPERTY(QColor teal300 READ teal300 CONSTANT)
    Q_PROPERTY(QColor teal400 READ teal400 CONSTANT)
    Q_PROPERTY(QColor teal500 READ teal500 CONSTANT)
    Q_PROPERTY(QColor cyan400 READ cyan400 CONSTANT)
    Q_PROPERTY(QColor cyan500 READ cyan500 CONSTANT)
    Q_PROPERTY(QColor blue400 READ blue400 CONSTANT)
    Q_PROPERTY(QColor indigo400 READ indigo400 CONSTANT)
    Q_PROPERTY(QColor indigo500 READ indigo500 CONSTANT)

    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

    Q_PROPERTY(int fontMicro MEMBER fontMicro CONSTANT)
    Q_PROPERTY(int fontTiny MEMBER fontTiny CONSTANT)
    Q_PROPERTY(int fontSmall MEMBER fontSmall CONSTANT)
    Q_PROPERTY(int fontMenu MEMBER fontMenu CONSTANT)
    Q_PROPERTY(int fontBody MEMBER fontBody CONSTANT)
    Q_PROPERTY(int fontHeading MEMBER fontHeading CONSTANT)
    Q_PROPERTY(int fontTitle MEMBER fontTitle CONSTANT)
    Q_PROPERTY(int fontDisplay MEMBER fontDisplay CONSTANT)

    Q_PROPERTY(int spacePx MEMBER spacePx CONSTANT)
    Q_PROPERTY(int space0_5 MEMBER space0_5 CONSTANT)
    Q_PROPERTY(int space0_75 MEMBER space0_75 CONSTANT)
    Q_PROPERTY(int space1 MEMBER space1 CONSTANT)
    Q_PROPERTY(int space1_5 MEMBER space1_5 CONSTANT)
    Q_PROPERTY(int space2 MEMBER space2 CONSTANT)
    Q_PROPERTY(int space2_5 MEMBER space2_5 CONSTANT)
    Q_PROPERTY(int space3 MEMBER space3 CONSTANT)
    Q_PROPERTY(int space3_5 MEMBER space3_5 CONSTANT)
    Q_PROPERTY(int space4 MEMBER space4 CONSTANT)
    Q_PROPERTY(int space5 MEMBER space5 CONSTANT)
    Q_PROPERTY(int space6 MEMBER space6 CONSTANT)

    Q_PROPERTY(int scrollBarSize MEMBER scrollBarSize CONSTANT)
    Q_PROPERTY(int scrollBarRadius MEMBER scrollBarRadius CONSTANT)
    Q_PROPERTY(QColor scrollThumb READ scrollThumb CONSTANT)
    Q_PROPERTY(QColor scrollThumbHover READ scrollThumbHover CONSTANT)

    Q_PROPERTY(int spinMs MEMBER spinMs CONSTANT)
    Q_PROPERTY(int pulseMs MEMBER pulseMs CONSTANT)
    Q_PROPERTY(int hoverMs MEMBER hoverMs CONSTANT)

public:
    // The palette, in the order of namedColors().
    enum class Color {
        Bg,
        Surface,
        SurfaceHover,
        Border,
        Text,
        TextMuted,
        Accent,
        AccentHover,
        Success,
        Warning,
        Error,
    };
    static constexpr std::size_t colorCount = std::size_t(Color::Error) + 1;

    // The further hues, in the order of hues().
    enum class Hue {
        Red400,
        Red500,
        Orange400,
        Orange500,
        Amber400,
        Yellow400,
        Yellow500,
        Green400,
        Green500,
        Emerald400,
        Emerald500,
        Teal300,
        Teal400,
        Teal500,
        Cyan400,
        Cyan500,
        Blue400,
        Blue500,
        Indigo300,
        Indigo400,
        Indigo500,
        Purple400,
        Purple500,
        Fuchsia400,
        Fuchsia500,
        Pink400,
        Pink500,
    };
    static constexpr std::size_t hueCount = std::size_t(Hue::Pink500) + 1;

    struct NamedColor {
        const char* name; // the CSS custom property the palette came with, e.g. "--color-bg"
        const char* hex;  // CSS hex, alpha last
    };
    struct HueSource {
        const char* name; // e.g. "teal-400"
        double lightness; // OKLCH, 0..1
        double chroma;
        double hue;
        const char* hex; // the sRGB value where one is fixed, else nullptr
    };

    // Where the palette's values come from; colour() and hue() read them converted once.
    static const std::array<NamedColor, colorCount>& namedColors();
    static const std::array<HueSource, hueCount>& hues();

    static QColor color(Color c);
    static QColor hue(Hue h);

    // By name, for colours chosen from data (a mode's or a meter's colour name): a palette colour
    // by its CSS name ("--color-accent"), a hue by its name ("teal-400"); invalid when unknown.
    static QColor named(const QString& name);
    Q_INVOKABLE static QColor hue(const QString& name);

    explicit Theme(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    QColor bg() const { return color(Color::Bg); }
    QColor surface() const { return color(Color::Surface); }
    QColor surfaceHover() const { return color(Color::SurfaceHover); }
    QColor border() const { return color(Color::Border); }
    QColor text() const { return color(Color::Text); }
    QColor textMuted() const { return color(Color::TextMuted); }
    QColor accent() const { return color(Color::Accent); }
    QColor accentHover() const { return color(Color::AccentHover); }
    QColor success() const { return color(Color::Success); }
    QColor warning() const { return color(Color::Warning); }
    QColor error() const { return color(Color::Error); }

    QColor red400() const { return hue(Hue::Red400); }
    QColor red500() const { return hue(Hue::Red500); }
    QColor yellow400() const { return hue(Hue::Yellow400); }
    QColor emerald400() const { return hue(Hue::Emerald400); }
    QColor emerald500() const { return hue(Hue::Emerald500); }
    QColor teal300() const { return hue(Hue::Teal300); }
    QColor teal400() const { return hue(Hue::Teal400); }
    QColor teal500() const { return hue(Hue::Teal500); }
    QColor cyan400() const { return hue(Hue::Cyan400); }
    QColor cyan500() const { return hue(Hue::Cyan500); }
    QColor blue400() const { return hue(Hue::Blue400); }
    QColor indigo400() const { return hue(Hue::Indigo400); }
    QColor indigo500() const { return hue(Hue::Indigo500); }

    QColor scrollThumb() const { return QColor(0x27, 0x27, 0x2a); }
    QColor scrollThumbHover() const { return QColor(0x3f, 0x3f, 0x46); }

    // `color` at `opacity` (0..1) of its own alpha: "accent at 15%" is withAlpha(accent, 0.15).
    Q_INVOKABLE static QColor withAlpha(const QColor& color, qreal opacity);

    // The system monospace face: the first installed family of the usual stack, else the
    // system's fixed-width font. Needs a running QGuiApplication.
    static QString monospaceFamily();
    QString fontFamily() const { return monospaceFamily(); }

    // Type sizes in pixels, one name for each size the views use.
    static constexpr int fontMicro = 10;   // badges, counters, step labels
    static constexpr int fontTiny = 11;    // secondary lines in cards and bars
    static constexpr int fontSmall = 12;   // most labels, small buttons
    static constexpr int fontMenu = 13;    // the menu bar and its menus
    static constexpr int fontBody = 14;    // text to read, buttons, inputs
    static constexpr int fontHeading = 16; // dialog titles, a notice's close mark
    static constexpr int fontTitle = 18;   // screen titles, a dialog's close mark
    static constexpr int fontDisplay = 24; // the empty workspace's title

    // Spacing in steps of a quarter of 16 px (space2 is 8 px), plus the odd steps in use: a
    // hairline (a border's width) and three quarters of a step (a focus ring's offset).
    static constexpr int spacePx = 1;
    static constexpr int space0_5 = 2;
    static constexpr int space0_75 = 3;
    static constexpr int space1 = 4;
    static constexpr int space1_5 = 6;
    static constexpr int space2 = 8;
    static constexpr int space2_5 = 10;
    static constexpr int space3 = 12;
    static constexpr int space3_5 = 14;
    static constexpr int space4 = 16;
    static constexpr int space5 = 20;
    static constexpr int space6 = 24;

    static constexpr int scrollBarSize = 6;
    static constexpr int scrollBarRadius = 3;
    static constexpr int spinMs = 1000;
    static constexpr int pulseMs = 2000;
    static constexpr int hoverMs = 150;
};
