/*
 * Converts colours between CSS hex text, OKLCH and `QColor`, and measures how different two of
 * them look. OKLCH input goes through OKLab (`Lab`) to linear-light RGB (`Linear`), where the
 * gamut is checked, and gets its gamma only in `toColor`. `perceptualDistance` takes the opposite
 * way, from gamma-coded channels through linear light to OKLab. Both `fromOklch` and
 * `perceptualDistance` judge differences with `deltaE`, so they share one scale.
 */
#include "ui/common/Colors.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Colors {

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

double toGamma(double linear)
{
    const double v =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    // Negative input takes the straight-line branch above, so `pow` never sees it, and ends as 0
    // here.
    return std::clamp(v, 0.0, 1.0);
}

} // namespace

QColor fromCssHex(QStringView text)
{
    if (!text.startsWith(u'#'))
        return {};
    const QStringView digits = text.mid(1);
    int values[8];
    // The bound of 8 keeps longer text from writing past `values`; its length is then refused by
    // the switch.
    for (qsizetype i = 0; i < digits.size() && i < 8; ++i) {
        values[i] = hexDigit(digits[i]);
        if (values[i] < 0)
            return {};
    }
    switch (digits.size()) {
    case 3:
    case 4: {
        // Times 17 repeats a hex digit: 8 becomes 0x88, or 136, and f becomes 255.
        const int a = digits.size() == 4 ? values[3] * 17 : 255;
        return QColor(values[0] * 17, values[1] * 17, values[2] * 17, a);
    }
    case 6:
    case 8: {
        // For "#27272a80" the pairs give 39, 39, 42 and alpha 8 * 16 + 0 = 128.
        const int a = digits.size() == 8 ? values[6] * 16 + values[7] : 255;
        return QColor(values[0] * 16 + values[1], values[2] * 16 + values[3],
                      values[4] * 16 + values[5], a);
    }
    default:
        return {};
    }
}

QString toCssHex(const QColor& color)
{
    QString hex = color.name(QColor::HexRgb);
    // Padded to two digits, so alpha 5 adds "05" and the text stays readable by `fromCssHex`.
    if (color.alpha() != 255)
        hex += QStringLiteral("%1").arg(color.alpha(), 2, 16, QLatin1Char('0'));
    return hex;
}

namespace {

struct Lab {
    double l, a, b;
};
struct Linear {
    double r, g, b;
};

Linear toLinear(const Lab& c)
{
    const double l_ = c.l + 0.3963377774 * c.a + 0.2158037573 * c.b;
    const double m_ = c.l - 0.1055613458 * c.a - 0.0638541728 * c.b;
    const double s_ = c.l - 0.0894841775 * c.a - 1.2914855480 * c.b;
    // Cubing undoes the cube roots `toLab` takes; the two functions are inverses and their
    // matrices must change together.
    const double l = l_ * l_ * l_;
    const double m = m_ * m_ * m_;
    const double s = s_ * s_ * s_;
    return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
            -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
            -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

Lab toLab(const Linear& c)
{
    const double l = std::cbrt(0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b);
    const double m = std::cbrt(0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b);
    const double s = std::cbrt(0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Linear clip(const Linear& c)
{
    return {std::clamp(c.r, 0.0, 1.0), std::clamp(c.g, 0.0, 1.0), std::clamp(c.b, 0.0, 1.0)};
}

bool inGamut(const Linear& c)
{
    // Rounding in the matrices can put a colour on the edge of the gamut slightly outside it. The
    // tolerance accepts it, and the caller clips the remainder.
    constexpr double e = 1e-6;
    return c.r >= -e && c.r <= 1 + e && c.g >= -e && c.g <= 1 + e && c.b >= -e && c.b <= 1 + e;
}

double deltaE(const Lab& x, const Lab& y)
{
    return std::sqrt((x.l - y.l) * (x.l - y.l) + (x.a - y.a) * (x.a - y.a) +
                     (x.b - y.b) * (x.b - y.b));
}

Lab fromLch(double l, double c, double h)
{
    return {l, c * std::cos(h), c * std::sin(h)};
}

QColor toColor(const Linear& c)
{
    return QColor::fromRgbF(float(toGamma(c.r)), float(toGamma(c.g)), float(toGamma(c.b)));
}

} // namespace

double perceptualDistance(const QColor& x, const QColor& y)
{
    const auto linear = [](const QColor& c) {
        const auto channel = [](double v) {
            // The inverse of `toGamma`: its limit of 0.04045 is 12.92 * 0.0031308, the point where
            // that curve changes branch. Alpha plays no part in the distance.
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return Linear{channel(c.redF()), channel(c.greenF()), channel(c.blueF())};
    };
    return deltaE(toLab(linear(x)), toLab(linear(y)));
}

QColor fromOklch(double lightness, double chroma, double hueDegrees)
{
    const double h = hueDegrees * std::numbers::pi / 180.0;
    // At either end of the lightness range the answer is plain white or black, whatever the chroma
    // and hue.
    if (lightness >= 1)
        return QColor(255, 255, 255);
    if (lightness <= 0)
        return QColor(0, 0, 0);
    const Linear origin = toLinear(fromLch(lightness, chroma, h));
    if (inGamut(origin))
        return toColor(clip(origin));

    // Out of gamut: lower the chroma until clipping changes the colour by less than one
    // just-noticeable step, as CSS does, so hues keep their character.
    constexpr double jnd = 0.02;
    constexpr double epsilon = 0.0001;
    Linear clipped = clip(origin);
    // Clipping alone is already close enough to the wanted colour, so its full chroma is kept and
    // no search is needed.
    if (deltaE(toLab(clipped), fromLch(lightness, chroma, h)) < jnd)
        return toColor(clipped);
    double low = 0;
    double high = chroma;
    bool lowInGamut = true;
    // Halves the range of chroma between `low`, acceptable so far, and `high`, too strong.
    // Starting from 0.4, twelve halvings bring it below 0.0001 unless the break comes first.
    while (high - low > epsilon) {
        const double c = (low + high) / 2;
        const Lab current = fromLch(lightness, c, h);
        const Linear rgb = toLinear(current);
        // While `low` is still inside the gamut, a midpoint inside it only raises `low` and leaves
        // `clipped` alone. After the first clipped midpoint is accepted, the difference alone
        // decides.
        if (lowInGamut && inGamut(rgb)) {
            low = c;
            continue;
        }
        clipped = clip(rgb);
        const double e = deltaE(toLab(clipped), current);
        if (e < jnd) {
            // Just under the noticeable step is the strongest chroma worth having, so the search
            // ends here.
            if (jnd - e < epsilon)
                break;
            lowInGamut = false;
            low = c;
        } else {
            high = c;
        }
    }
    return toColor(clipped);
}

} // namespace Colors
