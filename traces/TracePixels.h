#pragma once

#include "foundation/NumberFormat.h"

#include <QString>
#include <cmath>

// Coordinates beyond this many pixels from the origin are held there: far-off values still draw as a line
// leaving the surface, and no conversion to int overflows.
inline constexpr double kPixelLimit = 1 << 20;

// A computed coordinate truncated toward zero; infinities are held at the limit and NaN gives 0.
inline int TruncPixel(double value)
{
    if (std::isnan(value))
        return 0;
    if (value > kPixelLimit)
        return static_cast<int>(kPixelLimit);
    if (value < -kPixelLimit)
        return -static_cast<int>(kPixelLimit);
    return static_cast<int>(value);
}

// The number format of the texts the traces show (value texts, limits, numeric values): the user's,
// replaceable so that a test can pin one.
const NumberLocale& TraceNumberLocale();
void SetTraceNumberLocale(const NumberLocale& locale);

// FormatLocaleNumber in the trace number format.
QString FormatTraceNumber(double value, int digits, bool trim);
