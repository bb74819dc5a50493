#pragma once

#include "platform/com/ComError.h"

#include <memory>

class ClassRegistry;
class StudyFiles;

// Registers the study storage server's classes (study, summary record, the application's study server
// and study settings) under their class ids and ProgIDs; fails, registering none further, when one is
// taken.
HRESULT RegisterStudyStoreClasses(ClassRegistry* registry);
// As above, with the file access every study made through the registry uses (a test's disk).
HRESULT RegisterStudyStoreClasses(ClassRegistry* registry, std::shared_ptr<StudyFiles> files);
