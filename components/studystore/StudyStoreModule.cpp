#include "components/studystore/StudyStoreClasses.h"
#include "platform/com/ClassRegistry.h"

extern "C" HRESULT TolvaneRegisterComponents(ClassRegistry* registry)
{
    return RegisterStudyStoreClasses(registry);
}
