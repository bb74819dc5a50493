#pragma once

// Technician notes, the derived trace manager and New Study. Texts without a resource number of their own
// use 17400..17499.
constexpr unsigned IDS_TECHNOTE_DEFAULT_FIRST = 250; // the 19 built-in notes, 250..268 in list order
constexpr unsigned IDS_TECHNOTE_DEFAULT_LAST = 268;
constexpr unsigned IDS_LDR_INVALID_EXPRESSION = 578;
constexpr unsigned IDS_LDR_ALREADY_EXISTS = 579;
constexpr unsigned IDS_HOTKEY_NONE = 17400; // the hot-key labels "None", "F5" .. "F9": 17400..17405
constexpr unsigned IDS_HOTKEY_F5 = 17401;
constexpr unsigned IDS_HOTKEY_F6 = 17402;
constexpr unsigned IDS_HOTKEY_F7 = 17403;
constexpr unsigned IDS_HOTKEY_F8 = 17404;
constexpr unsigned IDS_HOTKEY_F9 = 17405;
constexpr unsigned IDS_TECHNOTE_COLUMN_NOTE = 17406;
constexpr unsigned IDS_TECHNOTE_COLUMN_HOTKEY = 17407;
constexpr unsigned IDS_TECHNOTE_INSERT_ENTRY = 17408;
constexpr unsigned IDS_TECHNOTE_DELETE_ENTRY = 17409;
constexpr unsigned IDS_TECHNOTE_SAVE_FAILED = 17410;
constexpr unsigned IDS_LDR_COLUMN_INPUT = 17411;
constexpr unsigned IDS_LDR_COLUMN_COEFF = 17412;
// Without a resource number of their own: New Study's check of the study folder's disk.
constexpr unsigned IDS_NEWSTUDY_DISK_FULL = 17420;
constexpr unsigned IDS_NEWSTUDY_DISK_LOW = 17421;
