#pragma once

#include "grid/GridTypes.h"

#include <QPainter>
#include <climits>

// Pixel-exact drawing steps shared by the grid's painting code.
namespace GridPaint
{
// A negative colour (none) leaves the rectangle as it is.
inline void Fill(QPainter& painter, const GridRect& rect, ColourRef colour)
{
    if (!rect.IsEmpty() && colour >= 0)
        painter.fillRect(rect.ToQRect(), ToQColor(colour));
}

inline void HLine(QPainter& painter, int x0, int x1, int y, ColourRef colour)
{
    if (x1 > x0)
        painter.fillRect(QRect(x0, y, x1 - x0, 1), ToQColor(colour));
}

inline void VLine(QPainter& painter, int x, int y0, int y1, ColourRef colour)
{
    if (y1 > y0)
        painter.fillRect(QRect(x, y0, 1, y1 - y0), ToQColor(colour));
}

inline void FrameRect(QPainter& painter, const GridRect& r, ColourRef colour)
{
    if (r.IsEmpty())
        return;
    HLine(painter, r.left, r.right, r.top, colour);
    HLine(painter, r.left, r.right, r.bottom - 1, colour);
    VLine(painter, r.left, r.top, r.bottom, colour);
    VLine(painter, r.right - 1, r.top, r.bottom, colour);
}

// Light top and left edge, dark bottom and right edge, one pixel each.
inline void Edge(QPainter& painter, const GridRect& r, ColourRef topLeft, ColourRef bottomRight)
{
    if (r.IsEmpty())
        return;
    HLine(painter, r.left, r.right - 1, r.top, topLeft);
    VLine(painter, r.left, r.top, r.bottom - 1, topLeft);
    HLine(painter, r.left, r.right, r.bottom - 1, bottomRight);
    VLine(painter, r.right - 1, r.top, r.bottom, bottomRight);
}

constexpr int kCheckBoxSize = 13;
constexpr int kCheckMarkTop[7] = {2, 3, 4, 3, 2, 1, 0};

inline GridRect ClipAll()
{
    return {INT_MIN / 4, INT_MIN / 4, INT_MAX / 4, INT_MAX / 4};
}
} // namespace GridPaint
