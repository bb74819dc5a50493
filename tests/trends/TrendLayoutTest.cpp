/*
 * Checks how CTrendLayout turns layout XML into a list of trend helpers, and how that list then
 * behaves when graphs are edited, fed with live values or filled from a study. Most tests build a
 * layout with Layout and GraphXml, load it, and cast the graphs to their concrete helpers to read
 * the result. What LoadFromXml is given besides the text matters later: the study and the score
 * set number serve the calls that follow, so a load has to come before them. A further load adds
 * its graphs behind those already there. The fakes share one call log, through which tests also
 * make single calls fail.
 */
#include "trends/TrendLayout.h"
#include "tests/fakes/FakeStudyStore.h"
#include "tests/trends/TrendTestSupport.h"
#include "trends/ChannelTrendHelpers.h"
#include "trends/EpochTrendHelpers.h"
#include "trends/EventTrendHelper.h"
#include "trends/StageTrendHelpers.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QPalette>

using ::testing::ElementsAre;

namespace
{
// Stands for a null helper, so that one int can hold either a kind or its absence. It must differ
// from every TREND_KIND value.
constexpr int kDropped = -2;

// Settings become siblings of GRAPHS under the root. Both arguments are inserted unescaped, so
// callers must pass well-formed fragments.
std::string Layout(const std::string& graphs, const std::string& settings = "")
{
    return "<?xml version=\"1.0\"?><QVTREND version=\"1\">" + settings + "<GRAPHS>" + graphs +
           "</GRAPHS></QVTREND>";
}

std::string GraphXml(const std::string& children)
{
    return "<GRAPH>" + children + "</GRAPH>";
}

// The channels of SampleChannels, with a stepped channel that has step names.
std::shared_ptr<CChannelList> ChannelsWithSteps()
{
    auto list = SampleChannels();
    // Apart from number and name, this channel has the same arguments as Position in
    // SampleChannels. Only the step names added below differ, and they decide between a step graph
    // for Body and a blank one for Position.
    SChannelListEntry* steps = list->AddChannel(8, "Body", 1, 2, 0, 4, 0, "", "", 0, 0);
    for (const char* name : {"Right", "Back", "Left"})
        steps->AddStep(name);
    return list;
}

class TrendLayoutTest : public ::testing::Test
{
protected:
    // The kind of each graph of a layout, kDropped for none.
    static int KindOf(CTrendLayout& layout, const std::string& graph)
    {
        // The helper belongs to this function and dies on return. The layout's own graph list
        // stays as it was, so a test can probe many graphs on one layout.
        XmlDocument document;
        EXPECT_TRUE(document.LoadXml(graph));
        const std::unique_ptr<CTrendHelper> helper = layout.CreateHelperFromXml(document.DocumentElement());
        return helper ? helper->GetKind() : kDropped;
    }

    // Must stay declared before the study, whose initialiser passes this log on. GoogleTest builds
    // a new fixture for each test, so logs and injected failures don't carry over.
    std::shared_ptr<FakeCalls> calls = std::make_shared<FakeCalls>();
    ComPtr<FakeQvStudyStore> study = MakeComObject<FakeQvStudyStore>(calls);
};
} // namespace

TEST_F(TrendLayoutTest, ATextThatIsNoTrendLayoutLoadsAsAnEmptyLayoutWithEveryDefault)
{
    // The default background follows the application palette, so the expected value is read at run
    // time instead of being a constant.
    const ColourRef window = ToColourRef(QApplication::palette().color(QPalette::Active, QPalette::Base));
    const std::string missing = "/nonexistent/None.tnd.xml";
    // The four ways to have no layout: a wrong root element, unclosed XML, an empty text and a
    // path to a file that does not exist. With the flag set, the text is taken as a path.
    for (const auto& [text, fromFile] :
         {std::pair<std::string, bool>{"<OTHER><GRAPHS>" + GraphXml("<TYPE>HYP</TYPE>") + "</GRAPHS></OTHER>",
                                       false},
          {"<QVTREND><GRAPHS>", false},
          {"", false},
          {missing, true}})
    {
        SCOPED_TRACE(text);
        CTrendLayout layout(SampleChannels());
        // A width other than the default, so that the 85 expected below proves that loading resets
        // the setting and does not merely leave it alone.
        layout.SetLabelWidth(3);
        // Unusable input still counts as loaded. Callers cannot tell it from an empty layout by
        // the return value.
        EXPECT_TRUE(layout.LoadFromXml(text, nullptr, fromFile, 1));
        EXPECT_EQ(layout.GetGraphCount(), 0);
        EXPECT_EQ(layout.GetLabelWidth(), 85);
        EXPECT_FALSE(layout.GetShowGrid());
        EXPECT_EQ(layout.GetGridColour(), 0xA0A0A0);
        EXPECT_EQ(layout.GetCursorColour(), 0x0000FF);
        EXPECT_EQ(layout.GetBackgroundColour(), window);
    }
}

TEST_F(TrendLayoutTest, TheViewSettingsAreReadWithTheFilesRules)
{
    struct Case
    {
        std::string settings;
        int width;
        bool grid;
        // A background of -2 stands for the default, which depends on the palette and is therefore
        // taken from the layout itself.
        ColourRef gridColour, cursorColour, background;
    };
    // Widths may have blanks around them and are rounded (99.5 gives 100), but trailing text makes
    // them fall back to 85, as 12px does. Colours are more lenient: "65280 green" gives 0xFF00.
    // The grid accepts "True" but not "YES". Of two GRID elements the first one counts, and a
    // width of 0 is kept as it is.
    const Case cases[] = {
        {"<GRID>True</GRID><LABELWIDTH> 120 </LABELWIDTH>", 120, true, 0xA0A0A0, 0xFF, -2},
        {"<GRID>YES</GRID><LABELWIDTH>12px</LABELWIDTH><GRIDCOLOUR>255</GRIDCOLOUR>", 85, false, 255, 0xFF,
         -2},
        {"<LABELWIDTH>99.5</LABELWIDTH><CURSORCOLOUR>65280 green</CURSORCOLOUR><BACKGROUNDCOLOUR>16777215"
         "</BACKGROUNDCOLOUR>",
         100, false, 0xA0A0A0, 0xFF00, 0xFFFFFF},
        {"<GRID>true</GRID><GRID>false</GRID><LABELWIDTH>0</LABELWIDTH>", 0, true, 0xA0A0A0, 0xFF, -2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.settings);
        CTrendLayout layout(nullptr);
        // Read before the load, while the layout still has the background its constructor gave it.
        const ColourRef window = layout.GetBackgroundColour();
        ASSERT_TRUE(layout.LoadFromXml(Layout("", c.settings), nullptr, false, 1));
        EXPECT_EQ(layout.GetLabelWidth(), c.width);
        EXPECT_EQ(layout.GetShowGrid(), c.grid);
        EXPECT_EQ(layout.GetGridColour(), c.gridColour);
        EXPECT_EQ(layout.GetCursorColour(), c.cursorColour);
        EXPECT_EQ(layout.GetBackgroundColour(), c.background == -2 ? window : c.background);
    }
}

TEST_F(TrendLayoutTest, EachGraphBecomesTheHelperOfItsTypeOrABlankOrIsLeftOut)
{
    struct Case
    {
        std::string graph;
        int kind; // kDropped: left out
        float size;
    };
    // Type names are case-sensitive, so "chn" gives a blank graph, as a missing type does. A blank
    // graph keeps its SIZE, and a graph without SIZE gets 1. A CHN graph is also blank when its
    // channel is unknown, is a signal such as EEG C3, or is stepped without step names. The sizes
    // are exact in binary, which lets the test compare floats for equality.
    const Case cases[] = {
        {"<TYPE>chn</TYPE><ID>Flow</ID><SIZE>2.5</SIZE>", TREND_KIND_BLANK, 2.5f},
        {"<TYPE>BLK</TYPE><SIZE>3</SIZE>", TREND_KIND_BLANK, 3},
        {"<SIZE>4</SIZE>", TREND_KIND_BLANK, 4},
        {"<TYPE>CHN</TYPE><ID>Flow</ID><SIZE>2</SIZE>", TREND_KIND_LINE, 2},
        {"<TYPE>CHN</TYPE><ID>Tech note</ID>", TREND_KIND_LINE, 1},
        {"<TYPE>CHN</TYPE><ID>Body</ID>", TREND_KIND_STEP, 1},
        {"<TYPE>CHN</TYPE><ID>Position</ID><SIZE>5</SIZE>", TREND_KIND_BLANK, 5},
        {"<TYPE>CHN</TYPE><ID>EEG C3</ID>", TREND_KIND_BLANK, 1},
        {"<TYPE>CHN</TYPE><ID>Nothing</ID>", TREND_KIND_BLANK, 1},
        {"<TYPE>EPH</TYPE><ID>Flow</ID>", TREND_KIND_LINE, 1},
        {"<TYPE>EPH</TYPE><ID>AI (Total)</ID>", TREND_KIND_BLANK, 1},
        {"<TYPE>EVT</TYPE><ID>61</ID><SIZE>1.5</SIZE>", TREND_KIND_EVENT, 1.5f},
        {"<TYPE>HYP</TYPE>", TREND_KIND_HYPNOGRAM, 1},
        {"<TYPE>EEG</TYPE><SIZE>6</SIZE>", TREND_KIND_SPECTRUM, 6},
        {"<TYPE>EMG</TYPE>", TREND_KIND_AVG_EMG, 1},
        {"<TYPE>REM</TYPE>", TREND_KIND_REM, 1},
        {"<TYPE>ALPHA_OCCIPITAL</TYPE>", TREND_KIND_ALPHA, 1},
        {"<TYPE>DELTA_FRONTAL</TYPE>", TREND_KIND_DELTA, 1},
        {"<TYPE>POS</TYPE><SIZE>2</SIZE>", TREND_KIND_POSITION, 2},
        {"<TYPE>LIGHT</TYPE>", TREND_KIND_STAGE_LIGHT, 1},
        {"<TYPE>CPAP</TYPE>", TREND_KIND_AVG_CPAP, 1},
        {"<TYPE>TCCO2</TYPE>", TREND_KIND_AVG_TCCO2, 1},
        {"<TYPE>HR</TYPE>", TREND_KIND_AVG_HR, 1},
    };
    CTrendLayout layout(ChannelsWithSteps());
    std::string all;
    for (const Case& c : cases)
        all += GraphXml(c.graph);
    ASSERT_TRUE(layout.LoadFromXml(Layout(all), nullptr, false, 1));
    // Has to stop the test on a mismatch: the loop pairs graphs with cases by position, and one
    // graph left out would shift all those after it.
    ASSERT_EQ(layout.GetGraphCount(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < layout.GetGraphCount(); ++i)
    {
        SCOPED_TRACE(cases[i].graph);
        EXPECT_EQ(layout.GetGraph(i)->GetKind(), cases[i].kind);
        EXPECT_EQ(layout.GetGraph(i)->GetSize(), cases[i].size);
        // The handle stays -1 until SetGraphHandle is called.
        EXPECT_EQ(layout.GetGraph(i)->GetGraphHandle(), -1);
    }
    // Without a channel list an epoch-value graph is left out; a channel graph is blank.
    CTrendLayout bare(nullptr);
    ASSERT_TRUE(bare.LoadFromXml(
        Layout(GraphXml("<TYPE>EPH</TYPE><ID>Flow</ID>") + GraphXml("<TYPE>CHN</TYPE><ID>Flow</ID>")), nullptr,
        false, 1));
    ASSERT_EQ(bare.GetGraphCount(), 1);
    EXPECT_EQ(bare.GetGraph(0)->GetKind(), TREND_KIND_BLANK);
}

TEST_F(TrendLayoutTest, GraphsTakeTheirSettingsFromTheElementAndTheChannelList)
{
    CTrendLayout layout(ChannelsWithSteps());
    const std::string graphs =
        GraphXml("<TYPE>CHN</TYPE><ID>Flow</ID><COLOUR>255</COLOUR><UPPER>80</UPPER><LOWER>-80.5</LOWER>"
              "<GRID>5</GRID><CLIP>1</CLIP><UPPER>90</UPPER>") +
        GraphXml("<TYPE>CHN</TYPE><ID>Body</ID><COLOUR>7</COLOUR><GRID>1</GRID>") +
        GraphXml("<TYPE>TCCO2</TYPE><UPPER>45.9</UPPER><LOWER>-0.5</LOWER><GRID>2</GRID>") +
        GraphXml("<TYPE>EMG</TYPE><MAX>50</MAX>") + GraphXml("<TYPE>EVT</TYPE><COLOUR>12</COLOUR>") +
        GraphXml("<TYPE>POS</TYPE><SIZE>3</SIZE><COLOUR>99</COLOUR><GRID>1</GRID>");
    ASSERT_TRUE(layout.LoadFromXml(Layout(graphs), nullptr, false, 1));
    ASSERT_EQ(layout.GetGraphCount(), 6);
    // A cast to a reference throws if the helper has another class, so a wrong kind fails the test
    // here instead of giving a null pointer to read through.
    const auto& line = dynamic_cast<const CLinearTrendHelper&>(*layout.GetGraph(0));
    EXPECT_EQ(line.GetName(), "Flow");
    EXPECT_EQ(line.GetUnit(), "L/min");
    EXPECT_EQ(line.GetUpper(), 90) << "a later element wins";
    EXPECT_EQ(line.GetLower(), -80.5f);
    EXPECT_EQ(line.GetColour(), 255);
    EXPECT_EQ(line.GetGrid(), 0) << "graphs from the channel list have no grid";
    // The CLIP of 1 in the element has no effect either when the graph comes from the channel
    // list.
    EXPECT_EQ(line.GetClip(), VARIANT_FALSE);
    EXPECT_EQ(line.GetSampleRate(), 0);
    const auto& steps = dynamic_cast<const CStepTrendHelper&>(*layout.GetGraph(1));
    ASSERT_EQ(steps.GetStepLabelCount(), 3);
    EXPECT_EQ(steps.GetStepLabel(0) + steps.GetStepLabel(1) + steps.GetStepLabel(2), "RightBackLeft");
    const auto& tcco2 = dynamic_cast<const CTcCO2TrendHelper&>(*layout.GetGraph(2));
    // The TCCO2 limits are cut towards zero, not rounded: 45.9 becomes 45 and -0.5 becomes 0.
    EXPECT_EQ(tcco2.GetUpper(), 45);
    EXPECT_EQ(tcco2.GetLower(), 0);
    // Negative zero compares equal to zero, so the check above would let it pass. Only the sign
    // bit shows that cutting -0.5 leaves a plain 0.
    EXPECT_FALSE(std::signbit(tcco2.GetLower()));
    EXPECT_EQ(tcco2.GetColour(), 0x800000) << "the default colour";
    EXPECT_EQ(dynamic_cast<const CEMGTrendHelper&>(*layout.GetGraph(3)).GetMax(), 50);
    const auto& event = dynamic_cast<const CEventTrendHelper&>(*layout.GetGraph(4));
    EXPECT_EQ(event.GetEventType(), -1) << "the ID's default";
    EXPECT_EQ(event.GetColour(), 12);
    const auto& position = dynamic_cast<const CPositionTrendHelper&>(*layout.GetGraph(5));
    EXPECT_EQ(position.GetSize(), 3);
    EXPECT_EQ(position.GetColour(), 99);
    // Unlike the channel graphs above, the position graph does take its GRID value from the
    // element.
    EXPECT_EQ(position.GetGridFlag(), 1.0f);
}

TEST_F(TrendLayoutTest, TheHypnogramTakesAgeAndStagingFromTheChannelListOrElseFromTheStudy)
{
    struct Case
    {
        int scoringType, scoringMode; // -1: no channel list
        std::string scoreType, stagingMode;
        int ageClass, stagingFlag;
    };
    // With a channel list, scoring type 1 or 2 is the age class itself and 3 gives 0, while mode 1
    // sets the staging flag and 0 or 2 clears it. The second row proves that the list wins: the
    // study's INFANT and RAK alone would give 2 and 1, but 1 and 0 are expected. Without a list,
    // the score type is matched regardless of case, and a missing staging mode gives 0.
    const Case cases[] = {
        {2, 1, "", "", 2, 1},           {1, 0, "INFANT", "RAK", 1, 0},    {3, 2, "", "", 0, 0},
        {-1, -1, "child", "RAK", 1, 1}, {-1, -1, "Infant", "AASM", 2, 0}, {-1, -1, "ADULT", "", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scoreType + "/" + c.stagingMode);
        std::shared_ptr<CChannelList> list;
        if (c.scoringType >= 0)
        {
            list = SampleChannels();
            list->m_scoringType = c.scoringType;
            list->m_scoringMode = c.scoringMode;
        }
        study->scoreType = c.scoreType;
        // The study is shared by all rows, so the previous row's mode has to go first. An empty
        // mode in a row means that the study has no such value at all.
        study->values.erase("StagingMode");
        if (!c.stagingMode.empty())
            study->values["StagingMode"] = Variant(c.stagingMode);
        CTrendLayout layout(list);
        ASSERT_TRUE(layout.LoadFromXml(Layout(GraphXml("<TYPE>HYP</TYPE>")), study, false, 1));
        const auto& hypnogram = dynamic_cast<const CHypnogramTrendHelper&>(*layout.GetGraph(0));
        EXPECT_EQ(hypnogram.GetAgeClass(), c.ageClass);
        EXPECT_EQ(hypnogram.GetStagingFlag(), c.stagingFlag);
        EXPECT_EQ(hypnogram.GetEpochLength(), 30);
    }
}

TEST_F(TrendLayoutTest, WithAStudyChannelGraphsComeFromItsStoredChannelsAndFailedCallsLeaveGraphsOut)
{
    // Adds a stored channel to the fake study and returns it, so that the caller can still set
    // what only some channels have, such as step names.
    auto add = [&](const char* name, int type, int rate)
    {
        auto channel = MakeComObject<FakeQvStoredChannel>(calls, 0);
        channel->name = name;
        channel->type = type;
        channel->rate = rate;
        channel->unit = "cmH2O";
        study->channels->channels.push_back(channel);
        return channel;
    };
    add("Pressure", 2, 10);
    auto steps = add("Body", 3, 1);
    SafeArray* names = SafeArray::CreateVector(VT_BSTR, 0, 2);
    const std::string right = "Right", back = "Back";
    names->PutElement({0}, &right);
    names->PutElement({1}, &back);
    steps->stepNames = Variant::Array(names);
    add("Idle", 2, 0);
    add("EEG", 1, 256);
    CTrendLayout layout(nullptr);
    auto kind = [&](const std::string& children) { return KindOf(layout, GraphXml(children)); };
    // Loads no graphs, but gives the layout its study and score set 1. The single graphs probed
    // below are created against these.
    ASSERT_TRUE(layout.LoadFromXml(Layout(""), study, false, 1));
    EXPECT_EQ(kind("<TYPE>CHN</TYPE><ID>Pressure</ID>"), TREND_KIND_LINE);
    EXPECT_EQ(kind("<TYPE>CHN</TYPE><ID>Body</ID>"), TREND_KIND_STEP);
    EXPECT_EQ(kind("<TYPE>CHN</TYPE><ID>Idle</ID>"), kDropped) << "no samples per second";
    EXPECT_EQ(kind("<TYPE>CHN</TYPE><ID>EEG</ID>"), kDropped) << "a signal of another kind";
    EXPECT_EQ(kind("<TYPE>CHN</TYPE><ID>None</ID>"), TREND_KIND_BLANK);

    ASSERT_TRUE(
        layout.LoadFromXml(Layout(GraphXml("<TYPE>CHN</TYPE><ID>Pressure</ID><CLIP>0</CLIP><GRID>5</GRID>") +
                                  GraphXml("<TYPE>CHN</TYPE><ID>Body</ID>")),
                           study, false, 1));
    // Index 0 is right because the graphs probed above never entered the list and the first load
    // had none.
    const auto& line = dynamic_cast<const CLinearTrendHelper&>(*layout.GetGraph(0));
    EXPECT_EQ(line.GetSampleRate(), 10);
    EXPECT_EQ(line.GetUnit(), "cmH2O");
    EXPECT_EQ(line.GetClip(), VARIANT_FALSE);
    // With a study behind the graph the GRID value is kept, whereas a graph from the channel list
    // drops it.
    EXPECT_EQ(line.GetGrid(), 5);
    EXPECT_EQ(dynamic_cast<const CStepTrendHelper&>(*layout.GetGraph(1)).GetStepLabel(1), "Back");

    // Leaves just the calls of the next two graphs in the log. The event graph fetches score set 1
    // and the EMG graph the summary records; ElementsAre fails on any extra or reordered call.
    calls->ClearLog();
    EXPECT_EQ(kind("<TYPE>EVT</TYPE><ID>12</ID>"), TREND_KIND_EVENT);
    EXPECT_EQ(kind("<TYPE>EMG</TYPE>"), TREND_KIND_AVG_EMG);
    EXPECT_THAT(calls->Log(), ElementsAre("IQvStudyStore::GetScorings", "IQvScoringList::Item(1)",
                                          "IQvStudyStore::GetSummaryRecords(2)"));
    // A score set the study does not have leaves its event graphs out.
    ASSERT_TRUE(layout.LoadFromXml(Layout(""), study, false, 2));
    EXPECT_EQ(kind("<TYPE>EVT</TYPE><ID>12</ID>"), kDropped);
    // Goes back to the score set that exists. With set 2 still in place, event graphs would be
    // left out for that reason and not because of the injected failure.
    ASSERT_TRUE(layout.LoadFromXml(Layout(""), study, false, 1));
    struct Failure
    {
        const char* call;
        std::string graph;
        int kind;
    };
    // Shows which failures cost the graph. If the channel list cannot be fetched, the channel
    // counts as unknown and the graph turns blank, but a failure on the channel itself leaves the
    // graph out. The hypnogram needs the scorings yet survives without summary records.
    const Failure failures[] = {
        {"IQvStudyStore::GetSummaryRecords", "<TYPE>EMG</TYPE>", kDropped},
        {"IQvStudyStore::GetSummaryRecords", "<TYPE>EEG</TYPE>", kDropped},
        {"IQvStudyStore::GetScorings", "<TYPE>HYP</TYPE>", kDropped},
        {"IQvScoringList::Item", "<TYPE>EVT</TYPE>", kDropped},
        {"IQvScoring::GetEpochFlags", "<TYPE>LIGHT</TYPE>", kDropped},
        {"IQvStoredChannel::GetType", "<TYPE>CHN</TYPE><ID>Pressure</ID>", kDropped},
        {"IQvStoredChannel::GetUnit", "<TYPE>CHN</TYPE><ID>Pressure</ID>", kDropped},
        {"IQvStudyStore::GetChannels", "<TYPE>CHN</TYPE><ID>Pressure</ID>", TREND_KIND_BLANK},
        {"IQvStudyStore::GetSummaryRecords", "<TYPE>HYP</TYPE>", TREND_KIND_HYPNOGRAM},
    };
    for (const Failure& f : failures)
    {
        calls->Fail(f.call);
        // Does not end the test on a mismatch, so the failure is cleared in every round and cannot
        // spill into the next row.
        EXPECT_EQ(kind(f.graph), f.kind) << f.call << " " << f.graph;
        calls->ClearFailures();
    }
}

TEST_F(TrendLayoutTest, ReplacingAGraphKeepsTheHelperOfTheSameKindAndSourceWithItsHandle)
{
    CTrendLayout layout(SampleChannels());
    ASSERT_TRUE(layout.LoadFromXml(Layout(GraphXml("<TYPE>EMG</TYPE><MAX>20</MAX>") + GraphXml("<TYPE>HYP</TYPE>") +
                                          GraphXml("<TYPE>CHN</TYPE><ID>Flow</ID>")),
                                   nullptr, false, 1));
    // Gives the graphs the handles 10, 11 and 12, as if they had been added to a trend control.
    for (int i = 0; i < 3; ++i)
        layout.GetGraph(i)->SetGraphHandle(10 + i);
    CTrendHelper* emg = layout.GetGraph(0);
    // False means that the helper stayed: the new settings went into the same object, so its
    // pointer and handle remain valid. True means that a new helper took its place and the old
    // pointer must not be used any more.
    EXPECT_FALSE(layout.ReplaceGraphFromXml(0, GraphXml("<TYPE>EMG</TYPE><MAX>60</MAX><SIZE>2</SIZE>"), 1));
    EXPECT_EQ(layout.GetGraph(0), emg);
    EXPECT_EQ(dynamic_cast<CEMGTrendHelper*>(emg)->GetMax(), 60);
    EXPECT_EQ(emg->GetGraphHandle(), 10);

    // Another kind, or the same kind from another channel, replaces the helper.
    EXPECT_TRUE(layout.ReplaceGraphFromXml(0, GraphXml("<TYPE>HYP</TYPE>"), 1));
    EXPECT_EQ(layout.GetGraph(0)->GetKind(), TREND_KIND_HYPNOGRAM);
    EXPECT_EQ(layout.GetGraph(0)->GetGraphHandle(), -1);
    EXPECT_EQ(layout.GetKindIndex(TREND_KIND_AVG_EMG), -1);
    EXPECT_EQ(layout.GetKindIndex(TREND_KIND_HYPNOGRAM), 1) << "the later of two";
    EXPECT_TRUE(layout.ReplaceGraphFromXml(2, GraphXml("<TYPE>CHN</TYPE><ID>SpO2</ID>"), 1));
    EXPECT_EQ(dynamic_cast<CLinearTrendHelper*>(layout.GetGraph(2))->GetName(), "SpO2");

    CTrendHelper* last = layout.GetGraph(2);
    // All five return false, for different reasons: text that is not XML, a wrong root element, an
    // index past the end, a negative index, and the same channel updated in place. The return
    // value alone does not tell a refusal from an update.
    for (const auto& [index, text] :
         {std::pair{2, std::string("not XML")}, std::pair{2, std::string("<GRAPHS/>")},
          std::pair{3, GraphXml("<TYPE>HYP</TYPE>")}, std::pair{-1, GraphXml("<TYPE>HYP</TYPE>")},
          std::pair{2, GraphXml("<TYPE>CHN</TYPE><ID>SpO2</ID><UPPER>99</UPPER>")}})
    {
        EXPECT_FALSE(layout.ReplaceGraphFromXml(index, text, 1)) << text;
        EXPECT_EQ(layout.GetGraph(2), last);
    }
    EXPECT_EQ(layout.GetGraphCount(), 3);
    EXPECT_EQ(dynamic_cast<CLinearTrendHelper*>(last)->GetUpper(), 99)
        << "the same channel took the new scale";
}

TEST_F(TrendLayoutTest, TheGraphListKeepsItsKindPositionsAndHandsBackTheHandlesOfRemovedGraphs)
{
    CTrendLayout layout(nullptr);
    ASSERT_TRUE(layout.LoadFromXml(Layout(GraphXml("<TYPE>EMG</TYPE>") + GraphXml("<TYPE>HYP</TYPE>") +
                                          GraphXml("<TYPE>EEG</TYPE>") + GraphXml("<TYPE>CPAP</TYPE>")),
                                   nullptr, false, 1));
    layout.GetGraph(0)->SetGraphHandle(7);
    // -1 is the answer for an index outside the list as well as for a graph without a handle.
    EXPECT_EQ(layout.RemoveGraph(-1), -1);
    EXPECT_EQ(layout.RemoveGraph(4), -1);
    EXPECT_EQ(layout.GetGraphCount(), 4);
    EXPECT_EQ(layout.RemoveGraph(2), -1) << "never added to the trend control";
    EXPECT_EQ(layout.GetKindIndex(TREND_KIND_SPECTRUM), -1);
    EXPECT_EQ(layout.RemoveGraph(0), 7);
    EXPECT_EQ(layout.GetKindIndex(TREND_KIND_HYPNOGRAM), 0);
    EXPECT_EQ(layout.GetKindIndex(TREND_KIND_AVG_CPAP), 1);

    // The list holds two graphs here, so index 7 is past the end and the blank graph is appended
    // at 2.
    CTrendHelper* appended = layout.InsertBlankGraph(layout.GetGraphCount() + 5);
    EXPECT_EQ(layout.GetGraph(2), appended);
    EXPECT_EQ(appended->GetKind(), TREND_KIND_BLANK);
    EXPECT_EQ(appended->GetSize(), 1);
    layout.InsertBlankGraph(0);
    EXPECT_EQ(layout.GetKindIndex(TREND_KIND_HYPNOGRAM), 1);
    // Turns blank, HYP, CPAP, blank into blank, CPAP, blank, HYP. The result is 4, the number of
    // graphs, both here and for the rejected move below, so it does not show whether anything
    // moved.
    EXPECT_EQ(layout.MoveGraph(1, 3), 4);
    EXPECT_EQ(layout.GetKindIndex(TREND_KIND_HYPNOGRAM), 3);
    EXPECT_EQ(layout.GetKindIndex(TREND_KIND_AVG_CPAP), 1);
    EXPECT_EQ(layout.MoveGraph(0, 4), 4) << "a position outside the list changes nothing";
    EXPECT_EQ(layout.GetKindIndex(TREND_KIND_HYPNOGRAM), 3);
}

TEST_F(TrendLayoutTest, LiveValuesReachTheLastGraphOfTheirKindOnly)
{
    auto flags = study->scorings->scoring->epochFlags;
    for (int epoch = 0; epoch < 10; ++epoch)
        flags->flags[epoch] = 2;
    CTrendLayout layout(nullptr);
    ASSERT_TRUE(layout.LoadFromXml(Layout(GraphXml("<TYPE>HYP</TYPE>") + GraphXml("<TYPE>EMG</TYPE>") +
                                          GraphXml("<TYPE>HYP</TYPE>") + GraphXml("<TYPE>EEG</TYPE>") +
                                          GraphXml("<TYPE>EVT</TYPE><ID>-1</ID>")),
                                   study, false, 1));
    auto& upper = dynamic_cast<CHypnogramTrendHelper&>(*layout.GetGraph(0));
    auto& lower = dynamic_cast<CHypnogramTrendHelper&>(*layout.GetGraph(2));
    const float* values = nullptr;
    // Both hypnograms first read 300 seconds, ten epochs of 30, so both would go on at epoch 10. A
    // live value for epoch 4 then sets only the later one back to 4.
    upper.GetValues(0, 300, &values);
    lower.GetValues(0, 300, &values);
    layout.DispatchValue(CTrendLayout::kHypnogramCode, 4, 1.0f, 1);
    EXPECT_EQ(upper.GetNextEpoch(), 10);
    EXPECT_EQ(lower.GetNextEpoch(), 4);

    layout.DispatchValue(CTrendLayout::kEmgCode, 2, 7.5f, 1);
    // The limit lies one past the epoch of the live value: epoch 2 gives 3.
    EXPECT_EQ(dynamic_cast<CEMGTrendHelper&>(*layout.GetGraph(1)).GetLimit(), 3);
    layout.DispatchValue(CTrendLayout::kCpapCode, 2, 1.0f, 1); // no CPAP graph
    // As a signed 32-bit number this code is -1, which matches the ID of the event graph.
    layout.DispatchValue(0xFFFFFFFFu, 2, 1.0f, 1);             // the event graph of type -1 takes it
    layout.DispatchValue(0x00020000u, 2, 1.0f, 1);             // ignored
    SEpochValues record;
    record.m_epoch = 12;
    layout.DispatchSpectrum(record);
    EXPECT_EQ(dynamic_cast<CSpectrumTrendHelper&>(*layout.GetGraph(3)).GetLatestEpoch(), 12);
}

TEST_F(TrendLayoutTest, TheHypnogramGetsTheStagesOfAWindowInWholeEpochs)
{
    auto flags = study->scorings->scoring->epochFlags;
    // Epochs run through the stages 0 to 4 with the high bit set as well. The plain 3 and 4
    // expected below show that this bit does not reach the stages.
    for (int epoch = 0; epoch < 200; ++epoch)
        flags->flags[epoch] = static_cast<std::uint8_t>(0x80 | (epoch % 5));
    CTrendLayout layout(nullptr);
    int handle = 0, first = 0, count = 0;
    std::vector<float> stages;
    ASSERT_TRUE(layout.LoadFromXml(Layout(GraphXml("<TYPE>EMG</TYPE>")), study, false, 1));
    EXPECT_FALSE(layout.GetHypnogramData(0, 3600, &handle, &first, &count, &stages)) << "no hypnogram";
    ASSERT_TRUE(layout.LoadFromXml(Layout(GraphXml("<TYPE>HYP</TYPE>")), study, false, 1));
    // The second load kept the EMG graph of the first, so the hypnogram is at index 1.
    layout.GetGraph(1)->SetGraphHandle(4);
    // Second 95 lies in epoch 3 (95 / 30, cut), and 60 seconds make two epochs, so epochs 3 and 4
    // come back.
    ASSERT_TRUE(layout.GetHypnogramData(95, 60, &handle, &first, &count, &stages));
    EXPECT_EQ(first, 3);
    EXPECT_EQ(count, 2);
    EXPECT_THAT(stages, ElementsAre(3, 4));
    EXPECT_EQ(handle, 4);
    ASSERT_TRUE(layout.GetHypnogramData(0, 3600, &handle, &first, &count, &stages));
    EXPECT_EQ(count, 120);
    ASSERT_TRUE(layout.GetHypnogramData(5940, 3600, &handle, &first, &count, &stages));
    EXPECT_EQ(first, 198);
    EXPECT_EQ(count, 2) << "the study ends at epoch 199";
    // Second 6000 would be epoch 200, one past the last, and a window without a single epoch gives
    // false.
    EXPECT_FALSE(layout.GetHypnogramData(6000, 60, &handle, &first, &count, &stages));
}

TEST_F(TrendLayoutTest, TheEventsOfAWindowGoToEveryEventGraphThatShowsTheirType)
{
    CTrendLayout layout(nullptr);
    const std::string graphs = GraphXml("<TYPE>EVT</TYPE><ID>60</ID>") + GraphXml("<TYPE>EVT</TYPE><ID>2</ID>") +
                               GraphXml("<TYPE>EVT</TYPE><ID>30</ID>") + GraphXml("<TYPE>HYP</TYPE>");
    ASSERT_TRUE(layout.LoadFromXml(Layout(graphs), nullptr, false, 1));
    EXPECT_FALSE(layout.LoadEventsFromSource(0, 600)) << "no study";
    // Adds no graphs but supplies the study. The four graphs loaded before remain and can now be
    // filled.
    ASSERT_TRUE(layout.LoadFromXml(Layout(""), study, false, 1));
    // Each event takes eight numbers; the second is its type, the third and fourth are the pair
    // the graphs receive. The types here are 2, 45 and 1. Graph 60 takes types 1 and 2, graph 2
    // only its own type, and graph 30 none of them.
    study->scorings->scoring->eventReply = {1, 2, 10, 5, 0, 0, 0,  0, 2, 45, 20, 1,
                                            0, 0, 0,  0, 3, 1, 30, 2, 0, 0,  0,  0};
    calls->ClearLog();
    EXPECT_TRUE(layout.LoadEventsFromSource(60, 600));
    // The query takes a start and an end, not a length: 60 and 600 become 60 to 660. One query
    // serves all event graphs.
    EXPECT_THAT(calls->LogOf("IQvScoring::"), ElementsAre("IQvScoring::QueryEvents(60, 660, all)"));
    std::vector<double> pairs;
    // The result counts events, not numbers: 2 events fill pairs with four values.
    EXPECT_EQ(dynamic_cast<CEventTrendHelper&>(*layout.GetGraph(0)).TakeAddedEvents(&pairs), 2);
    EXPECT_THAT(pairs, ElementsAre(10, 5, 30, 2));
    EXPECT_EQ(dynamic_cast<CEventTrendHelper&>(*layout.GetGraph(1)).TakeAddedEvents(&pairs), 1);
    EXPECT_EQ(dynamic_cast<CEventTrendHelper&>(*layout.GetGraph(2)).TakeAddedEvents(&pairs), 0);

    study->scorings->scoring->eventReply = {1, 45, 20, 1, 0, 0, 0, 0};
    EXPECT_FALSE(layout.LoadEventsFromSource(0, 600)) << "no graph shows spindles";
    calls->Fail("IQvScoring::QueryEvents");
    // A failed query gives the same false as a window whose events no graph shows.
    EXPECT_FALSE(layout.LoadEventsFromSource(0, 600));
    EXPECT_TRUE(layout.HasEventGraph(30));
    EXPECT_FALSE(layout.HasEventGraph(1)) << "a member of a group is not the group's graph";
}
