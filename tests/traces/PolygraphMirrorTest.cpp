/*
 * Checks how reports of the polygraph grid turn into operations on the document, which a fake
 * records as strings in m_calls together with the Trace objects it was given. Tests fill the grid
 * with AddRows, edit a row directly and then report the edit, since an edit made through the row
 * sends nothing by itself. Operations of the grid post their reports and need Flush before the
 * document hears of them, while Report calls the bar's handler at once. Besides the plain
 * mirroring, the tests cover copying an edit to rows of the same data type, filter adoption and
 * dropped channels.
 */
#include "foundation/SettingsAccessors.h"
#include "grid/DragInfo.h"
#include "grid/GridMessages.h"
#include "platform/NumberText.h"
#include "res/FrameMessages.h"
#include "tests/testmain/LocaleGuard.h"
#include "tests/traces/PolyBarFixture.h"

#include <QCheckBox>
#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
// The cast is unchecked, so the pointer must hold a FakeQvTrace, and the reference is good only
// while some ComPtr keeps the object alive.
FakeQvTrace& TraceOf(const ComPtr<IQvTrace>& trace)
{
    return *static_cast<FakeQvTrace*>(trace.Get());
}

class PolyMirrorTest : public PolyBarTest
{
protected:
    // The rows' texts are shown as a point locale shows them.
    DisplayLocaleGuard m_shown{QLocale::c()};

    // Enters the handler directly instead of through the message queue, so the document's calls
    // can be checked right after it without Flush.
    void Report(int code, std::intptr_t data) { m_bar->OnPolyGridNotify(static_cast<WPARAM>(code), data); }
    void ReportCell(int row, int columnId) { Report(PGN_CELL_CHANGED, PolyNotifyPair(row, columnId)); }
    // Gives the live row, not a copy. The row must exist, because the pointer is dereferenced
    // unchecked.
    CPolyTraceCommonInfo& Row(int row) { return *Grid().GetRow(row); }
};

// Each report of the grid reaches the document as its own operation, after the grid operation and in
// the order the grid posted them.
TEST_F(PolyMirrorTest, GridReportsBecomeDocumentOperationsInPostingOrder)
{
    AddRows({"C3", "A2", "EOG"});
    Row(1).SetLabel("Left");
    Grid().SetCurrentRow(1);
    // Four rows exist after the insert at row 1, so the delete at row 3 takes the last one. The
    // label set on row 1 before leaves no call of its own.
    Grid().InsertRow();
    Grid().MoveRow(0, 2);
    Grid().SetCurrentRow(3);
    Grid().DeleteCurrentRow();
    EXPECT_THAT(m_document.m_calls, IsEmpty()) << "the reports are posted, not sent";
    Flush();
    EXPECT_THAT(m_document.m_calls,
                ElementsAre("TraceInserted(0,1)", "TraceMoved(0,0,2)", "TraceDeleted(0,3)"));
}

TEST_F(PolyMirrorTest, ACellChangeSendsTheWholeRowAndAnIncompleteRowStillGoes)
{
    AddRows({"C3", ""});
    Row(0).SetZoomText("2");
    // The report names just the zoom column, yet the Trace that goes out also carries the input
    // name C3.
    ReportCell(0, POLY_COLUMN_ZOOM);
    ReportCell(1, POLY_COLUMN_ZOOM);
    EXPECT_THAT(m_document.m_calls, ElementsAre("TraceChanged(0,0)", "TraceChanged(0,1)"));
    EXPECT_EQ(TraceOf(m_document.m_traces[0]).m_inputName, "C3");
    EXPECT_DOUBLE_EQ(TraceOf(m_document.m_traces[0]).m_zoom, 2.0);
    EXPECT_EQ(TraceOf(m_document.m_traces[1]).m_inputName, "") << "a fresh Trace as the server made it";
}

TEST_F(PolyMirrorTest, ADeletedPaneIsAskedOfTheMainFrame)
{
    RecordingWindow frame(WM_DELETE_PANE);
    Report(PGN_PANE_DELETED, 0);
    Flush();
    EXPECT_THAT(frame.m_posted, IsEmpty()) << "no main frame: nothing";
    // The handler looks the main frame up at each report: the same report that did nothing before
    // now reaches the window. It is posted there, so even a direct Report needs Flush here.
    m_document.m_mainFrame = frame.GetSafeHwnd();
    Report(PGN_PANE_DELETED, 0);
    EXPECT_THAT(frame.m_posted, IsEmpty()) << "posted";
    Flush();
    EXPECT_THAT(frame.m_posted, ElementsAre("10:0"));
}

// With "Apply Changes to Data Type" one edited column reaches every other row of the same data type.
TEST_F(PolyMirrorTest, PropagationCopiesTheEditedColumnToTheRowsOfTheDataType)
{
    // One column's check: edit changes row 0 without reporting it, and shown turns the setting
    // into text so that numbers, flags and strings fit one table.
    struct Case
    {
        int column;
        std::function<void(CPolyTraceCommonInfo&)> edit;
        std::function<std::string(const CPolyTraceCommonInfo&)> shown;
        std::string expected; // what row 3 shows afterwards
    };
    const auto text = [](auto get) { return [get](const CPolyTraceCommonInfo& r) { return get(r); }; };
    // Not every column is copied. In the input case row 0 becomes A2, which is EEG like C3, so
    // rows 1 and 3 are still found and sent, but row 3 keeps C3. The cases with an empty edit
    // check that a report alone sends the same three rows.
    const Case cases[] = {
        {POLY_COLUMN_NAME, [](auto& r) { r.SetLabel("EEG"); }, text([](auto& r) { return r.GetLabel(); }),
         "EEG"},
        {POLY_COLUMN_INPUT, [](auto& r) { r.SetInputName("A2"); },
         text([](auto& r) { return r.GetInputName(); }), "C3"},
        {POLY_COLUMN_SIGN, [](auto& r) { r.SetSignSelection(0); },
         text([](auto& r) { return std::to_string(r.GetSign()); }), "1"},
        {POLY_COLUMN_REF, [](auto& r) { r.SetReferenceName("A2"); },
         text([](auto& r) { return r.GetReferenceName(); }), "A2"},
        {POLY_COLUMN_COLOUR, [](auto& r) { r.SetColour(255); },
         text([](auto& r) { return std::to_string(r.GetColour()); }), "255"},
        {POLY_COLUMN_ZOOM, [](auto& r) { r.SetZoomText("4"); },
         text([](auto& r) { return FormatFixed(r.GetZoom(), 6); }), "4.000000"},
        {POLY_COLUMN_SIZE, [](auto& r) { r.SetSizeText("2"); },
         text([](auto& r) { return FormatFixed(r.GetSize(), 6); }), "2.000000"},
        {POLY_COLUMN_GRIDS, [](auto& r) { r.SetGridText("4.7"); },
         text([](auto& r) { return FormatFixed(r.GetGrid(), 6); }), "4.700000"},
        {POLY_COLUMN_POLARITY, [](auto& r) { r.SetPolarityText("Negative"); },
         text([](auto& r) { return std::to_string(r.GetPolarity()); }), "-1"},
        {POLY_COLUMN_UPPER, [](auto& r) {}, text([](auto& r) { return FormatFixed(r.GetUpper(), 6); }),
         "-1.000000"},
        {POLY_COLUMN_HIGH_PASS, [](auto& r) { r.SetHighPassText("0.3"); },
         text([](auto& r) { return r.GetHighPassText(); }), "0.30 Hz"},
        {POLY_COLUMN_LOW_PASS, [](auto& r) { r.SetLowPassText("35"); },
         text([](auto& r) { return r.GetLowPassText(); }), "35 Hz"},
        {POLY_COLUMN_NOTCH, [](auto& r) { r.SetNotch(true); },
         text([](auto& r) { return std::to_string(r.GetNotch()); }), "1"},
        {POLY_COLUMN_CLIP, [](auto& r) { r.SetClip(true); },
         text([](auto& r) { return std::to_string(r.GetClip()); }), "1"},
        {POLY_COLUMN_AUTO_SCALE, [](auto& r) { r.SetAutoScale(true); },
         text([](auto& r) { return std::to_string(r.GetAutoScale()); }), "1"},
        {POLY_COLUMN_NUMERIC, [](auto& r) {}, text([](auto& r) { return std::to_string(r.GetNumeric()); }),
         "0"},
        {POLY_COLUMN_OFFSET, [](auto& r) { r.SetOffset(true); },
         text([](auto& r) { return std::to_string(r.GetOffset()); }), "1"},
    };
    m_bar->ApplyToDataTypeCheck()->setChecked(true);
    for (const Case& c : cases)
    {
        // Fresh rows for each case keep an earlier case's edits, which were copied to row 3, from
        // passing as the result of this one.
        Grid().ClearRows();
        // Rows 0, 1 and 3 are EEG; row 2 (EOG) keeps its settings.
        AddRows({"C3", "A2", "EOG", "C3"});
        // Read before the edit, since the starting value differs from column to column.
        const std::string before = c.shown(Row(2));
        c.edit(Row(0));
        ReportCell(0, c.column);
        // The edited row goes first, then the others of its data type in row order; row 2 is left
        // out.
        EXPECT_THAT(m_document.m_calls,
                    ElementsAre("TraceChanged(0,0)", "TraceChanged(0,1)", "TraceChanged(0,3)"))
            << c.column;
        EXPECT_EQ(c.shown(Row(3)), c.expected) << c.column;
        EXPECT_EQ(c.shown(Row(2)), before) << c.column;
    }
    // The offset case ran last, so Trace 1 is the one sent for row 1 in that case: the copied flag
    // went out as 1.
    EXPECT_EQ(TraceOf(m_document.m_traces[1]).m_offset, 1);

    // The notch goes out as the mains frequency, and a division count as its whole part.
    Grid().ClearRows();
    AddRows({"C3", "A2"});
    Row(0).SetNotch(true);
    ReportCell(0, POLY_COLUMN_NOTCH);
    EXPECT_EQ(TraceOf(m_document.m_traces[1]).m_notch, GetNotchValue());
    m_document.m_gridByDivisions = true;
    Row(0).SetGridText("4.7");
    ReportCell(0, POLY_COLUMN_GRIDS);
    // The second report adds two more Traces behind the first two, so index 3 is row 1 again. Its
    // grid text 4.7 goes out as 4 divisions.
    EXPECT_EQ(TraceOf(m_document.m_traces[3]).m_gridDivisions, 4);
}

TEST_F(PolyMirrorTest, PropagationNeedsTheCheckBoxAndARealDataType)
{
    // Both channels carry "(none)" as their data type. Equal text alone must not make them a group
    // for propagation.
    m_list->AddChannel(30, "X1", 256, 0, 0.5f, 0, 0, "V", "(none)", 0, 0);
    m_list->AddChannel(31, "X2", 256, 0, 0.5f, 0, 0, "V", "(none)", 0, 0);
    AddRows({"C3", "A2", "X1", "X2", "Stage", "Stage"});
    Row(0).SetLabel("Left");
    ReportCell(0, POLY_COLUMN_NAME);
    EXPECT_THAT(m_document.m_calls, ElementsAre("TraceChanged(0,0)")) << "unchecked";

    m_bar->ApplyToDataTypeCheck()->setChecked(true);
    // Rows 2 and 3 are the "(none)" pair, rows 4 and 5 the two Stage rows. In each pair the first
    // is edited, and its neighbour must keep colour 0.
    for (int row : {2, 4})
    {
        m_document.m_calls.clear();
        Row(row).SetColour(7);
        ReportCell(row, POLY_COLUMN_COLOUR);
        EXPECT_THAT(m_document.m_calls, ElementsAre("TraceChanged(0," + std::to_string(row) + ")"))
            << Row(row).GetInputName();
        EXPECT_EQ(Row(row + 1).GetColour(), 0);
    }
}

// A Trace that cannot be read back ends the propagation; the row it was meant for keeps its settings.
TEST_F(PolyMirrorTest, AFailedReadBackStopsThePropagation)
{
    AddRows({"C3", "A2", "C3", "C3"});
    m_bar->ApplyToDataTypeCheck()->setChecked(true);
    Row(0).SetZoomText("3");
    // The offset is read after the zoom: without the restore, row 1 would show a zoom it half took.
    m_montageCalls->Fail("IQvTrace::GetOffset", E_FAIL, 1);
    ReportCell(0, POLY_COLUMN_ZOOM);
    // The document is told of row 1 before the row reads the Trace back, so the call is listed
    // although the row falls back to zoom 1.0. Rows 2 and 3 are not reached.
    EXPECT_THAT(m_document.m_calls, ElementsAre("TraceChanged(0,0)", "TraceChanged(0,1)"));
    EXPECT_DOUBLE_EQ(Row(1).GetZoom(), 1.0);
    EXPECT_DOUBLE_EQ(Row(2).GetZoom(), 1.0);

    // A Trace that cannot be made ends it as well.
    m_montageCalls->ClearFailures();
    m_document.m_calls.clear();
    // The Traces for rows 0 and 1 are made and the third, meant for row 2, fails. Row 1 therefore
    // shows 3.0 and row 2 still 1.0.
    m_montageCalls->Fail("new ZuDaviruv2.Trace", E_FAIL, 3);
    ReportCell(0, POLY_COLUMN_ZOOM);
    EXPECT_THAT(m_document.m_calls, ElementsAre("TraceChanged(0,0)", "TraceChanged(0,1)"));
    EXPECT_DOUBLE_EQ(Row(1).GetZoom(), 3.0);
    EXPECT_DOUBLE_EQ(Row(2).GetZoom(), 1.0);
}

// A row with a new input takes the filters on which the other rows of its data type agree.
TEST_F(PolyMirrorTest, FilterAdoptionTakesWhatTheOtherRowsAgreeOn)
{
    struct Case
    {
        const char* name;
        std::vector<std::tuple<double, double, bool>> others; // high-pass, low-pass, notch of A2 rows
        std::vector<std::string> calls;
        std::string filters; // of the new row afterwards
    };
    // A second TraceChanged for row 0 marks an adoption; it is missing when nothing was taken
    // over. Each filter is judged by itself: with low-pass 35 and 70 but high-pass 0.3 and notch
    // on in both rows, the new row takes the latter two and leaves its low-pass Off.
    const Case cases[] = {
        {"one other row", {{0.3, 35, true}}, {"TraceChanged(0,0)", "TraceChanged(0,0)"}, "0.30 Hz|35 Hz|1"},
        {"agree on two",
         {{0.3, 35, true}, {0.3, 70, true}},
         {"TraceChanged(0,0)", "TraceChanged(0,0)"},
         "0.30 Hz|Off|1"},
        {"agree on none", {{0.3, 35, true}, {0.5, 70, false}}, {"TraceChanged(0,0)"}, "Off|Off|0"},
        {"no other row", {}, {"TraceChanged(0,0)"}, "Off|Off|0"},
    };
    for (const Case& c : cases)
    {
        Grid().ClearRows();
        AddRows({"C3"});
        for (const auto& [hp, lp, notch] : c.others)
        {
            AddRows({"A2"});
            CPolyTraceCommonInfo& other = Row(Grid().Rows().GetRowCount() - 1);
            other.SetHighPassText(FormatFixed(hp, 6), NumberLocale());
            other.SetLowPassText(FormatFixed(lp, 6), NumberLocale());
            other.SetNotch(notch);
        }
        // A row of another data type, whose filters must not count in the agreement.
        AddRows({"EOG"});
        Report(PGN_ROW_REBUILT, 0);
        EXPECT_EQ(m_document.m_calls, c.calls) << c.name;
        const CPolyTraceCommonInfo& row = Row(0);
        EXPECT_EQ(row.GetHighPassText() + "|" + row.GetLowPassText() + "|" + std::to_string(row.GetNotch()),
                  c.filters)
            << c.name;
    }
}

TEST_F(PolyMirrorTest, FilterAdoptionOnlyForSampledInputsAndAllowsNoDataType)
{
    m_list->AddChannel(30, "X1", 256, 0, 0.5f, 0, 0, "V", "(none)", 0, 0);
    m_list->AddChannel(31, "X2", 256, 0, 0.5f, 0, 0, "V", "(none)", 0, 0);
    // Row 0 finds X2 and sends a second change with its low-pass. Row 2 has another SpO2 row
    // beside it but sends just one, because the input is not a sampled one.
    AddRows({"X1", "X2", "SpO2", "SpO2"});
    Row(1).SetLowPassText("35", NumberLocale());
    Row(3).SetNumeric(true);
    Report(PGN_ROW_REBUILT, 0);
    Report(PGN_ROW_REBUILT, 2);
    EXPECT_THAT(m_document.m_calls,
                ElementsAre("TraceChanged(0,0)", "TraceChanged(0,0)", "TraceChanged(0,2)"));
    EXPECT_EQ(Row(0).GetLowPassText(), "35 Hz") << "\"(none)\" is a data type here";
}

TEST_F(PolyMirrorTest, ADroppedInputAddsARowOrReplacesTheInputOrReference)
{
    struct Case
    {
        const char* name;
        unsigned keys;
        std::vector<std::string> rows;
        std::vector<std::string> calls;
    };
    // A plain drop inserts at row 1 and pushes the old C3 down to row 2. Ctrl replaces the input
    // and wins over Shift when both are held; Shift alone sets the reference, which shows as
    // C3-EOG.
    const Case cases[] = {
        {"plain", 0, {"C3", "EOG", "C3"}, {"TraceInserted(0,1)"}},
        {"Ctrl", MouseKey::Control, {"C3", "EOG"}, {"TraceChanged(0,1)"}},
        {"Ctrl+Shift", MouseKey::Control | MouseKey::Shift, {"C3", "EOG"}, {"TraceChanged(0,1)"}},
        {"Shift", MouseKey::Shift, {"C3", "C3-EOG"}, {"TraceChanged(0,1)"}},
    };
    for (const Case& c : cases)
    {
        Grid().ClearRows();
        AddRows({"C3", "C3"});
        SDragInfo drag;
        drag.m_kind = 0;
        drag.m_sourceHandle = 12; // EOG
        drag.m_keyFlags = c.keys;
        drag.m_rowIndex = 1;
        m_bar->DropChannel(drag);
        // The grid posts its report of an inserted row, so the plain case has no call in the
        // document before this.
        Flush();
        std::vector<std::string> rows;
        for (int row = 0; row < Grid().Rows().GetRowCount(); ++row)
            rows.push_back(Row(row).GetDisplayName());
        EXPECT_EQ(rows, c.rows) << c.name;
        EXPECT_EQ(m_document.m_calls, c.calls) << c.name;
        EXPECT_TRUE(m_bar->IsModified()) << c.name;
    }
}
} // namespace
