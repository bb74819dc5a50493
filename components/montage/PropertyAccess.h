#pragma once

#include "platform/com/ComError.h"
#include "platform/com/VarType.h"

#include <cmath>

// The get and put rules shared by the montage server's objects.
namespace montage_detail
{
template <class T> HRESULT ReadValue(const T& field, T* out)
{
    if (!out)
        return E_POINTER;
    *out = field;
    return S_OK;
}

template <class T> HRESULT WriteValue(T& field, const T& value)
{
    field = value;
    return S_OK;
}

// A real that could not be written to a file and read back is refused.
inline HRESULT WriteReal(double& field, double value)
{
    if (!std::isfinite(value))
        return E_INVALIDARG;
    field = value;
    return S_OK;
}

// Any non-zero switch is on; it reads back as VARIANT_TRUE.
inline HRESULT WriteSwitch(VARIANT_BOOL& field, VARIANT_BOOL value)
{
    field = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
} // namespace montage_detail
