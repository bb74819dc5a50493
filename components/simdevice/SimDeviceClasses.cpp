/*
 * Registers one class per simulated model, each with a factory that creates a new device for every
 * request and hands out the interface asked for.
 */
#include "components/simdevice/SimDeviceClasses.h"

#include "components/simdevice/SimDevice.h"
#include "platform/com/ClassRegistry.h"

namespace
{
ClassFactory DeviceFactory(const SimDeviceModel& model)
{
    // The lambda keeps a reference to the model, not a copy. That holds because both models are
    // function-local statics that live until the program ends.
    return [&model](const IID& iid, void** object)
    { return MakeComObject<CSimDevice>(model)->QueryInterface(iid, object); };
}
} // namespace

HRESULT RegisterSimDeviceClasses(ClassRegistry* registry)
{
    if (!registry)
        return E_POINTER;
    registry->DescribeCategory(CATID_DeviceDrivers, "Recording device drivers");
    for (const SimDeviceModel* model : {&PsgDeviceModel(), &HstDeviceModel()})
    {
        const HRESULT hr = registry->Register({model->clsid,
                                               model->progId,
                                               {},
                                               model->displayName,
                                               {CATID_DeviceDrivers},
                                               DeviceFactory(*model)});
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
