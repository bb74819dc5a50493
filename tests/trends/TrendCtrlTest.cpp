// The graph grid: what its Input list offers, how edits are committed and reported, the rows' edits and
// the modified flag, and the context menu.
#include "tests/trends/TrendTestSupport.h"

#include "grid/ALXComboBoxCtrl.h"
#include "res/CommandIds.h"
#include "res/StringTable.h"
#include "trends/TrendCtrl.h"

#include <QAction>
#include <QMenu>
#include <gmock/gmock.h>

#include <functional>

namespace
{
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Codes = std::vector<std::pair<int, int>>;

// Data column numbers, as SetCurrentDataCell takes them together with a row.
constexpr int kInput = 0;
constexpr int kSize = 1;

std::vector<std::string> Names(const std::vector<unsigned>& ids)
{
    std::vector<std::string> names;
    for (unsigned id : ids)
        names.push_back(LoadString(id));
    return names;
}

std::vector<std::string> NamedGraphs()
{
    return Names({TrendNamedGraphList.begin(), TrendNamedGraphList.end()});
}

// Names in table order, without the row whose event type equals leaveOut. The default of -1 leaves
// the table whole as long as no row has that type.
std::vector<std::string> EventNames(int leaveOut = -1)
{
    std::vector<std::string> names;
    for (const STrendEventRow& row : TrendEventTable)
        if (row.m_eventType != leaveOut)
            names.push_back(LoadString(row.m_nameId));
    return names;
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const std::vector<std::string>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class TrendCtrlTest : public ::testing::Test
{
protected:
    TrendCtrlTest()
    {
        page.resize(400, 400);
        grid = new CTrendCtrl(&page);
        grid->Create(0, 0x50310000, QRect(0, 0, 400, 400), &page, 512);
        grid->SetDocument(&document);
        page.show();
    }

    // Loading posts a notification of its own. It has to be delivered before the codes are
    // cleared, or it would turn up later among those a test expects from its own action.
    void Load(const std::string& graphs)
    {
        grid->LoadGraphs(GraphsElement(graphs));
        FlushPosted();
        page.codes.clear();
    }

    std::vector<std::string> RowNames() const
    {
        std::vector<std::string> names;
        for (int row = 0; row < grid->GetGraphCount(); ++row)
            names.push_back(grid->GetGraph(row)->GetName());
        return names;
    }

    // Selecting the Input cell brings up its control. The notifications this causes are flushed
    // and dropped, so a test sees just what its choice in the list sends. The result is null when
    // the control is no combo box, so callers assert it before use.
    CALXComboBoxCtrl* OpenInputList(int row)
    {
        EXPECT_TRUE(grid->SetCurrentDataCell(kInput, row));
        FlushPosted();
        page.codes.clear();
        return dynamic_cast<CALXComboBoxCtrl*>(grid->GetCurrentCellCtrl());
    }

    // The client y of a data row's middle (-1: over the header).
    int RowY(int row) const
    {
        // The first y that hits the row is its top edge, and two pixels more land inside it. With
        // two rows loaded, RowY(2) finds the space under them, because DataRowAt has to answer the
        // row count there.
        for (int y = 0; y < 400; ++y)
            if (grid->DataRowAt(QPoint(5, y)) == row)
                return y + 2;
        return -1;
    }

    // Members are destroyed in reverse order, so the document goes after the page. The grid is
    // created with the page as its parent and holds on to the document, and no test deletes it.
    FakeTrendDocument document;
    NotifyLog page;
    CTrendCtrl* grid = nullptr;
};

// Row 0 is the channel Flow and row 1 the event of type 1, both without a SIZE element.
const std::string kTwoRows =
    "<GRAPH><TYPE>CHN</TYPE><ID>Flow</ID></GRAPH><GRAPH><TYPE>EVT</TYPE><ID>1</ID></GRAPH>";

TEST_F(TrendCtrlTest, TheInputListOffersWhatNoOtherRowShows)
{
    Load(kTwoRows);
    const std::vector<std::string> channels{"Flow", "Position", "SpO2"};
    // Row 0 keeps its own Flow on offer but loses event type 1, which row 1 shows. The groups have
    // a fixed order: channels, named graphs, then events.
    EXPECT_EQ(grid->InputCandidates(0), Joined({channels, NamedGraphs(), EventNames(1)}))
        << "fast signals, AC signals and user inputs are no choice; Central Apnea is shown below";
    // Seen from row 1 it is the other way round: Flow is gone because row 0 has it, and its own
    // event stays in the list.
    EXPECT_EQ(grid->InputCandidates(1), Joined({{"Position", "SpO2"}, NamedGraphs(), EventNames()}));
    // The candidates are worked out at the call, so switching the flag after loading is enough to
    // add the epoch values at the end.
    document.oryx = true;
    const std::vector<std::string> epochValues{"AI (Last hour)", "AI (Total)",      "AHI (Last hour)",
                                               "AHI (Total)",    "RDI (Last hour)", "RDI (Total)"};
    EXPECT_EQ(grid->InputCandidates(1),
              Joined({{"Position", "SpO2"}, NamedGraphs(), EventNames(), epochValues}));

    CALXComboBoxCtrl* list = OpenInputList(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentText(), QStringLiteral("Flow")) << "the row sees its own source, selected";
    EXPECT_EQ(grid->GetGraph(0)->GetComboIndex(), 0);
}

TEST_F(TrendCtrlTest, AnEpochValueReadOnAnotherDeviceHasNoEntryInTheList)
{
    // The document's oryx flag is not set here, so the list holds no epoch values and the row's
    // own source cannot be found in it. That must give index -1 and not the first entry.
    Load("<GRAPH><TYPE>EPH</TYPE><ID>AI (Total)</ID></GRAPH>");
    CALXComboBoxCtrl* list = OpenInputList(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentIndex(), -1);
    EXPECT_EQ(grid->GetGraph(0)->GetComboIndex(), -1);
}

TEST_F(TrendCtrlTest, AChoiceInTheInputListIsCommittedAtOnce)
{
    Load("<GRAPH><TYPE>BLK</TYPE></GRAPH><GRAPH><TYPE>HYP</TYPE></GRAPH>");
    CALXComboBoxCtrl* list = OpenInputList(0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->currentIndex(), -1) << "a row without a source shows no entry";
    // The person picks the first entry: a change, although the list was filled from it.
    list->setCurrentIndex(0);
    // Qt emits activated for a choice made by the user and not for setCurrentIndex, so the test
    // has to emit it to stand for the click.
    emit list->activated(0);
    FlushPosted();
    // A new source sends code 10 and then 13, both for row 0. A changed size, tested below, sends
    // 13 alone.
    EXPECT_EQ(page.codes, (Codes{{10, 0}, {13, 0}}));
    EXPECT_EQ(grid->GetGraph(0)->GetKind(), TREND_KIND_LINE);
    EXPECT_EQ(grid->GetGraph(0)->GetName(), "Flow");
    EXPECT_TRUE(grid->IsModified());
}

TEST_F(TrendCtrlTest, ATypedSizeIsCommittedWithinTheKindsLimit)
{
    Load("<GRAPH><TYPE>EVT</TYPE><ID>3</ID></GRAPH>");
    ASSERT_TRUE(grid->SetCurrentDataCell(kSize, 0));
    FlushPosted();
    page.codes.clear();
    CALXCellCtrl* edit = grid->GetCurrentCellCtrl();
    ASSERT_NE(edit, nullptr);
    edit->SetValue({QStringLiteral("99"), -1});
    edit->SetModify(true);
    grid->EndEdit(false);
    FlushPosted();
    EXPECT_EQ(page.codes, (Codes{{13, 0}}));
    // The typed 99 is cut to 30, the limit for an event row, and not refused.
    EXPECT_FLOAT_EQ(grid->GetGraph(0)->GetSize(), 30);
    EXPECT_TRUE(grid->IsModified());
}

TEST_F(TrendCtrlTest, EveryChangeOfTheRowsMarksTheGridModified)
{
    struct Case
    {
        const char* label;
        std::function<void(CTrendCtrl&)> action;
        bool modified;
    };
    // A negative entry ends a size list. Both loaded rows have size 1, so the first list changes
    // nothing, while the second changes row 0 and stops before row 1.
    const float sameSizes[] = {1, 1, -1};
    const float newSizes[] = {2, -1};
    const Case cases[] = {
        {"loading", [](CTrendCtrl&) {}, false},
        {"inserting", [](CTrendCtrl& g) { g.InsertGraph(1); }, true},
        {"deleting", [](CTrendCtrl& g) { g.DeleteGraph(0); }, true},
        {"deleting no row", [](CTrendCtrl& g) { g.DeleteGraph(2); }, false},
        {"moving", [](CTrendCtrl& g) { g.MoveGraph(0, 1); }, true},
        {"moving nowhere", [](CTrendCtrl& g) { g.MoveGraph(1, 1); }, false},
        {"moving past the rows", [](CTrendCtrl& g) { g.MoveGraph(0, 2); }, false},
        {"sizes as they are", [&](CTrendCtrl& g) { g.SetGraphSizes(sameSizes); }, false},
        {"new sizes", [&](CTrendCtrl& g) { g.SetGraphSizes(newSizes); }, true},
        {"closing",
         [](CTrendCtrl& g)
         {
             // The insertion sets the flag first, so the expected false shows that Reset clears
             // it.
             g.InsertGraph(0);
             g.Reset();
         },
         false},
        {"loading after an edit",
         [&](CTrendCtrl& g)
         {
             // LoadGraphs likewise has to clear a flag that an edit has already set.
             g.InsertGraph(0);
             g.LoadGraphs(GraphsElement(kTwoRows));
         },
         false},
    };
    for (const Case& c : cases)
    {
        // A fresh load gives each case the same two rows and a cleared flag, whatever the case
        // before it did.
        Load(kTwoRows);
        c.action(*grid);
        EXPECT_EQ(grid->IsModified(), c.modified) << c.label;
    }
}

TEST_F(TrendCtrlTest, RowsAreInsertedDeletedMovedAndResized)
{
    Load(kTwoRows +
         "<GRAPH><TYPE>HYP</TYPE><SIZE>3</SIZE></GRAPH><GRAPH><TYPE>EEG</TYPE><SIZE>3</SIZE></GRAPH>");
    // The list ends at -1, so the 7 behind it never reaches row 3.
    const float sizes[] = {2, 1, -1, 7};
    grid->SetGraphSizes(sizes);
    EXPECT_EQ(grid->GetGraph(2)->GetSize(), 3) << "rows after a negative size keep theirs";
    EXPECT_EQ(grid->GetGraph(3)->GetSize(), 3);
    EXPECT_EQ(grid->GetGraph(0)->GetSize(), 2);
    EXPECT_EQ(grid->GetGraph(1)->GetSize(), 1);

    // Moving row 3 to 0 takes it out and puts it in front, and the three rows before it each shift
    // down by one.
    grid->MoveGraph(3, 0);
    EXPECT_THAT(RowNames(), ElementsAre("EEG Spectrum", "Flow", "Central Apnea", "Hypnogram"));
    EXPECT_EQ(grid->InsertGraph(9), 4) << "past the end appends";
    // An index within the rows inserts before the row that has it, so the blank row lands in front
    // of Flow.
    EXPECT_EQ(grid->InsertGraph(1), 1);
    EXPECT_THAT(RowNames(), ElementsAre("EEG Spectrum", "", "Flow", "Central Apnea", "Hypnogram", ""));
    EXPECT_EQ(grid->GetRowCount(), 6);
    EXPECT_TRUE(grid->DeleteGraph(0));
    // Five rows are left with indexes 0 to 4, so 5 is the first one refused.
    EXPECT_FALSE(grid->DeleteGraph(5));
    EXPECT_THAT(RowNames(), ElementsAre("", "Flow", "Central Apnea", "Hypnogram", ""));
    EXPECT_EQ(grid->GetRowCount(), 5);
    // Both rows are blank and look the same, and the record id is what tells them apart.
    EXPECT_NE(grid->GetGraph(0)->GetRecordId(), grid->GetGraph(4)->GetRecordId());
}

TEST_F(TrendCtrlTest, LoadingTakesOnlyGraphElementsAndSelectsTheCurrentRow)
{
    Load("<GRAPH><TYPE>HYP</TYPE></GRAPH>");
    // A load replaces the earlier rows. The tag is matched by case, so the lower-case graph
    // element is skipped just like NOTE.
    grid->LoadGraphs(
        GraphsElement("<GRAPH><TYPE>EEG</TYPE></GRAPH><graph/><NOTE/><GRAPH><TYPE>REM</TYPE></GRAPH>"));
    FlushPosted();
    EXPECT_THAT(RowNames(), ElementsAre("EEG Spectrum", "REM"));
    EXPECT_EQ(page.codes, (Codes{{10, 0}}));
    // An empty node is a valid load that leaves the grid without rows.
    grid->LoadGraphs(XmlNode());
    EXPECT_EQ(grid->GetGraphCount(), 0);
    EXPECT_EQ(grid->GetRowCount(), 0);
}

TEST_F(TrendCtrlTest, TheContextMenuActsOnTheRowUnderThePointer)
{
    Load(kTwoRows);
    std::vector<std::pair<std::string, bool>> shown;
    unsigned choose = 0;
    // The runner takes the place of showing the menu, so the test does not wait for input. It
    // records the entries and returns the action whose data equals choose, or null when none does.
    grid->SetMenuRunner(
        [&](QMenu& menu, QPoint) -> QAction*
        {
            shown.clear();
            QAction* chosen = nullptr;
            for (QAction* action : menu.actions())
            {
                shown.emplace_back(action->text().toStdString(), action->isEnabled());
                if (action->data().toUInt() == choose)
                    chosen = action;
            }
            return chosen;
        });
    grid->OnContextMenu(QPoint(5, 2), QPoint());
    EXPECT_THAT(shown, IsEmpty()) << "no menu over the header";

    const int belowRows = RowY(2);
    ASSERT_GT(belowRows, 0);
    // The runner returns Delete here although it is disabled. The codes checked at the end hold no
    // trace of it, so a choice without a row must send nothing.
    choose = ID_DELETE_TREND_GRAPH;
    grid->OnContextMenu(QPoint(5, belowRows + 60), QPoint());
    EXPECT_THAT(shown, ElementsAre(std::pair<std::string, bool>{"&Insert Trend Graph", true},
                                   std::pair<std::string, bool>{"&Delete Trend Graph", false}));
    EXPECT_EQ(grid->GetMenuRow(), 2) << "below the last row means after it";
    choose = ID_INSERT_TREND_GRAPH;
    grid->OnContextMenu(QPoint(5, belowRows + 60), QPoint());
    choose = ID_DELETE_TREND_GRAPH;
    grid->OnContextMenu(QPoint(5, RowY(1)), QPoint());
    FlushPosted();
    EXPECT_EQ(page.codes, (Codes{{11, 2}, {12, 1}})) << "the grid only asks; the page does the work";
    EXPECT_EQ(grid->GetGraphCount(), 2);
}
} // namespace
