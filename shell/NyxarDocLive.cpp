#include "shell/NyxarDoc.h"

#include "recording/DataThread.h"
#include "recording/RecordingConfig.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "res/BroadcastCodes.h"
#include "shell/ViewHints.h"

#include <algorithm>

namespace
{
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

std::span<const double> CNyxarDoc::GetDiscreteValues(std::int32_t channel) const
{
    return ValuesOf(m_discreteValues, channel);
}

void CNyxarDoc::ClearLiveValues()
{
    m_bCurrentFrame = false;
    m_nMeterFrameCounter = -1;
    m_asyncValues.clear();
    m_discreteValues.clear();
}

void CNyxarDoc::OnFrameReady()
{
    // The trace view reads the ring on its own: the document copies the newest frame and leaves the
    // view's reading where it is.
    CDataThread* thread = GetDataThread();
    const CRecordingConfig* config = GetConfiguration();
    if (!thread || !config || !thread->CopyNewestFrame(m_currentFrame))
        return;
    // Until the device is configured anew the ring may still hold frames of the previous layout, whose
    // words sit elsewhere: those are not read by this configuration's channels.
    m_bCurrentFrame = m_currentFrame.m_count == config->GetFrameWords();
    if (!m_bCurrentFrame)
        return;
    // Paced by data time, so the meters change a few times a second however the blocks arrive; a counter
    // that went back (a new recording segment) starts the pace again.
    const std::int64_t counter = m_currentFrame.m_sampleCounter;
    const std::int64_t interval = std::max(1, config->GetBlocksPerSecond() / kMeterUpdatesPerSecond);
    if (m_nMeterFrameCounter >= 0 && counter >= m_nMeterFrameCounter &&
        counter - m_nMeterFrameCounter < interval)
        return;
    m_nMeterFrameCounter = counter;
    Broadcast(DN_METER_FRAME_VALUES);
}

void CNyxarDoc::OnAsyncData(std::int32_t channel)
{
    CDataThread* thread = GetDataThread();
    if (thread && thread->TakeNewestAsyncBlock(channel, m_asyncValues[channel]))
        Broadcast(DN_METER_ASYNC_VALUE, channel);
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
        taken = true;
    }
    if (taken)
        Broadcast(DN_METER_DISCRETE_VALUE, channel);
}

// --- Status line ---

CNyxarDoc::SStatusLine CNyxarDoc::GetStatusText() const
{
    constexpr int kStateNumber = 35;
    if (m_bPaused)
        return {LoadString(IDS_STATUS_PAUSED), MakeColourRef(200, 96, 96), 200};
    if (m_bPatientCalibration)
        return {LoadString(IDS_STATUS_PATIENT_CALIBRATION), MakeColourRef(135, 206, 250), kStateNumber};
    if (m_nState == kStateConfigured && m_app && m_app->GetSwitchM())
        return {LoadString(IDS_STATUS_MONITOR_MODE), MakeColourRef(164, 164, 255), kStateNumber};
    if (m_nState == kStateConfigured)
        return {LoadString(IDS_STATUS_NOT_RECORDING), MakeColourRef(255, 164, 164), kStateNumber};
    const CDataThread* thread = GetDataThread();
    if (m_nState == 4 && thread && thread->IsAmbulatoryRecording()) // the acquisition side's recording state
        return {LoadString(IDS_STATUS_AMBULATORY_ONLY), MakeColourRef(128, 240, 128), kStateNumber};
    if (!m_strStatusOverride.empty())
        return {m_strStatusOverride, m_statusOverrideColour, 40};
    return m_status;
}

void CNyxarDoc::SetStatusText(const std::string& text, ColourRef colour, int number)
{
    m_status = {text, colour, number};
    if (!m_bPaused && m_nState != kStateConfigured && m_strStatusOverride.empty())
        ShowStatusLine();
}

void CNyxarDoc::SetStatusOverride(const std::string& text, ColourRef colour)
{
    m_strStatusOverride = text;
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
