#pragma once

// The document: opening, saving and the data connection.
constexpr unsigned IDS_FILE_EXISTS_CONTINUE = 278;
constexpr unsigned IDS_CONNECTION_FAILED = 544;
constexpr unsigned IDS_CONFIG_DOES_NOT_MATCH_DEVICE = 611;
// Texts without a resource number of their own (17900..17919): why a configuration file cannot be opened,
// and a file that changed on disk since it was read.
constexpr unsigned IDS_CONFIG_NOT_A_CONFIGURATION = 17900;
constexpr unsigned IDS_CONFIG_NAMES_NO_DEVICE = 17901;
constexpr unsigned IDS_CONFIG_FOR_OTHER_DEVICE = 17902;
constexpr unsigned IDS_CONFIG_DRIVER_NOT_INSTALLED = 17903;
constexpr unsigned IDS_FILE_CHANGED_ON_DISK = 17904;
// A configuration the device was not configured with, and live data that stopped.
constexpr unsigned IDS_CONFIG_NOT_ON_DEVICE = 25200;
constexpr unsigned IDS_LIVE_DATA_STOPPED = 25203;
// The status line of a recording.
constexpr unsigned IDS_STATUS_PAUSED = 452;
constexpr unsigned IDS_STATUS_NOT_RECORDING = 453;
constexpr unsigned IDS_STATUS_PATIENT_CALIBRATION = 487;
constexpr unsigned IDS_STATUS_MONITOR_MODE = 513;
constexpr unsigned IDS_STATUS_AMBULATORY_ONLY = 515;
// Without a resource number of its own: what the status line says while a study records.
constexpr unsigned IDS_STATUS_RECORDING = 25204;
// Without resource numbers of their own: the study's writing and the notes of the hot keys, as the status
// line and the status bar tell them.
constexpr unsigned IDS_STATUS_DISK_LOW = 25260;
constexpr unsigned IDS_STATUS_DISK_FULL = 25261;
constexpr unsigned IDS_STATUS_WRITE_FAILED = 25262;
constexpr unsigned IDS_NOTICE_DISK_LOW = 25263;
constexpr unsigned IDS_NOTICE_DISK_FULL = 25264;
constexpr unsigned IDS_NOTICE_DISK_UNREADABLE = 25265;
constexpr unsigned IDS_NOTICE_WRITE_FAILED = 25266;
constexpr unsigned IDS_NOTICE_DISK_OK = 25267;
constexpr unsigned IDS_NOTICE_RESUMED = 25268;
constexpr unsigned IDS_NOTICE_HOT_KEY_NOTE = 25269;
constexpr unsigned IDS_NOTICE_DISK_REFUSED = 25278;
constexpr unsigned IDS_NOTICE_CLOSED_DISK_FULL = 25279;
constexpr unsigned IDS_NOTICE_JOURNAL_BEHIND = 25345;
constexpr unsigned IDS_NOTICE_NOTE_WAITING = 25346;
constexpr unsigned IDS_NOTICE_NOTE_LOST = 25347;
constexpr unsigned IDS_NOTICE_NOTES_STORED = 25348;
constexpr unsigned IDS_NOTICE_CLOSED_NOT_DURABLE = 25351;
constexpr unsigned IDS_NOTICE_NOT_ON_DISK = 25352;
constexpr unsigned IDS_NOTICE_ON_DISK_AGAIN = 25353;
constexpr unsigned IDS_STATUS_NOT_ON_DISK = 25390;
constexpr unsigned IDS_NOTICE_ON_DISK_BUT = 25393;
constexpr unsigned IDS_STATUS_PART_NOT_ON_DISK = 25394;
constexpr unsigned IDS_NOTICE_CLOSED_NOT_KEPT = 25391;
constexpr unsigned IDS_NOTICE_NOTE_NOT_SAFE = 25373;
// Without a resource number of its own: numbers of an opened configuration that no setting can hold.
constexpr unsigned IDS_CONFIG_NUMBERS_NOT_READ = 25205;
// Entries of a recording: lost data, the bi-level entry and the study placard.
constexpr unsigned IDS_LOST_ONE_PACKET = 288;
constexpr unsigned IDS_LOST_PACKETS = 289;
constexpr unsigned IDS_BILEVEL_TEXT = 556;
constexpr unsigned IDS_PLACARD_STUDY_DATE = 608;
constexpr unsigned IDS_PLACARD_PATIENT_NAME = 609;
// Without a resource number of their own: a study left behind by a program that ended while it recorded,
// and the names of montage changes made while a study records.
constexpr unsigned IDS_STUDY_INTERRUPTED = 25231;
constexpr unsigned IDS_STUDY_INTERRUPTED_UNREAD = 25232;
constexpr unsigned IDS_STUDY_CUT_SHORT = 25354;
constexpr unsigned IDS_STUDY_INTERRUPTED_SAID = 25355;
constexpr unsigned IDS_STUDY_INTERRUPTED_UNPROVEN = 25371;
constexpr unsigned IDS_MONTAGE_EDITED = 25233;
constexpr unsigned IDS_MONTAGE_UNNAMED = 25234;
// Without a resource number of its own: a file that could not be copied into a new study's folder.
constexpr unsigned IDS_STUDY_FILES_NOT_COPIED = 25235;
// Without a resource number of their own: derived channels whose module could not be loaded.
constexpr unsigned IDS_DERIVED_NOT_COMPUTED = 25290;
constexpr unsigned IDS_DERIVED_MODULE_MISSING = 25291;
constexpr unsigned IDS_DERIVED_MODULE_FAILED = 25292;
constexpr unsigned IDS_STUDY_DERIVED_NOT_COMPUTED = 25293;
