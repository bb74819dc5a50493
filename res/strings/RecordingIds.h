#pragma once

// Recording engine and configuration model.
constexpr unsigned IDS_DATATYPE_NONE = 549; // "(none)": the first data-type choice of a physical input
// Body positions, as a body-position channel's step names may read.
constexpr unsigned IDS_STUDY_POSITION_FRONT = 570;
constexpr unsigned IDS_STUDY_POSITION_BACK = 571;
constexpr unsigned IDS_STUDY_POSITION_LEFT = 572;
constexpr unsigned IDS_STUDY_POSITION_RIGHT = 573;
constexpr unsigned IDS_STUDY_POSITION_UPRIGHT = 574;
// Without a resource number of their own: why a study stopped writing.
constexpr unsigned IDS_WRITE_CHANNEL_FAILED = 25250;
constexpr unsigned IDS_WRITE_MEDIUM_FULL = 25251;
constexpr unsigned IDS_WRITE_STORE_REFUSED = 25252;
constexpr unsigned IDS_WRITE_NOT_STARTED = 25253;
constexpr unsigned IDS_WRITE_NOT_SAVED = 25254;
constexpr unsigned IDS_WRITE_CHANNEL_NOT_CUT = 25255;
constexpr unsigned IDS_WRITE_KEPT_WITHOUT_MANIFEST = 25256;
constexpr unsigned IDS_WRITE_KEPT_UP_TO_JOURNAL = 25340;
constexpr unsigned IDS_WRITE_CHANNEL_BEYOND_STUDY = 25341;
constexpr unsigned IDS_WRITE_LOST_SECONDS = 25342;
constexpr unsigned IDS_WRITE_LOST_ENTRY = 25343;
constexpr unsigned IDS_WRITE_LOST_CHANGES = 25344;
constexpr unsigned IDS_WRITE_FOLDER_GONE = 25349;
constexpr unsigned IDS_WRITE_NOT_KEPT = 25350;
constexpr unsigned IDS_WRITE_NOT_ON_DISK_FROM = 25356;
constexpr unsigned IDS_WRITE_OF_RECORDING = 25392;
constexpr unsigned IDS_WRITE_ENTRIES_NOT_SAFE = 25372;
