/*
 * Keeps registered interface pointers under number cookies so that another thread can fetch them.
 * Registering stores a counted reference, fetching queries the stored object for the interface
 * wanted, and revoking drops the reference. One mutex guards the map and the counter, and calls
 * into the objects are made without holding it.
 */
#include "platform/com/GlobalInterfaceTable.h"

#include <map>
#include <mutex>

namespace
{
class GlobalInterfaceTable final : public ComObject<IGlobalInterfaceTable>
{
public:
    HRESULT RegisterInterfaceInGlobal(IUnknown* object, const IID& iid, DWORD* cookie) override
    {
        if (!object || !cookie)
            return E_POINTER;
        *cookie = 0;
        void* held = nullptr;
        const HRESULT hr = object->QueryInterface(iid, &held);
        if (FAILED(hr))
            return hr;
        std::lock_guard guard(m_lock);
        *cookie = m_nextCookie++;
        // The query has already added the reference that the table now keeps until the cookie is
        // revoked.
        m_entries[*cookie] = ComPtr<IUnknown>::Attach(static_cast<IUnknown*>(held));
        return S_OK;
    }

    HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override
    {
        ComPtr<IUnknown> revoked;
        {
            std::lock_guard guard(m_lock);
            const auto found = m_entries.find(cookie);
            if (found == m_entries.end())
                return E_INVALIDARG;
            revoked = std::move(found->second);
            m_entries.erase(found);
        }
        return S_OK; // the reference goes outside the lock: a destructor may use the table
    }

    HRESULT GetInterfaceFromGlobal(DWORD cookie, const IID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // This reference keeps the object alive through the query even when another thread revokes
        // the cookie meanwhile.
        ComPtr<IUnknown> entry;
        {
            std::lock_guard guard(m_lock);
            const auto found = m_entries.find(cookie);
            if (found == m_entries.end())
                return E_INVALIDARG;
            entry = found->second;
        }
        return entry->QueryInterface(iid, object);
    }

private:
    std::mutex m_lock;
    std::map<DWORD, ComPtr<IUnknown>> m_entries;
    DWORD m_nextCookie = 1;
};
} // namespace

ComPtr<IGlobalInterfaceTable> CreateGlobalInterfaceTable()
{
    return MakeComObject<GlobalInterfaceTable>();
}

ComPtr<IGlobalInterfaceTable> ProcessGlobalInterfaceTable()
{
    // A local static is initialised once, even when several threads get here first together.
    static const ComPtr<IGlobalInterfaceTable> table = CreateGlobalInterfaceTable();
    return table;
}
