/*
 * Plays a recording device and its inputs in memory, so that calling code can run without a
 * driver. The device makes one channel object per given spec, and all of them write to one log,
 * which keeps the order of calls across device and channels. An interface call is logged first and
 * can be failed there, before arguments are checked or state changes, so a failed call leaves
 * everything as it was. Public fields and the plain helpers bypass the log; a test prepares
 * answers and looks at results through them.
 */
#pragma once

#include "recording/QvDevice.h"
#include "tests/fakes/FakeCalls.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A stand-in for a device driver in callers' tests: N inputs with the settings a test gives them, a
// settable block rate, queued data blocks and named properties. Every call is logged
// ("IQvDevice::GetBlocksPerSecond", "IQvDeviceChannel::SetSampleRate(256)") and the calls a test names
// fail (FakeCalls::Fail). Events are not fired: a test calls its sink itself.

// The settings of one fake input.
struct FakeChannelSpec
{
    std::string name;
    std::int32_t sampleRate = 256;
    std::int32_t type = 0;
    std::string unit = "V";
    float range = 1.0f;
    float highPass = 0.0f;
    float upper = 0.0f;
    float lower = 0.0f;
    // Empty for an input without steps. The step count is taken from this size and not kept
    // separately.
    std::vector<std::string> steps;
};

// One input, whose getters and setters work straight on its own copy of the spec. Values are
// stored unchecked, even a negative rate or a lower limit above the upper one; only step indices
// and a negative step count get special treatment.
class FakeQvDeviceChannel final : public fake_detail::FakeObject<IQvDeviceChannel>
{
public:
    FakeQvDeviceChannel(std::shared_ptr<FakeCalls> calls, FakeChannelSpec spec)
        : FakeObject(std::move(calls)), m_spec(std::move(spec))
    {
    }

    // Get and Put deduce one type from the field and the argument together, so a field of the spec
    // must have exactly the type its interface method uses.
    HRESULT GetType(std::int32_t* v) override { return Get("IQvDeviceChannel::GetType", m_spec.type, v); }
    HRESULT SetType(std::int32_t v) override { return Put("IQvDeviceChannel::SetType", m_spec.type, v); }
    HRESULT GetSampleRate(std::int32_t* v) override
    {
        return Get("IQvDeviceChannel::GetSampleRate", m_spec.sampleRate, v);
    }
    // A failed put is logged with its value but not stored: with a rule for this call,
    // SetSampleRate(512) on a default spec appears in the log and GetSampleRate still gives 256.
    HRESULT SetSampleRate(std::int32_t v) override
    {
        return Put("IQvDeviceChannel::SetSampleRate", m_spec.sampleRate, v);
    }
    HRESULT GetRange(float* v) override { return Get("IQvDeviceChannel::GetRange", m_spec.range, v); }
    HRESULT SetRange(float v) override { return Put("IQvDeviceChannel::SetRange", m_spec.range, v); }
    HRESULT GetHighPassFilter(float* v) override
    {
        return Get("IQvDeviceChannel::GetHighPassFilter", m_spec.highPass, v);
    }
    HRESULT SetHighPassFilter(float v) override
    {
        return Put("IQvDeviceChannel::SetHighPassFilter", m_spec.highPass, v);
    }
    HRESULT GetUpper(float* v) override { return Get("IQvDeviceChannel::GetUpper", m_spec.upper, v); }
    HRESULT SetUpper(float v) override { return Put("IQvDeviceChannel::SetUpper", m_spec.upper, v); }
    HRESULT GetLower(float* v) override { return Get("IQvDeviceChannel::GetLower", m_spec.lower, v); }
    HRESULT SetLower(float v) override { return Put("IQvDeviceChannel::SetLower", m_spec.lower, v); }
    HRESULT GetCalibrationXml(BSTR* v) override
    {
        return Get("IQvDeviceChannel::GetCalibrationXml", m_calibrationXml, v);
    }
    HRESULT SetCalibrationXml(const BSTR& v) override
    {
        return Put("IQvDeviceChannel::SetCalibrationXml", m_calibrationXml, v);
    }
    // BSTR is the same type as std::string here, which lets Get copy the spec's text directly.
    HRESULT GetName(BSTR* v) override { return Get("IQvDeviceChannel::GetName", m_spec.name, v); }
    HRESULT SetName(const BSTR& v) override { return Put("IQvDeviceChannel::SetName", m_spec.name, v); }
    HRESULT GetStepCount(std::int32_t* v) override
    {
        return Get("IQvDeviceChannel::GetStepCount", static_cast<std::int32_t>(m_spec.steps.size()), v);
    }
    HRESULT SetStepCount(std::int32_t v) override
    {
        // Put needs a variable to write to, and the count is not a field, so this local serves;
        // after a successful Put it holds v.
        std::int32_t count = static_cast<std::int32_t>(m_spec.steps.size());
        const HRESULT hr = Put("IQvDeviceChannel::SetStepCount", count, v);
        // Shrinking drops names from the end and growing adds empty ones: three steps set to 2
        // keep the first two, set to 4 they gain one empty name. A negative count is logged as
        // given and clears the list.
        if (SUCCEEDED(hr))
            m_spec.steps.resize(static_cast<std::size_t>(std::max(count, 0)));
        return hr;
    }
    HRESULT GetStepName(std::int32_t index, BSTR* v) override
    {
        const HRESULT hr = m_calls->Enter("IQvDeviceChannel::GetStepName", fake_detail::ValueText(index));
        if (FAILED(hr))
            return hr;
        // Indices start at 0, so three steps allow 0 to 2. A bad index is already in the log at
        // this point.
        if (index < 0 || static_cast<std::size_t>(index) >= m_spec.steps.size())
            return E_INVALIDARG;
        *v = m_spec.steps[static_cast<std::size_t>(index)];
        return S_OK;
    }
    HRESULT SetStepName(std::int32_t index, const BSTR& v) override
    {
        // Index and name form one value text, so the entry reads IQvDeviceChannel::SetStepName(1,
        // "Oral").
        const HRESULT hr = m_calls->Enter("IQvDeviceChannel::SetStepName",
                                          fake_detail::ValueText(index) + ", " + fake_detail::ValueText(v));
        if (FAILED(hr))
            return hr;
        // Only existing steps can be named, so a caller must raise the count with SetStepCount
        // before it fills a longer list.
        if (index < 0 || static_cast<std::size_t>(index) >= m_spec.steps.size())
            return E_INVALIDARG;
        m_spec.steps[static_cast<std::size_t>(index)] = v;
        return S_OK;
    }
    HRESULT GetUnit(BSTR* v) override { return Get("IQvDeviceChannel::GetUnit", m_spec.unit, v); }

    // The settings, open for set-up and checks that are not logged.
    FakeChannelSpec m_spec;
    std::string m_calibrationXml;
};

class FakeQvDevice final : public fake_detail::FakeObject<IQvDevice>
{
public:
    // Without a log argument each device gets a fresh one; pass one in to see its calls in
    // sequence with those of other fakes.
    FakeQvDevice(const std::vector<FakeChannelSpec>& channels, std::int32_t blocksPerSecond,
                 std::shared_ptr<FakeCalls> calls = std::make_shared<FakeCalls>())
        : FakeObject(calls), m_blocksPerSecond(blocksPerSecond)
    {
        // The channels need the same log, which is why calls is copied into the base above; had it
        // been moved, it would be empty here.
        for (const FakeChannelSpec& spec : channels)
            m_channels.push_back(MakeComObject<FakeQvDeviceChannel>(calls, spec));
    }

    HRESULT GetChannelCount(std::int32_t* count) override
    {
        return Get("IQvDevice::GetChannelCount", static_cast<std::int32_t>(m_channels.size()), count);
    }
    HRESULT GetChannel(std::int32_t index, IQvDeviceChannel** channel) override
    {
        const HRESULT hr = m_calls->Enter("IQvDevice::GetChannel", fake_detail::ValueText(index));
        if (FAILED(hr))
            return hr;
        if (index < 0 || static_cast<std::size_t>(index) >= m_channels.size())
            return E_INVALIDARG;
        // CopyTo fills a pointer to the interface, so the fake is converted first. The caller gets
        // a reference of its own to the same channel each time, and settings it writes show up in
        // Channel().
        return ComPtr<IQvDeviceChannel>(m_channels[static_cast<std::size_t>(index)]).CopyTo(channel);
    }
    // The oldest queued block as a new VT_I4 vector; S_FALSE and no array when none is queued.
    HRESULT GetNextDataBlock(SafeArray** block) override
    {
        const HRESULT hr = m_calls->Enter("IQvDevice::GetNextDataBlock");
        // Returns before the queue is touched, so after a failure set by a test the block is still
        // there for the next call.
        if (FAILED(hr))
            return hr;
        if (m_blocks.empty())
            return S_FALSE;
        // Moved out first, because pop_front destroys the queue's entry while the words are still
        // needed below.
        const std::vector<std::int32_t> words = std::move(m_blocks.front());
        m_blocks.pop_front();
        *block = SafeArray::CreateVector(VT_I4, 0, static_cast<unsigned long>(words.size()));
        for (std::size_t i = 0; i < words.size(); ++i)
            (*block)->PutElement({static_cast<long>(i)}, &words[i]);
        return S_OK;
    }
    HRESULT ConfigurationDone(std::int32_t flag) override
    {
        return m_calls->Enter("IQvDevice::ConfigurationDone", fake_detail::ValueText(flag));
    }
    HRESULT GetBlocksPerSecond(std::int32_t* v) override
    {
        return Get("IQvDevice::GetBlocksPerSecond", m_blocksPerSecond, v);
    }
    HRESULT GetCapabilities(BSTR* v) override { return Get("IQvDevice::GetCapabilities", m_capabilities, v); }
    // The index is not compared with the channel count and m_calibrationValue does not change; a
    // test sets that value itself.
    HRESULT CalibrateChannel(std::int32_t index) override
    {
        return m_calls->Enter("IQvDevice::CalibrateChannel", fake_detail::ValueText(index));
    }
    HRESULT GetCalibrationValue(float* v) override
    {
        return Get("IQvDevice::GetCalibrationValue", m_calibrationValue, v);
    }
    HRESULT SendText(const BSTR& text) override
    {
        return m_calls->Enter("IQvDevice::SendText", fake_detail::ValueText(text));
    }
    HRESULT SetOptionFlag(std::int32_t flag) override
    {
        return m_calls->Enter("IQvDevice::SetOptionFlag", fake_detail::ValueText(flag));
    }
    // A VT_R4 vector of the set impedances; no array when none are set.
    HRESULT GetImpedances(SafeArray** impedances) override
    {
        const HRESULT hr = m_calls->Enter("IQvDevice::GetImpedances");
        if (FAILED(hr))
            return hr;
        *impedances = nullptr;
        // Unlike an empty block queue this is a plain success, so a caller has to look at the
        // pointer and not just at the result.
        if (m_impedances.empty())
            return S_OK;
        *impedances = SafeArray::CreateVector(VT_R4, 0, static_cast<unsigned long>(m_impedances.size()));
        for (std::size_t i = 0; i < m_impedances.size(); ++i)
            (*impedances)->PutElement({static_cast<long>(i)}, &m_impedances[i]);
        return S_OK;
    }
    // DISP_E_MEMBERNOTFOUND for a property that was never set.
    HRESULT GetProperty(const BSTR& name, Variant* value) override
    {
        const HRESULT hr = m_calls->Enter("IQvDevice::GetProperty", fake_detail::ValueText(name));
        if (FAILED(hr))
            return hr;
        const auto found = m_properties.find(name);
        if (found == m_properties.end())
            return DISP_E_MEMBERNOTFOUND;
        *value = found->second;
        return S_OK;
    }
    HRESULT SetProperty(const BSTR& name, Variant* value) override
    {
        const HRESULT hr = m_calls->Enter("IQvDevice::SetProperty", fake_detail::ValueText(name));
        // A null value is stored as an empty Variant, so the name exists from then on and
        // GetProperty succeeds for it.
        if (SUCCEEDED(hr))
            m_properties[name] = value ? *value : Variant();
        return hr;
    }

    // Throws std::out_of_range for an index without a channel.
    FakeQvDeviceChannel& Channel(std::size_t index) { return *m_channels.at(index); }
    void QueueBlock(std::vector<std::int32_t> words) { m_blocks.push_back(std::move(words)); }
    FakeCalls& Calls() { return *m_calls; }

    // Open for set-up and checks that are not logged.
    std::int32_t m_blocksPerSecond;
    std::string m_capabilities;
    float m_calibrationValue = 0.0f;
    std::vector<float> m_impedances;
    std::map<std::string, Variant> m_properties;

private:
    // Filled only in the constructor, so the channel count of a device stays fixed.
    std::vector<ComPtr<FakeQvDeviceChannel>> m_channels;
    std::deque<std::vector<std::int32_t>> m_blocks;
};
