#pragma once

#include "platform/com/ComError.h"

class ClassRegistry;

// Registers the study storage server's classes (study, summary record, the application's study server
// and study settings) under their class ids and ProgIDs; fails, registering none further, when one is
// taken.
HRESULT RegisterStudyStoreClasses(ClassRegistry* registry);
