#pragma once

#include "foundation/NumberFormat.h"
#include "platform/XmlDom.h"
#include "platform/ui/ColourRef.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CChannelList;

// The kinds of trend graph, as a trend layout file and the live trend view know them.
enum : int
{
    TREND_KIND_NONE = -1, // no source chosen (written as a blank graph)
    TREND_KIND_BLANK = 0, // blank space; never held by a record
    TREND_KIND_LINE = 1,  // a linear channel drawn as a line
    TREND_KIND_STEP = 2,  // a stepped channel drawn as steps
    TREND_KIND_EVENT = 3, // the events of one event type
    TREND_KIND_HYPNOGRAM = 4,
    TREND_KIND_SPECTRUM = 5, // the EEG spectrum
    TREND_KIND_AVG_EMG = 6,
    TREND_KIND_EPOCH_VALUE = 7, // one epoch value such as an index per hour
    TREND_KIND_POSITION = 8,    // body position summary
    TREND_KIND_STAGE_LIGHT = 9,
    TREND_KIND_AVG_CPAP = 10,
    TREND_KIND_AVG_TCCO2 = 11,
    TREND_KIND_AVG_HR = 12,
    TREND_KIND_REM = 13,
    TREND_KIND_ALPHA = 14,   // occipital alpha
    TREND_KIND_DELTA = 15,   // frontal delta
    TREND_KIND_CHANNEL = 17, // a channel graph whose channel the channel list does not hold
};

// The average graphs drawn against a full-scale value.
constexpr bool IsAverageKind(int kind)
{
    return kind == TREND_KIND_AVG_EMG || kind == TREND_KIND_REM || kind == TREND_KIND_ALPHA ||
           kind == TREND_KIND_DELTA;
}

// The bit of a channel-list entry's type word that makes a chosen channel a line graph with the channel's
// range, whatever its type byte says.
constexpr int kTrendLineChannelFlag = 0x2000;

// The TYPE key written for each kind 0 to 15.
inline constexpr std::array<std::string_view, 16> TrendTypeKeys = {
    "BLK",          "CHN",   "CHN", "EVT", "HYP",
    "EEG",          "EMG",   "EPH", "POS", "LIGHT",
    "CPAP",         "TCCO2", "HR",  "REM", "ALPHA_OCCIPITAL",
    "DELTA_FRONTAL"};

// The kind a TYPE key reads as; TREND_KIND_NONE for "BLK" and unknown keys, TREND_KIND_CHANNEL for "CHN".
int TrendKindOfKey(std::string_view key);

// A graph's height in the trend view's units: at least kMinTrendGraphSize, at most the kind's limit (30 for
// an event graph, 80 for the spectrum, 50 for the others). The trend view refuses a graph of no height.
inline constexpr double kMinTrendGraphSize = 0.1;
double TrendGraphSizeLimit(int kind);
// A height read from a file or typed, as the graph takes it: below the smallest (0, a negative number, text
// without a number) the smallest, above the limit (infinity included) the limit.
float ClampTrendGraphSize(double size, int kind);

// One event kind an event graph can show: the string id of its name and its event type.
struct STrendEventRow
{
    unsigned m_nameId;
    int m_eventType;
};
// The 44 event kinds, in the order the graph grid offers them; types 60 to 63 are groups of types.
extern const std::array<STrendEventRow, 44> TrendEventTable;
// The name of the first row with the event type; empty when none has it.
std::string TrendEventName(int eventType);
// The fixed name of a kind that has one (4, 5, 6, 8 to 15); empty for the others.
std::string TrendKindName(int kind);

// One row of a graph's property list, as data: the page turns it into a property-list row and hands an
// edited row back the same way. The data word holds the row's index in its low 16 bits and the record's id
// in its high 16 bits.
struct STrendProperty
{
    enum class Kind
    {
        Colour,  // m_value: the colour; offers the full colour dialog through m_otherLabel
        Text,    // m_text
        YesNo,   // m_value: 1 yes, 0 no
        Integer, // m_value
        Choice   // m_text, one of m_options; no free text
    };

    Kind m_kind = Kind::Text;
    std::string m_name;
    std::string m_description;
    std::uint32_t m_data = 0;
    std::string m_text;
    std::int32_t m_value = 0;
    std::vector<std::string> m_options;
    std::string m_otherLabel;
};

// One graph of a trend layout as the editor holds it: its kind and source, colour, relative size, scale,
// grid, full-scale value and graph type, and the channel list its names resolve against. It reads and
// writes its GRAPH element, gives the graph grid its texts, turns a name chosen in the grid into a graph
// with its starting values, and presents its settings as property rows.
//
// Texts shown to a person (sizes, scales) use the user's number format; the file always uses ".".
class CPolyTrendInfo
{
public:
    // A blank record: no kind, size 1, colour 0, max 20.
    CPolyTrendInfo(std::shared_ptr<CChannelList> channelList, int recordId);
    // A record from a GRAPH element. A channel graph takes its kind from the list's channel of its name,
    // and keeps its channel name when the list has no such channel, so that it is written back as read.
    CPolyTrendInfo(const XmlNode& graph, std::shared_ptr<CChannelList> channelList, int recordId);

    // Appends the graph's children to a GRAPH element. DOM failures raise ComError.
    void SaveToXml(XmlDocument& document, XmlNode graph) const;

    int GetKind() const { return m_nKind; }
    bool IsValid() const { return m_nKind != TREND_KIND_NONE; }
    int GetRecordId() const { return m_nRecordId; }
    const std::string& GetName() const { return m_strName; }
    const std::string& GetSourceName() const { return m_strSourceName; }
    int GetEventType() const { return m_nEventType; }
    // The name the kind, event type and source give; what GetName holds after a load.
    std::string GetDisplayName() const;
    // 0 for the hypnogram and the spectrum, which have no colour of their own.
    ColourRef GetColour() const;
    float GetSize() const { return m_size; }
    float GetUpper() const { return m_upper; }
    float GetLower() const { return m_lower; }
    float GetGrid() const { return m_grid; }
    int GetMax() const { return m_nMax; }
    int GetGraphType() const { return m_nGraphType; }
    int GetComboIndex() const { return m_nComboIndex; }
    void SetComboIndex(int index) { m_nComboIndex = index; }
    const std::shared_ptr<CChannelList>& GetChannelList() const { return m_channelList; }
    void SetChannelList(std::shared_ptr<CChannelList> channelList) { m_channelList = std::move(channelList); }

    // Makes the record the graph of a name the Input list offers: a channel, a named graph, an event or an
    // epoch value, each with its starting values. Another name leaves the record without a kind.
    void SetInput(const std::string& text);

    void SetColour(ColourRef colour) { m_colour = colour; }
    void SetSize(float size) { m_size = size; }
    void SetGrid(float grid) { m_grid = grid; }
    void SetUpper(float upper) { m_upper = upper; }
    void SetLower(float lower) { m_lower = lower; }

    // Texts of the grid and the property list. Typed texts are read in the user's number format or with
    // "."; a text that is no number reads as 0.
    std::string GetSizeText(const NumberLocale& locale = SystemNumberLocale()) const;
    std::string GetGridText(const NumberLocale& locale = SystemNumberLocale()) const;
    std::string GetUpperText(const NumberLocale& locale = SystemNumberLocale()) const;
    std::string GetLowerText(const NumberLocale& locale = SystemNumberLocale()) const;
    std::string GetMaxText() const;
    // Between 0.1 and 50 (30 for an event graph, 80 for the spectrum).
    void SetSizeText(std::string_view text, const NumberLocale& locale = SystemNumberLocale());
    // Without limits; a value beyond a float is refused.
    void SetGridText(std::string_view text, const NumberLocale& locale = SystemNumberLocale());
    void SetUpperText(std::string_view text, const NumberLocale& locale = SystemNumberLocale());
    void SetLowerText(std::string_view text, const NumberLocale& locale = SystemNumberLocale());
    void SetMaxText(std::string_view text);

    // The property rows of the graph's kind (none for the hypnogram, the spectrum and a graph without a
    // kind), in order.
    int GetPropertyCount() const;
    STrendProperty CreateProperty(int row) const;
    bool OwnsProperty(std::uint32_t data) const;
    // Copies an edited row's value into the record; a value of another type than the row's is ignored.
    void ApplyProperty(const STrendProperty& property);

private:
    void ResolveChannelKind();
    bool ChooseChannel(const std::string& text);
    bool ChooseNamedGraph(const std::string& text);
    bool ChooseEvent(const std::string& text);
    bool ChooseEpochValue(const std::string& text);
    std::uint32_t PropertyData(int row) const;

    std::shared_ptr<CChannelList> m_channelList;
    int m_nKind = TREND_KIND_NONE;
    std::string m_strSourceName;
    int m_nEventType = -1;
    ColourRef m_colour = 0;
    float m_size = 1.0f;
    float m_upper = 0;
    float m_lower = 0;
    float m_grid = 0;
    std::string m_strName;
    int m_nRecordId;
    int m_nComboIndex = -1;
    int m_nMax = 20;
    int m_nGraphType = 0;
};
