#pragma once

// Application shell: start-up, driver choice, preferences, the main frame and its bars.
constexpr unsigned IDS_STANDARD_TOOLBAR = 101;
constexpr unsigned IDS_PHYSICAL_INPUTS = 139;
constexpr unsigned IDS_DATA_TYPES = 148;
constexpr unsigned IDS_TREND_VIEW = 149;
constexpr unsigned IDS_PANE_FORMAT = 172;
constexpr unsigned IDS_TREND = 226;
constexpr unsigned IDS_MANUAL_INPUTS = 240;
constexpr unsigned IDS_METERS = 241;
constexpr unsigned IDS_DEFAULTS = 273;
constexpr unsigned IDS_OBSERVATION_CHART = 293;
constexpr unsigned IDS_ANALYSIS_SETTINGS = 305;
constexpr unsigned IDS_DECISION_ASSIST = 384;
constexpr unsigned IDS_CONFIG_FILE_NOT_VALID = 408;
constexpr unsigned IDS_ALERTS = 419;
constexpr unsigned IDS_PROPERTIES = 438;
constexpr unsigned IDS_RECORDING_CONFIGURATION = 476;
constexpr unsigned IDS_VIEW_CONFIGURATION = 477;
constexpr unsigned IDS_VERSION_TWO_DIGITS = 506;
constexpr unsigned IDS_VERSION_PLAIN = 507;
constexpr unsigned IDS_NO_DRIVER_SPECIFIED = 558;
// Texts without a resource number of their own (17200..17299).
constexpr unsigned IDS_PREFERENCES_SET_ASIDE = 17200;
constexpr unsigned IDS_PREFERENCES_UNREADABLE = 17201;
constexpr unsigned IDS_OLE_INIT_FAILED = 17202;
constexpr unsigned IDS_GIT_INIT_FAILED = 17203;
constexpr unsigned IDS_DRIVER_NOT_INSTALLED = 17204;
constexpr unsigned IDS_DATA_FOLDER_NOT_WRITABLE = 17205;
constexpr unsigned IDS_COMPONENT_NOT_LOADED = 17206;
constexpr unsigned IDS_TRACES_COMBO = 17207;
constexpr unsigned IDS_TRENDS_COMBO = 17208;
constexpr unsigned IDS_OBS_CHARTS_COMBO = 17209;
constexpr unsigned IDS_DISCARD_CHANGES = 17210;
constexpr unsigned IDS_FRAME_NOT_CREATED = 17211;
constexpr unsigned IDS_ABOUT_CAPTION = 17212;
constexpr unsigned IDS_ABOUT_MAKER = 17213;
constexpr unsigned IDS_ABOUT_WEB_ADDRESS = 17214;
constexpr unsigned IDS_VERSION_UNKNOWN = 17215;
// The program's name: the main window's title after the document's, and the caption of its messages.
constexpr unsigned IDS_APP_TITLE = 17216;
constexpr unsigned IDS_HELP_PAGE_MISSING = 17217;
