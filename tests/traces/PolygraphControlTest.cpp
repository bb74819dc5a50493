/*
 * Tests the row grid on its own: cell editing, row operations, the context menu, colours and
 * sizes. The fixture makes a CPolygraphControl on a window that records the posts it gets, and
 * ties it to a fake document with a sample channel list. The helpers Type, Choose, Click and Menu
 * act as a user would at one cell or row and then run posted work. Tests compare the recorded
 * posts and the rows' own values with what is expected. AddRows drops the posts and the modified
 * mark of the set-up, so what is left comes from the step under test.
 */
#include "platform/ModalService.h"
#include "platform/ui/ColourButton.h"
#include "res/FrameMessages.h"
#include "tests/traces/PolyBarFixture.h"
#include "traces/PolyGridNotify.h"

#include <QAction>
#include <QMenu>
#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace
{
// Writes a report the way m_posted holds it, "code:data". For cell changes data has the row in its
// low 16 bits and the column id above them: row 300, column 105 gives 300 + 105 * 65536 = 6881580.
std::string Posted(int code, std::intptr_t data)
{
    return std::to_string(code) + ":" + std::to_string(data);
}

class PolyGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegisterFakeMontageClasses(m_registry, m_calls), S_OK);
        m_document.m_list = m_list;
        m_parent.resize(900, 600);
        m_grid = new CPolygraphControl(m_registry, &m_parent);
        m_grid->Create(0, 0x50310000, QRect(0, 0, 900, 600), &m_parent, 512);
        m_grid->SetDocument(&m_document);
    }

    void AddRows(const std::vector<const char*>& inputs)
    {
        AppendRows(*m_grid, inputs);
        // Posted reports are delivered before the record is cleared; the other way round, they
        // would arrive later and mix with those of the step under test.
        Flush();
        m_parent.m_posted.clear();
        m_grid->Rows().SetModified(false);
    }
    static void Flush() { FlushPosts(); }

    // Takes a column id while the grid counts data columns from 0, hence the subtraction. Makes
    // the cell current before asking for its control; the ASSERT_NE in the helpers below catches a
    // cell with no control or one of another type.
    CALXCellCtrl* Open(int columnId, int row)
    {
        m_grid->SetCurrentDataCell(columnId - kPolyFirstColumnId, row);
        return m_grid->GetCellCtrl(columnId - kPolyFirstColumnId, row);
    }
    void Type(int columnId, int row, const char* text)
    {
        auto* edit = dynamic_cast<QLineEdit*>(Open(columnId, row));
        ASSERT_NE(edit, nullptr) << columnId;
        edit->setText(text);
        // QLineEdit::setText clears the modified flag, which typing would set, so it is set by
        // hand before EndEdit commits the text.
        edit->setModified(true);
        m_grid->EndEdit(false);
        Flush();
    }
    void Choose(int columnId, int row, const char* text)
    {
        auto* combo = dynamic_cast<CALXComboBoxCtrl*>(Open(columnId, row));
        ASSERT_NE(combo, nullptr) << columnId;
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text;
        combo->setCurrentIndex(index);
        // setCurrentIndex emits no activated, which Qt keeps for a user's choice, so the pick is
        // signalled by hand.
        emit combo->activated(index);
        Flush();
    }
    void Click(int columnId, int row)
    {
        auto* box = dynamic_cast<QAbstractButton*>(Open(columnId, row));
        ASSERT_NE(box, nullptr) << columnId;
        box->click();
        Flush();
    }
    // The screen point of a row's first data cell (rows past the end lie below the last one).
    QPoint RowPoint(int row) const
    {
        // The middle of the row: for row 2 at a row height of 20 that is the header height + 40 +
        // 10. The formula goes on past the last row, which lets a test click in the empty space.
        const int y = m_grid->GetHeaderHeight() + row * m_grid->GetRowHeight() + m_grid->GetRowHeight() / 2;
        return m_grid->Window()->mapToGlobal(QPoint(40, y));
    }
    // Runs the context menu at a row, answers with the command (0: none) and gives the enabled items.
    std::vector<bool> Menu(int row, int command)
    {
        std::vector<bool> enabled;
        // The runner stands in for showing the menu, and its null answer means that nothing was
        // chosen. It refers to this call's locals, so every call of Menu installs its own.
        m_grid->SetMenuRunner(
            [&](QMenu& menu, QPoint) -> QAction*
            {
                QAction* chosen = nullptr;
                for (QAction* action : menu.actions())
                {
                    enabled.push_back(action->isEnabled());
                    if (action->data().toInt() == command && action->isEnabled())
                        chosen = action;
                }
                return chosen;
            });
        m_grid->OnContextMenu(RowPoint(row));
        Flush();
        return enabled;
    }
    std::vector<std::string> Inputs() const
    {
        std::vector<std::string> inputs;
        for (int row = 0; row < m_grid->Rows().GetRowCount(); ++row)
            inputs.push_back(m_grid->GetRow(row)->GetInputName());
        return inputs;
    }

    ClassRegistry m_registry;
    std::shared_ptr<FakeMontageCalls> m_calls = std::make_shared<FakeMontageCalls>();
    std::shared_ptr<CChannelList> m_list = SampleChannels();
    FakePolyDocument m_document;
    // The window a grid reports to.
    RecordingWindow m_parent{WM_TRACEGRID_NOTIFY};
    CPolygraphControl* m_grid = nullptr;
};

// What a cell of a row of each type is edited with.
std::string ControlKind(CPolygraphControl& grid, int columnId, int row)
{
    const CALXCellCtrl* control = grid.GetCellCtrl(columnId - kPolyFirstColumnId, row);
    if (!control)
    {
        // The grid creates a column's own control on first use: create it to see whether it is offered.
        const int column = columnId - kPolyFirstColumnId;
        if (CALXCellCtrl* made = grid.CreateCellCtrl(column, row, grid.GetCellCtrlStyle(column, row), 0))
        {
            grid.SetCellCtrl(column, row, made);
            control = grid.GetCellCtrl(column, row);
        }
    }
    if (!control)
        return "none";
    // The two fixed choices are told apart by address, since their type alone would not show which
    // one the cell uses.
    if (control == grid.GridsChoice())
        return "On/Off";
    if (control == grid.PolarityChoice())
        return "Positive/Negative";
    if (dynamic_cast<const QAbstractButton*>(control))
        return "check";
    if (dynamic_cast<const QLineEdit*>(control))
        return "edit";
    return "other";
}

TEST_F(PolyGridTest, EveryRowTypeGetsItsOwnCellControls)
{
    AddRows({"C3", "SpO2", "Stage", "Snore", "Pressure"});
    struct Case
    {
        int row;
        std::vector<std::string> kinds; // Grids, Polarity, Notch, Clip, Auto Scale, Numeric, Offset
    };
    // Three patterns cover the five rows. "C3" and "Snore" offer polarity, auto scale and offset;
    // "SpO2" and "Pressure" offer numeric instead; "Stage" has just an On/Off choice for its
    // grids.
    const Case cases[] = {
        {0, {"edit", "Positive/Negative", "check", "check", "check", "none", "check"}},
        {1, {"edit", "none", "check", "check", "none", "check", "none"}},
        {2, {"On/Off", "none", "none", "none", "none", "none", "none"}},
        {3, {"edit", "Positive/Negative", "check", "check", "check", "none", "check"}},
        {4, {"edit", "none", "check", "check", "none", "check", "none"}},
    };
    // These must stand in the same order as the kinds listed in the cases, since the two lists are
    // compared place by place.
    const int columns[] = {POLY_COLUMN_GRIDS,      POLY_COLUMN_POLARITY, POLY_COLUMN_NOTCH, POLY_COLUMN_CLIP,
                           POLY_COLUMN_AUTO_SCALE, POLY_COLUMN_NUMERIC,  POLY_COLUMN_OFFSET};
    for (const Case& c : cases)
    {
        std::vector<std::string> kinds;
        for (int column : columns)
            kinds.push_back(ControlKind(*m_grid, column, c.row));
        EXPECT_EQ(kinds, c.kinds) << "row " << c.row << " " << m_grid->GetRow(c.row)->GetInputName();
    }
    EXPECT_EQ(m_grid->GetCellCtrl(0, 5), nullptr) << "a row past the end has no control";
    EXPECT_EQ(m_grid->GridsChoice()->count(), 2);
    EXPECT_EQ(m_grid->GridsChoice()->itemText(0).toStdString(), "On");
    EXPECT_EQ(m_grid->PolarityChoice()->itemText(1).toStdString(), "Negative");
}

// Each committed cell posts its report at once, with the row in the full low 16 bits.
TEST_F(PolyGridTest, ACommitPostsItsCodeAndRow)
{
    // 301 rows make 300 the last index. It does not fit in 8 bits, so a report that kept only the
    // low byte would name row 300 - 256 = 44.
    AddRows(std::vector<const char*>(301, "C3"));

    Type(POLY_COLUMN_ZOOM, 300, "2.5");
    EXPECT_THAT(m_parent.m_posted, ElementsAre(Posted(PGN_CELL_CHANGED, 300 | (105 << 16))));
    EXPECT_DOUBLE_EQ(m_grid->GetRow(300)->GetZoom(), 2.5);
    EXPECT_TRUE(m_grid->IsModified());

    m_parent.m_posted.clear();
    // The label is set first so that its clearing can be seen. A change of input rebuilds the row,
    // and its report carries the row alone, without a column id.
    m_grid->GetRow(1)->SetLabel("Left");
    Choose(POLY_COLUMN_INPUT, 1, "EOG");
    EXPECT_THAT(m_parent.m_posted, ElementsAre(Posted(PGN_ROW_REBUILT, 1)));
    EXPECT_EQ(m_grid->GetRow(1)->GetInputName(), "EOG");
    EXPECT_EQ(m_grid->GetRow(1)->GetLabel(), "") << "a new input clears the label";

    m_parent.m_posted.clear();
    m_grid->GetRow(2)->SetLabel("Left");
    Choose(POLY_COLUMN_REF, 2, "A2");
    Choose(POLY_COLUMN_SIGN, 2, "+");
    Click(POLY_COLUMN_NOTCH, 2);
    auto* colour = dynamic_cast<ColourButton*>(Open(POLY_COLUMN_COLOUR, 2));
    ASSERT_NE(colour, nullptr);
    colour->SetColour(0xFF);
    emit colour->colourPicked(0xFF);
    Flush();
    EXPECT_THAT(m_parent.m_posted, ElementsAre(Posted(PGN_CELL_CHANGED, 2 | (103 << 16)),
                                               Posted(PGN_CELL_CHANGED, 2 | (102 << 16)),
                                               Posted(PGN_CELL_CHANGED, 2 | (113 << 16)),
                                               Posted(PGN_CELL_CHANGED, 2 | (104 << 16))));
    EXPECT_EQ(m_grid->GetRow(2)->GetDisplayName(), "C3+A2") << "a new reference clears the label";
    EXPECT_TRUE(m_grid->GetRow(2)->GetNotch());
    EXPECT_EQ(m_grid->GetRow(2)->GetColour(), 0xFF);
}

// Texts a row refuses leave its value as it was; the commit is still reported.
TEST_F(PolyGridTest, RefusedTextsKeepTheValueAndAreStillReported)
{
    AddRows({"C3", "SpO2", "Stage"});
    struct Case
    {
        int row;
        int column;
        const char* text;
        std::function<double(const CPolyTraceCommonInfo&)> value;
        double expected;
    };
    // Some texts are limited and not refused whole: zoom 99999 is cut to 10000 and size 0 is
    // raised to 0.1, while "twice" leaves the zoom at 1.0. The upper limit depends on the row:
    // "C3" keeps -1.0, "SpO2" takes 120. Rows are not reset between cases, so "twice" has to run
    // before "99999" changes the zoom.
    const Case cases[] = {
        {0, POLY_COLUMN_ZOOM, "twice", [](const auto& r) { return r.GetZoom(); }, 1.0},
        {0, POLY_COLUMN_ZOOM, "99999", [](const auto& r) { return r.GetZoom(); }, 10000.0},
        {0, POLY_COLUMN_SIZE, "0", [](const auto& r) { return r.GetSize(); }, 0.1},
        {0, POLY_COLUMN_HIGH_PASS, "-1", [](const auto& r) { return r.GetHighPass(); }, 0.0},
        {0, POLY_COLUMN_UPPER, "50", [](const auto& r) { return r.GetUpper(); }, -1.0},
        {2, POLY_COLUMN_LOW_PASS, "35", [](const auto& r) { return r.GetLowPass(); }, 0.0},
        {1, POLY_COLUMN_UPPER, "120", [](const auto& r) { return r.GetUpper(); }, 120.0},
    };
    for (const Case& c : cases)
    {
        m_parent.m_posted.clear();
        Type(c.column, c.row, c.text);
        EXPECT_DOUBLE_EQ(c.value(*m_grid->GetRow(c.row)), c.expected) << c.column << " " << c.text;
        EXPECT_THAT(m_parent.m_posted, ElementsAre(Posted(PGN_CELL_CHANGED, c.row | (c.column << 16))));
    }
}

TEST_F(PolyGridTest, InvalidRowsAndUnresolvedReferencesShowTheErrorColour)
{
    AddRows({"C3", "", "C3"});
    m_grid->GetRow(2)->SetReferenceName("EOG"); // not a candidate of C3
    const ColourRef error = MakeColourRef(0xC4, 0x20, 0x20);
    const auto text = [&](int columnId, int row)
    { return m_grid->GetCellColours(columnId - kPolyFirstColumnId, row)->m_cellText; };
    EXPECT_NE(text(POLY_COLUMN_NAME, 0), error);
    EXPECT_NE(text(POLY_COLUMN_REF, 0), error);
    EXPECT_EQ(text(POLY_COLUMN_NAME, 1), error);
    EXPECT_EQ(text(POLY_COLUMN_OFFSET, 1), error);
    EXPECT_EQ(text(POLY_COLUMN_REF, 2), error);
    ASSERT_TRUE(m_grid->GetRow(2)->IsValid());
    EXPECT_NE(text(POLY_COLUMN_NAME, 2), error) << "only the Ref cell of a valid row";
}

TEST_F(PolyGridTest, TheContextMenuGreysDeleteBelowTheLastRowAndInsertsThere)
{
    AddRows({"C3", "A2"});
    // The second flag is the Delete item, greyed when the click falls on no row. Command 0 runs
    // the menu without choosing, so the rows stay as they are.
    EXPECT_THAT(Menu(1, 0), ElementsAre(true, true, true));
    EXPECT_THAT(Menu(5, 0), ElementsAre(true, false, true)) << "below the last row";
    EXPECT_EQ(m_grid->GetCurrentRow(), 5);

    // The click makes 5 the current row though only rows 0 and 1 exist; the insert brings that
    // down to the end and reports the index actually used, 2.
    Menu(5, CPolygraphCommonControl::kMenuInsertTrace);
    EXPECT_THAT(Inputs(), ElementsAre("C3", "A2", ""));
    EXPECT_THAT(m_parent.m_posted, ElementsAre(Posted(PGN_ROW_INSERTED, 2)));

    m_parent.m_posted.clear();
    Menu(0, CPolygraphCommonControl::kMenuDeleteTrace);
    EXPECT_THAT(Inputs(), ElementsAre("A2", ""));
    EXPECT_THAT(m_parent.m_posted, ElementsAre(Posted(PGN_ROW_DELETED, 0)));
    EXPECT_EQ(m_grid->CALXGrid::GetRowCount(), 2) << "the grid rows follow the records";
}

// Answers each message box with a fixed button and keeps its text, so a test can tell both that a
// question was asked and what it said. Dialogs are answered with IDCANCEL.
class AnswerMessageBoxes : public ModalHandler
{
public:
    explicit AnswerMessageBoxes(int answer) : m_answer(answer) {}
    int OnMessageBox(const MessageBoxRequest& request) override
    {
        m_texts.push_back(request.text);
        return m_answer;
    }
    int OnDialog(QDialog&) override { return IDCANCEL; }
    int m_answer;
    std::vector<std::string> m_texts;
};

TEST_F(PolyGridTest, DeletingThePaneAsksOnlyWhenItHasRows)
{
    AnswerMessageBoxes no(IDNO);
    {
        // With this answer a question would have stopped the deletion, so the post itself shows
        // that none was asked.
        ScopedModalHandler handler(no);
        Menu(0, CPolygraphCommonControl::kMenuDeletePane);
    }
    EXPECT_THAT(m_parent.m_posted, ElementsAre(Posted(PGN_PANE_DELETED, 0))) << "no rows: nothing asked";
    EXPECT_TRUE(no.m_texts.empty());
    m_parent.m_posted.clear();

    AddRows({"C3"});
    {
        ScopedModalHandler handler(no);
        Menu(0, CPolygraphCommonControl::kMenuDeletePane);
    }
    EXPECT_THAT(no.m_texts, ElementsAre("Are you sure you want to remove the pane and all it's traces?"));
    EXPECT_TRUE(m_parent.m_posted.empty());

    AnswerMessageBoxes yes(IDYES);
    ScopedModalHandler handler(yes);
    Menu(0, CPolygraphCommonControl::kMenuDeletePane);
    EXPECT_THAT(m_parent.m_posted, ElementsAre(Posted(PGN_PANE_DELETED, 0)));
    EXPECT_EQ(m_grid->Rows().GetRowCount(), 1) << "the rows go with the pane, not before";
}

TEST_F(PolyGridTest, RowOperationsKeepToTheRowsAndMarkTheLayoutModified)
{
    struct Case
    {
        const char* name;
        std::function<void(CPolygraphControl&)> operation;
        std::vector<std::string> inputs;
        std::vector<std::string> posted;
        bool modified;
    };
    // Indices out of range are treated by kind: a move, a deletion or a new input is dropped
    // without a report, an insert is brought to the nearest end. A move packs its target above the
    // source, so 0 to 2 gives 0 | (2 << 16) = 131072. The channel ids used are 11 for "A2", 13 for
    // "ECG" and 20 for "SpO2".
    const Case cases[] = {
        {"move 0 to 2",
         [](auto& g) { g.MoveRow(0, 2); },
         {"A2", "EOG", "C3"},
         {Posted(PGN_ROW_MOVED, 0 | (2 << 16))},
         true},
        {"move 2 to 0",
         [](auto& g) { g.MoveRow(2, 0); },
         {"EOG", "C3", "A2"},
         {Posted(PGN_ROW_MOVED, 2 | (0 << 16))},
         true},
        {"move past the end", [](auto& g) { g.MoveRow(0, 3); }, {"C3", "A2", "EOG"}, {}, false},
        {"move before the start", [](auto& g) { g.MoveRow(-1, 1); }, {"C3", "A2", "EOG"}, {}, false},
        {"move onto itself", [](auto& g) { g.MoveRow(1, 1); }, {"C3", "A2", "EOG"}, {}, false},
        {"delete past the end",
         [](auto& g)
         {
             g.SetCurrentRow(3);
             g.DeleteCurrentRow();
         },
         {"C3", "A2", "EOG"},
         {},
         false},
        {"delete the last row",
         [](auto& g)
         {
             g.SetCurrentRow(2);
             g.DeleteCurrentRow();
         },
         {"C3", "A2"},
         {Posted(PGN_ROW_DELETED, 2)},
         true},
        {"insert past the end",
         [](auto& g)
         {
             g.SetCurrentRow(9);
             g.InsertRow();
         },
         {"C3", "A2", "EOG", ""},
         {Posted(PGN_ROW_INSERTED, 3)},
         true},
        {"input dropped past the end",
         [](auto& g) { g.InsertChannelRow(7, 20); },
         {"C3", "A2", "EOG", "SpO2"},
         {Posted(PGN_ROW_INSERTED, 3)},
         true},
        {"input dropped on a row",
         [](auto& g) { g.SetRowInput(1, 13); },
         {"C3", "ECG", "EOG"},
         {Posted(PGN_ROW_REBUILT, 1)},
         true},
        {"input dropped past the end of the rows",
         [](auto& g) { g.SetRowInput(3, 13); },
         {"C3", "A2", "EOG"},
         {},
         false},
        {"reference dropped on a row",
         [](auto& g) { g.SetRowReference(0, 11); },
         {"C3", "A2", "EOG"},
         {Posted(PGN_CELL_CHANGED, 0 | (103 << 16))},
         true},
        {"copy from another pane",
         [](auto& g)
         {
             // This record lives only until the lambda returns, and the rows are read after that,
             // so the grid has to hold a copy of its own. The position -4 is brought up to 0.
             CPolyTraceCommonInfo r(nullptr);
             r.SetInputName("Stage");
             g.InsertRowCopy(-4, r);
         },
         {"Stage", "C3", "A2", "EOG"},
         {Posted(PGN_ROW_INSERTED, 0)},
         true},
    };
    for (const Case& c : cases)
    {
        // The reports and the modified mark that clearing may cause go too, because AddRows
        // flushes and resets after it.
        m_grid->ClearRows();
        AddRows({"C3", "A2", "EOG"});
        c.operation(*m_grid);
        Flush();
        EXPECT_EQ(Inputs(), c.inputs) << c.name;
        EXPECT_EQ(m_parent.m_posted, c.posted) << c.name;
        EXPECT_EQ(m_grid->IsModified(), c.modified) << c.name;
        EXPECT_EQ(m_grid->CALXGrid::GetRowCount(), m_grid->Rows().GetRowCount()) << c.name;
    }
    m_grid->ClearRows();
    AddRows({"C3", "A2"});
    m_grid->SetRowReference(0, 11);
    EXPECT_EQ(m_grid->GetRow(0)->GetDisplayName(), "C3-A2");
}

// The preferred size holds every column and every row: a row more asks for a row's height more.
TEST_F(PolyGridTest, ThePreferredSizeHoldsEveryColumnAndRow)
{
    const QSize empty = m_grid->GetPreferredSize();
    EXPECT_GT(empty.width(), m_grid->GetTotalColumnWidth());
    EXPECT_GE(empty.height(), m_grid->GetHeaderHeight() * m_grid->GetFixedRowCount() - 1);
    AddRows({"C3", "A2", "EOG"});
    const QSize three = m_grid->GetPreferredSize();
    EXPECT_EQ(three.width(), empty.width());
    EXPECT_EQ(three.height() - empty.height(), 3 * m_grid->GetRowHeight());
}

TEST_F(PolyGridTest, RowSizesStopAtTheFirstUnsetWeight)
{
    AddRows({"C3", "A2", "EOG", "ECG", "SpO2"});
    std::array<float, 100> sizes{};
    // -1 marks an unset weight. Index 2 keeps it, so the run ends there: rows 0 and 1 take 2.0 and
    // 1.5, and the 3.0 at index 3 is not reached.
    sizes.fill(-1.0f);
    sizes[0] = 2.0f;
    sizes[1] = 1.5f;
    sizes[3] = 3.0f;
    m_grid->SetRowSizes(sizes);
    std::vector<double> got;
    for (int row = 0; row < 5; ++row)
        got.push_back(m_grid->GetRow(row)->GetSize());
    EXPECT_THAT(got, ElementsAre(2.0, 1.5, 1.0, 1.0, 1.0));
    // SetRowSizes does not mark the grid modified; a caller that counts new sizes as an edit has
    // to set the mark itself.
    EXPECT_FALSE(m_grid->IsModified());
}
} // namespace

namespace
{
// The document rebuilds its channel list as configuration bars change; the grid lets go of the old list
// only once every row resolves against the new one.
TEST_F(PolyGridTest, RowsFollowTheDocumentsNewChannelList)
{
    AddRows({"C3", "EOG"});
    // A weak_ptr watches the old list without keeping it alive. Once the document has the new list
    // and m_list is reset, it is the grid that must still hold the old one.
    std::weak_ptr<CChannelList> old = m_list;
    auto rebuilt = std::make_shared<CChannelList>();
    rebuilt->AddChannel(10, "C3", 256, 0, 0.5f, 0, 0, "V", "EEG", 0, 0);
    m_document.m_list = rebuilt;
    m_list.reset();
    EXPECT_FALSE(old.expired()) << "the rows still point into it";

    SGridCellText cell;
    // This read of one cell makes the grid take up the document's new list. Row 1 moves over too
    // although its input is gone, and merely becomes invalid.
    m_grid->GetCellText(&cell, 0, 0);
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(m_grid->GetRow(1)->GetChannelList(), rebuilt.get());
    EXPECT_FALSE(m_grid->GetRow(1)->IsValid()) << "EOG is gone from the configuration";
    EXPECT_TRUE(m_grid->GetRow(0)->IsValid());
    AppendRows(*m_grid, {"C3"});
    EXPECT_EQ(m_grid->GetRow(2)->GetChannelList(), rebuilt.get());
}
} // namespace
