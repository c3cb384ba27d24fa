#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <vector>

// The app's one dark look: the eleven named colours, the further hues by name, the type face and
// the shared timings. Views take every colour from here.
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

    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

    Q_PROPERTY(int scrollBarSize MEMBER scrollBarSize CONSTANT)
    Q_PROPERTY(int scrollBarRadius MEMBER scrollBarRadius CONSTANT)
    Q_PROPERTY(QColor scrollThumb READ scrollThumb CONSTANT)
    Q_PROPERTY(QColor scrollThumbHover READ scrollThumbHover CONSTANT)

    Q_PROPERTY(int spinMs MEMBER spinMs CONSTANT)
    Q_PROPERTY(int pulseMs MEMBER pulseMs CONSTANT)
    Q_PROPERTY(int hoverMs MEMBER hoverMs CONSTANT)

public:
    struct NamedColor {
        const char* name; // as the page calls it, e.g. "--color-bg"
        const char* hex;  // CSS hex, alpha last
    };
    struct Hue {
        const char* name; // e.g. "teal-400"
        double lightness; // OKLCH, 0..1
        double chroma;
        double hue;
        const char* hex; // the sRGB value where one is fixed, else nullptr
    };

    static const std::vector<NamedColor>& namedColors();
    static const std::vector<Hue>& hues();

    // A colour of the palette by its page name ("--color-accent"); invalid when unknown.
    static QColor named(const QString& name);

    explicit Theme(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    QColor bg() const { return named(QStringLiteral("--color-bg")); }
    QColor surface() const { return named(QStringLiteral("--color-surface")); }
    QColor surfaceHover() const { return named(QStringLiteral("--color-surface-hover")); }
    QColor border() const { return named(QStringLiteral("--color-border")); }
    QColor text() const { return named(QStringLiteral("--color-text")); }
    QColor textMuted() const { return named(QStringLiteral("--color-text-muted")); }
    QColor accent() const { return named(QStringLiteral("--color-accent")); }
    QColor accentHover() const { return named(QStringLiteral("--color-accent-hover")); }
    QColor success() const { return named(QStringLiteral("--color-success")); }
    QColor warning() const { return named(QStringLiteral("--color-warning")); }
    QColor error() const { return named(QStringLiteral("--color-error")); }
    QColor scrollThumb() const { return QColor(0x27, 0x27, 0x2a); }
    QColor scrollThumbHover() const { return QColor(0x3f, 0x3f, 0x46); }

    // A further hue by name ("teal-400"); invalid when unknown. Hues without a fixed sRGB value
    // are converted from their OKLCH coordinates.
    Q_INVOKABLE static QColor hue(const QString& name);

    // `color` at `opacity` (0..1) of its own alpha: "accent at 15%" is withAlpha(accent, 0.15).
    Q_INVOKABLE static QColor withAlpha(const QColor& color, qreal opacity);

    // The system monospace face: the first installed family of the usual stack, else the
    // system's fixed-width font. Needs a running QGuiApplication.
    static QString monospaceFamily();
    QString fontFamily() const { return monospaceFamily(); }

    static constexpr int scrollBarSize = 6;
    static constexpr int scrollBarRadius = 3;
    static constexpr int spinMs = 1000;
    static constexpr int pulseMs = 2000;
    static constexpr int hoverMs = 150;
};
