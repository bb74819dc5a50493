#pragma once

#include "foundation/NumberFormat.h"

#include <cstdint>
#include <string>
#include <vector>

class IQvDeviceChannel;
class XmlNode;
class XmlNodeView;

// Appends the texts of the STEP children of a STEPS element to `names`, in order; other children are passed
// by.
void AppendStepNames(XmlNodeView steps, std::vector<std::string>& names, std::string& scratch);

// Channel type codes.
constexpr std::int32_t kChannelTypeLinear = 1;  // a value between lower and upper in its unit
constexpr std::int32_t kChannelTypeStepped = 2; // one of named steps

// Asynchronous modes.
constexpr std::int32_t kChannelSynchronous = 0;
constexpr std::int32_t kChannelAsynchronous = 1;
constexpr std::int32_t kChannelDiscrete = 2;

// One channel of a recording configuration: a physical input, a derived channel or a user input.
class CChannelInfo
{
public:
    CChannelInfo() = default;
    // The step list is kept only for a stepped channel. The data-type name stays empty.
    CChannelInfo(std::int32_t type, std::string name, std::int32_t sampleRate, std::string unit, float range,
                 float highPassFilter, std::int32_t slot, std::string module, std::int32_t id,
                 std::int32_t asyncMode, float upper, float lower, std::vector<std::string> steps,
                 float initialValue, bool userInput);
    // Reads the driver's channel object; the first failed call raises ComError.
    CChannelInfo(IQvDeviceChannel* channel, std::int32_t index);
    // Reads a CHANNEL element of a configuration file. Never throws: a failure leaves the fields read so
    // far and sample rate 0.
    explicit CChannelInfo(const XmlNode& element);
    // The same for bulk readers; `scratch` is a buffer the caller reuses across elements.
    CChannelInfo(XmlNodeView element, std::string& scratch);

    std::int32_t GetType() const { return m_type; }
    std::int32_t GetSampleRate() const { return m_sampleRate; }
    const std::string& GetName() const { return m_name; }
    std::string GetUnit() const { return m_unit; }
    float GetRange() const { return m_range; }
    float GetHighPassFilter() const { return m_highPassFilter; }
    std::int32_t GetSlot() const { return m_slot; }
    const std::string& GetModule() const { return m_module; }
    std::int32_t GetId() const { return m_id; }
    float GetUpper() const { return m_upper; }
    float GetLower() const { return m_lower; }
    std::int32_t GetStepCount() const { return static_cast<std::int32_t>(m_stepNames.size()); }
    // std::invalid_argument for an index outside the steps.
    const std::string& GetStepName(std::int32_t index) const;
    const std::string& GetDataType() const { return m_dataType; }
    float GetInitialValue() const { return m_initialValue; }
    bool IsUserInput() const { return m_userInput; }
    bool IsAsynchronous() const { return m_asyncMode != kChannelSynchronous; }
    bool IsDiscrete() const { return m_asyncMode == kChannelDiscrete; }

    void SetSlot(std::int32_t slot) { m_slot = slot; }

    // The range or unit as shown to the user: a scaled voltage ("500 mV"), a number with its unit, the
    // unit alone (linear), or nothing (stepped).
    std::string FormatRange(double divisor, const NumberLocale& locale = SystemNumberLocale()) const;

private:
    void ReadElement(XmlNodeView element, std::string& scratch);

    std::int32_t m_type = 0;
    std::int32_t m_sampleRate = 0;
    std::string m_name;
    std::string m_unit;
    float m_range = 0.0f;
    float m_highPassFilter = 0.0f;
    std::int32_t m_slot = -1; // first word in a data frame; -1 for none
    std::string m_module;     // ProgID of the producing module; empty for inputs
    std::int32_t m_id = -1;
    std::int32_t m_asyncMode = kChannelSynchronous;
    float m_upper = 0.0f;
    float m_lower = 0.0f;
    std::vector<std::string> m_stepNames;
    std::string m_dataType;
    float m_initialValue = 0.0f; // user input: initial value (linear) or initial step index (stepped)
    bool m_userInput = false;
};

// One epoch-data value: a number an analysis module computes once per scoring epoch.
class CEpochChanInfo
{
public:
    CEpochChanInfo(std::int32_t type, const std::string& name, const std::string& unit, std::uint32_t id,
                   float upper, float lower)
        : m_type(type), m_name(name), m_unit(unit), m_id(id), m_upper(upper), m_lower(lower)
    {
    }

    std::int32_t GetType() const { return m_type; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetUnit() const { return m_unit; }
    std::uint32_t GetId() const { return m_id; }
    float GetUpper() const { return m_upper; }
    float GetLower() const { return m_lower; }

private:
    std::int32_t m_type;
    std::string m_name;
    std::string m_unit;
    std::uint32_t m_id;
    float m_upper;
    float m_lower;
};
