/*
 * Forwards the component entry point to the trend control's registration.
 */
#include "components/trendview/TrendViewControl.h"
#include "platform/com/ClassRegistry.h"

extern "C" HRESULT TolvaneRegisterComponents(ClassRegistry* registry)
{
    return RegisterTrendViewClass(registry);
}
