#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CChannelInfo;
class XmlNode;
class XmlNodeView;

// A named data type: the sample rate, range and high-pass filter a configuration assigns to inputs in one
// choice.
class CDataTypeDef
{
public:
    CDataTypeDef(const std::string& name, std::int32_t sampleRate, float range, float highPassFilter)
        : m_name(name), m_sampleRate(sampleRate), m_range(range), m_highPassFilter(highPassFilter)
    {
    }

    std::string m_name;
    std::int32_t m_sampleRate;
    float m_range;
    float m_highPassFilter;
};

using CDataTypeList = std::vector<std::unique_ptr<CDataTypeDef>>;

// The lists of a capabilities text: tokens between commas, empty tokens (leading, doubled or trailing
// commas) skipped, each read by leading parsing with "." as the decimal point (a token without a number
// reads 0). Values keep their text order and duplicates.
std::vector<std::int32_t> ParseCapabilityIntList(std::string_view text);
std::vector<float> ParseCapabilityRealList(std::string_view text);
// A real of a capabilities or configuration text, held as the 4-byte float values are compared in.
float ParseCapabilityReal(std::string_view text);

// The data types of a DATATYPES text (the data-types editor's section), in order. A missing value gives
// an empty name, sample rate -1 and range or filter -1.0; a text that is not such a section gives none.
CDataTypeList ReadDataTypeDefs(std::string_view text);

// An input of the capabilities text that could not be read; what() is the text shown to the user.
class CCapException : public std::exception
{
public:
    CCapException(std::int32_t id, const std::string& name);
    const char* what() const noexcept override { return m_message.c_str(); }

    std::int32_t m_id;
    std::string m_name;

private:
    std::string m_message;
};

// One physical input as the device's capabilities describe it (what it offers), with the settings chosen
// for it in a configuration (what is selected).
class CChannelCapInfo
{
public:
    // Reads a child of PSGCAPABILITIES/CHANNELS. An input that cannot be read raises CCapException with
    // the id and name read so far.
    explicit CChannelCapInfo(const XmlNode& element);

    // Back to the capabilities' unit and limits, no chosen type, the first offered values, "(none)".
    void ResetToDefault();
    // Comma-separated lists, appended to the offered values.
    void ParseSampleRates(std::string_view text);
    void ParseRanges(std::string_view text);
    void ParseHighPassFilters(std::string_view text);

    // Every value offered, compared exactly.
    bool Supports(std::int32_t sampleRate, float range, float highPassFilter) const;
    bool Supports(const CDataTypeDef& dataType) const;
    // The first data type of that exact name, or null.
    static const CDataTypeDef* FindDataType(const std::string& name, const CDataTypeList& dataTypes);
    // Selects the data type's offered values; a value not offered leaves its selection. Null: nothing.
    void SelectDataType(const CDataTypeDef* dataType);
    // Offers "(none)" and the supported data types, keeping the chosen one while it still fits and
    // selecting its values; true when the choice or the selected values changed.
    bool FillDataTypeChoices(const CDataTypeList& dataTypes);

    // The chosen data type's name; empty (and "(none)" chosen again) when the choice was out of range.
    std::string GetDataTypeName();
    const std::vector<std::string>& GetDataTypeChoices() const { return m_dataTypeChoices; }

    // The selected values (the file's own at kFileValue); 0 when nothing is offered at the selection.
    std::int32_t GetSampleRate() const;
    float GetRange() const;
    float GetHighPassFilter() const;

    std::int32_t GetOfferedSampleRateCount() const { return static_cast<std::int32_t>(m_sampleRates.size()); }
    std::int32_t GetOfferedRangeCount() const { return static_cast<std::int32_t>(m_ranges.size()); }
    std::int32_t GetOfferedHighPassFilterCount() const { return static_cast<std::int32_t>(m_filters.size()); }
    // std::invalid_argument for an index outside the offered values.
    std::int32_t GetOfferedSampleRate(std::int32_t index) const;
    float GetOfferedRange(std::int32_t index) const;
    float GetOfferedHighPassFilter(std::int32_t index) const;

    // Applies a CHANNEL element of a configuration's DEVICE/CHANNELS; DOM failures raise ComError.
    void LoadFromConfigXml(const XmlNode& element);
    // The same through a read-only view, for a whole CHANNELS section at once (raises nothing).
    void LoadFromConfigXml(const XmlNodeView& element);
    // Takes over the settings of a configuration channel.
    void ApplyChannelInfo(const CChannelInfo& channel);

    // The selection that holds the configuration's own value where the device offers no equal one: the
    // input keeps it, so that it is shown and saved as the file holds it until another choice replaces it.
    static constexpr std::int32_t kFileValue = -2;
    bool IsSampleRateOffered() const { return m_sampleRateIndex != kFileValue; }
    bool IsRangeOffered() const { return m_rangeIndex != kFileValue; }
    bool IsFilterOffered() const { return m_filterIndex != kFileValue; }

    // Selections by position, as the editor's lists set them; getters guard positions out of range.
    std::int32_t GetSampleRateIndex() const { return m_sampleRateIndex; }
    std::int32_t GetRangeIndex() const { return m_rangeIndex; }
    std::int32_t GetFilterIndex() const { return m_filterIndex; }
    std::int32_t GetDataTypeIndex() const { return m_dataTypeIndex; }
    void SetSampleRateIndex(std::int32_t index) { m_sampleRateIndex = index; }
    void SetRangeIndex(std::int32_t index) { m_rangeIndex = index; }
    void SetFilterIndex(std::int32_t index) { m_filterIndex = index; }
    void SetDataTypeIndex(std::int32_t index) { m_dataTypeIndex = index; }

    void SetName(const std::string& name) { m_name = name; }
    void SetLinear(float upper, float lower, const std::string& unit);
    void SetStepNames(std::vector<std::string> names) { m_stepNames = std::move(names); }
    void SetType(std::int32_t type) { m_type = type; }
    void ClearType();

    // The chosen type, or the capabilities' type when none is chosen.
    std::int32_t GetType() const { return m_type == -1 ? m_capType : m_type; }
    std::int32_t GetCapabilityType() const { return m_capType; }
    std::int32_t GetId() const { return m_id; }
    const std::string& GetName() const { return m_name; }
    bool HasImpedance() const { return m_impedance; }
    const std::vector<std::string>& GetStepNames() const { return m_stepNames; }
    const std::string& GetUnit() const { return m_unit; }
    const std::string& GetCapabilityUnit() const { return m_capUnit; }
    // The name the device's capabilities give the input.
    const std::string& GetCapabilityName() const { return m_capName; }
    float GetUpper() const { return m_upper; }
    float GetLower() const { return m_lower; }

private:
    void ReadCapabilities(const XmlNode& element);

    std::int32_t m_id = -1;
    std::string m_name;
    std::vector<std::string> m_stepNames;
    bool m_impedance = false;
    std::int32_t m_sampleRateIndex = 0;
    std::int32_t m_rangeIndex = 0;
    std::int32_t m_filterIndex = 0;
    std::int32_t m_dataTypeIndex = 0; // 0 is "(none)"
    std::vector<std::string> m_dataTypeChoices;
    std::int32_t m_capType = -1;
    std::string m_capUnit;
    std::string m_capName;
    float m_capUpper = 0.0f;
    float m_capLower = 0.0f;
    std::string m_unit;
    float m_upper = 0.0f;
    float m_lower = 0.0f;
    std::int32_t m_type = -1; // -1: the capabilities' type applies
    std::vector<std::int32_t> m_sampleRates;
    std::vector<float> m_ranges;
    std::vector<float> m_filters;
    // The configuration's values selected at kFileValue.
    std::int32_t m_fileSampleRate = 0;
    float m_fileRange = 0.0f;
    float m_fileFilter = 0.0f;
};
