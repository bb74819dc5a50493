// The limits and step dialogs of a physical input.
#include "editor/LinearChannelDialog.h"
#include "editor/StepChannelDialog.h"
#include "platform/ModalService.h"
#include "recording/ChannelCapInfo.h"
#include "tests/editor/EditorTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{
// Builds an input from a small channel XML. The tests below pass type 0 for an input whose dialog
// may still set the type: OK turns it into 1 in the limits dialog and 2 in the step dialog. Types
// 1 and 2 stand for an input the device has already typed. The extra text is pasted in as raw XML,
// so it must be well-formed and escaped.
CChannelCapInfo MakeInput(int capabilityType, const std::string& extra = {})
{
    XmlDocument document;
    // A function that returns a value can't use ASSERT_TRUE, so a parse failure is reported here
    // and the test runs on.
    EXPECT_TRUE(document.LoadXml("<CHANNEL><ID>3</ID><TYPE>" + std::to_string(capabilityType) +
                                 "</TYPE><NAME>In</NAME><UNIT>V</UNIT><SAMPLERATE>10</SAMPLERATE>" + extra +
                                 "</CHANNEL>"));
    return CChannelCapInfo(document.DocumentElement());
}

// Qt ignores click() on a disabled button, so such a click passes silently. The ASSERT returns
// from this helper, not from the calling test.
void ClickButton(CBCGPDialog& dialog, int id)
{
    auto* button = dynamic_cast<QPushButton*>(dialog.GetDlgItem(id));
    ASSERT_NE(button, nullptr);
    button->click();
}

// QLineEdit::setText doesn't emit textEdited, which Qt keeps for the user's own edits, so the
// signal is sent by hand to imitate typing. setText also works on a disabled edit, so this helper
// doesn't prove that a person could type there.
void Type(CBCGPDialog& dialog, int id, const QString& text)
{
    auto* edit = dynamic_cast<QLineEdit*>(dialog.GetDlgItem(id));
    ASSERT_NE(edit, nullptr);
    edit->setText(text);
    Q_EMIT edit->textEdited(text);
}
} // namespace

TEST(LinearChannelDialog, OpensWithTheLimitsAsTheyReadBack)
{
    struct Case
    {
        const char* upper;
        const char* lower;
        const char* upperText;
        const char* lowerText;
    };
    // 2.5 is exact as a float, but 2.555 and 0.001 are not, so the third case fails if the dialog
    // shows the float's extra digits.
    for (const Case& c : {Case{"100", "0", "100", "0"}, Case{"2.5", "-2.5", "2.5", "-2.5"},
                          Case{"2.555", "0.001", "2.555", "0.001"}})
    {
        CChannelCapInfo input =
            MakeInput(0, std::string("<UPPER>") + c.upper + "</UPPER><LOWER>" + c.lower + "</LOWER>");
        // Read before the dialog opens and later compared exactly: the shown text must parse back
        // to the very same float.
        const float upper = input.GetUpper();
        CLinearChannelDialog dialog(&input, nullptr);
        dialog.CreateWindowPart();
        EXPECT_EQ(dialog.GetDlgItemText(CLinearChannelDialog::IDC_UPPER), c.upperText);
        EXPECT_EQ(dialog.GetDlgItemText(CLinearChannelDialog::IDC_LOWER), c.lowerText);
        EXPECT_EQ(dialog.GetDlgItemText(CLinearChannelDialog::IDC_UPPER_UNIT), "V");
        // OK without an edit leaves the limits exactly as they were.
        ClickButton(dialog, IDOK);
        EXPECT_EQ(dialog.result(), IDOK);
        EXPECT_EQ(input.GetUpper(), upper) << c.upper;
        // OK makes an untyped input linear even when nothing was edited.
        EXPECT_EQ(input.GetType(), 1);
    }
}

TEST(LinearChannelDialog, OkTakesOnlyValidLimits)
{
    struct Case
    {
        const char* upper;
        const char* lower;
        bool valid;
    };
    // The upper limit must be strictly above the lower, so 10 and 10 is refused like 5 and 10.
    // Trailing characters as in "1x" spoil a number, while outer blanks and an exponent are
    // accepted: " 1e2 " reads as 100, above 0.5.
    const Case cases[] = {{"10", "10", false}, {"5", "10", false},  {"abc", "-5", false},  {"", "0", false},
                          {"1x", "0", false},  {"10", "-10", true}, {" 1e2 ", "0.5", true}};
    for (const Case& c : cases)
    {
        CChannelCapInfo input = MakeInput(0, "<UPPER>1</UPPER><LOWER>0</LOWER>");
        // A new handler for each case keeps the box count at that case's own messages. It is
        // declared before the scope and the dialog, so it outlives both.
        ScriptedModalHandler boxes;
        ScopedModalHandler scope(boxes);
        CLinearChannelDialog dialog(&input, nullptr);
        dialog.CreateWindowPart();
        // The check that a refused dialog stays open needs it shown first, as a dialog that was
        // never shown isn't visible either.
        dialog.show();
        Type(dialog, CLinearChannelDialog::IDC_UPPER, c.upper);
        Type(dialog, CLinearChannelDialog::IDC_LOWER, c.lower);
        Type(dialog, CLinearChannelDialog::IDC_UNIT, "mmHg");
        // The unit label beside the limit follows the typing at once, before OK.
        EXPECT_EQ(dialog.GetDlgItemText(CLinearChannelDialog::IDC_LOWER_UNIT), "mmHg");
        ClickButton(dialog, IDOK);
        if (c.valid)
        {
            EXPECT_TRUE(boxes.boxes.empty()) << c.upper;
            EXPECT_EQ(input.GetUnit(), "mmHg");
            EXPECT_EQ(input.GetType(), 1);
            EXPECT_GT(input.GetUpper(), input.GetLower());
        }
        else
        {
            // ASSERT stops the test here when no box came, before boxes[0] is read.
            ASSERT_EQ(boxes.boxes.size(), 1u) << c.upper;
            EXPECT_EQ(boxes.boxes[0].text, "The settings are not valid.");
            EXPECT_TRUE(dialog.isVisible()) << "stays open";
            // A refusal stores nothing: the unit stays "V" although "mmHg" was a valid edit, and
            // the type stays 0.
            EXPECT_EQ(input.GetUpper(), 1.0f);
            EXPECT_EQ(input.GetUnit(), "V");
            EXPECT_EQ(input.GetType(), 0);
        }
    }
}

TEST(LinearChannelDialog, AnInputTypedByTheDeviceIsReadOnly)
{
    for (int type : {1, 2})
    {
        CChannelCapInfo input = MakeInput(type, "<UPPER>100</UPPER><LOWER>0</LOWER>");
        CLinearChannelDialog dialog(&input, nullptr);
        dialog.CreateWindowPart();
        for (int id : {CLinearChannelDialog::IDC_UPPER, CLinearChannelDialog::IDC_LOWER,
                       CLinearChannelDialog::IDC_UNIT})
            EXPECT_FALSE(dialog.GetDlgItem(id)->isEnabled()) << type;
        ClickButton(dialog, IDOK);
        EXPECT_EQ(dialog.result(), IDOK);
        // Type 2 must stay 2 here: OK in the limits dialog doesn't turn a device's step input into
        // a linear one.
        EXPECT_EQ(input.GetType(), type);
        EXPECT_EQ(input.GetUpper(), 100.0f);
    }
}

TEST(StepChannelDialog, LabelsAreShownWithWhatTheirStepStandsFor)
{
    struct Case
    {
        int mode;
        std::vector<std::string> labels;
        std::vector<std::string> shown;
    };
    // The addition depends on the label's index: in position mode index 0 gives "(Right)" and
    // index 4 "(Upright)", while index 5 has no name, so "Chair (high)" shows unchanged. Light
    // mode names indexes 0 and 1, and steps mode adds nothing. Labels with brackets of their own
    // catch code that would cut a bracketed ending off when storing.
    const Case cases[] = {
        {CStepChannelDialog::kModePosition,
         {"Supine", "Prone", "Left side", "A", "B", "Chair (high)"},
         {"Supine (Right)", "Prone (Back)", "Left side (Left)", "A (Front)", "B (Upright)", "Chair (high)"}},
        {CStepChannelDialog::kModeLight, {"Dark", "Bright", "Dim"}, {"Dark (Off)", "Bright (On)", "Dim"}},
        {CStepChannelDialog::kModeSteps, {"A(b)", "x (y)"}, {"A(b)", "x (y)"}},
    };
    for (const Case& c : cases)
    {
        std::string steps = "<STEPS>";
        for (const std::string& label : c.labels)
            steps += "<STEP>" + label + "</STEP>";
        CChannelCapInfo input = MakeInput(0, steps + "</STEPS>");
        CStepChannelDialog dialog(&input, c.mode, nullptr);
        dialog.CreateWindowPart();
        auto* list = dynamic_cast<QListWidget*>(dialog.GetDlgItem(CStepChannelDialog::IDC_LABELS));
        ASSERT_NE(list, nullptr);
        std::vector<std::string> shown;
        for (int i = 0; i < list->count(); ++i)
            shown.push_back(FromQString(list->item(i)->text()));
        EXPECT_EQ(shown, c.shown) << c.mode;
        // OK stores the labels as they are, never what the list adds to them.
        ClickButton(dialog, IDOK);
        EXPECT_EQ(input.GetStepNames(), c.labels) << c.mode;
        EXPECT_EQ(input.GetType(), 2);
    }
}

TEST(StepChannelDialog, EditingAddingAndDeletingSteps)
{
    CChannelCapInfo input =
        MakeInput(0, "<STEPS><STEP>Supine</STEP><STEP>Prone</STEP><STEP>Left side</STEP></STEPS>");
    CStepChannelDialog dialog(&input, CStepChannelDialog::kModePosition, nullptr);
    dialog.CreateWindowPart();
    dialog.show();
    auto* list = dynamic_cast<QListWidget*>(dialog.GetDlgItem(CStepChannelDialog::IDC_LABELS));
    ASSERT_NE(list, nullptr);

    // Selecting a row loads its bare label into the edit, and typing then changes that row.
    list->setCurrentRow(1);
    EXPECT_EQ(dialog.GetDlgItemText(CStepChannelDialog::IDC_LABEL_TEXT), "Prone");
    // The typed label ends in brackets itself, so the row must keep them and still gain "(Back)"
    // for index 1.
    Type(dialog, CStepChannelDialog::IDC_LABEL_TEXT, "Face (down)");
    EXPECT_EQ(list->item(1)->text(), "Face (down) (Back)");

    // Deleting the first step moves the others up, each showing its new position.
    list->setCurrentRow(0);
    ClickButton(dialog, CStepChannelDialog::IDC_DELETE_STEP);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "Face (down) (Right)");
    EXPECT_EQ(list->item(1)->text(), "Left side (Back)");
    // Deleting also empties the edit, so no text of the deleted step is left in it.
    EXPECT_EQ(dialog.GetDlgItemText(CStepChannelDialog::IDC_LABEL_TEXT), "");

    // The new step goes to the end and becomes the current row, ready for renaming; index 2 gives
    // it "(Left)".
    ClickButton(dialog, CStepChannelDialog::IDC_ADD_STEP);
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(list->item(2)->text(), "New Step (Left)");
    EXPECT_EQ(dialog.GetDlgItemText(CStepChannelDialog::IDC_LABEL_TEXT), "New Step");

    ClickButton(dialog, IDOK);
    EXPECT_THAT(input.GetStepNames(), ElementsAre("Face (down)", "Left side", "New Step"));

    // In light mode a first step shows as off.
    CChannelCapInfo empty = MakeInput(0);
    CStepChannelDialog light(&empty, CStepChannelDialog::kModeLight, nullptr);
    light.CreateWindowPart();
    ClickButton(light, CStepChannelDialog::IDC_ADD_STEP);
    auto* lightList = dynamic_cast<QListWidget*>(light.GetDlgItem(CStepChannelDialog::IDC_LABELS));
    EXPECT_EQ(lightList->item(0)->text(), "New Step (Off)");
}

TEST(StepChannelDialog, AnInputTypedByTheDeviceKeepsItsLabels)
{
    for (int type : {1, 2})
    {
        CChannelCapInfo input = MakeInput(type, "<STEPS><STEP>Off</STEP><STEP>On</STEP></STEPS>");
        CStepChannelDialog dialog(&input, CStepChannelDialog::kModeSteps, nullptr);
        dialog.CreateWindowPart();
        // The step controls are locked for type 2 alone; for type 1 they stay usable, but OK must
        // not store what they change.
        for (int id : {CStepChannelDialog::IDC_LABEL_TEXT, CStepChannelDialog::IDC_ADD_STEP,
                       CStepChannelDialog::IDC_DELETE_STEP})
            EXPECT_EQ(dialog.GetDlgItem(id)->isEnabled(), type != 2) << type;
        // For type 1 this button is enabled, so the unchanged labels below show that OK drops the
        // edit. For type 2 the click has no effect.
        ClickButton(dialog, CStepChannelDialog::IDC_ADD_STEP);
        ClickButton(dialog, IDOK);
        EXPECT_THAT(input.GetStepNames(), ElementsAre("Off", "On")) << type;
        EXPECT_EQ(input.GetType(), type);
    }
}
