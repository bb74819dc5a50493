#pragma once

// Private window messages between the main frame, its bars, their grids and pages, the view and the trace,
// trend and observation chart windows. The numbers are fixed: senders and receivers of both programs
// compare against them, and no other file writes one. Two messages may share a number when they never
// reach the same window (WM_SPLITNIGHT_INIT and WM_ALERTGRID_SELECT).

#include "platform/WindowMessages.h"

#include <cstdint>

// Posted by a window to itself from its creation handler; it finishes its set-up when the message arrives.
constexpr UINT WM_INITIAL_LOAD = WM_USER + 0x20;  // the main frame
constexpr UINT WM_DEFAULTS_INIT = 0x47F;          // the defaults bar
constexpr UINT WM_SPLITNIGHT_INIT = 0x435;        // the decision assist bar
constexpr UINT WM_TRACEBAR_INITIALISE = 0x51C;    // a trace-pane bar
constexpr UINT WM_OBSCONFIG_INIT = 0x558;         // the observation chart template editor
constexpr UINT WM_TRENDCONFIG_INIT = 0x76A;       // the trend layout editor

// To the main frame: a trace-pane bar's delete button; wParam 10, lParam the pane index.
constexpr UINT WM_DELETE_PANE = WM_USER + 0x25;

// From the impedance window to its owner, posted: IMPN_ code, 0 (acquisition/ImpedanceWnd.h).
constexpr UINT WM_IMPEDANCE_NOTIFY = WM_USER + 19;

// From a bar's grid or tree to the bar.
constexpr UINT WM_ANALYSIS_TREE_SELECT = 0x426;
constexpr UINT WM_USERINPUT_VALUE = 0x427;        // row, 0
constexpr UINT WM_USERINPUT_HELD = WM_APP + 0x7E; // row, 0; SUserInputHeld (editor/UsrInputOnlineCtrl.h)
constexpr UINT WM_METERLIST_CHANGED = 0x42E;      // 1 or 2, 0
constexpr UINT WM_USERINPUTS_CHANGED = 0x42F;     // code, row
constexpr UINT WM_ALERTGRID_SELECT = 0x435;       // code, row
constexpr UINT WM_USERINPUT_SELECT = 0x44E;       // row
constexpr UINT WM_CALPOINTS_CHANGED = 0x453;      // code, 0
constexpr UINT WM_DATATYPES_CHANGED = 0x48F;
constexpr UINT WM_OBSPREVIEW_CHANGED = 0x4F3;     // 0, 0

// From a grid to the options or property page that holds it: the page becomes modified. Both 0, 0.
constexpr UINT WM_PAGE_GRID_MODIFIED = 0x48E;
constexpr UINT WM_TIMEBASE_GRID_MODIFIED = 0x61E;

// Trace display, trace-row grids, trend and observation chart windows.
constexpr UINT WM_TRENDGRID_NOTIFY = WM_USER + 0x30;  // code, data row
constexpr UINT WM_TRACEGRID_NOTIFY = WM_USER + 0x90;  // code, data; posted, never sent
constexpr UINT WM_TRACEVIEW_NOTIFY = 0x611;           // MPN_ code, data
constexpr UINT WM_OBSCHART_CONFIRM = 0x613;           // 0, 0
constexpr UINT WM_OBSCHART_ROW = 0x614;
constexpr UINT WM_TRACE_DROP_QUERY = 0x752;           // drag record; answered as below
constexpr UINT WM_TREND_DATA_READY = WM_APP + 0x7B;   // 0, the record (owned by the receiver)
constexpr UINT WM_OBSCHART_NOTIFY = 0x81F5;           // 0, 1 or 0
constexpr UINT WM_USERINPUTS_RELOAD = WM_APP + 0x7C;  // 0, 0; sent to the User Inputs window
constexpr UINT WM_OBSCHART_SCHEDULE = WM_APP + 0x7D;  // 1 a study records from now, 0 it stopped; to the live chart bar

// Answers to WM_TRACE_DROP_QUERY.
constexpr std::intptr_t TRACE_DROP_ACCEPT = 22195;
constexpr std::intptr_t TRACE_DROP_REFUSE = 666;

// Codes of WM_TRACEVIEW_NOTIFY, from the trace display to the view (lParam as noted).
enum : int
{
    MPN_PANE_HEIGHTS_CHANGED = 0,  // 0; read the pane heights from the display
    MPN_TRACE_HEIGHTS_CHANGED = 1, // pane index
    MPN_PANE_TEXT_CLICKED = 2,     // 0; ask the display for the last text click
    MPN_LABEL_WIDTH_CHANGED = 3,   // the new label width in pixels
    MPN_LABEL_CLICKED = 4,         // pane << 16 | trace handle (0xFFFF for none)
    MPN_LABEL_DBLCLK = 5,          // as MPN_LABEL_CLICKED
    MPN_TRACE_DROPPED = 6,         // the display's drag record, valid until the next drop
};
