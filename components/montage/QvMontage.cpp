/*
 * Holds a trace layout and moves it between XML and the objects callers work on: label width, pane
 * collection and meter list. Load and LoadFromText parse a document and share TakeLayout; Save and
 * SaveToText share MakeText. The version and the unknown elements of a loaded layout are kept and
 * passed back to the writer. m_lastError takes the message of a failed load or save, and a
 * successful one empties it.
 */
#include "components/montage/QvMontage.h"

#include "components/montage/PropertyAccess.h"
#include "components/montage/QvCollection.h"
#include "components/montage/TraceLayoutFile.h"
#include "platform/Files.h"
#include "platform/XmlDom.h"

CQvMontage::CQvMontage()
    : m_panes(MakeComObject<CQvCollection>(IQvTracePane::kIid)), m_meterBar(MakeComObject<CQvMeterBar>())
{
}

HRESULT CQvMontage::GetTracePanes(IQvCollection** panes)
{
    return m_panes.CopyTo(panes);
}

HRESULT CQvMontage::GetMeterBar(IQvMeterBar** meterBar)
{
    if (!meterBar)
        return E_POINTER;
    *meterBar = m_meterBar.Get();
    m_meterBar->AddRef();
    return S_OK;
}

HRESULT CQvMontage::GetLabelWidth(std::int32_t* pixels)
{
    return montage_detail::ReadValue(m_labelWidth, pixels);
}

HRESULT CQvMontage::SetLabelWidth(std::int32_t pixels)
{
    m_labelWidth = pixels;
    return S_OK;
}

HRESULT CQvMontage::TakeLayout(const XmlDocument& document, bool loaded)
{
    if (!loaded)
    {
        m_lastError = document.ParseError();
        return E_FAIL;
    }
    STraceLayout layout;
    try
    {
        // Reading can fail by returning false or by throwing a ComError, which is turned into a
        // result code here. Either way the present layout stays.
        if (!ReadTraceLayout(document, &layout, &m_lastError))
            return E_FAIL;
    }
    catch (const ComError& error)
    {
        m_lastError = error.what();
        return error.Error();
    }
    // Everything read: only now does the layout replace the old one.
    m_labelWidth = layout.labelWidth;
    m_panes = layout.panes;
    // A new object is made, so a meter list handed out before the load keeps its old names and no
    // longer belongs to the montage.
    m_meterBar = MakeComObject<CQvMeterBar>();
    m_meterBar->SetMeterNames(std::move(layout.meters));
    m_version = std::move(layout.version);
    m_unknownElements = std::move(layout.unknownElements);
    m_lastError.clear();
    return S_OK;
}

HRESULT CQvMontage::Load(const BSTR& path)
{
    XmlDocument document;
    // The reader trims texts itself, except those marked to keep their blanks.
    document.SetPreserveWhiteSpace(true);
    const bool loaded = document.Load(path);
    return TakeLayout(document, loaded);
}

HRESULT CQvMontage::LoadFromText(const BSTR& text)
{
    XmlDocument document;
    document.SetPreserveWhiteSpace(true);
    const bool loaded = document.LoadXml(text);
    return TakeLayout(document, loaded);
}

HRESULT CQvMontage::MakeText(std::string* text)
{
    try
    {
        *text =
            WriteTraceLayoutText({m_labelWidth, m_panes, m_meterBar->Meters(), m_version, m_unknownElements});
    }
    catch (const ComError& error)
    {
        m_lastError = error.what();
        return error.Error();
    }
    m_lastError.clear();
    return S_OK;
}

HRESULT CQvMontage::SaveToText(BSTR* text)
{
    if (!text)
        return E_POINTER;
    return MakeText(text);
}

HRESULT CQvMontage::Save(const BSTR& path)
{
    // The text is complete before the file is touched, so a layout that cannot be turned into text
    // leaves the file as it was.
    std::string text;
    const HRESULT hr = MakeText(&text);
    if (FAILED(hr))
        return hr;
    if (!WriteFileAtomic(path, text, &m_lastError))
        return E_FAIL;
    return S_OK;
}
