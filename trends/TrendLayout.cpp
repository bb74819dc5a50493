/*
 * Builds the graphs of a trend layout from XML and routes study and live data to them. LoadFromXml
 * keeps the study and score set first, then turns each GRAPH element into a helper through
 * CreateHelperFromXml, which picks the class by the TYPE text and its source from the study or the
 * channel list. m_helpers holds the graphs in display order. An index of where certain kinds stand
 * lets live values find their graph, so a change to m_helpers has to be followed by
 * RebuildKindIndex. Failures of the study store travel as ComError and end in the public methods
 * as a false or null answer.
 */
#include "trends/TrendLayout.h"

#include "foundation/SettingsAccessors.h"
#include "grid/CellColours.h"
#include "platform/NumberText.h"
#include "platform/TextUtil.h"
#include "platform/com/ComError.h"
#include "recording/ChannelList.h"
#include "trends/ChannelTrendHelpers.h"
#include "trends/EpochTrendHelpers.h"
#include "trends/EventTrendHelper.h"
#include "trends/PolyTrendInfo.h"
#include "trends/StageTrendHelpers.h"
#include "trends/TrendLayoutFile.h"
#include "trends/TrendStudyReads.h"

#include <QGuiApplication>
#include <climits>
#include <cmath>

namespace
{
// The summary records of the epochs (the study's summary list of kind 2).
constexpr std::int32_t kEpochSummaries = 2;
// Stored channel types that a trend graph shows.
constexpr std::int32_t kStoredLinear = 2;
constexpr std::int32_t kStoredStepped = 3;

// The desktop's window colour; white without a running application.
ColourRef SystemWindowColour()
{
    // The cast also fails for a plain QCoreApplication, which has no palette to ask.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0xFFFFFF;
    return SystemColours::FromPalette(QGuiApplication::palette()).m_window;
}

// A whole number toward zero that an int holds; 0 for what is no number.
int WholeNumber(double value)
{
    // This test has to come first: clamp lets a NaN through, and converting that to int is
    // undefined. Infinities give 0 too. Otherwise 2.9 becomes 2, -2.9 becomes -2 and 1e12 becomes
    // INT_MAX.
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::clamp(std::trunc(value), double{INT_MIN}, double{INT_MAX}));
}

// Used where a graph has no usable source but should still keep its place among the rows.
std::unique_ptr<CTrendHelper> BlankHelper(float size)
{
    return std::make_unique<CTrendHelper>(TREND_KIND_BLANK, size);
}
} // namespace

// What a GRAPH element says, with the defaults of the elements it lacks.
struct CTrendLayout::SGraphSettings
{
    std::string type;
    // Text, because channel graphs look their channel up by it; event graphs parse it as a number,
    // so a missing ID gives them event type -1.
    std::string id = "-1";
    float size = 1.0f;
    ColourRef colour = 0x800000;
    float upper = 0;
    float lower = 0;
    // Reaches only linear graphs of a stored channel; those built from the channel list get 0.
    int clip = 1;
    // Passed only to the EMG, REM, alpha and delta graphs.
    int max = 20;
    int graphType = -1; // read, and used by no graph
    float grid = 0;

    // The height is limited after the loop because the limit depends on TYPE, which may stand
    // after SIZE in the element.
    explicit SGraphSettings(const XmlNode& graph)
    {
        // A later element of a name overwrites an earlier one.
        for (const XmlNode& child : graph.ChildElements())
        {
            const std::string name = child.Name();
            if (name == "TYPE")
                type = child.Text();
            else if (name == "ID")
                id = child.Text();
            else if (name == "SIZE")
                size = static_cast<float>(ParseLeadingDouble(child.Text()));
            else if (name == "COLOUR")
                colour = ParseLeadingInt(child.Text());
            // A number beyond a float leaves the default, as the layout editor reads it.
            else if (name == "UPPER")
                StoreFiniteFloat(child.Text(), upper);
            else if (name == "LOWER")
                StoreFiniteFloat(child.Text(), lower);
            else if (name == "CLIP")
                clip = ParseLeadingInt(child.Text());
            else if (name == "MAX")
                max = ParseLeadingInt(child.Text());
            else if (name == "GRAPHTYPE")
                graphType = ParseLeadingInt(child.Text());
            else if (name == "GRID")
                StoreFiniteFloat(child.Text(), grid);
        }
        // Every height the file holds is one the trend control takes, so that its positions stay the rows of
        // the layout editor; the limit is the graph kind's.
        size = ClampTrendGraphSize(size, TrendKindOfKey(type));
    }
};

// A file counts when its QVTREND root has a GRAPHS element, even an empty one. A failed load and
// an error raised by the DOM both answer false.
bool IsTrendLayoutFile(const std::string& path)
{
    try
    {
        XmlDocument document;
        return document.Load(path) && !document.SelectSingleNode("./QVTREND/GRAPHS").IsNull();
    }
    catch (const ComError&)
    {
        return false;
    }
}

CTrendLayout::CTrendLayout(std::shared_ptr<CChannelList> channelList, ClassRegistry* registry)
    : m_channelList(std::move(channelList)), m_registry(registry), m_backgroundColour(SystemWindowColour())
{
}

CTrendLayout::~CTrendLayout() = default;

bool CTrendLayout::LoadFromXml(const std::string& text, ComPtr<IQvStudyStore> study, bool fromFile,
                               int scoreSet)
{
    // Score set and study are stored before any helper is built, because the creation methods read
    // both members.
    m_scoreSet = scoreSet;
    m_study = std::move(study);
    try
    {
        // A file that is missing or no XML leaves the document empty: a layout without graphs.
        XmlDocument document;
        if (fromFile)
            document.Load(text);
        else
            document.LoadXml(text);
        // An element for which no helper comes back is left out, so the graphs after it move up
        // one index.
        if (const XmlNode graphs = document.SelectSingleNode("./QVTREND/GRAPHS"))
            for (const XmlNode& node : graphs.ChildElements())
                if (node.Name() == "GRAPH")
                    if (std::unique_ptr<CTrendHelper> helper = CreateHelperFromXml(node))
                        m_helpers.push_back(std::move(helper));
        RebuildKindIndex();
        ReadViewSettings(document);
        return true;
    }
    catch (const ComError&)
    {
        // Graphs built before the failure stay in the layout, so the index has to match them here
        // too.
        RebuildKindIndex();
        return false;
    }
}

void CTrendLayout::ReadViewSettings(const XmlDocument& document)
{
    const XmlNode width = document.SelectSingleNode("./QVTREND/LABELWIDTH");
    // A missing element resets the width to the default, while an unreadable one leaves the width
    // the layout had.
    if (!width)
        m_labelWidth = kDefaultLabelWidth;
    else
        ParseVariantInt(width.Text(), m_labelWidth); // a text that is no whole number keeps the width
    const STrendViewSettingsRead read = ReadTrendViewSettings(document);
    // A setting that the document lacks falls back to its default rather than to the previous
    // value.
    m_showGrid = read.m_gridMarkers.value_or(false);
    m_gridColour = read.m_gridColour.value_or(kDefaultGridColour);
    m_cursorColour = read.m_cursorColour.value_or(kDefaultCursorColour);
    m_backgroundColour = read.m_backgroundColour.value_or(SystemWindowColour());
}

// Two answers stand for "no data": null means that the graph is dropped or, in
// ReplaceGraphFromXml, that the old one stays; a blank helper means that the row remains but shows
// nothing.
std::unique_ptr<CTrendHelper> CTrendLayout::CreateHelperFromXml(const XmlNode& graph)
{
    try
    {
        const SGraphSettings g(graph);
        const int el = m_epochLength;
        if (g.type == "CHN")
        {
            // With a study the channel is read from its stored data; without one the graph is
            // built from the channel list, and a name that is not found there gives a blank row.
            if (m_study)
                return CreateStoredChannelHelper(g);
            std::unique_ptr<CTrendHelper> channel = CreateChannelHelper(g);
            return channel ? std::move(channel) : BlankHelper(g.size);
        }
        if (g.type == "EVT")
            return std::make_unique<CEventTrendHelper>(ParseLeadingInt(g.id), g.colour, g.size, GetScoring());
        if (g.type == "HYP")
            return CreateHypnogramHelper(g);
        if (g.type == "EEG")
            return std::make_unique<CSpectrumTrendHelper>(GetSummaries(), g.size, el);
        if (g.type == "EMG")
            return std::make_unique<CEMGTrendHelper>(GetSummaries(), g.size, el, g.max, g.colour);
        if (g.type == "REM")
            return std::make_unique<CREMTrendHelper>(GetSummaries(), g.size, el, g.max, g.colour);
        if (g.type == "ALPHA_OCCIPITAL")
            return std::make_unique<CAlphaTrendHelper>(GetSummaries(), g.size, el, g.max, g.colour);
        if (g.type == "DELTA_FRONTAL")
            return std::make_unique<CDeltaTrendHelper>(GetSummaries(), g.size, el, g.max, g.colour);
        if (g.type == "EPH")
        {
            // Without a channel list the graph is dropped; with a list that cannot supply the
            // channel it becomes a blank row.
            if (!m_channelList)
                return nullptr;
            std::unique_ptr<CTrendHelper> channel = CreateChannelHelper(g);
            return channel ? std::move(channel) : BlankHelper(g.size);
        }
        if (g.type == "POS")
            return std::make_unique<CPositionTrendHelper>(GetSummaries(), g.size, el, g.colour, g.grid);
        if (g.type == "LIGHT")
            return std::make_unique<CStageLightTrendHelper>(GetStages(), g.size, el, g.colour, g.grid);
        if (g.type == "CPAP")
            return std::make_unique<CCPAPTrendHelper>(GetSummaries(), g.size, el, g.upper, g.lower, g.grid,
                                                      g.colour);
        // Their scales are whole numbers (adding +0 makes a truncated -0.5 a plain 0).
        const float upper = std::trunc(g.upper) + 0.0f;
        const float lower = std::trunc(g.lower) + 0.0f;
        if (g.type == "TCCO2")
            return std::make_unique<CTcCO2TrendHelper>(GetSummaries(), g.size, el, upper, lower, g.grid,
                                                       g.colour);
        if (g.type == "HR")
            return std::make_unique<CHRTrendHelper>(GetSummaries(), g.size, el, upper, lower, g.grid,
                                                    g.colour);
        // An unknown or missing TYPE keeps its row as a blank graph.
        return BlankHelper(g.size);
    }
    catch (const ComError&)
    {
        // Reached, for instance, when the study's summaries or scoring cannot be read.
        return nullptr;
    }
}

// Picks the scoring that m_scoreSet selects. Without a study the answer is an empty pointer and no
// error, so graphs can also be built with no stored data behind them; a failing store call raises
// ComError.
ComPtr<IQvScoring> CTrendLayout::GetScoring() const
{
    if (!m_study)
        return {};
    ComPtr<IQvScoringList> scorings;
    ThrowIfFailed(m_study->GetScorings(scorings.Put()));
    ComPtr<IQvScoring> scoring;
    ThrowIfFailed(scorings->Item(m_scoreSet, scoring.Put()));
    return scoring;
}

ComPtr<IQvEpochFlags> CTrendLayout::GetStages() const
{
    const ComPtr<IQvScoring> scoring = GetScoring();
    // Keeps the call below from going through an empty pointer when there is no study.
    if (!scoring)
        return {};
    ComPtr<IQvEpochFlags> stages;
    ThrowIfFailed(scoring->GetEpochFlags(stages.Put()));
    return stages;
}

ComPtr<IQvStudyList> CTrendLayout::GetSummaries() const
{
    if (!m_study)
        return {};
    ComPtr<IQvStudyList> summaries;
    ThrowIfFailed(m_study->GetSummaryRecords(kEpochSummaries, summaries.Put()));
    return summaries;
}

// Finds the two scoring settings of the hypnogram. The channel list takes precedence over the
// study, which is asked only when there is no list; whatever neither settles stays 0.
std::unique_ptr<CTrendHelper> CTrendLayout::CreateHypnogramHelper(const SGraphSettings& g) const
{
    int ageClass = 0;
    int stagingFlag = 0;
    if (m_channelList)
    {
        // Values other than 1 and 2 leave the age class at 0.
        if (m_channelList->m_scoringType == 1 || m_channelList->m_scoringType == 2)
            ageClass = m_channelList->m_scoringType;
        if (m_channelList->m_scoringMode == 0 || m_channelList->m_scoringMode == 1)
            stagingFlag = m_channelList->m_scoringMode;
    }
    else if (m_study)
    {
        std::string group;
        // Compared with S_OK and not through SUCCEEDED, so that S_FALSE counts as no value.
        if (m_study->GetScoreType(&group) == S_OK)
        {
            // Upper case makes the comparison ignore case: "Child" gives 1, "infant" gives 2 and
            // any other text 0.
            const std::string upper = ToUpper(group);
            ageClass = upper == "CHILD" ? 1 : upper == "INFANT" ? 2 : 0;
        }
        Variant mode;
        // Only a text value decides: exactly "AASM" gives 0 and another text gives 1. A missing
        // value or one of another type leaves 0.
        if (m_study->GetValue("StagingMode", &mode) == S_OK && mode.Type() == VT_BSTR)
            stagingFlag = mode.Text() == "AASM" ? 0 : 1;
    }
    return std::make_unique<CHypnogramTrendHelper>(GetStages(), g.size, m_epochLength, ageClass, stagingFlag,
                                                   GetHypnogramDisplayMode());
}

// Builds a graph from the channel list, without stored data: the study and channel arguments are
// null and the rate is 0. The first entry with the right name decides, so a channel hides a user
// input of the same name.
std::unique_ptr<CTrendHelper> CTrendLayout::CreateChannelHelper(const SGraphSettings& g) const
{
    if (!m_channelList)
        return nullptr;
    const CChannelList& list = *m_channelList;
    // The channels first, then the user inputs, each in list order.
    for (const bool userInputs : {false, true})
        for (int i = 0; i < list.GetChannelCount(); ++i)
        {
            const SChannelListEntry* entry = list.GetChannel(i);
            if (!entry || (entry->m_userInput != 0) != userInputs || entry->m_name != g.id)
                continue;
            // User inputs become line graphs whatever their type says.
            if (userInputs || entry->m_type == 1)
                return std::make_unique<CLinearTrendHelper>(nullptr, nullptr, 0, g.id, entry->m_unit, g.upper,
                                                            g.lower, g.colour, 0, g.size, 0.0f, m_registry);
            // A stepped channel needs at least one step name. Null goes back to
            // CreateHelperFromXml, which puts a blank graph in its place.
            if (entry->m_type != 2 || !entry->m_pStepList || entry->m_pStepList->m_count == 0)
                return nullptr;
            auto steps = std::make_unique<CStepTrendHelper>(nullptr, nullptr, 0, g.id, g.colour, g.size, 0.0f,
                                                            m_registry);
            for (int step = 0; step < entry->m_pStepList->m_count; ++step)
                steps->AddStepLabel(entry->m_pStepList->m_names[static_cast<std::size_t>(step)]);
            return steps;
        }
    return nullptr;
}

// Builds a graph from a channel stored in the study. The caller must have checked m_study. A
// channel that is not found keeps its row as a blank graph, whereas one of another type or without
// a positive sample rate answers null and gets no graph.
std::unique_ptr<CTrendHelper> CTrendLayout::CreateStoredChannelHelper(const SGraphSettings& g) const
{
    ComPtr<IQvChannelList> channels;
    ComPtr<IQvStoredChannel> channel;
    // The order matters: `channels` may be used only after GetChannels has succeeded, and a
    // successful Item call can still leave no channel.
    if (FAILED(m_study->GetChannels(channels.Put())) ||
        FAILED(channels->Item(Variant(g.id), channel.Put())) || !channel)
        return BlankHelper(g.size);
    std::int32_t type = 0;
    std::int32_t rate = 0;
    ThrowIfFailed(channel->GetType(&type));
    // Stored types are numbered differently from those of the channel list: linear is 2 and
    // stepped is 3 here, against 1 and 2 in CreateChannelHelper.
    if (type != kStoredLinear && type != kStoredStepped)
        return nullptr;
    ThrowIfFailed(channel->GetSampleRate(&rate));
    if (rate <= 0)
        return nullptr;
    if (type == kStoredLinear)
    {
        std::string unit;
        ThrowIfFailed(channel->GetUnit(&unit));
        return std::make_unique<CLinearTrendHelper>(m_study, channel, rate, g.id, unit, g.upper, g.lower,
                                                    g.colour, g.clip, g.size, g.grid, m_registry);
    }
    auto steps = std::make_unique<CStepTrendHelper>(m_study, channel, rate, g.id, g.colour, g.size, g.grid,
                                                    m_registry);
    // The step names the study keeps label the graph as the channel list's do.
    Variant names;
    // The names are optional, so a failure here leaves the graph unlabelled instead of raising an
    // error.
    if (SUCCEEDED(channel->GetStepNames(&names)))
        if (const SafeArray* array = names.ArrayOrArrayRef(); array && array->ElementType() == VT_BSTR)
            for (long i = 0; i < static_cast<long>(array->ElementCount()); ++i)
            {
                std::string label;
                // A SAFEARRAY need not start at 0: with a lower bound of 1 and three elements, the
                // indices read are 1, 2 and 3.
                array->GetElement({array->Bounds()[0].lowerBound + i}, &label);
                steps->AddStepLabel(label);
            }
    return steps;
}

// True only when the helper object was replaced. False covers bad input and failures, but also the
// case where the existing helper took over the new settings, so a caller cannot read it as
// "nothing changed".
bool CTrendLayout::ReplaceGraphFromXml(int index, const std::string& graphXml, int scoreSet)
{
    if (index < 0 || index >= GetGraphCount())
        return false;
    m_scoreSet = scoreSet;
    try
    {
        XmlDocument document;
        if (!document.LoadXml(graphXml))
            return false;
        // Here GRAPH is the root element itself, unlike in a layout file, where it lies under
        // QVTREND/GRAPHS.
        const XmlNode graph = document.SelectSingleNode("./GRAPH");
        if (!graph)
            return false;
        std::unique_ptr<CTrendHelper> helper = CreateHelperFromXml(graph);
        if (!helper)
            return false;
        std::unique_ptr<CTrendHelper>& old = m_helpers[static_cast<std::size_t>(index)];
        // The kinds are compared first because CopySettings expects a helper of the same kind.
        // Keeping the old helper also keeps its graph handle and target window.
        if (helper->GetKind() == old->GetKind() && old->CopySettings(*helper))
            return false;
        // This destroys the old helper, so pointers to it from GetGraph become invalid. Its graph
        // handle and target window are not carried over to the new one.
        old = std::move(helper);
        RebuildKindIndex();
        return true;
    }
    catch (const ComError&)
    {
        return false;
    }
}

// The layout keeps ownership. An index of -1 is a normal input: DispatchValue passes it on when no
// graph of a kind exists.
CTrendHelper* CTrendLayout::GetGraph(int index) const
{
    return index >= 0 && index < GetGraphCount() ? m_helpers[static_cast<std::size_t>(index)].get() : nullptr;
}

CTrendHelper* CTrendLayout::InsertBlankGraph(int index)
{
    // An index outside the list is moved to the nearer end, so the insertion takes place in any
    // case.
    const auto at = m_helpers.begin() + std::clamp(index, 0, GetGraphCount());
    // The returned pointer survives later insertions, because the vector moves only the owning
    // pointers and not the helpers.
    CTrendHelper* blank = m_helpers.insert(at, BlankHelper(1.0f))->get();
    RebuildKindIndex();
    return blank;
}

int CTrendLayout::RemoveGraph(int index)
{
    if (index < 0 || index >= GetGraphCount())
        return -1;
    // Read before the erase destroys the helper. The caller receives the handle of the graph that
    // has gone; -1 stands for a bad index, and is also the handle of a graph that was never given
    // one.
    const int handle = m_helpers[static_cast<std::size_t>(index)]->GetGraphHandle();
    m_helpers.erase(m_helpers.begin() + index);
    RebuildKindIndex();
    return handle;
}

// The answer is the number of graphs, whether or not anything moved. `to` is the final position:
// moving 3 to 1 in A B C D gives A D B C.
int CTrendLayout::MoveGraph(int from, int to)
{
    const int count = GetGraphCount();
    if (from < 0 || from >= count || to < 0 || to >= count)
        return count;
    std::unique_ptr<CTrendHelper> moved = std::move(m_helpers[static_cast<std::size_t>(from)]);
    m_helpers.erase(m_helpers.begin() + from);
    m_helpers.insert(m_helpers.begin() + to, std::move(moved));
    return RebuildKindIndex();
}

int CTrendLayout::RebuildKindIndex()
{
    // Reset first, so that a kind whose last graph has gone does not keep pointing at another
    // graph's position.
    for (int* index : {&m_hypnogramIndex, &m_spectrumIndex, &m_emgIndex, &m_remIndex, &m_cpapIndex,
                       &m_alphaIndex, &m_deltaIndex})
        *index = -1;
    for (int i = 0; i < GetGraphCount(); ++i)
    {
        // When several graphs share a kind, the last one wins, and it alone receives the values
        // that DispatchValue and DispatchSpectrum hand out.
        switch (m_helpers[static_cast<std::size_t>(i)]->GetKind())
        {
        case TREND_KIND_HYPNOGRAM:
            m_hypnogramIndex = i;
            break;
        case TREND_KIND_SPECTRUM:
            m_spectrumIndex = i;
            break;
        case TREND_KIND_AVG_EMG:
            m_emgIndex = i;
            break;
        case TREND_KIND_REM:
            m_remIndex = i;
            break;
        case TREND_KIND_AVG_CPAP:
            m_cpapIndex = i;
            break;
        case TREND_KIND_ALPHA:
            m_alphaIndex = i;
            break;
        case TREND_KIND_DELTA:
            m_deltaIndex = i;
            break;
        default:
            break;
        }
    }
    return GetGraphCount();
}

int CTrendLayout::GetKindIndex(int kind) const
{
    switch (kind)
    {
    case TREND_KIND_HYPNOGRAM:
        return m_hypnogramIndex;
    case TREND_KIND_SPECTRUM:
        return m_spectrumIndex;
    case TREND_KIND_AVG_EMG:
        return m_emgIndex;
    case TREND_KIND_REM:
        return m_remIndex;
    case TREND_KIND_AVG_CPAP:
        return m_cpapIndex;
    case TREND_KIND_ALPHA:
        return m_alphaIndex;
    case TREND_KIND_DELTA:
        return m_deltaIndex;
    default:
        // Kinds without an index of their own answer -1 as if absent, even if the layout holds
        // such a graph.
        return -1;
    }
}

bool CTrendLayout::HasEventGraph(int eventType) const
{
    for (const auto& helper : m_helpers)
        if (const auto* events = dynamic_cast<const CEventTrendHelper*>(helper.get());
            events && events->GetEventType() == eventType)
            return true;
    return false;
}

// Hands one live value to the graph its code stands for. The codes in the table lead to a kind and
// through the index to a single graph; nothing happens if the layout has none of that kind.
void CTrendLayout::DispatchValue(std::uint32_t code, int epoch, float value, int count)
{
    static constexpr std::pair<std::uint32_t, int> kCodes[] = {{kHypnogramCode, TREND_KIND_HYPNOGRAM},
                                                               {kEmgCode, TREND_KIND_AVG_EMG},
                                                               {kRemCode, TREND_KIND_REM},
                                                               {kAlphaCode, TREND_KIND_ALPHA},
                                                               {kDeltaCode, TREND_KIND_DELTA},
                                                               {kCpapCode, TREND_KIND_AVG_CPAP}};
    for (const auto& [kindCode, kind] : kCodes)
    {
        if (code != kindCode)
            continue;
        // A null graph passes through both casts as null, so a missing graph needs no test of its
        // own.
        CTrendHelper* graph = GetGraph(GetKindIndex(kind));
        if (auto* hypnogram = dynamic_cast<CHypnogramTrendHelper*>(graph))
            hypnogram->NotifyEpochs(WholeNumber(value), epoch, count);
        else if (auto* summary = dynamic_cast<CSummaryTrendHelper*>(graph))
            summary->NotifyEpochs(WholeNumber(value), epoch, count);
        return;
    }
    // No graph does anything with the other values; the first that accepts the code takes it.
    if ((code & 0xFFFF0000u) != 0xFFFF0000u)
        return;
    // Codes that get here have their upper 16 bits set and turn into small negative numbers as an
    // int: 0xFFFFFFFE is -2.
    for (const auto& helper : m_helpers)
        if (helper->AcceptsCode(static_cast<int>(code)))
            return;
}

void CTrendLayout::DispatchSpectrum(const SEpochValues& record)
{
    // The cast gives null both for a missing graph and for one of another class, and the record is
    // then ignored.
    if (auto* spectrum = dynamic_cast<CSpectrumTrendHelper*>(GetGraph(m_spectrumIndex)))
        spectrum->SetLatestEpoch(record);
}

// Reads the events between start and start + length from the chosen scoring and gives them to the
// graphs that accept their type. True means that at least one event found a graph; a range without
// matching events answers false, just as a failure does.
bool CTrendLayout::LoadEventsFromSource(double start, double length)
{
    if (!m_study)
        return false;
    try
    {
        const ComPtr<IQvScoring> scoring = GetScoring();
        SafeArray* found = nullptr;
        ThrowIfFailed(scoring->QueryEvents(start, start + length, Variant(), &found));
        std::vector<double> records;
        // The values are copied into `records`, so the array can be destroyed before they are
        // used.
        const bool read = ReadEventRecords(found, &records);
        SafeArray::Destroy(found);
        bool handedOut = false;
        // The records lie one after another in a flat list, kEventValues numbers each; within a
        // record, offset 1 is the type, 2 the start and 3 the duration.
        for (std::size_t at = 0; read && at < records.size(); at += IQvScoring::kEventValues)
        {
            const int type = WholeNumber(records[at + 1]);
            // The loop goes on after a match, so two graphs of one event type both receive the
            // event.
            for (const auto& helper : m_helpers)
                if (helper->AcceptsCode(type))
                {
                    helper->AddEvent(records[at + 2], records[at + 3]);
                    handedOut = true;
                }
        }
        return handedOut;
    }
    catch (const ComError&)
    {
        return false;
    }
}

// Fetches the stages of a time window for the hypnogram. The handle, first epoch and count are
// written only on success, so a caller must not read them after false.
bool CTrendLayout::GetHypnogramData(double start, double length, int* graphHandle, int* firstEpoch,
                                    int* epochCount, std::vector<float>* values) const
{
    const auto* hypnogram = dynamic_cast<const CHypnogramTrendHelper*>(GetGraph(m_hypnogramIndex));
    if (!hypnogram)
        return false;
    // The start is cut down to its epoch and the end is rounded to the nearest boundary. With
    // 30-second epochs, start 45 and length 60 give first = 1 (from 1.5) and last = 4 (from 3.5 +
    // 0.5), so three epochs are requested, 1 to 3.
    const int first = WholeNumber(start / m_epochLength);
    const int last = WholeNumber((start + length) / m_epochLength + 0.5);
    const int count = hypnogram->GetStageRange(first, last - first, values);
    if (count == 0)
        return false;
    *firstEpoch = first;
    *epochCount = count;
    *graphHandle = hypnogram->GetGraphHandle();
    return true;
}
