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

// Key codes the grid's keyboard handling works with.
namespace GridKey
{
constexpr unsigned None = 0;
constexpr unsigned Tab = 9;
constexpr unsigned Return = 13;
constexpr unsigned Shift = 16;
constexpr unsigned Control = 17;
constexpr unsigned Escape = 27;
constexpr unsigned PageUp = 33;
constexpr unsigned PageDown = 34;
constexpr unsigned End = 35;
constexpr unsigned Home = 36;
constexpr unsigned Left = 37;
constexpr unsigned Up = 38;
constexpr unsigned Right = 39;
constexpr unsigned Down = 40;
} // namespace GridKey

// Key flags of mouse messages, also written into a drag record.
namespace MouseKey
{
constexpr unsigned LeftButton = 0x1;
constexpr unsigned Shift = 0x4;
constexpr unsigned Control = 0x8;
} // namespace MouseKey

// Edit commands the grid window carries out on the current cell's control.
constexpr unsigned ID_EDIT_COPY = 57634;
constexpr unsigned ID_EDIT_CUT = 57635;
constexpr unsigned ID_EDIT_PASTE = 57637;
constexpr unsigned ID_EDIT_UNDO = 57643;
