#pragma once

#include "platform/XmlDom.h"
#include "platform/com/ComError.h"
#include "platform/com/Variant.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class CChannelList;

// Kinds of analysis parameters; the kind decides how a value is held, written and read.
constexpr int kParamGroup = -1;
constexpr int kParamInput = 0;       // input channel id, -1 none
constexpr int kParamReference = 1;   // reference channel id, -1 none
constexpr int kParamReal = 2;        // real number
constexpr int kParamInteger = 3;     // integer
constexpr int kParamModule = 4;      // online module switch
constexpr int kParamYesNo = 5;       // yes/no criterion
constexpr int kParamText = 6;        // free text
constexpr int kParamNotch = 7;       // notch filter on/off, -1 until set
constexpr int kParamArousalType = 8; // -1 to 3

// Which scoring mode a group of parameters belongs to.
constexpr int kVariantBoth = 0;
constexpr int kVariantRandk = 1;
constexpr int kVariantAasm = 2;

// One item of the analysis tree that the analysis bar shows.
struct SAnalysisTreeItem
{
    unsigned m_caption;
    int m_key;
    int m_parentKey;       // -1 for a root item
    const char* m_section; // settings-store section of the item's defaults, or null
};

// One row of the parameter table: a group heading or a parameter.
struct SAnalysisParamDesc
{
    int m_groupKey;        // the tree key for a heading, -1 for a parameter
    int m_id;              // unique over the table
    unsigned m_caption;    // string-table id
    int m_type;            // kParam..., kParamGroup for a heading
    int m_variant;         // headings: kVariantBoth, kVariantRandk or kVariantAasm
    const char* m_name;    // its element name replaces every blank by "_"
    const char* m_default; // default text, or null
    const char* m_section; // headings: storage section of the group's parameters, or null
};

constexpr std::size_t kAnalysisParamCount = 216;
constexpr std::size_t kAnalysisTreeItemCount = 11;

// The static tables, in their fixed order.
std::span<const SAnalysisParamDesc, kAnalysisParamCount> AnalysisParamTable();
std::span<const SAnalysisTreeItem, kAnalysisTreeItemCount> AnalysisTree();

// One value of the set, bound to its row of the table.
struct SAnalysisParamValue
{
    void Reset();
    // From the text of its XML element; nothing happens without a row or for a heading.
    void SetText(std::string_view text);
    // The text of its XML element; empty without a row.
    std::string GetText() const;
    // A property-grid edit; values of a type the row does not take change nothing.
    void SetFromVariant(Variant value, const CChannelList* channels);

    // The id of the first channel named exactly `name`, or -1.
    static std::int32_t FindChannelId(std::string_view name, const CChannelList* channels);

    float m_fValue = 0;
    std::int32_t m_nValue = -1;
    std::string m_strValue;
    const SAnalysisParamDesc* m_pDesc = nullptr;
};

// The automatic-analysis settings of one recording configuration (its ANALYSIS_PARAMS section): one
// value per row of the parameter table, with defaults from the table and, for the respiratory and limb
// analyses, from the settings store.
class CAnalysisParams
{
public:
    CAnalysisParams();

    // Fills the values that have a default; other values are left as they are.
    void LoadDefaults();
    // Resets the set to its defaults, then reads the ANALYSIS_PARAMS section of a configuration file
    // (isFile) or text. Missing or unreadable parts keep their defaults.
    void LoadFromXml(const std::string& text, bool isFile);
    // The same from a parsed file; null stands for a file that could not be read.
    void LoadFromXml(const XmlDocument* document);
    // Appends the groups of the scoring mode and their parameters under `parent`; a failing DOM call
    // raises ComError.
    HRESULT SaveToXml(XmlDocument& document, XmlNode parent, int scoringMode) const;

    SAnalysisParamValue* FindEntry(int id);
    const SAnalysisParamValue* FindEntry(int id) const;
    SAnalysisParamValue& Entry(std::size_t index) { return m_entries[index]; }
    const SAnalysisParamValue& Entry(std::size_t index) const { return m_entries[index]; }

    // The tree item's settings-store section, or null.
    static const char* FindSectionName(int treeKey);
    static std::string MakeElementName(std::string_view name);

    std::int32_t GetLightChannel() const;
    std::int32_t GetBodyPositionChannel() const;
    // The two airflow groups carry the same names: the first one that holds a value counts.
    std::int32_t GetAirflowChannel() const;
    float GetAirflowHighPass() const;
    float GetAirflowLowPass() const;
    std::int32_t GetAirflowNotch() const;
    std::int32_t GetEffort1Channel() const;
    std::int32_t GetEffort2Channel() const;
    float GetEffort1HighPass() const;
    float GetEffort1LowPass() const;
    float GetEffort2HighPass() const;
    float GetEffort2LowPass() const;
    std::int32_t GetEffort1Notch() const;
    std::int32_t GetEffort2Notch() const;
    std::int32_t GetSoundChannel() const;

    // Each 0 or 1, from the online module switches.
    int IsRespiratoryEnabled() const;
    int IsPttAnalysisEnabled() const;
    int IsPhDetectionEnabled() const;
    int IsLimbMovementEnabled() const;
    int IsSleepStagingEnabled() const;
    int IsSummaryEnabled() const;

    // Snore detection threshold [1, 6], time between snores [0, 20] s and minimum duration [0.05, 10] s.
    void GetSnoreSettings(float& threshold, float& timeout, float& minimumDuration) const;

private:
    // The value of the first entry of that name (with skipUnset, the first whose value is set).
    std::int32_t IntegerOf(std::string_view name, std::int32_t absent, bool skipUnset) const;
    float RealOf(std::string_view name, bool skipUnset) const;
    int ModuleBit(int bit) const;

    std::array<SAnalysisParamValue, kAnalysisParamCount> m_entries;
    // Bits of the online module switches, -1 until first computed.
    mutable int m_moduleWord = -1;
};
