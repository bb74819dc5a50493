/*
 * Converts typed values to XML text and back, strictly enough that a text which does not fit its
 * type is refused rather than rounded or wrapped. NamedValues::Write hands each value to
 * WriteValue, which records the type code and then the text of a scalar or of each array element;
 * NamedValues::Read goes the other way through ReadValue. Both directions rest on the same set of
 * scalar types and on number parsers that must consume the whole text. IsStorableValue is the test
 * a value has to pass before it is written, since WriteValue makes no check of its own.
 */
#include "components/studystore/StudyValues.h"

#include "components/studystore/StudyObjects.h"

#include "platform/NumberText.h"
#include "platform/com/SafeArray.h"

#include <cmath>
#include <cstdint>

namespace
{
// The gate for both writing and reading. A type added here needs its own branch in the four
// helpers below: their last branches take whatever is left, as a string in ElementText, a 32-bit
// integer in ScalarText and a 16-bit integer in PutElementText and ReadScalar.
bool IsScalarType(VARTYPE type)
{
    switch (type)
    {
    case VT_I2:
    case VT_I4:
    case VT_UI1:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_BOOL:
    case VT_BSTR:
        return true;
    default:
        return false;
    }
}

// Types whose text is read as a double and which could hold infinity or NaN; a date counts because
// it is held as a double.
bool IsRealType(VARTYPE type)
{
    return type == VT_R4 || type == VT_R8 || type == VT_DATE;
}

// Each case reads into a variable of the element's own width before formatting it. A VT_BOOL
// shares the 16-bit case, so true, held as -1, is written as "-1".
std::string ElementText(const SafeArray& array, long index)
{
    const long indices[] = {index};
    switch (array.ElementType())
    {
    case VT_I2:
    case VT_BOOL:
    {
        std::int16_t v = 0;
        array.GetElement(indices, &v);
        return FormatInt(v);
    }
    case VT_I4:
    {
        std::int32_t v = 0;
        array.GetElement(indices, &v);
        return FormatInt(v);
    }
    case VT_UI1:
    {
        std::uint8_t v = 0;
        array.GetElement(indices, &v);
        return FormatInt(v);
    }
    case VT_R4:
    {
        float v = 0;
        array.GetElement(indices, &v);
        return FormatShortest(v);
    }
    case VT_R8:
    case VT_DATE:
    {
        double v = 0;
        array.GetElement(indices, &v);
        return FormatShortest(v);
    }
    default:
    {
        std::string v;
        array.GetElement(indices, &v);
        return v;
    }
    }
}

// The inverse of ElementText; false when the text is no number, does not fit the element type, or
// the array refuses the element.
bool PutElementText(SafeArray& array, long index, const std::string& text)
{
    const long indices[] = {index};
    const VARTYPE type = array.ElementType();
    if (type == VT_BSTR)
        return SUCCEEDED(array.PutElement(indices, &text));
    if (IsRealType(type))
    {
        double v = 0;
        if (!ParseWholeDouble(text, &v))
            return false;
        // A finite double can still be too large for a float: 1e39 parses but is refused here.
        if (type == VT_R4)
        {
            float f = 0;
            return StoreFiniteFloat(v, f) && SUCCEEDED(array.PutElement(indices, &f));
        }
        return SUCCEEDED(array.PutElement(indices, &v));
    }
    long long v = 0;
    if (!ParseWholeInt(text, &v))
        return false;
    if (type == VT_I4)
    {
        const auto i = static_cast<std::int32_t>(v);
        return i == v && SUCCEEDED(array.PutElement(indices, &i));
    }
    // The narrowed number must equal the parsed one: "300" becomes 44 as a byte, which differs
    // from 300, so it is refused instead of stored wrapped.
    if (type == VT_UI1)
    {
        const auto u = static_cast<std::uint8_t>(v);
        return u == v && SUCCEEDED(array.PutElement(indices, &u));
    }
    const auto s = static_cast<std::int16_t>(v);
    return s == v && SUCCEEDED(array.PutElement(indices, &s));
}

std::string ScalarText(const Variant& value)
{
    switch (value.Type())
    {
    case VT_BSTR:
        return value.Text();
    case VT_R4:
        return FormatShortest(value.R4());
    case VT_R8:
        return FormatShortest(value.R8());
    case VT_DATE:
        return FormatShortest(value.ToDouble());
    default:
        return FormatInt(value.ToInt32());
    }
}

bool ReadScalar(VARTYPE type, const std::string& text, Variant* value)
{
    if (type == VT_BSTR)
    {
        *value = Variant(text);
        return true;
    }
    if (IsRealType(type))
    {
        double v = 0;
        float f = 0;
        // A number beyond a float's range would read as infinity, which no file holds.
        if (!ParseWholeDouble(text, &v) || (type == VT_R4 && !StoreFiniteFloat(v, f)))
            return false;
        *value = type == VT_R4 ? Variant(f) : type == VT_R8 ? Variant(v) : Variant::Date(v);
        return true;
    }
    long long v = 0;
    if (!ParseWholeInt(text, &v))
        return false;
    // What is neither a byte nor a VT_I4 here is VT_I2 or VT_BOOL, and both take the 16-bit range.
    const long long low = type == VT_UI1 ? 0 : type == VT_I4 ? INT32_MIN : INT16_MIN;
    const long long high = type == VT_UI1 ? 255 : type == VT_I4 ? INT32_MAX : INT16_MAX;
    if (v < low || v > high)
        return false;
    *value = Variant::Integer(type, v);
    return true;
}
} // namespace

// Compares the characters consumed with the text's length: "12x" stops after 2 of 3 and is
// refused. An empty text needs its own test, because there both counts are 0. *value is set only
// on success.
bool ParseWholeDouble(const std::string& text, double* value)
{
    std::size_t used = 0;
    const double v = ParseLeadingDouble(text, &used);
    if (text.empty() || used != text.size() || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// Goes through a double, so the limit of 9.0e15 stays below 2^53 (about 9.007e15), up to which a
// double holds every whole number exactly. A text such as "3.5" fails the comparison with its
// truncated value.
bool ParseWholeInt(const std::string& text, long long* value)
{
    double v = 0;
    if (!ParseWholeDouble(text, &v) || v != std::trunc(v) || std::fabs(v) > 9.0e15)
        return false;
    *value = static_cast<long long>(v);
    return true;
}

bool ReadIntAttribute(const XmlNode& element, const char* name, long long* value, std::string* error)
{
    if (ParseWholeInt(element.Attribute(name), value))
        return true;
    *error = "<" + element.Name() + "> has no valid \"" + name + "\"";
    return false;
}

bool ReadRealAttribute(const XmlNode& element, const char* name, double* value, std::string* error)
{
    if (ParseWholeDouble(element.Attribute(name), value))
        return true;
    *error = "<" + element.Name() + "> has no valid \"" + name + "\"";
    return false;
}

// Only VT_I4 elements are taken, with no widening from VT_I2. Items are counted from the array's
// own lower bound, so item 0 of an array that starts at 1 is element 1. On false, *items is left
// as it was.
bool ReadIntegerArray(const Variant& value, std::vector<std::int32_t>* items)
{
    const SafeArray* array = value.ArrayOrArrayRef();
    if (!array || array->DimensionCount() != 1 || array->ElementType() != VT_I4)
        return false;
    items->resize(array->ElementCount());
    for (std::size_t i = 0; i < items->size(); ++i)
        array->GetElement({array->Bounds()[0].lowerBound + static_cast<long>(i)}, &(*items)[i]);
    return true;
}

bool IsStorableValue(const Variant& value)
{
    // Infinity and NaN would be written as texts that no reader takes.
    if (IsScalarType(value.Type()))
        return !IsRealType(value.Type()) || std::isfinite(value.ToDouble());
    const SafeArray* array = value.Type() & VT_ARRAY ? value.ArrayValue() : nullptr;
    if (!array || array->DimensionCount() != 1 || !IsScalarType(array->ElementType()))
        return false;
    // Only real elements can hold something unwritable, so other arrays pass without a look at
    // their elements. An empty real array passes too, as the loop below never runs.
    if (!IsRealType(array->ElementType()))
        return true;
    const long lower = array->Bounds()[0].lowerBound;
    for (long i = 0; i < static_cast<long>(array->Bounds()[0].count); ++i)
    {
        const long indices[] = {lower + i};
        double v = 0;
        if (array->ElementType() == VT_R4)
        {
            float f = 0;
            array->GetElement(indices, &f);
            v = f;
        }
        else
            array->GetElement(indices, &v);
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// Expects a value that IsStorableValue accepts: the array branch uses the first dimension's bounds
// untested. A VT_I4 array with lower bound 1 holding 5 and 7 gets type "8195" (0x2000 + 3), lower
// "1" and two <E> children; the count is not written, as ReadValue takes it from the children.
void WriteValue(XmlDocument& document, XmlNode& element, const Variant& value)
{
    element.SetAttribute("type", FormatInt(value.Type()));
    if (!(value.Type() & VT_ARRAY))
    {
        element.SetText(ScalarText(value));
        return;
    }
    const SafeArray& array = *value.ArrayValue();
    const long lower = array.Bounds()[0].lowerBound;
    element.SetAttribute("lower", FormatInt(lower));
    const long count = static_cast<long>(array.Bounds()[0].count);
    for (long i = 0; i < count; ++i)
        element.AppendChild(document.CreateElement("E")).SetText(ElementText(array, lower + i));
}

bool ReadValue(const XmlNode& element, Variant* value, std::string* error)
{
    long long type = 0;
    if (!ParseWholeInt(element.Attribute("type"), &type) || type < 0 || type > 0xFFFF)
    {
        *error = "a value has no valid type";
        return false;
    }
    const auto vt = static_cast<VARTYPE>(type);
    if (!(vt & VT_ARRAY))
    {
        if (!IsScalarType(vt) || !ReadScalar(vt, element.Text(), value))
        {
            *error = "the value \"" + element.Text() + "\" does not read as type " + FormatInt(vt);
            return false;
        }
        return true;
    }
    const VARTYPE elementType = vt & VT_TYPEMASK;
    long long lower = 0;
    // Rebuilding the code from its two parts refuses any further flag: 0x6003, a by-reference
    // array of VT_I4, does not equal 0x2003.
    if (vt != (VT_ARRAY | elementType) || !IsScalarType(elementType) ||
        !ParseWholeInt(element.Attribute("lower"), &lower))
    {
        *error = "an array value has no valid type or lower bound";
        return false;
    }
    const std::vector<XmlNode> items = element.ChildElements();
    SafeArray* array = SafeArray::CreateVector(elementType, static_cast<long>(lower),
                                               static_cast<unsigned long>(items.size()));
    // The elements are filled in through `array` while `result` holds it; *value is assigned only
    // after the last one has been read, so a failure leaves the caller's value untouched.
    Variant result = Variant::Array(array);
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        if (items[i].Name() != "E" ||
            !PutElementText(*array, static_cast<long>(lower + static_cast<long long>(i)), items[i].Text()))
        {
            *error = "an array element \"" + items[i].Text() + "\" does not read as type " +
                     FormatInt(elementType);
            return false;
        }
    }
    *value = std::move(result);
    return true;
}

void NamedValues::Put(const std::string& name, const Variant& value)
{
    for (auto& item : m_items)
    {
        if (item.first == name)
        {
            item.second = value;
            return;
        }
    }
    m_items.emplace_back(name, value);
}

// The pointer leads into m_items: a Put that appends may move the items, and Read clears them, so
// it must not be kept across either.
const Variant* NamedValues::Find(const std::string& name) const
{
    for (const auto& item : m_items)
        if (item.first == name)
            return &item.second;
    return nullptr;
}

// S_FALSE is a success code, so SUCCEEDED does not tell a missing name from a found one; compare
// with S_OK.
HRESULT NamedValues::Get(const std::string& name, Variant* value) const
{
    if (!value)
        return E_POINTER;
    const Variant* found = Find(name);
    *value = found ? *found : Variant();
    return found ? S_OK : S_FALSE;
}

void NamedValues::Write(XmlDocument& document, XmlNode& parent) const
{
    for (const auto& [name, value] : m_items)
    {
        XmlNode element = parent.AppendChild(document.CreateElement("VALUE"));
        element.SetAttribute("name", name);
        WriteValue(document, element, value);
    }
}

// Replaces the whole set. When it returns false, the values read before the bad one remain. With
// `skipped` it returns true even if values were left out, and *error then still holds the last
// reason. A name that occurs twice keeps its first place but takes the later value, through Put.
bool NamedValues::Read(const XmlNode& parent, std::string* error, std::vector<std::string>* skipped)
{
    m_items.clear();
    for (const XmlNode& element : parent.ChildElements())
    {
        Variant value;
        bool ok = element.Name() == "VALUE" && !element.Attribute("name").empty();
        if (!ok)
            *error =
                "unexpected element <" + element.Name() + "> among the values of <" + parent.Name() + ">";
        ok = ok && ReadValue(element, &value, error);
        if (!ok && !skipped)
            return false;
        if (!ok)
            NoteSkipped(skipped, "the value \"" + element.Attribute("name") + "\" of <" + parent.Name() +
                                     "> is skipped: " + *error);
        else
            Put(element.Attribute("name"), value);
    }
    return true;
}
