/*
 * Drives the dialog that edits derived traces, and its operand grid, through simulated clicks and
 * typing, then compares the layout with expected text. BuildLayout turns nested TraceSpec lists
 * into a layout, Run shows the dialog over it while a callback plays the person, and Describe
 * reads the result back as strings. The registry must hold the montage classes before a layout is
 * built, and the scripted modal handler collects message boxes across runs of one test. Tests
 * about cancelling and server failures use a registry of fakes that logs calls and can fail them.
 * A second fixture hosts the grid alone in a window.
 */
#include "acquisition/LDRManagerDialog.h"

#include "acquisition/LDROperandCtrl.h"
#include "components/interfaces/MontageAccess.h"
#include "grid/ALXComboBoxCtrl.h"
#include "grid/ALXEditCtrl.h"
#include "platform/ModalService.h"
#include "platform/StringConv.h"
#include "platform/com/ClassRegistry.h"
#include "recording/LDRFormulaParser.h"
#include "tests/acquisition/RecordingUiTest.h"
#include "tests/fakes/FakeMontage.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/UiInput.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{

// One trace of a test layout: a derived trace when it has a formula, else a plain trace of an input.
struct TraceSpec
{
    // Doubles as the input name when the formula is empty, because BuildLayout then passes it to
    // SetInputName.
    std::string label;
    std::string formula;
};

// Leaves the formula empty, which is what sends BuildLayout down its plain-trace branch.
TraceSpec Plain(const std::string& input)
{
    return {input, {}};
}

// A failed creation becomes an exception, so the helpers can chain calls without checks between
// them.
template <class I> ComPtr<I> Create(const ClassRegistry& registry, const char* progId)
{
    ComPtr<I> object;
    ThrowIfFailed(registry.CreateInstance(progId, &object));
    return object;
}

// A layout of the server registered in `registry`, built through its interfaces as a caller would.
ComPtr<IQvMontage> BuildLayout(const ClassRegistry& registry,
                               const std::vector<std::vector<TraceSpec>>& panes)
{
    auto montage = Create<IQvMontage>(registry, kMontageProgId);
    ComPtr<IQvCollection> paneList;
    // Panes are added to the collection the montage hands out, not to the montage itself. The
    // tests rely on that collection being live: what is added to it must show up when Describe
    // asks the montage again.
    ThrowIfFailed(montage->GetTracePanes(paneList.Put()));
    for (const auto& traces : panes)
    {
        auto pane = Create<IQvTracePane>(registry, kTracePaneProgId);
        ComPtr<IQvCollection> traceList;
        ThrowIfFailed(pane->GetTraces(traceList.Put()));
        for (const TraceSpec& spec : traces)
        {
            auto trace = Create<IQvTrace>(registry, kTraceProgId);
            if (spec.formula.empty())
                ThrowIfFailed(trace->SetInputName(spec.label));
            else
            {
                ThrowIfFailed(trace->SetLabel(spec.label));
                ThrowIfFailed(trace->SetFormula(spec.formula));
                // The flag is what Describe looks at. A trace with a formula but without this flag
                // would be read back by its input name.
                ThrowIfFailed(trace->SetIsDerived(VARIANT_TRUE));
            }
            ThrowIfFailed(traceList->Add(trace.Get()));
        }
        ThrowIfFailed(paneList->Add(pane.Get()));
    }
    return montage;
}

// Each pane's traces: "label = formula" for a derived trace, the input name for a plain one.
std::vector<std::vector<std::string>> Describe(IQvMontage* montage)
{
    ComPtr<IQvCollection> panes;
    ThrowIfFailed(montage->GetTracePanes(panes.Put()));
    std::vector<std::vector<std::string>> result;
    // Collection positions start at 1 and include the count itself, unlike the rows and columns of
    // the grid, which start at 0.
    for (std::int32_t p = 1; p <= MontageCount(panes.Get()); ++p)
    {
        ComPtr<IQvCollection> traces;
        ThrowIfFailed(MontageItem<IQvTracePane>(panes.Get(), p)->GetTraces(traces.Put()));
        std::vector<std::string> pane;
        for (std::int32_t t = 1; t <= MontageCount(traces.Get()); ++t)
        {
            const auto trace = MontageItem<IQvTrace>(traces.Get(), t);
            VARIANT_BOOL derived = VARIANT_FALSE;
            std::string text;
            ThrowIfFailed(trace->GetIsDerived(&derived));
            if (derived == VARIANT_TRUE)
            {
                std::string formula;
                ThrowIfFailed(trace->GetLabel(&text));
                ThrowIfFailed(trace->GetFormula(&formula));
                // Label "X" with formula "+1.0000(C4)" gives "X = +1.0000(C4)". An empty formula
                // leaves the separator with its trailing space, so a record named Chin reads "Chin
                // = ".
                text += " = " + formula;
            }
            else
                ThrowIfFailed(trace->GetInputName(&text));
            pane.push_back(text);
        }
        result.push_back(pane);
    }
    return result;
}

QStringList ListTexts(const QListWidget& list)
{
    QStringList texts;
    for (int row = 0; row < list.count(); ++row)
        texts.append(list.item(row)->text());
    return texts;
}

// Asks the grid for the cell's text, so a coefficient comes back in the number format the grid was
// given: 0.25 reads "0,25" under a decimal comma.
QString CellText(const CALXGrid& grid, int column, int row)
{
    SGridCellText cell;
    grid.GetCellText(&cell, column, row);
    return cell.m_text;
}

// Rows of the operand grid as "input coefficient".
QStringList Operands(const CLDROperandCtrl& grid)
{
    // An operand that has no input yet gives a row beginning with the separating space, such as "
    // 0.2".
    QStringList rows;
    for (int row = 0; row < grid.GetRowCount(); ++row)
        rows.append(CellText(grid, 0, row) + " " + CellText(grid, 1, row));
    return rows;
}

void ClickCell(CLDROperandCtrl& grid, int column, int row)
{
    // The pixel lookups are one ahead of the data indexes: data column 1, row 0 is looked up as
    // column 2, row 1. The 5 pixels move the click off the cell's edge.
    Click(grid.viewport(), QPoint(grid.GetColumnX(column + 1, -1) + 5, grid.GetRowY(row + 1) + 5));
}

// Types into a coefficient cell as a person does: the cell opens with its text selected.
void TypeCoefficient(CLDROperandCtrl& grid, int row, const QString& text)
{
    // The click has to come first because it opens the editor that the visibility check expects.
    // Nothing here commits the text; callers do that by pressing Return, clicking another cell or
    // pressing a button.
    ClickCell(grid, 1, row);
    auto* edit = dynamic_cast<CALXEditCtrl*>(grid.GetCellCtrl(1, row));
    // A failed ASSERT leaves this helper but not the calling test, whose later checks still run.
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isVisible());
    TypeText(edit, text);
}

// Depends on the grid's current row, so it is called after the click that made the row current.
// Tests use it to send Return to the editor they have just typed into.
QWidget* CellWidget(CLDROperandCtrl& grid, int column)
{
    return dynamic_cast<QWidget*>(grid.GetCellCtrl(column, grid.GetCurrentDataRow()));
}

void ChooseInput(CLDROperandCtrl& grid, int row, int channel)
{
    ClickCell(grid, 0, row);
    auto* combo = dynamic_cast<CALXComboBoxCtrl*>(grid.GetCellCtrl(0, row));
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(channel);
    // Changing the index from code does not raise activated, which Qt keeps for a person's choice,
    // so the signal is sent by hand.
    emit combo->activated(channel);
    Flush();
}

void Press(CLDRManagerDialog& dialog, int id)
{
    auto* button = dynamic_cast<QPushButton*>(dialog.GetDlgItem(id));
    ASSERT_NE(button, nullptr);
    // Without this check a disabled button would go unnoticed, since click() does nothing on one
    // and the test would fail later for a less obvious reason.
    ASSERT_TRUE(button->isEnabled()) << id;
    button->click();
    Flush();
}

// The order matters: ChooseInput addresses channels by position, so 2 is O1 and 3 is O2. The
// dialog and the grid receive a pointer to the list, so it has to outlive them.
const std::vector<std::string> kChannels = {"C3", "C4", "O1", "O2", "F3", "F4"};

class LDRManagerDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on
        // without the montage classes.
        ASSERT_TRUE(m_registry.LoadModule(TOLVANE_MONTAGE_MODULE, &error)) << error;
    }

    // Runs the dialog on the layout; `person` acts while it is shown and returns the button to end with.
    int Run(IQvMontage* layout, const std::function<int(CLDRManagerDialog&)>& person,
            const ClassRegistry* registry = nullptr)
    {
        // Tests built on fakes pass their own registry, so the dialog works with the same classes
        // the layout was made from.
        CLDRManagerDialog dialog(&kChannels, layout, nullptr, registry ? registry : &m_registry);
        // DoModal reaches this callback through the installed handler. It captures locals by
        // reference, so it is valid just for this run, and the next Run replaces it.
        m_handler.dialogAnswer = [&](QDialog& shown)
        {
            // Coefficients as typed and shown here use ".", whatever the machine's own format.
            dialog.OperandGrid()->SetNumberLocale(NumberLocale{});
            // The person's closing button goes through Press as well, so ending with OK also
            // requires OK to be enabled.
            Press(dialog, person(dialog));
            return shown.result();
        };
        return dialog.DoModal();
    }
    // Texts come in the order shown and add up over the life of the fixture, so a test that loops
    // over cases clears the handler's boxes first.
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : m_handler.boxes)
            texts.push_back(box.text);
        return texts;
    }

    ClassRegistry m_registry;
    ScriptedModalHandler m_handler;
    // Declared after m_handler because it is built from it; members are destroyed in reverse
    // order, so the handler outlives it.
    ScopedModalHandler m_seam{m_handler};
};

// Derived traces leave their places, plain ones keep their order, and the edited records follow at
// the end. Pane one goes from C3, C3-C4, O1, Mean O to C3, O1, C3-C4, Mean O; pane two loses Old;
// pane three gains both records although it had none.
TEST_F(LDRManagerDialogTest, OkGivesEveryPaneTheEditedTracesOfTheFirst)
{
    const auto layout = BuildLayout(m_registry, {{Plain("C3"),
                                                  {"C3-C4", "+1.0000(C3) -1.0000(C4)"},
                                                  Plain("O1"),
                                                  {"Mean O", "+0.5000(O1) +0.5000(O2)"}},
                                                 {{"Old", "+1.0000(F3)"}, Plain("F4")},
                                                 {Plain("EKG")}});
    const int result = Run(layout.Get(),
                           [&](CLDRManagerDialog& dialog)
                           {
                               // The list is filled from the first pane, so Old from the second is
                               // absent. No record is selected at the start, hence the disabled
                               // name field.
                               EXPECT_THAT(ListTexts(*dialog.LdrList()), ElementsAre("C3-C4", "Mean O"));
                               EXPECT_FALSE(dialog.NameEdit()->isEnabled());
                               dialog.LdrList()->setCurrentRow(0);
                               CLDROperandCtrl& grid = *dialog.OperandGrid();
                               EXPECT_THAT(Operands(grid), ElementsAre("C3 1", "C4 -1"));
                               EXPECT_EQ(dialog.NameEdit()->text(), "C3-C4");

                               // A zero coefficient takes its row out with the operand.
                               TypeCoefficient(grid, 0, QStringLiteral("0"));
                               // The row goes when the typed zero is committed, so the grid is
                               // compared after Return and Flush, not straight after typing.
                               PressKey(CellWidget(grid, 1), Qt::Key_Return);
                               Flush();
                               EXPECT_THAT(Operands(grid), ElementsAre("C4 -1"));
                               dialog.grab().save(QStringLiteral("ldr-manager-zero-coefficient.png"));
                               return IDOK;
                           });
    EXPECT_EQ(result, IDOK);
    EXPECT_THAT(Boxes(), IsEmpty());
    EXPECT_THAT(
        Describe(layout.Get()),
        ElementsAre(ElementsAre("C3", "O1", "C3-C4 = -1.0000(C4)", "Mean O = +0.5000(O1) +0.5000(O2)"),
                    ElementsAre("F4", "C3-C4 = -1.0000(C4)", "Mean O = +0.5000(O1) +0.5000(O2)"),
                    ElementsAre("EKG", "C3-C4 = -1.0000(C4)", "Mean O = +0.5000(O1) +0.5000(O2)")));

    // The traces written are read back as derived traces.
    Run(layout.Get(),
        [&](CLDRManagerDialog& dialog)
        {
            EXPECT_THAT(ListTexts(*dialog.LdrList()), ElementsAre("C3-C4", "Mean O"));
            return IDCANCEL;
        });
}

// The New button stores the record being edited and then opens another. A refused record stays
// open, and the steps build on that: what one step leaves in the open record is what the next one
// starts from.
TEST_F(LDRManagerDialogTest, NewRecordsAreNamedCheckedAndDropped)
{
    const auto layout = BuildLayout(m_registry, {{{"C3-C4", "+1.0000(C3) -1.0000(C4)"}}});
    Run(layout.Get(),
        [&](CLDRManagerDialog& dialog)
        {
            CLDROperandCtrl& grid = *dialog.OperandGrid();
            QListWidget& list = *dialog.LdrList();

            // Without a name the formula names the record.
            Press(dialog, CLDRManagerDialog::IDC_NEW_LDR);
            EXPECT_TRUE(dialog.NameEdit()->isEnabled());
            EXPECT_TRUE(dialog.IsNewRecord());
            Press(dialog, CLDRManagerDialog::IDC_NEW_OPERAND);
            Press(dialog, CLDRManagerDialog::IDC_NEW_OPERAND);
            // A fresh operand starts with the coefficient 0.2 and no input, which explains the
            // leading space.
            EXPECT_THAT(Operands(grid), ElementsAre(" 0.2", " 0.2"));
            ChooseInput(grid, 0, 2);
            ChooseInput(grid, 1, 3);
            TypeCoefficient(grid, 1, QStringLiteral("-2"));
            Press(dialog, CLDRManagerDialog::IDC_NEW_LDR);
            // Row 0 keeps its starting 0.2 and row 1 was changed to -2. The formula writes a sign
            // and four decimals, giving "+0.2000(O1) -2.0000(O2)".
            EXPECT_THAT(ListTexts(list), ElementsAre("C3-C4", "+0.2000(O1) -2.0000(O2)"));

            // An operand without input does not make a formula.
            Press(dialog, CLDRManagerDialog::IDC_NEW_OPERAND);
            Press(dialog, CLDRManagerDialog::IDC_NEW_LDR);
            EXPECT_THAT(Boxes(), ElementsAre("Invalid LDR expression"));
            EXPECT_TRUE(dialog.IsNewRecord());
            // Takes out the operand without input, so that the name is the one thing wrong with
            // the record in the next step.
            Press(dialog, CLDRManagerDialog::IDC_DELETE_OPERAND);

            // A name differing only in case is taken.
            dialog.NameEdit()->setText(QStringLiteral("c3-c4"));
            Press(dialog, CLDRManagerDialog::IDC_NEW_LDR);
            EXPECT_THAT(Boxes(), ElementsAre("Invalid LDR expression", "LDR already exists"));
            EXPECT_TRUE(dialog.IsNewRecord());
            EXPECT_EQ(dialog.NameEdit()->text(), "c3-c4");

            // A name without operands is kept with an empty formula; nothing at all is dropped.
            dialog.NameEdit()->setText(QStringLiteral("Chin"));
            // The first press stores Chin and opens a blank record; the second finds that record
            // blank and adds nothing to the list.
            Press(dialog, CLDRManagerDialog::IDC_NEW_LDR);
            Press(dialog, CLDRManagerDialog::IDC_NEW_LDR);
            EXPECT_THAT(ListTexts(list), ElementsAre("C3-C4", "+0.2000(O1) -2.0000(O2)", "Chin"));
            // Selecting a row abandons the blank record. The count stays 3, and list row 0 must
            // correspond to record 0.
            list.setCurrentRow(0);
            EXPECT_EQ(list.count(), 3);
            EXPECT_FALSE(dialog.IsNewRecord());
            EXPECT_EQ(dialog.CurrentRecord(), dialog.Records()[0].get());
            dialog.grab().save(QStringLiteral("ldr-manager-records.png"));
            return IDOK;
        });
    // The record stored without a name has its formula as label too, so the same text appears on
    // both sides of the separator.
    EXPECT_THAT(Describe(layout.Get()),
                ElementsAre(ElementsAre("C3-C4 = +1.0000(C3) -1.0000(C4)",
                                        "+0.2000(O1) -2.0000(O2) = +0.2000(O1) -2.0000(O2)", "Chin = ")));
}

// List rows and records are matched by position, so a delete or rename that reached just one of
// them would make a later selection edit the wrong record.
TEST_F(LDRManagerDialogTest, DeletingAndRenamingKeepListAndRecordsTogether)
{
    const auto layout = BuildLayout(
        m_registry, {{{"A", "+1.0000(C3)"}, {"B", "+1.0000(C4)"}, {"C", "+1.0000(O1)"}}, {Plain("F3")}});
    Run(layout.Get(),
        [&](CLDRManagerDialog& dialog)
        {
            QListWidget& list = *dialog.LdrList();
            list.setCurrentRow(1);
            Press(dialog, CLDRManagerDialog::IDC_DELETE_LDR);
            EXPECT_THAT(ListTexts(list), ElementsAre("A", "C"));
            EXPECT_EQ(dialog.Records().size(), 2u);
            // No neighbour becomes current after a delete, so the name field, the Delete button
            // and the grid are left with nothing to act on.
            EXPECT_EQ(dialog.CurrentRecord(), nullptr);
            EXPECT_FALSE(dialog.NameEdit()->isEnabled());
            EXPECT_FALSE(dialog.GetDlgItem(CLDRManagerDialog::IDC_DELETE_LDR)->isEnabled());
            EXPECT_EQ(dialog.OperandGrid()->GetRowCount(), 0);

            // Row 1 is now C, since B was deleted. Naming it "a" clashes with A because case is
            // ignored, and the clash is found on leaving the row: the move to row 0 is undone.
            list.setCurrentRow(1);
            dialog.NameEdit()->setText(QStringLiteral("a"));
            list.setCurrentRow(0);
            EXPECT_THAT(Boxes(), ElementsAre("LDR already exists"));
            EXPECT_EQ(list.currentRow(), 1) << "the list stays on the record being edited";
            dialog.NameEdit()->setText(QStringLiteral("Occipital"));
            // With a free name the same move succeeds, and the list text follows the rename.
            list.setCurrentRow(0);
            EXPECT_THAT(ListTexts(list), ElementsAre("A", "Occipital"));
            return IDOK;
        });
    EXPECT_THAT(Describe(layout.Get()),
                ElementsAre(ElementsAre("A = +1.0000(C3)", "Occipital = +1.0000(O1)"),
                            ElementsAre("F3", "A = +1.0000(C3)", "Occipital = +1.0000(O1)")));
}

// The grid shows the operands read before the parse error, while the record keeps its stored text.
// Renaming such a record must write that text back whole, not a formula rebuilt from the rows in
// the grid.
TEST_F(LDRManagerDialogTest, AStoredFormulaThatDoesNotParseIsShownAndKept)
{
    struct Case
    {
        std::string formula;
        const char* message;
        QStringList rows;
    };
    // The second operand is the broken one in these formulas: a closing bracket is absent, then an
    // opening one, then the coefficient is no number. The first operand therefore still gives the
    // row "C3 1".
    const Case cases[] = {
        {"+1.0000(C3) -1.0000(C4", CLDRFormulaParser::kMismatchingBrackets, {"C3 1"}},
        {"+1.0000(C3) C4", CLDRFormulaParser::kLeftBracketMissing, {"C3 1"}},
        {"+1.0000(C3) x(C4)", CLDRFormulaParser::kIncorrectFormat, {"C3 1"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.formula);
        m_handler.boxes.clear();
        const auto layout = BuildLayout(m_registry, {{{"Broken", c.formula}, {"Fine", "+1.0000(F3)"}}});
        Run(layout.Get(),
            [&](CLDRManagerDialog& dialog)
            {
                dialog.LdrList()->setCurrentRow(0);
                EXPECT_THAT(Boxes(), ElementsAre(c.message));
                EXPECT_EQ(Operands(*dialog.OperandGrid()), c.rows);
                dialog.NameEdit()->setText(QStringLiteral("Renamed"));
                // Leaving the row is what takes the new name over into the record.
                dialog.LdrList()->setCurrentRow(1);
                return IDOK;
            });
        EXPECT_THAT(Describe(layout.Get()),
                    ElementsAre(ElementsAre("Renamed = " + c.formula, "Fine = +1.0000(F3)")));
    }
}

TEST_F(LDRManagerDialogTest, CancelLeavesTheLayoutAlone)
{
    auto calls = std::make_shared<FakeMontageCalls>();
    ClassRegistry fakes;
    ASSERT_EQ(RegisterFakeMontageClasses(fakes, calls), S_OK);
    const auto layout = BuildLayout(fakes, {{{"A", "+1.0000(C3)"}}, {{"A", "+1.0000(C3)"}}});
    // Building the layout made Set and Add calls of its own, which would trip the check below if
    // they stayed in the log.
    calls->ClearLog();
    EXPECT_EQ(Run(
                  layout.Get(),
                  [&](CLDRManagerDialog& dialog)
                  {
                      dialog.LdrList()->setCurrentRow(0);
                      // The delete changes the dialog's records; the layout is written on OK, so
                      // after Cancel the log may hold reads alone.
                      Press(dialog, CLDRManagerDialog::IDC_DELETE_LDR);
                      return IDCANCEL;
                  },
                  &fakes),
              IDCANCEL);
    for (const std::string& call : calls->Log())
        EXPECT_THAT(call,
                    ::testing::Not(::testing::AnyOf(::testing::HasSubstr("Set"), ::testing::HasSubstr("Add"),
                                                    ::testing::HasSubstr("Remove"))));
}

TEST_F(LDRManagerDialogTest, ServerFailuresWhileWritingNeitherHangNorKeepTheDialogOpen)
{
    struct Case
    {
        const char* failing;
        std::vector<std::vector<std::string>> expected;
    };
    // The first pane starts as X, P and the second as X. With Remove failing, the old X stays and
    // the new one is still appended, so X appears twice in both panes.
    const Case cases[] = {
        // A derived trace that will not go stays, and the scan moves past it.
        {"IQvCollection::Remove",
         {{"X = +1.0000(C4)", "P", "X = +1.0000(C4)"}, {"X = +1.0000(C4)", "X = +1.0000(C4)"}}},
        // New traces that cannot be added are left out.
        {"IQvCollection::Add", {{"P"}, {}}},
        // Unreadable derived flags end the rewrite where it stands.
        {"IQvTrace::GetIsDerived", {{"X = +1.0000(C4)", "P"}, {"X = +1.0000(C4)"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failing);
        auto calls = std::make_shared<FakeMontageCalls>();
        ClassRegistry fakes;
        ASSERT_EQ(RegisterFakeMontageClasses(fakes, calls), S_OK);
        const auto layout = BuildLayout(fakes, {{{"X", "+1.0000(C4)"}, Plain("P")}, {{"X", "+1.0000(C4)"}}});
        const int result = Run(
            layout.Get(),
            [&](CLDRManagerDialog& dialog)
            {
                EXPECT_EQ(dialog.Records().size(), 1u);
                // Armed after the dialog has read its one record, so the failure hits the writing
                // and not the loading.
                calls->Fail(c.failing);
                return IDOK;
            },
            &fakes);
        EXPECT_EQ(result, IDOK);
        // Describe uses the same calls and throws on failure, so they have to work again before
        // the layout is read.
        calls->ClearFailures();
        EXPECT_EQ(Describe(layout.Get()), c.expected);
    }
}

// The operand table on its own, in a window.
class LDROperandCtrlTest : public ::testing::Test
{
protected:
    LDROperandCtrlTest()
    {
        m_window.resize(320, 240);
        m_grid = new CLDROperandCtrl;
        m_grid->Create(0x200, 0x50310000, QRect(0, 0, 320, 240), &m_window, 1052);
        m_grid->SetChannelNames(&kChannels);
        // Fixes the number format so results do not depend on the machine; a test may set another
        // one afterwards.
        m_grid->SetNumberLocale(NumberLocale{});
        m_window.show();
        // Qt gives keyboard focus to a widget in the active window, so the window is shown and
        // activated before the grid takes the focus.
        QApplication::setActiveWindow(&m_window);
        m_grid->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }

    QWidget m_window;
    CLDROperandCtrl* m_grid;
};

TEST_F(LDROperandCtrlTest, CoefficientsFollowTheUsersNumberFormat)
{
    // The format applies to what is shown and typed. Formula text keeps its point: "+0.2500(c3)"
    // goes in, the cell reads "0,25".
    m_grid->SetNumberLocale(NumberLocale{.m_decimalSeparator = ",", .m_thousandSeparator = "."});
    ASSERT_TRUE(m_grid->SetFormula("+0.2500(c3) -1.0000(Chin)"));
    EXPECT_THAT(Operands(*m_grid), ElementsAre("c3 0,25", "Chin -1"));
    SGridCellText input;
    m_grid->GetCellText(&input, 0, 0);
    EXPECT_EQ(input.m_value, 0) << "names match channels whatever their case";
    m_grid->GetCellText(&input, 0, 1);
    // Chin is not in kChannels, so it has no channel position, yet its name stays in the row.
    EXPECT_EQ(input.m_value, -1);

    struct Case
    {
        QString typed;
        QString shown;
    };
    // The cases run in this order on one cell. "0,125" is taken, "abc" and "1,2,3" are no numbers
    // and leave it standing, and "-2" replaces it.
    const Case cases[] = {{"0,125", "0,125"}, {"abc", "0,125"}, {"1,2,3", "0,125"}, {"-2", "-2"}};
    for (const Case& c : cases)
    {
        TypeCoefficient(*m_grid, 0, c.typed);
        // A click on another cell commits the text, or restores the former value when it is no
        // number.
        ClickCell(*m_grid, 0, 1);
        Flush();
        EXPECT_EQ(CellText(*m_grid, 1, 0), c.shown) << c.typed.toStdString();
    }
    std::string formula;
    EXPECT_TRUE(m_grid->GetFormula(formula));
    EXPECT_EQ(formula, "-2.0000(c3) -1.0000(Chin)");
}

TEST_F(LDROperandCtrlTest, AZeroedRowGoesAndTheCellChosenStaysOnItsOperand)
{
    ASSERT_TRUE(m_grid->SetFormula("+1.0000(C3) +2.0000(C4) +3.0000(O1) +4.0000(O2) +5.0000(F3)"));
    // Zero, then a click on another operand's cell: that operand stays the current one.
    TypeCoefficient(*m_grid, 1, QStringLiteral("0"));
    // The click aims at O2 in row 3. Removing C4 from row 1 moves O2 up to row 2, and the current
    // row has to follow it there.
    ClickCell(*m_grid, 1, 3);
    Flush();
    EXPECT_THAT(Operands(*m_grid), ElementsAre("C3 1", "O1 3", "O2 4", "F3 5"));
    EXPECT_EQ(m_grid->GetCurrentDataRow(), 2);
    auto* edit = dynamic_cast<CALXEditCtrl*>(m_grid->GetCellCtrl(1, 2));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "4");

    // A coefficient too small to be written counts as zero; Enter moves on to the next operand.
    TypeText(edit, QStringLiteral("0.00001"));
    // Formulas carry four decimals, so 0.00001 would be written as 0.0000 and the row of O2 goes.
    // F3 moves up into row 2.
    PressKey(edit, Qt::Key_Return);
    Flush();
    EXPECT_THAT(Operands(*m_grid), ElementsAre("C3 1", "O1 3", "F3 5"));
    EXPECT_EQ(m_grid->GetCurrentDataRow(), 2);
    // The editor fetched earlier is still in use and now shows F3's coefficient.
    EXPECT_EQ(edit->text(), "5");
    // In the last row the cell moves up to the row before.
    TypeText(edit, QStringLiteral("0"));
    PressKey(edit, Qt::Key_Return);
    Flush();
    EXPECT_THAT(Operands(*m_grid), ElementsAre("C3 1", "O1 3"));
    EXPECT_EQ(m_grid->GetCurrentDataRow(), 1);
    // Editing the row now at that place changes its own operand.
    TypeCoefficient(*m_grid, 1, QStringLiteral("5"));
    PressKey(CellWidget(*m_grid, 1), Qt::Key_Return);
    Flush();
    std::string formula;
    ASSERT_TRUE(m_grid->GetFormula(formula));
    EXPECT_EQ(formula, "+1.0000(C3) +5.0000(O1)");
    // Edits set this flag and SetFormula clears it, as the check after the next SetFormula shows.
    EXPECT_TRUE(m_grid->IsChanged());

    // An input left without a choice keeps its name.
    ASSERT_TRUE(m_grid->SetFormula("+1.0000(EMG)"));
    EXPECT_FALSE(m_grid->IsChanged());
    ClickCell(*m_grid, 0, 0);
    auto* combo = dynamic_cast<CALXComboBoxCtrl*>(m_grid->GetCellCtrl(0, 0));
    ASSERT_NE(combo, nullptr);
    // EMG is not among the six channels, so the list opens without a selection. Leaving it that
    // way must not overwrite the stored name.
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->count(), 6);
    ClickCell(*m_grid, 1, 0);
    Flush();
    ASSERT_TRUE(m_grid->GetFormula(formula));
    EXPECT_EQ(formula, "+1.0000(EMG)");
}

} // namespace
