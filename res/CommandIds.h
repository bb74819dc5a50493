#pragma once

// Command ids of the configuration editor's menu (127), its toolbar (192), the toolbar list (131), the
// trend graph grid's context menu (178) and the trace view's context menu (450), with the numbers the
// resources have always used.

constexpr unsigned ID_CUSTOMIZE = 32770;
constexpr unsigned ID_TOOLBARS_PLACEHOLDER = 32771;
constexpr unsigned ID_USER_TOOLBAR_FIRST = 32793; // user toolbars 1 to 10: 32793 to 32802
constexpr unsigned ID_USER_TOOLBAR_LAST = 32802;
constexpr unsigned ID_MANAGE_TRACE_LAYOUTS = 32828;
constexpr unsigned ID_NEW_STUDY = 32829;
constexpr unsigned ID_TOOLBAR_LABELS = 32832;
constexpr unsigned ID_VIEW_TREND = 32836;
constexpr unsigned ID_OPTIONS = 32854;
constexpr unsigned ID_VIEW_RECORDING_CONFIGURATION = 32857;
constexpr unsigned ID_VIEW_VIEW_CONFIGURATION = 32872;
constexpr unsigned ID_SAVE_TRACE_LAYOUT = 32873;
constexpr unsigned ID_ADD_TRACE_PANE = 32875;
constexpr unsigned ID_OPEN_CONFIGURATION = 32876;
constexpr unsigned ID_INSERT_TREND_GRAPH = 32918;
constexpr unsigned ID_DELETE_TREND_GRAPH = 32919;
constexpr unsigned ID_MANAGE_TREND_LAYOUTS = 32921;
constexpr unsigned ID_SAVE_TREND_LAYOUT = 32923;
constexpr unsigned ID_VIEW_METER_BAR = 32927;
constexpr unsigned ID_TOOLBAR_TEXT_SECOND = 32935;
constexpr unsigned ID_TOOLBAR_TEXT_PATIENT = 32936;
constexpr unsigned ID_SPECIAL_FUNCTIONS = 32938;
constexpr unsigned ID_MANAGE_OBS_CHARTS = 32950;
constexpr unsigned ID_DELETE_TRACE_PANE = 32965;
constexpr unsigned ID_TRACE_LAYOUT_COMBO = 32974;
constexpr unsigned ID_TREND_LAYOUT_COMBO = 32975;
constexpr unsigned ID_SAVE_WORKSPACE_DEFAULT = 32993;
constexpr unsigned ID_SAVE_OBS_CHART = 32999;
constexpr unsigned ID_OBS_CHART_COMBO = 33008;
constexpr unsigned ID_NEW_CONFIGURATION = 33010;
constexpr unsigned ID_FREEZE_TRACES = 33013;
constexpr unsigned ID_AUTO_SCALE = 33025;
constexpr unsigned ID_HELP_CONTENTS = 33056;
constexpr unsigned ID_HELP_SEARCH = 33057;
constexpr unsigned ID_ADJUST_OFFSET = 33117;
constexpr unsigned ID_FILE_SAVE = 57603;
constexpr unsigned ID_FILE_SAVE_AS = 57604;
constexpr unsigned ID_FILE_PRINT_SETUP = 57606;
constexpr unsigned ID_FILE_PRINT = 57607; // always disabled
constexpr unsigned ID_FILE_PRINT_DIRECT = 57608;
constexpr unsigned ID_FILE_PRINT_PREVIEW = 57609;
constexpr unsigned ID_APP_ABOUT = 57664;
constexpr unsigned ID_APP_EXIT = 57665;
constexpr unsigned ID_HELP_INDEX = 57666;

// The acquisition menu (IDR_ACQUISITION_MENU), loaded only when the program runs with acquisition
// commands (TOLVANE_ACQUISITION=1). New Study is ID_NEW_STUDY above and Bi-level Pressure keeps the
// number the document's handler has always had; the others have no number of their own in the editor's
// resources and take theirs from 33200 up.
constexpr unsigned ID_BILEVEL_PRESSURE = 33068;
constexpr unsigned ID_CLOSE_STUDY = 33200;
constexpr unsigned ID_PATIENT_DETAILS = 33201;
constexpr unsigned ID_IMPEDANCE = 33202;
constexpr unsigned ID_VIDEO = 33203;
constexpr unsigned ID_USER_INPUTS = 33210;
constexpr unsigned ID_TECHNICIAN_NOTE = 33215;

// Resource ids of the menus and the toolbar.
constexpr unsigned IDR_EDITOR_MENU = 127;
constexpr unsigned IDR_TOOLBAR_LIST_MENU = 131;
// The trend graph grid's context menu (popup 0).
constexpr unsigned IDR_TREND_GRAPH_MENU = 178;
constexpr unsigned IDR_STANDARD_TOOLBAR = 192;
// The trace view's context menu (popup 0).
constexpr unsigned IDR_TRACE_VIEW_MENU = 450;
// The acquisition menu: one popup, "&Acquisition".
constexpr unsigned IDR_ACQUISITION_MENU = 128;
