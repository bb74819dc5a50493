#pragma once

// Codes of the document's broadcast to the bars (CNyxarDoc::Broadcast -> CToolBarNotifier::Notify). Every
// sender and receiver names a code from here; no other file writes a code number. The parameter travels as
// std::intptr_t, so a code that carries a record's address keeps the whole pointer.
//
// Codes handled by receivers but sent by nothing in the configuration editor (the acquisition program's
// live-data codes) are listed too, so both programs agree on their numbers. Of the live-data codes the
// document sends the meters' three (27 to 29) from what the data thread reports; the values themselves
// wait in the document (CNyxarDoc::GetCurrentFrame, GetAsyncValues, GetDiscreteValues).

enum : int
{
    DN_CONFIG_REFRESH = 0,          // not sent here; the section bars treat it as DN_CONFIG_LOADED
    DN_TREND_VIEW_RESET = 1,        // not sent here; trend bar clears its control, observation chart bar resets
    DN_TREND_CONTROL_OPTION = 5,    // not sent here; a value for the trend control
    DN_TREND_LAYOUT_LOADED = 6,     // parameter: the layout-source number (0 from the document)
    DN_TREND_DATA_AVAILABLE = 7,    // not sent here; recorded data up to the second in the parameter
    DN_TREND_VALUE = 8,             // not sent here; a trend value waits in the document's sample record
    DN_EPOCH_VALUES = 9,            // not sent here; the values of one epoch
    DN_DEVICE_CONNECTED = 10,       // 0
    DN_DATA_TYPES_EDITED = 11,      // 0
    DN_CONFIG_LOADED = 12,          // 0; always preceded by DN_CONFIG_LOADING
    DN_TRACE_LAYOUT_LOADED = 13,    // 0
    DN_CONFIG_LOADING = 14,         // 0
    DN_DATA_TYPES_LOADED = 15,      // 0; sent by the data types bar while DN_CONFIG_LOADING is under way
    DN_PANE_HEIGHTS_CHANGED = 16,   // 0; heights in the document's display-change record
    DN_PANE_SPLIT_MOVED = 17,       // 0; the pane and its trace heights in the display-change record
    DN_TIMEBASE_CHANGED = 18,       // 0; the pane and timebase index in the display-change record
    DN_TREND_EVENT_WINDOW = 20,     // not sent here; events of a time window
    DN_TREND_HYPNOGRAM_WINDOW = 21, // not sent here; stages of a time window
    DN_TREND_GRAPH_CHANGED = 22,    // 0; the selected graph (row, GRAPH element text) is read from the document
    DN_TREND_GRAPH_ADDED = 23,      // graph row
    DN_TREND_GRAPH_REMOVED = 24,    // graph row
    DN_TREND_GRAPH_MOVED = 25,      // from row in the low 16 bits, to row in the high 16 bits
    DN_TREND_GRAPH_SIZES = 26,      // address of the trend view's graph heights, up to a negative one
    DN_METER_FRAME_VALUES = 27,     // 0; a new current data frame, a few times a second of data
    DN_METER_ASYNC_VALUE = 28,      // channel id; a new block of the asynchronous channel's samples
    DN_METER_DISCRETE_VALUE = 29,   // channel id; new (time, value) pairs of the discrete channel
    DN_EPOCH_LENGTH = 30,           // not sent here; take the document's epoch length
    DN_DOCUMENT_OPENED = 32,        // address of the technician-notes store
    DN_METER_FONT_CHANGED = 33,     // 0
    DN_METER_BAR_CHANGED = 34,      // 0
    DN_FILES_SAVED = 35,            // 0
    DN_TRACE_LABEL_CLICKED = 37,    // pane << 16 | trace row (0xFFFF when not found)
    DN_VIEW_CHILD_NOTIFY = 38,      // 0
    DN_PROPERTIES_SELECT = 39,      // not sent here; the properties bar selects the object at the index
    DN_PANES_CHANGED = 40,          // 0
    DN_VIEW_TRACE_SCALED = 41,      // how the trace was rescaled: a TraceScaledBy value
    DN_TRACE_CHANGED = 42,          // 0
    DN_PANE_CHANGED = 43,           // 0
    DN_OBS_CHART_SELECTED = 44,     // 0
    DN_TRACE_LAYOUT_NAMED = 45,     // 0
    DN_TREND_LAYOUT_NAMED = 46,     // 0
    DN_OBS_CHART_NAMED = 47,        // 0
    DN_CONFIG_CLOSED = 48,          // 0
    DN_TREND_GRAPH_FOCUSED = 49,    // graph row, or -1
    DN_OPTIONS_CHANGED = 50,        // 0
    DN_BILEVEL_ENTRY = 51,          // 0
    DN_TREND_GRID_MARKERS = 52,     // 0
    DN_EVENT_ENTERED = 55,          // 0
    DN_SCORING_MODE_CHANGED = 58,   // 0
    DN_PROPERTIES_REFILL = 59,      // not sent here; the properties bar refills its object list
    DN_TREND_GRID_COLOUR = 60,      // 0
    DN_TREND_CURSOR_COLOUR = 61,    // 0
    DN_TREND_BACKGROUND_COLOUR = 62,// 0
    DN_STUDY_TITLE_CHANGED = 63,    // 0; the properties bar refreshes its caption on it too
    // 0; an input was renamed or its settings changed (CNyxarDoc::GetRenamedInput tells which). It has a
    // code of its own: on DN_TREND_GRAPH_ADDED the live trend view would insert a graph at the top.
    DN_INPUT_CHANGED = 64,
};

// How the trace of DN_VIEW_TRACE_SCALED was rescaled: by the wheel or the arrows, by the Auto Scale command,
// or by the fit its ticked Auto Scale box asks for. That fit is the layout doing what it holds, not an edit
// of it.
enum TraceScaledBy : int
{
    kScaledByStep = 0,
    kScaledByAutoScale = 1,
    kScaledByAutoScaleBox = 2,
};

// The configuration editor's older names of three trend codes; they mean what the names above say.
enum : int
{
    DN_TREND_GRAPH_SELECTED = DN_TREND_GRAPH_CHANGED,
    DN_TREND_CELL_CLICKED = DN_TREND_GRAPH_MOVED,
    DN_TREND_VALUES_RESET = DN_TREND_GRAPH_SIZES,
};
