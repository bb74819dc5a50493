#pragma once

#include "platform/com/ComError.h"
#include "platform/com/Guid.h"

#include <cstdint>

using ULONG = std::uint32_t;
using DWORD = std::uint32_t;

// Root of every component interface: reference counting and query by interface id. An interface
// declares its id as `kIid` and, when it extends another interface than this one, names it
// `BaseInterface` so that objects answer queries for the base too.
class IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{5543C87D-DDD0-451E-9362-5168CF6B657B}");

    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Objects go away through Release only.
    ~IUnknown() = default;
};
