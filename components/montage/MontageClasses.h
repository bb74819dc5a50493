#pragma once

#include "platform/com/ComError.h"

class ClassRegistry;

// Registers the montage server's classes (montage, trace pane, trace, meter list, collection) under their
// ProgIDs; fails, registering none further, when one is taken.
HRESULT RegisterMontageClasses(ClassRegistry* registry);
