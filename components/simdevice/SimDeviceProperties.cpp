/*
 * Reads and writes the device's named properties. GetProperty and SetProperty let an arranged
 * failure answer first, then hold m_lock while ReadProperty or WriteProperty finds the name,
 * ignoring case. The readable and writable names differ, and a name outside the set in question
 * gives DISP_E_UNKNOWNNAME. Delay, recording duration and time synchronisation are worked out at
 * the moment of the call; the others come from the model or from stored members.
 */
#include "components/simdevice/SimClock.h"
#include "components/simdevice/SimDevice.h"
#include "platform/TextUtil.h"
#include "platform/com/SafeArray.h"

#include <cstdint>

namespace
{
constexpr std::int64_t kNanosecondsPerMs = 1000000;

bool Is(const std::string& name, const char* property)
{
    return EqualsNoCase(name, property);
}

// The three 32-bit values of a time-synchronisation answer: computer tick, device seconds, device
// nanoseconds.
Variant TimeSyncArray(std::int64_t tick, std::int64_t deviceMs)
{
    SafeArray* array = SafeArray::CreateVector(VT_I4, 0, 3);
    // The tick keeps only its low 32 bits: 5000000000 becomes 705032704. A device time of 12345 ms
    // becomes 12 seconds and 345000000 nanoseconds; the largest remainder, 999 ms, gives
    // 999000000, which still fits 32 bits.
    const std::int32_t values[] = {static_cast<std::int32_t>(static_cast<std::uint32_t>(tick)),
                                   static_cast<std::int32_t>(deviceMs / 1000),
                                   static_cast<std::int32_t>(deviceMs % 1000 * kNanosecondsPerMs)};
    for (long i = 0; i < 3; ++i)
        array->PutElement({i}, &values[i]);
    return Variant::Array(array);
}
} // namespace

HRESULT CSimDevice::GetProperty(const BSTR& name, Variant* value)
{
    const HRESULT hr = Enter("GetProperty", value);
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(m_lock);
    return ReadProperty(name, value);
}

HRESULT CSimDevice::SetProperty(const BSTR& name, Variant* value)
{
    // No pointer check here, because some properties are written with a null value; WriteProperty
    // decides which.
    const HRESULT hr = Enter("SetProperty");
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(m_lock);
    return WriteProperty(name, value);
}

HRESULT CSimDevice::ReadProperty(const std::string& name, Variant* value)
{
    // One clock reading serves the whole call, so the tick and the device time of a
    // time-synchronisation answer belong to the same instant.
    const std::int64_t now = Now();
    // The delay divides by m_blocksPerSecond, which must therefore stay at least 1. The default of
    // 10 gives 100 ms; 3 would give 333.
    if (Is(name, kDevicePropDriverName))
        *value = Variant(m_model.driverName);
    else if (Is(name, kDevicePropDeviceName))
        *value = Variant(m_model.deviceName);
    else if (Is(name, kDevicePropCustomSettings))
        *value = Variant(m_customSettings);
    else if (Is(name, kDevicePropDelay))
        *value = Variant(std::int32_t{1000} / m_blocksPerSecond); // one block travels before it is handed out
    else if (Is(name, kDevicePropFlashInserted))
        *value = Variant::Bool(m_model.ambulatory);
    else if (Is(name, kDevicePropStudyExists))
        *value = Variant::Bool(m_studyExists);
    else if (Is(name, kDevicePropAmbuRecording) || Is(name, kDevicePropAmbulatory))
        *value = Variant::Bool(m_ambulatoryRecording);
    else if (Is(name, kDevicePropHasTimeSync))
        *value = Variant::Bool(true);
    else if (Is(name, kDevicePropAmbuRecordDuration))
        *value =
            Variant(m_ambulatoryRecording ? static_cast<double>(now - m_ambulatoryStartTick) / 1000.0 : 0.0);
    else if (Is(name, kDevicePropTimeSync))
        *value = TimeSyncArray(now, now - m_startTick);
    else if (Is(name, kDevicePropCalSignal))
        *value = Variant::Bool(m_calSignal);
    else if (Is(name, kDevicePropCustomConfig))
        *value = Variant::Bool(m_customConfig);
    else if (Is(name, kDevicePropImpedanceThreshold))
        *value = Variant(m_impedanceThreshold);
    else
        return DISP_E_UNKNOWNNAME;
    return S_OK;
}

HRESULT CSimDevice::WriteProperty(const std::string& name, Variant* value)
{
    // Written without a value: the radio switch and the time-synchronisation request.
    if (Is(name, kDevicePropDisableRadio))
    {
        // A value passed along is ignored, so writing false switches the radio off as well.
        m_radioDisabled = true;
        return S_OK;
    }
    if (Is(name, kDevicePropTimeSync))
    {
        // A null pointer and an empty variant both count as no value.
        if (value && !value->IsEmpty())
            return DISP_E_TYPEMISMATCH;
        m_timeSyncRequested = true;
        return S_OK;
    }
    // This check has to follow the two properties above, which accept null.
    if (!value)
        return E_POINTER;
    if (Is(name, kDevicePropCustomSettings))
    {
        if (value->Type() != VT_BSTR)
            return DISP_E_TYPEMISMATCH;
        m_customSettings = value->Text();
        return S_OK;
    }
    if (Is(name, kDevicePropImpedanceThreshold))
    {
        // Types must match exactly; a double (VT_R8) is refused, not converted.
        if (value->Type() != VT_R4)
            return DISP_E_TYPEMISMATCH;
        // Written as a negation so that NaN is refused too; a plain test for less than zero would
        // let it through.
        if (!(value->R4() >= 0.0f))
            return E_INVALIDARG;
        m_impedanceThreshold = value->R4();
        return S_OK;
    }
    // The name is settled before the type, so an unknown name gives DISP_E_UNKNOWNNAME whatever
    // value comes with it.
    const bool isSwitch = Is(name, kDevicePropCalSignal) || Is(name, kDevicePropCustomConfig) ||
                          Is(name, kDevicePropAmbulatory);
    if (!isSwitch)
        return DISP_E_UNKNOWNNAME;
    if (value->Type() != VT_BOOL)
        return DISP_E_TYPEMISMATCH;
    const bool on = value->BoolValue() != VARIANT_FALSE;
    if (Is(name, kDevicePropCalSignal))
    {
        if (!m_model.calSignal)
            return E_NOTIMPL;
        m_calSignal = on;
    }
    else if (Is(name, kDevicePropCustomConfig))
        m_customConfig = on;
    else
    {
        if (!m_model.ambulatory)
            return E_NOTIMPL;
        // Only the change from off to on starts the clock. Switched on at tick 1000 and again at
        // 4000, the recording has lasted 5.0 seconds at tick 6000. Switching off leaves
        // m_studyExists set.
        if (on && !m_ambulatoryRecording)
        {
            m_ambulatoryStartTick = Now();
            m_studyExists = true;
        }
        m_ambulatoryRecording = on;
    }
    return S_OK;
}
