#include "platform/com/ClassRegistry.h"
#include "tests/platform/modules/TestGreeter.h"

namespace
{
class FailingGreeter final : public ComObject<ITestGreeter>
{
public:
    HRESULT Greet(std::string*) override { return E_FAIL; }
};
} // namespace

// Registers a class, then fails: the loader must keep the class out.
extern "C" HRESULT TolvaneRegisterComponents(ClassRegistry* registry)
{
    registry->Register({CLSID_FailingModuleGreeter,
                        "TolvaneTest.FailingGreeter",
                        "",
                        "Failing greeter",
                        {CATID_TestGreeters},
                        FactoryOf<FailingGreeter>()});
    return E_FAIL;
}
