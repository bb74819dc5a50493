#pragma once

#include "platform/com/Dispatch.h"

// The trend control: a windowed control (platform/com/ControlHost.h) that draws the graphs of a trend view,
// one strip per graph stacked top to bottom over a common time axis, with a label column at the left. It is
// created by class id and driven by the dispatch ids below; it raises the DISPID_TRENDEVENT_* events on its
// outgoing dispatch interface DIID_TrendControlEvents, every argument a 32-bit integer.
//
// Add operations answer a graph handle, 0 or more, or -1 when the graph was not added. Colours are COLORREF
// values (0x00BBGGRR); sizes are relative heights. Value arrays arrive by reference with their element count
// and stay the caller's: the control copies what it needs during the call. Event arrays hold pairs of
// doubles (start, duration in seconds) and their count is the number of doubles.

constexpr CLSID CLSID_TrendControl = MakeGuid("{2EDB2950-BC59-4946-B698-E2A8C65DB622}");
constexpr IID DIID_TrendControlEvents = MakeGuid("{6C0D3B27-51A4-4E8F-9D2B-7A61C2F4E093}");

// Methods.
constexpr DISPID DISPID_TREND_ADD_STEP_GRAPH = 1;      // (position, rate, name, steps, colours, labels, size, grid) -> handle
constexpr DISPID DISPID_TREND_APPEND_VALUES = 2;       // (handle, R4 by reference, count)
constexpr DISPID DISPID_TREND_ADD_LINE_GRAPH = 3;      // (position, rate, name, lower, upper, unit, clip, colour, size, grid) -> handle
constexpr DISPID DISPID_TREND_SET_TIME_SPAN = 4;       // (seconds)
constexpr DISPID DISPID_TREND_ADD_EVENT_GRAPH = 6;     // (position, name, colour, size) -> handle
constexpr DISPID DISPID_TREND_ADD_HYPNOGRAM_GRAPH = 7; // (position, name, rate, size, age class, staging, mode) -> handle
constexpr DISPID DISPID_TREND_ADD_SPECTRUM_GRAPH = 8;  // (position, name, rate, size) -> handle
constexpr DISPID DISPID_TREND_REMOVE_GRAPH = 9;        // (handle)
constexpr DISPID DISPID_TREND_CLEAR_GRAPHS = 10;       // ()
constexpr DISPID DISPID_TREND_ZOOM = 12;               // (factor)
constexpr DISPID DISPID_TREND_ADD_AVERAGE_GRAPH = 13;  // (position, name, rate, max, colour, size) -> handle
constexpr DISPID DISPID_TREND_SET_MODE = 14;           // (value): 0 the axis in hours and minutes, else in epochs
constexpr DISPID DISPID_TREND_APPEND_EVENTS = 15;      // (handle, R8 pairs by reference, count of doubles)
constexpr DISPID DISPID_TREND_SET_GRAPH_TIME_RANGE = 16; // (handle, start, length)
constexpr DISPID DISPID_TREND_SET_EVENTS = 17;         // (handle, R8 pairs by reference, count of doubles)
constexpr DISPID DISPID_TREND_SET_VALUES = 18;         // (handle, R4 by reference, count, first index)
constexpr DISPID DISPID_TREND_UPDATE_STEP_GRAPH = 19;  // (handle, colours, size, grid)
constexpr DISPID DISPID_TREND_UPDATE_LINE_GRAPH = 20;  // (handle, lower, upper, clip, colour, size, grid)
constexpr DISPID DISPID_TREND_UPDATE_EVENT_GRAPH = 21; // (handle, colour, size)
constexpr DISPID DISPID_TREND_UPDATE_HYPNOGRAM_GRAPH = 22; // (handle, size, age class, staging, mode)
constexpr DISPID DISPID_TREND_UPDATE_SPECTRUM_GRAPH = 23;  // (handle, size)
constexpr DISPID DISPID_TREND_UPDATE_AVERAGE_GRAPH = 24;   // (handle, max, colour, size)
constexpr DISPID DISPID_TREND_ADD_GRAPH = 25;          // (position, size) -> handle: a plain graph
constexpr DISPID DISPID_TREND_GET_GRAPH_SIZES = 27;    // (R4 by reference): one height per graph, top first
constexpr DISPID DISPID_TREND_SET_LABEL_WIDTH = 29;    // (pixels)
constexpr DISPID DISPID_TREND_GET_SELECTED_GRAPH = 30; // (I4 by reference): its number from 1; 0 or less means none
constexpr DISPID DISPID_TREND_ATTACH_STATE = 40;       // (1 or 0, handle, handle as a VARIANT): step legend on or off

// Properties, put only.
constexpr DISPID DISPID_TREND_SHOW_GRID = 31;     // BOOL
constexpr DISPID DISPID_TREND_GRID_COLOUR = 32;   // COLORREF
constexpr DISPID DISPID_TREND_CURSOR_COLOUR = 33; // COLORREF
constexpr DISPID DISPID_TREND_BACK_COLOUR = 34;   // COLORREF
constexpr DISPID DISPID_TREND_BORDER_STYLE = 36;  // 16-bit integer: 0 none, 1 a line, 2 a sunken frame
constexpr DISPID DISPID_TREND_AUTO_SCROLL = 38;   // BOOL: the axis follows the newest data (else starts at 0)

// Events.
constexpr DISPID DISPID_TRENDEVENT_CLICK = 1;                // (graph number from 1): a click selected it
constexpr DISPID DISPID_TRENDEVENT_GRAPH_MOVED = 2;          // (from, to): positions
constexpr DISPID DISPID_TRENDEVENT_GRAPH_SIZES_CHANGED = 3;  // (unused)
constexpr DISPID DISPID_TRENDEVENT_LABEL_WIDTH_CHANGED = 4;  // (pixels)
constexpr DISPID DISPID_TRENDEVENT_GRAPH_DOUBLE_CLICK = 7;   // (second, graph number from 1)
constexpr DISPID DISPID_TRENDEVENT_TIME_WINDOW_SELECTED = 8; // (start, length, unused, unused); start -1 clears
constexpr DISPID DISPID_TRENDEVENT_GRAPH_CONTEXT = 9;        // (graph position, y in its strip): right button on a label
