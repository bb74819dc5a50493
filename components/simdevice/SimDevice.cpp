/*
 * Simulates a recording device that sends numbered blocks of samples. Pump, called by the timer
 * thread or directly, works out from the clock how many blocks are due, queues them and then fires
 * the events; GetNextDataBlock hands the queue out block by block. Nothing is produced before
 * ConfigurationDone has built the block layout from the channel settings, and a new block rate
 * stays pending until then. The device's lock guards the state shared by these paths, and Pump
 * releases it before it calls a sink.
 */
#include "components/simdevice/SimDevice.h"

#include "components/simdevice/SimCalibration.h"
#include "components/simdevice/SimCallFaults.h"
#include "components/simdevice/SimCapabilities.h"
#include "components/simdevice/SimClock.h"
#include "components/simdevice/SimSignals.h"
#include "platform/NumberText.h"
#include "platform/TextUtil.h"
#include "platform/ThreadSignalStack.h"
#include "recording/DeviceEvents.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>

// The device's outgoing interface; tells the device when a sink connects so that it can report its
// channels.
class CSimEventPoint final : public ConnectionPoint<_IQvDevEvents>
{
public:
    CSimEventPoint(std::shared_ptr<CSimCallFaults> faults) : m_faults(std::move(faults)) {}

    HRESULT Advise(IUnknown* sink, DWORD* cookie) override
    {
        HRESULT hr = m_faults->Check("Advise");
        if (SUCCEEDED(hr))
            hr = ConnectionPoint::Advise(sink, cookie);
        if (SUCCEEDED(hr))
        {
            // The callback runs under this lock, so SetOnAdvise waits for one in progress. Once
            // SetOnAdvise(nullptr) returns, no callback can reach the device any more.
            std::lock_guard guard(m_lock);
            if (m_onAdvise)
                m_onAdvise();
        }
        return hr;
    }

    void SetOnAdvise(std::function<void()> onAdvise)
    {
        std::lock_guard guard(m_lock);
        m_onAdvise = std::move(onAdvise);
    }

    void FireEvent(std::int32_t code, std::int32_t value)
    {
        Fire([code, value](_IQvDevEvents* sink) { return sink->OnDeviceEvent(code, value); });
    }

private:
    std::shared_ptr<CSimCallFaults> m_faults;
    std::mutex m_lock;
    std::function<void()> m_onAdvise;
};

CSimDevice::CSimDevice(const SimDeviceModel& model)
    : m_model(model), m_capabilities(BuildCapabilitiesText(model)),
      m_faults(std::make_shared<CSimCallFaults>()),
      m_calibrations(std::make_shared<CSimCalibrationStore>(CSimCalibrationStore::PathFor(model))),
      m_eventPoint(MakeComObject<CSimEventPoint>(m_faults)), m_clock(std::make_shared<SteadySimClock>())
{
    // The channels made below all share this store, so it is filled first.
    m_calibrations->Load();
    for (std::size_t i = 0; i < model.inputs.size(); ++i)
        m_channels.push_back(
            MakeComObject<CSimDeviceChannel>(model.inputs[i], static_cast<std::int32_t>(i), m_calibrations, m_faults));
    m_startTick = m_clock->NowMs();
    m_eventPoint->SetOnAdvise([this] { OnAdvise(); });
}

CSimDevice::~CSimDevice()
{
    // A sink may still hold the connection point; it must no longer reach this device.
    m_eventPoint->SetOnAdvise(nullptr);
    // Comes after the callback is cut off: a sink connecting in between could otherwise start a
    // new thread once the old one had been stopped.
    StopTimerThread();
}

HRESULT CSimDevice::Enter(const char* call)
{
    return m_faults->Check(call);
}

// An arranged failure wins over the null check, and in both cases nothing is written through the
// out pointer.
HRESULT CSimDevice::Enter(const char* call, const void* out)
{
    const HRESULT hr = Enter(call);
    if (FAILED(hr))
        return hr;
    return out ? S_OK : E_POINTER;
}

std::int64_t CSimDevice::Now() const
{
    return m_clock->NowMs();
}

// Only notes the connection; the next Pump reports the channels. The lock is released before
// StartTimerThread, which takes it itself.
void CSimDevice::OnAdvise()
{
    {
        std::lock_guard guard(m_lock);
        m_connectPending = true;
    }
    StartTimerThread();
}

// --- The timer thread ---

void CSimDevice::StartTimerThread()
{
    // A joinable thread is still owned by the device, so several connecting sinks share one timer
    // thread.
    std::lock_guard guard(m_lock);
    if (!m_runTimer || m_timer.joinable())
        return;
    // The stop flag lives in an object shared with the thread, not in the device, so the thread
    // can still read it after the device is gone.
    m_timerControl = std::make_shared<TimerControl>();
    m_timer = std::thread(
        [this, control = m_timerControl]
        {
            const ThreadSignalStack signalStack;
            TimerLoop(control);
        });
}

void CSimDevice::StopTimerThread()
{
    // The thread is moved out under the lock but joined outside it: the loop and Pump take the
    // same lock, and joining while holding it would deadlock. A second call finds no control
    // object and returns.
    std::thread timer;
    std::shared_ptr<TimerControl> control;
    {
        std::lock_guard guard(m_lock);
        timer = std::move(m_timer);
        control = std::move(m_timerControl);
    }
    if (!control)
        return;
    {
        std::lock_guard guard(control->lock);
        control->stop = true;
    }
    control->wake.notify_all();
    // A sink called on the timer thread itself may let go of the last reference; the thread then ends
    // its tick without touching the device.
    if (timer.get_id() == std::this_thread::get_id())
        timer.detach();
    else
        timer.join();
}

void CSimDevice::TimerLoop(const std::shared_ptr<TimerControl>& control)
{
    for (;;)
    {
        // Worked out anew on each turn, since ConfigurationDone can change the block rate. At 50
        // blocks a second the wait is 500 / 50 = 10 ms; at 200 the division gives 2, which is
        // raised to 5.
        std::int32_t periodMs = 0;
        {
            std::lock_guard guard(m_lock);
            // Twice per block, within 5 to 50 ms.
            periodMs = std::clamp(500 / m_blocksPerSecond, 5, 50);
        }
        {
            std::unique_lock guard(control->lock);
            if (control->wake.wait_for(guard, std::chrono::milliseconds(periodMs),
                                       [&] { return control->stop; }))
                return;
        }
        Pump();
        // Pump may have let go of the last reference to the device, so only the control object may
        // be touched until the stop flag has been read.
        std::lock_guard guard(control->lock);
        if (control->stop)
            return;
    }
}

// --- ISimDeviceControl ---

void CSimDevice::SetClock(std::shared_ptr<SimClock> clock)
{
    std::lock_guard guard(m_lock);
    m_clock = clock ? std::move(clock) : std::make_shared<SteadySimClock>();
    // The new clock may stand at any value, so elapsed time is counted from its present reading
    // while the number of blocks made carries on. Without this, the jump between the two clocks
    // would count as time passed.
    m_startTick = m_clock->NowMs();
    m_baseTick = m_startTick;
    m_baseProduced = m_produced;
}

void CSimDevice::SetTimerThread(bool run)
{
    {
        std::lock_guard guard(m_lock);
        m_runTimer = run;
    }
    // Turning the timer on starts no thread by itself; that happens when a sink next connects.
    if (!run)
        StopTimerThread();
}

// Gathers the events of one tick under the lock, then fires them in a fixed order: channels ready,
// data, impedance, time sync, and last those asked for by RaiseEvent or SendText.
void CSimDevice::Pump()
{
    std::vector<Event> events;
    {
        std::lock_guard guard(m_lock);
        const std::int64_t now = Now();
        if (m_connectPending)
        {
            m_connectPending = false;
            events.emplace_back(DEVEVT_CHANNELS_READY, 0);
        }
        ProduceDue(now, &events);
        // A request is met at once and does not need the mode. In the mode, the interval runs from
        // the last measurement, whichever way that was started.
        if (m_impedanceRequested || (m_impedanceMode && now - m_lastImpedanceTick >= kImpedanceIntervalMs))
        {
            MeasureImpedances(now);
            events.emplace_back(DEVEVT_IMPEDANCE, 0);
        }
        if (m_timeSyncRequested)
        {
            m_timeSyncRequested = false;
            events.emplace_back(DEVEVT_TIME_SYNC, 0);
        }
        events.insert(events.end(), m_requestedEvents.begin(), m_requestedEvents.end());
        m_requestedEvents.clear();
    }
    // Outside the lock: a sink on this thread is called at once and calls back into the device, and may
    // even release it, so the connection point is held here.
    const ComPtr<CSimEventPoint> point = m_eventPoint;
    for (const auto& [code, value] : events)
        point->FireEvent(code, value);
}

HRESULT CSimDevice::SetBlocksPerSecond(std::int32_t blocksPerSecond)
{
    // The rate is used as a divisor for the timer period and the block layout, so it must be at
    // least 1. It stays pending because changing it under a running layout would alter the samples
    // per block.
    if (blocksPerSecond < 1)
        return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    m_pendingBlocksPerSecond = blocksPerSecond;
    return S_OK;
}

void CSimDevice::InjectSequenceGap(std::int32_t skipped)
{
    std::lock_guard guard(m_lock);
    // Gaps add up until the next block uses them. With 7 as the next number and a gap of 3, the
    // block is numbered 10 and the one after it 11. Unsigned arithmetic lets the sum wrap instead
    // of overflowing.
    m_pendingGap = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_pendingGap) +
                                             static_cast<std::uint32_t>(skipped));
}

void CSimDevice::SetRateFactor(double factor)
{
    std::lock_guard guard(m_lock);
    // Written as a negation so that NaN is refused too. A factor of 0 is accepted and halts
    // production.
    if (!(factor >= 0.0))
        return;
    // Blocks already due stay due; the new rate counts from now.
    const std::int64_t now = Now();
    // Example: 10 blocks a second at factor 1 for 2000 ms make a base of 20. With factor 0.5 from
    // then on, 25 blocks are due 1000 ms later. The maximum keeps the base from falling below what
    // was already made.
    m_baseProduced = std::max(
        m_produced, m_baseProduced + static_cast<std::int64_t>((now - m_baseTick) * m_blocksPerSecond *
                                                               m_rateFactor / 1000.0));
    m_baseTick = now;
    m_rateFactor = factor;
}

void CSimDevice::FailCall(const std::string& call, HRESULT result, int times)
{
    m_faults->Fail(call, result, times);
}

void CSimDevice::DriftRate(std::int32_t input, std::int32_t given, std::int32_t recorded,
                           std::int32_t blocksPerSecond)
{
    m_faults->Drift(input, given, recorded, blocksPerSecond);
}

// Both callers hold the device's lock. Taking the rate clears it, so one drift replaces the
// pending rate once and a rate set afterwards stands.
void CSimDevice::TakeDriftedBlockRate()
{
    if (const std::int32_t rate = m_faults->TakeBlockRate(); rate > 0)
        m_pendingBlocksPerSecond = rate;
}

void CSimDevice::RaiseEvent(std::int32_t code, std::int32_t value)
{
    // The event is only queued here and reaches the sinks from the next Pump, on the thread that
    // runs it.
    std::lock_guard guard(m_lock);
    m_requestedEvents.emplace_back(code, value);
}

// --- Data ---

void CSimDevice::ProduceDue(std::int64_t now, std::vector<Event>* events)
{
    if (!m_configured || now < m_baseTick)
        return;
    // Counts from the base and not from the last tick, so the fraction dropped is not lost. At 10
    // blocks a second, 250 ms give 2 blocks and 300 ms give 3.
    const auto due = m_baseProduced + static_cast<std::int64_t>(static_cast<double>(now - m_baseTick) *
                                                                m_blocksPerSecond * m_rateFactor / 1000.0);
    if (due <= m_produced)
        return;
    const std::int64_t capacity = static_cast<std::int64_t>(m_blocksPerSecond) * kBufferSeconds;
    // Blocks beyond what the buffer holds are lost as a real device loses them: their sequence numbers
    // are used up.
    if (due - m_produced > capacity)
    {
        // With a capacity of 100 and 130 blocks due, 30 numbers are skipped and the latest 100
        // blocks are made.
        m_nextSequence = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_nextSequence) +
                                                   static_cast<std::uint32_t>(due - m_produced - capacity));
        m_produced = due - capacity;
    }
    for (; m_produced < due; ++m_produced)
    {
        // Sequence numbers wrap at 32 bits.
        const auto sequence = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_nextSequence) +
                                                        static_cast<std::uint32_t>(m_pendingGap));
        m_nextSequence = static_cast<std::int32_t>(static_cast<std::uint32_t>(sequence) + 1u);
        m_pendingGap = 0;
        m_blocks.push_back(MakeBlock(sequence));
        // When the reader falls behind, the oldest block goes, and the reader sees its number
        // missing.
        if (static_cast<std::int64_t>(m_blocks.size()) > capacity)
            m_blocks.pop_front();
    }
    // One event stands for all blocks made in this tick and carries no count, so a sink should
    // read until the queue is empty.
    events->emplace_back(DEVEVT_DATA, 0);
}

float CSimDevice::SampleValue(const LayoutEntry& entry, const CSimCalibration* calibration, std::int32_t sequence,
                              std::int32_t index) const
{
    const SimInputSpec& input = m_model.inputs[static_cast<std::size_t>(entry.input)];
    // Data time follows the sequence numbers, so lost blocks leave a hole in the signal too.
    const std::int64_t sample = static_cast<std::int64_t>(sequence) * entry.words + index;
    // With 20 words per block at 10 blocks a second, index 5 of sequence 3 is sample 3 * 20 + 5 =
    // 65, at 65 / 200 = 0.325 seconds.
    const double seconds = static_cast<double>(sample) / (static_cast<double>(entry.words) * m_blocksPerSecond);
    double value = CSimSignals::Value(input, entry.input, entry.range, seconds, sample, m_calSignal);
    if (calibration)
        value = calibration->Apply(input, value);
    return static_cast<float>(value);
}

// A block is one vector of 32-bit integers: the sequence number, then the samples of each layout
// entry in turn. Samples are floats stored bit for bit, so 1.0 appears as 0x3F800000 and a reader
// must reinterpret the word, not convert it.
CSimDevice::Block CSimDevice::MakeBlock(std::int32_t sequence) const
{
    Block block(SafeArray::CreateVector(VT_I4, 0, static_cast<unsigned long>(m_wordsPerBlock)));
    void* data = nullptr;
    if (!block || FAILED(block->AccessData(&data)))
        return nullptr;
    auto* words = static_cast<std::int32_t*>(data);
    words[0] = sequence;
    // Starts after the sequence number. m_wordsPerBlock is 1 plus the words of all entries, which
    // keeps this index inside the vector.
    std::size_t next = 1;
    for (const LayoutEntry& entry : m_layout)
    {
        // Taken anew for every block: an override handed over while the device sends shows at once.
        const std::shared_ptr<const CSimCalibration> calibration =
            m_channels[static_cast<std::size_t>(entry.input)]->Calibration();
        for (std::int32_t k = 0; k < entry.words; ++k)
            words[next++] = std::bit_cast<std::int32_t>(SampleValue(entry, calibration.get(), sequence, k));
    }
    block->UnaccessData();
    return block;
}

std::optional<float> CSimDevice::SentSample(std::int32_t input, std::int32_t sequence, std::int32_t index) const
{
    // The sample is computed again, not looked up, so it matches the one sent only while the
    // layout, the calibration and the calibration signal are unchanged. An input without words in
    // the layout, or an index outside its block, gives no value.
    std::lock_guard guard(m_lock);
    for (const LayoutEntry& entry : m_layout)
        if (entry.input == input && index >= 0 && index < entry.words)
            return SampleValue(entry, m_channels[static_cast<std::size_t>(input)]->Calibration().get(), sequence,
                               index);
    return std::nullopt;
}

HRESULT CSimDevice::GetNextDataBlock(SafeArray** block)
{
    const HRESULT hr = Enter("GetNextDataBlock", block);
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(m_lock);
    *block = nullptr;
    // S_FALSE counts as success for FAILED and SUCCEEDED, so a reader has to compare for it to
    // notice the empty queue.
    if (m_blocks.empty())
        return S_FALSE;
    *block = m_blocks.front().release();
    // The array now belongs to the caller; only its emptied holder is removed here.
    m_blocks.pop_front();
    return S_OK;
}

HRESULT CSimDevice::ConfigurationDone(std::int32_t flag)
{
    HRESULT hr = Enter("ConfigurationDone");
    if (SUCCEEDED(hr) && flag != kConfigurationApplied)
        hr = E_INVALIDARG;
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(m_lock);
    // Blocks of the earlier layout would not fit the new one.
    m_blocks.clear();
    TakeDriftedBlockRate();
    // Must come before the layout is built, because the words per block are divided by this rate.
    m_blocksPerSecond = m_pendingBlocksPerSecond;
    m_layout.clear();
    // The one word counted in advance is the sequence number.
    m_wordsPerBlock = 1;
    for (std::size_t i = 0; i < m_channels.size(); ++i)
    {
        const SimChannelSettings settings = m_channels[i]->Settings();
        // 200 samples a second at 10 blocks give 20 words. The division drops the remainder, and a
        // rate below the block rate gives 0 words, which leaves the channel out of the layout.
        const std::int32_t words = std::max(0, settings.sampleRate) / m_blocksPerSecond;
        if (words > 0)
            m_layout.push_back({static_cast<std::int32_t>(i), words, settings.range});
        m_wordsPerBlock += words;
    }
    m_configured = true;
    m_baseTick = Now();
    // The block count starts again with the new layout, but m_nextSequence is left alone, so the
    // numbering runs on across configurations.
    m_baseProduced = 0;
    m_produced = 0;
    return S_OK;
}

// --- Channels, capabilities, calibration ---

HRESULT CSimDevice::GetChannelCount(std::int32_t* count)
{
    const HRESULT hr = Enter("GetChannelCount", count);
    if (SUCCEEDED(hr))
        *count = static_cast<std::int32_t>(m_channels.size());
    return hr;
}

HRESULT CSimDevice::GetChannel(std::int32_t index, IQvDeviceChannel** channel)
{
    const HRESULT hr = Enter("GetChannel", channel);
    if (FAILED(hr))
        return hr;
    *channel = nullptr;
    if (index < 0 || index >= static_cast<std::int32_t>(m_channels.size()))
        return E_INVALIDARG;
    // The copy adds a reference and Detach passes it to the caller, who must release it.
    ComPtr<IQvDeviceChannel> result = m_channels[static_cast<std::size_t>(index)];
    *channel = result.Detach();
    return S_OK;
}

HRESULT CSimDevice::GetBlocksPerSecond(std::int32_t* blocksPerSecond)
{
    const HRESULT hr = Enter("GetBlocksPerSecond", blocksPerSecond);
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(m_lock);
    // The rate the device sends at from the next ConfigurationDone on: the caller reads it to lay out
    // that configuration.
    TakeDriftedBlockRate();
    *blocksPerSecond = m_pendingBlocksPerSecond;
    return S_OK;
}

HRESULT CSimDevice::GetCapabilities(BSTR* capabilities)
{
    const HRESULT hr = Enter("GetCapabilities", capabilities);
    if (SUCCEEDED(hr))
        *capabilities = m_capabilities;
    return hr;
}

HRESULT CSimDevice::CalibrateChannel(std::int32_t index)
{
    const HRESULT hr = Enter("CalibrateChannel");
    if (FAILED(hr))
        return hr;
    if (index < 0 || index >= static_cast<std::int32_t>(m_channels.size()))
        return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    // Only selects the channel; GetCalibrationValue works out the reading each time it is asked.
    m_calChannel = index;
    return S_OK;
}

HRESULT CSimDevice::GetCalibrationValue(float* value)
{
    const HRESULT hr = Enter("GetCalibrationValue", value);
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(m_lock);
    if (m_calChannel < 0)
        return E_UNEXPECTED; // no calibration was started
    const CSimDeviceChannel& channel = *m_channels[static_cast<std::size_t>(m_calChannel)];
    const SimChannelSettings settings = channel.Settings();
    const double seconds = DeviceSeconds(Now());
    // A channel with a rate of 0 is read as if it took one sample a second, so its sample number
    // still advances with time.
    const auto sample = static_cast<std::int64_t>(seconds * std::max(1, settings.sampleRate));
    // The value is turned back into the sensor's reading, and no calibration override is applied
    // to it.
    const double reading =
        CSimSignals::Value(channel.Input(), m_calChannel, settings.range, seconds, sample, m_calSignal);
    *value = static_cast<float>(CSimSignals::RawReading(channel.Input(), reading));
    return S_OK;
}

HRESULT CSimDevice::SendText(const BSTR& text)
{
    const HRESULT hr = Enter("SendText");
    if (FAILED(hr))
        return hr;
    std::vector<std::string> words = Split(Trim(text), ' ');
    // Repeated blanks must not count as words, since the commands below are told apart by their
    // exact number of words.
    std::erase_if(words, [](const std::string& word) { return word.empty(); });
    std::lock_guard guard(m_lock);
    if (words.size() == 1 && EqualsNoCase(words[0], kSimCommandImpedance))
    {
        m_impedanceRequested = true;
        return S_OK;
    }
    if (words.size() == 3 && EqualsNoCase(words[0], kSimCommandEvent))
    {
        // As with the impedance command, the work is left to the next Pump; S_OK means only that
        // the text was understood.
        m_requestedEvents.emplace_back(ParseLeadingInt(words[1]), ParseLeadingInt(words[2]));
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT CSimDevice::SetOptionFlag(std::int32_t flag)
{
    // The option is the impedance-check mode: a reading every second while it is on.
    HRESULT hr = Enter("SetOptionFlag");
    if (SUCCEEDED(hr) && flag != 0 && flag != 1)
        hr = E_INVALIDARG;
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(m_lock);
    const bool on = flag == 1;
    // Setting the mode again while it is on asks for no extra reading.
    if (on && !m_impedanceMode)
        m_impedanceRequested = true; // the first reading at once
    m_impedanceMode = on;
    return S_OK;
}

// --- Impedances ---

void CSimDevice::MeasureImpedances(std::int64_t now)
{
    // Clearing the request and noting the time here lets a requested reading also restart the
    // interval of the mode.
    m_impedanceRequested = false;
    m_lastImpedanceTick = now;
    const double seconds = DeviceSeconds(now);
    // One value per input in ohms; -1 for an input that does not measure impedance.
    m_impedances.assign(m_model.inputs.size(), -1.0f);
    // Input 3 gets 2000 + 3 * 1100 = 5300 ohms, give or take up to 400 as the sine moves. The base
    // value repeats after nine inputs.
    for (std::size_t i = 0; i < m_model.inputs.size(); ++i)
        if (m_model.inputs[i].impedance)
            m_impedances[i] =
                static_cast<float>(std::round(2000.0 + 1100.0 * static_cast<double>(i % 9) +
                                              400.0 * std::sin(seconds / 20.0 + static_cast<double>(i))));
}

HRESULT CSimDevice::GetImpedances(SafeArray** impedances)
{
    const HRESULT hr = Enter("GetImpedances", impedances);
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(m_lock);
    *impedances = nullptr;
    // Unlike an empty block queue this answers S_OK, so the caller has to test the array for null.
    if (m_impedances.empty())
        return S_OK; // no reading waiting
    SafeArray* array = SafeArray::CreateVector(VT_R4, 0, static_cast<unsigned long>(m_impedances.size()));
    void* data = nullptr;
    if (!array || FAILED(array->AccessData(&data)))
    {
        SafeArray::Destroy(array);
        return E_OUTOFMEMORY;
    }
    std::copy(m_impedances.begin(), m_impedances.end(), static_cast<float*>(data));
    array->UnaccessData();
    // Each reading is handed out once; another call before the next measurement finds none.
    m_impedances.clear();
    *impedances = array;
    return S_OK;
}

HRESULT CSimDevice::FindConnectionPoint(const IID& iid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    if (iid != _IQvDevEvents::kIid)
        return CONNECT_E_NOCONNECTION;
    // The caller gets its own reference, so the point can outlive the device.
    ComPtr<IConnectionPoint> result = m_eventPoint;
    *point = result.Detach();
    return S_OK;
}
