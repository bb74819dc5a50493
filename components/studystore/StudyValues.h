#pragma once

#include "platform/XmlDom.h"
#include "platform/com/Variant.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Named values as the study store keeps them, and their form in the manifest: an element with the
// value's type code in "type" and its text, or one <E> child per element for an array. Reals are written
// in their shortest exact form, so every value reads back exactly.

// Numbers (VT_I2, VT_I4, VT_UI1, VT_R4, VT_R8, VT_DATE, VT_BOOL), texts, and one-dimensional arrays of them.
bool IsStorableValue(const Variant& value);

// The items of a one-dimensional VT_I4 array, held or referred to; false for any other value.
bool ReadIntegerArray(const Variant& value, std::vector<std::int32_t>* items);

void WriteValue(XmlDocument& document, XmlNode& element, const Variant& value);
// False with the reason for a type or text this store never writes.
bool ReadValue(const XmlNode& element, Variant* value, std::string* error);

// An ordered set of named values; putting a name again replaces its value in place.
class NamedValues
{
public:
    void Put(const std::string& name, const Variant& value);
    // Null when there is none.
    const Variant* Find(const std::string& name) const;
    // A copy of the value; S_FALSE with an empty value when there is none.
    HRESULT Get(const std::string& name, Variant* value) const;
    const std::vector<std::pair<std::string, Variant>>& Items() const { return m_items; }

    // <VALUE name="..." type="...">...</VALUE> for each value.
    void Write(XmlDocument& document, XmlNode& parent) const;
    // With `skipped`, a value that cannot be read is noted there and left out; without, it fails the read.
    bool Read(const XmlNode& parent, std::string* error, std::vector<std::string>* skipped = nullptr);

private:
    std::vector<std::pair<std::string, Variant>> m_items;
};

// An attribute read strictly as a number; false with the reason when it is missing or not one.
bool ReadIntAttribute(const XmlNode& element, const char* name, long long* value, std::string* error);
bool ReadRealAttribute(const XmlNode& element, const char* name, double* value, std::string* error);

// Strict number reading for the manifest: the whole text must be the number.
bool ParseWholeDouble(const std::string& text, double* value);
bool ParseWholeInt(const std::string& text, long long* value);
