#pragma once

#include <cstdint>

// Message codes between the grid, its cell controls and the window that contains the grid.
// The numbers are fixed: owners and cell controls compare against them.

// Sent during a row drag to the window under the cursor (wParam: drag record); answered with
// GRID_DRAG_ACCEPT to accept the drop.
constexpr unsigned WM_GRID_DRAGQUERY = 0x751;
constexpr std::intptr_t GRID_DRAG_ACCEPT = 3397;

// Notifications to the grid window's parent.
constexpr unsigned WM_GRID_CURCELL_CHANGED = 0x785;   // sent; wParam grid window
constexpr unsigned WM_GRID_COLUMN_RESIZED = 0x786;    // sent; wParam grid window
constexpr unsigned WM_GRID_CELL_COMMITTED = 0x787;    // sent; wParam data column, lParam data row
constexpr unsigned WM_GRID_ROWCOUNT_CHANGED = 0x788;  // posted; wParam grid window, lParam new count
constexpr unsigned WM_GRID_SELECTION_CHANGED = 0x78A; // sent; wParam grid window

// Posted by cell controls to the grid window.
constexpr unsigned WM_CELLCTRL_SELCHANGE = 0x78B;
constexpr unsigned WM_CELLCTRL_EDITCHANGE = 0x78C;
constexpr unsigned WM_CELLCTRL_CLICKED = 0x78D;

// Asked of the grid window's parent before the scroll bars are laid out: a parent that answers non-zero
// gives the client rectangle itself.
constexpr unsigned WM_RECALCPARENT = 0x0368;

// Scroll-bar requests (the low byte of a horizontal, the high byte of a vertical scroll code).
namespace ScrollRequest
{
constexpr unsigned LineUp = 0;
constexpr unsigned LineDown = 1;
constexpr unsigned PageUp = 2;
constexpr unsigned PageDown = 3;
constexpr unsigned ThumbPosition = 4;
constexpr unsigned ThumbTrack = 5;
constexpr unsigned Top = 6;
constexpr unsigned Bottom = 7;
constexpr unsigned EndScroll = 8;
constexpr unsigned None = 0xFF;
} // namespace ScrollRequest

// Base of the child-window ids given to cell controls: id = base + data column.
constexpr int kCellCtrlIdBase = 17006;
