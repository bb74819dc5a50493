#pragma once

// The document: opening, saving and the data connection.
constexpr unsigned IDS_FILE_EXISTS_CONTINUE = 278;
constexpr unsigned IDS_CONNECTION_FAILED = 544;
constexpr unsigned IDS_CONFIG_DOES_NOT_MATCH_DEVICE = 611;
