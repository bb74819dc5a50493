#pragma once

#include "components/interfaces/Montage.h"
#include "components/montage/QvMeterBar.h"
#include "components/montage/TraceLayoutFile.h"
#include "platform/com/ComObject.h"

#include <string>

// A trace layout: label width, panes and meter list, loaded from and saved to ".pol.xml" files.
class CQvMontage final : public ComObject<IQvMontage>
{
public:
    CQvMontage();

    HRESULT GetTracePanes(IQvCollection** panes) override;
    HRESULT Load(const BSTR& path) override;
    HRESULT Save(const BSTR& path) override;
    HRESULT GetMeterBar(IQvMeterBar** meterBar) override;
    HRESULT GetLabelWidth(std::int32_t* pixels) override;
    HRESULT SetLabelWidth(std::int32_t pixels) override;
    HRESULT LoadFromText(const BSTR& text) override;
    HRESULT SaveToText(BSTR* text) override;

    // Why the last Load, LoadFromText, Save or SaveToText failed; empty after a success.
    const std::string& LastError() const { return m_lastError; }

private:
    HRESULT TakeLayout(const XmlDocument& document, bool loaded);
    HRESULT MakeText(std::string* text);

    ComPtr<IQvCollection> m_panes;
    ComPtr<CQvMeterBar> m_meterBar;
    std::int32_t m_labelWidth = 100;
    std::string m_version = kTraceLayoutVersion;
    std::vector<XmlNode> m_unknownElements;
    std::string m_lastError;
};
