/*
 * Checks the document as the hub between its editors, the view, the bars, the frame and the data
 * thread. A call on the document stores what changed and then sends a bare code; receivers fetch
 * the details back through getters, which the tests do in their place. The fixture's log records
 * hints and notices in one sequence, so it proves their order as well as their number. Trend
 * layouts and commands need the data thread that opening a configuration starts, while the
 * timebase tests work with the settings store and open no configuration.
 */
#include "tests/shell/DocumentFixture.h"

#include "foundation/AppRegistry.h"
#include "trends/TrendLayout.h"

#include <gmock/gmock.h>


using ::testing::ElementsAre;

namespace
{
// A bar that defines the scoring type of the lists it fills.
class ChannelBar : public IChannelListContributor
{
public:
    // Adds no channels; the scoring type alone marks which filling a list came from.
    void AddChannels(CChannelList& list) override
    {
        list.m_scoringType = scoringType;
        changed = false;
        ++fills;
    }
    bool IsChannelListChanged() override { return changed; }
    bool changed = false;
    int fills = 0;
    int scoringType = 0;
};
} // namespace

// An insertion, a deletion and a move share the bars' code 40, but each has a hint of its own for
// the view.
TEST_F(DocumentTest, TraceEditsTellTheViewFirstAndTheBarsSecond)
{
    doc.AddNotifier(&bar);
    ComPtr<IQvTrace> trace;
    ASSERT_TRUE(SUCCEEDED(registry.CreateInstance(kTraceProgId, &trace)));
    ComPtr<IQvTracePane> pane;
    ASSERT_TRUE(SUCCEEDED(registry.CreateInstance(kTracePaneProgId, &pane)));
    struct Case
    {
        const char* what;
        std::function<void()> edit;
        EventLog told;
        bool traceKept;
    };
    const Case cases[] = {
        {"changed", [&] { doc.TraceChanged(1, 2, trace.Get()); }, {"hint:8", "DN:42"}, true},
        {"inserted", [&] { doc.TraceInserted(1, 2, trace.Get()); }, {"hint:9", "DN:40"}, true},
        {"deleted", [&] { doc.TraceDeleted(1, 2); }, {"hint:10", "DN:40"}, false},
        {"pane", [&] { doc.PaneChanged(1, pane.Get()); }, {"hint:11", "DN:43"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Empties the stored edit, so that a trace found after the case was put there by that case
        // and not by the one before.
        doc.TraceChanged(0, 0, nullptr);
        log.clear();
        c.edit();
        EXPECT_EQ(log, c.told);
        int paneIndex = 0;
        int row = 0;
        ComPtr<IQvTrace> stored;
        doc.GetTraceEdit(&paneIndex, &row, &stored);
        EXPECT_EQ(stored.Get() != nullptr, c.traceKept);
    }
    ComPtr<IQvTracePane> storedPane;
    // The pane case ran last, and the trace resets before it do not matter: its index 1 and its
    // pane are still held.
    EXPECT_EQ(doc.GetPaneEdit(&storedPane), 1);
    EXPECT_EQ(storedPane.Get(), pane.Get());

    // TraceMoved takes no trace, and no montage is set here to look one up in, so the trace that
    // GetTraceMove returns is the one this edit stored.
    doc.TraceChanged(3, 4, trace.Get());
    log.clear();
    doc.TraceMoved(3, 4, 7);
    EXPECT_THAT(log, ElementsAre("hint:20", "DN:40"));
    int paneIndex = 0;
    int target = 0;
    ComPtr<IQvTrace> moved;
    doc.GetTraceMove(&paneIndex, &moved, &target);
    EXPECT_EQ(paneIndex, 3);
    EXPECT_EQ(target, 7);
    EXPECT_EQ(moved.Get(), trace.Get());
}

TEST_F(DocumentTest, TheDocumentHoldsTheMontageAndTheMeterList)
{
    doc.AddNotifier(&bar);
    ComPtr<IQvMontage> montage;
    ASSERT_TRUE(SUCCEEDED(registry.CreateInstance(kMontageProgId, &montage)));
    doc.SetMontage(montage.Get(), folder + "Night.pol.xml");
    // The view hears of the new montage before the frame loads its panes, and the bars get no
    // notice at all.
    EXPECT_THAT(log, ElementsAre("hint:3", "LoadTracePanes"));
    EXPECT_EQ(doc.GetMontage().Get(), montage.Get());
    EXPECT_EQ(doc.GetTraceLayoutName(), "Night");

    ComPtr<IQvMeterBar> meters;
    ASSERT_TRUE(SUCCEEDED(montage->GetMeterBar(meters.Put())));
    log.clear();
    doc.SetMeterBar(meters.Get());
    EXPECT_EQ(doc.GetMeterBar().Get(), meters.Get());
    doc.SetMeterBar(nullptr);
    EXPECT_EQ(doc.GetMeterBar().Get(), nullptr);
    // The log covers both calls, setting the meter bar and taking it away, and holds a single
    // notice for the two.
    EXPECT_THAT(log, ElementsAre("DN:34"));

    log.clear();
    doc.ClearTraceLayout();
    EXPECT_EQ(doc.GetMontage().Get(), nullptr);
    EXPECT_EQ(doc.GetTraceLayoutPath(), "");
    // Clearing has a hint of its own, 22 instead of 3, and the frame is handed a null montage so
    // that it drops its panes.
    EXPECT_THAT(log, ElementsAre("hint:22", "LoadTracePanes:none"));
}

// Before a configuration is open a load does nothing, not even send a notice. Afterwards each load
// sends code 6, whether it brings a layout or takes one away.
TEST_F(DocumentTest, TheTrendLayoutIsLoadedOnlyWithADataThreadAndItsSettersNeedOne)
{
    doc.AddNotifier(&bar);
    const std::string trend = Write("Trend.tnd.xml", "<QVTREND><GRAPHS/></QVTREND>");
    const std::string broken = Write("Broken.tnd.xml", "<QVTREND><GRAPHS>");
    const std::string other = Write("Other.tnd.xml", "<TOLVANE><GRAPHS/></TOLVANE>");
    doc.LoadTrendLayout(trend);
    EXPECT_EQ(doc.GetTrendLayout(), nullptr);
    EXPECT_TRUE(log.empty());

    ASSERT_TRUE(doc.OnOpenDocument(Write("Adult.xml", ConfigurationText("TolvanePSG"))));
    SettleDocument();
    struct Case
    {
        std::string path;
        bool loaded;
    };
    // A file that cannot be read as a trend layout loads as a layout without graphs, with every default.
    for (const Case& c : {Case{trend, true}, Case{broken, true}, Case{other, true}, Case{"", false},
                          Case{folder + "None.tnd.xml", true}})
    {
        SCOPED_TRACE(c.path);
        log.clear();
        doc.LoadTrendLayout(c.path);
        // The empty path follows a case that left a layout loaded, so it shows that loading ""
        // removes the old layout. A missing file still gives a layout and keeps its path.
        EXPECT_EQ(doc.GetTrendLayout() != nullptr, c.loaded);
        EXPECT_EQ(doc.GetTrendLayoutPath(), c.loaded ? c.path : "");
        EXPECT_THAT(log, ElementsAre("DN:6"));

        log.clear();
        // Without a layout these setters change nothing and stay silent, and the label width reads
        // 0 instead of the default 85.
        doc.SetTrendGridMarkers(true);
        doc.SetTrendGridColour(0x0000FF);
        doc.SetTrendCursorColour(0x00FF00);
        doc.SetTrendBackgroundColour(0xFF0000);
        EXPECT_EQ(doc.GetTrendLabelWidth(), c.loaded ? 85 : 0) << "a file without a label width";
        if (c.loaded)
        {
            EXPECT_THAT(log, ElementsAre("DN:52", "DN:60", "DN:61", "DN:62"));
            const std::shared_ptr<CTrendLayout> layout = doc.GetTrendLayout();
            EXPECT_TRUE(layout->GetShowGrid());
            EXPECT_EQ(layout->GetGridColour(), 0x0000FF);
            EXPECT_EQ(layout->GetCursorColour(), 0x00FF00);
            EXPECT_EQ(layout->GetBackgroundColour(), 0xFF0000);
            EXPECT_EQ(layout->GetGraphCount(), 0);
        }
        else
            EXPECT_TRUE(log.empty());
    }
    // Blanks around the number are allowed and an explicit 0 is kept as 0; "12px" is not a number
    // as a whole, so the width falls back to 85.
    for (const auto& [text, width] : {std::pair{"<LABELWIDTH> 120 </LABELWIDTH>", 120},
                                      std::pair{"<LABELWIDTH>0</LABELWIDTH>", 0},
                                      std::pair{"<LABELWIDTH>12px</LABELWIDTH>", 85}})
    {
        doc.LoadTrendLayout(Write("Wide.tnd.xml", std::string("<QVTREND>") + text + "<GRAPHS/></QVTREND>"));
        EXPECT_EQ(doc.GetTrendLabelWidth(), width) << text;
    }
    log.clear();
    doc.SetSelectedTrendGraph(2, "<GRAPH/>");
    doc.NotifyTrendGraphAdded(3);
    doc.NotifyTrendGraphRemoved(3);
    doc.NotifyInputChanged("Flow", 1);
    // An input's notice has a code of its own: on 23 the trend view would insert a graph.
    EXPECT_THAT(log, ElementsAre("DN:22", "DN:23", "DN:24", "DN:64"));
    std::string name;
    EXPECT_EQ(doc.GetSelectedTrendGraph(&name), 2);
    EXPECT_EQ(name, "<GRAPH/>");
    // Filled beforehand to show that a change without a rename empties the previous name instead
    // of leaving the caller's text in place.
    std::string previous = "left over";
    EXPECT_EQ(doc.GetRenamedInput(&name, &previous), kInputSettingsChanged);
    EXPECT_EQ(name, "Flow");
    EXPECT_EQ(previous, "");
    // A rename carries both names.
    log.clear();
    doc.NotifyInputRenamed("Flow", "Nasal flow");
    EXPECT_THAT(log, ElementsAre("DN:64"));
    // The notice is 64 for a rename and for a settings change alike, so a receiver has to tell
    // them apart by this return value. The new name comes first, the old one second.
    EXPECT_EQ(doc.GetRenamedInput(&name, &previous), kInputRenamed);
    EXPECT_EQ(name, "Nasal flow");
    EXPECT_EQ(previous, "Flow");
}

TEST_F(DocumentTest, CommandsGoToTheDataThreadOrAreFreed)
{
    std::atomic<int> deleted{0};
    doc.QueueCommand(std::make_unique<MarkerCommand>(&deleted));
    // Without a data thread the command is gone by the time QueueCommand returns, so no waiting is
    // needed.
    EXPECT_EQ(deleted.load(), 1);

    ASSERT_TRUE(doc.OnOpenDocument(Write("Adult.xml", ConfigurationText("TolvanePSG"))));
    std::thread::id ranOn;
    doc.QueueCommand(std::make_unique<MarkerCommand>(&deleted, [&] { ranOn = std::this_thread::get_id(); }));
    // The thread id is written on the data thread; it is read only after the atomic counter shows
    // that the command has run and been deleted.
    ASSERT_TRUE(ProcessEventsUntil([&] { return deleted.load() == 2; }));
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

// The document works on a copy taken at opening. A later write to the store, 250 to 500, stays
// unseen until the next open or ReloadTimebases.
TEST_F(DocumentTest, TimebaseRecordsHoldWhatTheStoreHeldAtOpening)
{
    SetTimebaseMinor(30, 250);
    SetTimebaseMajor(30, 4);
    doc.OnOpenDocument("(none)");
    EXPECT_EQ(doc.GetTimebaseMinor(30), 250);
    EXPECT_EQ(doc.GetTimebaseMajor(30), 4);
    SetTimebaseMinor(30, 500);
    EXPECT_EQ(doc.GetTimebaseMinor(30), 250);
    doc.OnOpenDocument("(none)");
    EXPECT_EQ(doc.GetTimebaseMinor(30), 500);
    // A timebase without a record reads as -1, and its flag as false.
    EXPECT_EQ(doc.GetTimebaseMinor(60), -1);
    EXPECT_EQ(doc.GetTimebaseMajor(7), -1);
    EXPECT_FALSE(doc.GetTimebaseFlag(7));

    SetTimebaseMinor(30, 1000);
    log.clear();
    doc.ReloadTimebases();
    EXPECT_EQ(doc.GetTimebaseMinor(30), 1000);
    // A reload sends the view one hint, and is the way to pick up new values without opening
    // again.
    EXPECT_THAT(log, ElementsAre("hint:19"));
}

TEST_F(DocumentTest, EveryOpenSeesTimebasesAnotherProgramWroteIntoTheSettingsFile)
{
    SetTimebaseMinor(30, 250);
    doc.OnOpenDocument("(none)");
    EXPECT_EQ(doc.GetTimebaseMinor(30), 250);
    // A second open with the file untouched still gives 250, so the 500 at the end can only come
    // from the replaced bytes.
    doc.OnOpenDocument("(none)");
    EXPECT_EQ(doc.GetTimebaseMinor(30), 250);

    // In place and to the same size: only the bytes tell the two versions apart.
    ASSERT_TRUE(ReplaceInFile(CAppRegistry(true, kSettingsCompany, kEditorProductFolder).Path(), ">250<", ">500<"));
    doc.OnOpenDocument("(none)");
    EXPECT_EQ(doc.GetTimebaseMinor(30), 500);
}

TEST_F(DocumentTest, ATrendLayoutGetsEveryRebuiltChannelListAndKeepsItsOwnUntilThen)
{
    ChannelBar physical;
    // Empty places among the four contributors are allowed; the list is filled by the one bar
    // given.
    frame.channels.SetContributors({&physical, nullptr, nullptr, nullptr});
    ASSERT_TRUE(doc.OnOpenDocument(Write("Adult.xml", ConfigurationText("TolvanePSG"))));
    SettleDocument();
    doc.LoadTrendLayout(Write("Trend.tnd.xml", "<QVTREND><GRAPHS/></QVTREND>"));
    const std::shared_ptr<CTrendLayout> layout = doc.GetTrendLayout();
    ASSERT_NE(layout, nullptr);
    // A weak pointer, so that the test does not keep the list alive itself and can see when its
    // last owner lets go.
    const std::weak_ptr<CChannelList> first = layout->GetChannelList();
    ASSERT_FALSE(first.expired());

    // Opening another configuration throws the frame's list away; the layout still holds a whole list.
    frame.channels.DiscardChannelList();
    ASSERT_FALSE(first.expired());
    EXPECT_EQ(layout->GetChannelList()->m_scoringType, 0);

    physical.scoringType = 2;
    // The discarded list makes the frame build a new one, now with scoring type 2. The layout is
    // handed that same object, and with it the first list loses its last owner.
    const std::shared_ptr<CChannelList> second = doc.GetChannelList();
    EXPECT_EQ(layout->GetChannelList(), second);
    EXPECT_TRUE(first.expired());
    EXPECT_FALSE(doc.HasDefaultScoring());
    EXPECT_EQ(doc.GetBodyPositionChannel(), 4);
    EXPECT_EQ(doc.GetLightChannel(), 5);
}
