/*
 * Declares the object behind one trace: a set of plain values reached through IQvTrace, which is
 * also how the layout file code reads and fills it. CLayoutExtras is a second base beside the COM
 * one and carries the child elements of a TRACE that the property table does not name. The layout
 * writer gets from the interface pointer to that base by dynamic_cast, so the extras travel with
 * the object without being part of the interface.
 */
#pragma once

#include "components/interfaces/Montage.h"
#include "components/montage/TraceLayoutFile.h"
#include "platform/com/ComObject.h"

// One trace of a trace layout. A new trace carries the trace-row editor's defaults.
class CQvTrace final : public ComObject<IQvTrace>, public CLayoutExtras
{
public:
    // The getter and setter of a pair must agree in value type: kTraceProperties passes both to
    // Prop, which has no overload for a mixed pair.
    HRESULT GetInputName(BSTR* name) override;
    HRESULT SetInputName(const BSTR& name) override;
    HRESULT GetReferenceName(BSTR* name) override;
    HRESULT SetReferenceName(const BSTR& name) override;
    HRESULT GetSize(double* size) override;
    HRESULT SetSize(double size) override;
    HRESULT GetColour(std::int32_t* colour) override;
    HRESULT SetColour(std::int32_t colour) override;
    HRESULT GetZoom(double* zoom) override;
    HRESULT SetZoom(double zoom) override;
    HRESULT GetClip(VARIANT_BOOL* clip) override;
    HRESULT SetClip(VARIANT_BOOL clip) override;
    HRESULT GetGridDivisions(std::int32_t* divisions) override;
    HRESULT SetGridDivisions(std::int32_t divisions) override;
    HRESULT GetUpper(double* upper) override;
    HRESULT SetUpper(double upper) override;
    HRESULT GetLower(double* lower) override;
    HRESULT SetLower(double lower) override;
    HRESULT GetLowPass(double* hz) override;
    HRESULT SetLowPass(double hz) override;
    HRESULT GetHighPass(double* hz) override;
    HRESULT SetHighPass(double hz) override;
    HRESULT GetNotch(std::int32_t* notch) override;
    HRESULT SetNotch(std::int32_t notch) override;
    HRESULT GetNumeric(VARIANT_BOOL* numeric) override;
    HRESULT SetNumeric(VARIANT_BOOL numeric) override;
    HRESULT GetSign(std::int32_t* sign) override;
    HRESULT SetSign(std::int32_t sign) override;
    HRESULT GetPolarity(std::int32_t* polarity) override;
    HRESULT SetPolarity(std::int32_t polarity) override;
    HRESULT GetGridSpacing(double* spacing) override;
    HRESULT SetGridSpacing(double spacing) override;
    HRESULT GetLabel(BSTR* label) override;
    HRESULT SetLabel(const BSTR& label) override;
    HRESULT GetIsDerived(VARIANT_BOOL* derived) override;
    HRESULT SetIsDerived(VARIANT_BOOL derived) override;
    HRESULT GetFormula(BSTR* formula) override;
    HRESULT SetFormula(const BSTR& formula) override;
    HRESULT GetAutoScale(VARIANT_BOOL* autoScale) override;
    HRESULT SetAutoScale(VARIANT_BOOL autoScale) override;
    HRESULT GetOffset(std::int32_t* offset) override;
    HRESULT SetOffset(std::int32_t offset) override;

private:
    // The four texts start empty, and an empty text is still written to the file, as an element
    // without content.
    BSTR m_inputName;
    BSTR m_referenceName;
    BSTR m_label;
    BSTR m_formula;
    // The initialisers here and below are also the file's defaults: an element missing from a
    // TRACE leaves its member as set here, so changing one changes how sparse files load.
    double m_size = 1.0;
    double m_zoom = 1.0;
    double m_upper = -1.0;
    double m_lower = -1.0;
    double m_lowPass = 0.0;
    double m_highPass = 0.0;
    double m_gridSpacing = 0.0;
    std::int32_t m_colour = 0;
    std::int32_t m_gridDivisions = 0;
    std::int32_t m_notch = 0;
    std::int32_t m_sign = -1;
    std::int32_t m_polarity = 1;
    std::int32_t m_offset = 0;
    // True is -1 for a VARIANT_BOOL, so test these for nonzero rather than compare them with 1.
    VARIANT_BOOL m_clip = VARIANT_FALSE;
    VARIANT_BOOL m_numeric = VARIANT_FALSE;
    VARIANT_BOOL m_autoScale = VARIANT_FALSE;
    VARIANT_BOOL m_derived = VARIANT_FALSE;
};
