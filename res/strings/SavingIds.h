#pragma once

// Saving the configuration and its display files: the save prompt, the error dialog, the name dialog.
constexpr unsigned IDS_SAVE_ERROR_ONE = 22;
constexpr unsigned IDS_SAVE_ERROR_MANY = 23;
constexpr unsigned IDS_SAVE_SUFFIX_CONFIGURATION = 24;
constexpr unsigned IDS_SAVE_SUFFIX_TRACE_LAYOUT = 25;
constexpr unsigned IDS_SAVE_SUFFIX_TREND_LAYOUT = 26;
constexpr unsigned IDS_SAVE_SUFFIX_OBS_CHART = 27;
constexpr unsigned IDS_SAVE_TRACE_PROMPT = 231;
constexpr unsigned IDS_SAVE_TREND_PROMPT = 232;
constexpr unsigned IDS_SAVE_TRACE_CAPTION = 233;
constexpr unsigned IDS_SAVE_TREND_CAPTION = 234;
constexpr unsigned IDS_SAVE_TREND_FAILED = 235;
constexpr unsigned IDS_SAVE_OBS_CHART_FAILED = 480;
constexpr unsigned IDS_SAVE_OBS_CHART_CAPTION = 484;
constexpr unsigned IDS_SAVE_OBS_CHART_PROMPT = 485;
// Texts without a resource number of their own (17600..17699).
constexpr unsigned IDS_SAVE_OVERWRITE_QUESTION = 17600;
constexpr unsigned IDS_SAVE_NAME_MISSING = 17601;
constexpr unsigned IDS_SAVE_NAME_NOT_USABLE = 17602;
constexpr unsigned IDS_SAVE_NAME_CASE_CLASH = 17603;
constexpr unsigned IDS_SAVE_TRACE_FAILED = 17604;
constexpr unsigned IDS_SAVE_FOLDER_MISSING = 17605;
constexpr unsigned IDS_SAVE_NAME_TOO_LONG = 17606;
constexpr unsigned IDS_SAVE_VALUES_NOT_WRITTEN = 17607;
constexpr unsigned IDS_SAVE_WITHOUT_THEM = 17608;
