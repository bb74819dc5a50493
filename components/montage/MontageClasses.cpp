/*
 * Ties each montage class id and ProgID to a factory and hands the entries to the registry one by
 * one, in table order.
 */
#include "components/montage/MontageClasses.h"

#include "components/montage/QvCollection.h"
#include "components/montage/QvMeterBar.h"
#include "components/montage/QvMontage.h"
#include "components/montage/QvTrace.h"
#include "components/montage/QvTracePane.h"
#include "platform/com/ClassRegistry.h"

HRESULT RegisterMontageClasses(ClassRegistry* registry)
{
    if (!registry)
        return E_POINTER;
    ClassRegistration classes[] = {
        {CLSID_QvMontage, kMontageProgId, {}, "Trace layout", {}, FactoryOf<CQvMontage>()},
        {CLSID_QvTracePane, kTracePaneProgId, {}, "Trace pane", {}, FactoryOf<CQvTracePane>()},
        {CLSID_QvTrace, kTraceProgId, {}, "Trace", {}, FactoryOf<CQvTrace>()},
        {CLSID_QvMeterBar, kMeterBarProgId, {}, "Meter list", {}, FactoryOf<CQvMeterBar>()},
        {CLSID_QvCollection, kMontageCollectionProgId, {}, "Collection", {}, FactoryOf<CQvCollection>()},
    };
    // The table is not const so that each entry can be moved into the registry. The first failure
    // ends the loop with its own code; entries registered before it are not taken back here.
    for (ClassRegistration& registration : classes)
    {
        const HRESULT hr = registry->Register(std::move(registration));
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
