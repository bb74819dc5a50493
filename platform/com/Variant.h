#pragma once

#include "platform/com/ComError.h"
#include "platform/com/VarType.h"

#include <cstdint>
#include <iosfwd>
#include <string>

class IUnknown;
class IDispatch;
class SafeArray;

// A value of one of the platform's variant types. Text is UTF-8. A variant owns its text, holds one
// reference on its object and owns its array (copies copy the array). A by-reference variant points at
// storage of the caller (a VARIANT_BOOL, a float, a std::string, a Variant, a SafeArray*, ...), which the
// callee may read and write and which must outlive the call.
class Variant
{
public:
    Variant() = default;
    Variant(std::int32_t value) : m_type(VT_I4) { m_value.i8 = value; }
    // A bool would otherwise become VT_I4 1; booleans are made with Bool().
    Variant(bool) = delete;
    Variant(float value) : m_type(VT_R4) { m_value.r4 = value; }
    Variant(double value) : m_type(VT_R8) { m_value.r8 = value; }
    Variant(std::string text) : m_type(VT_BSTR), m_text(std::move(text)) {}
    Variant(const char* text) : Variant(std::string(text ? text : "")) {}
    // Adds a reference to the object (VT_DISPATCH or VT_UNKNOWN); a null object is kept as null.
    Variant(IDispatch* object);
    Variant(IUnknown* object);
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant();

    static Variant Null();
    static Variant Bool(bool value);
    // A VT_BOOL holding the value as it stands: a caller may pass 1, which is not VARIANT_TRUE.
    static Variant BoolOf(VARIANT_BOOL value);
    static Variant Error(HRESULT code);
    static Variant Date(double days);
    // Any plain numeric type code (VT_I1 ... VT_UINT, VT_R4, VT_R8, VT_DATE, VT_BOOL, VT_ERROR).
    static Variant Integer(VARTYPE type, std::int64_t value);
    static Variant UInt64(std::uint64_t value);
    // Takes ownership of the array; the type is VT_ARRAY | its element type.
    static Variant Array(SafeArray* array);
    // Points at the caller's storage of the given base type (VT_BYREF is added).
    static Variant ByRef(VARTYPE type, void* target);

    VARTYPE Type() const { return m_type; }
    bool IsByRef() const { return (m_type & VT_BYREF) != 0; }
    bool IsEmpty() const { return m_type == VT_EMPTY; }
    void Clear();

    // Values of exactly the held type; anything else raises ComError(DISP_E_TYPEMISMATCH).
    std::int32_t I4() const;
    float R4() const;
    double R8() const;
    VARIANT_BOOL BoolValue() const;
    const std::string& Text() const;
    IUnknown* Unknown() const;
    IDispatch* Dispatch() const;
    SafeArray* ArrayValue() const;
    void* Ref() const;
    // The array of an array variant, directly or by reference; null otherwise.
    SafeArray* ArrayOrArrayRef() const;

    // Converts to another type: numbers and text both ways (never following the locale; numbers to
    // integers round half to even), booleans as VARIANT_TRUE/VARIANT_FALSE ("True"/"False" as text),
    // objects by query. A by-reference source converts the value it points at. DISP_E_TYPEMISMATCH when
    // the value has no such form, DISP_E_OVERFLOW when it does not fit.
    HRESULT ChangeType(VARTYPE type, Variant* result) const;
    // Converting shorthands that raise ComError on failure.
    std::int32_t ToInt32() const;
    double ToDouble() const;
    float ToFloat() const;
    bool ToBool() const;
    std::string ToText() const;

    // Same type and same value (texts exactly, objects by identity, arrays by identity).
    friend bool operator==(const Variant& a, const Variant& b);

private:
    void CopyFrom(const Variant& other);
    void MoveFrom(Variant& other) noexcept;

    VARTYPE m_type = VT_EMPTY;
    union
    {
        std::int64_t i8;
        std::uint64_t u8;
        float r4;
        double r8;
        IUnknown* object;
        SafeArray* array;
        void* ref;
    } m_value{};
    std::string m_text;
};

void PrintTo(const Variant& value, std::ostream* out);
