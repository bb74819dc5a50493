#pragma once

#include "platform/ui/ColourRef.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <algorithm>
#include <cstdint>

// A pixel rectangle whose right and bottom edges are exclusive, as every grid geometry rule counts them.
struct GridRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    void Deflate(int dx, int dy)
    {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
    }
    void Deflate(int d) { Deflate(d, d); }
    void Offset(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    GridRect Intersected(const GridRect& other) const
    {
        GridRect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                   std::min(bottom, other.bottom)};
        if (r.IsEmpty())
            return {};
        return r;
    }
    QRect ToQRect() const { return QRect(left, top, Width(), Height()); }
    static GridRect FromQRect(const QRect& r)
    {
        return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }
    bool operator==(const GridRect&) const = default;
};

// The content of one cell: its text and, for check, combo and colour cells, its value (-1: none).
struct SGridCellText
{
    QString m_text;
    int m_value = -1;
};

// What an owner says about how a cell looks.
struct SCellFormat
{
    unsigned m_textFormat = 0x5;
    int m_lookType = 0;
    unsigned m_lookState = 0;
    int m_imageKind = 0;
};

// Text-drawing flags carried by header and cell formats.
namespace TextFormat
{
constexpr unsigned Center = 0x1;
constexpr unsigned Right = 0x2;
constexpr unsigned VCenter = 0x4;
constexpr unsigned Bottom = 0x8;
constexpr unsigned WordBreak = 0x10;
constexpr unsigned SingleLine = 0x20;
constexpr unsigned NoPrefix = 0x800;
constexpr unsigned EndEllipsis = 0x8000;
} // namespace TextFormat

// Cell look types and the state bits of the frame controls that draw them.
namespace CellLook
{
constexpr int None = 0;
constexpr int Caption = 1;
constexpr int Menu = 2;
constexpr int Scroll = 3;
constexpr int Button = 4;
constexpr int ColourSwatch = 14;

constexpr unsigned ButtonRadio = 0x4;
constexpr unsigned Button3State = 0x8;
constexpr unsigned ButtonPush = 0x10;
constexpr unsigned ScrollDown = 0x1;
constexpr unsigned ScrollComboBox = 0x5;
constexpr unsigned ScrollSizeGrip = 0x8;
constexpr unsigned ScrollSpin = 0x10;
constexpr unsigned Inactive = 0x100;
constexpr unsigned Pushed = 0x200;
constexpr unsigned Checked = 0x400;
constexpr unsigned Flat = 0x4000;
} // namespace CellLook

// Kinds of cell images.
namespace CellImage
{
constexpr int None = 0;
constexpr int Bitmap = 1;
constexpr int Icon = 2;
constexpr int ImageList = 4;
constexpr int ColourPatch = 8;
} // namespace CellImage

// The grid's own style options, carried in the low word of the grid window's style.
namespace GridStyle
{
constexpr unsigned NoGridLines = 0x0001;
constexpr unsigned RowMode = 0x0002;
constexpr unsigned ThreeD = 0x0004;
constexpr unsigned KeepHeaderHeight = 0x0008;
constexpr unsigned KeepFixedWidth = 0x0010;
constexpr unsigned MultiSelect = 0x0020;
} // namespace GridStyle
