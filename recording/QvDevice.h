#pragma once

#include "platform/com/SafeArray.h"
#include "platform/com/Unknown.h"
#include "platform/com/VarType.h"
#include "platform/com/Variant.h"

#include <cstdint>

// The interfaces of a recording-device driver as the program calls them. A driver is a component class
// of the category CATID_DeviceDrivers, created by its ProgID for IQvDevice; it reports through
// _IQvDevEvents on a connection point. The program's order of calls: create, advise the event sink,
// GetCapabilities, the name properties, the channels (after event DEVEVT_CHANNELS_READY or
// DEVEVT_RELOAD_CONFIG), ConfigurationDone, then data events. The sink is never unadvised; the driver
// object is released.
//
// Methods are declared in the order of the driver's method table. Every call answers an HRESULT, a
// negative one for failure; out-parameters are written only on success. Arrays and texts handed out
// belong to the caller.

constexpr CATID CATID_DeviceDrivers = MakeGuid("{A3C0BA1E-302C-4EED-9C5B-CB3E9F9B49B1}");

// Names for IQvDevice::GetProperty and SetProperty, with the variant type each carries.
// Read:
constexpr char kDevicePropDriverName[] = "DriverName";                 // text
constexpr char kDevicePropDeviceName[] = "DeviceName";                 // text
constexpr char kDevicePropCustomSettings[] = "CustomSettings";         // text; also written
constexpr char kDevicePropDelay[] = "Delay";                           // VT_I4, milliseconds
constexpr char kDevicePropFlashInserted[] = "FlashInserted";           // VT_BOOL
constexpr char kDevicePropStudyExists[] = "StudyExists";               // VT_BOOL
constexpr char kDevicePropAmbuRecording[] = "AmbuRecording";           // VT_BOOL
constexpr char kDevicePropHasTimeSync[] = "HasTimeSync";               // VT_BOOL
constexpr char kDevicePropAmbuRecordDuration[] = "AmbuRecordDuration"; // VT_R8
// Read: an array of computer tick, device seconds and device nanoseconds. Written with an empty value:
// asks the driver for a DEVEVT_TIME_SYNC answer.
constexpr char kDevicePropTimeSync[] = "TimeSync";
// Written:
constexpr char kDevicePropCalSignal[] = "CalSignal";                   // VT_BOOL
constexpr char kDevicePropCustomConfig[] = "CustomConfig";             // VT_BOOL
constexpr char kDevicePropAmbulatory[] = "Ambulatory";                 // VT_BOOL
constexpr char kDevicePropImpedanceThreshold[] = "ImpedanceThreshold"; // VT_R4, kOhm x 1000
constexpr char kDevicePropDisableRadio[] = "DisableRadio";             // written with a null value pointer

// The value ConfigurationDone is always called with.
constexpr std::int32_t kConfigurationApplied = -1;

// One physical input of the device: its current settings, read by the program and written back.
class IQvDeviceChannel : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{852DFA01-A976-472C-AEC6-269428CFB667}");

    // 1 linear (upper and lower apply), 2 stepped (named steps apply); other codes as channel records.
    virtual HRESULT GetType(std::int32_t* type) = 0;
    virtual HRESULT SetType(std::int32_t type) = 0;
    virtual HRESULT GetSampleRate(std::int32_t* samplesPerSecond) = 0;
    virtual HRESULT SetSampleRate(std::int32_t samplesPerSecond) = 0;
    virtual HRESULT GetRange(float* range) = 0;
    virtual HRESULT SetRange(float range) = 0;
    virtual HRESULT GetHighPassFilter(float* filter) = 0;
    virtual HRESULT SetHighPassFilter(float filter) = 0;
    virtual HRESULT GetUpper(float* upper) = 0;
    virtual HRESULT SetUpper(float upper) = 0;
    virtual HRESULT GetLower(float* lower) = 0;
    virtual HRESULT SetLower(float lower) = 0;
    // The channel's calibration as an XML text of the driver's own form.
    virtual HRESULT GetCalibrationXml(BSTR* text) = 0;
    virtual HRESULT SetCalibrationXml(const BSTR& text) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT SetName(const BSTR& name) = 0;
    virtual HRESULT GetStepCount(std::int32_t* count) = 0;
    virtual HRESULT SetStepCount(std::int32_t count) = 0;
    // Step names by 0-based index.
    virtual HRESULT GetStepName(std::int32_t index, BSTR* name) = 0;
    virtual HRESULT SetStepName(std::int32_t index, const BSTR& name) = 0;
    virtual HRESULT GetUnit(BSTR* unit) = 0;

protected:
    ~IQvDeviceChannel() = default;
};

// The device: its channels, its data blocks, calibration, impedances and named properties.
class IQvDevice : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{8AB0AF14-C953-499B-8C3F-D327752A38E3}");

    virtual HRESULT GetChannelCount(std::int32_t* count) = 0;
    // Channel objects by 0-based index.
    virtual HRESULT GetChannel(std::int32_t index, IQvDeviceChannel** channel) = 0;
    // The next data block: a vector of 32-bit words (VT_I4), word 0 its sequence number. A block counts
    // only when the call answers S_OK and gives an array.
    virtual HRESULT GetNextDataBlock(SafeArray** block) = 0;
    // The program applied a configuration (kConfigurationApplied).
    virtual HRESULT ConfigurationDone(std::int32_t flag) = 0;
    // At least 1.
    virtual HRESULT GetBlocksPerSecond(std::int32_t* blocksPerSecond) = 0;
    // XML text, root element PSGCAPABILITIES.
    virtual HRESULT GetCapabilities(BSTR* capabilities) = 0;
    virtual HRESULT CalibrateChannel(std::int32_t index) = 0;
    // Polled while a calibration runs.
    virtual HRESULT GetCalibrationValue(float* value) = 0;
    virtual HRESULT SendText(const BSTR& text) = 0;
    // 0 or 1; its meaning is the driver's.
    virtual HRESULT SetOptionFlag(std::int32_t flag) = 0;
    // A vector of 4-byte reals in ohms, or null when there is no reading.
    virtual HRESULT GetImpedances(SafeArray** impedances) = 0;
    // Callers test both the result and the variant type before using the value.
    virtual HRESULT GetProperty(const BSTR& name, Variant* value) = 0;
    // The value may be null (see kDevicePropDisableRadio).
    virtual HRESULT SetProperty(const BSTR& name, Variant* value) = 0;

protected:
    ~IQvDevice() = default;
};

// The driver's outgoing interface. Events arrive on the thread that advised the sink; codes are the
// DEVEVT_ values of recording/DeviceEvents.h. The sink answers S_OK.
class _IQvDevEvents : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{2947BF58-1CD7-407E-AEAD-EA28273A3246}");

    virtual HRESULT OnDeviceEvent(std::int32_t code, std::int32_t value) = 0;

protected:
    ~_IQvDevEvents() = default;
};
