/*
 * Keeps classes, their names and category descriptions in containers guarded by one mutex, and
 * creates objects through the factory registered for a class. A ProgID resolves to a class id, and
 * the class id finds the registration; a separate list remembers registration order, because the
 * class map is sorted by id. Modules register into a temporary registry first and are then merged
 * through the same Register call that direct callers use. The mutex is not recursive, so methods
 * that call one another do so without holding it.
 */
#include "platform/com/ClassRegistry.h"

#include "platform/TextUtil.h"
#include "platform/com/ModuleFile.h"

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>

// Every check comes before the first write, so a refused registration leaves the registry
// unchanged.
HRESULT ClassRegistry::Register(ClassRegistration registration)
{
    if (registration.clsid.IsNull() || !registration.factory)
        return E_INVALIDARG;
    std::vector<std::string> names;
    // Empty names are skipped, so a class with neither name can still be registered and is reached
    // by class id alone.
    for (const std::string* name : {&registration.progId, &registration.versionIndependentProgId})
        if (!name->empty())
            names.push_back(ToUpper(*name));
    std::lock_guard guard(m_lock);
    if (m_classes.count(registration.clsid))
        return E_INVALIDARG;
    // Only names stored earlier count as taken: a class giving the same text for both of its names
    // passes.
    for (const std::string& name : names)
        if (m_progIds.count(name))
            return E_INVALIDARG;
    for (const std::string& name : names)
        m_progIds[name] = registration.clsid;
    m_order.push_back(registration.clsid);
    // Copied out first, so the map key does not depend on an object that is being moved from.
    const CLSID clsid = registration.clsid;
    m_classes.emplace(clsid, std::move(registration));
    return S_OK;
}

void ClassRegistry::DescribeCategory(const CATID& category, std::string description)
{
    std::lock_guard guard(m_lock);
    m_categoryDescriptions[category] = std::move(description);
}

HRESULT ClassRegistry::CLSIDFromProgID(std::string_view progId, CLSID* clsid) const
{
    if (!clsid)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    const auto found = m_progIds.find(ToUpper(progId));
    if (found == m_progIds.end())
        return CO_E_CLASSSTRING;
    *clsid = found->second;
    return S_OK;
}

// A class registered without names gives S_OK and an empty string. Describe takes the lock itself,
// so it must not be held here.
HRESULT ClassRegistry::ProgIDFromCLSID(const CLSID& clsid, std::string* progId) const
{
    if (!progId)
        return E_POINTER;
    ClassDescription description;
    if (!Describe(clsid, &description))
        return REGDB_E_CLASSNOTREG;
    *progId = description.progId;
    return S_OK;
}

// A null description is allowed and makes this a plain test for whether the class exists.
bool ClassRegistry::Describe(const CLSID& clsid, ClassDescription* description) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_classes.find(clsid);
    if (found == m_classes.end())
        return false;
    const ClassRegistration& entry = found->second;
    // With no ProgID the version-independent one stands in: a class holding only "Vendor.Class" is
    // described under that name.
    if (description)
        *description = {entry.clsid, entry.progId.empty() ? entry.versionIndependentProgId : entry.progId,
                        entry.displayName};
    return true;
}

HRESULT ClassRegistry::CreateInstance(const CLSID& clsid, const IID& iid, void** object) const
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // A copy of the factory, so it stays valid after the lock is released.
    ClassFactory factory;
    {
        std::lock_guard guard(m_lock);
        const auto found = m_classes.find(clsid);
        if (found == m_classes.end())
            return REGDB_E_CLASSNOTREG;
        factory = found->second.factory;
    }
    // Outside the lock: a constructor may create further objects.
    return factory(iid, object);
}

std::vector<ClassDescription> ClassRegistry::ClassesOfCategory(const CATID& category) const
{
    std::vector<ClassDescription> classes;
    std::lock_guard guard(m_lock);
    for (const CLSID& clsid : m_order)
    {
        // The lookup cannot miss, because Register adds to the list and the map under one lock.
        const ClassRegistration& entry = m_classes.at(clsid);
        if (std::find(entry.categories.begin(), entry.categories.end(), category) != entry.categories.end())
            classes.push_back({entry.clsid,
                               entry.progId.empty() ? entry.versionIndependentProgId : entry.progId,
                               entry.displayName});
    }
    return classes;
}

std::string ClassRegistry::CategoryDescription(const CATID& category) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_categoryDescriptions.find(category);
    return found == m_categoryDescriptions.end() ? std::string() : found->second;
}

bool ClassRegistry::LoadModule(const std::string& path, std::string* error)
{
    const auto fail = [error](std::string reason)
    {
        if (error)
            *error = std::move(reason);
        return false;
    };
    // The loader maps a file cut short past its end and crashes on the first touch: check it first.
    std::string damage;
    if (!CheckModuleFile(path, &damage))
        return fail("cannot load the module: " + damage);
    // Handles are never closed: objects of the module may live until the process ends.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        // The loader may have no message to give, and a null pointer must not reach the string
        // concatenation.
        const char* reason = ::dlerror();
        return fail(std::string("cannot load the module: ") + (reason ? reason : "unknown reason"));
    }
    const auto entry = reinterpret_cast<ComponentEntryPoint>(::dlsym(handle, kComponentEntryPoint));
    if (!entry)
        return fail(std::string("the module has no entry point ") + kComponentEntryPoint);

    // The module registers into a registry of its own first, so a failing module adds nothing.
    ClassRegistry staged;
    const HRESULT hr = entry(&staged);
    if (FAILED(hr))
        return fail("the module's registration failed (" + HResultText(hr) + ")");
    std::vector<ClassRegistration> registrations;
    {
        std::lock_guard guard(staged.m_lock);
        // Moving the registrations out is fine because the temporary registry is discarded when
        // this method returns.
        for (const CLSID& clsid : staged.m_order)
            registrations.push_back(std::move(staged.m_classes.at(clsid)));
        std::lock_guard ownGuard(m_lock);
        // emplace keeps a description that is already present, so a module cannot replace one,
        // whereas DescribeCategory overwrites it.
        for (auto& [category, description] : staged.m_categoryDescriptions)
            m_categoryDescriptions.emplace(category, description);
    }
    std::string clashes;
    for (ClassRegistration& registration : registrations)
    {
        // Built before the registration is moved into Register, which leaves nothing dependable to
        // name in the report.
        const std::string name = registration.clsid.ToString() + " " + registration.progId;
        if (FAILED(Register(std::move(registration))))
            clashes += (clashes.empty() ? "" : ", ") + name;
    }
    // A clash gives false, yet the module's other classes stay registered: with three classes and
    // one clash, two are added and one is listed in the error.
    if (!clashes.empty())
        return fail("classes already registered by another module were left out: " + clashes);
    return true;
}

std::vector<ModuleFailure> ClassRegistry::LoadModules(const std::string& folder)
{
    std::vector<ModuleFailure> failures;
    std::vector<std::string> paths;
    std::error_code code;
    for (std::filesystem::directory_iterator it(folder, code), end; !code && it != end; it.increment(code))
        if (it->is_regular_file(code) && EndsWithNoCase(it->path().filename().string(), ".so"))
            paths.push_back(it->path().string());
    if (code)
    {
        failures.push_back({folder, "cannot read the components folder: " + code.message()});
        return failures;
    }
    // Directory order is unspecified. Sorting makes clashes resolve the same way each time: if
    // a.so and b.so supply the same class, the one from a.so is kept.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths)
    {
        std::string reason;
        if (!LoadModule(path, &reason))
            failures.push_back({path, reason});
    }
    return failures;
}

ClassRegistry& DefaultClassRegistry()
{
    static ClassRegistry registry;
    return registry;
}

std::string ComponentsFolder()
{
    std::error_code code;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", code);
    // Without the link the result is relative, so it then depends on the working directory.
    // Otherwise /opt/app/bin/tool gives /opt/app/bin/components/.
    if (code)
        return "components/";
    return (executable.parent_path() / "components").string() + "/";
}
