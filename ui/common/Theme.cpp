#include "ui/common/Theme.h"

#include "ui/common/Colors.h"

#include <QFontDatabase>
#include <algorithm>

const std::vector<Theme::NamedColor>& Theme::namedColors()
{
    static const std::vector<NamedColor> table = {
        {"--color-bg", "#09090b"},
        {"--color-surface", "#18181b"},
        {"--color-surface-hover", "#27272a"},
        {"--color-border", "#27272a80"},
        {"--color-text", "#fafafa"},
        {"--color-text-muted", "#a1a1aa"},
        {"--color-accent", "#34d399"},
        {"--color-accent-hover", "#6ee7b7"},
        {"--color-success", "#34d399"},
        {"--color-warning", "#fbbf24"},
        {"--color-error", "#ef4444"},
    };
    return table;
}

const std::vector<Theme::Hue>& Theme::hues()
{
    static const std::vector<Hue> table = {
        {"red-400", 0.704, 0.191, 22.216, "#ff6568"},
        {"red-500", 0.637, 0.237, 25.331, "#fb2c36"},
        {"orange-400", 0.75, 0.183, 55.934, "#ff8b1a"},
        {"orange-500", 0.705, 0.213, 47.604, "#fe6e00"},
        {"amber-400", 0.828, 0.189, 84.429, "#fcbb00"},
        {"yellow-400", 0.852, 0.199, 91.936, "#fac800"},
        {"yellow-500", 0.795, 0.184, 86.047, "#edb200"},
        {"green-400", 0.792, 0.209, 151.711, "#05df72"},
        {"green-500", 0.723, 0.219, 149.579, "#00c758"},
        {"emerald-400", 0.765, 0.177, 163.223, nullptr},
        {"emerald-500", 0.696, 0.17, 162.48, "#00bb7f"},
        {"teal-300", 0.855, 0.138, 181.071, nullptr},
        {"teal-400", 0.777, 0.152, 181.912, "#00d3bd"},
        {"teal-500", 0.704, 0.14, 182.503, "#00baa7"},
        {"cyan-400", 0.789, 0.154, 211.53, "#00d2ef"},
        {"cyan-500", 0.715, 0.143, 215.221, "#00b7d7"},
        {"blue-400", 0.707, 0.165, 254.624, "#54a2ff"},
        {"blue-500", 0.623, 0.214, 259.815, "#3080ff"},
        {"indigo-300", 0.785, 0.115, 274.713, nullptr},
        {"indigo-400", 0.673, 0.182, 276.935, "#7d87ff"},
        {"indigo-500", 0.585, 0.233, 277.117, "#625fff"},
        {"purple-400", 0.714, 0.203, 305.504, "#c07eff"},
        {"purple-500", 0.627, 0.265, 303.9, "#ac4bff"},
        {"fuchsia-400", 0.74, 0.238, 322.16, "#ec6cff"},
        {"fuchsia-500", 0.667, 0.295, 322.15, "#e12afb"},
        {"pink-400", 0.718, 0.202, 349.761, "#fb64b6"},
        {"pink-500", 0.656, 0.241, 354.308, "#f6339a"},
    };
    return table;
}

QColor Theme::named(const QString& name)
{
    for (const NamedColor& c : namedColors()) {
        if (name == QLatin1String(c.name))
            return Colors::fromCssHex(QString::fromLatin1(c.hex));
    }
    return {};
}

QColor Theme::hue(const QString& name)
{
    for (const Hue& h : hues()) {
        if (name != QLatin1String(h.name))
            continue;
        if (h.hex)
            return Colors::fromCssHex(QString::fromLatin1(h.hex));
        return Colors::fromOklch(h.lightness, h.chroma, h.hue);
    }
    return {};
}

QColor Theme::withAlpha(const QColor& color, qreal opacity)
{
    QColor out = color;
    out.setAlphaF(color.alphaF() * float(std::clamp<qreal>(opacity, 0, 1)));
    return out;
}

QString Theme::monospaceFamily()
{
    // ui-monospace has no Linux counterpart; JetBrains Mono (installed with the app's fonts)
    // stands in for it there before the generic fixed-width face.
    static const char* const stack[] = {"SF Mono", "SFMono-Regular", "Menlo", "JetBrains Mono",
                                        "Consolas"};
    for (const char* family : stack) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family)))
            return QString::fromLatin1(family);
    }
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}
