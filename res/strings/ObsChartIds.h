#pragma once

// Observation charts: the template editor, its column dialogs, the chart manager and the live chart
// (17970..17999: texts without a resource number of their own).
constexpr unsigned IDS_OBS_NEW_CHART_NAME = 481;
constexpr unsigned IDS_OBS_COPY_CHART = 482;
constexpr unsigned IDS_OBS_RENAME_CHART = 483;
constexpr unsigned IDS_OBS_DELETE_FAILED = 548;
constexpr unsigned IDS_OBS_MANAGE_CHARTS = 17970;
constexpr unsigned IDS_OBS_COLUMN_EXISTS = 17971;
constexpr unsigned IDS_OBS_COLUMN_EXISTS_CAPTION = 17972;
constexpr unsigned IDS_OBS_INTERNAL_ERROR = 17973;
constexpr unsigned IDS_OBS_TRAY_TITLE = 17974;
constexpr unsigned IDS_OBS_TRAY_TEXT = 17975;
constexpr unsigned IDS_OBS_NAME_INVALID = 17976;
constexpr unsigned IDS_OBS_RENAME_FAILED = 17977;
constexpr unsigned IDS_OBS_COPY_FAILED = 17978;
constexpr unsigned IDS_OBS_INSERT_ROW = 17979;
