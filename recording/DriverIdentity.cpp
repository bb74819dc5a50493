/*
 * Cuts a driver name out of a ProgID, and finds the class for a name by asking the registry for
 * the exact ProgID before searching the driver category.
 */
#include "recording/DriverIdentity.h"

#include "platform/TextUtil.h"
#include "platform/com/ClassRegistry.h"
#include "recording/QvDevice.h"

std::string DriverNameFromProgId(std::string_view progId)
{
    const std::size_t dot = progId.find('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return std::string(progId.substr(0, dot));
}

bool ResolveDriverClass(const ClassRegistry& registry, std::string_view driverName, CLSID* clsid)
{
    if (driverName.empty())
        return false;
    // `clsid` is written only on success and may be null when the caller just asks whether the
    // driver exists.
    CLSID found;
    if (SUCCEEDED(registry.CLSIDFromProgID(driverName, &found)))
    {
        if (clsid)
            *clsid = found;
        return true;
    }
    for (const ClassDescription& driver : registry.ClassesOfCategory(CATID_DeviceDrivers))
    {
        if (EqualsNoCase(DriverNameFromProgId(driver.progId), driverName))
        {
            if (clsid)
                *clsid = driver.clsid;
            return true;
        }
    }
    return false;
}
