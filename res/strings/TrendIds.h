#pragma once

// Trends: the trend layout editor page, its graph grid and the graph records (17700..17799: texts the
// page shows without a resource number of their own).
constexpr unsigned IDS_TREND_COLUMN_INPUT = 151;
constexpr unsigned IDS_TREND_COLUMN_SIZE = 156;
constexpr unsigned IDS_TREND_AVG_EMG = 15000;
constexpr unsigned IDS_TREND_EEG_SPECTRUM = 15001;
constexpr unsigned IDS_TREND_HYPNOGRAM = 15002;
// The event names of rows 1 to 33 of the event table (event types 1 to 33), in table order.
constexpr unsigned IDS_TREND_EVENT_FIRST = 15003;
constexpr unsigned IDS_TREND_EVENT_DELTA_WAVE = 15036;
constexpr unsigned IDS_TREND_EVENT_SPINDLE = 15037;
constexpr unsigned IDS_TREND_EVENT_GENERAL_APNEA = 15038;
constexpr unsigned IDS_TREND_EVENT_GENERAL_HYPOPNEA = 15039;
constexpr unsigned IDS_TREND_EVENT_LEFT_EYE = 15040;
constexpr unsigned IDS_TREND_EVENT_RIGHT_EYE = 15041;
constexpr unsigned IDS_TREND_DISPLAY_TYPE_HELP = 15042;
constexpr unsigned IDS_TREND_LINE_GRAPH = 15043; // + graph type: "Line Graph", "Histogram"
constexpr unsigned IDS_TREND_HISTOGRAM = 15044;
constexpr unsigned IDS_TREND_DISPLAY_TYPE = 15045;
constexpr unsigned IDS_TREND_AVG_CPAP = 15046;
constexpr unsigned IDS_TREND_AVG_TCCO2 = 15047;
constexpr unsigned IDS_TREND_AVG_HR = 15048;
constexpr unsigned IDS_TREND_POSITION_SUMMARY = 15049;
constexpr unsigned IDS_TREND_STAGE_LIGHT = 15050;
constexpr unsigned IDS_TREND_COLOUR = 15051;
constexpr unsigned IDS_TREND_ENABLE_GRIDS = 15052;
constexpr unsigned IDS_TREND_GRID_SPACING = 15053;
constexpr unsigned IDS_TREND_MAX_VALUE = 15054;
constexpr unsigned IDS_TREND_NOT_APPLICABLE = 15055;
constexpr unsigned IDS_TREND_OFF = 15056;
constexpr unsigned IDS_TREND_ON = 15057;
constexpr unsigned IDS_TREND_OTHER_COLOUR = 15058;
constexpr unsigned IDS_TREND_REM = 15059;
constexpr unsigned IDS_TREND_LOWER = 15060;
constexpr unsigned IDS_TREND_UPPER = 15061;
constexpr unsigned IDS_TREND_ALPHA_OCCIPITAL = 18017;
// "Resp User 1" to "Resp User 5" (event types 39 to 43).
constexpr unsigned IDS_TREND_EVENT_RESP_USER_FIRST = 18023;
// Its resource number (18018) names the trace grid's Insert command here.
constexpr unsigned IDS_TREND_DELTA_FRONTAL = 17700;
constexpr unsigned IDS_TREND_GRID_MARKERS = 17701;
constexpr unsigned IDS_TREND_EPOCH_MARKERS = 17702;
constexpr unsigned IDS_TREND_GRID_COLOUR = 17703;
constexpr unsigned IDS_TREND_EPOCH_COLOUR = 17704;
constexpr unsigned IDS_TREND_CURSOR_COLOUR = 17705;
constexpr unsigned IDS_TREND_BACKGROUND_COLOUR = 17706;
