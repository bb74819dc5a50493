#include "shell/FrameSaveBars.h"

#include "acquisition/ConfigPromptSave.h"
#include "shell/DockingBar.h"
#include "shell/MainFrame.h"
#include "shell/TracePaneBar.h"

#include <algorithm>

namespace
{
// The bar that owns each section, in section order.
constexpr std::array<BarSlot, kConfigSectionCount> kSectionBars = {
    BarSlot::Defaults,         BarSlot::DataTypes,        BarSlot::PhysicalInputs,
    BarSlot::UserInputs,       BarSlot::AnalysisSettings, BarSlot::AnalysisSettings,
    BarSlot::AnalysisSettings, BarSlot::DecisionAssist,   BarSlot::Alerts};

// Null comes back both for a missing bar and for one that lacks the interface, so callers need a
// single test.
template <class Interface> Interface* BarAs(CDockingBar* bar)
{
    return dynamic_cast<Interface*>(bar);
}
} // namespace

void CFrameSaveBars::SetPassThrough(CConfigPassThrough& passThrough)
{
    for (CStandIn& standIn : m_standIns)
        standIn.m_passThrough = &passThrough;
}

// Null when the slot holds no bar.
IConfigSectionWriter* CFrameSaveBars::GetSectionWriter(ConfigSection section)
{
    const auto index = static_cast<std::size_t>(section);
    CDockingBar* bar = m_frame.Bar(kSectionBars[index]);
    if (!bar)
        return nullptr;
    if (auto* writer = BarAs<IConfigSectionWriter>(bar))
        return writer;
    // The analysis settings bar's three sections share one stand-in, as they share one flag.
    CStandIn& standIn = m_standIns[static_cast<std::size_t>(
        std::find(kSectionBars.begin(), kSectionBars.end(), kSectionBars[index]) - kSectionBars.begin())];
    standIn.m_bar = bar;
    return &standIn;
}

HRESULT CFrameSaveBars::CStandIn::SaveSection(ConfigSection section, XmlDocument& document, XmlNode element)
{
    return m_passThrough->SaveSection(section, document, element);
}

bool CFrameSaveBars::CStandIn::IsSectionModified() const
{
    return m_bar && m_bar->IsModified();
}

void CFrameSaveBars::CStandIn::SetSectionModified(bool modified)
{
    if (m_bar)
        m_bar->SetModified(modified);
}

QWidget* CFrameSaveBars::GetSaveOwner()
{
    return &m_frame;
}

int CFrameSaveBars::GetTracePaneCount()
{
    return m_frame.TracePaneCount();
}

ITracePaneWriter* CFrameSaveBars::GetTracePaneWriter(int pane)
{
    return dynamic_cast<ITracePaneWriter*>(m_frame.TracePane(pane));
}

IMeterListWriter* CFrameSaveBars::GetMeterListWriter()
{
    return BarAs<IMeterListWriter>(m_frame.Bar(BarSlot::MeterConfig));
}

IDisplayFileWriter* CFrameSaveBars::GetTrendLayoutWriter()
{
    return BarAs<IDisplayFileWriter>(m_frame.Bar(BarSlot::TrendConfig));
}

IDisplayFileWriter* CFrameSaveBars::GetObsChartWriter()
{
    return BarAs<IDisplayFileWriter>(m_frame.Bar(BarSlot::ObsChartConfig));
}

// Takes one kind per call, compared as a whole value; any other value refills nothing.
void CFrameSaveBars::RefillDisplayCombo(int kind)
{
    if (kind == CONFIG_FILE_TRACE_LAYOUT)
        m_frame.RefillTraceLayoutCombo();
    else if (kind == CONFIG_FILE_TREND_LAYOUT)
        m_frame.RefillTrendLayoutCombo();
    else if (kind == CONFIG_FILE_OBS_CHART)
        m_frame.RefillObsChartCombo();
}
