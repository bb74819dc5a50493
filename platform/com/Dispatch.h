#pragma once

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <span>

using DISPID = std::int32_t;

// Kinds of a dispatch call; a caller may combine method and property get.
constexpr unsigned short DISPATCH_METHOD = 1;
constexpr unsigned short DISPATCH_PROPERTYGET = 2;
constexpr unsigned short DISPATCH_PROPERTYPUT = 4;

// Dispatch ids with a fixed meaning for every control.
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_FONT = -512;
constexpr DISPID DISPID_ENABLED = -514;
constexpr DISPID DISPID_VALID = -524;
constexpr DISPID DISPID_REFRESH = -550;
constexpr DISPID DISPID_ABOUTBOX = -552;
constexpr DISPID DISPID_AMBIENT_BACKCOLOR = -701;

// Late-bound calls by dispatch id. Arguments are in their natural order, first argument first; a
// by-reference argument lets the callee write back into the caller's storage.
class IDispatch : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{0BEA35E6-FC10-46BE-98DE-E7938803E07A}");

    // DISP_E_MEMBERNOTFOUND for an id or kind the object does not have, DISP_E_BADPARAMCOUNT for a
    // wrong number of arguments, DISP_E_TYPEMISMATCH for an argument that does not convert.
    virtual HRESULT Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments,
                           Variant* result) = 0;

protected:
    ~IDispatch() = default;
};

HRESULT InvokeMethod(IDispatch* object, DISPID id, std::initializer_list<Variant> arguments = {},
                     Variant* result = nullptr);
HRESULT GetProperty(IDispatch* object, DISPID id, Variant* value);
HRESULT PutProperty(IDispatch* object, DISPID id, const Variant& value);

// The dispatch table of an object: handlers by id for methods, property gets and puts. An object's
// Invoke forwards to DispatchMap::Invoke.
class DispatchMap
{
public:
    using Method = std::function<HRESULT(std::span<const Variant> arguments, Variant* result)>;
    using Getter = std::function<HRESULT(Variant* value)>;
    using Setter = std::function<HRESULT(const Variant& value)>;

    void AddMethod(DISPID id, Method method) { m_entries[id].method = std::move(method); }
    void AddGetter(DISPID id, Getter getter) { m_entries[id].getter = std::move(getter); }
    void AddSetter(DISPID id, Setter setter) { m_entries[id].setter = std::move(setter); }

    HRESULT Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments, Variant* result) const;

private:
    struct Entry
    {
        Method method;
        Getter getter;
        Setter setter;
    };
    std::map<DISPID, Entry> m_entries;
};
