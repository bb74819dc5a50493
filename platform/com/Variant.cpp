/*
 * Implements a tagged value that owns its text, array or object reference, and converts between
 * the types it can carry. The type code decides which part of the value is meaningful, so the
 * factories, copies and moves set both together, and Clear uses the code to tell what must be
 * released. ChangeType is the centre: it follows by-reference variants, treats objects apart, and
 * takes everything else through a Number that is then range-checked into the target type. Integer
 * and the To... methods build on it and throw where it returns a failure code, while the plain
 * accessors demand the exact type and do not convert.
 */
#include "platform/com/Variant.h"

#include "platform/NumberText.h"
#include "platform/TextUtil.h"
#include "platform/com/Dispatch.h"
#include "platform/com/SafeArray.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

namespace
{
// VT_BOOL belongs here because its number is kept in i8. VT_ERROR is in none of these groups, so
// Integer refuses it and error codes do not convert to numbers.
bool IsSignedType(VARTYPE type)
{
    return type == VT_I1 || type == VT_I2 || type == VT_I4 || type == VT_I8 || type == VT_INT ||
           type == VT_BOOL;
}

bool IsUnsignedType(VARTYPE type)
{
    return type == VT_UI1 || type == VT_UI2 || type == VT_UI4 || type == VT_UI8 || type == VT_UINT;
}

bool IsRealType(VARTYPE type)
{
    return type == VT_R4 || type == VT_R8 || type == VT_DATE;
}

bool IsObjectType(VARTYPE type)
{
    return type == VT_DISPATCH || type == VT_UNKNOWN;
}

struct IntegerRange
{
    long double low;
    long double high;
};

// Both limits are inclusive. VT_UI8 takes the default case; VT_BOOL does not get here, since
// ChangeType handles it earlier.
IntegerRange RangeOf(VARTYPE type)
{
    switch (type)
    {
    case VT_I1:
        return {-128, 127};
    case VT_I2:
        return {-32768, 32767};
    case VT_I4:
    case VT_INT:
        return {-2147483648.0L, 2147483647.0L};
    case VT_I8:
        return {-9223372036854775808.0L, 9223372036854775807.0L};
    case VT_UI1:
        return {0, 255};
    case VT_UI2:
        return {0, 65535};
    case VT_UI4:
    case VT_UINT:
        return {0, 4294967295.0L};
    default:
        return {0, 18446744073709551615.0L};
    }
}

// A number read from a variant or a text: an exact integer or a real.
struct Number
{
    enum class Kind
    {
        Signed,
        Unsigned,
        Real
    } kind = Kind::Signed;
    std::int64_t s = 0;
    std::uint64_t u = 0;
    double r = 0;

    long double Value() const
    {
        switch (kind)
        {
        case Kind::Signed:
            return static_cast<long double>(s);
        case Kind::Unsigned:
            return static_cast<long double>(u);
        default:
            return r;
        }
    }
    bool IsZero() const { return Value() == 0; }
};

// Whole text as a number, blanks at either end allowed, "." as the decimal point.
HRESULT ParseNumber(std::string_view raw, Number* number)
{
    const std::string text = Trim(raw);
    if (text.empty())
        return DISP_E_TYPEMISMATCH;
    const bool integerText = text.find_first_not_of("+-0123456789") == std::string::npos;
    if (integerText)
    {
        // from_chars does not accept a leading plus, so it is stepped over. For "+" alone, `first`
        // equals `last` and points at the string's terminator, and the parse fails as a mismatch.
        const char* first = text.data() + (text[0] == '+' ? 1 : 0);
        const char* last = text.data() + text.size();
        std::from_chars_result result{};
        if (*first == '-')
        {
            number->kind = Number::Kind::Signed;
            result = std::from_chars(first, last, number->s);
        }
        else
        {
            number->kind = Number::Kind::Unsigned;
            result = std::from_chars(first, last, number->u);
        }
        if (result.ec == std::errc::result_out_of_range)
            return DISP_E_OVERFLOW;
        if (result.ec == std::errc() && result.ptr == last)
            return S_OK;
        return DISP_E_TYPEMISMATCH;
    }
    // Keeps out words such as "inf" and "nan" and hexadecimal forms, which floating-point parsers
    // often accept.
    if (text.find_first_not_of("+-.0123456789eE") != std::string::npos)
        return DISP_E_TYPEMISMATCH;
    std::size_t used = 0;
    const double value = ParseLeadingDouble(text, &used);
    if (used != text.size())
        return DISP_E_TYPEMISMATCH;
    if (!std::isfinite(value))
        return DISP_E_OVERFLOW;
    number->kind = Number::Kind::Real;
    number->r = value;
    return S_OK;
}

// `type` is the type the number came from. A float 0.1 widened to double would print as
// 0.100000001490116 with fifteen digits; seven give 0.1.
std::string NumberText(VARTYPE type, const Number& number)
{
    switch (number.kind)
    {
    case Number::Kind::Signed:
        return FormatInt(number.s);
    case Number::Kind::Unsigned:
        return FormatUInt(number.u);
    default:
        // Seven significant digits for single precision, fifteen for double, shortest form.
        return type == VT_R4 ? FormatString("%.7G", number.r) : FormatString("%.15G", number.r);
    }
}

void Release(IUnknown* object)
{
    if (object)
        object->Release();
}
} // namespace

// Matches the storage SafeArray uses for each element type, so texts, variants and objects report
// the size of their C++ type. The whole code is compared: with VT_ARRAY or VT_BYREF set the result
// is 0.
int VarTypeSize(VARTYPE type)
{
    switch (type)
    {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
        return 4;
    case VT_R8:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
        return 8;
    case VT_BSTR:
        return sizeof(std::string);
    case VT_VARIANT:
        return sizeof(Variant);
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return sizeof(IUnknown*);
    default:
        return 0;
    }
}

// Takes a reference of its own; the caller keeps the one it had. A null object still makes a
// VT_DISPATCH variant.
Variant::Variant(IDispatch* object) : m_type(VT_DISPATCH)
{
    m_value.object = object;
    if (object)
        object->AddRef();
}

Variant::Variant(IUnknown* object) : m_type(VT_UNKNOWN)
{
    m_value.object = object;
    if (object)
        object->AddRef();
}

Variant::Variant(const Variant& other)
{
    CopyFrom(other);
}

Variant::Variant(Variant&& other) noexcept
{
    MoveFrom(other);
}

Variant& Variant::operator=(const Variant& other)
{
    if (this != &other)
    {
        // Copying first means that a copy that throws leaves this variant as it was, and that a
        // source stored inside this variant's own array is read before Clear frees it.
        Variant copy(other);
        Clear();
        MoveFrom(copy);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept
{
    if (this != &other)
    {
        // MoveFrom overwrites without releasing, so the old content has to go first.
        Clear();
        MoveFrom(other);
    }
    return *this;
}

Variant::~Variant()
{
    Clear();
}

// By-reference variants own nothing, so their target is left alone: VT_BYREF keeps the code from
// matching the object types and is excluded for arrays.
void Variant::Clear()
{
    if (IsObjectType(m_type))
        Release(m_value.object);
    else if ((m_type & VT_ARRAY) && !(m_type & VT_BYREF) && m_value.array)
    {
        // An array still locked by someone is left to them rather than freed under their feet.
        SafeArray::Destroy(m_value.array);
    }
    m_type = VT_EMPTY;
    m_value.u8 = 0;
    m_text.clear();
}

// Expects a variant that owns nothing yet, as nothing is released. Objects are shared through a
// new reference, arrays are duplicated, and a by-reference copy points at the same target.
void Variant::CopyFrom(const Variant& other)
{
    m_type = other.m_type;
    m_value = other.m_value;
    m_text = other.m_text;
    if (IsObjectType(m_type) && m_value.object)
        m_value.object->AddRef();
    else if ((m_type & VT_ARRAY) && !(m_type & VT_BYREF) && m_value.array)
        m_value.array = m_value.array->Copy();
}

// Ownership passes over without AddRef or a copy. Setting the source to VT_EMPTY keeps its
// destructor from releasing the same object or array again.
void Variant::MoveFrom(Variant& other) noexcept
{
    m_type = other.m_type;
    m_value = other.m_value;
    m_text = std::move(other.m_text);
    other.m_type = VT_EMPTY;
    other.m_value.u8 = 0;
    other.m_text.clear();
}

Variant Variant::Null()
{
    Variant value;
    value.m_type = VT_NULL;
    return value;
}

Variant Variant::Bool(bool value)
{
    return Integer(VT_BOOL, value ? VARIANT_TRUE : VARIANT_FALSE);
}

// Keeps the number as given, unlike Bool, which stores only -1 or 0. BoolOf(1) still reads as true
// in ToBool, but it is not equal to Bool(true).
Variant Variant::BoolOf(VARIANT_BOOL number)
{
    Variant value;
    value.m_type = VT_BOOL;
    value.m_value.i8 = number;
    return value;
}

Variant Variant::Error(HRESULT code)
{
    Variant value;
    value.m_type = VT_ERROR;
    value.m_value.i8 = code;
    return value;
}

Variant Variant::Date(double days)
{
    // Dates share r8 with doubles, so changing the code is enough.
    Variant value(days);
    value.m_type = VT_DATE;
    return value;
}

// Goes through ChangeType for its range check: Integer(VT_UI1, 300) throws, as 300 is above 255.
// The type test comes first because ChangeType would also accept real and text targets.
Variant Variant::Integer(VARTYPE type, std::int64_t number)
{
    if (!IsSignedType(type) && !IsUnsignedType(type))
        throw ComError(DISP_E_BADVARTYPE, "not an integer type");
    Variant value;
    Variant from;
    from.m_type = VT_I8;
    from.m_value.i8 = number;
    ThrowIfFailed(from.ChangeType(type, &value), "integer variant");
    return value;
}

// Separate from Integer, whose signed parameter cannot carry values above 2^63 - 1.
Variant Variant::UInt64(std::uint64_t number)
{
    Variant value;
    value.m_type = VT_UI8;
    value.m_value.u8 = number;
    return value;
}

// Takes over the array itself, not a copy: Clear will destroy it, so the caller must not. Null
// gives a default variant without the VT_ARRAY flag.
Variant Variant::Array(SafeArray* array)
{
    Variant value;
    if (array)
    {
        value.m_type = static_cast<VARTYPE>(VT_ARRAY | array->ElementType());
        value.m_value.array = array;
    }
    return value;
}

// Only the pointer is stored. The target must outlive the variant and its copies, and must really
// have the type given, since Dereference casts by it.
Variant Variant::ByRef(VARTYPE type, void* target)
{
    Variant value;
    value.m_type = static_cast<VARTYPE>(type | VT_BYREF);
    value.m_value.ref = target;
    return value;
}

namespace
{
[[noreturn]] void Mismatch()
{
    throw ComError(DISP_E_TYPEMISMATCH, "variant of another type");
}
} // namespace

std::int32_t Variant::I4() const
{
    if (m_type != VT_I4)
        Mismatch();
    return static_cast<std::int32_t>(m_value.i8);
}

float Variant::R4() const
{
    if (m_type != VT_R4)
        Mismatch();
    return m_value.r4;
}

double Variant::R8() const
{
    if (m_type != VT_R8 && m_type != VT_DATE)
        Mismatch();
    return m_value.r8;
}

VARIANT_BOOL Variant::BoolValue() const
{
    if (m_type != VT_BOOL)
        Mismatch();
    return static_cast<VARIANT_BOOL>(m_value.i8);
}

const std::string& Variant::Text() const
{
    if (m_type != VT_BSTR)
        Mismatch();
    return m_text;
}

// The pointer is borrowed: no reference is added, so it is good only while something else holds
// the object.
IUnknown* Variant::Unknown() const
{
    if (!IsObjectType(m_type))
        Mismatch();
    return m_value.object;
}

// VT_UNKNOWN is refused because its object need not be an IDispatch; ChangeType asks the object
// through QueryInterface instead.
IDispatch* Variant::Dispatch() const
{
    if (m_type != VT_DISPATCH)
        Mismatch();
    return static_cast<IDispatch*>(m_value.object);
}

SafeArray* Variant::ArrayValue() const
{
    if (!(m_type & VT_ARRAY) || (m_type & VT_BYREF))
        Mismatch();
    return m_value.array;
}

void* Variant::Ref() const
{
    if (!(m_type & VT_BYREF))
        Mismatch();
    return m_value.ref;
}

// Covers both ways of passing an array, held directly or through a pointer to the caller's array
// pointer. The result is borrowed, and is null for anything that is not an array.
SafeArray* Variant::ArrayOrArrayRef() const
{
    if (!(m_type & VT_ARRAY))
        return nullptr;
    if (m_type & VT_BYREF)
        return m_value.ref ? *static_cast<SafeArray**>(m_value.ref) : nullptr;
    return m_value.array;
}

namespace
{
// The value a by-reference variant points at, as a variant of its own.
HRESULT Dereference(VARTYPE type, void* ref, Variant* out)
{
    if (!ref)
        return E_POINTER;
    if (type & VT_ARRAY)
    {
        // Copied because the new variant will destroy its array, while this one belongs to the
        // caller.
        SafeArray* array = *static_cast<SafeArray**>(ref);
        *out = Variant::Array(array ? array->Copy() : nullptr);
        return S_OK;
    }
    switch (type)
    {
    case VT_I1:
        *out = Variant::Integer(type, *static_cast<std::int8_t*>(ref));
        return S_OK;
    case VT_UI1:
        *out = Variant::Integer(type, *static_cast<std::uint8_t*>(ref));
        return S_OK;
    // Integer brings a VT_BOOL to -1 or 0, so a target holding 1 is read as VARIANT_TRUE.
    case VT_I2:
    case VT_BOOL:
        *out = Variant::Integer(type, *static_cast<std::int16_t*>(ref));
        return S_OK;
    case VT_UI2:
        *out = Variant::Integer(type, *static_cast<std::uint16_t*>(ref));
        return S_OK;
    case VT_I4:
    case VT_INT:
        *out = Variant::Integer(type, *static_cast<std::int32_t*>(ref));
        return S_OK;
    case VT_UI4:
    case VT_UINT:
        *out = Variant::Integer(type, *static_cast<std::uint32_t*>(ref));
        return S_OK;
    case VT_I8:
        *out = Variant::Integer(type, *static_cast<std::int64_t*>(ref));
        return S_OK;
    case VT_UI8:
        *out = Variant::UInt64(*static_cast<std::uint64_t*>(ref));
        return S_OK;
    case VT_ERROR:
        *out = Variant::Error(*static_cast<HRESULT*>(ref));
        return S_OK;
    case VT_R4:
        *out = Variant(*static_cast<float*>(ref));
        return S_OK;
    case VT_R8:
        *out = Variant(*static_cast<double*>(ref));
        return S_OK;
    case VT_DATE:
        *out = Variant::Date(*static_cast<double*>(ref));
        return S_OK;
    case VT_BSTR:
        *out = Variant(*static_cast<std::string*>(ref));
        return S_OK;
    case VT_DISPATCH:
        *out = Variant(*static_cast<IDispatch**>(ref));
        return S_OK;
    case VT_UNKNOWN:
        *out = Variant(*static_cast<IUnknown**>(ref));
        return S_OK;
    // The variant pointed at may be by reference as well; ChangeType then calls itself again and
    // follows it too.
    case VT_VARIANT:
        *out = *static_cast<Variant*>(ref);
        return S_OK;
    default:
        return DISP_E_BADVARTYPE;
    }
}
} // namespace

// `result` is written only after the conversion has succeeded. A failure leaves it unchanged, and
// it may be this same variant.
HRESULT Variant::ChangeType(VARTYPE type, Variant* result) const
{
    if (!result)
        return E_POINTER;
    if (m_type & VT_BYREF)
    {
        Variant value;
        const HRESULT hr = Dereference(static_cast<VARTYPE>(m_type & ~VT_BYREF), m_value.ref, &value);
        if (FAILED(hr))
            return hr;
        return value.ChangeType(type, result);
    }
    // Comes before the refusals below, so nulls, errors and arrays can still be copied as their
    // own type.
    if (type == m_type)
    {
        *result = *this;
        return S_OK;
    }
    if (type == VT_EMPTY)
    {
        result->Clear();
        return S_OK;
    }
    if (m_type == VT_NULL || type == VT_NULL || m_type == VT_ERROR || type == VT_ERROR ||
        (m_type & VT_ARRAY) || (type & VT_ARRAY))
        return DISP_E_TYPEMISMATCH;

    if (IsObjectType(type))
    {
        if (!IsObjectType(m_type))
            return DISP_E_TYPEMISMATCH;
        Variant converted;
        converted.m_type = type;
        // A null object changes type without being asked. Otherwise QueryInterface supplies a
        // reference, which `converted` then owns.
        if (m_value.object)
        {
            const HRESULT hr =
                m_value.object->QueryInterface(type == VT_DISPATCH ? IDispatch::kIid : IUnknown::kIid,
                                               reinterpret_cast<void**>(&converted.m_value.object));
            if (FAILED(hr))
                return hr == E_NOINTERFACE ? DISP_E_TYPEMISMATCH : hr;
        }
        *result = std::move(converted);
        return S_OK;
    }
    if (IsObjectType(m_type))
        return DISP_E_TYPEMISMATCH;

    // The source as a number (or, for text to text, as itself).
    Number number;
    // Empty counts as zero: it becomes 0, False or, in the text branch below, an empty string.
    if (m_type == VT_EMPTY)
        number.kind = Number::Kind::Signed;
    else if (m_type == VT_BSTR)
    {
        // The two words are understood only for a VT_BOOL target. Converting "true" to VT_I4 goes
        // on to ParseNumber, which refuses the letters.
        if (type == VT_BOOL && (EqualsNoCase(Trim(m_text), "true") || EqualsNoCase(Trim(m_text), "false")))
        {
            *result = Bool(EqualsNoCase(Trim(m_text), "true"));
            return S_OK;
        }
        const HRESULT hr = ParseNumber(m_text, &number);
        if (FAILED(hr))
            return hr;
    }
    else if (IsSignedType(m_type))
        number.s = m_value.i8;
    else if (IsUnsignedType(m_type))
    {
        number.kind = Number::Kind::Unsigned;
        number.u = m_value.u8;
    }
    else if (IsRealType(m_type))
    {
        number.kind = Number::Kind::Real;
        // A float is kept in r4 and must be read from there; doubles and dates use r8.
        number.r = m_type == VT_R4 ? m_value.r4 : m_value.r8;
    }
    else
        return DISP_E_BADVARTYPE;

    Variant converted;
    converted.m_type = type;
    if (type == VT_BSTR)
    {
        // Booleans are caught before NumberText, which would write true as "-1".
        if (m_type == VT_EMPTY)
            converted.m_text.clear();
        else if (m_type == VT_BOOL)
            converted.m_text = number.IsZero() ? "False" : "True";
        else if (m_type == VT_DATE)
            return DISP_E_TYPEMISMATCH; // dates as text depend on the user's locale; callers format them
        else
            converted.m_text = NumberText(m_type, number);
    }
    else if (type == VT_BOOL)
        converted.m_value.i8 = number.IsZero() ? VARIANT_FALSE : VARIANT_TRUE;
    else if (type == VT_R4)
    {
        const long double value = number.Value();
        // Checked before the cast, since converting a value outside the range of float is
        // undefined. 1e39 is refused, as the largest float is about 3.4e38.
        if (std::fabs(value) > std::numeric_limits<float>::max())
            return DISP_E_OVERFLOW;
        converted.m_value.r4 = static_cast<float>(value);
    }
    else if (type == VT_R8 || type == VT_DATE)
        converted.m_value.r8 = static_cast<double>(number.Value());
    else if (IsSignedType(type) || IsUnsignedType(type))
    {
        // Reals are rounded before the range check. 2.5 gives 2 and 3.5 gives 4; for VT_I1, 127.4
        // fits as 127 while 127.5 rounds to 128 and overflows. For unsigned types -0.5 rounds to
        // zero and is accepted.
        long double value = number.Value();
        if (number.kind == Number::Kind::Real)
            value = std::nearbyint(static_cast<double>(value)); // half to even in the default rounding mode
        const IntegerRange range = RangeOf(type);
        if (value < range.low || value > range.high)
            return DISP_E_OVERFLOW;
        // When source and target agree in signedness the original integer is used, so it does not
        // depend on the precision of long double. The cast serves the other cases, after the range
        // check.
        if (IsUnsignedType(type))
            converted.m_value.u8 =
                number.kind == Number::Kind::Unsigned ? number.u : static_cast<std::uint64_t>(value);
        else
            converted.m_value.i8 =
                number.kind == Number::Kind::Signed ? number.s : static_cast<std::int64_t>(value);
    }
    else
        return DISP_E_BADVARTYPE;
    *result = std::move(converted);
    return S_OK;
}

namespace
{
// The result has exactly the requested type, so the accessor that each To... method calls on it
// does not throw a mismatch.
Variant Converted(const Variant& value, VARTYPE type)
{
    Variant result;
    ThrowIfFailed(value.ChangeType(type, &result), "variant conversion");
    return result;
}
} // namespace

std::int32_t Variant::ToInt32() const
{
    return Converted(*this, VT_I4).I4();
}

double Variant::ToDouble() const
{
    return Converted(*this, VT_R8).R8();
}

float Variant::ToFloat() const
{
    return Converted(*this, VT_R4).R4();
}

bool Variant::ToBool() const
{
    // Compared with VARIANT_FALSE rather than VARIANT_TRUE, because a variant from BoolOf keeps
    // numbers other than -1 and is copied here unchanged.
    return Converted(*this, VT_BOOL).BoolValue() != VARIANT_FALSE;
}

std::string Variant::ToText() const
{
    return Converted(*this, VT_BSTR).Text();
}

// Types must agree before values are compared, with no conversion: a VT_I2 of 5 differs from a
// VT_I4 of 5. Reals compare as numbers, so a NaN is not equal to itself.
bool operator==(const Variant& a, const Variant& b)
{
    if (a.m_type != b.m_type)
        return false;
    if (a.m_type == VT_BSTR)
        return a.m_text == b.m_text;
    if (a.m_type == VT_R4)
        return a.m_value.r4 == b.m_value.r4;
    if (a.m_type == VT_R8 || a.m_type == VT_DATE)
        return a.m_value.r8 == b.m_value.r8;
    return a.m_value.u8 == b.m_value.u8;
}

// A VT_I4 of 5 prints as Variant(type 3, "5"). Nulls, errors, dates, arrays and objects do not
// convert to text and show only their type number. By-reference variants do the same, so printing
// never reads through their pointer.
void PrintTo(const Variant& value, std::ostream* out)
{
    *out << "Variant(type " << value.Type();
    Variant text;
    if (!value.IsByRef() && SUCCEEDED(value.ChangeType(VT_BSTR, &text)))
        *out << ", \"" << text.Text() << "\"";
    *out << ")";
}
