// The linear and step calibration dialogs: alone, and against the simulated amplifier through the document.
#include "editor/CalGraphCtrl.h"
#include "editor/CalInternalWarningDialog.h"
#include "editor/CalibrationXml.h"
#include "editor/LinearCalDialog.h"
#include "editor/PhysInputCtrl.h"
#include "editor/StepCalDialog.h"
#include "platform/ModalService.h"
#include "recording/ChannelCapInfo.h"
#include "recording/DataThread.h"
#include "recording/DataThreadNotify.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/shell/DocumentFixture.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/testmain/LocaleGuard.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <gmock/gmock.h>
#include <optional>

using ::testing::ElementsAre;

namespace
{
// A linear input (type 1) with id 3 and limits 0 to 100. LinearText repeats these figures, because
// a text with other limits is refused.
CChannelCapInfo LinearInput()
{
    XmlDocument document;
    EXPECT_TRUE(document.LoadXml("<CHANNEL><ID>3</ID><TYPE>1</TYPE><NAME>SpO2</NAME><UNIT>%</UNIT><SAMPLERATE>10"
                                 "</SAMPLERATE><RANGE>1.5</RANGE><UPPER>100</UPPER><LOWER>0</LOWER></CHANNEL>"));
    return CChannelCapInfo(document.DocumentElement());
}

// A step input (type 2) with two steps. Its step list, not the device's text, decides how many
// rows the step dialog has and what they are called.
CChannelCapInfo StepInput()
{
    XmlDocument document;
    EXPECT_TRUE(document.LoadXml("<CHANNEL><ID>7</ID><TYPE>2</TYPE><NAME>Light</NAME><SAMPLERATE>10</SAMPLERATE>"
                                 "<RANGE>5</RANGE><STEPS><STEP>Off</STEP><STEP>On</STEP></STEPS></CHANNEL>"));
    return CChannelCapInfo(document.DocumentElement());
}

// Builds a device answer that fits LinearInput. The points lie on one line, value 10 * i at
// reading 100 * i, so point 3 is 30 at 300 and a row changed by mistake is easy to tell.
std::string LinearText(int points, int order = 1)
{
    std::string text = "<?xml version=\"1.0\"?><CALIBRATION><CHANNEL>3</CHANNEL><TYPE>1</TYPE><ORDER>" +
                       std::to_string(order) + "</ORDER><UPPER>100.000000</UPPER><LOWER>0.000000</LOWER><POINTS>";
    for (int i = 0; i < points; ++i)
        text += "<POINT><VALUE>" + std::to_string(10 * i) + "</VALUE><RAW>" + std::to_string(100 * i) +
                "</RAW></POINT>";
    return text + "</POINTS></CALIBRATION>";
}

// Clicks a button as a user would. A click on a disabled Qt button does nothing, so the enabled
// check keeps a test from passing on a press that had no effect. The cast covers push and radio
// buttons alike.
void Press(CBCGPDialog& dialog, int id)
{
    auto* button = dynamic_cast<QAbstractButton*>(dialog.GetDlgItem(id));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << id;
    button->click();
}

// Does not check for a missing control, so the id must exist in the dialog.
bool Enabled(CBCGPDialog& dialog, int id)
{
    return dialog.GetDlgItem(id)->isEnabled();
}

// A document without a device: the dialogs' requests go nowhere.
struct CalDialogTest : ::testing::Test
{
    // Fixes the decimal point for the texts these tests expect, whatever the locale of the
    // machine.
    DisplayLocaleGuard shown{QLocale::c()};
    ScriptedModalHandler boxes;
    // Declared after the handler it refers to, so it is taken down before the handler is
    // destroyed.
    ScopedModalHandler scope{boxes};
    CNyxarDoc doc;
};
} // namespace

TEST_F(CalDialogTest, LinearOrderButtonsFollowThePointCount)
{
    CChannelCapInfo input = LinearInput();
    CLinearCalDialog dialog(&input, false, &doc, nullptr);
    dialog.CreateWindowPart();
    // Creating the window makes the dialog the document's calibration owner, the one to which
    // device answers are passed.
    EXPECT_EQ(doc.GetCalibrationOwner(), &dialog);
    // No points but order 3, so the order in the text is more than the points can support.
    dialog.OnCalibrationXml(LinearText(0, 3));
    const int ids[] = {CLinearCalDialog::IDC_LINEAR, CLinearCalDialog::IDC_LINEAR + 1, CLinearCalDialog::IDC_LINEAR + 2};
    struct Step
    {
        int points;
        std::vector<bool> enabled;
        int order;
    };
    // Adding points offers higher orders; the order read (3) is held to what the points allow.
    Press(dialog, CLinearCalDialog::IDC_ADD_POINT);
    // One point is not enough for any curve, and the order falls back to the lowest.
    EXPECT_EQ(dialog.GetOrder(), 1);
    // A curve of order n needs n + 1 points: two points allow order 1, three allow 2, four allow
    // 3. The order in use stays 1 throughout, because new points only enable the choices and the 3
    // from the text does not come back.
    for (const Step& step : {Step{2, {true, false, false}, 1}, Step{3, {true, true, false}, 1},
                             Step{4, {true, true, true}, 1}})
    {
        Press(dialog, CLinearCalDialog::IDC_ADD_POINT);
        ASSERT_EQ(dialog.Grid().GetPointCount(), step.points);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Enabled(dialog, ids[i]), step.enabled[static_cast<std::size_t>(i)]) << step.points << " " << i;
        EXPECT_EQ(dialog.GetOrder(), step.order);
    }
    Press(dialog, ids[2]);
    EXPECT_EQ(dialog.GetOrder(), 3);
    // Deleting a point lowers the order to what is left.
    dialog.Grid().SetCurrentDataCell(0, 0);
    // Three of the four points remain, so order 3 is no longer possible and the highest one left
    // is 2.
    Press(dialog, CLinearCalDialog::IDC_DELETE_POINT);
    EXPECT_EQ(dialog.GetOrder(), 2);
    // The radio button has to follow the lowered order, or the dialog would show one order and use
    // another.
    EXPECT_TRUE(dynamic_cast<QRadioButton*>(dialog.GetDlgItem(ids[1]))->isChecked());
}

// The limits beside the curve are shown whole, sign and unit included, and stay clear of the curve and the
// Acquire buttons.
TEST_F(CalDialogTest, LinearLimitLabelsShowTheirWholeText)
{
    XmlDocument document;
    ASSERT_TRUE(
        document.LoadXml("<CHANNEL><ID>29</ID><TYPE>1</TYPE><NAME>CPAP Flow</NAME><UNIT>L/min</UNIT>"
                         "<SAMPLERATE>10</SAMPLERATE><RANGE>1</RANGE><UPPER>60</UPPER><LOWER>-60</LOWER>"
                         "</CHANNEL>"));
    // The negative limit gives the longest text, "-60.00 L/min", which is the one most easily cut
    // off.
    CChannelCapInfo input(document.DocumentElement());
    CLinearCalDialog dialog(&input, false, &doc, nullptr);
    dialog.CreateWindowPart();
    dialog.show();
    // An empty text stands for a device without a calibration. The limits on the labels then come
    // from the input itself.
    dialog.OnCalibrationXml("");
    const QRect curve = dialog.Curve().geometry();
    const QRect acquire = dialog.GetDlgItem(CLinearCalDialog::IDC_ACQUIRE_FIRST)->geometry();
    for (const auto& [id, text] : {std::pair{CLinearCalDialog::IDC_UPPER, "60.00 L/min"},
                                   std::pair{CLinearCalDialog::IDC_LOWER, "-60.00 L/min"}})
    {
        auto* label = dynamic_cast<QLabel*>(dialog.GetDlgItem(id));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().toStdString(), text);
        const QRect room = label->contentsRect();
        // Measured with the label's own alignment and wrapping, so the rectangle is the one the
        // text really takes up when drawn.
        const QRect drawn = label->fontMetrics().boundingRect(
            room, static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0),
            label->text());
        EXPECT_TRUE(room.contains(drawn)) << text << ": drawn at " << drawn.x() << ".." << drawn.right()
                                          << " in " << room.x() << ".." << room.right();
        // From left to right the order must be Acquire buttons, limit labels, curve.
        EXPECT_LT(label->geometry().right(), curve.left()) << text;
        EXPECT_GT(label->geometry().left(), acquire.right()) << text;
    }
    SaveScreenshot(dialog, "calibration-linear-limits");
}

TEST_F(CalDialogTest, LinearOkNeedsTwoPointsAndTheAddingStopsAtTwenty)
{
    CChannelCapInfo input = LinearInput();
    CLinearCalDialog dialog(&input, false, &doc, nullptr);
    dialog.CreateWindowPart();
    dialog.show();
    dialog.OnCalibrationXml(std::string());
    Press(dialog, CLinearCalDialog::IDC_ADD_POINT);
    // One point so far. OK can still be pressed, but it answers with a message instead of closing.
    EXPECT_FALSE(dialog.HasEnoughPoints());
    Press(dialog, IDOK);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, LoadString(IDS_CAL_TWO_POINTS));
    EXPECT_TRUE(dialog.isVisible()) << "stays open";
    // The refused OK must not release the document, or the dialog still on screen would get no
    // more answers.
    EXPECT_EQ(doc.GetCalibrationOwner(), &dialog);
    Press(dialog, CLinearCalDialog::IDC_ADD_POINT);
    EXPECT_TRUE(dialog.HasEnoughPoints()) << "two points";
    // Two points plus 24 presses would make 26, but the count stops at the limit. Press also
    // asserts that the Add button stays enabled, so the extra presses are simply ignored.
    for (int i = 0; i < 24; ++i)
        Press(dialog, CLinearCalDialog::IDC_ADD_POINT);
    EXPECT_EQ(dialog.Grid().GetPointCount(), kMaxCalPoints);
    Press(dialog, IDOK);
    // Still the one message from the first OK: reaching the limit brings up none.
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(dialog.result(), IDOK);
    // Closing with OK gives up the ownership.
    EXPECT_EQ(doc.GetCalibrationOwner(), nullptr);
}

TEST_F(CalDialogTest, LinearAcquireFillsTheRowBesideTheButtonAlsoWhenScrolled)
{
    CChannelCapInfo input = LinearInput();
    CLinearCalDialog dialog(&input, false, &doc, nullptr);
    dialog.CreateWindowPart();
    dialog.show();
    // Fifteen points, more than the ten Acquire buttons, so the grid can be scrolled and buttons
    // and rows no longer pair up by number.
    dialog.OnCalibrationXml(LinearText(15));
    QApplication::processEvents();
    ASSERT_EQ(dialog.Grid().GetPointCount(), 15);
    EXPECT_EQ(dialog.GetFirstAcquireRow(), 0);
    // The buttons stand beside the rows, as many as there are rows below the grid's top, at most ten.
    const int rowY = dialog.Grid().GetRowY(3 + dialog.Grid().GetFixedRowCount());
    // GetRowY counts the heading rows too, hence the added fixed row count. Adding the grid's own
    // y turns the row's position into the dialog's coordinates, in which the button's y is given.
    EXPECT_EQ(dialog.GetDlgItem(CLinearCalDialog::IDC_ACQUIRE_FIRST + 3)->y(), dialog.Grid().y() + rowY);
    EXPECT_TRUE(dialog.GetDlgItem(CLinearCalDialog::IDC_ACQUIRE_FIRST + 9)->isVisibleTo(&dialog));

    // Scrolled by five rows: each button fills the row it stands beside, whichever that is now.
    dialog.Grid().ScrollToPosition(0, 5 * dialog.Grid().GetRowHeight());
    QApplication::processEvents();
    // A lower bound instead of exactly 5 leaves room for where the grid really comes to rest.
    EXPECT_GE(dialog.GetFirstAcquireRow(), 4);
    const int third = CLinearCalDialog::IDC_ACQUIRE_FIRST + 2;
    // The row is found from positions on screen alone, without asking the dialog, and is then
    // compared with the dialog's own reckoning.
    int beside = -1;
    for (int row = 0; row < 15; ++row)
        if (dialog.Grid().y() + dialog.Grid().GetRowY(row + dialog.Grid().GetFixedRowCount()) ==
            dialog.GetDlgItem(third)->y())
            beside = row;
    // First row at least 4, plus 2 for the third button.
    ASSERT_GE(beside, 6);
    EXPECT_EQ(beside, dialog.GetFirstAcquireRow() + 2);
    dialog.OnRawValue(612.5f);
    // The label rounds 612.5 to 613, but the point takes the unrounded reading, as the check after
    // the press shows.
    EXPECT_EQ(dialog.GetDlgItemText(CLinearCalDialog::IDC_CURRENT_READING), "613");
    Press(dialog, third);
    EXPECT_EQ(dialog.Grid().GetPoint(beside).m_reading, 612.5f);
    // The neighbours keep the readings from LinearText, 100 times their row, so exactly one row
    // was filled.
    EXPECT_EQ(dialog.Grid().GetPoint(beside - 1).m_reading, 100.0f * (beside - 1));
    EXPECT_EQ(dialog.Grid().GetPoint(beside + 1).m_reading, 100.0f * (beside + 1));
}

TEST(LinearCalDialog, AcquiringIntoAnOpenEditKeepsTheNumberUnderADecimalComma)
{
    // Not part of the fixture above, since that one sets a locale with a decimal point.
    DisplayLocaleGuard shown(QLocale(QLocale::German, QLocale::Germany));
    CNyxarDoc doc;
    CChannelCapInfo input = LinearInput();
    CLinearCalDialog dialog(&input, false, &doc, nullptr);
    dialog.CreateWindowPart();
    dialog.show();
    dialog.OnCalibrationXml(LinearText(2));
    // Opens the reading cell of row 1 for editing, so the acquired number has to go into an open
    // edit as well as into the point.
    ASSERT_TRUE(dialog.Grid().SetCurrentDataCell(1, 1));
    dialog.OnRawValue(512.0f);
    Press(dialog, CLinearCalDialog::IDC_ACQUIRE_FIRST + 1);
    CALXCellCtrl* edit = dialog.Grid().GetCurrentCellCtrl();
    ASSERT_NE(edit, nullptr);
    // The edit must show the number in the display locale. With a point instead, "512.00" could be
    // read as 51200, because the point groups thousands in German.
    EXPECT_EQ(FromQString(edit->GetValue().m_text), "512,00");
    // Committing the edit reads back what was acquired, not a hundred times more.
    edit->SetModify(true);
    // The commit makes the grid parse the edit's text, so this checks writing and reading of the
    // number together.
    dialog.Grid().CommitPendingEdit();
    EXPECT_EQ(dialog.Grid().GetPoint(1).m_reading, 512.0f);
    EXPECT_EQ(CellText(dialog.Grid(), 1, 1), "512,00");
    // A text that is no number keeps the reading.
    TypeIntoCell(dialog.Grid(), 0, 1, "abc");
    // The value of row 1 from LinearText, 10 * 1. The helper takes the column before the row:
    // column 0 is the value, column 1 the reading.
    EXPECT_EQ(dialog.Grid().GetPoint(1).m_value, 10.0f);
    TypeIntoCell(dialog.Grid(), 0, 1, "12,5");
    EXPECT_EQ(dialog.Grid().GetPoint(1).m_value, 12.5f);
}

TEST_F(CalDialogTest, DeleteOverrideEmptiesThePointsAndLeavesOnlyCancel)
{
    CChannelCapInfo input = LinearInput();
    CLinearCalDialog dialog(&input, true, &doc, nullptr);
    dialog.CreateWindowPart();
    // The second constructor argument decides whether the button is there at all. Whether it is
    // enabled depends on the device's answer, so it stays disabled until a calibration arrives.
    EXPECT_TRUE(dialog.GetDlgItem(CLinearCalDialog::IDC_DELETE_OVERRIDE)->isVisibleTo(&dialog));
    EXPECT_FALSE(Enabled(dialog, CLinearCalDialog::IDC_DELETE_OVERRIDE));
    dialog.OnCalibrationXml(LinearText(3));
    EXPECT_EQ(dialog.GetDlgItemText(CLinearCalDialog::IDC_UPPER), "100.00 %");
    Press(dialog, CLinearCalDialog::IDC_DELETE_OVERRIDE);
    EXPECT_EQ(dialog.Grid().GetPointCount(), 0);
    // With no points there is nothing to send, so OK and the order buttons are disabled and only
    // Cancel closes the dialog.
    EXPECT_FALSE(Enabled(dialog, IDOK));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Enabled(dialog, CLinearCalDialog::IDC_LINEAR + i));
    Press(dialog, IDCANCEL);
    EXPECT_EQ(dialog.result(), IDCANCEL);
}

TEST_F(CalDialogTest, AFailedCheckShowsItsMessageAndKeepsThePointsBeforeIt)
{
    CChannelCapInfo input = LinearInput();
    CLinearCalDialog dialog(&input, false, &doc, nullptr);
    dialog.CreateWindowPart();
    // The wrong limit, 99 where the input has 100, stands after the points. Reading goes in the
    // order of the text, so the point is already in the grid when the check fails.
    dialog.OnCalibrationXml("<CALIBRATION><CHANNEL>3</CHANNEL><TYPE>1</TYPE><POINTS><POINT><VALUE>1</VALUE>"
                            "</POINT></POINTS><UPPER>99</UPPER></CALIBRATION>");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, LoadString(IDS_CAL_SETTINGS_MISMATCH));
    EXPECT_EQ(dialog.Grid().GetPointCount(), 1);
    // A refused calibration must not be drawn.
    EXPECT_FALSE(dialog.Curve().HasData());
}

TEST_F(CalDialogTest, StepDialogShowsTheLabelsWithTheDevicesReadings)
{
    CChannelCapInfo input = StepInput();
    CStepCalDialog dialog(&input, true, &doc, nullptr);
    dialog.CreateWindowPart();
    dialog.show();
    // The rows appear only once the device has answered.
    EXPECT_EQ(dialog.Grid().GetStepCount(), 0);
    // Differs from the input on purpose: three readings for two steps, and a label "Dark" that the
    // input does not know. The reading 9 and the label are both ignored.
    dialog.OnCalibrationXml("<CALIBRATION><CHANNEL>7</CHANNEL><TYPE>2</TYPE><RANGE>5.000000</RANGE><STEPS>"
                            "<STEP>0.02</STEP><STEP>4.8</STEP><STEP>9</STEP></STEPS><LABELS><LABEL>Dark</LABEL>"
                            "</LABELS></CALIBRATION>");
    EXPECT_EQ(CellText(dialog.Grid(), 0, 0), "Off");
    // CellText takes the column before the row, so this is the reading of the first step.
    EXPECT_EQ(CellText(dialog.Grid(), 1, 0), "0.02");
    EXPECT_EQ(CellText(dialog.Grid(), 0, 1), "On");
    EXPECT_EQ(CellText(dialog.Grid(), 1, 1), "4.80");
    EXPECT_TRUE(Enabled(dialog, CStepCalDialog::IDC_DELETE_OVERRIDE));
    // As many Acquire buttons as steps: two are shown, the third is hidden.
    EXPECT_TRUE(dialog.GetDlgItem(CStepCalDialog::IDC_ACQUIRE_FIRST + 1)->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.GetDlgItem(CStepCalDialog::IDC_ACQUIRE_FIRST + 2)->isVisibleTo(&dialog));
    // The label keeps three significant digits, so 0.0042 becomes "0.00420" and 4.8 becomes
    // "4.80". Zero is shown as a bare "0".
    for (const auto& [reading, shown] : {std::pair{0.0042f, "0.00420"}, std::pair{4.8f, "4.80"}, std::pair{0.0f, "0"}})
    {
        dialog.OnRawValue(reading);
        EXPECT_EQ(FromQString(dialog.GetDlgItemText(CStepCalDialog::IDC_CURRENT_READING)), shown);
    }
    dialog.OnRawValue(3.25f);
    Press(dialog, CStepCalDialog::IDC_ACQUIRE_FIRST);
    // Only the first step takes the new reading. The second keeps the one from the device.
    EXPECT_EQ(dialog.Grid().Readings(), (std::vector<float>{3.25f, 4.8f}));
    // The text sent carries the input's labels, not the device's.
    const std::string text = dialog.BuildCalibrationXml();
    EXPECT_NE(text.find("<LABELS><LABEL>Off</LABEL><LABEL>On</LABEL></LABELS>"), std::string::npos) << text;
    Press(dialog, CStepCalDialog::IDC_DELETE_OVERRIDE);
    // Unlike the linear dialog, which loses its points, the step dialog keeps its rows and labels
    // and sets the readings to 0.
    EXPECT_EQ(dialog.Grid().Readings(), (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(CellText(dialog.Grid(), 0, 1), "On");
    EXPECT_FALSE(Enabled(dialog, IDOK));
}

// A reading far beyond any sensor's (from the device's text, from the device, or typed) shows whole in its
// column and label, and what OK sends reads back as a number.
TEST_F(CalDialogTest, AHugeStepReadingShowsWholeAndIsSentAsANumber)
{
    CChannelCapInfo input = StepInput();
    CStepCalDialog dialog(&input, false, &doc, nullptr);
    dialog.CreateWindowPart();
    dialog.show();
    // 1e40 is too large for a float and -1e400 even for a double. The first is held to the largest
    // float, shown as 3.40e+38. The second only has to be read without harm, since the next line
    // types over it.
    dialog.OnCalibrationXml("<CALIBRATION><CHANNEL>7</CHANNEL><TYPE>2</TYPE><RANGE>5.000000</RANGE><STEPS>"
                            "<STEP>1e40</STEP><STEP>-1e400</STEP></STEPS></CALIBRATION>");
    TypeIntoCell(dialog.Grid(), 1, 1, "2.5e20");
    dialog.OnRawValue(-1.5e12f);
    const struct
    {
        QString shown;
        // Taken from the column or label at the moment of the check, because the column's width
        // may follow its text.
        int width; // what the text has to fit in
        const char* expected;
    } cases[] = {
        {ToQString(CellText(dialog.Grid(), 1, 0)), dialog.Grid().GetColumnWidth(1, 0), "3.40e+38"},
        {ToQString(CellText(dialog.Grid(), 1, 1)), dialog.Grid().GetColumnWidth(1, 1), "2.50e+20"},
        {dialog.GetDlgItemText(CStepCalDialog::IDC_CURRENT_READING),
         dialog.GetDlgItem(CStepCalDialog::IDC_CURRENT_READING)->width(), "-1.50e+12"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(FromQString(c.shown), c.expected);
        // Four pixels are kept free, so the text does not fill the room to its edge.
        EXPECT_LT(dialog.fontMetrics().horizontalAdvance(c.shown), c.width - 4) << c.expected;
    }
    const std::string text = dialog.BuildCalibrationXml();
    // "inf" is not a number that a reader of the text could rely on, so an unbounded value must
    // not get into it.
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    std::vector<float> readings(2, 0.0f);
    ReadStepCalibrationXml(text, input, readings);
    // Exact equality means that the text carries enough digits to restore even the largest float.
    EXPECT_EQ(readings, (std::vector<float>{FLT_MAX, 2.5e20f}));
}

TEST_F(CalDialogTest, TheDocumentHandsTheDevicesAnswersToItsOwner)
{
    CChannelCapInfo input = StepInput();
    CStepCalDialog dialog(&input, false, &doc, nullptr);
    dialog.CreateWindowPart();
    // The message carries a bare pointer while the lambda keeps the ownership. The info is
    // destroyed when the lambda returns, so nothing may hold on to it after the call.
    const auto deliver = [&](std::unique_ptr<SCalInfo> info)
    { doc.OnDataThreadMessage(DTN_CAL_INFO, reinterpret_cast<LPARAM>(info.get())); };
    // A text for another input is not this dialog's.
    deliver(std::make_unique<SCalInfo>(SCalInfo::kChannelText, 8, "", 0.0f));
    // Channel 8 is not this dialog's input 7, so the grid stays empty.
    EXPECT_EQ(dialog.Grid().GetStepCount(), 0);
    deliver(std::make_unique<SCalInfo>(SCalInfo::kChannelText, 7, "", 0.0f));
    // The empty text for input 7 is enough to build the rows, since the labels come from the
    // input.
    EXPECT_EQ(dialog.Grid().GetStepCount(), 2);
    deliver(std::make_unique<SCalInfo>(SCalInfo::kReading, 0, "", 1.5f));
    // A reading is delivered with channel 0 and is accepted all the same: it is passed to
    // whichever dialog owns the calibration.
    EXPECT_EQ(dialog.GetCurrentReading(), 1.5f);
    Press(dialog, IDCANCEL);
    EXPECT_EQ(doc.GetCalibrationOwner(), nullptr);
    deliver(std::make_unique<SCalInfo>(SCalInfo::kReading, 0, "", 2.5f));
    // After Cancel there is no owner, so the value 2.5 is dropped and the dialog keeps its last
    // reading.
    EXPECT_EQ(dialog.GetCurrentReading(), 1.5f);
}

namespace
{
// The dialogs against the simulated amplifier, through the document and its data thread.
class CalibrationDeviceTest : public DocumentTest
{
protected:
    // Callers wrap this in ASSERT_NO_FATAL_FAILURE, because a failed assertion in here would
    // otherwise end only this function and the test would run on without a device.
    void Connect()
    {
        ASSERT_TRUE(doc.OnOpenDocument(Write("Calibration.xml", ConfigurationWithDevice(SimInputsXml()))));
        SettleDocument();
        PumpDocument();
        // Without the data thread the dialogs' requests would go nowhere, and the checks that
        // follow would say nothing about the device.
        ASSERT_NE(doc.GetDataThread(), nullptr);
    }
    // The amplifier's input of that name, as the physical-inputs grid holds it.
    CChannelCapInfo Input(const std::string& name)
    {
        XmlDocument capabilities;
        EXPECT_TRUE(capabilities.LoadXml(doc.GetDeviceCapabilities()));
        for (const XmlNode& channel : capabilities.SelectNodes("//CHANNEL"))
            if (channel.ChildElement("NAME").Text() == name)
                return CChannelCapInfo(channel);
        // Records the failure. The value returned after it only satisfies the return type.
        ADD_FAILURE() << name;
        return CChannelCapInfo(capabilities.DocumentElement());
    }
    // Half a second of the device's calibration poll.
    void NextReading()
    {
        // The test moves the clock instead of waiting. The repeated settling lets the reading
        // travel from the data thread through the document to the dialog.
        clock->Advance(500);
        for (int i = 0; i < 3; ++i)
            SettleDocument();
    }

    ScriptedModalHandler boxes;
    ScopedModalHandler scope{boxes};
    DisplayLocaleGuard shown{QLocale::c()};
};
} // namespace

TOLVANE_THREADED_SUITE(CalibrationDeviceTest);

TEST_F(CalibrationDeviceTest, LinearCalibrationIsSentAndReadBack)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    CChannelCapInfo spo2 = Input("SpO2");
    {
        // The inner block destroys this dialog before the next one is opened, so the second can
        // only know what the device sends back.
        CLinearCalDialog dialog(&spo2, true, &doc, nullptr);
        dialog.CreateWindowPart();
        dialog.show();
        SettleDocument();
        // The device holds no override: no points, and the live readings run.
        EXPECT_EQ(dialog.Grid().GetPointCount(), 0);
        NextReading();
        EXPECT_FALSE(dialog.GetDlgItemText(CLinearCalDialog::IDC_CURRENT_READING).isEmpty());
        Press(dialog, CLinearCalDialog::IDC_ADD_POINT);
        Press(dialog, CLinearCalDialog::IDC_ADD_POINT);
        // The values of the two points, in column 0 of rows 0 and 1.
        TypeIntoCell(dialog.Grid(), 0, 0, "0");
        TypeIntoCell(dialog.Grid(), 0, 1, "100");
        QApplication::processEvents();
        // The live reading is not known in advance, so it is noted just before the button takes it
        // over. The second point then gets a made-up reading 500 higher.
        const float reading0 = dialog.GetCurrentReading();
        Press(dialog, CLinearCalDialog::IDC_ACQUIRE_FIRST);
        dialog.OnRawValue(reading0 + 500.0f);
        Press(dialog, CLinearCalDialog::IDC_ACQUIRE_FIRST + 1);
        EXPECT_EQ(dialog.Grid().GetPoint(0).m_reading, reading0);
        EXPECT_TRUE(dialog.Curve().HasData()) << "the curve refits on acquiring";
        // The line runs from value 0 at reading0 to 100 at reading0 + 500, so halfway, at + 250,
        // it must give 50. The tolerance allows for rounding in the fit.
        EXPECT_NEAR(dialog.Curve().EvalValue(reading0 + 250.0f), 50.0f, 0.01);
        Press(dialog, IDOK);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(dialog.result(), IDOK);
        // Lets the device take in the calibration before the dialog is opened again.
        SettleDocument();
    }
    // Reopened, the dialog reads the override back.
    CLinearCalDialog again(&spo2, true, &doc, nullptr);
    again.CreateWindowPart();
    SettleDocument();
    ASSERT_EQ(again.Grid().GetPointCount(), 2);
    EXPECT_EQ(again.Grid().GetPoint(1).m_value, 100.0f);
    // This time the device holds an override, so there is something to delete.
    EXPECT_TRUE(again.GetDlgItem(CLinearCalDialog::IDC_DELETE_OVERRIDE)->isEnabled());
    SaveScreenshot(again, "calibration-linear");
    // Deleting the override leaves the device without one.
    Press(again, CLinearCalDialog::IDC_DELETE_OVERRIDE);
    // Cancel does not take the deletion back: it was sent when the button was pressed.
    Press(again, IDCANCEL);
    SettleDocument();
    CLinearCalDialog third(&spo2, false, &doc, nullptr);
    third.CreateWindowPart();
    SettleDocument();
    // Asked afresh, the device again answers without points.
    EXPECT_EQ(third.Grid().GetPointCount(), 0);
}

TEST_F(CalibrationDeviceTest, StepCalibrationIsSentWithTheInputsLabels)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    CChannelCapInfo position = Input("Position");
    {
        CStepCalDialog dialog(&position, true, &doc, nullptr);
        dialog.CreateWindowPart();
        dialog.show();
        SettleDocument();
        // The rows come from the five steps of the input, although the device holds no calibration
        // for it.
        ASSERT_EQ(dialog.Grid().GetStepCount(), 5);
        EXPECT_EQ(CellText(dialog.Grid(), 0, 0), "Right");
        // The button exists because of the constructor argument, but without an override it stays
        // disabled.
        EXPECT_FALSE(dialog.GetDlgItem(CStepCalDialog::IDC_DELETE_OVERRIDE)->isEnabled());
        NextReading();
        EXPECT_FALSE(dialog.GetDlgItemText(CStepCalDialog::IDC_CURRENT_READING).isEmpty());
        // A made-up reading, so the value to expect later is known. The third button writes it to
        // the step with index 2.
        dialog.OnRawValue(1.25f);
        Press(dialog, CStepCalDialog::IDC_ACQUIRE_FIRST + 2);
        Press(dialog, IDOK);
        SettleDocument();
    }
    CStepCalDialog again(&position, true, &doc, nullptr);
    again.CreateWindowPart();
    again.show();
    SettleDocument();
    // The steps that were never acquired are sent as 0 and come back as 0.
    EXPECT_EQ(again.Grid().Readings(), (std::vector<float>{0, 0, 1.25f, 0, 0}));
    EXPECT_TRUE(again.GetDlgItem(CStepCalDialog::IDC_DELETE_OVERRIDE)->isEnabled());
    SaveScreenshot(again, "calibration-step");
}

namespace
{
// Runs the program as with TOLVANE_ACQUISITION=1 (or without it) for one test.
class AcquisitionEnvironment
{
public:
    explicit AcquisitionEnvironment(bool on)
    {
        // Copied into a string, because the pointer from getenv may no longer hold once the
        // environment is changed.
        if (const char* value = std::getenv("TOLVANE_ACQUISITION"))
            m_previous = value;
        if (on)
            setenv("TOLVANE_ACQUISITION", "1", 1);
        else
            unsetenv("TOLVANE_ACQUISITION");
    }
    // Puts the earlier state back, so the setting does not reach the tests that run later in the
    // same process.
    ~AcquisitionEnvironment()
    {
        if (m_previous)
            setenv("TOLVANE_ACQUISITION", m_previous->c_str(), 1);
        else
            unsetenv("TOLVANE_ACQUISITION");
    }

private:
    // Empty when the variable was not set, which is different from set to an empty text. The
    // destructor needs this to choose between setting and removing it.
    std::optional<std::string> m_previous;
};

// Row of the first input with that name, or -1 when there is none.
int RowNamed(CPhysInputCtrl& grid, const std::string& name)
{
    for (int row = 0; row < grid.RowCount(); ++row)
        if (grid.Row(row).GetName() == name)
            return row;
    return -1;
}

// The result points into the vector passed in, so it may be used only while that vector lives. It
// is null when the command is absent.
const SMenuCommand* FindCommand(const std::vector<SMenuCommand>& commands, int id)
{
    const auto found = std::find_if(commands.begin(), commands.end(), [id](const SMenuCommand& c) { return c.id == id; });
    return found == commands.end() ? nullptr : &*found;
}
} // namespace

TEST(PhysInputCalibration, CalibrateInputOpensTheDialogOfTheInputsType)
{
    CPhysInputCtrl grid(nullptr);
    grid.LoadCapabilities(PsgCapabilities());
    {
        // The block ends this setting before the next one begins, so the two do not overlap.
        AcquisitionEnvironment off(false);
        grid.SetContextRow(RowNamed(grid, "SpO2"));
        // Without acquisition the command is missing from the menu altogether, not just disabled.
        EXPECT_EQ(FindCommand(grid.GetContextMenuCommands(), CPhysInputCtrl::ID_CALIBRATE_INPUT), nullptr);
    }
    AcquisitionEnvironment on(true);
    // Gives the input limits and a unit, so that it counts as linear and is offered calibration.
    // CPAP Flow is left as it is and is not offered.
    grid.Row(RowNamed(grid, "CPAP Pressure")).SetLinear(20, 0, "cmH2O");
    struct Case
    {
        const char* input;
        bool offered;
        // What the user answers to the warning. In the rows that expect no warning it is never
        // used.
        int warningAnswer;
        std::vector<std::string> shown; // the dialogs, in order
        // Also says whether the calibration dialog offers Delete Override. It is false for the
        // cancelled SpO2 case, because there no calibration dialog opens that could offer it.
        bool preCalibrated;
    };
    const Case cases[] = {
        {"F3", false, IDOK, {}, false},
        {"CPAP Flow", false, IDOK, {}, false},
        {"CPAP Pressure", true, IDOK, {"linear"}, false},
        {"SpO2", true, IDOK, {"warning", "linear"}, true},
        {"SpO2", true, IDCANCEL, {"warning"}, false},
        {"Position", true, IDOK, {"warning", "step"}, true},
    };
    for (const Case& c : cases)
    {
        grid.SetContextRow(RowNamed(grid, c.input));
        const std::vector<SMenuCommand> commands = grid.GetContextMenuCommands();
        // With acquisition on, the command is in the menu for every input. For those that cannot
        // be calibrated it is there but disabled.
        ASSERT_EQ(commands.size(), 6u);
        EXPECT_EQ(commands.back().id, CPhysInputCtrl::ID_CALIBRATE_INPUT);
        EXPECT_STREQ(commands.back().text, "Calibrate &Input...");
        EXPECT_EQ(commands.back().enabled, c.offered) << c.input;

        ScriptedModalHandler boxes;
        ScopedModalHandler scope(boxes);
        std::vector<std::string> shown;
        bool deleteOffered = false;
        // Stands in for the user: notes which dialog opens, answers it, and lets the command go
        // on. The notes are compared once the command has returned.
        boxes.dialogAnswer = [&](QDialog& dialog)
        {
            if (dynamic_cast<CCalInternalWarningDialog*>(&dialog))
            {
                shown.push_back("warning");
                return c.warningAnswer;
            }
            auto* calibration = dynamic_cast<CBCGPDialog*>(&dialog);
            // The two dialogs have their own ids for the delete button, so the right one is chosen
            // by the dialog's type.
            const int deleteId = dynamic_cast<CLinearCalDialog*>(&dialog) ? CLinearCalDialog::IDC_DELETE_OVERRIDE
                                                                           : CStepCalDialog::IDC_DELETE_OVERRIDE;
            shown.push_back(dynamic_cast<CLinearCalDialog*>(&dialog) ? "linear"
                            : dynamic_cast<CStepCalDialog*>(&dialog) ? "step"
                                                                      : "other");
            // Asks whether the button would show within its dialog, so the answer holds even if
            // the dialog itself is not on screen. The null check comes first, as a dialog of
            // another kind has no such button.
            deleteOffered = calibration && calibration->GetDlgItem(deleteId)->isVisibleTo(calibration);
            // Calibration dialogs are cancelled each time, since the test only asks which ones
            // open.
            return IDCANCEL;
        };
        // Sent for the disabled inputs too: even then, F3 and CPAP Flow must open no dialog.
        grid.OnCommand(CPhysInputCtrl::ID_CALIBRATE_INPUT);
        EXPECT_EQ(shown, c.shown) << c.input;
        EXPECT_EQ(deleteOffered, c.preCalibrated) << c.input;
    }
}
