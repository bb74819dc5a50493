/*
 * Exports the registration entry point by its plain C name.
 */
#include "components/video/VideoClasses.h"

extern "C" HRESULT TolvaneRegisterComponents(ClassRegistry* registry)
{
    return RegisterVideoClasses(registry);
}
