#pragma once

#include "components/interfaces/Montage.h"
#include "platform/com/ComError.h"

#include <cstdint>

// Reading a montage server collection where any failure ends the reading: each raises ComError.

// The item at `index` (1 to Count) as interface I; an item of another kind raises E_NOINTERFACE.
template <class I> ComPtr<I> MontageItem(IQvCollection* collection, std::int32_t index)
{
    ComPtr<IUnknown> item;
    ThrowIfFailed(collection->Item(index, item.Put()));
    ComPtr<I> typed;
    ThrowIfFailed(item.As(&typed));
    return typed;
}

inline std::int32_t MontageCount(IQvCollection* collection)
{
    std::int32_t count = 0;
    ThrowIfFailed(collection->Count(&count));
    return count;
}
