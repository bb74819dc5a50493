/*
 * Gives the module a C-linkage entry point that registers the montage classes.
 */
#include "components/montage/MontageClasses.h"
#include "platform/com/ClassRegistry.h"

extern "C" HRESULT TolvaneRegisterComponents(ClassRegistry* registry)
{
    return RegisterMontageClasses(registry);
}
