#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class XmlDocument;

// One input of the decision-assist criteria: its control, its default text (null for a check box) and its
// element in the SPLITNIGHT_WIZARD section. The table's order is the element order of the file.
struct SSplitNightControl
{
    int controlId;
    const char* defaultText;
    const char* element;

    bool IsCheckBox() const { return defaultText == nullptr; }
};

constexpr int kSplitNightControlCount = 22;
extern const std::array<SSplitNightControl, kSplitNightControlCount> kSplitNightControls;

// Rows of the table the evaluation reads by position.
enum SplitNightRow
{
    kSnLightsOutTime = 0,
    kSnTimeAsleep = 1,
    kSnRemTime = 2,
    kSnNumApneas = 3,
    kSnMinAhi = 4,
    kSnMinSubAhi = 5,
    kSnSpo2Threshold = 6,
    kSnSpo2Time = 7,
    kSnDesatCountThreshold = 8,
    kSnDesatCount = 9,
    kSnTimeRemain = 10,
    kSnAllAlertEnable = 11,
    kSnAllAlertText = 12,
    kSnWithinPercent = 13,
    kSnWithinAlertEnable = 14,
    kSnWithinAlertText = 15,
    kSnMinCriteria = 16,
    kSnCritAlertEnable = 17,
    kSnCritAlertText = 18,
    kSnIncludeReras = 19,
    kSnUseRdi = 20,
    kSnSubUseRdi = 21,
};

// The colour elements, in the order of the settings' colours.
extern const std::array<const char*, 4> kSplitNightColourElements;
// Default colours (red in the low byte): green, yellow, yellow, red.
extern const std::array<std::uint32_t, 4> kSplitNightDefaultColours;
// 06:00 as a date-time value.
constexpr double kSplitNightDefaultEndTime = 0.25;

// The decision-assist criteria as a configuration file holds them.
class CSplitNightSettings
{
public:
    struct SEntry
    {
        std::string text;
        bool checked = false;
    };

    // Fills the record from ./TOLVANE/SPLITNIGHT_WIZARD; false when the file cannot be read or has no
    // such section.
    bool LoadFromXml(const std::string& path);
    // The same from a parsed file; null stands for a file that could not be read.
    bool LoadFromXml(const XmlDocument* document);

    std::int32_t GetLightsOutTime() const { return IntAt(kSnLightsOutTime); }
    std::int32_t GetTimeAsleep() const { return IntAt(kSnTimeAsleep); }
    std::int32_t GetRemTime() const { return IntAt(kSnRemTime); }
    std::int32_t GetNumApneas() const { return IntAt(kSnNumApneas); }
    std::int32_t GetMinAhi() const { return IntAt(kSnMinAhi); }
    std::int32_t GetMinSubAhi() const { return IntAt(kSnMinSubAhi); }
    std::int32_t GetSpo2Threshold() const { return IntAt(kSnSpo2Threshold); }
    float GetSpo2ThresholdReal() const { return RealAt(kSnSpo2Threshold); }
    std::int32_t GetSpo2Time() const { return IntAt(kSnSpo2Time); }
    std::int32_t GetDesatCountThreshold() const { return IntAt(kSnDesatCountThreshold); }
    float GetDesatCountThresholdReal() const { return RealAt(kSnDesatCountThreshold); }
    std::int32_t GetDesatCount() const { return IntAt(kSnDesatCount); }
    std::int32_t GetTimeRemain() const { return IntAt(kSnTimeRemain); }
    float GetWithinPercent() const { return RealAt(kSnWithinPercent); }
    std::int32_t GetMinCriteria() const { return IntAt(kSnMinCriteria); }
    bool IsIncludeReras() const { return m_entries[kSnIncludeReras].checked; }
    bool IsUseRdi() const { return m_entries[kSnUseRdi].checked; }
    // Condition 0 all criteria met, 1 all within the percentage, 2 enough criteria; any other: off, the
    // colour of too few criteria, no text.
    void GetIndicator(int condition, bool& alertOn, std::uint32_t& colour, std::string& text) const;
    std::uint32_t GetNoCriteriaColour() const { return m_colours[3]; }

    std::array<SEntry, kSplitNightControlCount> m_entries;
    std::array<std::uint32_t, 4> m_colours = kSplitNightDefaultColours;
    double m_studyEndTime = 0;
    bool m_enabled = false;

private:
    std::int32_t IntAt(int row) const;
    float RealAt(int row) const;
};

// Counts the scored events of a study per epoch and turns the counts into indices per hour of sleep.
class CSplitNightEvaluator
{
public:
    explicit CSplitNightEvaluator(float desaturationThreshold) : m_desatThreshold(desaturationThreshold) {}

    // 0 when the counts and indices were computed; 1 when either array is missing or there are no epochs.
    int Evaluate();
    void ReleaseArrays();

    int GetLightsOutMinutes() const { return m_lightsOutEpochs / 2; }
    int GetSleepMinutes() const { return m_sleepEpochs / 2; }
    int GetRemMinutes() const { return m_remEpochs / 2; }

    int m_epochCount = 0;
    int m_lightsOutEpochs = 0;
    int m_sleepEpochs = 0;
    int m_remEpochs = 0;
    // One stage per 30-second epoch, epoch 0 first.
    std::optional<std::vector<std::uint8_t>> m_stages;
    // Eight reals per event: [1] the kind, [2] the time in seconds, [5] the value.
    std::optional<std::vector<double>> m_events;
    int m_eventCount = 0;
    int m_kind32Count = 0;
    double m_index = 0;
    double m_indexWithKind32 = 0;
    float m_desatThreshold;
    int m_desatCount = 0;
    // Seconds; negative counts by the stage array.
    int m_startTime = -1;
};
