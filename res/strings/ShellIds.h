#pragma once

// Application shell: start-up, driver choice and preferences.
constexpr unsigned IDS_CONFIG_FILE_NOT_VALID = 408;
// The right-hand pane text of the trace display: the pane's timebase.
constexpr unsigned IDS_TIMEBASE_MINUTES = 170;
constexpr unsigned IDS_TIMEBASE_SECONDS = 171;
// Texts without a resource number of their own (17200..17299).
constexpr unsigned IDS_PREFERENCES_SET_ASIDE = 17200;
constexpr unsigned IDS_PREFERENCES_UNREADABLE = 17201;
