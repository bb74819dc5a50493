#pragma once

// Configuration editor bars: data types, physical inputs and their settings dialogs.
constexpr unsigned IDS_EDITOR_NAME = 140;           // "Name"
constexpr unsigned IDS_EDITOR_DATA_TYPE = 141;      // "Data Type"
constexpr unsigned IDS_EDITOR_RATE = 142;           // "Rate"
constexpr unsigned IDS_EDITOR_RANGE = 143;          // "Range"
constexpr unsigned IDS_EDITOR_HARDWARE_FILTER = 144; // "Hardware Filter"
constexpr unsigned IDS_EDITOR_IMPEDANCE = 145;      // "Impedance"
constexpr unsigned IDS_YES = 146;                   // "Yes"
constexpr unsigned IDS_NO = 147;                    // "No"
constexpr unsigned IDS_OFF = 168;                   // "Off": a sample rate of 0, the light input's first step, auto save off
constexpr unsigned IDS_NEW_STEP = 174;              // "New Step"
constexpr unsigned IDS_ON = 221;                    // "On"
constexpr unsigned IDS_NOT_APPLICABLE = 222;        // "N/A"
constexpr unsigned IDS_POSITION_RIGHT = 398;        // "Right"
constexpr unsigned IDS_POSITION_BACK = 399;         // "Back"
constexpr unsigned IDS_POSITION_LEFT = 400;         // "Left"
constexpr unsigned IDS_POSITION_FRONT = 401;        // "Front"
constexpr unsigned IDS_POSITION_UPRIGHT = 402;      // "Upright"
constexpr unsigned IDS_EDITOR_NUMBER = 410;         // "No."
constexpr unsigned IDS_INPUT_NAME_BLANK = 458;      // "An input name cannot be blank."
constexpr unsigned IDS_INPUT_NAME_EXISTS = 459;     // "The specified input name already exists!"
constexpr unsigned IDS_EDITOR_CHANNEL_GROUP = 554;  // "Channel Group"
