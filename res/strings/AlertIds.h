#pragma once

// Configuration editor bars: alerts and meters.
constexpr unsigned IDS_ALERT_INPUT = 1640;     // "Input"
constexpr unsigned IDS_ALERT_COLOUR = 1641;    // "Colour"
constexpr unsigned IDS_ALERT_TEXT = 1642;      // "Alert Text"
constexpr unsigned IDS_ALERT_SIZE = 1643;      // "Alert Size"
constexpr unsigned IDS_ALERT_PERSIST = 1644;   // "Persist Duration"
constexpr unsigned IDS_ALERT_SOUND = 1645;     // "Sound"
constexpr unsigned IDS_METER_INPUT = 1646;     // "Input"
constexpr unsigned IDS_ALERT_ENTRY = 1647;     // "Alert %d": an alert named by its row, in messages
