/*
 * Tests a bar that edits one trace pane through a combo, check boxes, colour buttons and a grid of
 * rows. The first fixture gives the bar fake montage objects that log their calls, so tests
 * compare the logged writes and the document's m_calls as strings. A test there changes the
 * document or a widget, sends a broadcast or a click, runs posted work where needed, then reads
 * the bar back. The layout file fixture registers the real montage classes instead and takes a
 * pane through SaveToTracePane, Save and Load into a second bar.
 */
#include "components/montage/MontageClasses.h"
#include "platform/ui/ColourButton.h"
#include "res/BroadcastCodes.h"
#include "tests/testmain/TempHome.h"
#include "tests/traces/PolyBarFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
std::vector<std::string> ComboTexts(const QComboBox& combo)
{
    std::vector<std::string> texts;
    for (int i = 0; i < combo.count(); ++i)
        texts.push_back(combo.itemText(i).toStdString());
    return texts;
}

class PolyPaneBarTest : public PolyBarTest
{
protected:
    // Picks the pane setter calls out of the log shared by the fakes, in the order they were made.
    // The log grows until ClearLog, so a test that looks at a single edit has to clear it first.
    std::vector<std::string> PaneWrites() const { return m_montageCalls->LogOf("IQvTracePane::Set"); }

    // A layout of two panes whose first has a timebase of 2 min and two rows.
    ComPtr<FakeQvMontage> TwoPaneMontage()
    {
        auto montage = MakeComObject<FakeQvMontage>(m_montageCalls);
        for (int i = 0; i < 2; ++i)
        {
            auto pane = MakeComObject<FakeQvTracePane>(m_montageCalls);
            pane->m_timebase = 120;
            pane->m_backgroundColour = 0x112233;
            pane->m_gridMarkers = VARIANT_TRUE;
            pane->m_height = 1.5;
            for (const char* input : {"C3", "A2"})
            {
                ComPtr<FakeQvTrace> trace = NewFakeTrace(m_montageCalls);
                trace->m_inputName = input;
                pane->Traces().Items().emplace_back(trace.Get());
            }
            // The typed pointer kept here and the entry in the montage's collection are the same
            // object, so a later change through m_panes shows up in what the bar reads.
            m_panes.push_back(pane);
            montage->Panes().Items().emplace_back(pane.Get());
        }
        return montage;
    }

    std::vector<ComPtr<FakeQvTracePane>> m_panes;
};

TEST_F(PolyPaneBarTest, TheTimebaseComboListsTheFifteenTimebases)
{
    const std::vector<std::string> expected = {"1 sec",  "2 sec",  "5 sec",  "10 sec", "15 sec",
                                               "20 sec", "30 sec", "1 min",  "2 min",  "3 min",
                                               "5 min",  "10 min", "20 min", "30 min", "60 min"};
    EXPECT_EQ(ComboTexts(*m_bar->TimebaseCombo()), expected);
    EXPECT_EQ(m_bar->TimebaseCombo()->currentText().toStdString(), "30 sec");

    AddRows({"C3"});
    // Index 9, counted from 0, is "3 min". Qt emits activated only for a user's choice, not for
    // setCurrentIndex, so the test emits it itself to reach the bar's handler.
    m_bar->TimebaseCombo()->setCurrentIndex(9);
    emit m_bar->TimebaseCombo()->activated(9);
    EXPECT_TRUE(m_bar->IsModified());
    m_bar->Notify(DocumentToken(m_document), DN_CONFIG_CLOSED, 0);
    Flush();
    EXPECT_EQ(ComboTexts(*m_bar->TimebaseCombo()), expected) << "set up again, not appended";
    EXPECT_EQ(m_bar->TimebaseCombo()->currentText().toStdString(), "30 sec");
    EXPECT_EQ(Grid().Rows().GetRowCount(), 0);
    EXPECT_FALSE(m_bar->IsModified());
}

// Every pane-level edit goes to the document as a new TracePane, its properties in a fixed order.
TEST_F(PolyPaneBarTest, APaneEditWritesANewTracePaneInOrder)
{
    m_bar->GridMarkersCheck()->click();
    // One click on one box writes seven properties, because the edit fills a whole new pane
    // object. -1 is VARIANT_TRUE for the box just ticked and 0 is VARIANT_FALSE for the one left
    // alone.
    EXPECT_THAT(PaneWrites(),
                ElementsAre("IQvTracePane::SetTimebase(30)", "IQvTracePane::SetBackgroundColour(14546935)",
                            "IQvTracePane::SetGridMarkers(-1)", "IQvTracePane::SetEpochMarkers(0)",
                            "IQvTracePane::SetGridColour(9886890)", "IQvTracePane::SetEpochColour(9881730)",
                            "IQvTracePane::SetCursorColour(128)"))
        << "no height before the display gave one";
    EXPECT_THAT(m_document.m_calls, ElementsAre("PaneChanged(0)"));
    EXPECT_TRUE(m_bar->IsModified());

    m_montageCalls->ClearLog();
    m_document.m_displayChange.SetPaneHeight(0, 2.5f);
    m_bar->Notify(DocumentToken(m_document), DN_PANE_HEIGHTS_CHANGED, 0);
    // Once the display has given a height, SetHeight joins the sequence as its last write.
    EXPECT_EQ(PaneWrites().back(), "IQvTracePane::SetHeight(2.5)");
}

TEST_F(PolyPaneBarTest, TheFirstRefusedWriteEndsTheWritingSilently)
{
    // The refused setter is still logged, so the list below ends with it. The epoch markers, the
    // very property the click changed, come later in the sequence and are not written, yet the
    // document is still told of the pane.
    m_montageCalls->Fail("IQvTracePane::SetGridMarkers");
    m_bar->EpochMarkersCheck()->click();
    EXPECT_THAT(PaneWrites(),
                ElementsAre("IQvTracePane::SetTimebase(30)", "IQvTracePane::SetBackgroundColour(14546935)",
                            "IQvTracePane::SetGridMarkers(0)"));
    EXPECT_THAT(m_document.m_calls, ElementsAre("PaneChanged(0)"));

    // This failure strikes before any setter: with no pane object made, the document gets no
    // PaneChanged. The calls of the first click are cleared so that IsEmpty speaks of the second
    // alone.
    m_montageCalls->Fail("new ZuDaviruv2.TracePane");
    m_document.m_calls.clear();
    m_bar->EpochMarkersCheck()->click();
    EXPECT_THAT(m_document.m_calls, IsEmpty()) << "no pane object, nothing to pass on";
}

// What the bar does on each broadcast it handles.
TEST_F(PolyPaneBarTest, Broadcasts)
{
    // before runs on a fresh bar with one "EOG" row, then the code is broadcast. calls is the
    // complete list the document must have received, so an empty one means that nothing was passed
    // on; check runs last, with failures set by before still in force.
    struct Case
    {
        const char* name;
        std::function<void()> before;
        int code;
        std::vector<std::string> calls;
        std::function<void()> check;
    };
    // Reads m_bar at each call and not when the table is built, since the loop makes a new bar for
    // each case.
    const auto timebase = [this] { return m_bar->TimebaseCombo()->currentText().toStdString(); };
    const Case cases[] = {
        {"layout loaded",
         [this] { m_document.m_montage = TwoPaneMontage(); },
         DN_TRACE_LAYOUT_LOADED,
         {"Broadcast(40)"},
         [&]
         {
             EXPECT_EQ(timebase(), "2 min");
             // The pane's two rows replace the "EOG" row; adding to it would give 3.
             EXPECT_EQ(Grid().Rows().GetRowCount(), 2);
             EXPECT_TRUE(m_bar->GridMarkersCheck()->isChecked());
             EXPECT_EQ(m_bar->ColourButtonOf(CPolygraphBar::kBackgroundColourId)->GetColour(), 0x112233u);
             EXPECT_DOUBLE_EQ(m_bar->GetHeightWeight(), 1.5);
             EXPECT_FALSE(m_bar->IsModified());
         }},
        {"layout with a timebase off the table",
         [this]
         {
             m_document.m_montage = TwoPaneMontage();
             // 45 seconds is none of the fifteen entries, so the combo is expected to show "30
             // sec", the entry a new bar starts with.
             m_panes[0]->m_timebase = 45;
         },
         DN_TRACE_LAYOUT_LOADED,
         {"Broadcast(40)"},
         [&] { EXPECT_EQ(timebase(), "30 sec"); }},
        {"layout whose height cannot be read",
         [this]
         {
             m_document.m_montage = TwoPaneMontage();
             // An unreadable height does not stop the load: the broadcast still goes out and the
             // weight becomes -1.0. A failing cursor colour, in a case further down, does stop it.
             m_montageCalls->Fail("IQvTracePane::GetHeight");
         },
         DN_TRACE_LAYOUT_LOADED,
         {"Broadcast(40)"},
         [&] { EXPECT_DOUBLE_EQ(m_bar->GetHeightWeight(), -1.0); }},
        {"layout without this pane",
         [this] { m_document.m_montage = MakeComObject<FakeQvMontage>(m_montageCalls); },
         DN_TRACE_LAYOUT_LOADED,
         {"Broadcast(40)"},
         [&] { EXPECT_EQ(Grid().Rows().GetRowCount(), 1); }},
        {"layout that fails",
         [this]
         {
             m_document.m_montage = TwoPaneMontage();
             // The bar is marked modified before the load so that the check can tell the two
             // outcomes apart: a finished load clears the mark and replaces the rows, a failed one
             // must leave both as they were.
             m_montageCalls->Fail("IQvTracePane::GetCursorColour");
             m_document.m_displayChange.m_traceHeights.fill(-1.0f);
             m_bar->Notify(DocumentToken(m_document), DN_PANE_SPLIT_MOVED, 0); // the bar is modified
         },
         DN_TRACE_LAYOUT_LOADED,
         {},
         [&]
         {
             EXPECT_TRUE(m_bar->IsModified());
             EXPECT_EQ(Grid().GetRow(0)->GetInputName(), "EOG");
         }},
        {"no layout", [] {}, DN_TRACE_LAYOUT_LOADED, {}, [&] { EXPECT_EQ(Grid().Rows().GetRowCount(), 1); }},
        {"pane heights",
         [this] { m_document.m_displayChange.SetPaneHeight(0, 3.0f); },
         DN_PANE_HEIGHTS_CHANGED,
         {"PaneChanged(0)"},
         [&] { EXPECT_DOUBLE_EQ(m_bar->GetHeightWeight(), 3.0); }},
        {"trace heights of this pane",
         [this]
         {
             m_document.m_displayChange.m_paneIndex = 0;
             m_document.m_displayChange.m_traceHeights.fill(-1.0f);
             m_document.m_displayChange.m_traceHeights[0] = 4.0f;
         },
         DN_PANE_SPLIT_MOVED,
         {},
         [&]
         {
             EXPECT_DOUBLE_EQ(Grid().GetRow(0)->GetSize(), 4.0);
             EXPECT_TRUE(m_bar->IsModified());
         }},
        {"trace heights of another pane",
         [this]
         {
             m_document.m_displayChange.m_paneIndex = 1;
             m_document.m_displayChange.m_traceHeights.fill(4.0f);
         },
         DN_PANE_SPLIT_MOVED,
         {},
         [&] { EXPECT_DOUBLE_EQ(Grid().GetRow(0)->GetSize(), 1.0); }},
        {"timebase of this pane",
         [this]
         {
             m_document.m_displayChange.m_paneIndex = 0;
             m_document.m_displayChange.m_timebaseIndex = 9;
         },
         DN_TIMEBASE_CHANGED,
         {"PaneChanged(0)"},
         [&]
         {
             // Index 9 is "3 min", written to the pane as 3 * 60 = 180 seconds. The timebase is
             // the first property written, hence front().
             EXPECT_EQ(timebase(), "3 min");
             EXPECT_EQ(PaneWrites().front(), "IQvTracePane::SetTimebase(180)");
         }},
        {"timebase of another pane",
         [this]
         {
             m_document.m_displayChange.m_paneIndex = 2;
             m_document.m_displayChange.m_timebaseIndex = 9;
         },
         DN_TIMEBASE_CHANGED,
         {},
         [&] { EXPECT_EQ(timebase(), "30 sec"); }},
        {"timebase off the table",
         [this]
         {
             m_document.m_displayChange.m_paneIndex = 0;
             // The valid indices are 0 to 14, so 15 is the first one past the table; the bar must
             // keep its entry and pass nothing on.
             m_document.m_displayChange.m_timebaseIndex = 15;
         },
         DN_TIMEBASE_CHANGED,
         {},
         [&] { EXPECT_EQ(timebase(), "30 sec"); }},
        {"input renamed",
         [this]
         {
             m_document.m_renamedInput = "C3";
             m_document.m_renamedFlag = 1;
         },
         DN_INPUT_CHANGED,
         {},
         [&] { EXPECT_FALSE(m_bar->IsModified()); }},
        {"an input of a row took a new name",
         [this]
         {
             // The old name matches the row's input, so the row takes the new one and the document
             // is told through TraceChanged.
             m_document.m_renamedFrom = "EOG";
             m_document.m_renamedInput = "Eye";
             m_document.m_renamedFlag = kInputRenamed;
         },
         DN_INPUT_CHANGED,
         {"TraceChanged(0,0)"},
         [&]
         {
             EXPECT_EQ(Grid().GetRow(0)->GetInputName(), "Eye");
             std::string input;
             // Stops the check before m_traces[0] is read from an empty vector. ASSERT leaves only
             // this lambda, so the remaining cases still run.
             ASSERT_EQ(m_document.m_traces.size(), 1u);
             m_document.m_traces[0]->GetInputName(&input);
             EXPECT_EQ(input, "Eye");
             EXPECT_TRUE(m_bar->IsModified());
         }},
        {"an input of a row of a layout made from the configuration took a new name",
         [this]
         {
             // Apart from the empty layout path this is the case above: row and document follow
             // the rename in the same way, but the bar is not marked modified.
             m_document.m_traceLayoutPath.clear();
             m_document.m_renamedFrom = "EOG";
             m_document.m_renamedInput = "Eye";
             m_document.m_renamedFlag = kInputRenamed;
         },
         DN_INPUT_CHANGED,
         {"TraceChanged(0,0)"},
         [&]
         {
             EXPECT_EQ(Grid().GetRow(0)->GetInputName(), "Eye");
             EXPECT_FALSE(m_bar->IsModified());
         }},
        {"another input took a new name",
         [this]
         {
             m_document.m_renamedFrom = "C3";
             m_document.m_renamedInput = "Centre";
             m_document.m_renamedFlag = kInputRenamed;
         },
         DN_INPUT_CHANGED,
         {},
         [&]
         {
             EXPECT_EQ(Grid().GetRow(0)->GetInputName(), "EOG");
             EXPECT_FALSE(m_bar->IsModified());
         }},
        {"configuration closed",
         [this] { m_bar->GridMarkersCheck()->setChecked(true); },
         DN_CONFIG_CLOSED,
         {},
         [&]
         {
             EXPECT_EQ(Grid().Rows().GetRowCount(), 0);
             EXPECT_FALSE(m_bar->GridMarkersCheck()->isChecked());
         }},
        {"another code", [] {}, DN_CONFIG_LOADED, {}, [&] { EXPECT_FALSE(m_bar->IsModified()); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The set-up order counts: the modified mark is cleared after the row is added, and the
        // log last of all, so the checks see only what the case itself causes.
        m_document = FakePolyDocument();
        // TwoPaneMontage appends to m_panes, so without this m_panes[0] would be a pane of an
        // earlier case's layout.
        m_panes.clear();
        NewBar();
        AddRows({"EOG"});
        Grid().Rows().SetModified(false);
        m_montageCalls->ClearLog();
        c.before();
        m_bar->Notify(DocumentToken(m_document), c.code, 0);
        Flush();
        EXPECT_EQ(m_document.m_calls, c.calls);
        c.check();
        // A failure stays set until it is cleared; left in place, it would upset the cases that
        // follow.
        m_montageCalls->ClearFailures();
    }
}
} // namespace

namespace
{
TEST_F(PolyPaneBarTest, AFailedSaveGivesNoPaneAndKeepsTheBarModified)
{
    AddRows({"C3"});
    m_bar->GridMarkersCheck()->click();
    // The row gives the save a trace to add, and this makes that add fail. SaveToTracePane must
    // then return null and leave the modified mark, so that the edits still count as unsaved; the
    // second try succeeds and clears it.
    m_montageCalls->Fail("IQvCollection::Add");
    EXPECT_EQ(m_bar->SaveToTracePane(), nullptr);
    EXPECT_TRUE(m_bar->IsModified());
    m_montageCalls->ClearFailures();
    EXPECT_NE(m_bar->SaveToTracePane(), nullptr);
    EXPECT_FALSE(m_bar->IsModified());
}

// Bars over the real montage server: one pane written into a layout file and read into another bar.
class PolyBarLayoutFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegisterMontageClasses(&m_registry), S_OK);
        m_document.m_list = m_list;
    }
    std::unique_ptr<CPolygraphBar> NewBar(int pane)
    {
        // The bar gets its document through the callback, which only tests the pointer for null
        // and answers with m_document. It captures this, so a bar must not outlive the fixture.
        auto bar = std::make_unique<CPolygraphBar>(
            pane, m_registry,
            [this](CNyxarDoc* doc) { return doc ? static_cast<IPolyDocument*>(&m_document) : nullptr; });
        bar->Notify(DocumentToken(m_document), 12, 0);
        Flush();
        return bar;
    }
    static void Flush() { FlushPosts(); }
    // A bar with a row of every kind and settings of its own.
    std::unique_ptr<CPolygraphBar> FilledBar()
    {
        auto bar = NewBar(0);
        CPolygraphControl& grid = *bar->Grid();
        AppendRows(grid, {"C3", "EOG", "SpO2", "Stage", "Snore", "Pressure", "Missing"});
        grid.GetRow(0)->SetReferenceName("A2");
        grid.GetRow(0)->SetHighPassText("0.3", NumberLocale());
        grid.GetRow(0)->SetNotch(true);
        grid.GetRow(1)->SetLabel("Eyes");
        grid.GetRow(1)->SetColour(0x0000C0);
        grid.GetRow(2)->SetNumeric(true);
        grid.GetRow(3)->SetGridText("On");
        bar->TimebaseCombo()->setCurrentIndex(8);
        emit bar->TimebaseCombo()->activated(8);
        bar->ColourButtonOf(CPolygraphBar::kBackgroundColourId)->SetColour(0x00FFFF);
        bar->EpochMarkersCheck()->click();
        Flush();
        return bar;
    }

    TempHome m_home;
    ClassRegistry m_registry;
    std::shared_ptr<CChannelList> m_list = SampleChannels();
    FakePolyDocument m_document;
};

// Gives one string per row, each cell as "text=value|". The number stands beside the text, so two
// cells that read alike but hold different values still differ.
std::vector<std::string> RowTexts(const CPolygraphControl& grid)
{
    std::vector<std::string> texts;
    for (int row = 0; row < grid.Rows().GetRowCount(); ++row)
    {
        std::string line;
        for (int column = 0; column < kPolyColumnCount; ++column)
        {
            const SGridCellText cell = PolyCellText(*grid.GetRow(row), kPolyFirstColumnId + column);
            line += cell.m_text.toStdString() + "=" + std::to_string(cell.m_value) + "|";
        }
        texts.push_back(line);
    }
    return texts;
}

TEST_F(PolyBarLayoutFileTest, APaneSavesAndLoadsThroughTheMontageServer)
{
    const auto saved = FilledBar();
    ComPtr<IQvMontage> montage;
    ASSERT_EQ(m_registry.CreateInstance(kMontageProgId, &montage), S_OK);
    ComPtr<IQvCollection> panes;
    ASSERT_EQ(montage->GetTracePanes(panes.Put()), S_OK);
    const ComPtr<IQvTracePane> pane = saved->SaveToTracePane();
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(saved->IsModified());
    ASSERT_EQ(panes->Add(pane.Get()), S_OK);
    const std::string path = m_home.Path() + "Night.pol.xml";
    ASSERT_EQ(montage->Save(path), S_OK);

    // A second montage object, so that what the other bar shows comes from the file and not from
    // objects still in memory.
    ComPtr<IQvMontage> loaded;
    ASSERT_EQ(m_registry.CreateInstance(kMontageProgId, &loaded), S_OK);
    ASSERT_EQ(loaded->Load(path), S_OK) << ReadWholeFile(path);
    m_document.m_montage = loaded;
    const auto bar = NewBar(0);
    bar->Notify(DocumentToken(m_document), DN_TRACE_LAYOUT_LOADED, 0);
    Flush();

    EXPECT_EQ(RowTexts(*bar->Grid()), RowTexts(*saved->Grid()));
    EXPECT_EQ(bar->TimebaseCombo()->currentText().toStdString(), "2 min");
    EXPECT_EQ(bar->ColourButtonOf(CPolygraphBar::kBackgroundColourId)->GetColour(), 0x00FFFFu);
    EXPECT_TRUE(bar->EpochMarkersCheck()->isChecked());
    EXPECT_FALSE(bar->GridMarkersCheck()->isChecked());
    EXPECT_FALSE(bar->IsModified());
    EXPECT_EQ(bar->Grid()->GetRow(6)->GetInputName(), "Missing") << "a row the configuration lacks stays";
}

TEST_F(PolyBarLayoutFileTest, APaneWhoseLastRowWasDeletedStillMakesALoadableLayout)
{
    const auto bar = NewBar(0);
    AppendRows(*bar->Grid(), {"C3"});
    bar->SetCurrentRow(0);
    // The first call deletes the only row; the second finds none and must do nothing, which is why
    // a single TraceDeleted is expected.
    bar->DeleteCurrentRow();
    bar->DeleteCurrentRow();
    Flush();
    EXPECT_THAT(m_document.m_calls, ElementsAre("TraceInserted(0,0)", "TraceDeleted(0,0)"));

    ComPtr<IQvMontage> montage;
    ASSERT_EQ(m_registry.CreateInstance(kMontageProgId, &montage), S_OK);
    ComPtr<IQvCollection> panes;
    ASSERT_EQ(montage->GetTracePanes(panes.Put()), S_OK);
    ASSERT_EQ(panes->Add(bar->SaveToTracePane().Get()), S_OK);
    const std::string path = m_home.Path() + "Empty.pol.xml";
    ASSERT_EQ(montage->Save(path), S_OK);
    ComPtr<IQvMontage> loaded;
    ASSERT_EQ(m_registry.CreateInstance(kMontageProgId, &loaded), S_OK);
    ASSERT_EQ(loaded->Load(path), S_OK);
    m_document.m_montage = loaded;
    const auto reader = NewBar(0);
    // This row has to vanish: a pane with no rows empties the grid, whereas a layout without the
    // pane leaves the rows alone. No Flush follows the broadcast, so the row must be gone when
    // Notify returns.
    AppendRows(*reader->Grid(), {"EOG"});
    reader->Notify(DocumentToken(m_document), DN_TRACE_LAYOUT_LOADED, 0);
    EXPECT_EQ(reader->Grid()->Rows().GetRowCount(), 0);
}

// The bar as a person sees it, kept under the build folder for review.
TEST_F(PolyBarLayoutFileTest, Screenshot)
{
    const auto bar = FilledBar();
    bar->setWindowTitle("Pane 1");
    bar->resize(1000, 420);
    bar->show();
    // Opens the Grids cell of row 3, "Stage", whose editor is an On/Off choice, so that an open
    // control is in the picture.
    bar->Grid()->SetCurrentDataCell(POLY_COLUMN_GRIDS - kPolyFirstColumnId, 3);
    Flush();
    const QImage image = bar->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QCoreApplication::applicationDirPath() + "/trace-pane-bar.png"));
}
} // namespace

namespace
{
// The deferred apply skips its first request after a load, then applies when its timer fires.
TEST_F(PolyPaneBarTest, TheDeferredApplySkipsOnceThenAppliesOnItsTimer)
{
    // Hands the bar the timer message directly, so the test neither waits for a timer nor depends
    // on its period.
    const auto fire = [this]
    {
        Message timer{WM_TIMER, CPolygraphBar::kDeferredApplyTimer, 0, nullptr};
        m_bar->Dispatch(timer);
    };
    m_bar->ScheduleApplyPaneSettings();
    fire();
    EXPECT_THAT(m_document.m_calls, IsEmpty()) << "the first request after set-up is skipped";
    m_bar->ScheduleApplyPaneSettings();
    fire();
    fire();
    EXPECT_THAT(m_document.m_calls, ElementsAre("PaneChanged(0)")) << "one request, one apply";
}
} // namespace
