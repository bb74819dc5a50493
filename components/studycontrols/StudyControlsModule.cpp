#include "components/studycontrols/StudyControls.h"
#include "platform/DataFolders.h"
#include "platform/com/ClassRegistry.h"

extern "C" HRESULT TolvaneRegisterComponents(ClassRegistry* registry)
{
    // New patients' studies are proposed under the program's data folder.
    return RegisterStudyControlClasses(registry, DataHomeFolder() + "studies");
}
