#pragma once

#include <cstdint>

// Codes a device driver raises through _IQvDevEvents::OnDeviceEvent. Any other code is ignored.
constexpr std::int32_t DEVEVT_CHANNELS_READY = 1;    // the driver's channel objects hold a configuration
constexpr std::int32_t DEVEVT_DATA = 2;              // data blocks are waiting
constexpr std::int32_t DEVEVT_RELOAD_CONFIG = 3;     // load the configuration file again
constexpr std::int32_t DEVEVT_IMPEDANCE = 4;         // an impedance reading is ready
constexpr std::int32_t DEVEVT_NOTIFY_5 = 5;          // passed on to the user interface with its value
constexpr std::int32_t DEVEVT_AMBULATORY_ENDED = 6;  // the ambulatory recording has ended
constexpr std::int32_t DEVEVT_NOTIFY_7 = 7;          // passed on without its value
constexpr std::int32_t DEVEVT_NOTIFY_8 = 8;          // passed on with its value
constexpr std::int32_t DEVEVT_CUSTOM_SETTINGS = 10;  // the driver's custom settings text changed
constexpr std::int32_t DEVEVT_TIME_SYNC = 13;        // answer to a time-synchronisation request
constexpr std::int32_t DEVEVT_NOTIFY_14 = 14;        // passed on with its value
constexpr std::int32_t DEVEVT_NOTIFY_15 = 15;        // passed on with its value
constexpr std::int32_t DEVEVT_PLUGIN_BROADCAST = 50; // handed to every live plug-in as "DeviceEvent"
