#include "shell/NyxarDoc.h"

#include "platform/ModalService.h"
#include "recording/DataThread.h"
#include "recording/DataThreadNotify.h"
#include "recording/DeviceConfig.h"
#include "recording/RecordingConfig.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "res/BroadcastCodes.h"
#include "shell/ViewHints.h"

#include <QtGlobal>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// One entry per derived channel of the device's configuration that no module computes.
std::vector<std::string> UncomputedChannelEntries(const CDataThread* thread)
{
    std::vector<std::string> entries;
    if (!thread)
        return entries;
    for (const SUncomputedChannel& channel : thread->GetUncomputedChannels())
        entries.push_back(FormatString(
            LoadString(channel.m_installed ? IDS_DERIVED_MODULE_FAILED : IDS_DERIVED_MODULE_MISSING).c_str(),
            channel.m_name.c_str(), channel.m_module.c_str()));
    return entries;
}

template <class Value>
std::span<const Value> ValuesOf(const std::map<std::int32_t, std::vector<Value>>& values,
                                std::int32_t channel)
{
    const auto found = values.find(channel);
    return found == values.end() ? std::span<const Value>() : std::span<const Value>(found->second);
}
} // namespace

std::span<const float> CNyxarDoc::GetAsyncValues(std::int32_t channel) const
{
    return ValuesOf(m_asyncValues, channel);
}

std::int64_t CNyxarDoc::GetAsyncBlockStart(std::int32_t channel) const
{
    const auto found = m_asyncStarts.find(channel);
    return found == m_asyncStarts.end() ? -1 : found->second;
}

std::span<const double> CNyxarDoc::GetDiscreteValues(std::int32_t channel) const
{
    return ValuesOf(m_discreteValues, channel);
}

void CNyxarDoc::ClearLiveValues()
{
    m_currentFrameLayout.reset();
    m_nMeterFrameCounter = -1;
    m_asyncValues.clear();
    m_asyncStarts.clear();
    m_discreteValues.clear();
}

std::shared_ptr<const SFrameLayout> CNyxarDoc::GetFrameLayout() const
{
    const CDataThread* thread = GetDataThread();
    return thread ? thread->GetFrameLayout() : nullptr;
}

const SFrameLayout* CNyxarDoc::GetCurrentFrameLayout() const
{
    return m_currentFrameLayout.get();
}

void CNyxarDoc::OnFrameReady()
{
    // The trace view reads the ring on its own: the document copies the newest frame and leaves the
    // view's reading where it is.
    CDataThread* thread = GetDataThread();
    m_currentFrameLayout.reset();
    if (!thread || !thread->CopyNewestFrame(m_currentFrame))
        return;
    // The frame is read by the layout of the ring it came from, whichever configuration was loaded since;
    // a frame of a ring being replaced is not read at all.
    std::shared_ptr<const SFrameLayout> layout = thread->GetFrameLayout();
    if (!layout || !layout->m_config || layout->m_id != m_currentFrame.m_layout)
        return;
    m_currentFrameLayout = std::move(layout);
    // Paced by data time, so the meters change a few times a second however the blocks arrive; a counter
    // that went back (a new recording segment) starts the pace again.
    const std::int64_t counter = m_currentFrame.m_sampleCounter;
    const std::int64_t interval =
        std::max(1, m_currentFrameLayout->m_config->GetBlocksPerSecond() / kMeterUpdatesPerSecond);
    if (m_nMeterFrameCounter >= 0 && counter >= m_nMeterFrameCounter &&
        counter - m_nMeterFrameCounter < interval)
        return;
    m_nMeterFrameCounter = counter;
    Broadcast(DN_METER_FRAME_VALUES);
}

void CNyxarDoc::OnAsyncData(std::int32_t channel)
{
    CDataThread* thread = GetDataThread();
    if (!thread || !thread->TakeNewestAsyncBlock(channel, m_asyncValues[channel], &m_asyncStarts[channel]))
        return;
    Broadcast(DN_METER_ASYNC_VALUE, channel);
    UpdateAllViews(HINT_ASYNC_DATA, channel);
}

void CNyxarDoc::OnAsyncPacket(std::int32_t channel)
{
    CDataThread* thread = GetDataThread();
    if (!thread)
        return;
    bool taken = false;
    while (const SAsyncPacket::Ref packet = thread->GetNextAsyncPacket(channel))
    {
        const std::span<const double> values = packet->Values();
        m_discreteValues[channel].assign(values.begin(), values.end());
        // Every packet reaches the traces; the meters show the newest.
        UpdateAllViews(HINT_DISCRETE_DATA, channel);
        taken = true;
    }
    if (taken)
        Broadcast(DN_METER_DISCRETE_VALUE, channel);
}

// --- What the live traces cannot show ---

void CNyxarDoc::TellConfigurationRefused(bool loaded)
{
    // A stop is the more important news; it stays until the device is configured anew.
    if (!m_frame || m_bLostBlocksTold)
        return;
    const CDataThread* thread = GetDataThread();
    const std::string why = loaded || !thread ? std::string() : thread->GetConfigurationError();
    // The data thread has logged both.
    std::string text =
        why.empty() ? std::string() : FormatString(LoadString(IDS_CONFIG_NOT_ON_DEVICE).c_str(), why.c_str());
    std::string channels;
    for (const std::string& entry : UncomputedChannelEntries(thread))
        channels += (channels.empty() ? "" : ", ") + entry;
    if (!channels.empty())
        text += (text.empty() ? "" : " ") +
                FormatString(LoadString(IDS_DERIVED_NOT_COMPUTED).c_str(), channels.c_str());
    m_frame->ShowLiveDataNotice(text);
}

void CNyxarDoc::TellStudyChannelsNotComputed()
{
    const std::vector<std::string> entries = UncomputedChannelEntries(GetDataThread());
    if (entries.empty())
        return;
    std::string text = LoadString(IDS_STUDY_DERIVED_NOT_COMPUTED);
    for (const std::string& entry : entries)
        text += "\n" + entry;
    qWarning("%s", text.c_str());
    if (!IsAutomated())
        ShowMessage(text, MB_OK | MB_ICONWARNING);
}

void CNyxarDoc::OnLostData(const SLostDataRange* range)
{
    // Told once: the next configured sequence may bring the device's blocks back into step.
    if (!range || !range->m_blocksMisfit || m_bLostBlocksTold)
        return;
    m_bLostBlocksTold = true;
    const std::string text = LoadString(IDS_LIVE_DATA_STOPPED);
    TellLiveData(text, text, true);
}

void CNyxarDoc::ForgetLostData()
{
    if (!m_bLostBlocksTold)
        return;
    m_bLostBlocksTold = false;
    if (m_frame)
        m_frame->ShowLiveDataNotice({});
}

void CNyxarDoc::TellLiveData(const std::string& shown, const std::string& logged, bool stopped)
{
    if (stopped)
        qWarning("%s", logged.c_str());
    else
        qInfo("%s", logged.c_str());
    if (m_frame)
        m_frame->ShowLiveDataNotice(shown);
}

// --- Status line ---

CNyxarDoc::SStatusLine CNyxarDoc::GetStatusText() const
{
    constexpr int kStateNumber = 35;
    if (m_bPaused)
        return {LoadString(IDS_STATUS_PAUSED), MakeColourRef(200, 96, 96), 200, {}};
    if (m_bPatientCalibration)
        return {LoadString(IDS_STATUS_PATIENT_CALIBRATION), MakeColourRef(135, 206, 250), kStateNumber, {}};
    if (m_nState == kStateConfigured && m_app && m_app->GetSwitchM())
        return {LoadString(IDS_STATUS_MONITOR_MODE), MakeColourRef(164, 164, 255), kStateNumber, {}};
    if (m_nState == kStateConfigured)
        return {LoadString(IDS_STATUS_NOT_RECORDING), MakeColourRef(255, 164, 164), kStateNumber, {}};
    const CDataThread* thread = GetDataThread();
    if (m_nState == kStateRecording && thread && thread->IsAmbulatoryRecording())
        return {LoadString(IDS_STATUS_AMBULATORY_ONLY), MakeColourRef(128, 240, 128), kStateNumber, {}};
    if (!m_strStatusOverride.empty())
        return {m_strStatusOverride, m_statusOverrideColour, 40, m_statusOverrideTip};
    // A study that records says so, rather than leaving the state blank.
    if (m_nState == kStateRecording && m_status.text.empty())
        return {LoadString(IDS_STATUS_RECORDING), MakeColourRef(128, 240, 128), kStateNumber, {}};
    return m_status;
}

void CNyxarDoc::SetStatusText(const std::string& text, ColourRef colour, int number)
{
    m_status = {text, colour, number, {}};
    if (!m_bPaused && m_nState != kStateConfigured && m_strStatusOverride.empty())
        ShowStatusLine();
}

void CNyxarDoc::SetStatusOverride(const std::string& text, ColourRef colour, const std::string& tip)
{
    m_strStatusOverride = text;
    m_statusOverrideTip = tip;
    m_statusOverrideColour = colour;
    if (!m_bPaused && m_nState != kStateConfigured)
        ShowStatusLine();
}

void CNyxarDoc::ShowStatusLine()
{
    UpdateAllViews(HINT_STATUS_TEXT);
    if (m_frame)
        m_frame->RefreshStatus();
}

HRESULT CNyxarDoc::CreateObservationStore(ComPtr<IQvStudyStore>* store)
{
    CDataThread* thread = GetDataThread();
    if (!thread)
        return E_FAIL;
    return thread->GetStudyObject(store);
}

ComPtr<IQvStudyStore> CNyxarDoc::GetObservationStore()
{
    ComPtr<IQvStudyStore> store;
    if (FAILED(CreateObservationStore(&store)))
        return {};
    return store;
}
