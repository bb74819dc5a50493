/*
 * Answers the program's reads and writes of one input's settings. Each call first passes Enter,
 * which asks the shared fault list for an arranged answer; only then are arguments judged and
 * m_settings touched under m_lock. Read and Write do this for plain members through a pointer to
 * member, while the steps and the calibration text need code of their own. Settings and
 * Calibration hand out copies taken under the same lock, so a caller can work on them without
 * holding it. m_input and m_index are fixed after construction and are read without the lock.
 */
#include "components/simdevice/SimDeviceChannel.h"

#include "components/simdevice/SimCalibration.h"
#include "components/simdevice/SimCallFaults.h"
#include "platform/NumberText.h"
#include "platform/XmlDom.h"

#include <algorithm>
#include <cmath>

namespace
{
template <class T> bool Offers(const std::vector<T>& offered, float value)
{
    // The offered value is narrowed to float before the comparison. An offered 0.1 is a double
    // that differs from 0.1f, so comparing in double would refuse a range the input does offer. A
    // NaN equals nothing and is refused.
    return std::any_of(offered.begin(), offered.end(),
                       [value](T candidate) { return static_cast<float>(candidate) == value; });
}

template <class T> T At(const std::vector<T>& values, int index)
{
    // An index outside the list, index 0 of an empty list included, gives a zero value instead of
    // reading past the end.
    return index >= 0 && index < static_cast<int>(values.size()) ? values[index] : T{};
}

// A calibration text the device keeps: well-formed XML whose root is CALIBRATION.
bool IsCalibrationText(const std::string& text)
{
    XmlDocument document;
    if (!document.LoadXml(text))
        return false;
    const XmlNode root = document.DocumentElement();
    return root && root.Name() == "CALIBRATION";
}
} // namespace

CSimDeviceChannel::CSimDeviceChannel(const SimInputSpec& input, std::int32_t index,
                                     std::shared_ptr<CSimCalibrationStore> store,
                                     std::shared_ptr<CSimCallFaults> faults)
    : m_input(input), m_index(index), m_store(std::move(store)), m_faults(std::move(faults))
{
    m_settings.type = input.type;
    // The first entry of each offered list is the starting value: an input offering 100, 200, 500
    // and 1000 starts at 100.
    m_settings.sampleRate = At(input.sampleRates, 0);
    m_settings.range = static_cast<float>(At(input.ranges, 0));
    m_settings.highPassFilter = static_cast<float>(At(input.highPassFilters, 0));
    m_settings.upper = static_cast<float>(input.upper);
    m_settings.lower = static_cast<float>(input.lower);
    m_settings.name = input.name;
    m_settings.steps = input.steps;
    if (m_store)
        m_settings.calibrationXml = m_store->Text(index);
    // Text and parsed form are set together here and in SetCalibrationXml, so Settings and
    // Calibration describe the same override.
    m_calibration = CSimCalibration::FromText(m_settings.calibrationXml);
}

SimChannelSettings CSimDeviceChannel::Settings() const
{
    std::lock_guard guard(m_lock);
    return m_settings;
}

std::shared_ptr<const CSimCalibration> CSimDeviceChannel::Calibration() const
{
    std::lock_guard guard(m_lock);
    return m_calibration;
}

HRESULT CSimDeviceChannel::Enter(const char* call) const
{
    // The prefix must match the names given to FailCall: a failure arranged for "Channel.GetRange"
    // is found only if GetRange passes exactly "GetRange" here.
    return m_faults->Check(std::string("Channel.") + call);
}

HRESULT CSimDeviceChannel::Enter(const char* call, const void* out) const
{
    // The arranged failure comes before the pointer check, so it is also the answer to a call with
    // a null pointer.
    const HRESULT hr = Enter(call);
    if (FAILED(hr))
        return hr;
    return out ? S_OK : E_POINTER;
}

template <class T>
HRESULT CSimDeviceChannel::Read(const char* call, T* out, T SimChannelSettings::*field) const
{
    // On failure the caller's variable stays as it was. The fault list is asked before m_lock is
    // taken.
    const HRESULT hr = Enter(call, out);
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(m_lock);
    *out = m_settings.*field;
    return S_OK;
}

template <class T>
HRESULT CSimDeviceChannel::Write(const char* call, bool valid, T SimChannelSettings::*field, T value)
{
    // An arranged failure wins over E_INVALIDARG, and either one leaves the old setting in place.
    HRESULT hr = Enter(call);
    if (SUCCEEDED(hr) && !valid)
        hr = E_INVALIDARG;
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(m_lock);
    m_settings.*field = std::move(value);
    return S_OK;
}

HRESULT CSimDeviceChannel::GetType(std::int32_t* type)
{
    return Read("GetType", type, &SimChannelSettings::type);
}

HRESULT CSimDeviceChannel::SetType(std::int32_t type)
{
    // All three types are accepted whatever type the input started with, so a voltage input can be
    // switched to 1, the type Linear inputs start with.
    return Write("SetType", type >= 0 && type <= 2, &SimChannelSettings::type, type);
}

HRESULT CSimDeviceChannel::GetSampleRate(std::int32_t* samplesPerSecond)
{
    return Read("GetSampleRate", samplesPerSecond, &SimChannelSettings::sampleRate);
}

HRESULT CSimDeviceChannel::SetSampleRate(std::int32_t samplesPerSecond)
{
    const auto& rates = m_input.sampleRates;
    const bool offered = std::find(rates.begin(), rates.end(), samplesPerSecond) != rates.end();
    // RateTaken may put another rate in place of the one asked for, as DriftRate arranges: given
    // 200 and recorded 199, the call succeeds but GetSampleRate then reports 199. A rate that is
    // not offered never reaches it.
    return Write("SetSampleRate", offered, &SimChannelSettings::sampleRate,
                 offered ? m_faults->RateTaken(m_index, samplesPerSecond) : samplesPerSecond);
}

HRESULT CSimDeviceChannel::GetRange(float* range)
{
    return Read("GetRange", range, &SimChannelSettings::range);
}

HRESULT CSimDeviceChannel::SetRange(float range)
{
    return Write("SetRange", Offers(m_input.ranges, range), &SimChannelSettings::range, range);
}

HRESULT CSimDeviceChannel::GetHighPassFilter(float* filter)
{
    return Read("GetHighPassFilter", filter, &SimChannelSettings::highPassFilter);
}

HRESULT CSimDeviceChannel::SetHighPassFilter(float filter)
{
    return Write("SetHighPassFilter", Offers(m_input.highPassFilters, filter),
                 &SimChannelSettings::highPassFilter, filter);
}

HRESULT CSimDeviceChannel::GetUpper(float* upper)
{
    return Read("GetUpper", upper, &SimChannelSettings::upper);
}

HRESULT CSimDeviceChannel::SetUpper(float upper)
{
    // NaN and infinities are refused. The value is not compared with the lower limit, so the
    // program can write the two limits in either order.
    return Write("SetUpper", std::isfinite(upper), &SimChannelSettings::upper, upper);
}

HRESULT CSimDeviceChannel::GetLower(float* lower)
{
    return Read("GetLower", lower, &SimChannelSettings::lower);
}

HRESULT CSimDeviceChannel::SetLower(float lower)
{
    return Write("SetLower", std::isfinite(lower), &SimChannelSettings::lower, lower);
}

HRESULT CSimDeviceChannel::GetCalibrationXml(BSTR* text)
{
    return Read("GetCalibrationXml", text, &SimChannelSettings::calibrationXml);
}

HRESULT CSimDeviceChannel::SetCalibrationXml(const BSTR& text)
{
    // An empty text deletes the override; anything else must be a calibration.
    HRESULT hr = Enter("SetCalibrationXml");
    // The empty text must skip the XML check, which it could not pass, because it is the way to
    // remove an override.
    if (SUCCEEDED(hr) && !text.empty() && !IsCalibrationText(text))
        hr = E_INVALIDARG;
    if (FAILED(hr))
        return hr;
    // The lock is held across the store's Put, so two writers cannot leave one text in the store
    // and the other in m_settings. Put comes before the assignments, so a failure keeps the
    // earlier override here.
    std::lock_guard guard(m_lock);
    // The device keeps what it was told across runs; an override it could not keep is not taken.
    if (m_store && !m_store->Put(m_index, text))
        return E_FAIL;
    m_settings.calibrationXml = text;
    // A new object replaces the old one instead of changing it. Whoever still holds the pointer
    // from Calibration goes on with the complete earlier override.
    m_calibration = CSimCalibration::FromText(text);
    return S_OK;
}

HRESULT CSimDeviceChannel::GetName(BSTR* name)
{
    return Read("GetName", name, &SimChannelSettings::name);
}

HRESULT CSimDeviceChannel::SetName(const BSTR& name)
{
    return Write("SetName", true, &SimChannelSettings::name, name);
}

HRESULT CSimDeviceChannel::GetStepCount(std::int32_t* count)
{
    const HRESULT hr = Enter("GetStepCount", count);
    if (FAILED(hr))
        return hr;
    // Read cannot serve here, since the count is derived from the list and is not a member of its
    // own.
    std::lock_guard guard(m_lock);
    *count = static_cast<std::int32_t>(m_settings.steps.size());
    return S_OK;
}

HRESULT CSimDeviceChannel::SetStepCount(std::int32_t count)
{
    HRESULT hr = Enter("SetStepCount");
    if (SUCCEEDED(hr) && (count < 0 || count > kMaxSteps))
        hr = E_INVALIDARG;
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(m_lock);
    auto& steps = m_settings.steps;
    // Only missing steps get a default name: going from 5 to 7 adds "Step 6" and "Step 7". When
    // the count shrinks the loop does not run.
    for (auto i = static_cast<std::int32_t>(steps.size()); i < count; ++i)
        steps.push_back("Step " + FormatInt(i + 1));
    // Going from 5 to 2 drops the last three names; raising the count again brings default names,
    // not the dropped ones.
    steps.resize(static_cast<std::size_t>(count));
    return S_OK;
}

HRESULT CSimDeviceChannel::GetStepName(std::int32_t index, BSTR* name)
{
    const HRESULT hr = Enter("GetStepName", name);
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(m_lock);
    // The bound is checked under the lock because SetStepCount on another thread can shorten the
    // list.
    if (index < 0 || index >= static_cast<std::int32_t>(m_settings.steps.size()))
        return E_INVALIDARG;
    *name = m_settings.steps[static_cast<std::size_t>(index)];
    return S_OK;
}

HRESULT CSimDeviceChannel::SetStepName(std::int32_t index, const BSTR& name)
{
    const HRESULT hr = Enter("SetStepName");
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(m_lock);
    if (index < 0 || index >= static_cast<std::int32_t>(m_settings.steps.size()))
        return E_INVALIDARG;
    m_settings.steps[static_cast<std::size_t>(index)] = name;
    return S_OK;
}

HRESULT CSimDeviceChannel::GetUnit(BSTR* unit)
{
    const HRESULT hr = Enter("GetUnit", unit);
    // No lock is needed, as the unit belongs to the constant input description and has no setter.
    if (FAILED(hr))
        return hr;
    *unit = m_input.unit;
    return S_OK;
}
