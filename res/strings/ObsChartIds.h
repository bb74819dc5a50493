#pragma once

// Observation charts: the template editor, its column dialogs, the chart manager and the live chart
// (18100..18129: texts without a resource number of their own).
constexpr unsigned IDS_OBS_NEW_CHART_NAME = 481;
constexpr unsigned IDS_OBS_COPY_CHART = 482;
constexpr unsigned IDS_OBS_RENAME_CHART = 483;
constexpr unsigned IDS_OBS_DELETE_FAILED = 548;
constexpr unsigned IDS_OBS_MANAGE_CHARTS = 18100;
constexpr unsigned IDS_OBS_COLUMN_EXISTS = 18101;
constexpr unsigned IDS_OBS_COLUMN_EXISTS_CAPTION = 18102;
constexpr unsigned IDS_OBS_INTERNAL_ERROR = 18103;
constexpr unsigned IDS_OBS_TRAY_TITLE = 18104;
constexpr unsigned IDS_OBS_TRAY_TEXT = 18105;
constexpr unsigned IDS_OBS_NAME_INVALID = 18106;
constexpr unsigned IDS_OBS_RENAME_FAILED = 18107;
constexpr unsigned IDS_OBS_COPY_FAILED = 18108;
constexpr unsigned IDS_OBS_INSERT_ROW = 18109;
