// The data-types and physical-inputs bars in the program's main frame, saved through its configuration
// writer.
#include "editor/AnalysisConfigBar.h"
#include "editor/AlertConfigBar.h"
#include "editor/DataTypeBoxBar.h"
#include "editor/DefaultPolyBar.h"
#include "editor/EditorBars.h"
#include "editor/InputBoxBar.h"
#include "editor/UsrInputConfigBar.h"
#include "editor/MeterConfigBar.h"
#include "editor/MeterDisplayBar.h"
#include "editor/SplitNightConfig.h"
#include "foundation/SettingsAccessors.h"
#include "recording/AnalysisParams.h"
#include "recording/ChannelList.h"
#include "platform/ui/OutlookBar.h"
#include "res/BroadcastCodes.h"
#include "res/CommandIds.h"
#include "shell/OutlookWrapperBar.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

namespace
{
// The smallest device that fills both bars: one data type and one channel using it. Inputs not
// listed here keep their defaults, so names such as C3 still exist in the grid.
const std::string kDevice =
    "<DEVICE><ID>TolvanePSG</ID><DATATYPES><DATATYPE><NAME>EEG</NAME><GROUPID>1</GROUPID>"
    "<SAMPLERATE>200</SAMPLERATE><RANGE>0.0005</RANGE><HPFILTER>0.3</HPFILTER></DATATYPE>"
    "</DATATYPES><CHANNELS><CHANNEL><DATATYPE>EEG</DATATYPE><NAME>Fp1</NAME><ID>0</ID>"
    "<TYPE>0</TYPE><SAMPLERATE>200</SAMPLERATE><UNIT>V</UNIT><HPFILTER>0.3</HPFILTER>"
    "<RANGE>0.0005</RANGE></CHANNEL></CHANNELS></DEVICE>";

// The analysis parameters at their defaults, as the analysis settings bar writes them.
std::string DefaultAnalysisParams()
{
    // Taken from the program's own writer rather than typed out, so the text matches what a save
    // produces. The mode is AASM because Configuration names AASM as its SCOREMODE.
    XmlDocument document;
    XmlNode section = document.AppendChild(document.CreateElement("ANALYSIS_PARAMS"));
    CAnalysisParams().SaveToXml(document, section, CChannelList::kScoringAasm);
    return section.Xml();
}

// A configuration as the bars write it, so that a save changes only what was edited.
std::string Configuration(const std::string& device, const std::string& splitNight = "<ENABLED>No</ENABLED>")
{
    // One test compares a saved file with this text as a whole, so the order of the elements, the
    // values and the absence of white space all matter. The parameters fill in the parts that
    // tests vary: the device, and the children of the decision-assist section.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TOLVANE version=\"1\"><BASERATE>512</BASERATE>"
           "<EPOCHLENGTH>30</EPOCHLENGTH><DEFAULTCONFIG><POLYGRAPH>Night</POLYGRAPH><TREND1>None</TREND1>"
           "<OBSERVATIONCHART>None</OBSERVATIONCHART><SCORETYPE>ADULT</SCORETYPE><SCOREMODE>AASM</SCOREMODE>"
           "<COMPRESSION>0</COMPRESSION></DEFAULTCONFIG>" +
           device +
           "<USERINPUTS><INPUT><NAME>Lights</NAME><ID>400</ID><TYPE>1</TYPE><UPPER>1</UPPER><LOWER>0</LOWER><UNIT/>"
           "<INITIALVALUE>0</INITIALVALUE></INPUT></USERINPUTS><DERIVED_CHANNELS/><EPOCHDATAS/>" +
           DefaultAnalysisParams() + "<SPLITNIGHT_WIZARD>" + splitNight + "</SPLITNIGHT_WIZARD><ALERTS/></TOLVANE>";
}

// The children of a section as a bar writes them.
std::string SectionOf(CDockingBar* bar, ConfigSection section)
{
    // A bar that writes no sections gives an empty text. The temporary SECTION element is left out
    // of the result, so the text can be passed to Configuration as the children of a section.
    auto* writer = dynamic_cast<IConfigSectionWriter*>(bar);
    if (!writer)
        return {};
    XmlDocument document;
    XmlNode element = document.AppendChild(document.CreateElement("SECTION"));
    writer->SaveSection(section, document, element);
    std::string text;
    for (const XmlNode& child : element.ChildElements())
        text += child.Xml();
    return text;
}

// Runs the bars inside the program's main frame, with a configuration folder of the test's own.
// The bar factory has to be installed before MakeFrame, since the frame takes its bars from it;
// that is why the constructor does it and each test makes the frame later.
class EditorFrameTest : public FrameFixtureBase, public ::testing::Test
{
protected:
    EditorFrameTest()
    {
        InstallEditorBars();
        m_previousFolder = GetConfigurationPath();
        SetConfigurationPath(home.Path() + "config/");
    }
    ~EditorFrameTest() override
    {
        // The frame goes first, while the factory and the folder it worked with are still set.
        // Both outlive the fixture, so they are put back for the tests that follow.
        frame.reset();
        CMainFrame::SetBarFactory({});
        SetConfigurationPath(m_previousFolder);
    }

private:
    std::string m_previousFolder;
};
} // namespace

TOLVANE_THREADED_SUITE(EditorFrameTest);

TEST_F(EditorFrameTest, TheFramesBarsShowEditAndSaveTheDevicesInputs)
{
    const std::string path = home.WriteFile("config/Adult.xml", Configuration(kDevice));
    MakeFrame(true);
    FlushPosted();
    // The cast succeeds only if the factory put the editor's own bar in this slot, which the
    // assertions below rely on.
    auto* dataTypes = dynamic_cast<CDataTypeBoxBar*>(frame->Bar(BarSlot::DataTypes));
    auto* inputs = dynamic_cast<CInputBoxBar*>(frame->Bar(BarSlot::PhysicalInputs));
    ASSERT_NE(dataTypes, nullptr);
    ASSERT_NE(inputs, nullptr);
    EXPECT_EQ(inputs->Caption(), "Physical Inputs");

    // OpenSettled can fail fatally inside, which would end only the helper; the wrapper ends the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(OpenSettled(document, path));
    // The grid is filled while events run, some time after the file is opened, so the test waits
    // for the first name from the file.
    ASSERT_TRUE(ProcessEventsUntil([&] { return CellText(inputs->Grid(), 1, 0) == "Fp1"; }));
    EXPECT_EQ(dataTypes->Grid().RowCount(), 1);
    EXPECT_EQ(CellText(inputs->Grid(), 2, 0), "EEG");
    // Loading alone must not offer a save.
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));

    // The frame refuses the name of another input, physical or user input; another name is taken and
    // saved.
    for (const char* taken : {"C3", "Lights"})
    {
        // C3 is another input of the device and Lights a user input from the configuration, so the
        // check has to look beyond the grid being edited. A refused name leaves Fp1 in the cell
        // and shows one message, two in all.
        TypeIntoCell(inputs->Grid(), 1, 0, taken);
        EXPECT_EQ(CellText(inputs->Grid(), 1, 0), "Fp1");
    }
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, "The specified input name already exists!");
    TypeIntoCell(inputs->Grid(), 1, 0, "Frontal");
    EXPECT_TRUE(frame->IsCommandEnabled(ID_FILE_SAVE));
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));

    // Every input of the device is written; nothing else in the file changed but the decision-assist
    // section, which its bar writes whole (a section without WIZARD_ENABLED reads as the defaults).
    const std::string saved = ReadWholeFile(path);
    const std::string channels = inputs->GetChannelsText();
    // The whole-file comparison below takes its expected text from these same bars. Without this
    // check, a name missing on both sides would pass.
    EXPECT_NE(channels.find("<NAME>Frontal</NAME>"), std::string::npos);
    const std::string splitNight = SectionOf(frame->Bar(BarSlot::DecisionAssist), ConfigSection::SplitNight);
    // The opened section held only ENABLED. The text taken from the bar shows the defaults it
    // fills in, and these are expected in the saved file.
    EXPECT_NE(splitNight.find("<WIZARD_ENABLED>No</WIZARD_ENABLED><LIGHTS_OUT_TIME>120</LIGHTS_OUT_TIME>"),
              std::string::npos);
    // Everything outside the device and the decision-assist section must come out exactly as it
    // went in.
    EXPECT_EQ(saved, Configuration("<DEVICE><ID>TolvanePSG</ID>" + dataTypes->GetDataTypesText() + channels +
                                       "</DEVICE>",
                                   splitNight));
    EXPECT_FALSE(inputs->IsModified());
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));

    inputs->show();
    dataTypes->show();
    FlushPosted();
    SaveScreenshot(*frame, "editor-frame");
}

TEST_F(EditorFrameTest, RealsBeyondAFloatAreNotKeptAndEveryRealIsWrittenInItsShortestForm)
{
    // 1e400 is beyond even a double, whose largest value is about 1.8e308. The -0 is a valid
    // number but must not be written back with its sign.
    std::string text = Configuration(
        "<DEVICE><ID>TolvanePSG</ID><CHANNELS><CHANNEL><NAME>Fp1</NAME><ID>0</ID><TYPE>1</TYPE>"
        "<SAMPLERATE>200</SAMPLERATE><UNIT>V</UNIT><UPPER>1e400</UPPER><LOWER>-0</LOWER></CHANNEL>"
        "</CHANNELS></DEVICE>");
    // The lengths 32 and 30 are those of the texts searched for. The device's own limit is 1e400,
    // so the first match is the user input's. Its new limit of 1e22 does fit a float, whose
    // largest value is about 3.4e38, and must survive.
    text.replace(text.find("<UPPER>1</UPPER><LOWER>0</LOWER>"), 32, "<UPPER>1e22</UPPER><LOWER>-0</LOWER>");
    text.replace(text.find("<INITIALVALUE>0</INITIALVALUE>"), 30, "<INITIALVALUE>1e400</INITIALVALUE>");
    const std::string path = home.WriteFile("config/Adult.xml", text);
    MakeFrame(true);
    FlushPosted();
    auto* inputs = dynamic_cast<CInputBoxBar*>(frame->Bar(BarSlot::PhysicalInputs));
    ASSERT_NE(inputs, nullptr);
    ASSERT_NO_FATAL_FAILURE(OpenSettled(document, path));
    ASSERT_TRUE(ProcessEventsUntil([&] { return CellText(inputs->Grid(), 1, 0) == "Fp1"; }));
    // An edit is needed before the frame offers a save; the save then writes the limits anew.
    TypeIntoCell(inputs->Grid(), 1, 0, "Frontal");
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));

    const std::string saved = ReadWholeFile(path);
    // Neither an infinity nor a negative zero may reach the file in any section.
    EXPECT_EQ(saved.find("inf"), std::string::npos);
    EXPECT_EQ(saved.find(">-0<"), std::string::npos);
    EXPECT_NE(saved.find("<NAME>Frontal</NAME>"), std::string::npos);
    // The input's limit that is no float keeps its default; the user input's initial value likewise.
    EXPECT_NE(saved.find("<UPPER>1e+22</UPPER><LOWER>0</LOWER><UNIT/><INITIALVALUE>0</INITIALVALUE>"),
              std::string::npos);
    // The limit that could not be kept is written as 0. HPFILTER and RANGE were not in the opened
    // file and appear with the values the input already had.
    EXPECT_NE(
        saved.find("<NAME>Frontal</NAME><ID>0</ID><TYPE>1</TYPE><SAMPLERATE>200</SAMPLERATE><UNIT>V</UNIT>"
                   "<HPFILTER>0</HPFILTER><RANGE>0.0002</RANGE><UPPER>0</UPPER><LOWER>0</LOWER>"),
        std::string::npos);
}

TEST_F(EditorFrameTest, TheSettingsBarsFollowTheConfigurationAndEachOther)
{
    // ECG1 (id 13) assigned to the heart-rate analysis, with SUMMARY on: a derived heart rate.
    std::string analysis = DefaultAnalysisParams();
    // The assertion returns from the lambda only. It stops a replacement whose text is no longer
    // found, for which std::string::replace would throw.
    const auto replace = [&analysis](const std::string& from, const std::string& to)
    {
        const auto at = analysis.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        analysis.replace(at, from.size(), to);
    };
    // The enclosing ECG tag is part of the search so that the right element is filled. The text
    // grows, which is why the swap below uses the length of the unchanged default section.
    replace("<ECG><ECG_CHANNEL1/>", "<ECG><ECG_CHANNEL1>13</ECG_CHANNEL1>");
    replace("<SUMMARY>0</SUMMARY>", "<SUMMARY>1</SUMMARY>");
    std::string text = Configuration(kDevice);
    text.replace(text.find("<ANALYSIS_PARAMS>"), DefaultAnalysisParams().size(), analysis);
    const std::string path = home.WriteFile("config/Adult.xml", text);
    MakeFrame(true);
    FlushPosted();
    auto* defaults = dynamic_cast<CDefaultPolyBar*>(frame->Bar(BarSlot::Defaults));
    auto* userInputs = dynamic_cast<CUsrInputConfigBar*>(frame->Bar(BarSlot::UserInputs));
    auto* settings = dynamic_cast<CAnalysisConfigBar*>(frame->Bar(BarSlot::AnalysisSettings));
    ASSERT_TRUE(defaults && userInputs && settings);

    ASSERT_NO_FATAL_FAILURE(OpenSettled(document, path));
    // The one row is Lights, from the USERINPUTS section of Configuration.
    ASSERT_TRUE(ProcessEventsUntil([&] { return userInputs->Grid().RowCount() == 1; }));
    FlushPosted();
    EXPECT_EQ(defaults->Label(CDefaultPolyBar::IDC_TRACE_LAYOUT)->text(), "Night");
    // A rate above zero shows that the defaults bar counts the channels the other bars brought
    // into the list.
    EXPECT_NE(defaults->Label(CDefaultPolyBar::IDC_RATE_FIRST)->text(), "0 Mb per Hour");
    // Held as a shared pointer for as long as the entry found in it is used, so the entry stays
    // valid even if the document replaces its list.
    std::shared_ptr<CChannelList> list = document.GetChannelList();
    ASSERT_NE(list, nullptr);
    const SChannelListEntry* heartRate = list->FindChannelById(1000);
    ASSERT_NE(heartRate, nullptr);
    EXPECT_EQ(heartRate->m_name, "Derived HR");
    // Id 400 is the user input and 1000 the derived heart rate: both the user inputs and the
    // analysis settings reach the same list.
    EXPECT_NE(list->FindChannelById(400), nullptr);
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));

    // Saved as it stands, the derived channel joins the file.
    userInputs->Grid().InsertUserInput(5);
    // The save succeeds although the new input is incomplete. That entry is left out and named in
    // a message, by its id 401 because it has no name.
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    // The new input has no name yet: it is not written, and the person is told.
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_EQ(boxes.boxes.back().text, "These entries are not complete and will not be saved:\n(401)");
    const std::string saved = ReadWholeFile(path);
    // DERIVED_CHANNELS was empty in the opened file. The analysis assignment makes the channel,
    // and the next save writes it.
    EXPECT_NE(saved.find("<DERIVED_CHANNELS><DERIVED><NAME>Derived HR</NAME><TYPE>1</TYPE><ID>1000</ID>"),
              std::string::npos);
    // The unnamed input still stands in the grid, but it does not keep the save command enabled.
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));

    // A new scoring mode reaches the analysis bar through the channel list.
    settings->SelectSection(1);
    FlushPosted();
    // The first property of this section depends on the scoring mode, so its name tells which mode
    // the analysis bar works with. Under AASM it is the spindle channel.
    EXPECT_EQ(settings->Properties().GetProperty(0)->GetName(), "EEG for Spindle detection");
    defaults->Combo(CDefaultPolyBar::IDC_SCORING_MODE)->setCurrentIndex(1);
    FlushPosted();
    // The new mode moves the tree back to its first entry, so the section has to be chosen again
    // before its properties are read.
    EXPECT_EQ(settings->Tree().currentItem()->text(0), "Input Assignments");
    settings->SelectSection(1);
    FlushPosted();
    EXPECT_EQ(settings->GetScoringMode(), 1);
    EXPECT_EQ(settings->Properties().GetProperty(0)->GetName(), "EEG");

    userInputs->Grid().SetCurrentDataCell(0, 0);
    settings->SelectSection(4);
    // The type is spelled out because the three pointers have different classes, from which a
    // braced list cannot be deduced.
    for (CDockingBar* bar : std::initializer_list<CDockingBar*>{defaults, userInputs, settings})
        bar->show();
    FlushPosted();
    SaveScreenshot(*defaults, "frame-defaults-bar");
    SaveScreenshot(*userInputs, "frame-user-inputs-bar");
    SaveScreenshot(*settings, "frame-analysis-bar");
}

TEST_F(EditorFrameTest, TheFramesAlertAndDecisionAssistBarsEditAndSaveTheirSections)
{
    const std::string device =
        "<DEVICE><ID>TolvanePSG</ID><CHANNELS><CHANNEL><NAME>Oxygen</NAME><ID>22</ID><TYPE>1</TYPE>"
        "<SAMPLERATE>50</SAMPLERATE><UNIT>%</UNIT><HPFILTER>0</HPFILTER><RANGE>100</RANGE><UPPER>100</UPPER>"
        "<LOWER>50</LOWER></CHANNEL></CHANNELS></DEVICE>";
    // The values test reading and writing together: YES in capitals, an end time with four
    // decimals, and an alert text with a doubled percent sign, quotes, a letter outside ASCII and
    // a %s that must stay as it is.
    const std::string path = home.WriteFile(
        "config/Adult.xml",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><TOLVANE version=\"1\">" + device +
            "<SPLITNIGHT_WIZARD><WIZARD_ENABLED>YES</WIZARD_ENABLED><MIN_CRITERIA>4</MIN_CRITERIA>"
            "<STUDY_END_TIME>0.4375</STUDY_END_TIME></SPLITNIGHT_WIZARD>"
            "<ALERTS><ALERT><ID>3</ID><INPUTID>22</INPUTID><COLOUR>255</COLOUR><TEXT>SpO2 100%% \"low\" é %s</TEXT>"
            "<SIZE>20</SIZE><PERSIST>5</PERSIST><TYPE>1</TYPE><SOUND>Speech</SOUND><LIMIT>88</LIMIT></ALERT></ALERTS>"
            "</TOLVANE>");
    MakeFrame(true);
    FlushPosted();
    auto* splitNight = dynamic_cast<CSplitNightConfig*>(frame->Bar(BarSlot::DecisionAssist));
    auto* alerts = dynamic_cast<CAlertConfigBar*>(frame->Bar(BarSlot::Alerts));
    ASSERT_NE(splitNight, nullptr);
    ASSERT_NE(alerts, nullptr);
    EXPECT_NE(dynamic_cast<CMeterConfigBar*>(frame->Bar(BarSlot::MeterConfig)), nullptr);
    EXPECT_NE(dynamic_cast<CMeterDisplayBar*>(frame->Bar(BarSlot::MeterDisplay)), nullptr);

    ASSERT_NO_FATAL_FAILURE(OpenSettled(document, path));
    CAlertGridCtrl& grid = alerts->Grid();
    // The alert appears after the file is opened, so the test waits for its row before reading
    // cells.
    ASSERT_TRUE(ProcessEventsUntil([&] { return grid.GetAlertCount() == 1; }));
    EXPECT_EQ(CellText(grid, 0, 0), "Oxygen");
    // The file's %% is shown as one percent sign, while %s is shown unchanged. The save below has
    // to write the doubled sign again.
    EXPECT_EQ(CellText(grid, 2, 0), "SpO2 100% \"low\" é %s");
    EXPECT_TRUE(splitNight->Check(CSplitNightConfig::IDC_ENABLE)->isChecked());
    // The caption is built from the MIN_CRITERIA of 4 in the file.
    EXPECT_EQ(splitNight->CriteriaCaption()->text(), "Less than 4 criteria met");
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));

    // A new alert after the first, on the same input, below 80.
    grid.SetContextRow(5);
    // The context row of 5 lies past the single alert, and the new one lands directly after it at
    // index 1. Its id of 4 follows the 3 read from the file.
    grid.OnCommand(CAlertGridCtrl::ID_INSERT_ALERT);
    ASSERT_EQ(grid.GetAlertCount(), 2);
    EXPECT_EQ(grid.GetAlert(1)->m_id, 4);
    FlushPosted();
    // Chosen as a person does, in the list open on the new row: the first input offered.
    auto* inputs = dynamic_cast<CALXComboBoxCtrl*>(grid.GetCurrentCellCtrl());
    ASSERT_NE(inputs, nullptr);
    ASSERT_EQ(grid.GetCurrentDataRow(), 1);
    ASSERT_EQ(inputs->findText("Oxygen"), 0);
    inputs->setCurrentIndex(0);
    // QComboBox sends activated only for a choice made by the user, not for setCurrentIndex, so
    // the signal is sent by hand.
    emit inputs->activated(0);
    FlushPosted();
    EXPECT_EQ(grid.GetAlert(1)->m_inputId, 22);
    EXPECT_EQ(CellText(grid, 0, 1), "Oxygen");
    EXPECT_EQ(ListItems(grid, 5, 1).at(1), "Speech");
    ChooseInCell(grid, 5, 1, "Speech");
    FlushPosted();
    PropertyGrid& properties = alerts->Properties();
    ASSERT_EQ(properties.GetPropertyCount(), 2);
    PropertyItem* criteria = properties.GetProperty(0);
    criteria->SetValue(QStringLiteral("Below"));
    // The value is set and the handler then called directly, in place of an edit in the property
    // grid.
    alerts->OnPropertyChanged(properties, *criteria);
    FlushPosted();
    ASSERT_EQ(properties.GetPropertyCount(), 2);
    EXPECT_EQ(properties.GetProperty(1)->GetName(), "Lower Limit");
    // Fetched after the criteria have been applied and events have run, because the second
    // property depends on them: Below gives it the name Lower Limit.
    PropertyItem* limit = properties.GetProperty(1);
    limit->SetValue(QStringLiteral("80"));
    alerts->OnPropertyChanged(properties, *limit);
    EXPECT_TRUE(frame->IsCommandEnabled(ID_FILE_SAVE));
    alerts->show();
    splitNight->show();
    FlushPosted();
    SaveScreenshot(*alerts, "alerts-bar");
    SaveScreenshot(*splitNight, "decision-assist-bar");
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));

    const std::string saved = ReadWholeFile(path);
    // The text went through the grid and is back in its file form, with %% doubled again and the
    // rest as it was read.
    EXPECT_NE(saved.find("<ALERTS><ALERT><ID>3</ID><INPUTID>22</INPUTID><COLOUR>255</COLOUR><TEXT>SpO2 100%% "
                         "\"low\" é %s</TEXT>"),
              std::string::npos)
        << saved;
    // Fields that were not edited are written with their starting values, here 0 or empty. Only
    // the input, the sound and the limit of 80 come from the steps above.
    EXPECT_NE(saved.find("<ALERT><ID>4</ID><INPUTID>22</INPUTID><COLOUR>0</COLOUR><TEXT/><SIZE>0</SIZE>"
                         "<PERSIST>0</PERSIST><TYPE>1</TYPE><SOUND>Speech</SOUND><LIMIT>80</LIMIT></ALERT></ALERTS>"),
              std::string::npos)
        << saved;
    // YES was accepted on reading, and the bar writes its own spelling. The end time below
    // likewise gains digits, from 0.4375 to 0.437500, without changing its value.
    EXPECT_NE(saved.find("<WIZARD_ENABLED>Yes</WIZARD_ENABLED>"), std::string::npos);
    EXPECT_NE(saved.find("<STUDY_END_TIME>0.437500</STUDY_END_TIME></SPLITNIGHT_WIZARD><ALERTS>"), std::string::npos);
    EXPECT_FALSE(alerts->IsModified());
    EXPECT_FALSE(splitNight->IsModified());
}

// A grid whose rows are read anew or emptied (another configuration opened, a new one started) paints
// every row it showed again and leaves no editor open over a row that is gone.
TEST_F(EditorFrameTest, GridsWhoseRowsAreReplacedShowNoOldRowsAndNoEditor)
{
    // Gives the data types, user inputs and alerts the same number of rows, so one file serves
    // three of the grids below. Meters have no section here and are inserted by hand.
    const auto configuration = [](int rows)
    {
        std::string dataTypes, userInputs, alerts;
        for (int i = 0; i < rows; ++i)
        {
            const std::string n = std::to_string(i);
            dataTypes += "<DATATYPE><NAME>Type " + n +
                         "</NAME><SAMPLERATE>200</SAMPLERATE><RANGE>0.0005</RANGE><HPFILTER>0.3</HPFILTER></DATATYPE>";
            userInputs += "<INPUT><NAME>Input " + n + "</NAME><ID>" + std::to_string(400 + i) +
                          "</ID><TYPE>1</TYPE><UPPER>1</UPPER><LOWER>0</LOWER></INPUT>";
            alerts += "<ALERT><ID>" + n + "</ID><INPUTID>22</INPUTID><TYPE>0</TYPE><LIMIT>90</LIMIT></ALERT>";
        }
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TOLVANE version=\"1\"><DEVICE><ID>TolvanePSG</ID>"
               "<DATATYPES>" +
               dataTypes + "</DATATYPES></DEVICE><USERINPUTS>" + userInputs + "</USERINPUTS><ALERTS>" + alerts +
               "</ALERTS></TOLVANE>";
    };
    const std::string three = home.WriteFile("config/Three.xml", configuration(3));
    const std::string one = home.WriteFile("config/One.xml", configuration(1));
    MakeFrame(true);
    FlushPosted();
    auto* meters = dynamic_cast<CMeterConfigBar*>(frame->Bar(BarSlot::MeterConfig));
    ASSERT_NE(meters, nullptr);
    // Every bar reads its section on the same broadcast: this grid tells when they have.
    CALXGridCtrl& userInputs = dynamic_cast<CUsrInputConfigBar*>(frame->Bar(BarSlot::UserInputs))->Grid();
    // The group tells which outlook bar holds the grid's page; the meters are in the second one,
    // the others in the first.
    const struct
    {
        const char* what;
        BarSlot slot;
        int group;
        CALXGridCtrl* grid;
    } cases[] = {
        {"data types", BarSlot::DataTypes, 0,
         &dynamic_cast<CDataTypeBoxBar*>(frame->Bar(BarSlot::DataTypes))->Grid()},
        {"manual inputs", BarSlot::UserInputs, 0, &userInputs},
        {"alerts", BarSlot::Alerts, 0, &dynamic_cast<CAlertConfigBar*>(frame->Bar(BarSlot::Alerts))->Grid()},
        {"meters", BarSlot::MeterConfig, 1, &meters->Grid()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CALXGridCtrl& grid = *c.grid;
        // The page must be the current one, because a hidden grid is not painted and the paint
        // checks would fail.
        frame->Group(c.group)->GetOutlookBar()->SetCurrentPage(frame->Bar(c.slot));
        // Opened again for each grid, since the pass before ended with the configuration closed.
        ASSERT_NO_FATAL_FAILURE(OpenSettled(document, three));
        ASSERT_TRUE(ProcessEventsUntil([&] { return userInputs.GetRowCount() == 3; }));
        FlushPosted();
        if (&grid == &meters->Grid())
            for (int i = 0; i < 3; ++i)
            {
                meters->Grid().SetContextRow(i);
                meters->Grid().OnCommand(CMeterConfigControl::ID_INSERT_METER);
            }
        ASSERT_EQ(grid.GetRowCount(), 3);
        // The last row is made current with its editor open: it is the row that disappears in both
        // replacements.
        ASSERT_TRUE(grid.SetCurrentDataCell(0, 2));
        FlushPosted();
        // Without an editor shown at this point, the final check for a closed one would prove
        // nothing.
        ASSERT_TRUE(grid.GetCurrentCellCtrl() && grid.GetCurrentCellCtrl()->IsShown());
        // A point in the middle of a data row, 4 pixels into the second column, beside the editor
        // opened in the first. Row 0 is the header, hence the row + 1.
        const auto rowPoint = [&grid](int row)
        { return QPoint(grid.GetColumnX(1, -1) + 4, grid.GetRowY(row + 1) + grid.GetRowHeight() / 2); };
        // Taken while three rows exist, because the places have to be known after the rows are
        // gone.
        const QPoint third = rowPoint(2);
        const QPoint first = rowPoint(0);
        // An optional, so that emplace can drop one recorder and start a fresh one. Painting seen
        // in the first step then cannot satisfy the checks of the second.
        std::optional<PaintRecorder> repainted;
        repainted.emplace(grid.viewport());
        if (&grid != &meters->Grid())
        {
            // A configuration with one row of each.
            ASSERT_NO_FATAL_FAILURE(OpenSettled(document, one));
            ASSERT_TRUE(ProcessEventsUntil([&] { return userInputs.GetRowCount() == 1; }));
            FlushPosted();
            // The third row exists only in the old configuration, so its place has to be painted
            // over.
            EXPECT_TRUE(repainted->painted.contains(third));
            // An editor open now is over the row that is left (the data types open the first row's name),
            // and the current cell shows that row's value, not the one its editor last held.
            EXPECT_TRUE(!grid.GetCurrentCellCtrl()->IsShown() || grid.GetCurrentDataRow() == 0);
            // The current row was 2 and only row 0 is left, so the grid must have moved its
            // current cell. The cell's control is then compared with the row's own text.
            ASSERT_EQ(grid.GetCurrentDataRow(), 0);
            EXPECT_EQ(FromQString(grid.GetCurrentCellCtrl()->GetValue().m_text),
                      CellText(grid, grid.GetCurrentDataColumn(), 0));
            repainted.emplace(grid.viewport());
        }
        // Meters come here directly with their three rows, the other grids with the single row of
        // the second file.
        document.Broadcast(DN_CONFIG_CLOSED);
        FlushPosted();
        EXPECT_EQ(grid.GetRowCount(), 0);
        // Both places have to be repainted after closing, the third one also where its row went in
        // the step before.
        EXPECT_TRUE(repainted->painted.contains(first));
        EXPECT_TRUE(repainted->painted.contains(third));
        EXPECT_FALSE(grid.GetCurrentCellCtrl() && grid.GetCurrentCellCtrl()->IsShown());
        SaveScreenshot(*frame, std::string("replaced-rows-") + c.what);
    }
}

// In the frame's bars at their first size: column titles and data-type names show whole in the grids'
// font, the decision-assist form needs no sideways scrolling and cuts off no edit, and the analysis tree
// shows its captions whole.
TEST_F(EditorFrameTest, TitlesNamesAndFormsShowWholeInTheFramesBars)
{
    const std::string path = home.WriteFile("config/Adult.xml", Configuration(kDevice));
    MakeFrame(true);
    FlushPosted();
    ASSERT_NO_FATAL_FAILURE(OpenSettled(document, path));
    auto& dataTypes = dynamic_cast<CDataTypeBoxBar*>(frame->Bar(BarSlot::DataTypes))->Grid();
    ASSERT_TRUE(ProcessEventsUntil([&] { return dataTypes.RowCount() == 1; }));
    FlushPosted();
    // Adding twice makes the second name carry a number, which gives the longest default name the
    // first column has to hold.
    dataTypes.OnAddDataType();
    dataTypes.OnAddDataType(); // "New Data Type(1)"
    const CALXGridCtrl* grids[] = {
        &dataTypes,
        &dynamic_cast<CInputBoxBar*>(frame->Bar(BarSlot::PhysicalInputs))->Grid(),
        &dynamic_cast<CUsrInputConfigBar*>(frame->Bar(BarSlot::UserInputs))->Grid(),
        &dynamic_cast<CAlertConfigBar*>(frame->Bar(BarSlot::Alerts))->Grid(),
        &dynamic_cast<CMeterConfigBar*>(frame->Bar(BarSlot::MeterConfig))->Grid(),
    };
    // The titles are measured in the font each grid really uses. A column has to be wider than its
    // title, since equal width would leave no margin.
    for (const CALXGridCtrl* grid : grids)
    {
        const QFontMetrics metrics(grid->GetGridFont());
        for (int column = 0; column < grid->GetColumnCount(-1); ++column)
        {
            SGridCellText title;
            grid->GetColumnHeaderText(&title, column, 0);
            EXPECT_GT(grid->GetColumnWidth(column, -1), metrics.horizontalAdvance(title.m_text))
                << FromQString(title.m_text);
        }
    }
    // The same measure for the cell text, where the numbered name must fit the first column.
    EXPECT_GT(dataTypes.GetColumnWidth(0, -1),
              QFontMetrics(dataTypes.GetGridFont()).horizontalAdvance(QStringLiteral("New Data Type(1)")));

    // The narrow group of a smaller screen.
    frame->resizeDocks({frame->Group(0)}, {340}, Qt::Horizontal);
    OutlookBar& group = *frame->Group(0)->GetOutlookBar();
    group.SetCurrentPage(frame->Bar(BarSlot::DecisionAssist));
    FlushPosted();
    QWidget* form = frame->Bar(BarSlot::DecisionAssist)->widget();
    QScrollArea* holder = nullptr;
    // The form may sit several parents below its scroll area, so the search climbs until it meets
    // one or runs out of parents.
    for (QWidget* parent = form->parentWidget(); parent && !holder; parent = parent->parentWidget())
        holder = qobject_cast<QScrollArea*>(parent);
    ASSERT_NE(holder, nullptr);
    EXPECT_FALSE(holder->horizontalScrollBar()->isVisible());
    EXPECT_LE(form->width(), holder->viewport()->width());
    // The line edit inside a spin box is skipped, as it is part of that control and not a field of
    // the form.
    for (const QLineEdit* edit : form->findChildren<QLineEdit*>())
        if (!qobject_cast<const QAbstractSpinBox*>(edit->parentWidget()))
        {
            // Positions are mapped into the form because an edit may be nested in another widget,
            // where its own coordinates have a different origin.
            const QRect shown(edit->mapTo(form, QPoint(0, 0)), edit->size());
            EXPECT_TRUE(form->rect().contains(shown)) << FromQString(edit->objectName());
        }
    SaveScreenshot(*frame, "frame-decision-assist");

    group.SetCurrentPage(frame->Bar(BarSlot::AnalysisSettings));
    FlushPosted();
    // The tree widens for its captions up to half the bar; beyond, they scroll into view, never cut short.
    QTreeWidget& tree = dynamic_cast<CAnalysisConfigBar*>(frame->Bar(BarSlot::AnalysisSettings))->Tree();
    // The cast is needed because QTreeView makes sizeHintForColumn protected, while it is public
    // in QAbstractItemView.
    const int captions = static_cast<QAbstractItemView&>(tree).sizeHintForColumn(0);
    EXPECT_GE(tree.header()->sectionSize(0), captions);
    // Half the bar is the most the tree has to take: with captions of 300 pixels in a bar of 400,
    // a width of 200 is enough.
    EXPECT_GE(tree.width(), std::min(captions, tree.parentWidget()->width() / 2));
    SaveScreenshot(*frame, "frame-analysis-tree");
}

// Choosing the empty entry of the Traces or Trends combo box sets the configuration's default layout of
// that kind back to none: the defaults bar says so and the save writes it.
TEST_F(EditorFrameTest, TheEmptyLayoutEntriesSetTheDefaultLayoutsBackToNone)
{
    std::string text = Configuration(kDevice);
    // Configuration already names a trace layout but no trend. Both must be set beforehand, or a
    // reset to None could not be seen.
    text.replace(text.find("<TREND1>None</TREND1>"), 21, "<TREND1>Night</TREND1>");
    const std::string path = home.WriteFile("config/Adult.xml", text);
    MakeFrame(true);
    FlushPosted();
    auto* defaults = dynamic_cast<CDefaultPolyBar*>(frame->Bar(BarSlot::Defaults));
    ASSERT_NE(defaults, nullptr);
    ASSERT_NO_FATAL_FAILURE(OpenSettled(document, path));
    // Waiting for the trend's name shows that the changed file has reached the bar, as the label
    // would otherwise read None.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return defaults->Label(CDefaultPolyBar::IDC_TREND_LAYOUT)->text() == "Night"; }));
    FlushPosted();
    ASSERT_EQ(defaults->Label(CDefaultPolyBar::IDC_TRACE_LAYOUT)->text(), "Night");

    // An empty name stands for the empty entry of the combo box. The labels are checked with no
    // events run in between, so both calls must take effect at once.
    frame->OnTraceLayoutSelected("");
    frame->OnTrendLayoutSelected("");
    EXPECT_EQ(defaults->Label(CDefaultPolyBar::IDC_TRACE_LAYOUT)->text(), "None");
    EXPECT_EQ(defaults->Label(CDefaultPolyBar::IDC_TREND_LAYOUT)->text(), "None");
    // The document holds an empty name where the bar and the file say None, so the two forms
    // should not be mixed up.
    EXPECT_EQ(document.GetTraceLayoutName(), "");
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    // Both elements are searched as one text, which checks the two values and their order in the
    // saved file.
    EXPECT_NE(ReadWholeFile(path).find("<POLYGRAPH>None</POLYGRAPH><TREND1>None</TREND1>"),
              std::string::npos);
}
