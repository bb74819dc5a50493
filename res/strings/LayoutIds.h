#pragma once

// The layout manager: renaming, copying and deleting trace and trend layout files.
constexpr unsigned IDS_LAYOUT_ERROR_CAPTION = 138;
constexpr unsigned IDS_MANAGE_TREND_LAYOUTS = 229;
constexpr unsigned IDS_MANAGE_TRACE_LAYOUTS = 230;
constexpr unsigned IDS_COPY_TRACE_PROMPT = 466;
constexpr unsigned IDS_COPY_TREND_PROMPT = 467;
constexpr unsigned IDS_WARNING_CAPTION = 468;
constexpr unsigned IDS_COPY_TRACE_CAPTION = 469;
constexpr unsigned IDS_COPY_TREND_CAPTION = 470;
constexpr unsigned IDS_RENAME_TRACE_CAPTION = 471;
constexpr unsigned IDS_RENAME_TRACE_PROMPT = 472;
constexpr unsigned IDS_RENAME_TREND_CAPTION = 473;
constexpr unsigned IDS_RENAME_TREND_PROMPT = 474;
constexpr unsigned IDS_RENAME_TARGET_EXISTS = 475;
// Texts without a resource number of their own (17950..17969).
constexpr unsigned IDS_DELETE_LAYOUT_FAILED = 17950;
constexpr unsigned IDS_COPY_LAYOUT_FAILED = 17951;
constexpr unsigned IDS_RENAME_LAYOUT_FAILED = 17952;
constexpr unsigned IDS_LAYOUT_NAME_INVALID = 17953;
constexpr unsigned IDS_LAYOUT_FILE_GONE = 17954;
