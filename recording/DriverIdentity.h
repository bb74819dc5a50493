#pragma once

#include "platform/com/Guid.h"

#include <string>
#include <string_view>

class ClassRegistry;

// How the program names a recording-device driver. A driver is a class of the category
// CATID_DeviceDrivers; its driver name is its ProgID up to the first full stop ("QvAlpha.Device.1" is the
// driver QvAlpha), and that name is what a configuration records as its device identifier and what the
// user picks. A class whose ProgID has no full stop, or begins with one, has no driver name.

// The driver name of a ProgID; empty when it has none.
std::string DriverNameFromProgId(std::string_view progId);

// The class a driver name stands for: the class registered under exactly that ProgID (a full ProgID is
// accepted too), else the first device-driver class, in registration order, whose driver name matches
// ignoring case. False when there is none.
bool ResolveDriverClass(const ClassRegistry& registry, std::string_view driverName, CLSID* clsid);
