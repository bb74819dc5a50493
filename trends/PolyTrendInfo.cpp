/*
 * Holds the settings of one trend graph and moves them between the XML file, the Input list and
 * the rows of a property list. The kind steers nearly everything: which elements are written,
 * which texts show a number and which property rows exist. It is set from the file, where a
 * channel graph is then resolved against the channel list, or by SetInput, which tries channels,
 * named graphs, events and epoch values in turn. GetPropertyCount, CreateProperty and
 * ApplyProperty share one row layout per kind and must change together.
 */
#include "trends/PolyTrendInfo.h"

#include "platform/NumberText.h"
#include "platform/TextUtil.h"
#include "recording/ChannelList.h"
#include "recording/EpochValueTable.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

namespace
{
constexpr ColourRef kEventColour = 0x808080;

// Kinds with a scale (upper, lower) and a grid spacing.
bool IsScaledKind(int kind)
{
    // TREND_KIND_CHANNEL is absent, so an unresolved channel graph shows no scale and has no
    // property rows, though SaveToXml still writes its scale.
    return kind == TREND_KIND_LINE || kind == TREND_KIND_EPOCH_VALUE || kind == TREND_KIND_AVG_CPAP ||
           kind == TREND_KIND_AVG_TCCO2 || kind == TREND_KIND_AVG_HR;
}

// Kinds whose grid is a switch.
bool IsSwitchGridKind(int kind)
{
    return kind == TREND_KIND_STEP || kind == TREND_KIND_POSITION || kind == TREND_KIND_STAGE_LIGHT;
}

// A graph the Input list offers by its own name, with the values choosing it gives.
struct SNamedGraph
{
    unsigned nameId;
    int kind;
    int max;     // -1: left as it is
    bool scaled; // sets upper, lower and a line graph
    float upper;
    float lower;
};

// TrendKindName searches this table by kind and ChooseNamedGraph by text, so one row serves both
// directions. Kinds without a row, such as line and step graphs, take their name from elsewhere.
constexpr SNamedGraph kNamedGraphs[] = {
    {IDS_TREND_HYPNOGRAM, TREND_KIND_HYPNOGRAM, -1, false, 0, 0},
    {IDS_TREND_EEG_SPECTRUM, TREND_KIND_SPECTRUM, -1, false, 0, 0},
    {IDS_TREND_REM, TREND_KIND_REM, 10, false, 0, 0},
    {IDS_TREND_AVG_EMG, TREND_KIND_AVG_EMG, 20, false, 0, 0},
    {IDS_TREND_AVG_TCCO2, TREND_KIND_AVG_TCCO2, -1, true, 200, 0},
    {IDS_TREND_AVG_CPAP, TREND_KIND_AVG_CPAP, -1, true, 20, 0},
    {IDS_TREND_AVG_HR, TREND_KIND_AVG_HR, -1, true, 120, 20},
    {IDS_TREND_POSITION_SUMMARY, TREND_KIND_POSITION, -1, false, 0, 0},
    {IDS_TREND_STAGE_LIGHT, TREND_KIND_STAGE_LIGHT, -1, false, 0, 0},
    {IDS_TREND_ALPHA_OCCIPITAL, TREND_KIND_ALPHA, 100, false, 0, 0},
    {IDS_TREND_DELTA_FRONTAL, TREND_KIND_DELTA, 100, false, 0, 0},
};

// "%.Nf" with trailing zeros, then a bare point, removed: 1.0 -> "1", 2.50 -> "2.5".
std::string FormatTrimmed(double value, int decimals)
{
    std::string text = FormatFixed(value, decimals);
    // Without this test a whole number would lose its own zeros: "100" would become "1".
    if (text.find('.') == std::string::npos)
        return text;
    // The point stops this loop, so "0.0" becomes "0." here and "0" below.
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

// "%g" with the locale's decimal separator.
std::string FormatGeneral(double value, const NumberLocale& locale)
{
    return ReplaceAll(FormatString("%g", value), ".", locale.m_decimalSeparator);
}

// A number a person typed: in the user's format, else the leading number of the text (0 without one).
double ReadTyped(std::string_view text, const NumberLocale& locale)
{
    double value = 0;
    if (!ParseLocaleNumber(text, value, locale))
        value = ParseLeadingDouble(text);
    return value;
}

// The same for a field kept as a float; false for a value a float cannot hold.
bool ReadTypedFloat(std::string_view text, const NumberLocale& locale, float& field)
{
    const double value = ReadTyped(text, locale);
    // Converting a double outside the range of float is undefined, so the check comes before the
    // cast. A typed 1e39 is refused and the field keeps its value.
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX)
        return false;
    field = static_cast<float>(value);
    return true;
}

bool IsUsableChannel(const SChannelListEntry* entry)
{
    // Also covers a null entry, so callers can pass the result of GetChannel straight in.
    return entry && !entry->m_userInput;
}
} // namespace

int TrendKindOfKey(std::string_view key)
{
    // CHN is tested apart from the key table, as SaveToXml also writes it apart.
    if (key == "CHN")
        return TREND_KIND_CHANNEL;
    for (int kind = TREND_KIND_EVENT; kind < static_cast<int>(TrendTypeKeys.size()); ++kind)
        if (TrendTypeKeys[static_cast<std::size_t>(kind)] == key)
            return kind;
    return TREND_KIND_NONE;
}

double TrendGraphSizeLimit(int kind)
{
    return kind == TREND_KIND_EVENT ? 30.0 : kind == TREND_KIND_SPECTRUM ? 80.0 : 50.0;
}

float ClampTrendGraphSize(double size, int kind)
{
    // NaN needs its own case because std::clamp would hand it back unchanged. Otherwise the limit
    // depends on the kind: a size of 60 stays 60 for a spectrum but becomes 50 for a line graph
    // and 30 for an event graph.
    return static_cast<float>(std::isnan(size) ? kMinTrendGraphSize
                                               : std::clamp(size, kMinTrendGraphSize, TrendGraphSizeLimit(kind)));
}

const std::array<STrendEventRow, 44> TrendEventTable = []
{
    // The size must match the rows filled below: 33 + 5 + 2 + 4 = 44. Rows left over would hold
    // type 0, and more rows would write past the end.
    std::array<STrendEventRow, 44> rows{};
    std::size_t at = 0;
    // The string ids of these types must be consecutive, in type order: type 3 takes
    // IDS_TREND_EVENT_FIRST + 2.
    for (int type = 1; type <= 33; ++type)
        rows[at++] = {IDS_TREND_EVENT_FIRST + static_cast<unsigned>(type - 1), type};
    // Types 34 to 38 have no row, so type 39 lands at index 33. TrendEventName gives an empty
    // string for a type without a row.
    for (int type = 39; type <= 43; ++type)
        rows[at++] = {IDS_TREND_EVENT_RESP_USER_FIRST + static_cast<unsigned>(type - 39), type};
    rows[at++] = {IDS_TREND_EVENT_DELTA_WAVE, 44};
    rows[at++] = {IDS_TREND_EVENT_SPINDLE, 45};
    rows[at++] = {IDS_TREND_EVENT_GENERAL_APNEA, 60};
    rows[at++] = {IDS_TREND_EVENT_GENERAL_HYPOPNEA, 61};
    rows[at++] = {IDS_TREND_EVENT_LEFT_EYE, 62};
    rows[at++] = {IDS_TREND_EVENT_RIGHT_EYE, 63};
    return rows;
}();

std::string TrendEventName(int eventType)
{
    for (const STrendEventRow& row : TrendEventTable)
        if (row.m_eventType == eventType)
            return LoadString(row.m_nameId);
    return {};
}

std::string TrendKindName(int kind)
{
    for (const SNamedGraph& graph : kNamedGraphs)
        if (graph.kind == kind)
            return LoadString(graph.nameId);
    return {};
}

CPolyTrendInfo::CPolyTrendInfo(std::shared_ptr<CChannelList> channelList, int recordId)
    : m_channelList(std::move(channelList)), m_nRecordId(recordId)
{
}

CPolyTrendInfo::CPolyTrendInfo(const XmlNode& graph, std::shared_ptr<CChannelList> channelList, int recordId)
    : CPolyTrendInfo(std::move(channelList), recordId)
{
    // A later element of a name overwrites an earlier one.
    std::optional<double> size;
    for (const XmlNode& child : graph.ChildElements())
    {
        const std::string name = child.Name();
        const std::string text = child.Text();
        if (name == "TYPE")
        {
            // An unknown key leaves the kind as it was.
            if (const int kind = TrendKindOfKey(text); kind != TREND_KIND_NONE)
                m_nKind = kind;
        }
        else if (name == "ID")
            m_strSourceName = text;
        else if (name == "COLOUR")
            m_colour = ParseLeadingInt(text);
        else if (name == "MAX")
            m_nMax = ParseLeadingInt(text);
        else if (name == "GRAPHTYPE")
            m_nGraphType = ParseLeadingInt(text);
        else if (name == "SIZE")
            size = ParseLeadingDouble(text);
        // A number beyond a float leaves the field as it was, as an edit of it would.
        else if (name == "UPPER")
            StoreFiniteFloat(text, m_upper);
        else if (name == "LOWER")
            StoreFiniteFloat(text, m_lower);
        else if (name == "GRID")
            StoreFiniteFloat(text, m_grid);
    }
    // The remaining steps wait until all elements are read, because the elements may come in any
    // order. Resolving needs both TYPE and ID, and the size limit and the display name need the
    // final kind.
    if (m_nKind == TREND_KIND_CHANNEL)
        ResolveChannelKind();
    // Any height the file holds is one the trend view takes, so that its graphs and the rows stay in step.
    if (size)
        m_size = ClampTrendGraphSize(*size, m_nKind);
    // For an event graph the ID element holds the number of the event type; without an ID the type
    // keeps its initial value.
    if (m_nKind == TREND_KIND_EVENT && !m_strSourceName.empty())
        m_nEventType = ParseLeadingInt(m_strSourceName);
    m_strName = GetDisplayName();
}

void CPolyTrendInfo::ResolveChannelKind()
{
    // Without a list, or without a matching usable channel, the kind stays TREND_KIND_CHANNEL and
    // is saved as CHN again.
    if (!m_channelList)
        return;
    for (int i = 0; i < m_channelList->GetChannelCount(); ++i)
    {
        const SChannelListEntry* entry = m_channelList->GetChannel(i);
        if (!IsUsableChannel(entry) || entry->m_name != m_strSourceName)
            continue;
        if (entry->m_type == 1)
            m_nKind = TREND_KIND_LINE;
        else if (entry->m_type == 2)
            m_nKind = TREND_KIND_STEP;
    }
}

void CPolyTrendInfo::SaveToXml(XmlDocument&, XmlNode graph) const
{
    const int kind = m_nKind;
    std::string_view key = "BLK";
    // The range check guards the table index; a kind that is neither in the table nor a channel
    // graph is written as BLK.
    if (kind >= 0 && kind < static_cast<int>(TrendTypeKeys.size()))
        key = TrendTypeKeys[static_cast<std::size_t>(kind)];
    else if (kind == TREND_KIND_CHANNEL)
        key = "CHN";
    graph.AppendTextElement("TYPE", key);
    // A height the view gave (a border drag) may be below what one decimal writes: the file gets the
    // smallest height then, which reads back as written.
    graph.AppendTextElement("SIZE", FormatTrimmed(ClampTrendGraphSize(m_size, kind), 1));
    // These kinds are complete with type and size; the elements below do not apply to them.
    if (kind == TREND_KIND_BLANK || kind == TREND_KIND_HYPNOGRAM || kind == TREND_KIND_SPECTRUM)
        return;
    graph.AppendTextElement("COLOUR", FormatInt(m_colour));
    // A channel graph whose channel is not in the list keeps what it was read with, as a line graph.
    const bool channel = kind == TREND_KIND_LINE || kind == TREND_KIND_STEP || kind == TREND_KIND_CHANNEL;
    const bool scaled = IsScaledKind(kind) || kind == TREND_KIND_CHANNEL;
    if (scaled || IsSwitchGridKind(kind))
        graph.AppendTextElement("GRID", FormatFixed(m_grid, 6));
    // What ID holds depends on the kind: the source name for channels and epoch values, the type
    // number for events and the graph's own name for the averages with a scale. That last one is
    // not needed to find the name again, since GetDisplayName goes by the kind.
    if (channel || kind == TREND_KIND_EPOCH_VALUE)
        graph.AppendTextElement("ID", m_strSourceName);
    else if (kind == TREND_KIND_EVENT)
        graph.AppendTextElement("ID", FormatInt(m_nEventType));
    else if (IsScaledKind(kind))
        graph.AppendTextElement("ID", TrendKindName(kind));
    if (scaled)
    {
        graph.AppendTextElement("UPPER", FormatFixed(m_upper, 2));
        graph.AppendTextElement("LOWER", FormatFixed(m_lower, 2));
    }
    // A line graph gets no GRAPHTYPE element, so its display type is not kept in the file.
    if (IsScaledKind(kind) && kind != TREND_KIND_LINE)
        graph.AppendTextElement("GRAPHTYPE", FormatInt(m_nGraphType));
    if (IsAverageKind(kind))
        graph.AppendTextElement("MAX", FormatInt(m_nMax));
}

std::string CPolyTrendInfo::GetDisplayName() const
{
    // Graphs tied to a channel or an epoch value show the name of their source; the others look
    // theirs up by event type or kind, so it comes from the string table.
    switch (m_nKind)
    {
    case TREND_KIND_LINE:
    case TREND_KIND_STEP:
    case TREND_KIND_EPOCH_VALUE:
    case TREND_KIND_CHANNEL:
        return m_strSourceName;
    case TREND_KIND_EVENT:
        return TrendEventName(m_nEventType);
    default:
        return TrendKindName(m_nKind);
    }
}

ColourRef CPolyTrendInfo::GetColour() const
{
    return m_nKind == TREND_KIND_HYPNOGRAM || m_nKind == TREND_KIND_SPECTRUM ? 0 : m_colour;
}

void CPolyTrendInfo::SetInput(const std::string& text)
{
    m_nComboIndex = -1;
    // The first match wins, so a channel named like a built-in graph, an event or an epoch value
    // hides that entry. Text that matches nothing leaves the record without a kind.
    if (ChooseChannel(text) || ChooseNamedGraph(text) || ChooseEvent(text) || ChooseEpochValue(text))
        return;
    m_nKind = TREND_KIND_NONE;
}

bool CPolyTrendInfo::ChooseChannel(const std::string& text)
{
    if (!m_channelList)
        return false;
    const SChannelListEntry* entry = nullptr;
    // Declared outside the loop because the channel's upper and lower values are fetched by index
    // further down.
    int index = 0;
    for (; index < m_channelList->GetChannelCount(); ++index)
        if (const SChannelListEntry* e = m_channelList->GetChannel(index);
            IsUsableChannel(e) && e->m_name == text)
        {
            entry = e;
            break;
        }
    if (!entry)
        return false;
    // The low byte is the channel type; the line flag is tested on the whole value and makes the
    // channel a line graph whatever its type.
    const int type = entry->m_type & 0xFF;
    const bool lineFlag = (entry->m_type & kTrendLineChannelFlag) != 0;
    // The same channel, still of the kind the record shows, keeps the scale the person set; a record of
    // another kind (an unresolved channel graph among them) takes the channel afresh.
    const bool sameGraph = m_strSourceName == text && ((m_nKind == TREND_KIND_LINE && type == 1) ||
                                                       (m_nKind == TREND_KIND_STEP && type == 2));
    if (!sameGraph)
    {
        m_strSourceName = text;
        if (lineFlag || type == 1)
        {
            m_nKind = TREND_KIND_LINE;
            m_upper = static_cast<float>(m_channelList->GetChannelUpper(index));
            m_lower = static_cast<float>(m_channelList->GetChannelLower(index));
            if (lineFlag)
                m_nGraphType = 0;
        }
        else if (type == 2)
            m_nKind = TREND_KIND_STEP;
        else
            return false;
    }
    m_strName = m_strSourceName;
    return true;
}

bool CPolyTrendInfo::ChooseNamedGraph(const std::string& text)
{
    for (const SNamedGraph& graph : kNamedGraphs)
    {
        // The comparison is with the loaded string, so the text must be the name exactly as the
        // string table gives it.
        if (LoadString(graph.nameId) != text)
            continue;
        m_nKind = graph.kind;
        if (graph.max >= 0)
            m_nMax = graph.max;
        // Unlike a channel or an epoch value, choosing the same graph again puts its scale back:
        // heart rate returns to 20 to 120 even after an edit.
        if (graph.scaled)
        {
            m_upper = graph.upper;
            m_lower = graph.lower;
            m_nGraphType = 0;
        }
        m_strName = text;
        return true;
    }
    return false;
}

bool CPolyTrendInfo::ChooseEvent(const std::string& text)
{
    for (const STrendEventRow& row : TrendEventTable)
    {
        if (LoadString(row.m_nameId) != text)
            continue;
        m_nEventType = row.m_eventType;
        m_strName = text;
        m_nKind = TREND_KIND_EVENT;
        // Choosing an event sets the colour each time, also when the record already showed that
        // event.
        m_colour = kEventColour;
        return true;
    }
    return false;
}

// An epoch value becomes a graph of its own kind with the value's scale, as files hold them.
bool CPolyTrendInfo::ChooseEpochValue(const std::string& text)
{
    for (const SEpochValueRow& row : EpochValueTable)
    {
        if (row.m_name != text)
            continue;
        // Choosing the value already shown keeps the scale, grid and display type the person set;
        // only a change of kind or source loads the defaults.
        if (m_nKind != TREND_KIND_EPOCH_VALUE || m_strSourceName != text)
        {
            m_nKind = TREND_KIND_EPOCH_VALUE;
            m_strSourceName = text;
            m_upper = row.m_upper;
            m_lower = row.m_lower;
            m_grid = 0;
            m_nGraphType = 0;
        }
        m_strName = text;
        return true;
    }
    return false;
}

std::string CPolyTrendInfo::GetSizeText(const NumberLocale& locale) const
{
    std::string text;
    FormatLocaleNumber(m_size, 1, true, text, locale);
    return text;
}

std::string CPolyTrendInfo::GetGridText(const NumberLocale& locale) const
{
    // Switch kinds store the grid in the same float as a spacing, where any value but 0 means on.
    if (IsSwitchGridKind(m_nKind))
        return LoadString(m_grid != 0 ? IDS_TREND_ON : IDS_TREND_OFF);
    return IsScaledKind(m_nKind) ? FormatGeneral(m_grid, locale) : LoadString(IDS_TREND_NOT_APPLICABLE);
}

std::string CPolyTrendInfo::GetUpperText(const NumberLocale& locale) const
{
    return IsScaledKind(m_nKind) ? FormatGeneral(m_upper, locale) : LoadString(IDS_TREND_NOT_APPLICABLE);
}

std::string CPolyTrendInfo::GetLowerText(const NumberLocale& locale) const
{
    return IsScaledKind(m_nKind) ? FormatGeneral(m_lower, locale) : LoadString(IDS_TREND_NOT_APPLICABLE);
}

std::string CPolyTrendInfo::GetMaxText() const
{
    return IsAverageKind(m_nKind) ? FormatInt(m_nMax) : LoadString(IDS_TREND_NOT_APPLICABLE);
}

void CPolyTrendInfo::SetSizeText(std::string_view text, const NumberLocale& locale)
{
    // Text without a number reads as 0, which the clamp raises to the smallest size. The limit
    // used is that of the current kind.
    m_size = ClampTrendGraphSize(ReadTyped(text, locale), m_nKind);
}

void CPolyTrendInfo::SetGridText(std::string_view text, const NumberLocale& locale)
{
    // The result is ignored on purpose: a refused number leaves the field unchanged. The same
    // holds for the upper and lower values.
    ReadTypedFloat(text, locale, m_grid);
}

void CPolyTrendInfo::SetUpperText(std::string_view text, const NumberLocale& locale)
{
    ReadTypedFloat(text, locale, m_upper);
}

void CPolyTrendInfo::SetLowerText(std::string_view text, const NumberLocale& locale)
{
    ReadTypedFloat(text, locale, m_lower);
}

void CPolyTrendInfo::SetMaxText(std::string_view text)
{
    m_nMax = ParseLeadingInt(text);
}

int CPolyTrendInfo::GetPropertyCount() const
{
    // The rows are colour, upper, lower, grid spacing and display type; the other scaled kinds
    // stop before the display type.
    if (m_nKind == TREND_KIND_EPOCH_VALUE)
        return 5;
    if (IsScaledKind(m_nKind))
        return 4;
    // Colour comes first, then the grid switch of a step graph or the maximum.
    if (m_nKind == TREND_KIND_STEP || IsAverageKind(m_nKind))
        return 2;
    // An event graph has only its colour, the other two only their grid switch.
    if (m_nKind == TREND_KIND_EVENT || m_nKind == TREND_KIND_POSITION || m_nKind == TREND_KIND_STAGE_LIGHT)
        return 1;
    return 0;
}

std::uint32_t CPolyTrendInfo::PropertyData(int row) const
{
    // The record id goes in the upper half and the row in the lower: record 3, row 2 gives
    // 0x00030002.
    return (static_cast<std::uint32_t>(m_nRecordId) << 16) | (static_cast<std::uint32_t>(row) & 0xFFFF);
}

bool CPolyTrendInfo::OwnsProperty(std::uint32_t data) const
{
    // Only the low 16 bits of the id survive the shift in PropertyData, so the id is masked the
    // same way before comparing.
    return (data >> 16) == (static_cast<std::uint32_t>(m_nRecordId) & 0xFFFF);
}

STrendProperty CPolyTrendInfo::CreateProperty(int row) const
{
    using Kind = STrendProperty::Kind;
    STrendProperty property;
    property.m_data = PropertyData(row);
    const auto text = [&](unsigned nameId, std::string value)
    {
        property.m_kind = Kind::Text;
        property.m_name = LoadString(nameId);
        property.m_text = std::move(value);
    };
    const auto yesNo = [&]
    {
        property.m_kind = Kind::YesNo;
        property.m_name = LoadString(IDS_TREND_ENABLE_GRIDS);
        property.m_value = m_grid != 0 ? 1 : 0;
    };
    // These kinds have no colour row, so their row 0 is the grid switch. ApplyProperty makes the
    // same distinction.
    const bool switchOnly = m_nKind == TREND_KIND_POSITION || m_nKind == TREND_KIND_STAGE_LIGHT;
    if (row == 0 && !switchOnly)
    {
        property.m_kind = Kind::Colour;
        property.m_name = LoadString(IDS_TREND_COLOUR);
        property.m_value = m_colour;
        property.m_otherLabel = LoadString(IDS_TREND_OTHER_COLOUR);
        return property;
    }
    // The row is not checked from here on: a scaled kind gives the display type for any row above
    // 3, so callers should stay below GetPropertyCount.
    if (switchOnly || m_nKind == TREND_KIND_STEP)
        yesNo();
    else if (IsAverageKind(m_nKind))
    {
        property.m_kind = Kind::Integer;
        property.m_name = LoadString(IDS_TREND_MAX_VALUE);
        property.m_value = m_nMax;
    }
    else if (row == 1)
        text(IDS_TREND_UPPER, GetUpperText());
    else if (row == 2)
        text(IDS_TREND_LOWER, GetLowerText());
    else if (row == 3)
        text(IDS_TREND_GRID_SPACING, GetGridText());
    else
    {
        property.m_kind = Kind::Choice;
        property.m_name = LoadString(IDS_TREND_DISPLAY_TYPE);
        property.m_description = LoadString(IDS_TREND_DISPLAY_TYPE_HELP);
        property.m_text = LoadString(m_nGraphType == 1 ? IDS_TREND_HISTOGRAM : IDS_TREND_LINE_GRAPH);
        property.m_options = {LoadString(IDS_TREND_LINE_GRAPH), LoadString(IDS_TREND_HISTOGRAM)};
    }
    return property;
}

void CPolyTrendInfo::ApplyProperty(const STrendProperty& property)
{
    using Kind = STrendProperty::Kind;
    // Only the row is taken from the data. The record id is not compared here; OwnsProperty is the
    // test for that.
    const int row = static_cast<int>(property.m_data & 0xFFFF);
    const bool isText = property.m_kind == Kind::Text || property.m_kind == Kind::Choice;
    const bool switchOnly = m_nKind == TREND_KIND_POSITION || m_nKind == TREND_KIND_STAGE_LIGHT;
    // Drops rows the current kind does not have, for instance when the kind changed after the
    // property was created. A record without a kind has no rows and ignores everything.
    if (row >= GetPropertyCount())
        return;
    if (row == 0 && !switchOnly)
    {
        // Each branch also checks the kind of the property, so a value of the wrong sort is
        // ignored and not read from an unset member.
        if (property.m_kind == Kind::Colour)
            m_colour = property.m_value;
        return;
    }
    if (switchOnly || m_nKind == TREND_KIND_STEP)
    {
        if (property.m_kind == Kind::YesNo)
            m_grid = property.m_value != 0 ? 1.0f : 0.0f;
    }
    else if (IsAverageKind(m_nKind))
    {
        if (property.m_kind == Kind::Integer)
            m_nMax = property.m_value;
    }
    else if (isText && row == 1)
        SetUpperText(property.m_text);
    else if (isText && row == 2)
        SetLowerText(property.m_text);
    else if (isText && row == 3)
        SetGridText(property.m_text);
    else if (isText && row == 4)
    {
        // The choice comes back as its displayed text and is compared with the strings
        // CreateProperty offered; any other text leaves the display type alone.
        if (property.m_text == LoadString(IDS_TREND_LINE_GRAPH))
            m_nGraphType = 0;
        else if (property.m_text == LoadString(IDS_TREND_HISTOGRAM))
            m_nGraphType = 1;
    }
}
