#pragma once

#include <cstdint>

// Codes of WM_TRACEGRID_NOTIFY (res/FrameMessages.h): what a trace-row grid reports to its trace-pane
// bar. The grid always posts them, so the bar handles each one after the grid operation has finished, in
// the order they were posted.
enum : int
{
    PGN_CELL_CHANGED = 1, // row in the low 16 bits, column id in the high 16 bits
    PGN_ROW_INSERTED = 2, // row
    PGN_ROW_DELETED = 3,  // row
    PGN_PANE_DELETED = 4, // 0
    PGN_ROW_REBUILT = 5,  // row: the row has a new input
    PGN_ROW_MOVED = 6,    // source row in the low 16 bits, target row in the high 16 bits
};

// Ids of the trace-row grid's columns, in column order; each is also the id of the column's cell control.
enum : int
{
    POLY_COLUMN_NAME = 100,
    POLY_COLUMN_INPUT = 101,
    POLY_COLUMN_SIGN = 102,
    POLY_COLUMN_REF = 103,
    POLY_COLUMN_COLOUR = 104,
    POLY_COLUMN_ZOOM = 105,
    POLY_COLUMN_SIZE = 106,
    POLY_COLUMN_GRIDS = 107,
    POLY_COLUMN_POLARITY = 108,
    POLY_COLUMN_UPPER = 109,
    POLY_COLUMN_LOWER = 110,
    POLY_COLUMN_HIGH_PASS = 111,
    POLY_COLUMN_LOW_PASS = 112,
    POLY_COLUMN_NOTCH = 113,
    POLY_COLUMN_CLIP = 114,
    POLY_COLUMN_AUTO_SCALE = 115,
    POLY_COLUMN_NUMERIC = 116,
    POLY_COLUMN_OFFSET = 117,
};

constexpr int kPolyFirstColumnId = POLY_COLUMN_NAME;
constexpr int kPolyColumnCount = 18;

// lParam of the codes that carry a row and a second number.
constexpr std::intptr_t PolyNotifyPair(int low, int high)
{
    return static_cast<std::intptr_t>((static_cast<std::uintptr_t>(high & 0xFFFF) << 16) |
                                      (static_cast<unsigned>(low) & 0xFFFF));
}
constexpr int PolyNotifyLow(std::intptr_t data)
{
    return static_cast<int>(data & 0xFFFF);
}
constexpr int PolyNotifyHigh(std::intptr_t data)
{
    return static_cast<int>((data >> 16) & 0xFFFF);
}
