#pragma once

// The options sheet and its pages. Texts without a resource number of their own use 17500..17599 and
// 17800..17899.
constexpr unsigned IDS_SCORING_AUTO_SAVE = 32;
constexpr unsigned IDS_SCORING_AUTO_PAGING = 33;
constexpr unsigned IDS_SCORING_AROUSAL_ASSOCIATION = 34;
constexpr unsigned IDS_SCORING_AUTO_PLM = 35;
constexpr unsigned IDS_SCORING_CLASSIFY_HYPOPNEA = 36;
constexpr unsigned IDS_SCORING_AROUSAL_OVERLAP = 37;
constexpr unsigned IDS_SCORING_RESP_LENGTH = 38;
constexpr unsigned IDS_SCORING_AROUSAL_LENGTH = 39;
constexpr unsigned IDS_SCORING_LIMB_LENGTH = 40;
constexpr unsigned IDS_SCORING_SNORE_LENGTH = 41;
constexpr unsigned IDS_HYPNOGRAM_BW_REM_BOTTOM = 132;
constexpr unsigned IDS_HYPNOGRAM_COLOUR = 223;
constexpr unsigned IDS_NOTCH_50HZ = 286;
constexpr unsigned IDS_NOTCH_60HZ = 287;
constexpr unsigned IDS_OPTIONS = 493;
constexpr unsigned IDS_RESP_TYPE_PROMPT = 580;
constexpr unsigned IDS_OPTIONS_PREFERENCES = 588;
constexpr unsigned IDS_OPTIONS_SYSTEM_SETTINGS = 589;
constexpr unsigned IDS_OPTIONS_USER_SETTINGS = 590;
constexpr unsigned IDS_HYPNOGRAM_BW_REM_TOP = 619;
constexpr unsigned IDS_DISK_THRESHOLD_INVALID = 17500;
constexpr unsigned IDS_AUTO_SCALE_INVALID = 17501;
constexpr unsigned IDS_ERROR_CAPTION = 17502;
constexpr unsigned IDS_FOLDER_MISSING = 17503;
constexpr unsigned IDS_FOLDER_NOT_WRITABLE = 17504;
constexpr unsigned IDS_AUTO_SAVE_MINUTES = 17505;
constexpr unsigned IDS_TIMEBASE_COLUMN_TIMEBASE = 17506;
constexpr unsigned IDS_TIMEBASE_COLUMN_MINOR = 17507;
constexpr unsigned IDS_TIMEBASE_COLUMN_MAJOR = 17508;
constexpr unsigned IDS_RAWPREF_COLUMN_ITEM = 17509;
constexpr unsigned IDS_RAWPREF_COLUMN_COLOUR = 17510;
constexpr unsigned IDS_RAWPREF_COLUMN_TEXT_COLOUR = 17511;
constexpr unsigned IDS_RAWPREF_COLUMN_OUTLINE = 17512;
constexpr unsigned IDS_PATCAL_COLUMN = 17513;
constexpr unsigned IDS_PATCAL_UNREADABLE = 17514;
constexpr unsigned IDS_PATCAL_NO_LIST = 17515;
constexpr unsigned IDS_PATCAL_SAVE_FAILED = 17516;
constexpr unsigned IDS_RESP_TYPE_HYPOPNEA_DETECTION = 17517;
constexpr unsigned IDS_RESP_TYPE_PRIMARY = 17518;
constexpr unsigned IDS_RESP_TYPE_APNEA_DETECTION = 17519;
constexpr unsigned IDS_RESP_TYPE_EFFORT1 = 17520;
constexpr unsigned IDS_RESP_TYPE_EFFORT2 = 17521;
constexpr unsigned IDS_RAWPREF_ITEM_FIRST = 17550;
constexpr unsigned IDS_EVENT_DISPLAY_FIRST = 17580;
constexpr unsigned IDS_EVENT_TYPE_LABEL_BASE = 17800; // + code
constexpr unsigned IDS_EVENT_TYPE_HYPOPNEA = 17860;
// The 30 event rows of the trace window page, 17550..17579 in row order.
// The 19 event display switches of the user page, 17580..17598 in list order.
// The respiratory event-type labels: 17800 + code (codes 1..53; codes without a label have no row).
constexpr unsigned IDS_NUMBER_REQUIRED = 17522;
