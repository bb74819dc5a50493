#pragma once

// Application shell: start-up, driver choice and preferences.
constexpr unsigned IDS_CONFIG_FILE_NOT_VALID = 408;
// Texts without a resource number of their own (17200..17299).
constexpr unsigned IDS_PREFERENCES_SET_ASIDE = 17200;
constexpr unsigned IDS_PREFERENCES_UNREADABLE = 17201;
