/*
 * Turns two constant tables of colour values into QColor objects, resolves colours by enum or by
 * name, and picks the monospace font family. The lookups go through palette(), which converts both
 * tables on first use and keeps the result for the life of the process. An enum value is used
 * directly as an array index, so the tables must list their rows in enum order. The font choice is
 * cached separately and dropped when the font database changes.
 */
#include "ui/common/Theme.h"

#include "ui/common/Colors.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <algorithm>

// Row i belongs to the Color enumerator of value i. Too many rows fail to compile, but a missing
// or swapped row compiles and silently shifts colours, so change the enum and this table together.
const std::array<Theme::NamedColor, Theme::colorCount>& Theme::namedColors()
{
    static constexpr std::array<NamedColor, colorCount> table = {{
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
    }};
    return table;
}

// Follows the Hue enum row by row, under the same ordering rule as the palette. Rows with nullptr
// as their last value, such as teal-300, get their colour from the three OKLCH numbers; in the
// other rows those numbers are not used for drawing.
const std::array<Theme::HueSource, Theme::hueCount>& Theme::hues()
{
    static constexpr std::array<HueSource, hueCount> table = {{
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
    }};
    return table;
}

namespace {

// Every colour converted once, in enum order: the palette, then the hues.
struct Palette {
    std::array<QColor, Theme::colorCount> colors;
    std::array<QColor, Theme::hueCount> hues;
    QHash<QString, QColor> colorsByName;
    QHash<QString, QColor> huesByName;
};

const Palette& palette()
{
    // A function-local static is initialised once, even when several threads arrive together, and
    // later calls only read it. An edit to a table therefore shows after a restart.
    static const Palette built = [] {
        Palette p;
        for (std::size_t i = 0; i < Theme::colorCount; ++i) {
            const Theme::NamedColor& c = Theme::namedColors()[i];
            p.colors[i] = Colors::fromCssHex(QString::fromLatin1(c.hex));
            p.colorsByName.insert(QString::fromLatin1(c.name), p.colors[i]);
        }
        for (std::size_t i = 0; i < Theme::hueCount; ++i) {
            const Theme::HueSource& h = Theme::hues()[i];
            // A fixed sRGB value wins over the conversion, which may differ in the last digit.
            p.hues[i] = h.hex ? Colors::fromCssHex(QString::fromLatin1(h.hex))
                              : Colors::fromOklch(h.lightness, h.chroma, h.hue);
            p.huesByName.insert(QString::fromLatin1(h.name), p.hues[i]);
        }
        return p;
    }();
    return built;
}

} // namespace

QColor Theme::color(Color c)
{
    return palette().colors[std::size_t(c)];
}

QColor Theme::hue(Hue h)
{
    return palette().hues[std::size_t(h)];
}

// QHash::value() gives a default-constructed QColor for a missing key, so callers can test
// isValid(). Hue names are not found here, nor palette names in hue().
QColor Theme::named(const QString& name)
{
    return palette().colorsByName.value(name);
}

QColor Theme::hue(const QString& name)
{
    return palette().huesByName.value(name);
}

QColor Theme::withAlpha(const QColor& color, qreal opacity)
{
    QColor out = color;
    // Multiplies rather than replaces the alpha: the border colour has alpha 0x80, about 0.5, so
    // an opacity of 0.5 leaves about 0.25. The clamp keeps the product within 0..1; an opacity of
    // 1.5 counts as 1.
    out.setAlphaF(color.alphaF() * float(std::clamp<qreal>(opacity, 0, 1)));
    return out;
}

QString Theme::monospaceFamily()
{
    // Every code view asks as it is made, and the font database is slow to answer; its answer
    // changes only when fonts are added.
    static QString chosen;
    static bool watching = false;
    if (!chosen.isEmpty())
        return chosen;
    // The handler empties the cache, so this point is reached again after a font change; the flag
    // keeps a second connection from being made then.
    if (!watching && qGuiApp) {
        watching = true;
        QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, [] { chosen.clear(); });
    }
    // ui-monospace has no Linux counterpart; JetBrains Mono (installed with the app's fonts)
    // stands in for it there before the generic fixed-width face.
    static const char* const stack[] = {"SF Mono", "SFMono-Regular", "Menlo", "JetBrains Mono",
                                        "Consolas"};
    // The order is the preference: with both Menlo and Consolas installed, Menlo is chosen.
    for (const char* family : stack) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family)))
            return chosen = QString::fromLatin1(family);
    }
    return chosen = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}
