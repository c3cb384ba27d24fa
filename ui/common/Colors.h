#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

namespace Colors {

// Reads a CSS hex colour: "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa". CSS puts alpha last, Qt's
// own parser puts it first, so "#27272a80" must come through here. Invalid text gives an invalid
// colour.
QColor fromCssHex(QStringView text);

// "#rrggbb", or "#rrggbbaa" when the colour is not opaque.
QString toCssHex(const QColor& color);

// An OKLCH colour (lightness 0..1, chroma, hue in degrees) in sRGB, each channel clipped to the
// gamut.
QColor fromOklch(double lightness, double chroma, double hueDegrees);

// How far apart two colours look: the distance in OKLab (about 0.02 is one just-noticeable step).
double perceptualDistance(const QColor& x, const QColor& y);

} // namespace Colors
