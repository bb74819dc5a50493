#pragma once

// Dialogs and the program's message box.
constexpr unsigned IDS_EXIT = 48;
constexpr unsigned IDS_MSGBOX_OK = 9001;
constexpr unsigned IDS_MSGBOX_CANCEL = 9002;
constexpr unsigned IDS_MSGBOX_ABORT = 9003;
constexpr unsigned IDS_MSGBOX_RETRY = 9004;
constexpr unsigned IDS_MSGBOX_IGNORE = 9005;
constexpr unsigned IDS_MSGBOX_IGNOREALL = 9006;
constexpr unsigned IDS_MSGBOX_YES = 9007;
constexpr unsigned IDS_MSGBOX_YESTOALL = 9008;
constexpr unsigned IDS_MSGBOX_NO = 9009;
constexpr unsigned IDS_MSGBOX_NOTOALL = 9010;
constexpr unsigned IDS_MSGBOX_CONTINUE = 9011;
constexpr unsigned IDS_MSGBOX_SKIP = 9012;
constexpr unsigned IDS_MSGBOX_SKIPALL = 9013;
constexpr unsigned IDS_MSGBOX_HELP = 9014;
constexpr unsigned IDS_MSGBOX_DONT_DISPLAY_AGAIN = 9015;
constexpr unsigned IDS_MSGBOX_DONT_ASK_AGAIN = 9016;
// The help handlers' topic text has no number of its own; 9017 is the next free one of this block.
constexpr unsigned IDS_HELP_TOPIC_ID = 9017;
