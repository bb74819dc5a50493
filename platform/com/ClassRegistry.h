#pragma once

#include "platform/com/ComObject.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Makes a new object of a class and queries it for `iid`.
using ClassFactory = std::function<HRESULT(const IID& iid, void** object)>;

struct ClassRegistration
{
    CLSID clsid;
    std::string progId;                   // "Vendor.Class.1" or "Vendor.Class"
    std::string versionIndependentProgId; // optional second name, "Vendor.Class"
    std::string displayName;
    std::vector<CATID> categories;
    ClassFactory factory;
};

struct ClassDescription
{
    CLSID clsid;
    std::string progId;
    std::string displayName;
};

struct ModuleFailure
{
    std::string path;
    std::string reason;
};

class ClassRegistry;

// Every component module exports this C function; it registers the module's classes into the registry
// it is handed and returns S_OK, or a failure that keeps all of them out.
using ComponentEntryPoint = HRESULT (*)(ClassRegistry* registry);
constexpr char kComponentEntryPoint[] = "TolvaneRegisterComponents";
extern "C" HRESULT TolvaneRegisterComponents(ClassRegistry* registry);

// The factory of a class made with MakeComObject and no constructor arguments.
template <class T> ClassFactory FactoryOf()
{
    return [](const IID& iid, void** object) { return MakeComObject<T>()->QueryInterface(iid, object); };
}

// Classes by class id and ProgID (ProgIDs compare without regard to case), component categories, and the
// component modules that supply classes. Safe to use from any thread.
class ClassRegistry
{
public:
    // E_INVALIDARG for a null class id, a missing factory, or a class id or ProgID already taken.
    HRESULT Register(ClassRegistration registration);
    // Gives a category its description; categories need none to be used.
    void DescribeCategory(const CATID& category, std::string description);

    // CO_E_CLASSSTRING for an unknown ProgID.
    HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid) const;
    // REGDB_E_CLASSNOTREG for an unknown class.
    HRESULT ProgIDFromCLSID(const CLSID& clsid, std::string* progId) const;
    bool Describe(const CLSID& clsid, ClassDescription* description) const;
    // REGDB_E_CLASSNOTREG for an unknown class; otherwise what the factory answers.
    HRESULT CreateInstance(const CLSID& clsid, const IID& iid, void** object) const;
    template <class T> HRESULT CreateInstance(const CLSID& clsid, ComPtr<T>* object) const
    {
        return object ? CreateInstance(clsid, T::kIid, object->PutVoid()) : E_POINTER;
    }
    template <class T> HRESULT CreateInstance(std::string_view progId, ComPtr<T>* object) const
    {
        CLSID clsid;
        const HRESULT hr = CLSIDFromProgID(progId, &clsid);
        return FAILED(hr) ? hr : CreateInstance(clsid, object);
    }

    // The classes that implement the category, in registration order.
    std::vector<ClassDescription> ClassesOfCategory(const CATID& category) const;
    std::string CategoryDescription(const CATID& category) const;

    // Loads one module and lets it register its classes; false with the reason when the file is damaged
    // (CheckModuleFile) or does not load, lacks the entry point, or its registration fails. Modules stay
    // loaded for the process.
    bool LoadModule(const std::string& path, std::string* error);
    // Loads every "*.so" of the folder in name order; the modules that failed, with their reasons.
    std::vector<ModuleFailure> LoadModules(const std::string& folder);

private:
    mutable std::mutex m_lock;
    std::map<CLSID, ClassRegistration> m_classes;
    std::vector<CLSID> m_order;
    std::map<std::string, CLSID> m_progIds; // upper-case ProgID -> class
    std::map<CATID, std::string> m_categoryDescriptions;
};

// The program's registry, filled from the components folder at start-up. Code that creates objects
// takes a registry, so that tests hand in their own.
ClassRegistry& DefaultClassRegistry();
// "components/" beside the executable.
std::string ComponentsFolder();
