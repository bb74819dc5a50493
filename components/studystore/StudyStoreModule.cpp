#include "components/studystore/StudyStoreClasses.h"
#include "platform/Files.h"
#include "platform/com/ClassRegistry.h"

extern "C" HRESULT TolvaneRegisterComponents(ClassRegistry* registry)
{
    // A host other than our program may not ignore SIGXFSZ: a study written past a file-size limit is said
    // to be out of room instead of ending the host.
    IgnoreFileSizeSignal();
    return RegisterStudyStoreClasses(registry);
}
