#pragma once

#include "components/simdevice/SimDeviceChannel.h"
#include "components/simdevice/SimInputs.h"
#include "platform/com/ConnectionPoint.h"
#include "recording/QvDevice.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class CSimCallFaults;
class CSimCalibration;
class CSimCalibrationStore;
class SimClock;

// Test access to a simulated device; a query for it also reaches a device made through a class registry.
class ISimDeviceControl : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{C41E7B2A-93D5-4B8F-A06C-5E21F7D9B384}");

    // The time the device produces against; null restores real time.
    virtual void SetClock(std::shared_ptr<SimClock> clock) = 0;
    // Whether the device starts its own timer thread when a sink connects (it does unless told here).
    // Without it, Pump drives the device.
    virtual void SetTimerThread(bool run) = 0;
    // One tick of the device, on the calling thread: the connection event, the blocks that are due with
    // their data event, impedance readings and requested events.
    virtual void Pump() = 0;
    // Takes effect with the next ConfigurationDone; GetBlocksPerSecond reports it at once. At least 1.
    virtual HRESULT SetBlocksPerSecond(std::int32_t blocksPerSecond) = 0;
    // The next block's sequence number jumps by `skipped` (modulo 2^32), as after blocks lost on the way.
    virtual void InjectSequenceGap(std::int32_t skipped) = 0;
    // Blocks come at this fraction of the real rate (0.5: half as many per second).
    virtual void SetRateFactor(double factor) = 0;
    // The next `times` calls of `call` answer `result` (-1 times: every call). Calls are named by method,
    // channel methods as "Channel.<method>", the connection as "Advise".
    virtual void FailCall(const std::string& call, HRESULT result, int times) = 0;
    // The device takes a rate and then works with another, saying so only when read back: input `input`,
    // given `given` samples a second, records at `recorded` (GetSampleRate reports it, the blocks carry it)
    // and, unless `blocksPerSecond` is 0, the device goes over to that many blocks a second, as
    // SetBlocksPerSecond does. Holds until arranged anew for the input; `given` 0 ends it.
    virtual void DriftRate(std::int32_t input, std::int32_t given, std::int32_t recorded,
                           std::int32_t blocksPerSecond) = 0;
    // Fires an event with the next tick.
    virtual void RaiseEvent(std::int32_t code, std::int32_t value) = 0;

protected:
    ~ISimDeviceControl() = default;
};

// Texts SendText understands.
constexpr char kSimCommandImpedance[] = "IMPEDANCE"; // one impedance reading (event DEVEVT_IMPEDANCE)
constexpr char kSimCommandEvent[] = "EVENT";         // "EVENT <code> <value>": fires that event

class CSimEventPoint;

// A simulated recording device of one model. It produces data blocks against its clock once a
// configuration is applied, and fires its events from its own timer thread; the connection point
// delivers each on the thread that advised the sink.
class CSimDevice final : public ComObject<IQvDevice, IConnectionPointContainer, ISimDeviceControl>
{
public:
    static constexpr std::int32_t kDefaultBlocksPerSecond = 10;
    // Blocks the device holds before the oldest are lost.
    static constexpr std::int32_t kBufferSeconds = 10;
    static constexpr std::int32_t kImpedanceIntervalMs = 1000;

    explicit CSimDevice(const SimDeviceModel& model);
    ~CSimDevice() override;

    // IQvDevice
    HRESULT GetChannelCount(std::int32_t* count) override;
    HRESULT GetChannel(std::int32_t index, IQvDeviceChannel** channel) override;
    HRESULT GetNextDataBlock(SafeArray** block) override;
    HRESULT ConfigurationDone(std::int32_t flag) override;
    HRESULT GetBlocksPerSecond(std::int32_t* blocksPerSecond) override;
    HRESULT GetCapabilities(BSTR* capabilities) override;
    HRESULT CalibrateChannel(std::int32_t index) override;
    HRESULT GetCalibrationValue(float* value) override;
    HRESULT SendText(const BSTR& text) override;
    HRESULT SetOptionFlag(std::int32_t flag) override;
    HRESULT GetImpedances(SafeArray** impedances) override;
    HRESULT GetProperty(const BSTR& name, Variant* value) override;
    HRESULT SetProperty(const BSTR& name, Variant* value) override;

    // IConnectionPointContainer
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;

    // ISimDeviceControl
    void SetClock(std::shared_ptr<SimClock> clock) override;
    void SetTimerThread(bool run) override;
    void Pump() override;
    HRESULT SetBlocksPerSecond(std::int32_t blocksPerSecond) override;
    void InjectSequenceGap(std::int32_t skipped) override;
    void SetRateFactor(double factor) override;
    void FailCall(const std::string& call, HRESULT result, int times) override;
    void DriftRate(std::int32_t input, std::int32_t given, std::int32_t recorded,
                   std::int32_t blocksPerSecond) override;
    void RaiseEvent(std::int32_t code, std::int32_t value) override;

    const SimDeviceModel& Model() const { return m_model; }
    // True once the program switched the radio off (read once the data thread let the device go).
    bool IsRadioDisabled() const { return m_radioDisabled; }
    // What the device sends as sample `index` of `input` in the block numbered `sequence`, as it is
    // configured now; none for an input it does not send or an index beyond the input's samples per block.
    std::optional<float> SentSample(std::int32_t input, std::int32_t sequence, std::int32_t index) const;

private:
    struct LayoutEntry
    {
        std::int32_t input = 0;
        std::int32_t words = 0;
        float range = 0.0f;
    };
    struct ArrayDeleter
    {
        void operator()(SafeArray* array) const { SafeArray::Destroy(array); }
    };
    using Block = std::unique_ptr<SafeArray, ArrayDeleter>;
    using Event = std::pair<std::int32_t, std::int32_t>;

    // The arranged failure of the call, E_POINTER for a null out-parameter, else S_OK.
    HRESULT Enter(const char* call);
    HRESULT Enter(const char* call, const void* out);
    void OnAdvise();
    struct TimerControl
    {
        std::mutex lock;
        std::condition_variable wake;
        bool stop = false;
    };
    void StartTimerThread();
    void StopTimerThread();
    void TimerLoop(const std::shared_ptr<TimerControl>& control);

    // Under m_lock.
    std::int64_t Now() const;
    // A block rate a drifted input moved the device to becomes the one it goes over to.
    void TakeDriftedBlockRate();
    void ProduceDue(std::int64_t now, std::vector<Event>* events);
    Block MakeBlock(std::int32_t sequence) const;
    float SampleValue(const LayoutEntry& entry, const CSimCalibration* calibration, std::int32_t sequence,
                      std::int32_t index) const;
    void MeasureImpedances(std::int64_t now);
    double DeviceSeconds(std::int64_t now) const { return static_cast<double>(now - m_startTick) / 1000.0; }

    // Properties (SimDeviceProperties.cpp), under m_lock.
    HRESULT ReadProperty(const std::string& name, Variant* value);
    HRESULT WriteProperty(const std::string& name, Variant* value);

    const SimDeviceModel& m_model;
    const std::string m_capabilities;
    std::shared_ptr<CSimCallFaults> m_faults;
    std::shared_ptr<CSimCalibrationStore> m_calibrations;
    std::vector<ComPtr<CSimDeviceChannel>> m_channels;
    ComPtr<CSimEventPoint> m_eventPoint;

    mutable std::mutex m_lock;
    std::shared_ptr<SimClock> m_clock;
    std::int64_t m_startTick = 0; // device time 0
    bool m_runTimer = true;
    std::thread m_timer;
    // Shared with the timer thread, which may outlive the device by the rest of one tick.
    std::shared_ptr<TimerControl> m_timerControl;

    // Data.
    std::int32_t m_blocksPerSecond = kDefaultBlocksPerSecond;
    std::int32_t m_pendingBlocksPerSecond = kDefaultBlocksPerSecond;
    bool m_connectPending = false;
    bool m_configured = false;
    std::vector<LayoutEntry> m_layout;
    std::int32_t m_wordsPerBlock = 1;
    std::int64_t m_baseTick = 0;     // when the current rate began
    std::int64_t m_baseProduced = 0; // blocks due at m_baseTick
    std::int64_t m_produced = 0;     // blocks made (or lost to a full buffer) since the configuration
    std::int32_t m_nextSequence = 0;
    std::int32_t m_pendingGap = 0;
    double m_rateFactor = 1.0;
    std::deque<Block> m_blocks;
    std::vector<Event> m_requestedEvents;

    // Calibration and impedance.
    std::int32_t m_calChannel = -1;
    bool m_impedanceMode = false;
    bool m_impedanceRequested = false;
    std::int64_t m_lastImpedanceTick = 0;
    std::vector<float> m_impedances; // the reading not yet collected; empty for none

    // Device state behind the properties.
    std::string m_customSettings;
    bool m_calSignal = false;
    bool m_customConfig = false;
    bool m_ambulatoryRecording = false;
    std::int64_t m_ambulatoryStartTick = 0;
    bool m_studyExists = false;
    bool m_radioDisabled = false;
    float m_impedanceThreshold = 10000.0f; // ohms
    bool m_timeSyncRequested = false;
};
