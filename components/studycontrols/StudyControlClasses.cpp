/*
 * Makes the classes of the simulated drivers creatable by name and class id. A constant table
 * pairs each driver's ProgID with three class ids; the function walks it, derives a name prefix
 * per driver, builds three registrations with their factories and hands them to the registry.
 */
#include "components/simdevice/SimInputs.h"
#include "components/studycontrols/StudyControls.h"
#include "platform/com/ClassRegistry.h"

namespace
{
struct SDriverClasses
{
    const char* prefix;
    CLSID newStudy;
    CLSID studyInformation;
    CLSID records;
};

constexpr SDriverClasses kDrivers[] = {
    {kSimulatedPsgProgId, MakeGuid("{45185A9F-4897-40EF-942C-079C5CE76AED}"),
     MakeGuid("{2EB66369-2949-406B-BC67-71AE894FFA3F}"), MakeGuid("{0C738727-A024-4C10-818B-A27573CD3F77}")},
    {kSimulatedHstProgId, MakeGuid("{EDFC045F-171A-46B5-9238-CB6FC66E76CE}"),
     MakeGuid("{BEF75BB1-02BE-4BBB-8CC7-23EA8F3EB15F}"), MakeGuid("{B57C308B-B820-443B-BC1A-43F68CED2A32}")},
};
} // namespace

HRESULT RegisterStudyControlClasses(ClassRegistry* registry, const std::string& studiesFolder)
{
    if (!registry)
        return E_POINTER;
    for (const SDriverClasses& driver : kDrivers)
    {
        // The driver's name: its ProgID up to the first dot ("TolvanePSG").
        const std::string progId = driver.prefix;
        // Without a dot, find gives npos and substr keeps the whole ProgID as the prefix.
        const std::string prefix = progId.substr(0, progId.find('.'));
        // The New Study factory captures its own copy of the folder, since it can run after this
        // function has returned; the other two classes take no argument.
        const ClassRegistration registrations[] = {
            {driver.newStudy, prefix + kNewStudyCtrlSuffix, {}, "New Study control", {},
             [studiesFolder](const IID& iid, void** object)
             { return MakeComObject<CNewStudyControl>(studiesFolder)->QueryInterface(iid, object); }},
            {driver.studyInformation, prefix + kStudyInformationCtrlSuffix, {}, "Study Information control", {},
             FactoryOf<CStudyInformationControl>()},
            {driver.records, prefix + kPatientRecordsSuffix, {}, "Patient records", {}, FactoryOf<CPatientRecords>()},
        };
        // The first refusal ends the whole run, and registrations made before it stay in place.
        for (const ClassRegistration& registration : registrations)
            if (const HRESULT hr = registry->Register(registration); FAILED(hr))
                return hr;
    }
    return S_OK;
}
