#pragma once

#include "platform/com/ComPtr.h"
#include "platform/com/SafeArray.h"
#include "platform/com/VarType.h"

#include <cstdint>
#include <string>

// The montage server: trace layouts (".pol.xml") held in memory as panes, traces and a meter list, read
// from and written to files. Every object is created by ProgID from the class registry. Methods are
// declared in the order of the server's published interfaces; methods this program never calls are left
// out. Values are returned exactly as they were put, also after a save and a load: 16-bit switches come
// back as VARIANT_TRUE (-1) or VARIANT_FALSE (0), 32-bit values (notch, offset, sign, ...) verbatim.
// Reals must be finite (E_INVALIDARG otherwise), so that every layout can be written and read back.

inline constexpr char kMontageProgId[] = "ZuDaviruv2.Montage";
inline constexpr char kTracePaneProgId[] = "ZuDaviruv2.TracePane";
inline constexpr char kTraceProgId[] = "ZuDaviruv2.Trace";
inline constexpr char kMeterBarProgId[] = "ZuDaviruv2.MeterBar";
inline constexpr char kMontageCollectionProgId[] = "ZuDaviruv2.Collection";

constexpr CLSID CLSID_QvMontage = MakeGuid("{5FA6ED4A-628D-4781-83E2-2369E2F97F69}");
constexpr CLSID CLSID_QvTracePane = MakeGuid("{1F6255C0-7165-4894-8964-CB7368F87911}");
constexpr CLSID CLSID_QvTrace = MakeGuid("{4C666425-2B31-4623-A964-6268150904AE}");
constexpr CLSID CLSID_QvMeterBar = MakeGuid("{41F136DE-289B-4188-A151-CC0E3C8F1872}");
constexpr CLSID CLSID_QvCollection = MakeGuid("{CCB6B349-3F1D-47AF-A40C-A1B142AA8880}");

// An ordered list of objects; positions run from 1 to Count.
class IQvCollection : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{0582B4B6-6BE4-4517-9FB8-61F0A6A518E0}");

    // DISP_E_BADINDEX outside 1 .. Count.
    virtual HRESULT Item(std::int32_t index, IUnknown** item) = 0;
    virtual HRESULT Count(std::int32_t* count) = 0;
    // Appends. E_POINTER for null; E_NOINTERFACE for an object of the wrong kind (a pane collection takes
    // panes, a trace collection traces).
    virtual HRESULT Add(IUnknown* item) = 0;
    // DISP_E_BADINDEX outside 1 .. Count; the later items move up one position.
    virtual HRESULT Remove(std::int32_t index) = 0;

protected:
    ~IQvCollection() = default;
};

// The names of the channels and user inputs shown as meters.
class IQvMeterBar : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{156D9175-6E56-4721-8864-2CDA7F24817D}");

    // A new one-dimensional VT_BSTR array (lower bound 0), empty when there are no meters; the caller
    // destroys it.
    virtual HRESULT GetMeters(SafeArray** meters) = 0;
    // Copies the names of a one-dimensional VT_BSTR array, which stays the caller's. E_POINTER for null,
    // E_INVALIDARG for any other shape or element type.
    virtual HRESULT SetMeters(SafeArray* meters) = 0;

protected:
    ~IQvMeterBar() = default;
};

// One trace: which input is drawn against which reference, and how.
class IQvTrace : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{4ED85947-C580-4488-96B9-BB69F60EBEF3}");

    virtual HRESULT GetInputName(BSTR* name) = 0;
    virtual HRESULT SetInputName(const BSTR& name) = 0;
    virtual HRESULT GetReferenceName(BSTR* name) = 0;
    virtual HRESULT SetReferenceName(const BSTR& name) = 0;
    virtual HRESULT GetSize(double* size) = 0;
    virtual HRESULT SetSize(double size) = 0;
    virtual HRESULT GetColour(std::int32_t* colour) = 0;
    virtual HRESULT SetColour(std::int32_t colour) = 0;
    virtual HRESULT GetZoom(double* zoom) = 0;
    virtual HRESULT SetZoom(double zoom) = 0;
    virtual HRESULT GetClip(VARIANT_BOOL* clip) = 0;
    virtual HRESULT SetClip(VARIANT_BOOL clip) = 0;
    virtual HRESULT GetGridDivisions(std::int32_t* divisions) = 0;
    virtual HRESULT SetGridDivisions(std::int32_t divisions) = 0;
    virtual HRESULT GetUpper(double* upper) = 0;
    virtual HRESULT SetUpper(double upper) = 0;
    virtual HRESULT GetLower(double* lower) = 0;
    virtual HRESULT SetLower(double lower) = 0;
    virtual HRESULT GetLowPass(double* hz) = 0;
    virtual HRESULT SetLowPass(double hz) = 0;
    virtual HRESULT GetHighPass(double* hz) = 0;
    virtual HRESULT SetHighPass(double hz) = 0;
    virtual HRESULT GetNotch(std::int32_t* notch) = 0;
    virtual HRESULT SetNotch(std::int32_t notch) = 0;
    virtual HRESULT GetNumeric(VARIANT_BOOL* numeric) = 0;
    virtual HRESULT SetNumeric(VARIANT_BOOL numeric) = 0;
    virtual HRESULT GetSign(std::int32_t* sign) = 0;
    virtual HRESULT SetSign(std::int32_t sign) = 0;
    virtual HRESULT GetPolarity(std::int32_t* polarity) = 0;
    virtual HRESULT SetPolarity(std::int32_t polarity) = 0;
    virtual HRESULT GetGridSpacing(double* spacing) = 0;
    virtual HRESULT SetGridSpacing(double spacing) = 0;
    virtual HRESULT GetLabel(BSTR* label) = 0;
    virtual HRESULT SetLabel(const BSTR& label) = 0;
    // A derived trace defines a derived channel: its label names the channel, its formula derives it.
    virtual HRESULT GetIsDerived(VARIANT_BOOL* derived) = 0;
    virtual HRESULT SetIsDerived(VARIANT_BOOL derived) = 0;
    virtual HRESULT GetFormula(BSTR* formula) = 0;
    virtual HRESULT SetFormula(const BSTR& formula) = 0;
    virtual HRESULT GetAutoScale(VARIANT_BOOL* autoScale) = 0;
    virtual HRESULT SetAutoScale(VARIANT_BOOL autoScale) = 0;
    virtual HRESULT GetOffset(std::int32_t* offset) = 0;
    virtual HRESULT SetOffset(std::int32_t offset) = 0;

protected:
    ~IQvTrace() = default;
};

// One pane of a trace layout: its display settings and its traces in display order.
class IQvTracePane : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{DD9146F9-AFAB-41DF-B66E-7C75E227EF75}");

    virtual HRESULT GetTimebase(std::int32_t* seconds) = 0;
    virtual HRESULT SetTimebase(std::int32_t seconds) = 0;
    // Colours are COLORREF values (0x00BBGGRR).
    virtual HRESULT GetBackgroundColour(std::int32_t* colour) = 0;
    virtual HRESULT SetBackgroundColour(std::int32_t colour) = 0;
    virtual HRESULT GetGridMarkers(VARIANT_BOOL* shown) = 0;
    virtual HRESULT SetGridMarkers(VARIANT_BOOL shown) = 0;
    virtual HRESULT GetEpochMarkers(VARIANT_BOOL* shown) = 0;
    virtual HRESULT SetEpochMarkers(VARIANT_BOOL shown) = 0;
    // The pane's own trace collection; traces added to it belong to the pane.
    virtual HRESULT GetTraces(IQvCollection** traces) = 0;
    virtual HRESULT GetGridColour(std::int32_t* colour) = 0;
    virtual HRESULT SetGridColour(std::int32_t colour) = 0;
    virtual HRESULT GetEpochColour(std::int32_t* colour) = 0;
    virtual HRESULT SetEpochColour(std::int32_t colour) = 0;
    virtual HRESULT GetCursorColour(std::int32_t* colour) = 0;
    virtual HRESULT SetCursorColour(std::int32_t colour) = 0;
    // Relative height of the pane among the layout's panes.
    virtual HRESULT GetHeight(double* weight) = 0;
    virtual HRESULT SetHeight(double weight) = 0;

protected:
    ~IQvTracePane() = default;
};

// A whole trace layout.
class IQvMontage : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{4E84FB5B-2DC7-4146-B18B-42D048ED106C}");

    // The layout's pane collection, in display order.
    virtual HRESULT GetTracePanes(IQvCollection** panes) = 0;
    // Replaces the layout by the file's. Fails, changing nothing, when the file is missing, is not
    // well-formed XML or is not a trace layout.
    virtual HRESULT Load(const BSTR& path) = 0;
    // Writes the layout atomically: on failure the old file stays.
    virtual HRESULT Save(const BSTR& path) = 0;
    // Every layout has a meter list, empty at first; S_OK.
    virtual HRESULT GetMeterBar(IQvMeterBar** meterBar) = 0;
    // Width in pixels of the label column of the trace display.
    virtual HRESULT GetLabelWidth(std::int32_t* pixels) = 0;
    virtual HRESULT SetLabelWidth(std::int32_t pixels) = 0;
    // As Load, from the text of a layout file.
    virtual HRESULT LoadFromText(const BSTR& text) = 0;
    // The text Save would write, for servers that store layouts inside other records.
    virtual HRESULT SaveToText(BSTR* text) = 0;

protected:
    ~IQvMontage() = default;
};
