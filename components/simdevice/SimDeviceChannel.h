#pragma once

#include "components/simdevice/SimInputs.h"
#include "platform/com/ComObject.h"
#include "recording/QvDevice.h"

#include <memory>
#include <mutex>

class CSimCallFaults;
class CSimCalibration;
class CSimCalibrationStore;

// The current settings of one input of a simulated device.
struct SimChannelSettings
{
    std::int32_t type = 0;
    std::int32_t sampleRate = 0;
    float range = 0.0f;
    float highPassFilter = 0.0f;
    float upper = 0.0f;
    float lower = 0.0f;
    std::string name;
    std::vector<std::string> steps;
    std::string calibrationXml; // the override the program handed over; empty for none
};

// One input of a simulated device as the program reads and writes it. Settings outside what the input
// offers are refused with E_INVALIDARG, as an amplifier would refuse them. Thread-safe.
class CSimDeviceChannel final : public ComObject<IQvDeviceChannel>
{
public:
    static constexpr std::int32_t kMaxSteps = 10;

    // The input at `index` of its device; its calibration override comes from `store` (none without one)
    // and every new one goes to it.
    CSimDeviceChannel(const SimInputSpec& input, std::int32_t index, std::shared_ptr<CSimCalibrationStore> store,
                      std::shared_ptr<CSimCallFaults> faults);

    HRESULT GetType(std::int32_t* type) override;
    HRESULT SetType(std::int32_t type) override;
    HRESULT GetSampleRate(std::int32_t* samplesPerSecond) override;
    HRESULT SetSampleRate(std::int32_t samplesPerSecond) override;
    HRESULT GetRange(float* range) override;
    HRESULT SetRange(float range) override;
    HRESULT GetHighPassFilter(float* filter) override;
    HRESULT SetHighPassFilter(float filter) override;
    HRESULT GetUpper(float* upper) override;
    HRESULT SetUpper(float upper) override;
    HRESULT GetLower(float* lower) override;
    HRESULT SetLower(float lower) override;
    HRESULT GetCalibrationXml(BSTR* text) override;
    HRESULT SetCalibrationXml(const BSTR& text) override;
    HRESULT GetName(BSTR* name) override;
    HRESULT SetName(const BSTR& name) override;
    HRESULT GetStepCount(std::int32_t* count) override;
    HRESULT SetStepCount(std::int32_t count) override;
    HRESULT GetStepName(std::int32_t index, BSTR* name) override;
    HRESULT SetStepName(std::int32_t index, const BSTR& name) override;
    HRESULT GetUnit(BSTR* unit) override;

    const SimInputSpec& Input() const { return m_input; }
    SimChannelSettings Settings() const;
    // The override the input's values go through; null for none.
    std::shared_ptr<const CSimCalibration> Calibration() const;

private:
    // The arranged failure of the call, E_POINTER for a null out-parameter, else S_OK.
    HRESULT Enter(const char* call) const;
    HRESULT Enter(const char* call, const void* out) const;
    template <class T> HRESULT Read(const char* call, T* out, T SimChannelSettings::*field) const;
    // Stores a setting the input accepts (`valid`), else E_INVALIDARG.
    template <class T> HRESULT Write(const char* call, bool valid, T SimChannelSettings::*field, T value);

    const SimInputSpec& m_input;
    const std::int32_t m_index;
    std::shared_ptr<CSimCalibrationStore> m_store;
    std::shared_ptr<CSimCallFaults> m_faults;
    mutable std::mutex m_lock;
    SimChannelSettings m_settings;
    std::shared_ptr<const CSimCalibration> m_calibration;
};
