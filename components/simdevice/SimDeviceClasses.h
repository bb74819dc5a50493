#pragma once

#include "platform/com/ComError.h"

class ClassRegistry;

// Registers the simulated devices (the sleep-study amplifier and the home sleep-test recorder) under
// their ProgIDs in the device-driver category; fails, registering none further, when one is taken.
HRESULT RegisterSimDeviceClasses(ClassRegistry* registry);
