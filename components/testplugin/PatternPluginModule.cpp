/*
 * Exports the module's entry point, which registers the pattern plug-in.
 */
#include "components/testplugin/PatternPlugin.h"
#include "platform/com/ClassRegistry.h"

extern "C" HRESULT TolvaneRegisterComponents(ClassRegistry* registry)
{
    return RegisterPatternPlugin(registry);
}
