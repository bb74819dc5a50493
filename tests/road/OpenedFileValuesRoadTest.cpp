// What the Physical Inputs page shows and a save writes of an opened configuration file whose values the
// device refuses or the page cannot hold: the real program, its study and its save, as a person meets them.
#include "tests/road/RoadFixture.h"

#include "acquisition/NewStudyDialog.h"
#include "components/montage/MontageClasses.h"
#include "recording/ChannelCapInfo.h"
#include "tests/testmain/LocaleGuard.h"
#include "tests/testmain/UiInput.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>

#include <cstdlib>

namespace
{
constexpr int kNameColumn = 1;
constexpr int kRateColumn = 3;
constexpr int kRangeColumn = 4;
constexpr int kFilterColumn = 5;

// The configuration a first start saves, with the first `from` after the input's name (or after an element
// given whole, such as the device's <ID>) replaced by `to`.
std::string GoldenWith(const std::vector<std::tuple<std::string, std::string, std::string>>& changes)
{
    std::string text = ReadWholeFile(TOLVANE_GOLDEN_DIR "/amplifier.xml");
    for (const auto& [input, from, to] : changes)
    {
        const std::size_t channel = text.find(input.starts_with('<') ? input : "<NAME>" + input + "</NAME>");
        const std::size_t at = text.find(from, channel);
        EXPECT_NE(channel, std::string::npos) << input;
        if (channel != std::string::npos && at != std::string::npos)
            text.replace(at, from.size(), to);
    }
    return text;
}

class OpenedFileValuesRoadTest : public RoadTest
{
protected:
    OpenedFileValuesRoadTest() { setenv("TOLVANE_ACQUISITION", "1", 1); }
    ~OpenedFileValuesRoadTest() override { unsetenv("TOLVANE_ACQUISITION"); }

    std::string Path(const std::string& name) const { return GetConfigurationPath() + name + ".xml"; }

    // Cells are shown as a point locale shows them; the files are written under the run's own locale.
    DisplayLocaleGuard shown{QLocale::c()};
    void WriteConfiguration(const std::string& name, const std::string& text)
    {
        ASSERT_TRUE(WriteFileAtomic(Path(name), text));
    }

    // New Study through the menu for patient Ode, Ann, recording with the configuration and trace layout
    // named; returns once the document records.
    void RecordWith(const std::string& configuration, const std::string& layout)
    {
        boxes.dialogAnswer = [&](QDialog& shown)
        {
            auto* dialog = dynamic_cast<CNewStudyDialog*>(&shown);
            QWidget* control = dialog ? dialog->Control().GetControlWindow() : nullptr;
            if (!control)
                return IDCANCEL;
            TypeText(control->findChild<QLineEdit*>(QStringLiteral("SURNAME")), QStringLiteral("Ode"));
            TypeText(control->findChild<QLineEdit*>(QStringLiteral("GIVENNAME")), QStringLiteral("Ann"));
            TypeText(control->findChild<QLineEdit*>(QStringLiteral("ID")), QStringLiteral("P-1"));
            dialog->Configurations()->setCurrentIndex(
                dialog->Configurations()->findText(ToQString(configuration)));
            dialog->TraceLayouts()->setCurrentIndex(dialog->TraceLayouts()->findText(ToQString(layout)));
            emit dialog->TraceLayouts()->activated(dialog->TraceLayouts()->currentIndex());
            static_cast<QPushButton*>(dialog->GetDlgItem(IDOK))->click();
            return shown.result();
        };
        ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
        boxes.dialogAnswer = nullptr;
        ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        ASSERT_TRUE(
            ProcessEventsUntil([this] { return document->GetState() == CNyxarDoc::kStateRecording; }, 20000))
            << "state " << document->GetState();
    }

    // F4 raised to 200/s in the page, as a person chooses it, then Ctrl+S.
    void RaiseF4AndSave()
    {
        ChooseInCell(Inputs().Grid(), kRateColumn, 1, "200");
        ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    }
};

class RefusedValuesRoadTest : public OpenedFileValuesRoadTest, public ::testing::WithParamInterface<bool>
{
};
} // namespace

TOLVANE_THREADED_SUITE(RefusedValuesRoadTest);

// Opened while a study records (only edited) or without one (refused by the device), a file keeps the values
// the device refuses: the page shows each as the file holds it, marked and with a note saying the device
// refuses it, and a save after an edit elsewhere writes them as they were, without a question.
TEST_P(RefusedValuesRoadTest, AnOpenedFileShowsAndSavesTheValuesTheDeviceRefuses)
{
    const bool study = GetParam();
    Start();
    ASSERT_FALSE(HasFatalFailure());
    ComPtr<IQvMontage> montage;
    ASSERT_TRUE(SUCCEEDED(registry.CreateInstance(kMontageProgId, &montage)));
    ASSERT_TRUE(SUCCEEDED(montage->Save(Path("Night.pol"))));
    WriteConfiguration("A", ReadWholeFile(TOLVANE_GOLDEN_DIR "/amplifier.xml"));
    struct Case
    {
        const char* input;
        int row;
        int column;
        const char* element; // in the file, as a first start writes it
        const char* kept;    // the element with the value the device refuses
        const char* shown;
        const char* unit; // after the value in the note
    };
    const Case cases[] = {
        {"F3", 0, kRateColumn, "<SAMPLERATE>100</SAMPLERATE>", "<SAMPLERATE>300</SAMPLERATE>", "300", "/s"},
        {"C3", 2, kRangeColumn, "<RANGE>0.0002</RANGE>", "<RANGE>0.0003</RANGE>", "300 uV", ""},
        {"O1", 4, kFilterColumn, "<HPFILTER>0</HPFILTER>", "<HPFILTER>0.2</HPFILTER>", "0.20", " Hz"},
    };
    std::vector<std::tuple<std::string, std::string, std::string>> refused;
    for (const Case& c : cases)
        refused.emplace_back(c.input, c.element, c.kept);
    const std::string opened = GoldenWith(refused);
    WriteConfiguration("R", opened);

    if (study)
        RecordWith("A", "Night");
    ASSERT_FALSE(HasFatalFailure());
    Open(Path("R"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(FromQString(frame->windowTitle()),
              study ? "A - Ode, Ann - editing R[*] - Tolvane" : "R[*] - Tolvane");
    CPhysInputCtrl& grid = Inputs().Grid();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(CellText(grid, c.column, c.row), c.shown);
        EXPECT_NE(grid.GetCellNote(c.column, c.row)
                      .find(std::string(c.shown) + c.unit + ", which the device refuses"),
                  std::string::npos)
            << grid.GetCellNote(c.column, c.row);
        EXPECT_NE(grid.GetCellColours(c.column, c.row)->m_cellText, grid.GetColours().m_cellText)
            << "the value is marked";
        // Its list offers the device's values and the file's own, which stays chosen.
        const std::vector<std::string> items = ListItems(grid, c.column, c.row);
        EXPECT_EQ(items.back(), c.shown);
        EXPECT_EQ(grid.GetCurrentCellCtrl()->GetValue().m_value, CChannelCapInfo::kFileValue);
        grid.EndEdit(true);
    }
    EXPECT_EQ(grid.GetCellNote(kRateColumn, 1), "") << "F4's rate is the device's";
    // The note is the tool tip of F3's rate where a person points at it.
    ASSERT_TRUE(grid.SetCurrentDataCell(kNameColumn, 0));
    grid.EndEdit(true);
    Screenshot(study ? "refused-values-recording" : "refused-values");
    const int column = kRateColumn + grid.GetFixedColumnCount();
    const int row = grid.GetFixedRowCount();
    const QPoint at(grid.GetColumnX(column, row) + grid.GetGridColumnWidth(column, row) / 2,
                    grid.GetRowY(row) + grid.GetRowHeight() / 2);
    QHelpEvent help(QEvent::ToolTip, at, grid.viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid.viewport(), &help);
    EXPECT_EQ(FromQString(QToolTip::text()), grid.GetCellNote(kRateColumn, 0));

    RaiseF4AndSave();
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    std::vector<std::tuple<std::string, std::string, std::string>> saved = refused;
    saved.emplace_back("F4", "<SAMPLERATE>100</SAMPLERATE>", "<SAMPLERATE>200</SAMPLERATE>");
    EXPECT_EQ(ReadWholeFile(Path("R")), GoldenWith(saved));
}

INSTANTIATE_TEST_SUITE_P(Study, RefusedValuesRoadTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return std::string(info.param ? "Recording" : "None"); });

TOLVANE_THREADED_SUITE(OpenedFileValuesRoadTest);

// Values of an opened file that the pages cannot hold (a data type's rate the device does not offer, an input
// the device does not have, a data type the input does not offer) are said before a save writes the file
// without them: Cancel leaves the file as it was, OK writes it, and a later save has nothing more to say.
TEST_F(OpenedFileValuesRoadTest, ASaveSaysWhatThePagesCannotHoldBeforeItWrites)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const std::string extra =
        "<CHANNEL><NAME>Extra</NAME><ID>99</ID><TYPE>0</TYPE><SAMPLERATE>100</SAMPLERATE>"
        "<UNIT>V</UNIT><HPFILTER>0</HPFILTER><RANGE>0.0002</RANGE></CHANNEL></CHANNELS>";
    // A data type of the amplifier's first channel group, with a rate, range and filter of its own.
    const auto dataTypes = [](const std::string& rate, const std::string& range, const std::string& filter)
    {
        return std::tuple<std::string, std::string, std::string>(
            "<ID>TolvanePSG</ID>", "<DATATYPES/>",
            "<DATATYPES><DATATYPE><NAME>Fast</NAME><GROUPID>1</GROUPID><SAMPLERATE>" + rate +
                "</SAMPLERATE><RANGE>" + range + "</RANGE><HPFILTER>" + filter +
                "</HPFILTER></DATATYPE></DATATYPES>");
    };
    const std::string opened =
        GoldenWith({dataTypes("300", "0.0003", "0.2"),
                    {"F3", "<NAME>F3</NAME>", "<DATATYPE>Missing</DATATYPE><NAME>F3</NAME>"},
                    {"Spare 4", "</CHANNELS>", extra}});
    WriteConfiguration("H", opened);
    Open(Path("H"));
    ASSERT_FALSE(HasFatalFailure());

    boxes.boxAnswers.push_back(IDCANCEL);
    RaiseF4AndSave();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(
        boxes.boxes[0].text,
        "These pages cannot show some values of the configuration file, and saving it will not write them:\n"
        "data type \"Fast\": the device does not offer its rate 300/s\n"
        "data type \"Fast\": the device does not offer its range 0.0003\n"
        "data type \"Fast\": the device does not offer its filter 0.2 Hz\n"
        "input 1 \"F3\": the input does not offer its data type \"Missing\"\n"
        "input 100 \"Extra\": the device has no such input\n\n"
        "Save the configuration without them?");
    EXPECT_EQ(boxes.boxes[0].flags & MB_TYPEMASK, MB_OKCANCEL);
    EXPECT_EQ(ReadWholeFile(Path("H")), opened) << "Cancel leaves the file as it was";
    EXPECT_TRUE(frame->IsAnyFileModified());

    // The data type is written as its row shows it, at its group's first choices.
    boxes.boxAnswers.push_back(IDOK);
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(ReadWholeFile(Path("H")),
              GoldenWith({dataTypes("100", "0.0002", "0.1"),
                          {"F4", "<SAMPLERATE>100</SAMPLERATE>", "<SAMPLERATE>200</SAMPLERATE>"}}));

    ChooseInCell(Inputs().Grid(), kRateColumn, 1, "500");
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    EXPECT_EQ(boxes.boxes.size(), 2u) << "the file written holds nothing the pages cannot";
    EXPECT_EQ(ReadWholeFile(Path("H")),
              GoldenWith({dataTypes("100", "0.0002", "0.1"),
                          {"F4", "<SAMPLERATE>100</SAMPLERATE>", "<SAMPLERATE>500</SAMPLERATE>"}}));
}

// A data type whose file leaves its rate, range or filter out holds no value the device refuses: the save
// writes it without a question (none of "-1/s" and the like).
TEST_F(OpenedFileValuesRoadTest, AValueTheFileLeavesOutIsNoQuestionBeforeASave)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const std::pair<const char*, const char*> leftOut[] = {
        {"rate", "<RANGE>0.0002</RANGE><HPFILTER>0.1</HPFILTER>"},
        {"range", "<SAMPLERATE>100</SAMPLERATE><HPFILTER>0.1</HPFILTER>"},
        {"filter", "<SAMPLERATE>100</SAMPLERATE><RANGE>0.0002</RANGE>"},
    };
    for (const auto& [what, values] : leftOut)
    {
        SCOPED_TRACE(what);
        const std::string name = std::string("Without ") + what;
        WriteConfiguration(name, GoldenWith({{"<ID>TolvanePSG</ID>", "<DATATYPES/>",
                                              std::string("<DATATYPES><DATATYPE><NAME>Fast</NAME><GROUPID>1</GROUPID>") +
                                                  values + "</DATATYPE></DATATYPES>"}}));
        Open(Path(name));
        ASSERT_FALSE(HasFatalFailure());
        RaiseF4AndSave();
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        const std::string written = ReadWholeFile(Path(name));
        const std::size_t f4 = written.find("<SAMPLERATE>", written.find("<NAME>F4</NAME>"));
        ASSERT_NE(f4, std::string::npos);
        EXPECT_EQ(written.substr(f4, 28), "<SAMPLERATE>200</SAMPLERATE>") << "the save wrote the file";
        boxes.boxes.clear();
    }
}
