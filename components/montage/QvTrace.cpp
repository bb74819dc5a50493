/*
 * Implements a trace's property accessors, each a one-line hand-off to the montage_detail helpers.
 * Getters go through ReadValue; setters split by kind, with WriteReal for doubles, WriteSwitch for
 * VARIANT_BOOL and WriteValue for strings and 32-bit integers. No accessor touches a second
 * member, so they need no order of calls. The helper's HRESULT goes back unchanged, and the layout
 * file code depends on it: ReadProperties turns a failed setter into a "not valid" message, and
 * WriteProperties throws on a failed getter.
 */
#include "components/montage/QvTrace.h"

#include "components/montage/PropertyAccess.h"

using namespace montage_detail;

HRESULT CQvTrace::GetInputName(BSTR* value)
{
    return ReadValue(m_inputName, value);
}

// Strings arrive by const reference, unlike the other kinds, so the layout file's Property
// template has a separate type for the setter's argument.
HRESULT CQvTrace::SetInputName(const BSTR& value)
{
    return WriteValue(m_inputName, value);
}

HRESULT CQvTrace::GetReferenceName(BSTR* value)
{
    return ReadValue(m_referenceName, value);
}

HRESULT CQvTrace::SetReferenceName(const BSTR& value)
{
    return WriteValue(m_referenceName, value);
}

HRESULT CQvTrace::GetSize(double* value)
{
    return ReadValue(m_size, value);
}

HRESULT CQvTrace::SetSize(double value)
{
    // A value from a layout file has passed ParseValue and is finite; one from another caller
    // comes here without that test.
    return WriteReal(m_size, value);
}

HRESULT CQvTrace::GetColour(std::int32_t* value)
{
    return ReadValue(m_colour, value);
}

HRESULT CQvTrace::SetColour(std::int32_t value)
{
    return WriteValue(m_colour, value);
}

HRESULT CQvTrace::GetZoom(double* value)
{
    return ReadValue(m_zoom, value);
}

HRESULT CQvTrace::SetZoom(double value)
{
    return WriteReal(m_zoom, value);
}

HRESULT CQvTrace::GetClip(VARIANT_BOOL* value)
{
    return ReadValue(m_clip, value);
}

HRESULT CQvTrace::SetClip(VARIANT_BOOL value)
{
    // VARIANT_BOOL is a 16-bit integer. The file reader passes VARIANT_TRUE (-1) or VARIANT_FALSE
    // (0), but other callers can pass different numbers.
    return WriteSwitch(m_clip, value);
}

HRESULT CQvTrace::GetGridDivisions(std::int32_t* value)
{
    return ReadValue(m_gridDivisions, value);
}

HRESULT CQvTrace::SetGridDivisions(std::int32_t value)
{
    return WriteValue(m_gridDivisions, value);
}

HRESULT CQvTrace::GetUpper(double* value)
{
    return ReadValue(m_upper, value);
}

HRESULT CQvTrace::SetUpper(double value)
{
    // Set without a look at m_lower, so code that uses the two must not assume an order between
    // them.
    return WriteReal(m_upper, value);
}

HRESULT CQvTrace::GetLower(double* value)
{
    return ReadValue(m_lower, value);
}

HRESULT CQvTrace::SetLower(double value)
{
    return WriteReal(m_lower, value);
}

HRESULT CQvTrace::GetLowPass(double* value)
{
    return ReadValue(m_lowPass, value);
}

HRESULT CQvTrace::SetLowPass(double value)
{
    return WriteReal(m_lowPass, value);
}

HRESULT CQvTrace::GetHighPass(double* value)
{
    return ReadValue(m_highPass, value);
}

HRESULT CQvTrace::SetHighPass(double value)
{
    return WriteReal(m_highPass, value);
}

HRESULT CQvTrace::GetNotch(std::int32_t* value)
{
    return ReadValue(m_notch, value);
}

HRESULT CQvTrace::SetNotch(std::int32_t value)
{
    return WriteValue(m_notch, value);
}

HRESULT CQvTrace::GetNumeric(VARIANT_BOOL* value)
{
    return ReadValue(m_numeric, value);
}

HRESULT CQvTrace::SetNumeric(VARIANT_BOOL value)
{
    return WriteSwitch(m_numeric, value);
}

HRESULT CQvTrace::GetSign(std::int32_t* value)
{
    return ReadValue(m_sign, value);
}

HRESULT CQvTrace::SetSign(std::int32_t value)
{
    return WriteValue(m_sign, value);
}

HRESULT CQvTrace::GetPolarity(std::int32_t* value)
{
    return ReadValue(m_polarity, value);
}

HRESULT CQvTrace::SetPolarity(std::int32_t value)
{
    return WriteValue(m_polarity, value);
}

HRESULT CQvTrace::GetGridSpacing(double* value)
{
    return ReadValue(m_gridSpacing, value);
}

HRESULT CQvTrace::SetGridSpacing(double value)
{
    return WriteReal(m_gridSpacing, value);
}

HRESULT CQvTrace::GetLabel(BSTR* value)
{
    return ReadValue(m_label, value);
}

HRESULT CQvTrace::SetLabel(const BSTR& value)
{
    return WriteValue(m_label, value);
}

HRESULT CQvTrace::GetIsDerived(VARIANT_BOOL* value)
{
    return ReadValue(m_derived, value);
}

HRESULT CQvTrace::SetIsDerived(VARIANT_BOOL value)
{
    // The switch and m_formula are independent: a trace can be derived while its formula is empty,
    // or hold a formula while it is not derived.
    return WriteSwitch(m_derived, value);
}

HRESULT CQvTrace::GetFormula(BSTR* value)
{
    return ReadValue(m_formula, value);
}

HRESULT CQvTrace::SetFormula(const BSTR& value)
{
    return WriteValue(m_formula, value);
}

HRESULT CQvTrace::GetAutoScale(VARIANT_BOOL* value)
{
    return ReadValue(m_autoScale, value);
}

HRESULT CQvTrace::SetAutoScale(VARIANT_BOOL value)
{
    return WriteSwitch(m_autoScale, value);
}

HRESULT CQvTrace::GetOffset(std::int32_t* value)
{
    return ReadValue(m_offset, value);
}

HRESULT CQvTrace::SetOffset(std::int32_t value)
{
    return WriteValue(m_offset, value);
}
