/*
 * Exports the C-linkage entry point that registers the simulated device classes.
 */
#include "components/simdevice/SimDeviceClasses.h"
#include "platform/com/ClassRegistry.h"

extern "C" HRESULT TolvaneRegisterComponents(ClassRegistry* registry)
{
    return RegisterSimDeviceClasses(registry);
}
