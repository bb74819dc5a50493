/*
 * The tests drive a main frame through adding, deleting, loading and dragging between its trace
 * panes, and through filling and selecting in the layout combo boxes. Most of them give the frame
 * a factory that makes fake panes, so a call or message to the frame ends in plain vectors of rows
 * and drops that the test reads back, while a recorder registered with the document collects the
 * codes broadcast on the way. Layout files are written into a configuration folder belonging to
 * the test, and the document has to scan that folder before the combos or a load by name can find
 * them. The last test runs the same path over the program's own pane bars, through their interface
 * alone.
 */
#include "foundation/SettingsAccessors.h"
#include "grid/DragInfo.h"
#include "grid/GridMessages.h"
#include "platform/StringConv.h"
#include "platform/ui/OutlookBar.h"
#include "res/BroadcastCodes.h"
#include "res/CommandIds.h"
#include "res/FrameMessages.h"
#include "shell/OutlookWrapperBar.h"
#include "shell/TracePaneBar.h"
#include "shell/ViewHints.h"
#include "tests/shell/DocumentFixture.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/testmain/ThreadedSuites.h"
#include "traces/PolyTraceCommonInfo.h"

#include <QComboBox>
#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{
// A pane bar whose rows are told apart by their zoom and label (1, 2, 3, ...); it records the drops it takes.
class FakePaneBar : public CDockingBar, public ITracePaneBar
{
public:
    // The index settles the control id and the caption once, at construction. SetPaneIndex changes
    // just the stored index, so after a renumbering the id still tells which position the pane was
    // made for.
    explicit FakePaneBar(int index)
        : CDockingBar(TracePaneControlId(index), TracePaneCaption(index), BarKind::Dialog, {}), m_index(index)
    {
    }
    QDockWidget* Window() override { return this; }
    CToolBarNotifier* Notifier() override { return this; }
    bool CreateBar(QMainWindow* frame) override { return Create(frame, true); }
    int GetPaneIndex() const override { return m_index; }
    void SetPaneIndex(int index) override { m_index = index; }
    bool IsModified() const override { return false; }
    // Keeps just the dragged row index, in order of arrival: a drop with row 1 leaves {1}.
    void DropChannel(const SDragInfo& drag) override { drops.push_back(drag.m_rowIndex); }
    // Null outside the list, so a caller can probe an index without knowing the count. The pointer
    // goes straight into the vector and is good until rows are next inserted or erased.
    CPolyTraceCommonInfo* GetRow(int row) const override
    {
        return row >= 0 && row < static_cast<int>(rows.size()) ? &rows[row] : nullptr;
    }
    // The row is taken out before it is put back, so `to` counts in the shortened list: moving row
    // 0 of 1 2 3 to 2 leaves 2 3, then gives 2 3 1. `to` is clamped, but `from` has to be a valid
    // row.
    void MoveRow(int from, int to) override
    {
        // Copied first, because the erase destroys the element.
        CPolyTraceCommonInfo moved = rows[from];
        rows.erase(rows.begin() + from);
        rows.insert(rows.begin() + std::clamp<int>(to, 0, static_cast<int>(rows.size())), moved);
    }
    // The position counts in the full list, unlike in MoveRow: copying row 0 of 1 2 3 to 2 gives 1
    // 2 1 3. Positions out of range are clamped to the start or the end.
    void InsertRowCopy(int position, const CPolyTraceCommonInfo& row) override
    {
        rows.insert(rows.begin() + std::clamp<int>(position, 0, static_cast<int>(rows.size())), row);
    }
    // Stored unchecked; DeleteCurrentRow does the range check, so a row that is not there makes
    // the deletion do nothing.
    void SetCurrentRow(int row) override { m_current = row; }
    void DeleteCurrentRow() override
    {
        if (m_current >= 0 && m_current < static_cast<int>(rows.size()))
            rows.erase(rows.begin() + m_current);
    }
    // Replaces the rows with one per tag. The tag goes into the zoom, which Tags reads back as a
    // number, and into the label, so that a text naming the row can be recognised too.
    void SetRows(std::initializer_list<int> tags)
    {
        rows.clear();
        for (int tag : tags)
        {
            rows.emplace_back(nullptr);
            rows.back().SetZoomText(std::to_string(tag));
            rows.back().SetLabel(std::to_string(tag));
        }
    }
    std::vector<int> Tags() const
    {
        std::vector<int> tags;
        for (const CPolyTraceCommonInfo& row : rows)
            tags.push_back(static_cast<int>(row.GetZoom()));
        return tags;
    }

    // Mutable because GetRow is const and yet hands out pointers through which a row can be
    // changed.
    mutable std::vector<CPolyTraceCommonInfo> rows;
    std::vector<int> drops;

private:
    int m_index;
    int m_current = -1;
};

// Records the broadcast codes it hears.
class CodeRecorder : public CToolBarNotifier
{
public:
    void Notify(CNyxarDoc*, int code, std::intptr_t) override { codes.push_back(code); }
    std::vector<int> codes;
};

// Points the configuration path at a folder of the test's own and puts the old path back
// afterwards. The frame is not made here: each test chooses between the fake panes and the
// program's own.
class TracePanesTest : public FrameFixtureBase, public ::testing::Test
{
protected:
    TracePanesTest()
    {
        // LayoutWithPanes creates its montage through this registry, so the classes have to be
        // registered before a test body runs.
        EXPECT_TRUE(SUCCEEDED(RegisterMontageClasses(&registry)));
        std::filesystem::create_directories(folder);
        m_previousFolder = GetConfigurationPath();
        SetConfigurationPath(folder);
    }
    ~TracePanesTest() override
    {
        // The frame goes while the recorder is still alive and the configuration path still leads
        // to the test's folder; members of this class are destroyed after this body.
        frame.reset();
        SetConfigurationPath(m_previousFolder);
    }

    // Makes a frame that starts with one fake pane. A failed assertion here leaves this helper but
    // not the calling test.
    void MakeFakeFrame()
    {
        app.SetDriverName(kBuiltInDriverName);
        frame = std::make_unique<CMainFrame>(app, &document,
                                             [](int index) { return std::make_unique<FakePaneBar>(index); });
        ASSERT_TRUE(frame->Create());
        // Added after Create, so codes sent while the frame is being made are not in the recorder.
        document.AddNotifier(&recorder);
    }
    // The cast holds just for a frame from MakeFakeFrame, whose factory makes FakePaneBar objects.
    // The index is not checked.
    FakePaneBar& Pane(int index) { return *static_cast<FakePaneBar*>(frame->TracePane(index)); }

    // "caption/id/index" of every pane.
    std::vector<std::string> Panes()
    {
        std::vector<std::string> panes;
        for (int i = 0; i < frame->TracePaneCount(); ++i)
            panes.push_back(Pane(i).Caption() + "/" + std::to_string(Pane(i).GetDlgCtrlID()) + "/" +
                            std::to_string(Pane(i).GetPaneIndex()));
        return panes;
    }
    // The page captions of the "View Configuration" group after its first two pages.
    std::vector<std::string> PaneCaptions()
    {
        OutlookBar* pages = frame->Group(1)->GetOutlookBar();
        std::vector<std::string> captions;
        for (int i = 2; i < pages->PageCount(); ++i)
            captions.push_back(FromQString(pages->PageCaption(i)));
        return captions;
    }
    // Writes a layout of `count` panes without traces and loads it back, so the montage has been
    // through the file format. The count is in the file name, which keeps layouts of different
    // sizes apart. The checks are EXPECTs because a fatal assertion cannot be used in a function
    // that returns a value.
    ComPtr<IQvMontage> LayoutWithPanes(int count)
    {
        const std::string path = folder + "Panes" + std::to_string(count) + ".pol.xml";
        WriteTraceLayout(registry, path, std::vector<std::vector<std::string>>(count));
        ComPtr<IQvMontage> montage;
        EXPECT_TRUE(SUCCEEDED(registry.CreateInstance(kMontageProgId, &montage)));
        EXPECT_TRUE(SUCCEEDED(montage->Load(path)));
        return montage;
    }

    // Ends in a slash because file names are appended to it directly. It is initialised before the
    // constructor's body, which already uses it.
    std::string folder = home.Path() + "config/";
    CodeRecorder recorder;

private:
    std::string m_previousFolder;
};

TOLVANE_THREADED_SUITE(TracePanesTest);

TEST_F(TracePanesTest, DeletingAMiddlePaneRenumbersTheLaterOnesWhoKeepTheirIds)
{
    MakeFakeFrame();
    for (int i = 0; i < 4; ++i)
        frame->OnAddTracePane();
    ASSERT_EQ(frame->TracePaneCount(), 5);
    EXPECT_TRUE(document.Notifiers().Contains(&Pane(4)));

    // The first parameter has to be 10 for the frame to act; the second is the zero-based pane
    // index.
    SendMessage(frame->GetSafeHwnd(), WM_DELETE_PANE, 9, 2);
    EXPECT_EQ(frame->TracePaneCount(), 5) << "only the bar's own tag is taken";
    // Index 2 is the pane captioned "Pane 3" with id 167. The two after it move down to indexes 2
    // and 3 and take new captions, but keep ids 168 and 169.
    SendMessage(frame->GetSafeHwnd(), WM_DELETE_PANE, 10, 2);
    EXPECT_THAT(Panes(), ElementsAre("Pane 1/165/0", "Pane 2/166/1", "Pane 3/168/2", "Pane 4/169/3"));
    EXPECT_THAT(PaneCaptions(), ElementsAre("Pane 1", "Pane 2", "Pane 3", "Pane 4"));

    frame->OnAddTracePane();
    EXPECT_EQ(Pane(4).GetDlgCtrlID(), 169) << "the new pane 5 is made with 165 + 4";
    EXPECT_EQ(Pane(4).Caption(), "Pane 5");
}

TEST_F(TracePanesTest, PanesStayBetweenOneAndTenWithoutAMessage)
{
    MakeFakeFrame();
    // With a single pane left, both ways of deleting, the command and the message, are refused.
    frame->OnDeleteTracePane();
    SendMessage(frame->GetSafeHwnd(), WM_DELETE_PANE, 10, 0);
    EXPECT_EQ(frame->TracePaneCount(), 1);
    // Nine of the twelve calls fill the frame from one pane to ten; the other three change
    // nothing.
    for (int i = 0; i < 12; ++i)
        frame->OnAddTracePane();
    EXPECT_EQ(frame->TracePaneCount(), kMaxTracePanes);
    // One past the last valid index, which is kMaxTracePanes - 1.
    SendMessage(frame->GetSafeHwnd(), WM_DELETE_PANE, 10, kMaxTracePanes);
    EXPECT_EQ(frame->TracePaneCount(), kMaxTracePanes);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TracePanesTest, AnAddedPaneIsRegisteredLoadedAndAnnounced)
{
    MakeFakeFrame();
    recorder.codes.clear();
    frame->OnAddTracePane();
    // Taken while the pane exists, and as the notifier base the document's list holds. After the
    // deletion it serves just as an address to look for.
    CToolBarNotifier* added = &Pane(1);
    EXPECT_TRUE(document.Notifiers().Contains(added));
    EXPECT_THAT(recorder.codes, ElementsAre(DN_PANES_CHANGED));
    recorder.codes.clear();
    // The command deletes the last pane, here the one just added.
    frame->OnDeleteTracePane();
    EXPECT_FALSE(document.Notifiers().Contains(added));
    EXPECT_EQ(frame->TracePaneCount(), 1);
    EXPECT_THAT(recorder.codes, ElementsAre(DN_PANES_CHANGED));
}

TEST_F(TracePanesTest, LoadingALayoutMatchesThePaneCount)
{
    MakeFakeFrame();
    struct Case
    {
        int before;
        int layoutPanes; // -1: no montage
        int after;
        bool announced;
    };
    // A layout without panes still leaves one, and twelve are cut to ten. Without a montage the
    // frame falls back to one pane and announces nothing.
    const Case cases[] = {
        {1, 0, 1, true}, {6, 4, 4, true}, {2, 5, 5, true}, {4, 12, 10, true}, {5, -1, 1, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.before << " panes, layout " << c.layoutPanes);
        // At most one of the two loops runs; together they bring the frame to the starting count
        // whatever the previous case left.
        while (frame->TracePaneCount() < c.before)
            frame->OnAddTracePane();
        while (frame->TracePaneCount() > c.before)
            frame->OnDeleteTracePane();
        // Cleared after the count has been set up, so the adding and deleting above is not in the
        // record.
        recorder.codes.clear();
        ComPtr<IQvMontage> montage =
            c.layoutPanes >= 0 ? LayoutWithPanes(c.layoutPanes) : ComPtr<IQvMontage>();
        frame->LoadTracePanes(montage.Get());
        EXPECT_EQ(frame->TracePaneCount(), c.after);
        // Counts this one code, since the load may broadcast others as panes come and go.
        EXPECT_EQ(std::count(recorder.codes.begin(), recorder.codes.end(), DN_TRACE_LAYOUT_LOADED),
                  c.announced ? 1 : 0);
    }
}

// One drag and the state it should leave. Kind 1 takes a row to a target pane and position, kind 2
// drops a row outside the panes, and kind 0 drops an input, where `pane` is the receiving pane and
// `row` is the value it records.
struct DragCase
{
    const char* name;
    int kind;
    int pane;
    int row;
    int targetPane;
    int targetPosition;
    bool ctrl;
    std::vector<int> pane0; // rows after the drag: pane 0 starts 1 2 3, pane 1 starts 4 5
    std::vector<int> pane1;
    std::vector<int> drops0;
    std::vector<int> drops1;
    int answer = 0; // to the question whether the trace is to be removed; 0: no question is asked
};

// Ctrl turns a move into a copy but makes no difference to a row dropped outside. A move whose
// target is missing must leave the source row alone, so the target has to be known good before
// anything is removed. A missing source row or pane is dropped without a question. The last entry
// names a valid source and target, so that its kind alone is what stops it.
const DragCase kDrags[] = {
    {"move within a pane", 1, 0, 0, 0, 2, false, {2, 3, 1}, {4, 5}, {}, {}},
    {"copy within a pane", 1, 0, 0, 0, 2, true, {1, 2, 1, 3}, {4, 5}, {}, {}},
    {"move to another pane", 1, 0, 1, 1, 0, false, {1, 3}, {2, 4, 5}, {}, {}},
    {"copy to another pane", 1, 0, 1, 1, 2, true, {1, 2, 3}, {4, 5, 2}, {}, {}},
    {"move to no pane keeps the row", 1, 0, 1, 7, 0, false, {1, 2, 3}, {4, 5}, {}, {}},
    {"move to a negative pane keeps the row", 1, 1, 0, -1, 0, false, {1, 2, 3}, {4, 5}, {}, {}},
    {"a source row that is not there", 1, 1, 5, 0, 0, false, {1, 2, 3}, {4, 5}, {}, {}},
    {"a source pane that is not there", 1, 3, 0, 0, 0, false, {1, 2, 3}, {4, 5}, {}, {}},
    {"dropped outside and confirmed", 2, 1, 1, -1, -1, false, {1, 2, 3}, {4}, {}, {}, IDYES},
    {"dropped outside and kept", 2, 1, 1, -1, -1, false, {1, 2, 3}, {4, 5}, {}, {}, IDNO},
    {"dropped outside with Ctrl", 2, 0, 0, -1, -1, true, {2, 3}, {4, 5}, {}, {}, IDYES},
    {"dropped outside from no row", 2, 0, 5, -1, -1, false, {1, 2, 3}, {4, 5}, {}, {}},
    {"dropped outside from no pane", 2, 2, 0, -1, -1, false, {1, 2, 3}, {4, 5}, {}, {}},
    {"an input dropped on pane 2", 0, 1, 1, -1, -1, false, {1, 2, 3}, {4, 5}, {}, {1}},
    {"an input dropped on no pane", 0, 2, 1, -1, -1, false, {1, 2, 3}, {4, 5}, {}, {}},
    {"an unknown kind", 3, 0, 0, 1, 0, false, {1, 2, 3}, {4, 5}, {}, {}},
};

class ApplyPaneEditTest : public TracePanesTest, public ::testing::WithParamInterface<DragCase>
{
};

TOLVANE_THREADED_SUITE(ApplyPaneEditTest);

TEST_P(ApplyPaneEditTest, TheDragReachesThePanesItNames)
{
    const DragCase& c = GetParam();
    MakeFakeFrame();
    frame->OnAddTracePane();
    Pane(0).SetRows({1, 2, 3});
    Pane(1).SetRows({4, 5});
    SDragInfo drag;
    drag.m_kind = c.kind;
    drag.m_paneIndex = c.pane;
    drag.m_rowIndex = c.row;
    drag.m_targetPane = c.targetPane;
    drag.m_targetPosition = c.targetPosition;
    drag.m_keyFlags = MouseKey::LeftButton | (c.ctrl ? MouseKey::Control : 0u);
    // Queued beforehand because the question is asked and answered inside ApplyPaneEdit.
    if (c.answer)
        boxes.boxAnswers.push_back(c.answer);
    frame->ApplyPaneEdit(&drag);
    // Fatal, because boxes[0] is read below.
    ASSERT_EQ(boxes.boxes.size(), c.answer ? 1u : 0u);
    if (c.answer)
    {
        // The expected tag is worked out for the rows the table uses: row 1 of pane 1 is 5 and row
        // 0 of pane 0 is 1. A new case that asks about another row needs this expression extended.
        EXPECT_EQ(boxes.boxes[0].text, "Remove the trace " + std::to_string(c.pane == 1 ? 5 : 1) +
                                           " from Pane " + std::to_string(c.pane + 1) + "?");
        EXPECT_EQ(boxes.boxes[0].flags & MB_TYPEMASK, MB_YESNO);
        // Enter on the question keeps the trace.
        EXPECT_EQ(boxes.boxes[0].flags & MB_DEFMASK, MB_DEFBUTTON2);
    }
    EXPECT_THAT(Pane(0).Tags(), ElementsAreArray(c.pane0));
    EXPECT_THAT(Pane(1).Tags(), ElementsAreArray(c.pane1));
    EXPECT_THAT(Pane(0).drops, ElementsAreArray(c.drops0));
    EXPECT_THAT(Pane(1).drops, ElementsAreArray(c.drops1));
}

INSTANTIATE_TEST_SUITE_P(Drags, ApplyPaneEditTest, ::testing::ValuesIn(kDrags),
                         [](const auto& info)
                         {
                             // Test names may hold just letters, digits and underscores and must
                             // be unique, so "move within a pane" becomes "move_within_a_pane".
                             // Two case names differing in punctuation alone would collide.
                             std::string name = info.param.name;
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

TEST_F(TracePanesTest, ANullDragChangesNothing)
{
    MakeFakeFrame();
    Pane(0).SetRows({1});
    frame->ApplyPaneEdit(nullptr);
    EXPECT_THAT(Pane(0).Tags(), ElementsAre(1));
}

// --- Combo boxes ---

class LayoutComboTest : public TracePanesTest
{
protected:
    // Writes two trace layouts (Adult with one pane, Child with two), a trend layout and an
    // observation chart, then scans. The scan has to follow the writing, as the combos list what
    // the document found. Call it after MakeFakeFrame, as the tests here do.
    void WriteFolder()
    {
        WriteTraceLayout(registry, folder + "Adult.pol.xml", {{}});
        WriteTraceLayout(registry, folder + "Child.pol.xml", {{}, {}});
        home.WriteFile("config/Night.tnd.xml", "<QVTREND><GRAPHS/></QVTREND>");
        home.WriteFile("config/Sleep.obs.xml", "<anything/>");
        document.ScanDisplayFiles(true, true, true);
    }
    // For the commands that have a combo in the toolbar; the result is dereferenced unchecked.
    QComboBox& Combo(unsigned command) { return *frame->ToolbarCombo(command); }
};

TOLVANE_THREADED_SUITE(LayoutComboTest);

TEST_F(LayoutComboTest, TheCombosListTheScannedFilesAfterAnEmptyItem)
{
    MakeFakeFrame();
    WriteFolder();
    SetUseCompatiblePolygraphs(false);
    frame->FillTraceLayoutCombo();
    frame->FillTrendLayoutCombo();
    frame->FillObsChartCombo();
    std::vector<std::string> traces = Items(Combo(ID_TRACE_LAYOUT_COMBO));
    // Sorted from the second item on, so the order of the scan does not matter but the empty item
    // must still come first.
    std::sort(traces.begin() + 1, traces.end());
    EXPECT_THAT(traces, ElementsAre("", "Adult", "Child"));
    EXPECT_THAT(Items(Combo(ID_TREND_LAYOUT_COMBO)), ElementsAre("", "Night"));
    EXPECT_THAT(Items(Combo(ID_OBS_CHART_COMBO)), ElementsAre("", "Sleep"));
    EXPECT_EQ(Combo(ID_TRACE_LAYOUT_COMBO).currentIndex(), 0);

    // Without a configuration no trace layout fits; trend layouts are never filtered.
    SetUseCompatiblePolygraphs(true);
    frame->FillTraceLayoutCombo();
    frame->FillTrendLayoutCombo();
    EXPECT_THAT(Items(Combo(ID_TRACE_LAYOUT_COMBO)), ElementsAre(""));
    EXPECT_THAT(Items(Combo(ID_TREND_LAYOUT_COMBO)), ElementsAre("", "Night"));
    // The setting lives outside the fixture, whose destructor restores just the configuration
    // path, so it is turned off again by hand.
    SetUseCompatiblePolygraphs(false);
}

TEST_F(LayoutComboTest, ARefillWithTheSameNamesKeepsTheListButSelectsAgain)
{
    MakeFakeFrame();
    WriteFolder();
    frame->FillTrendLayoutCombo();
    QComboBox& combo = Combo(ID_TREND_LAYOUT_COMBO);
    int cleared = 0;
    // The texts would look the same after a rebuild, so the model's signal is what shows whether
    // the list was emptied.
    QObject::connect(combo.model(), &QAbstractItemModel::rowsRemoved, [&cleared] { ++cleared; });
    // Moves off the empty item, so that the refill's own selection shows as a change back to 0.
    combo.setCurrentIndex(1);
    frame->FillTrendLayoutCombo();
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(combo.currentIndex(), 0) << "the document names no trend layout";

    // A new name makes the lists differ, and now the combo is emptied, once, and filled again.
    home.WriteFile("config/Day.tnd.xml", "<QVTREND><GRAPHS/></QVTREND>");
    document.ScanDisplayFiles(true, true, true);
    frame->FillTrendLayoutCombo();
    EXPECT_EQ(cleared, 1);
    std::vector<std::string> trends = Items(combo);
    std::sort(trends.begin() + 1, trends.end());
    EXPECT_THAT(trends, ElementsAre("", "Day", "Night"));
}

TEST_F(LayoutComboTest, SelectingFromCodeIgnoresCaseAndRunsNoHandler)
{
    MakeFakeFrame();
    WriteFolder();
    frame->FillTraceLayoutCombo();
    frame->FillObsChartCombo();
    frame->SelectTraceLayoutInCombo("CHILD");
    EXPECT_EQ(FromQString(Combo(ID_TRACE_LAYOUT_COMBO).currentText()), "Child");
    EXPECT_EQ(document.GetMontage(), nullptr) << "selecting from code loads nothing";
    // A name that is not in the list leaves the selection where it was.
    frame->SelectTraceLayoutInCombo("Missing");
    EXPECT_EQ(FromQString(Combo(ID_TRACE_LAYOUT_COMBO).currentText()), "Child");
    frame->ClearTraceLayoutCombo();
    EXPECT_EQ(Combo(ID_TRACE_LAYOUT_COMBO).currentIndex(), 0);
    // A chart name's ".obs" is cut in any case.
    for (const char* name : {"Sleep.obs", "Sleep.OBS", "sleep"})
    {
        // Back to the empty item each time; otherwise the "Sleep" selected by the previous name
        // would satisfy the check.
        frame->ClearObsChartCombo();
        frame->SelectObsChartInCombo(name);
        EXPECT_EQ(FromQString(Combo(ID_OBS_CHART_COMBO).currentText()), "Sleep") << name;
    }
}

TEST_F(LayoutComboTest, ATraceLayoutIsFoundIgnoringCaseATrendLayoutOnlyExactly)
{
    MakeFakeFrame();
    WriteFolder();
    // No combo has been filled here: loading by name needs the scanned files, not the lists.
    frame->LoadTraceLayoutByName("child");
    ASSERT_NE(document.GetMontage(), nullptr);
    EXPECT_EQ(document.GetTraceLayoutName(), "Child");
    EXPECT_EQ(frame->TracePaneCount(), 2) << "the layout's two panes";
    // An unknown name leaves the loaded layout in place.
    frame->LoadTraceLayoutByName("Nothing");
    EXPECT_EQ(document.GetTraceLayoutName(), "Child");

    // Differs from the file's "Night" in case alone, which is enough for nothing to be loaded.
    frame->LoadTrendLayoutByName("night");
    EXPECT_EQ(document.GetTrendLayoutPath(), "");
}

TEST_F(LayoutComboTest, ThePersonsChoiceOfTheEmptyTraceItemClearsTheTraceLayout)
{
    MakeFakeFrame();
    WriteFolder();
    frame->FillTraceLayoutCombo();
    // Calls the handler directly with the text a choice in the combo would give it.
    frame->OnTraceLayoutSelected("Adult");
    EXPECT_EQ(document.GetTraceLayoutName(), "Adult");
    // Drops the codes from loading "Adult", so the check below sees what clearing alone sends.
    recorder.codes.clear();
    frame->OnTraceLayoutSelected("");
    EXPECT_EQ(document.GetTraceLayoutName(), "");
    EXPECT_THAT(recorder.codes, ElementsAre(DN_TRACE_LAYOUT_NAMED));
}

TEST_F(LayoutComboTest, TheCombosWaitForTheirFillAndTheConnection)
{
    MakeFakeFrame();
    // The posted initial load has not run yet, so the combo has to be disabled at this point.
    frame->UpdateCommandUI();
    EXPECT_FALSE(Combo(ID_TRACE_LAYOUT_COMBO).isEnabled());
    FlushPosted(); // the initial load connects and fills
    EXPECT_TRUE(document.IsConnected());
    EXPECT_TRUE(Combo(ID_TRACE_LAYOUT_COMBO).isEnabled());
    EXPECT_TRUE(Combo(ID_TREND_LAYOUT_COMBO).isEnabled());
    EXPECT_TRUE(Combo(ID_OBS_CHART_COMBO).isEnabled());
}
} // namespace

namespace
{
// Counts by asking for rows until one is null, so it works through the interface for either kind
// of pane bar.
int RowCount(ITracePaneBar* pane)
{
    int rows = 0;
    while (pane->GetRow(rows))
        ++rows;
    return rows;
}

TEST_F(LayoutComboTest, TheProgramsPaneBarsTakeTheLayoutAndTheDrags)
{
    // These panes are not FakePaneBar objects, so Pane() must not be used in this test.
    MakeFrame(true);
    // Lets the posted initial load finish before the test loads a layout of its own.
    FlushPosted();
    // Three panes with two, one and no traces, so a row's arrival in the third shows in its count.
    WriteTraceLayout(registry, folder + "Study.pol.xml", {{"C3", "C4"}, {"EMG"}, {}});
    document.ScanDisplayFiles(true, true, true);
    frame->LoadTraceLayoutByName("study");
    ASSERT_EQ(frame->TracePaneCount(), 3);
    EXPECT_EQ(RowCount(frame->TracePane(0)), 2);
    EXPECT_EQ(RowCount(frame->TracePane(1)), 1);

    // The key flags are left at their default, and the row is moved, not copied: pane 0 goes from
    // two rows to one.
    SDragInfo drag;
    drag.m_kind = 1;
    drag.m_paneIndex = 0;
    drag.m_rowIndex = 1;
    drag.m_targetPane = 2;
    drag.m_targetPosition = 0;
    frame->ApplyPaneEdit(&drag);
    EXPECT_EQ(RowCount(frame->TracePane(0)), 1);
    EXPECT_EQ(RowCount(frame->TracePane(2)), 1);
    EXPECT_EQ(frame->TracePane(2)->GetRow(0)->GetInputName(), "C4");

    // Deletes the EMG pane. The third pane, now holding C4, moves to index 1 and is retitled from
    // "Pane 3" to "Pane 2".
    SendMessage(frame->GetSafeHwnd(), WM_DELETE_PANE, 10, 1);
    EXPECT_EQ(frame->TracePane(1)->GetPaneIndex(), 1);
    EXPECT_EQ(frame->TracePane(1)->Window()->windowTitle(), QStringLiteral("Pane 2"));
    EXPECT_EQ(RowCount(frame->TracePane(1)), 1) << "the former third pane";
    // Brings the moved pane's page to the front so that the screenshot shows it.
    frame->Group(1)->GetOutlookBar()->SetCurrentPage(frame->TracePane(1)->Window());
    SaveScreenshot(*frame, "trace-panes");
}
} // namespace
