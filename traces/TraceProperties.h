#pragma once

#include "components/interfaces/Montage.h"
#include "platform/com/ComError.h"

#include <type_traits>

// Tested property calls on a montage Trace: a failed call raises ComError.
namespace trace_property
{
template <class T> T Get(IQvTrace* trace, HRESULT (IQvTrace::*get)(T*))
{
    T value{};
    ThrowIfFailed((trace->*get)(&value));
    return value;
}

template <class T> void Put(IQvTrace* trace, HRESULT (IQvTrace::*put)(T), std::type_identity_t<T> value)
{
    ThrowIfFailed((trace->*put)(value));
}

inline void Put(IQvTrace* trace, HRESULT (IQvTrace::*put)(const BSTR&), const BSTR& value)
{
    ThrowIfFailed((trace->*put)(value));
}

// Switches travel as 16-bit booleans (-1 on) or 32-bit integers (1 on).
inline VARIANT_BOOL Switch16(bool on)
{
    return on ? VARIANT_TRUE : VARIANT_FALSE;
}
inline std::int32_t Switch32(bool on)
{
    return on ? 1 : 0;
}
} // namespace trace_property
