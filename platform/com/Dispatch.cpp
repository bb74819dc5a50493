/*
 * Makes late-bound calls and answers them. The free functions turn a method call, a property get
 * or a property put into one Invoke of the matching kind, while DispatchMap::Invoke finds the
 * entry of an id and runs its handler for that kind.
 */
#include "platform/com/Dispatch.h"

#include <vector>

HRESULT InvokeMethod(IDispatch* object, DISPID id, std::initializer_list<Variant> arguments, Variant* result)
{
    if (!object)
        return E_POINTER;
    // Gives the callee a place to write to when the caller wants no result.
    Variant ignored;
    return object->Invoke(id, DISPATCH_METHOD, std::span<const Variant>(arguments.begin(), arguments.size()),
                          result ? result : &ignored);
}

HRESULT GetProperty(IDispatch* object, DISPID id, Variant* value)
{
    if (!object || !value)
        return E_POINTER;
    return object->Invoke(id, DISPATCH_PROPERTYGET, {}, value);
}

HRESULT PutProperty(IDispatch* object, DISPID id, const Variant& value)
{
    if (!object)
        return E_POINTER;
    Variant ignored;
    return object->Invoke(id, DISPATCH_PROPERTYPUT, std::span<const Variant>(&value, 1), &ignored);
}

HRESULT DispatchMap::Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments,
                            Variant* result) const
{
    const auto found = m_entries.find(id);
    if (found == m_entries.end())
        return DISP_E_MEMBERNOTFOUND;
    const Entry& entry = found->second;
    Variant ignored;
    Variant* out = result ? result : &ignored;
    // Kinds are tried in the order method, get, put, and one without a handler falls through:
    // method plus get (3) on an id with only a getter runs the getter, which then accepts no
    // arguments.
    if ((kind & DISPATCH_METHOD) && entry.method)
        return entry.method(arguments, out);
    if ((kind & DISPATCH_PROPERTYGET) && entry.getter)
    {
        if (!arguments.empty())
            return DISP_E_BADPARAMCOUNT;
        return entry.getter(out);
    }
    if ((kind & DISPATCH_PROPERTYPUT) && entry.setter)
    {
        if (arguments.size() != 1)
            return DISP_E_BADPARAMCOUNT;
        return entry.setter(arguments[0]);
    }
    return DISP_E_MEMBERNOTFOUND;
}
