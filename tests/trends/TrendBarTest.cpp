// The live trend view: graphs added by kind at consecutive positions (refusals take none), edits of the
// layout editor in place or by replacement, live data and the event span, and what the person does in the
// control going out as broadcasts or into the layout.
#include "components/trendview/TrendViewControl.h"
#include "res/BroadcastCodes.h"
#include "tests/testmain/UiInput.h"
#include "tests/trends/FakeTrendControl.h"
#include "tests/trends/TrendTestSupport.h"
#include "trends/ChannelTrendHelpers.h"
#include "trends/PolyTrendInfo.h"
#include "trends/TrendConfigBar.h"
#include "trends/TrendCtrl.h"
#include "trends/TrendBar.h"
#include "trends/TrendLayout.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QDir>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <set>
#include <cmath>
#include <fstream>
#include <sstream>
#include <gtest/gtest.h>

namespace
{
std::string BarGraph(const std::string& children)
{
    return "<GRAPH>" + children + "</GRAPH>";
}

// Builds a layout from the sample channels plus Body, a stepped channel whose three labels make it
// eligible for a step graph. No study is given, so the graphs have settings but no epochs. A
// failed load is reported by EXPECT_TRUE because ASSERT_TRUE cannot stand in a function that
// returns a value.
std::shared_ptr<CTrendLayout> MakeLayout(const std::string& graphs)
{
    auto list = SampleChannels();
    SChannelListEntry* steps = list->AddChannel(8, "Body", 1, 2, 0, 4, 0, "", "", 0, 0);
    for (const char* name : {"Right", "Back", "Left"})
        steps->AddStep(name);
    auto layout = std::make_shared<CTrendLayout>(list);
    EXPECT_TRUE(layout->LoadFromXml("<QVTREND><LABELWIDTH>90</LABELWIDTH><GRAPHS>" + graphs + "</GRAPHS></QVTREND>",
                                    nullptr, false, 1));
    return layout;
}

// The calls that take a new position in the control. In each of them the first numeric argument is
// that position.
bool IsAdd(DISPID id)
{
    return id == DISPID_TREND_ADD_STEP_GRAPH || id == DISPID_TREND_ADD_LINE_GRAPH || id == DISPID_TREND_ADD_EVENT_GRAPH ||
           id == DISPID_TREND_ADD_HYPNOGRAM_GRAPH || id == DISPID_TREND_ADD_SPECTRUM_GRAPH ||
           id == DISPID_TREND_ADD_AVERAGE_GRAPH || id == DISPID_TREND_ADD_GRAPH;
}

class FakeViewDocument final : public ITrendViewDocument
{
public:
    // Hands out the layout whatever number is asked for, so a bar that applies only its own number
    // has to check it itself.
    std::shared_ptr<CTrendLayout> GetTrendLayout(int) const override { return layout; }
    int GetSelectedTrendGraph(std::string* graphXml) const override
    {
        *graphXml = selectedXml;
        return selectedRow;
    }
    int GetEpochLength() const override { return 30; }
    const std::string& GetStudyTitle() const override { return title; }
    bool GetLastTrendSample(int, int* epoch, float* value, int* count) const override
    {
        *epoch = 0;
        *value = 0;
        *count = 0;
        return false;
    }
    // Keeps each code, parameter and sender in order. For DN_TREND_GRAPH_SIZES the parameter is
    // the address of a list of heights that ends at the first negative number; the values are
    // copied out here, so that later checks need not read through the kept address.
    int Broadcast(int code, std::intptr_t parameter, const CToolBarNotifier* sender) override
    {
        broadcasts.emplace_back(code, parameter);
        senders.push_back(sender);
        // The heights are read while the broadcast runs.
        if (code == DN_TREND_GRAPH_SIZES)
            for (const float* at = reinterpret_cast<const float*>(parameter); *at >= 0; ++at)
                sizes.push_back(*at);
        return 1;
    }

    std::shared_ptr<CTrendLayout> layout;
    int selectedRow = -1;
    std::string selectedXml;
    std::string title;
    std::vector<std::pair<int, std::intptr_t>> broadcasts;
    std::vector<const CToolBarNotifier*> senders;
    std::vector<float> sizes;
};

class TrendBarTest : public ::testing::Test
{
protected:
    // The fake control has to be registered before CreateControl, which looks it up there.
    // Creating the control already makes calls, so the log is emptied and each test starts from an
    // empty one.
    TrendBarTest()
    {
        RegisterFakeTrendControl(registry, fake);
        bar.resize(600, 300);
        EXPECT_TRUE(bar.CreateControl());
        bar.SetLayoutNumber(0);
        fake->calls.clear();
    }

    // The address only stands for a document: the bar turns it into an ITrendViewDocument through
    // the function it was given, which ignores the pointer. It must not be used as a real
    // CNyxarDoc.
    CNyxarDoc* Doc() { return reinterpret_cast<CNyxarDoc*>(&document); }
    void Notify(int code, std::intptr_t parameter = 0) { bar.Notify(Doc(), code, parameter); }
    // The layout has to be in the document first, because the notification carries only the
    // layout's number and the bar fetches the layout itself.
    void Load(const std::string& graphs)
    {
        document.layout = MakeLayout(graphs);
        Notify(DN_TREND_LAYOUT_LOADED, 0);
    }
    // The calls with these ids, each as its id and numeric arguments.
    std::vector<std::pair<DISPID, std::vector<double>>> Calls(std::initializer_list<DISPID> ids) const
    {
        // Other calls are dropped but the order is kept, so a test can check a sequence without
        // listing every setting the bar sends along.
        std::vector<std::pair<DISPID, std::vector<double>>> calls;
        for (const auto& call : fake->calls)
            if (std::find(ids.begin(), ids.end(), call.id) != ids.end())
                calls.emplace_back(call.id, call.numbers);
        return calls;
    }
    std::vector<int> Handles() const
    {
        std::vector<int> handles;
        for (int i = 0; i < bar.Layout()->GetGraphCount(); ++i)
            handles.push_back(bar.Layout()->GetGraph(i)->GetGraphHandle());
        return handles;
    }

    ClassRegistry registry;
    ComPtr<CFakeTrendControl> fake = MakeComObject<CFakeTrendControl>();
    FakeViewDocument document;
    // Declared last because it refers to the registry and the document, and so goes first. The
    // first function finds the view document for a notification, the second names the frame's
    // document that broadcasts go to; with an empty second one nothing is broadcast.
    CTrendBar bar{registry, [this](CNyxarDoc*) -> ITrendViewDocument* { return &document; },
                  [this] { return Doc(); }};
};

using Adds = std::vector<std::pair<DISPID, int>>;

TEST_F(TrendBarTest, ALayoutAddsEachGraphByItsKindAtTheNextPositionAndRefusalsTakeNone)
{
    const std::string blankTcco2Emg =
        BarGraph("<TYPE>BLK</TYPE>") + BarGraph("<TYPE>TCCO2</TYPE>") + BarGraph("<TYPE>EMG</TYPE><MAX>50</MAX>");
    // refuse holds the numbers of the add calls the control turns down, counted from 0, not
    // positions. adds lists the calls with the position each asked for, and handles what each
    // graph of the layout has afterwards, -1 for a refused one.
    struct SCase
    {
        const char* name;
        std::string graphs;
        std::set<int> refuse;
        Adds adds;
        std::vector<int> handles;
    };
    // In the second case the first add at 0 is refused, so the next graph asks for 0 again and the
    // third for 1. In the third case the second add is refused, and Flow takes position 1 in
    // Body's place.
    const SCase cases[] = {
        {"blank, TcCO2, EMG", blankTcco2Emg, {},
         {{DISPID_TREND_ADD_GRAPH, 0}, {DISPID_TREND_ADD_GRAPH, 1}, {DISPID_TREND_ADD_AVERAGE_GRAPH, 2}},
         {0, 1, 2}},
        {"the first refused", blankTcco2Emg, {0},
         {{DISPID_TREND_ADD_GRAPH, 0}, {DISPID_TREND_ADD_GRAPH, 0}, {DISPID_TREND_ADD_AVERAGE_GRAPH, 1}},
         {-1, 0, 1}},
        {"channels: a stepped one without steps is blank",
         BarGraph("<TYPE>CHN</TYPE><ID>Position</ID>") + BarGraph("<TYPE>CHN</TYPE><ID>Body</ID>") +
             BarGraph("<TYPE>CHN</TYPE><ID>Flow</ID>"),
         {1},
         {{DISPID_TREND_ADD_GRAPH, 0}, {DISPID_TREND_ADD_STEP_GRAPH, 1}, {DISPID_TREND_ADD_LINE_GRAPH, 1}},
         {0, -1, 1}},
        {"every other kind",
         BarGraph("<TYPE>EVT</TYPE>") + BarGraph("<TYPE>HYP</TYPE>") + BarGraph("<TYPE>EEG</TYPE>") +
             BarGraph("<TYPE>POS</TYPE>") + BarGraph("<TYPE>LIGHT</TYPE>") + BarGraph("<TYPE>CPAP</TYPE>") +
             BarGraph("<TYPE>HR</TYPE>"),
         {},
         {{DISPID_TREND_ADD_EVENT_GRAPH, 0},
          {DISPID_TREND_ADD_HYPNOGRAM_GRAPH, 1},
          {DISPID_TREND_ADD_SPECTRUM_GRAPH, 2},
          {DISPID_TREND_ADD_STEP_GRAPH, 3},
          {DISPID_TREND_ADD_STEP_GRAPH, 4},
          {DISPID_TREND_ADD_LINE_GRAPH, 5},
          {DISPID_TREND_ADD_GRAPH, 6}},
         {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case needs a control of its own: refusals are counted per control, and the checks
        // below start with the calls made at its creation.
        ClassRegistry caseRegistry;
        auto caseFake = MakeComObject<CFakeTrendControl>();
        RegisterFakeTrendControl(caseRegistry, caseFake);
        caseFake->refuse = c.refuse;
        CTrendBar caseBar(caseRegistry, [this](CNyxarDoc*) -> ITrendViewDocument* { return &document; }, {});
        ASSERT_TRUE(caseBar.CreateControl());
        caseBar.SetLayoutNumber(0);
        document.layout = MakeLayout(c.graphs);
        caseBar.Notify(Doc(), DN_TREND_LAYOUT_LOADED, 0);
        // Made, the control has its properties 38 and 36 set; the view settings come before the graphs,
        // after the control was cleared.
        const auto& calls = caseFake->calls;
        ASSERT_GE(calls.size(), 8u);
        EXPECT_EQ(calls[0].id, DISPID_TREND_AUTO_SCROLL);
        EXPECT_EQ(calls[0].numbers[0], 0);
        EXPECT_EQ(calls[1].id, DISPID_TREND_BORDER_STYLE);
        EXPECT_EQ(calls[1].numbers[0], 2);
        EXPECT_EQ(calls[2].id, DISPID_TREND_CLEAR_GRAPHS);
        EXPECT_EQ(calls[3].id, DISPID_TREND_SET_LABEL_WIDTH);
        EXPECT_EQ(calls[3].numbers[0], 90);
        Adds adds;
        for (const auto& call : calls)
            if (IsAdd(call.id))
                adds.emplace_back(call.id, static_cast<int>(call.numbers[0]));
        EXPECT_EQ(adds, c.adds);
        std::vector<int> handles;
        for (int i = 0; i < document.layout->GetGraphCount(); ++i)
            handles.push_back(document.layout->GetGraph(i)->GetGraphHandle());
        EXPECT_EQ(handles, c.handles);
        // Refused adds leave the next position where it was: three adds with one refusal end at 2.
        EXPECT_EQ(caseBar.NextPosition(), static_cast<int>(c.adds.size() - c.refuse.size()));
    }
}

TEST_F(TrendBarTest, PositionAndStageLightGraphsCarryTheirStepsAndAreAttached)
{
    fake->refuse = {1};
    Load(BarGraph("<TYPE>POS</TYPE><GRID>1</GRID>") + BarGraph("<TYPE>LIGHT</TYPE>"));
    const auto calls = Calls({DISPID_TREND_ADD_STEP_GRAPH, DISPID_TREND_ATTACH_STATE});
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].second[1], -30) << "one value per epoch";
    EXPECT_EQ(calls[0].second[3], 5);
    EXPECT_EQ(calls[0].second[7], 1.0) << "the grid flag";
    EXPECT_EQ(calls[2].second[3], 2);
    // Method 40 follows each add, also the refused one's.
    EXPECT_EQ(calls[1], (std::pair<DISPID, std::vector<double>>{DISPID_TREND_ATTACH_STATE, {1, 0, 0}}));
    // Where the first graph's call has its handle 0, this one has the -1 of a graph the control
    // did not take.
    EXPECT_EQ(calls[3], (std::pair<DISPID, std::vector<double>>{DISPID_TREND_ATTACH_STATE, {1, -1, -1}}));
}

TEST_F(TrendBarTest, OnlyItsOwnLayoutNumberIsApplied)
{
    document.layout = MakeLayout(BarGraph("<TYPE>EMG</TYPE>"));
    Notify(DN_TREND_LAYOUT_LOADED, 1);
    EXPECT_TRUE(fake->calls.empty());
    EXPECT_EQ(bar.Layout(), nullptr);
    Notify(DN_TREND_LAYOUT_LOADED, 0);
    EXPECT_EQ(bar.Layout(), document.layout);
}

TEST_F(TrendBarTest, AnEditedGraphIsUpdatedInPlaceOrReplacedAtItsPosition)
{
    // Nothing is refused, so row and position are the same number: blank 0, event 1, EMG 2.
    Load(BarGraph("<TYPE>BLK</TYPE>") + BarGraph("<TYPE>EVT</TYPE><COLOUR>12</COLOUR>") + BarGraph("<TYPE>EMG</TYPE>"));
    struct SCase
    {
        const char* name;
        int row;
        std::string xml;
        // An entry with no numbers means that only the position is checked, against row.
        std::vector<std::pair<DISPID, std::vector<double>>> calls;
    };
    const SCase cases[] = {
        {"a new colour, the same kind", 1, BarGraph("<TYPE>EVT</TYPE><COLOUR>99</COLOUR>"),
         {{DISPID_TREND_UPDATE_EVENT_GRAPH, {1, 99, 1}}}},
        {"an event graph becomes an EMG graph", 1, BarGraph("<TYPE>EMG</TYPE><MAX>70</MAX>"),
         {{DISPID_TREND_REMOVE_GRAPH, {1}}, {DISPID_TREND_ADD_AVERAGE_GRAPH, {1, 0, -30, 70, 0, 1}}}},
        {"an EMG graph becomes a CPAP graph", 2, BarGraph("<TYPE>CPAP</TYPE>"),
         {{DISPID_TREND_REMOVE_GRAPH, {2}}, {DISPID_TREND_ADD_LINE_GRAPH, {}}}},
        {"a row past the graphs", 3, BarGraph("<TYPE>EMG</TYPE>"), {}},
    };
    // The cases run on one bar and build on each other: after the second, row 1 is an EMG graph.
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        fake->calls.clear();
        document.selectedRow = c.row;
        document.selectedXml = c.xml;
        Notify(DN_TREND_GRAPH_CHANGED);
        auto calls = Calls({DISPID_TREND_UPDATE_EVENT_GRAPH, DISPID_TREND_REMOVE_GRAPH, DISPID_TREND_ADD_AVERAGE_GRAPH,
                            DISPID_TREND_ADD_LINE_GRAPH});
        ASSERT_EQ(calls.size(), c.calls.size());
        for (std::size_t i = 0; i < calls.size(); ++i)
        {
            EXPECT_EQ(calls[i].first, c.calls[i].first);
            // Both numbers are replaced by 0 to match the expected list; what is left to compare
            // is position 1, -30, the maximum 70 and the final 1.
            if (c.calls[i].first == DISPID_TREND_ADD_AVERAGE_GRAPH)
            {
                calls[i].second[1] = 0; // the name has no number
                calls[i].second[4] = 0; // the default colour
            }
            if (!c.calls[i].second.empty())
            {
                EXPECT_EQ(calls[i].second, c.calls[i].second);
            }
            else
            {
                EXPECT_EQ(calls[i].second[0], c.row) << "added where the old one stood";
            }
        }
    }
    EXPECT_EQ(bar.Layout()->GetGraph(2)->GetKind(), TREND_KIND_AVG_CPAP);
}

TEST_F(TrendBarTest, InsertedGraphsArePlainAndRemovingARefusedOneCallsNothing)
{
    fake->refuse = {0};
    // The first of three is refused, which leaves the handles -1, 0 and 1, and 2 as the next
    // position.
    Load(BarGraph("<TYPE>EMG</TYPE>") + BarGraph("<TYPE>EMG</TYPE>") + BarGraph("<TYPE>EMG</TYPE>"));
    fake->calls.clear();
    Notify(DN_TREND_GRAPH_ADDED, 2);
    ASSERT_EQ(Calls({DISPID_TREND_ADD_GRAPH}),
              (std::vector<std::pair<DISPID, std::vector<double>>>{{DISPID_TREND_ADD_GRAPH, {2, 1.0}}}));
    EXPECT_EQ(bar.Layout()->GetGraphCount(), 4);
    EXPECT_EQ(bar.Layout()->GetGraph(2)->GetKind(), TREND_KIND_BLANK);
    EXPECT_EQ(bar.Layout()->GetGraph(2)->GetGraphHandle(), 2);

    fake->calls.clear();
    // It has handle -1 and nothing in the control to remove; only the layout loses its row, so the
    // inserted graph moves up to row 1.
    Notify(DN_TREND_GRAPH_REMOVED, 0); // the refused one
    EXPECT_TRUE(fake->calls.empty());
    // Row and handle differ now: row 1 has handle 2, and the control must be given the handle.
    Notify(DN_TREND_GRAPH_REMOVED, 1);
    EXPECT_EQ(Calls({DISPID_TREND_REMOVE_GRAPH}),
              (std::vector<std::pair<DISPID, std::vector<double>>>{{DISPID_TREND_REMOVE_GRAPH, {2}}})) << "the inserted one";
    // Rows outside the layout change nothing.
    Notify(DN_TREND_GRAPH_REMOVED, 9);
    EXPECT_EQ(bar.Layout()->GetGraphCount(), 2);
}

TEST_F(TrendBarTest, TheEventSpanGrowsBy300UpToTheDataAvailable)
{
    Load(BarGraph("<TYPE>EMG</TYPE>"));
    struct SCase
    {
        int upTo;
        int span;
        bool told;
    };
    // The span carries over from case to case and moves in steps of 300 until it covers the data:
    // for 301 it goes from 0 over 300 to 600, for 600 it already fits, for 620 it goes to 900. The
    // control is told only when it changes.
    for (const SCase c : {SCase{0, 0, false}, SCase{301, 600, true}, SCase{600, 600, false}, SCase{620, 900, true}})
    {
        fake->calls.clear();
        Notify(DN_TREND_DATA_AVAILABLE, c.upTo);
        EXPECT_EQ(bar.EventSpan(), c.span) << c.upTo;
        EXPECT_EQ(bar.DataLength(), c.upTo);
        const auto told = Calls({DISPID_TREND_SET_TIME_SPAN});
        EXPECT_EQ(!told.empty(), c.told) << c.upTo;
        if (!told.empty())
        {
            EXPECT_EQ(told[0].second[0], c.span);
        }
    }
}

TEST_F(TrendBarTest, TheControlsEventsGoOutAsBroadcastsOrIntoTheLayout)
{
    Load(BarGraph("<TYPE>BLK</TYPE><SIZE>2</SIZE>") + BarGraph("<TYPE>EMG</TYPE>") + BarGraph("<TYPE>HR</TYPE>"));
    const CTrendHelper* emg = bar.Layout()->GetGraph(1);

    fake->Fire(DISPID_TRENDEVENT_GRAPH_MOVED, {Variant(1), Variant(2)});
    // The layout moves its graph too, so that later edits of row 2 reach the EMG graph.
    EXPECT_EQ(bar.Layout()->GetGraph(2), emg);
    fake->sizes = {2.5f, 0.5f, 1.0f};
    fake->Fire(DISPID_TRENDEVENT_GRAPH_SIZES_CHANGED, {Variant(0)});
    fake->Fire(DISPID_TRENDEVENT_LABEL_WIDTH_CHANGED, {Variant(140)});
    // The focused graph is the second argument, 3; the first, 12, is not passed on. The context
    // event after it sends no broadcast at all.
    fake->Fire(DISPID_TRENDEVENT_GRAPH_DOUBLE_CLICK, {Variant(12), Variant(3)});
    fake->Fire(DISPID_TRENDEVENT_GRAPH_CONTEXT, {Variant(1), Variant(40)});
    fake->Fire(DISPID_TRENDEVENT_CLICK, {Variant(2)});
    // The moved graph packs both positions into one number, the old one in the low 16 bits and the
    // new one above: 1 | (2 << 16) is 131073. The heights' parameter is an address that no test
    // can predict, so that entry is compared with itself and only its code counts.
    EXPECT_EQ(document.broadcasts,
              (std::vector<std::pair<int, std::intptr_t>>{{DN_TREND_GRAPH_MOVED, 1 | (2 << 16)},
                                                          {DN_TREND_GRAPH_SIZES, document.broadcasts[1].second},
                                                          {DN_TREND_GRAPH_FOCUSED, 3},
                                                          {DN_TREND_GRAPH_FOCUSED, 2}}));
    EXPECT_EQ(document.sizes, (std::vector<float>{2.5f, 0.5f, 1.0f}));
    for (const CToolBarNotifier* sender : document.senders)
        EXPECT_EQ(sender, &bar);
    EXPECT_EQ(bar.Layout()->GetLabelWidth(), 140);

    // A control that reports fewer heights than the layout has graphs: the reader still stops.
    document.sizes.clear();
    fake->sizes = {4.0f};
    fake->Fire(DISPID_TRENDEVENT_GRAPH_SIZES_CHANGED, {Variant(0)});
    EXPECT_EQ(document.sizes, (std::vector<float>{4.0f}));

    // Start and length come in, and the end kept is the last second inside: 60 + 30 - 1 = 89.
    fake->Fire(DISPID_TRENDEVENT_TIME_WINDOW_SELECTED, {Variant(60), Variant(30), Variant(0), Variant(0)});
    EXPECT_EQ(bar.WindowStart(), 60);
    EXPECT_EQ(bar.WindowEnd(), 89);
    // A start of -1 means no window; the end then becomes -1 too instead of being computed.
    fake->Fire(DISPID_TRENDEVENT_TIME_WINDOW_SELECTED, {Variant(-1), Variant(0), Variant(0), Variant(0)});
    EXPECT_EQ(bar.WindowStart(), -1);
    EXPECT_EQ(bar.WindowEnd(), -1);
}

TEST_F(TrendBarTest, StudyValuesForAWindowNeedASelectedWindowAndAGraphOfTheirKind)
{
    Load(BarGraph("<TYPE>EMG</TYPE>") + BarGraph("<TYPE>POS</TYPE>") + BarGraph("<TYPE>LIGHT</TYPE>"));
    fake->calls.clear();
    bar.SetPositionForWindow(2);
    bar.SetStageLightForWindow(true);
    EXPECT_TRUE(fake->calls.empty()) << "no window selected";
    // Seconds 60 to 149. EMG at position 0 is not touched: position values go to the POS graph at
    // 1 and light values to the LIGHT graph at 2.
    fake->Fire(DISPID_TRENDEVENT_TIME_WINDOW_SELECTED, {Variant(60), Variant(90), Variant(0), Variant(0)});
    bar.SetPositionForWindow(2);
    bar.SetStageLightForWindow(true);
    // Without a study the graphs have no epochs: their ranges are emptied and no values follow.
    EXPECT_EQ(Calls({DISPID_TREND_SET_GRAPH_TIME_RANGE, DISPID_TREND_APPEND_VALUES}),
              (std::vector<std::pair<DISPID, std::vector<double>>>{{DISPID_TREND_SET_GRAPH_TIME_RANGE, {1, 0, 0}},
                                                                   {DISPID_TREND_SET_GRAPH_TIME_RANGE, {2, 0, 0}}}));
}

TEST_F(TrendBarTest, WithAHundredAndFiftyGraphsNewHeightsAreNotReported)
{
    std::string graphs;
    // The limit itself is already too many: with 150 graphs the control is not even asked for its
    // heights, with 149 they are reported again.
    for (int i = 0; i < CTrendBar::kMaxReportedGraphs; ++i)
        graphs += BarGraph("<TYPE>BLK</TYPE>");
    Load(graphs);
    ASSERT_EQ(bar.Layout()->GetGraphCount(), 150);
    fake->calls.clear();
    fake->Fire(DISPID_TRENDEVENT_GRAPH_SIZES_CHANGED, {Variant(0)});
    EXPECT_TRUE(fake->calls.empty());
    EXPECT_TRUE(document.broadcasts.empty());
    // One graph fewer: the heights go out again.
    Notify(DN_TREND_GRAPH_REMOVED, 0);
    fake->Fire(DISPID_TRENDEVENT_GRAPH_SIZES_CHANGED, {Variant(0)});
    ASSERT_EQ(document.broadcasts.size(), 1u);
    EXPECT_EQ(document.broadcasts[0].first, DN_TREND_GRAPH_SIZES);
}

TEST_F(TrendBarTest, WithoutAFrameDocumentNothingIsBroadcast)
{
    ClassRegistry loneRegistry;
    auto loneFake = MakeComObject<CFakeTrendControl>();
    RegisterFakeTrendControl(loneRegistry, loneFake);
    // The bar can still resolve a document for notifications, but has no frame document to
    // broadcast to. The two events fired below do send broadcasts on a bar that has one.
    CTrendBar lone(loneRegistry, [this](CNyxarDoc*) -> ITrendViewDocument* { return &document; }, {});
    ASSERT_TRUE(lone.CreateControl());
    loneFake->Fire(DISPID_TRENDEVENT_GRAPH_MOVED, {Variant(0), Variant(1)});
    loneFake->Fire(DISPID_TRENDEVENT_GRAPH_DOUBLE_CLICK, {Variant(0), Variant(1)});
    EXPECT_TRUE(document.broadcasts.empty());
}

TEST_F(TrendBarTest, TheWheelZoomsOnlyOverTheTopBandByPowersOf1Point1)
{
    struct SCase
    {
        int delta;
        double factor;
    };
    // The factor is 1.1 to the power of delta / 120, one notch being 120: two notches give 1.21,
    // half a notch the square root of 1.1, and turning back the inverse.
    for (const SCase c : {SCase{120, 1.1}, SCase{-120, 1 / 1.1}, SCase{240, 1.21}, SCase{60, std::sqrt(1.1)},
                          SCase{-1, std::pow(1.1, -1 / 120.0)}, SCase{0, 1.0}})
        EXPECT_NEAR(CTrendBar::ZoomFactor(c.delta), c.factor, 1e-9) << c.delta;
    // The plain power would be 1.1 to about minus 8.3 million, which a double rounds to 0, and no
    // further factor could undo a zoom by 0; the result has to stay above it.
    EXPECT_GT(CTrendBar::ZoomFactor(-1'000'000'000), 0.0);

    // Sends a wheel event at height y of the bar and returns whether the bar accepted it; one left
    // unaccepted goes on to the parent widget.
    const auto wheel = [this](int y, int delta)
    {
        QWheelEvent event(QPointF(200, y), bar.mapToGlobal(QPointF(200, y)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&bar, &event);
        return event.isAccepted();
    };
    fake->calls.clear();
    EXPECT_TRUE(wheel(2, -120));
    EXPECT_FALSE(wheel(200, 120)) << "below the band the dock has the wheel";
    const auto zooms = Calls({DISPID_TREND_ZOOM});
    ASSERT_EQ(zooms.size(), 1u);
    EXPECT_NEAR(zooms[0].second[0], 1 / 1.1, 1e-6);
}

TEST_F(TrendBarTest, TakingTheFocusNamesTheSelectedGraphOrNone)
{
    // The control's selection goes out as it is when above 0; 0 and negative values both go out as
    // -1, which stands for no graph.
    for (const auto& [selected, sent] : {std::pair{0, -1}, std::pair{3, 3}, std::pair{-2, -1}})
    {
        document.broadcasts.clear();
        fake->selected = selected;
        QFocusEvent focus(QEvent::FocusIn);
        QApplication::sendEvent(&bar, &focus);
        EXPECT_EQ(document.broadcasts, (std::vector<std::pair<int, std::intptr_t>>{{DN_TREND_GRAPH_FOCUSED, sent}}));
    }
}

TEST_F(TrendBarTest, ResetClearsTheControlAndForgetsTheLayoutButKeepsTheSpan)
{
    Load(BarGraph("<TYPE>EMG</TYPE>"));
    // 400 rounds up to a span of 600, the figure that must survive the reset, while the data
    // length falls back to 0.
    Notify(DN_TREND_DATA_AVAILABLE, 400);
    fake->calls.clear();
    Notify(DN_TREND_VIEW_RESET);
    EXPECT_EQ(Calls({DISPID_TREND_CLEAR_GRAPHS}).size(), 1u);
    EXPECT_EQ(bar.Layout(), nullptr);
    EXPECT_EQ(bar.DataLength(), 0);
    EXPECT_EQ(bar.EventSpan(), 600);
    // Without a layout the live codes change nothing.
    fake->calls.clear();
    // Each of these needs a layout to act on, and after the reset there is none; a missing check
    // would show as a call or a crash.
    for (int code : {DN_TREND_GRAPH_ADDED, DN_TREND_GRAPH_REMOVED, DN_TREND_GRID_COLOUR, DN_TREND_GRID_MARKERS})
        Notify(code, 0);
    EXPECT_TRUE(fake->calls.empty());
}

TEST_F(TrendBarTest, ACallTheControlFailsStopsNeitherTheBarNorTheBroadcast)
{
    fake->failing = {DISPID_TREND_ADD_AVERAGE_GRAPH, DISPID_TREND_GET_SELECTED_GRAPH, DISPID_TREND_ZOOM};
    // The control fails the add itself here; the error must end in the bar, which keeps the layout
    // all the same.
    EXPECT_NO_THROW(Load(BarGraph("<TYPE>EMG</TYPE>")));
    EXPECT_EQ(bar.Layout(), document.layout);
    fake->failing = {DISPID_TREND_GET_GRAPH_SIZES, DISPID_TREND_GET_SELECTED_GRAPH};
    EXPECT_NO_THROW(fake->Fire(DISPID_TRENDEVENT_GRAPH_SIZES_CHANGED, {Variant(0)}));
    QFocusEvent focus(QEvent::FocusIn);
    EXPECT_NO_THROW(QApplication::sendEvent(&bar, &focus));
    EXPECT_EQ(document.broadcasts.back(), (std::pair<int, std::intptr_t>{DN_TREND_GRAPH_FOCUSED, -1}));
}

TEST(TrendBarWithOurControlTest, ShowsEveryGraphOfTheLayoutInItsStrip)
{
    ClassRegistry registry;
    ASSERT_EQ(RegisterTrendViewClass(&registry), S_OK);
    FakeViewDocument document;
    CTrendBar bar(registry, [&](CNyxarDoc*) -> ITrendViewDocument* { return &document; }, {});
    bar.resize(700, 320);
    ASSERT_TRUE(bar.CreateControl());
    bar.SetLayoutNumber(0);
    bar.show();
    document.layout = MakeLayout(BarGraph("<TYPE>CHN</TYPE><ID>Flow</ID><SIZE>2</SIZE>") + BarGraph("<TYPE>CHN</TYPE><ID>Body</ID>") +
                                 BarGraph("<TYPE>EVT</TYPE><COLOUR>255</COLOUR>") + BarGraph("<TYPE>HYP</TYPE>") +
                                 BarGraph("<TYPE>EMG</TYPE>") + BarGraph("<TYPE>POS</TYPE>"));
    bar.Notify(reinterpret_cast<CNyxarDoc*>(&document), DN_TREND_LAYOUT_LOADED, 0);
    QApplication::processEvents();
    auto& control = *static_cast<CTrendViewControl*>(bar.Control().GetDispatch());
    ASSERT_EQ(control.Graphs().size(), 6u);
    EXPECT_EQ(bar.Control().GetControlWindow()->size(), bar.size());
    EXPECT_EQ(control.Graphs()[0].name, "Flow");
    // The POS graph brings its five labels itself, whereas Body's three come from the channel list
    // in MakeLayout.
    EXPECT_EQ(control.Graphs()[5].stepLabels,
              (std::vector<std::string>{"Right", "Back", "Left", "Front", "Upright"}));
    EXPECT_EQ(control.Graphs()[5].colours.size(), 5u);
    EXPECT_TRUE(control.Graphs()[5].legend);
    EXPECT_EQ(control.Graphs()[1].stepLabels, (std::vector<std::string>{"Right", "Back", "Left"}));
    // The picture is for looking at; neither the folder nor the save is checked, so the test
    // passes without it.
    QDir().mkpath(QStringLiteral(TOLVANE_SCREENSHOT_DIR));
    bar.grab().save(QStringLiteral(TOLVANE_SCREENSHOT_DIR "/trend-bar.png"));
}

TOLVANE_THREADED_SUITE(TrendGraphNumbersTest);

// A hand-made layout file with an odd number in its middle graph: the layout editor's page and the live
// view read the same graphs at the same heights (the view refuses none, so its positions stay the page's
// rows), and what the page writes reads back as it was.
TEST(TrendGraphNumbersTest, EveryHeightAFileHoldsIsOneThePageAndTheViewShareAndSavingKeeps)
{
    // size must be the same in page and view; grid and upper are checked on the page.
    struct SCase
    {
        const char* name;
        std::string middle; // the children of the middle graph
        float size;
        float grid;  // the page's, which keeps its default for a number beyond a float
        float upper;
    };
    const std::string flow = "<TYPE>CHN</TYPE><ID>Flow</ID>";
    // For a channel graph, heights of 0, below 0 or not numeric become 0.1 and those too large
    // become 50; an event graph stops at 30, while the spectrum takes 70 as it is. 1e39 is beyond
    // the largest float, about 3.4e38, and 1e400 beyond the largest double, about 1.8e308, so both
    // kinds of overflow are covered.
    const SCase cases[] = {
        {"a plain height", flow + "<SIZE>2.5</SIZE><GRID>10</GRID><UPPER>80</UPPER>", 2.5f, 10, 80},
        {"no height", flow + "<SIZE>0</SIZE>", 0.1f, 0, 0},
        {"a negative height", flow + "<SIZE>-3</SIZE>", 0.1f, 0, 0},
        {"a height that is no number", flow + "<SIZE>tall</SIZE>", 0.1f, 0, 0},
        {"beyond a float", flow + "<SIZE>1e39</SIZE><GRID>1e39</GRID><UPPER>1e39</UPPER>", 50, 0, 0},
        {"beyond a double", flow + "<SIZE>1e400</SIZE><GRID>-1e400</GRID><UPPER>1e400</UPPER>", 50, 0, 0},
        {"an event graph's limit", "<TYPE>EVT</TYPE><ID>13</ID><SIZE>1e39</SIZE>", 30, 0, 0},
        {"the spectrum's limit", "<TYPE>EEG</TYPE><SIZE>70</SIZE>", 70, 0, 0},
    };
    QTemporaryDir folder;
    const auto path = [&](const char* name) { return folder.path().toStdString() + "/" + name; };
    const auto contentOf = [](const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string file = "<QVTREND><GRAPHS><GRAPH><TYPE>BLK</TYPE><SIZE>1</SIZE></GRAPH><GRAPH>" + c.middle +
                                 "</GRAPH><GRAPH><TYPE>HYP</TYPE><SIZE>3</SIZE></GRAPH></GRAPHS></QVTREND>";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the page loads it.
        std::ofstream(path("Hand.tnd.xml"), std::ios::binary) << file;
        // The neighbours' 1 and 3 must come through unchanged whatever stands in the middle graph.
        const std::vector<float> sizes{1.0f, c.size, 3.0f};

        FakeTrendDocument pageDocument;
        CTrendConfigBar page([&](CNyxarDoc*) -> ITrendDocument* { return &pageDocument; });
        page.LoadTrendLayout(path("Hand.tnd.xml"));
        const auto pageSizes = [&]
        {
            std::vector<float> read;
            for (int row = 0; row < page.Grid()->GetGraphCount(); ++row)
                read.push_back(page.Grid()->GetGraph(row)->GetSize());
            return read;
        };
        EXPECT_EQ(pageSizes(), sizes);
        EXPECT_EQ(page.Grid()->GetGraph(1)->GetGrid(), c.grid);
        EXPECT_EQ(page.Grid()->GetGraph(1)->GetUpper(), c.upper);

        ClassRegistry registry;
        ASSERT_EQ(RegisterTrendViewClass(&registry), S_OK);
        FakeViewDocument viewDocument;
        CTrendBar bar(registry, [&](CNyxarDoc*) -> ITrendViewDocument* { return &viewDocument; }, {});
        ASSERT_TRUE(bar.CreateControl());
        bar.SetLayoutNumber(0);
        viewDocument.layout = std::make_shared<CTrendLayout>(SampleChannels());
        ASSERT_TRUE(viewDocument.layout->LoadFromXml(file, nullptr, false, 1));
        bar.Notify(reinterpret_cast<CNyxarDoc*>(&viewDocument), DN_TREND_LAYOUT_LOADED, 0);
        const auto& control = *static_cast<CTrendViewControl*>(bar.Control().GetDispatch());
        std::vector<float> viewSizes;
        for (const auto& graph : control.Graphs())
            viewSizes.push_back(graph.size);
        EXPECT_EQ(viewSizes, sizes);
        EXPECT_EQ(bar.NextPosition(), 3);

        ASSERT_TRUE(page.SaveTrendLayout(path("Saved.tnd.xml")));
        const std::string saved = contentOf(path("Saved.tnd.xml"));
        // A number that overflowed to infinity would be written out as inf, and the file would no
        // longer hold a usable height.
        EXPECT_EQ(saved.find("inf"), std::string::npos) << saved;
        page.LoadTrendLayout(path("Saved.tnd.xml"));
        EXPECT_EQ(pageSizes(), sizes);
        EXPECT_EQ(page.Grid()->GetGraph(1)->GetGrid(), c.grid);
        EXPECT_EQ(page.Grid()->GetGraph(1)->GetUpper(), c.upper);
        ASSERT_TRUE(page.SaveTrendLayout(path("Again.tnd.xml")));
        // Saving what was loaded from the saved file must give the same bytes, so repeated saving
        // does not drift.
        EXPECT_EQ(contentOf(path("Again.tnd.xml")), saved);
    }
}

TEST(TrendBarWithoutControlTest, FollowsTheDocumentWithEveryGraphRefused)
{
    // Nothing is registered, so CreateControl fails; the bar goes on with the layout and treats
    // each graph as refused, handle -1.
    ClassRegistry empty;
    FakeViewDocument document;
    CTrendBar bar(empty, [&](CNyxarDoc*) -> ITrendViewDocument* { return &document; }, {});
    EXPECT_FALSE(bar.CreateControl());
    bar.SetLayoutNumber(0);
    document.layout = MakeLayout(BarGraph("<TYPE>EMG</TYPE>") + BarGraph("<TYPE>EVT</TYPE>"));
    auto* doc = reinterpret_cast<CNyxarDoc*>(&document);
    bar.Notify(doc, DN_TREND_LAYOUT_LOADED, 0);
    ASSERT_EQ(bar.Layout(), document.layout);
    EXPECT_EQ(bar.Layout()->GetGraph(0)->GetGraphHandle(), -1);
    bar.Notify(doc, DN_TREND_DATA_AVAILABLE, 700);
    // Puts a blank graph at row 0, so row 1, edited below, is the former first graph EMG and the
    // layout ends with 3.
    bar.Notify(doc, DN_TREND_GRAPH_ADDED, 0);
    document.selectedRow = 1;
    document.selectedXml = BarGraph("<TYPE>EMG</TYPE>");
    bar.Notify(doc, DN_TREND_GRAPH_CHANGED, 0);
    EXPECT_EQ(bar.Layout()->GetGraphCount(), 3);
    EXPECT_EQ(bar.EventSpan(), 900);
}
} // namespace
