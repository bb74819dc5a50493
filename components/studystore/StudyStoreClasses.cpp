/*
 * Lists the classes in a local table and hands them to the registry one by one; the overload
 * without files passes on the default file access.
 */
#include "components/studystore/StudyStoreClasses.h"

#include "components/studystore/QvStudyStore.h"
#include "platform/com/ClassRegistry.h"

HRESULT RegisterStudyStoreClasses(ClassRegistry* registry)
{
    return RegisterStudyStoreClasses(registry, DefaultStudyFiles());
}

HRESULT RegisterStudyStoreClasses(ClassRegistry* registry, std::shared_ptr<StudyFiles> files)
{
    if (!registry)
        return E_POINTER;
    // Only the study store's factory takes the files: it captures a shared pointer of its own, so
    // they live at least as long as the factory.
    ClassRegistration classes[] = {
        {CLSID_QvStudyStore,
         kStudyStoreProgId,
         {},
         "Sleep study",
         {},
         [files](const IID& iid, void** object)
         { return MakeComObject<CQvStudyStore>(files)->QueryInterface(iid, object); }},
        {CLSID_QvSummaryRecord,
         kSummaryRecordProgId,
         {},
         "Summary record",
         {},
         FactoryOf<CQvSummaryRecord>()},
        {CLSID_QvStudyServer, kStudyServerProgId, {}, "Study server", {}, FactoryOf<CQvStudyServer>()},
        {CLSID_QvStudySettings,
         kStudySettingsProgId,
         {},
         "Study settings",
         {},
         FactoryOf<CQvStudySettings>()},
    };
    for (ClassRegistration& registration : classes)
    {
        const HRESULT hr = registry->Register(std::move(registration));
        // The classes registered before the failing one are not taken back here.
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
