#pragma once

// Trace display and trace layouts (17300..17399: texts the trace rows and the trace-pane bar show without
// a resource number of their own).
constexpr unsigned IDS_PANE_OTHER_COLOUR = 169;
constexpr unsigned IDS_TIMEBASE_MINUTES = 170; // "%d min"
constexpr unsigned IDS_TIMEBASE_SECONDS = 171; // "%d sec"
constexpr unsigned IDS_TRACE_NEGATIVE = 15062;
constexpr unsigned IDS_TRACE_POSITIVE = 15063;
constexpr unsigned IDS_TRACE_DELETE_PANE_QUESTION = 15066;
constexpr unsigned IDS_TRACE_COLUMN_OFFSET = 15069;
constexpr unsigned IDS_TRACE_NOT_APPLICABLE = 17300;
constexpr unsigned IDS_PANE_TIMEBASE_LABEL = 17301;
constexpr unsigned IDS_PANE_GRID_MARKERS = 17302;
constexpr unsigned IDS_PANE_EPOCH_MARKERS = 17303;
constexpr unsigned IDS_PANE_BACKGROUND_COLOUR = 17304;
constexpr unsigned IDS_PANE_GRID_COLOUR = 17305;
constexpr unsigned IDS_PANE_CURSOR_COLOUR = 17306;
constexpr unsigned IDS_PANE_EPOCH_COLOUR = 17307;
constexpr unsigned IDS_PANE_APPLY_TO_DATA_TYPE = 17308;
// Column titles of the trace-row grid, "Name" to "Numeric" in column order (the Offset column's is
// IDS_TRACE_COLUMN_OFFSET).
constexpr unsigned IDS_TRACE_COLUMN_NAME = 18000;
constexpr unsigned IDS_TRACE_COLUMN_NUMERIC = 18016;
// The items of the trace-row grid's context menu.
constexpr unsigned IDS_TRACE_MENU_INSERT = 18018;
constexpr unsigned IDS_TRACE_MENU_DELETE = 18019;
constexpr unsigned IDS_TRACE_MENU_DELETE_PANE = 18020;
constexpr unsigned IDS_TRACE_ON = 18021;
constexpr unsigned IDS_TRACE_OFF = 18022;
