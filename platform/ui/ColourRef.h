#pragma once

#include <QColor>
#include <cstdint>

// Colours as stored in models and files: 0x00BBGGRR integers, with -1 for "no colour". QColor is used only
// where something is drawn or picked.
using ColourRef = std::int32_t;

inline constexpr ColourRef kNoColour = -1;

constexpr ColourRef MakeColourRef(int red, int green, int blue)
{
    return static_cast<ColourRef>((red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16);
}

constexpr int ColourRefRed(ColourRef colour)
{
    return colour & 0xFF;
}
constexpr int ColourRefGreen(ColourRef colour)
{
    return (colour >> 8) & 0xFF;
}
constexpr int ColourRefBlue(ColourRef colour)
{
    return (colour >> 16) & 0xFF;
}

// kNoColour (or any negative value) gives an invalid QColor.
inline QColor ToQColor(ColourRef colour)
{
    if (colour < 0)
        return {};
    return QColor(ColourRefRed(colour), ColourRefGreen(colour), ColourRefBlue(colour));
}

// An invalid QColor gives kNoColour; alpha is dropped.
inline ColourRef ToColourRef(const QColor& colour)
{
    if (!colour.isValid())
        return kNoColour;
    const QColor rgb = colour.toRgb();
    return MakeColourRef(rgb.red(), rgb.green(), rgb.blue());
}
