/*
 * Keeps a montage as a tree of objects in memory: the montage holds a collection of panes and a
 * meter bar, a pane holds a collection of traces, and a trace is a set of plain values. Parents
 * pass their log to the children they make, so one log shows the calls on the whole tree in order.
 * Calling code creates objects through the registry, which RegisterFakeMontageClasses fills with
 * one factory per class, and joins them with Add on a collection. Interface calls are logged and
 * can be failed there before they change anything.
 */
#pragma once

#include "components/interfaces/Montage.h"
#include "platform/NumberText.h"
#include "platform/com/ClassRegistry.h"
#include "tests/fakes/FakeCalls.h"

#include <memory>
#include <string>
#include <vector>

// A stand-in for the montage server in callers' tests: objects that keep what is put into them, record
// every call in order ("IQvTrace::SetClip(-1)", "IQvTrace::GetSize") and fail the calls a test names.
// Unlike the server, the fake keeps every value exactly as put (a switch put as 1 reads back as 1), so a
// test sees what its caller wrote. Load and Save only record their path.

// The shared call log and failure rules of one set of fake montage objects.
using FakeMontageCalls = FakeCalls;

namespace fake_montage_detail
{
using fake_detail::FakeObject;
} // namespace fake_montage_detail

// A list with indices from 1, used for panes and for traces. It holds IUnknown references, so it
// takes objects of different classes, and a caller asks an item for the interface it needs.
class FakeQvCollection final : public fake_montage_detail::FakeObject<IQvCollection>
{
public:
    explicit FakeQvCollection(std::shared_ptr<FakeMontageCalls> calls) : FakeObject(std::move(calls)) {}

    HRESULT Item(std::int32_t index, IUnknown** item) override
    {
        const HRESULT hr = m_calls->Enter("IQvCollection::Item", FormatInt(index));
        if (FAILED(hr))
            return hr;
        if (!item)
            return E_POINTER;
        *item = nullptr;
        // With three items 1 to 3 are valid, and 0 is refused like 4. The out pointer is already
        // null here, so a caller is not left with an old one after a bad index.
        if (index < 1 || static_cast<std::size_t>(index) > m_items.size())
            return DISP_E_BADINDEX;
        // Index 1 is element 0 of the vector. The caller gets its own reference, so the item
        // survives a later Remove for as long as the caller holds it.
        return m_items[static_cast<std::size_t>(index) - 1].CopyTo(item);
    }
    HRESULT Count(std::int32_t* count) override
    {
        // The cast makes the value agree with the type of the out pointer; Get accepts only one
        // type for both.
        return Get("IQvCollection::Count", static_cast<std::int32_t>(m_items.size()), count);
    }
    HRESULT Add(IUnknown* item) override
    {
        const HRESULT hr = m_calls->Enter("IQvCollection::Add");
        if (FAILED(hr))
            return hr;
        // Checked after logging, so the log shows the attempt while the count stays the same.
        if (!item)
            return E_POINTER;
        // The ComPtr takes a reference, which keeps the item alive after the caller releases its
        // own. Duplicates are not looked for: an object added twice is counted twice.
        m_items.push_back(ComPtr<IUnknown>(item));
        return S_OK;
    }
    HRESULT Remove(std::int32_t index) override
    {
        const HRESULT hr = m_calls->Enter("IQvCollection::Remove", FormatInt(index));
        if (FAILED(hr))
            return hr;
        if (index < 1 || static_cast<std::size_t>(index) > m_items.size())
            return DISP_E_BADINDEX;
        // Later items move down by one: after Remove(1) on three items, the old item 2 is item 1.
        // A caller that empties the list by counting upwards would skip items.
        m_items.erase(m_items.begin() + (index - 1));
        return S_OK;
    }

    // Direct access for test set-up, not logged.
    std::vector<ComPtr<IUnknown>>& Items() { return m_items; }

private:
    std::vector<ComPtr<IUnknown>> m_items;
};

// One trace as a set of independent fields, each with a logged get and put. A put neither looks at
// another field nor corrects its value, so a test can tell exactly which settings its caller
// wrote.
class FakeQvTrace final : public fake_montage_detail::FakeObject<IQvTrace>
{
public:
    explicit FakeQvTrace(std::shared_ptr<FakeMontageCalls> calls) : FakeObject(std::move(calls)) {}

    HRESULT GetInputName(BSTR* value) override { return Get("IQvTrace::GetInputName", m_inputName, value); }
    // Texts are logged in quotes, so even an empty name is visible, as IQvTrace::SetInputName("").
    HRESULT SetInputName(const BSTR& value) override
    {
        return Put("IQvTrace::SetInputName", m_inputName, value);
    }
    HRESULT GetReferenceName(BSTR* value) override
    {
        return Get("IQvTrace::GetReferenceName", m_referenceName, value);
    }
    HRESULT SetReferenceName(const BSTR& value) override
    {
        return Put("IQvTrace::SetReferenceName", m_referenceName, value);
    }
    HRESULT GetSize(double* value) override { return Get("IQvTrace::GetSize", m_size, value); }
    // The field changes only when the call is not failed: after a failed SetSize a new trace still
    // has 1.0.
    HRESULT SetSize(double value) override { return Put("IQvTrace::SetSize", m_size, value); }
    HRESULT GetColour(std::int32_t* value) override { return Get("IQvTrace::GetColour", m_colour, value); }
    HRESULT SetColour(std::int32_t value) override { return Put("IQvTrace::SetColour", m_colour, value); }
    HRESULT GetZoom(double* value) override { return Get("IQvTrace::GetZoom", m_zoom, value); }
    HRESULT SetZoom(double value) override { return Put("IQvTrace::SetZoom", m_zoom, value); }
    HRESULT GetClip(VARIANT_BOOL* value) override { return Get("IQvTrace::GetClip", m_clip, value); }
    // A switch is logged as its number. VARIANT_TRUE is -1, so a caller that passes 1 instead
    // shows up as SetClip(1).
    HRESULT SetClip(VARIANT_BOOL value) override { return Put("IQvTrace::SetClip", m_clip, value); }
    HRESULT GetGridDivisions(std::int32_t* value) override
    {
        return Get("IQvTrace::GetGridDivisions", m_gridDivisions, value);
    }
    HRESULT SetGridDivisions(std::int32_t value) override
    {
        return Put("IQvTrace::SetGridDivisions", m_gridDivisions, value);
    }
    HRESULT GetUpper(double* value) override { return Get("IQvTrace::GetUpper", m_upper, value); }
    // Not compared with the lower value; the two can be put in either order, and equal or swapped
    // limits are kept.
    HRESULT SetUpper(double value) override { return Put("IQvTrace::SetUpper", m_upper, value); }
    HRESULT GetLower(double* value) override { return Get("IQvTrace::GetLower", m_lower, value); }
    HRESULT SetLower(double value) override { return Put("IQvTrace::SetLower", m_lower, value); }
    HRESULT GetLowPass(double* value) override { return Get("IQvTrace::GetLowPass", m_lowPass, value); }
    HRESULT SetLowPass(double value) override { return Put("IQvTrace::SetLowPass", m_lowPass, value); }
    HRESULT GetHighPass(double* value) override { return Get("IQvTrace::GetHighPass", m_highPass, value); }
    HRESULT SetHighPass(double value) override { return Put("IQvTrace::SetHighPass", m_highPass, value); }
    HRESULT GetNotch(std::int32_t* value) override { return Get("IQvTrace::GetNotch", m_notch, value); }
    HRESULT SetNotch(std::int32_t value) override { return Put("IQvTrace::SetNotch", m_notch, value); }
    HRESULT GetNumeric(VARIANT_BOOL* value) override { return Get("IQvTrace::GetNumeric", m_numeric, value); }
    HRESULT SetNumeric(VARIANT_BOOL value) override { return Put("IQvTrace::SetNumeric", m_numeric, value); }
    HRESULT GetSign(std::int32_t* value) override { return Get("IQvTrace::GetSign", m_sign, value); }
    HRESULT SetSign(std::int32_t value) override { return Put("IQvTrace::SetSign", m_sign, value); }
    HRESULT GetPolarity(std::int32_t* value) override
    {
        return Get("IQvTrace::GetPolarity", m_polarity, value);
    }
    HRESULT SetPolarity(std::int32_t value) override
    {
        return Put("IQvTrace::SetPolarity", m_polarity, value);
    }
    HRESULT GetGridSpacing(double* value) override
    {
        return Get("IQvTrace::GetGridSpacing", m_gridSpacing, value);
    }
    HRESULT SetGridSpacing(double value) override
    {
        return Put("IQvTrace::SetGridSpacing", m_gridSpacing, value);
    }
    HRESULT GetLabel(BSTR* value) override { return Get("IQvTrace::GetLabel", m_label, value); }
    HRESULT SetLabel(const BSTR& value) override { return Put("IQvTrace::SetLabel", m_label, value); }
    HRESULT GetIsDerived(VARIANT_BOOL* value) override
    {
        return Get("IQvTrace::GetIsDerived", m_isDerived, value);
    }
    HRESULT SetIsDerived(VARIANT_BOOL value) override
    {
        return Put("IQvTrace::SetIsDerived", m_isDerived, value);
    }
    HRESULT GetFormula(BSTR* value) override { return Get("IQvTrace::GetFormula", m_formula, value); }
    // The formula is kept as text and not parsed, and setting it leaves the switch of SetIsDerived
    // alone.
    HRESULT SetFormula(const BSTR& value) override { return Put("IQvTrace::SetFormula", m_formula, value); }
    HRESULT GetAutoScale(VARIANT_BOOL* value) override
    {
        return Get("IQvTrace::GetAutoScale", m_autoScale, value);
    }
    // Only stores the switch: turning it on leaves size, zoom and limits as they are.
    HRESULT SetAutoScale(VARIANT_BOOL value) override
    {
        return Put("IQvTrace::SetAutoScale", m_autoScale, value);
    }
    HRESULT GetOffset(std::int32_t* value) override { return Get("IQvTrace::GetOffset", m_offset, value); }
    HRESULT SetOffset(std::int32_t value) override { return Put("IQvTrace::SetOffset", m_offset, value); }

    // The values, open for set-up and checks that are not logged.
    BSTR m_inputName{};
    BSTR m_referenceName{};
    // A caller that reads before it writes gets these start values, so changing one can change
    // what such a caller does.
    double m_size = 1.0;
    std::int32_t m_colour{};
    double m_zoom = 1.0;
    VARIANT_BOOL m_clip{};
    std::int32_t m_gridDivisions{};
    double m_upper = -1.0;
    double m_lower = -1.0;
    double m_lowPass{};
    double m_highPass{};
    std::int32_t m_notch{};
    VARIANT_BOOL m_numeric{};
    std::int32_t m_sign = -1;
    std::int32_t m_polarity = 1;
    double m_gridSpacing{};
    BSTR m_label{};
    VARIANT_BOOL m_isDerived{};
    BSTR m_formula{};
    VARIANT_BOOL m_autoScale{};
    std::int32_t m_offset{};
};

// One pane: its display settings and the collection of its traces. The collection exists from
// construction on, so a new pane has an empty list and not a missing one.
class FakeQvTracePane final : public fake_montage_detail::FakeObject<IQvTracePane>
{
public:
    // The log pointer is copied into the base and not moved, because the collection needs it
    // afterwards.
    explicit FakeQvTracePane(std::shared_ptr<FakeMontageCalls> calls)
        : FakeObject(calls), m_traces(MakeComObject<FakeQvCollection>(calls))
    {
    }

    HRESULT GetTraces(IQvCollection** traces) override
    {
        const HRESULT hr = m_calls->Enter("IQvTracePane::GetTraces");
        // Hands out the same collection each time, with a new reference for the caller, so traces
        // added through it are seen by Traces() and by the next GetTraces.
        return FAILED(hr) ? hr : ComPtr<IQvCollection>(m_traces).CopyTo(traces);
    }
    // Getting the collection this way is not logged, but Add or Item called on it still is;
    // Traces().Items() fills it without entries.
    FakeQvCollection& Traces() { return *m_traces; }

    HRESULT GetTimebase(std::int32_t* value) override
    {
        return Get("IQvTracePane::GetTimebase", m_timebase, value);
    }
    // Stored without a range check, so zero and negative numbers are kept too.
    HRESULT SetTimebase(std::int32_t value) override
    {
        return Put("IQvTracePane::SetTimebase", m_timebase, value);
    }
    HRESULT GetBackgroundColour(std::int32_t* value) override
    {
        return Get("IQvTracePane::GetBackgroundColour", m_backgroundColour, value);
    }
    // Colours appear in the log as decimal numbers: 0x000080 is logged as 128.
    HRESULT SetBackgroundColour(std::int32_t value) override
    {
        return Put("IQvTracePane::SetBackgroundColour", m_backgroundColour, value);
    }
    HRESULT GetGridMarkers(VARIANT_BOOL* value) override
    {
        return Get("IQvTracePane::GetGridMarkers", m_gridMarkers, value);
    }
    HRESULT SetGridMarkers(VARIANT_BOOL value) override
    {
        return Put("IQvTracePane::SetGridMarkers", m_gridMarkers, value);
    }
    HRESULT GetEpochMarkers(VARIANT_BOOL* value) override
    {
        return Get("IQvTracePane::GetEpochMarkers", m_epochMarkers, value);
    }
    HRESULT SetEpochMarkers(VARIANT_BOOL value) override
    {
        return Put("IQvTracePane::SetEpochMarkers", m_epochMarkers, value);
    }
    HRESULT GetGridColour(std::int32_t* value) override
    {
        return Get("IQvTracePane::GetGridColour", m_gridColour, value);
    }
    HRESULT SetGridColour(std::int32_t value) override
    {
        return Put("IQvTracePane::SetGridColour", m_gridColour, value);
    }
    HRESULT GetEpochColour(std::int32_t* value) override
    {
        return Get("IQvTracePane::GetEpochColour", m_epochColour, value);
    }
    HRESULT SetEpochColour(std::int32_t value) override
    {
        return Put("IQvTracePane::SetEpochColour", m_epochColour, value);
    }
    HRESULT GetCursorColour(std::int32_t* value) override
    {
        return Get("IQvTracePane::GetCursorColour", m_cursorColour, value);
    }
    HRESULT SetCursorColour(std::int32_t value) override
    {
        return Put("IQvTracePane::SetCursorColour", m_cursorColour, value);
    }
    HRESULT GetHeight(double* value) override { return Get("IQvTracePane::GetHeight", m_height, value); }
    HRESULT SetHeight(double value) override { return Put("IQvTracePane::SetHeight", m_height, value); }

    // The values, open for set-up and checks that are not logged.
    std::int32_t m_timebase = 30;
    std::int32_t m_backgroundColour = 0xDDF7F7;
    VARIANT_BOOL m_gridMarkers{};
    VARIANT_BOOL m_epochMarkers{};
    std::int32_t m_gridColour = 0x96DCAA;
    std::int32_t m_epochColour = 0x96C882;
    std::int32_t m_cursorColour = 0x000080;
    double m_height = 1.0;
    ComPtr<FakeQvCollection> m_traces;
};

// The list of meter names, exchanged as a one-dimensional VT_BSTR array and kept as plain strings.
class FakeQvMeterBar final : public fake_montage_detail::FakeObject<IQvMeterBar>
{
public:
    explicit FakeQvMeterBar(std::shared_ptr<FakeMontageCalls> calls) : FakeObject(std::move(calls)) {}

    HRESULT GetMeters(SafeArray** meters) override
    {
        const HRESULT hr = m_calls->Enter("IQvMeterBar::GetMeters");
        if (FAILED(hr))
            return hr;
        // From here on the call gives a new array with lower bound 0; without names it has no
        // elements but is still an array, not null.
        if (!meters)
            return E_POINTER;
        *meters = SafeArray::CreateVector(VT_BSTR, 0, static_cast<unsigned long>(m_meters.size()));
        for (std::size_t i = 0; i < m_meters.size(); ++i)
            (*meters)->PutElement({static_cast<long>(i)}, &m_meters[i]);
        return S_OK;
    }
    // Unlike the other puts, this one reads its argument before it logs, since the entry has to
    // list the names. A successful call replaces the whole list.
    HRESULT SetMeters(SafeArray* meters) override
    {
        std::vector<std::string> names;
        long first = 0;
        long last = -1;
        // Anything but a one-dimensional VT_BSTR array with readable bounds yields no names; if it
        // is not null, the stored list ends up empty.
        if (meters && meters->DimensionCount() == 1 && meters->ElementType() == VT_BSTR &&
            SUCCEEDED(meters->GetLBound(0, &first)) && SUCCEEDED(meters->GetUBound(0, &last)))
        {
            // Both bounds are inclusive and the lower one need not be 0: bounds 1 and 3 give three
            // names.
            for (long i = first; i <= last; ++i)
                meters->GetElement({i}, &names.emplace_back());
        }
        std::string text;
        // Quotes each name and puts a comma before all but the first, so the names A and B are
        // logged as IQvMeterBar::SetMeters(["A", "B"]). The quotes keep an empty name visible.
        for (const std::string& name : names)
            text += (text.empty() ? "\"" : ", \"") + name + "\"";
        const HRESULT hr = m_calls->Enter("IQvMeterBar::SetMeters", "[" + text + "]");
        if (FAILED(hr))
            return hr;
        // A null array has been logged as [] by now; it is refused and the old names stay.
        if (!meters)
            return E_POINTER;
        // Stored only at the end, so a call failed by a test leaves the earlier names in place.
        m_meters = std::move(names);
        return S_OK;
    }

    std::vector<std::string> m_meters;
};

// The root of the tree. Loading builds nothing: whatever path or text is given, the panes and
// meters are those that a caller or a test put in.
class FakeQvMontage final : public fake_montage_detail::FakeObject<IQvMontage>
{
public:
    // Panes and meter bar get the montage's log, so a failure rule set there also reaches calls on
    // them.
    explicit FakeQvMontage(std::shared_ptr<FakeMontageCalls> calls)
        : FakeObject(calls), m_panes(MakeComObject<FakeQvCollection>(calls)),
          m_meterBar(MakeComObject<FakeQvMeterBar>(calls))
    {
    }

    HRESULT GetTracePanes(IQvCollection** panes) override
    {
        const HRESULT hr = m_calls->Enter("IQvMontage::GetTracePanes");
        return FAILED(hr) ? hr : ComPtr<IQvCollection>(m_panes).CopyTo(panes);
    }
    // Put does the recording, so a failed Load or Save leaves the earlier path in its field while
    // the log still shows the attempt. No file is opened.
    HRESULT Load(const BSTR& path) override { return Put("IQvMontage::Load", m_loadedPath, path); }
    HRESULT Save(const BSTR& path) override { return Put("IQvMontage::Save", m_savedPath, path); }
    HRESULT GetMeterBar(IQvMeterBar** meterBar) override
    {
        const HRESULT hr = m_calls->Enter("IQvMontage::GetMeterBar");
        if (FAILED(hr))
            return hr;
        if (!meterBar)
            return E_POINTER;
        *meterBar = m_meterBar.Get();
        // The pointer above is handed out raw, so the caller's reference has to be counted by
        // hand; otherwise the caller's Release would give up the one the montage holds.
        m_meterBar->AddRef();
        return S_OK;
    }
    HRESULT GetLabelWidth(std::int32_t* pixels) override
    {
        return Get("IQvMontage::GetLabelWidth", m_labelWidth, pixels);
    }
    HRESULT SetLabelWidth(std::int32_t pixels) override
    {
        return Put("IQvMontage::SetLabelWidth", m_labelWidth, pixels);
    }
    HRESULT LoadFromText(const BSTR& text) override
    {
        return Put("IQvMontage::LoadFromText", m_loadedText, text);
    }
    // Returns the text last kept by LoadFromText, empty if there was none, and does not build one
    // from panes or meters. A test can set the answer in m_loadedText.
    HRESULT SaveToText(BSTR* text) override { return Get("IQvMontage::SaveToText", m_loadedText, text); }

    FakeQvCollection& Panes() { return *m_panes; }
    FakeQvMeterBar& MeterList() { return *m_meterBar; }

    std::int32_t m_labelWidth = 100;
    std::string m_loadedPath;
    std::string m_savedPath;
    std::string m_loadedText;

private:
    // Made in the constructor and not replaced, so the references from Panes() and MeterList()
    // stay valid as long as the montage does.
    ComPtr<FakeQvCollection> m_panes;
    ComPtr<FakeQvMeterBar> m_meterBar;
};

namespace fake_montage_detail
{
// Builds the creation function of one fake class. Each creation makes a new object with start
// values, while the log is shared. Only the pointer progId is captured, so its text must outlive
// the factory.
template <class T> ClassFactory FakeFactory(std::shared_ptr<FakeMontageCalls> calls, const char* progId)
{
    return [calls, progId](const IID& iid, void** object)
    {
        // Entered before the object is made, so a rule for "new " plus the ProgID fails the
        // creation and no object exists.
        const HRESULT hr = calls->Enter(std::string("new ") + progId);
        if (FAILED(hr))
            return hr;
        // The temporary pointer holds the object until the statement ends, and QueryInterface adds
        // the caller's reference. If the object does not offer iid, it is destroyed here and the
        // caller gets the error.
        return MakeComObject<T>(calls)->QueryInterface(iid, object);
    };
}
} // namespace fake_montage_detail

// Registers the fakes in a test's registry under the server's ProgIDs and class ids.
inline HRESULT RegisterFakeMontageClasses(ClassRegistry& registry,
                                          const std::shared_ptr<FakeMontageCalls>& calls)
{
    using fake_montage_detail::FakeFactory;
    // Not const, because the loop below moves each entry into the registry.
    ClassRegistration classes[] = {
        {CLSID_QvMontage,
         kMontageProgId,
         {},
         "Fake trace layout",
         {},
         FakeFactory<FakeQvMontage>(calls, kMontageProgId)},
        {CLSID_QvTracePane,
         kTracePaneProgId,
         {},
         "Fake trace pane",
         {},
         FakeFactory<FakeQvTracePane>(calls, kTracePaneProgId)},
        {CLSID_QvTrace, kTraceProgId, {}, "Fake trace", {}, FakeFactory<FakeQvTrace>(calls, kTraceProgId)},
        {CLSID_QvMeterBar,
         kMeterBarProgId,
         {},
         "Fake meter list",
         {},
         FakeFactory<FakeQvMeterBar>(calls, kMeterBarProgId)},
        {CLSID_QvCollection,
         kMontageCollectionProgId,
         {},
         "Fake collection",
         {},
         FakeFactory<FakeQvCollection>(calls, kMontageCollectionProgId)},
    };
    for (ClassRegistration& registration : classes)
    {
        const HRESULT hr = registry.Register(std::move(registration));
        // Stops at the first failure; classes registered before it are not taken out again.
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
