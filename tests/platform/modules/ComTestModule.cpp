/*
 * Offers one greeter class through a module entry point, which describes the category and then
 * registers the class in it with its factory.
 */
#include "platform/com/ClassRegistry.h"
#include "tests/platform/modules/TestGreeter.h"

namespace
{
class ModuleGreeter final : public ComObject<ITestGreeter>
{
public:
    HRESULT Greet(std::string* text) override
    {
        *text = "hello from a module";
        return S_OK;
    }
};
} // namespace

// C linkage keeps the name unmangled, so it can be looked up by plain name.
extern "C" HRESULT TolvaneRegisterComponents(ClassRegistry* registry)
{
    registry->DescribeCategory(CATID_TestGreeters, "Test greeters");
    return registry->Register({CLSID_ModuleGreeter,
                               "TolvaneTest.ModuleGreeter.1",
                               "TolvaneTest.ModuleGreeter",
                               "Module greeter",
                               {CATID_TestGreeters},
                               FactoryOf<ModuleGreeter>()});
}
