#pragma once

#include <string>

struct SimDeviceModel;

// The device's capabilities text: XML, root PSGCAPABILITIES, with the device identifier, its abilities,
// one CHANNEL per input (ID = the input's position) and its channel groups.
std::string BuildCapabilitiesText(const SimDeviceModel& model);
