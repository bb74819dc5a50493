#pragma once

#include "platform/com/ComObject.h"

// Hands interface pointers between threads by cookie: one thread registers, another fetches its own
// reference. Objects are shared in process, so a fetched object is the registered one, not a proxy, and
// must itself be safe to call from the fetching thread.
class IGlobalInterfaceTable : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{E61DE7B0-0EC3-4A41-BD1F-8D31BE33B9CD}");

    // Holds a reference to the object's `iid` interface (E_NOINTERFACE when it has none). Cookies are never
    // 0.
    virtual HRESULT RegisterInterfaceInGlobal(IUnknown* object, const IID& iid, DWORD* cookie) = 0;
    // E_INVALIDARG for a cookie that is not registered.
    virtual HRESULT RevokeInterfaceFromGlobal(DWORD cookie) = 0;
    // A new reference to the registered object's `iid` interface; E_INVALIDARG for an unknown cookie.
    virtual HRESULT GetInterfaceFromGlobal(DWORD cookie, const IID& iid, void** object) = 0;

protected:
    ~IGlobalInterfaceTable() = default;
};

// A table of its own, for tests and for a program that keeps one.
ComPtr<IGlobalInterfaceTable> CreateGlobalInterfaceTable();
// The program's one table, made on first use.
ComPtr<IGlobalInterfaceTable> ProcessGlobalInterfaceTable();
