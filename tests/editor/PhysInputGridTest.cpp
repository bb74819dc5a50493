// The physical-inputs grid over the simulated amplifier's capabilities.
#include "editor/DataTypeInputCtrl.h"
#include "editor/LinearChannelDialog.h"
#include "editor/PhysInputCtrl.h"
#include "editor/StepChannelDialog.h"
#include "platform/ModalService.h"
#include "recording/ChannelList.h"
#include "recording/RecordingConfig.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/testmain/LocaleGuard.h"
#include "tests/testmain/TempHome.h"

#include <QPushButton>
#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{
// Cells() walks the columns from kNumber to kImpedance inclusive, so these values must stay
// contiguous and in display order. A new column also lengthens each seven-string row expectation
// below.
constexpr int kNumber = 0;
constexpr int kNameCol = 1;
constexpr int kDataType = 2;
constexpr int kRateCol = 3;
constexpr int kRangeCol = 4;
constexpr int kFilterCol = 5;
constexpr int kImpedance = 6;

// Rows of the simulated amplifier (capability id = row).
constexpr int kF3Row = 0;
// Row indexes count from 0, while the number column shows the id plus one: row 17 reads "18" and
// row 22 reads "23*".
constexpr int kChin1 = 10;
constexpr int kAirflowRow = 17;
constexpr int kSpO2Row = 22;
constexpr int kPosition = 24;
constexpr int kLight = 25;
constexpr int kCpapPressure = 26;
constexpr int kSpare1 = 28;

// EEG fits the EEG inputs (200 Hz, 500 uV, 0.3 Hz); Breath fits the DC inputs.
const std::string kDataTypes = "<DATATYPES>"
                               "<DATATYPE><NAME>EEG</NAME><SAMPLERATE>200</SAMPLERATE><RANGE>0.0005</RANGE>"
                               "<HPFILTER>0.3</HPFILTER></DATATYPE>"
                               "<DATATYPE><NAME>Breath</NAME><SAMPLERATE>50</SAMPLERATE><RANGE>2.5</RANGE>"
                               "<HPFILTER>0.05</HPFILTER></DATATYPE>"
                               "</DATATYPES>";

// Builds one grid on a visible host widget and fills it from the simulated device, so each test
// starts from the device defaults. Tests edit through cells or menu commands, then read back the
// cell text, the written XML, the recorded message boxes or the calls that reached the fake frame.
class PhysInputGridTest : public ::testing::Test
{
protected:
    PhysInputGridTest()
    {
        // Routes the fake frame's question about physical names back to the grid under test. The
        // lambda holds this rather than a copy, so it sees names as they are when the question is
        // asked.
        frame.physical = [this](const std::string& name) { return grid.IsNameInUse(name); };
        grid.Create(0x200, 0x10000000, QRect(0, 0, 600, 400), &host, 0);
        host.resize(600, 400);
        host.show();
        grid.LoadCapabilities(PsgCapabilities());
    }

    std::vector<std::string> Cells(int row)
    {
        // Gives the row as seven strings from left to right, so one ElementsAre shows the effect
        // of an edit on neighbouring columns too.
        std::vector<std::string> cells;
        for (int column = kNumber; column <= kImpedance; ++column)
            cells.push_back(CellText(grid, column, row));
        return cells;
    }

    // The CHANNEL element of one input as the section writes it.
    std::string Channel(int row)
    {
        // Parses the whole section and picks the element by position. That works because the
        // section holds one CHANNEL per input in row order, inputs that are off included. A row
        // past the end gives an empty string, so the comparison fails instead of reading outside
        // the vector.
        XmlDocument document;
        EXPECT_TRUE(document.LoadXml(grid.CreateChannelsNode()));
        const std::vector<XmlNode> channels = document.DocumentElement().ChildElements();
        return row < static_cast<int>(channels.size()) ? channels[static_cast<std::size_t>(row)].Xml() : "";
    }

    // Cells are shown as a point locale shows them; the files are written under the run's own locale.
    DisplayLocaleGuard shown{QLocale::c()};
    TempHome home;
    // The scripted handler is declared before the scope that refers to it, so it outlives the
    // scope when members are destroyed in reverse order.
    ScriptedModalHandler boxes;
    ScopedModalHandler scope{boxes};
    FakeFrameNotifier frame;
    QWidget host;
    // Declared last, so it is destroyed first, while the frame it points to and the host it was
    // created on still exist. A Qt parent deletes the children it still has, which must not happen
    // to a widget that is a plain member.
    CPhysInputCtrl grid{&frame};
};
} // namespace

TEST_F(PhysInputGridTest, OneRowPerInputWithTheDevicesDefaults)
{
    // An assertion that stops the test, because the row constants used below mean nothing if the
    // count is off.
    ASSERT_EQ(grid.RowCount(), static_cast<int>(PsgDeviceModel().inputs.size()));
    EXPECT_EQ(grid.GetRowCount(), grid.RowCount());
    // The range is held in volts and shown with a prefix, so 0.0002 V reads "200 uV". The star
    // after a number marks an input with an upper/lower or step type: SpO2 and Position carry it,
    // F3 and Spare 1 do not.
    EXPECT_THAT(Cells(kF3Row), ElementsAre("1", "F3", "(none)", "100", "200 uV", "0.00", "Yes"));
    EXPECT_THAT(Cells(kSpO2Row), ElementsAre("23*", "SpO2", "(none)", "10", "100 %", "0.00", "No"));
    EXPECT_THAT(Cells(kPosition), ElementsAre("25*", "Position", "(none)", "10", "5", "0.00", "No"));
    EXPECT_THAT(Cells(kSpare1), ElementsAre("29", "Spare 1", "(none)", "Off", "500 uV", "0.00", "No"));
    // Loading the defaults must not put up a message box; a box here would mean the grid
    // complained about the device's own values.
    EXPECT_TRUE(boxes.boxes.empty());

    // An input that is off is grey all along; impedance is always light grey.
    EXPECT_EQ(grid.GetCellColours(kNameCol, kSpare1)->m_cellText, 0x606060);
    EXPECT_EQ(grid.GetCellColours(kImpedance, kF3Row)->m_cellText, 0xA4A4A4);
    // The comparison is with the grid's current default colour instead of a fixed number, so it
    // holds whatever that default is.
    EXPECT_EQ(grid.GetCellColours(kRateCol, kF3Row)->m_cellText, grid.GetColours().m_cellText);
}

TEST_F(PhysInputGridTest, EditsChooseOnlyWhatTheInputOffers)
{
    // An input that is off still offers its full list of rates, which is how it gets switched on
    // again.
    EXPECT_THAT(ListItems(grid, kRateCol, kSpare1), ElementsAre("Off", "10", "50", "100", "200", "500"));
    EXPECT_THAT(ListItems(grid, kRangeCol, kChin1), ElementsAre("200 uV", "500 uV", "1 mV"));
    EXPECT_THAT(ListItems(grid, kFilterCol, kChin1), ElementsAre("1.00", "5.00", "10.00"));
    // One filter: no list to choose from.
    EXPECT_TRUE(ListItems(grid, kFilterCol, kCpapPressure).empty());
    // No data types have been loaded yet, so the list holds just the entry for having none.
    EXPECT_THAT(ListItems(grid, kDataType, kF3Row), ElementsAre("(none)"));

    // Choosing a rate for an input that was off turns it on; the cell goes from "Off" to "200".
    ChooseInCell(grid, kRateCol, kSpare1, "200");
    EXPECT_EQ(CellText(grid, kRateCol, kSpare1), "200");
    ChooseInCell(grid, kFilterCol, kChin1, "10.00");
    EXPECT_EQ(CellText(grid, kFilterCol, kChin1), "10.00");
    // Two separate flags: one says there is something to save, the other that a channel list built
    // earlier no longer matches the grid.
    EXPECT_TRUE(grid.IsModified());
    EXPECT_TRUE(grid.IsChannelListChanged());
}

TEST_F(PhysInputGridTest, DataTypesAreOfferedWhereTheyFit)
{
    // A data type is offered where the input has its rate, range and filter. EEG asks for 200 Hz,
    // 0.0005 V and 0.3 Hz, which F3 has and Airflow does not; SpO2 fits neither type.
    grid.ApplyDataTypes(kDataTypes);
    EXPECT_THAT(ListItems(grid, kDataType, kF3Row), ElementsAre("(none)", "EEG"));
    EXPECT_THAT(ListItems(grid, kDataType, kAirflowRow), ElementsAre("(none)", "Breath"));
    EXPECT_THAT(ListItems(grid, kDataType, kSpO2Row), ElementsAre("(none)"));

    // Choosing a data type overwrites three cells at once: F3 goes from 100, "200 uV" and "0.00"
    // to 200, "500 uV" and "0.30". The name and the impedance cell stay.
    ChooseInCell(grid, kDataType, kF3Row, "EEG");
    EXPECT_THAT(Cells(kF3Row), ElementsAre("1", "F3", "EEG", "200", "500 uV", "0.30", "Yes"));
    // Values that come from a data type get their own text colour, while the name in the same row
    // keeps the default one.
    EXPECT_EQ(grid.GetCellColours(kRangeCol, kF3Row)->m_cellText, 0xFF6060);
    EXPECT_EQ(grid.GetCellColours(kNameCol, kF3Row)->m_cellText, grid.GetColours().m_cellText);

    // Values of its own drop the data type; "(none)" keeps the values.
    ChooseInCell(grid, kRateCol, kF3Row, "500");
    // Changing the rate alone breaks the match with EEG, so the name falls back to "(none)", yet
    // the range EEG brought stays at "500 uV".
    EXPECT_EQ(CellText(grid, kDataType, kF3Row), "(none)");
    EXPECT_EQ(CellText(grid, kRangeCol, kF3Row), "500 uV");
    // Choosing EEG again puts the rate back from 500 to 200. The step to "(none)" then has a value
    // to keep that differs from the device default of 100.
    ChooseInCell(grid, kDataType, kF3Row, "EEG");
    ChooseInCell(grid, kDataType, kF3Row, "(none)");
    EXPECT_EQ(CellText(grid, kRateCol, kF3Row), "200");

    // An edited data type is re-applied: a new range re-selects, a rename or a range the input lacks drops
    // it.
    ChooseInCell(grid, kDataType, kF3Row, "EEG");
    // Both inputs need a data type before the new definitions arrive, so that one can follow its
    // type and the other can lose it.
    ChooseInCell(grid, kDataType, kAirflowRow, "Breath");
    grid.ApplyDataTypes(
        "<DATATYPES><DATATYPE><NAME>EEG</NAME><SAMPLERATE>200</SAMPLERATE><RANGE>0.001</RANGE>"
        "<HPFILTER>0.3</HPFILTER></DATATYPE><DATATYPE><NAME>Breathing</NAME><SAMPLERATE>50"
        "</SAMPLERATE><RANGE>2.5</RANGE><HPFILTER>0.05</HPFILTER></DATATYPE></DATATYPES>");
    // EEG is found again by name and its new range of 0.001 V is taken over as "1 mV". Breath no
    // longer exists under that name, so Airflow loses the type but keeps its "2.5 V".
    EXPECT_EQ(CellText(grid, kDataType, kF3Row), "EEG");
    EXPECT_EQ(CellText(grid, kRangeCol, kF3Row), "1 mV");
    EXPECT_EQ(CellText(grid, kDataType, kAirflowRow), "(none)");
    EXPECT_EQ(CellText(grid, kRangeCol, kAirflowRow), "2.5 V");

    // A text that is not XML offers nothing new and leaves the inputs as they are.
    grid.SetModified(false);
    // The element is never closed, so parsing fails. The modified flag was cleared just before, so
    // an edit made by this call would show.
    grid.ApplyDataTypes("<DATATYPES>");
    EXPECT_FALSE(grid.IsModified());
    EXPECT_EQ(CellText(grid, kDataType, kF3Row), "EEG");
}

TEST_F(PhysInputGridTest, NamesAreCheckedAgainstEveryInput)
{
    // Stands for a name held by the user inputs, which the physical grid can learn of through the
    // frame alone.
    frame.userInputs = {"Snoring"};
    struct Case
    {
        const char* typed;
        const char* message; // null: taken
        const char* name;
    };
    // The cases run in order on the same row. The refused ones leave "F3" in place, so retyping
    // "F3" shows that an input does not clash with itself. "c3" is accepted although C3 exists, so
    // the comparison is case-sensitive.
    const Case cases[] = {
        {"", "An input name cannot be blank.", "F3"},
        {"C3", "The specified input name already exists!", "F3"},
        {"Snoring", "The specified input name already exists!", "F3"},
        {"F3", nullptr, "F3"},
        {"c3", nullptr, "c3"},
        {"Frontal", nullptr, "Frontal"},
    };
    for (const Case& c : cases)
    {
        // The handler collects boxes across calls; without clearing, the count of one below would
        // include earlier cases.
        boxes.boxes.clear();
        TypeIntoCell(grid, kNameCol, kF3Row, c.typed);
        EXPECT_EQ(grid.Row(kF3Row).GetName(), c.name) << c.typed;
        if (c.message)
        {
            // Must stop the test on a mismatch, since the next line indexes the first box.
            ASSERT_EQ(boxes.boxes.size(), 1u) << c.typed;
            EXPECT_EQ(boxes.boxes[0].text, c.message);
        }
        else
            EXPECT_TRUE(boxes.boxes.empty()) << c.typed;
    }
}

TEST_F(PhysInputGridTest, ChannelsWrittenPerType)
{
    grid.ApplyDataTypes(kDataTypes);
    ChooseInCell(grid, kDataType, kF3Row, "EEG");
    // The DATATYPE element appears only for an input that has one; compare SpO2 and Light below.
    // Numbers are written in the base unit, so the cell "500 uV" becomes 0.0005 with unit V.
    EXPECT_EQ(Channel(kF3Row), "<CHANNEL><DATATYPE>EEG</DATATYPE><NAME>F3</NAME><ID>0</ID><TYPE>0</TYPE>"
                               "<SAMPLERATE>200</SAMPLERATE><UNIT>V</UNIT><HPFILTER>0.3</HPFILTER>"
                               "<RANGE>0.0005</RANGE></CHANNEL>");
    // Type 1 adds UPPER and LOWER after the common elements.
    EXPECT_EQ(Channel(kSpO2Row),
              "<CHANNEL><NAME>SpO2</NAME><ID>22</ID><TYPE>1</TYPE><SAMPLERATE>10</SAMPLERATE>"
              "<UNIT>%</UNIT><HPFILTER>0</HPFILTER><RANGE>100</RANGE><UPPER>100</UPPER>"
              "<LOWER>0</LOWER></CHANNEL>");
    // Type 2 adds the STEPS list instead of limits, and this input, having no unit, gets no UNIT
    // element.
    EXPECT_EQ(Channel(kLight),
              "<CHANNEL><NAME>Light</NAME><ID>25</ID><TYPE>2</TYPE><SAMPLERATE>10</SAMPLERATE>"
              "<HPFILTER>0</HPFILTER><RANGE>5</RANGE><STEPS><STEP>Off</STEP><STEP>On</STEP>"
              "</STEPS></CHANNEL>");
    // An input that is off is written all the same, with rate 0.
    EXPECT_THAT(Channel(kSpare1), HasSubstr("<SAMPLERATE>0</SAMPLERATE>"));
}

TEST_F(PhysInputGridTest, TheSectionReadsBackAsItWasWritten)
{
    // The edits that follow cover a data type, a rate, a name, linear limits and step names, so a
    // field lost in either direction shows up as a text difference.
    grid.ApplyDataTypes(kDataTypes);
    ChooseInCell(grid, kDataType, kF3Row, "EEG");
    ChooseInCell(grid, kRateCol, kSpare1, "50");
    TypeIntoCell(grid, kNameCol, kChin1, "Chin");
    grid.Row(kCpapPressure).SetLinear(20, -2.5f, "cmH2O");
    grid.Row(kAirflowRow).SetStepNames({"In", "Out"});
    grid.Row(kAirflowRow).SetType(2);
    const std::string written = grid.CreateChannelsNode();
    // The data types go in front of the channels, because the file has to be a whole configuration
    // and not just the section.
    const std::string path = home.WriteFile("c.xml", ConfigurationWithDevice(kDataTypes + written));

    // A second grid that knows nothing of the edits and never gets a window. Whatever matches the
    // written text beyond the defaults must therefore have come from the file.
    CPhysInputCtrl reread(&frame);
    reread.LoadCapabilities(PsgCapabilities());
    EXPECT_TRUE(reread.ReloadFromConfiguration(kDataTypes, path));
    EXPECT_EQ(reread.CreateChannelsNode(), written);
    // Reading a file is not an edit, so nothing needs saving, but the inputs have changed for
    // whoever builds the channel list.
    EXPECT_FALSE(reread.IsModified());
    EXPECT_TRUE(reread.IsChannelListChanged());
}

TEST_F(PhysInputGridTest, SavedSettingsTheDeviceDoesNotHave)
{
    const std::string defaults = grid.CreateChannelsNode();
    // Rates, ranges and filters the device does not offer are the file's own, kept and written as it holds
    // them; what the page cannot hold at all is named for the save to say.
    std::string kept = defaults;
    const std::string f3 =
        "<SAMPLERATE>100</SAMPLERATE><UNIT>V</UNIT><HPFILTER>0</HPFILTER><RANGE>0.0002</RANGE>";
    // Replaces the first match, which is F3's because its row is written first. If the defaults
    // ever change and the text is not found, replace throws std::out_of_range and the test fails
    // here.
    kept.replace(kept.find(f3), f3.size(),
                 "<SAMPLERATE>333</SAMPLERATE><UNIT>V</UNIT><HPFILTER>7</HPFILTER><RANGE>9</RANGE>");
    struct Case
    {
        const char* name;
        std::string channels;
        bool read;
        // A reference to one of the two strings above, which therefore have to outlive the table.
        const std::string& written;
        std::vector<std::string> notHeld;
    };
    // The messages use the displayed number, id plus one: id 99 is reported as input 100. Without
    // an id only the name is given. An unknown data type is dropped and reported, while the
    // unoffered rate 333, range 9 and filter 7 are kept and not reported.
    const Case cases[] = {
        {"no CHANNELS", "", false, defaults, {}},
        {"an input the device does not have",
         "<CHANNELS><CHANNEL><ID>99</ID><NAME>Ghost</NAME></CHANNEL></CHANNELS>",
         true,
         defaults,
         {"input 100 \"Ghost\": the device has no such input"}},
        {"no id",
         "<CHANNELS><CHANNEL><NAME>Ghost</NAME></CHANNEL><!-- note --></CHANNELS>",
         true,
         defaults,
         {"input \"Ghost\": the device has no such input"}},
        {"values not offered",
         "<CHANNELS><CHANNEL><DATATYPE>Nope</DATATYPE><ID>0</ID><SAMPLERATE>333</SAMPLERATE><RANGE>9</RANGE>"
         "<HPFILTER>7</HPFILTER></CHANNEL></CHANNELS>",
         true,
         kept,
         {"input 1 \"F3\": the input does not offer its data type \"Nope\""}},
    };
    for (const Case& c : cases)
    {
        // Earlier edits are undone by the reload.
        ChooseInCell(grid, kRateCol, kF3Row, "1000");
        const std::string path = home.WriteFile("bad.xml", ConfigurationWithDevice(c.channels));
        // Even when the section is absent and the result is false, the inputs go back to the
        // device defaults, so the rate of 1000 set above is gone in each case.
        EXPECT_EQ(grid.ReloadFromConfiguration(kDataTypes, path), c.read) << c.name;
        EXPECT_EQ(grid.CreateChannelsNode(), c.written) << c.name;
        EXPECT_EQ(CellText(grid, kDataType, kF3Row), "(none)") << c.name;
        // An exact comparison, so entries left over from the previous reload would fail the next
        // case.
        EXPECT_EQ(grid.GetValuesNotHeld(), c.notHeld) << c.name;
    }
    // A file that cannot be opened gives false as well, and none of the reloads puts up a box; the
    // caller decides what to tell the person.
    EXPECT_FALSE(grid.ReloadFromConfiguration(kDataTypes, home.Path() + "missing.xml"));
    EXPECT_TRUE(boxes.boxes.empty());
}

// A truth table for the rules behind the context menu, tested without a grid because the function
// takes plain numbers.
TEST(InputMenu, GreyingRules)
{
    struct Case
    {
        const char* name;
        // The type the device gives the input; the effective type is the one in force now. Clear
        // is offered only where the device gives none and the user has set one, as with 0 and 1,
        // but not with 1 and 1.
        int capabilityType;
        int effectiveType;
        int input;
        // The ids of the inputs that hold the two roles, or -1 for none. A role is offered while
        // no input holds it and the input has no type of its own, and it stays offered to its
        // holder. With input 3 and body position 7, position is greyed but light is not.
        int bodyPosition;
        int light;
        SInputMenuState expected; // upper/lower, step, clear, light, position
    };
    const Case cases[] = {
        {"plain input, nothing assigned", 0, 0, 3, -1, -1, {true, true, false, true, true}},
        {"made linear by the user", 0, 1, 3, -1, -1, {true, false, true, false, false}},
        {"made stepped by the user", 0, 2, 3, -1, -1, {false, true, true, false, false}},
        {"linear by the device", 1, 1, 3, -1, -1, {true, false, false, false, false}},
        {"stepped by the device", 2, 2, 3, -1, -1, {false, true, false, false, false}},
        {"another input is the body position", 0, 0, 3, 7, -1, {true, true, false, true, false}},
        {"another input is the light", 0, 0, 3, -1, 8, {true, true, false, false, true}},
        {"the body-position input", 0, 0, 7, 7, 8, {false, false, false, false, true}},
        {"the stepped body-position input", 0, 2, 7, 7, -1, {false, false, true, false, true}},
        {"the light input", 2, 2, 8, 7, 8, {false, false, false, true, false}},
        {"no type read", -1, -1, 3, -1, -1, {true, true, false, true, true}},
    };
    for (const Case& c : cases)
    {
        const SInputMenuState state =
            GetInputMenuState(c.capabilityType, c.effectiveType, c.input, c.bodyPosition, c.light);
        // Fields are compared one at a time so that a failure names the menu entry that is wrong.
        EXPECT_EQ(state.m_upperLower, c.expected.m_upperLower) << c.name;
        EXPECT_EQ(state.m_step, c.expected.m_step) << c.name;
        EXPECT_EQ(state.m_clear, c.expected.m_clear) << c.name;
        EXPECT_EQ(state.m_light, c.expected.m_light) << c.name;
        EXPECT_EQ(state.m_position, c.expected.m_position) << c.name;
    }
}

TEST_F(PhysInputGridTest, MenuCommandsChangeTheInputThroughItsDialogs)
{
    // The dialog is answered by pressing its OK button, after giving limits where it asks for them.
    boxes.dialogAnswer = [](QDialog& dialog)
    {
        auto& settings = static_cast<CBCGPDialog&>(dialog);
        // The step dialog has no such control, so the same script answers both dialogs and fills
        // in a limit only in the linear one.
        if (settings.GetDlgItem(CLinearChannelDialog::IDC_UPPER))
            settings.SetDlgItemText(CLinearChannelDialog::IDC_UPPER, QStringLiteral("10"));
        if (auto* ok = dynamic_cast<QPushButton*>(settings.GetDlgItem(IDOK)))
            ok->click();
        // Returns what the dialog itself recorded, so it counts as accepted only if its own OK
        // handling let it close.
        return dialog.result();
    };
    // Commands act on the context row, which has to be set before OnCommand is called.
    grid.SetContextRow(kAirflowRow);
    grid.SetModified(false);
    grid.OnCommand(CPhysInputCtrl::ID_STEP_SETTINGS);
    EXPECT_EQ(grid.Row(kAirflowRow).GetType(), 2);
    EXPECT_EQ(CellText(grid, kNumber, kAirflowRow), "18*");
    EXPECT_TRUE(grid.IsModified());
    // A step input offers no upper/lower settings: the command does nothing.
    grid.OnCommand(CPhysInputCtrl::ID_UPPER_LOWER_SETTINGS);
    // Still the one dialog from the step command, so the refused command opened nothing.
    EXPECT_EQ(boxes.dialogs.size(), 1u);

    // Clearing puts the type back to 0 and removes the star. The upper/lower command, refused a
    // moment ago, is then available again.
    grid.OnCommand(CPhysInputCtrl::ID_CLEAR_SETTINGS);
    EXPECT_EQ(grid.Row(kAirflowRow).GetType(), 0);
    EXPECT_EQ(CellText(grid, kNumber, kAirflowRow), "18");
    grid.OnCommand(CPhysInputCtrl::ID_UPPER_LOWER_SETTINGS);
    EXPECT_EQ(grid.Row(kAirflowRow).GetType(), 1);
    // The 10 typed into the dialog has travelled through OK into the input.
    EXPECT_EQ(grid.Row(kAirflowRow).GetUpper(), 10.0f);

    // The device's own types cannot be cleared.
    grid.SetContextRow(kSpO2Row);
    EXPECT_FALSE(grid.GetContextMenuState().m_clear);
    // Sent in spite of the greyed entry: the command checks the rule itself and does not rely on
    // the menu.
    grid.OnCommand(CPhysInputCtrl::ID_CLEAR_SETTINGS);
    EXPECT_EQ(grid.Row(kSpO2Row).GetType(), 1);

    // A row past the inputs offers nothing.
    grid.SetContextRow(grid.RowCount());
    EXPECT_FALSE(grid.GetContextMenuState().m_upperLower);
}

TEST_F(PhysInputGridTest, DraggingAnInputOntoAPane)
{
    grid.ApplyDataTypes(kDataTypes);
    ChooseInCell(grid, kDataType, kF3Row, "EEG");
    // The row count is the first index past the inputs. No drag starts there, and the frame is not
    // told of one either.
    EXPECT_EQ(grid.GetDragInfo(kNameCol, grid.RowCount()), nullptr);
    EXPECT_TRUE(frame.flags.empty());

    SDragInfo* drag = grid.GetDragInfo(kNameCol, kF3Row);
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->m_kind, 0);
    // The handle is the input's id, 0 for F3 and 22 for SpO2 below, and the text is the data
    // type's name, empty when there is none.
    EXPECT_EQ(drag->m_sourceHandle, 0u);
    EXPECT_EQ(drag->m_sampleRate, 200);
    EXPECT_EQ(drag->m_text, "EEG");
    // Set by hand in place of the pane that would accept the drop.
    drag->m_targetPane = 1;
    grid.OnDrop(drag);
    // The frame hears true when a drag starts and false when it ends, so each start needs exactly
    // one matching end.
    EXPECT_THAT(frame.flags, ElementsAre(true, false));
    ASSERT_EQ(frame.drops.size(), 1u);
    EXPECT_EQ(frame.drops[0]->m_targetPane, 1);

    drag = grid.GetDragInfo(kNameCol, kSpO2Row);
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->m_sourceHandle, 22u);
    EXPECT_EQ(drag->m_text, "");
    // A cancelled drag ends the flag in the same way but hands nothing to the frame, so the number
    // of drops stays at one.
    grid.OnDragCancelled();
    EXPECT_THAT(frame.flags, ElementsAre(true, false, true, false));
    EXPECT_EQ(frame.drops.size(), 1u);
}

TEST_F(PhysInputGridTest, InputsThatAreOnBecomeChannels)
{
    CChannelList list;
    // Adding the channels brings the list up to date, which clears the changed flag.
    grid.AddChannels(list);
    EXPECT_FALSE(grid.IsChannelListChanged());
    // The four spare inputs start off.
    EXPECT_EQ(list.GetChannelCount(), grid.RowCount() - 4);
    const SChannelListEntry* position = list.GetChannel(kPosition);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->m_name, "Position");
    // Checked before use, since the count is read through this pointer; only inputs with steps
    // need a step list.
    ASSERT_NE(position->m_pStepList, nullptr);
    EXPECT_EQ(position->m_pStepList->m_count, 5);
    // An input without a data type passes on the text "(none)", not an empty name.
    EXPECT_EQ(list.GetChannel(kF3Row)->m_dataTypeName, "(none)");

    // Whatever gives the grid other inputs or settings leaves the list stale.
    const std::string path = home.WriteFile(
        "c.xml",
        ConfigurationWithDevice("<CHANNELS><CHANNEL><ID>0</ID><NAME>Fz</NAME></CHANNEL></CHANNELS>"));
    // The order matters: emptying the grid comes last because the other two changes leave inputs
    // in place for the next round to add.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"the section read", [&] { EXPECT_TRUE(grid.LoadFromXml(path)); }},
        {"the device's inputs read anew", [&] { grid.LoadCapabilities(PsgCapabilities()); }},
        {"the inputs emptied", [&] { grid.Clear(); }},
    };
    for (const auto& [what, change] : changes)
    {
        CChannelList rebuilt;
        // Clears the flag before each change. The assertion that follows guards against a flag
        // still set from the round before, which would make the final check pass for nothing.
        grid.AddChannels(rebuilt);
        ASSERT_FALSE(grid.IsChannelListChanged());
        change();
        EXPECT_TRUE(grid.IsChannelListChanged()) << what;
    }
}

TEST_F(PhysInputGridTest, ARecordingConfigurationReplacesEveryInputsSettingsByItsId)
{
    grid.ApplyDataTypes(kDataTypes);
    // Makes sure there are data types to lose; otherwise the check that they are gone afterwards
    // would prove nothing.
    ASSERT_FALSE(grid.DataTypes().empty());
    // An edit on an input the configuration does not mention, to show that such inputs are reset
    // and not left alone.
    grid.Row(kSpare1).SetName("Renamed before");
    CRecordingConfig config(10);
    // Only id, name and rate vary between the channels; the other arguments are fixed filler for
    // this test.
    const auto channel = [](std::int32_t id, const char* name, std::int32_t rate)
    { return CChannelInfo(0, name, rate, "V", 0.0005f, 0.3f, 0, "", id, 0, 0, 0, {}, 0, false); };
    config.AddChannel(channel(kF3Row, "EEG left", 100));
    // An id without a matching input is passed over: the call still succeeds and, as the last line
    // checks, no row is added.
    config.AddChannel(channel(999, "No such input", 100));
    config.AddAsyncChannel(channel(kAirflowRow, "Asynchronous", 10));
    // Taken before applying, while Airflow still has its defaults, so equality afterwards shows
    // the asynchronous channel had no effect.
    const std::vector<std::string> airflow = Cells(kAirflowRow);

    EXPECT_TRUE(grid.ApplyRecordingConfig(config));
    EXPECT_TRUE(grid.DataTypes().empty());
    EXPECT_EQ(CellText(grid, kNameCol, kF3Row), "EEG left");
    EXPECT_EQ(CellText(grid, kNameCol, kSpare1), "Spare 1") << "back to the device's default";
    EXPECT_EQ(Cells(kAirflowRow), airflow) << "only synchronous channels are applied";
    EXPECT_EQ(grid.RowCount(), static_cast<int>(PsgDeviceModel().inputs.size()));
}
