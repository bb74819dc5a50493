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
#include "res/CommandIds.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/shell/FrameTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace
{
const std::string kDevice =
    "<DEVICE><ID>TolvanePSG</ID><DATATYPES><DATATYPE><NAME>EEG</NAME><GROUPID>1</GROUPID>"
    "<SAMPLERATE>200</SAMPLERATE><RANGE>0.0005</RANGE><HPFILTER>0.3</HPFILTER></DATATYPE>"
    "</DATATYPES><CHANNELS><CHANNEL><DATATYPE>EEG</DATATYPE><NAME>Fp1</NAME><ID>0</ID>"
    "<TYPE>0</TYPE><SAMPLERATE>200</SAMPLERATE><UNIT>V</UNIT><HPFILTER>0.3</HPFILTER>"
    "<RANGE>0.0005</RANGE></CHANNEL></CHANNELS></DEVICE>";

// The analysis parameters at their defaults, as the analysis settings bar writes them.
std::string DefaultAnalysisParams()
{
    XmlDocument document;
    XmlNode section = document.AppendChild(document.CreateElement("ANALYSIS_PARAMS"));
    CAnalysisParams().SaveToXml(document, section, CChannelList::kScoringAasm);
    return section.Xml();
}

// A configuration as the bars write it, so that a save changes only what was edited.
std::string Configuration(const std::string& device, const std::string& splitNight = "<ENABLED>No</ENABLED>")
{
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
        frame.reset();
        CMainFrame::SetBarFactory({});
        SetConfigurationPath(m_previousFolder);
    }

private:
    std::string m_previousFolder;
};
} // namespace

TEST_F(EditorFrameTest, TheFramesBarsShowEditAndSaveTheDevicesInputs)
{
    const std::string path = home.WriteFile("config/Adult.xml", Configuration(kDevice));
    MakeFrame(true);
    FlushPosted();
    auto* dataTypes = dynamic_cast<CDataTypeBoxBar*>(frame->Bar(BarSlot::DataTypes));
    auto* inputs = dynamic_cast<CInputBoxBar*>(frame->Bar(BarSlot::PhysicalInputs));
    ASSERT_NE(dataTypes, nullptr);
    ASSERT_NE(inputs, nullptr);
    EXPECT_EQ(inputs->Caption(), "Physical Inputs");

    ASSERT_TRUE(document.OnOpenDocument(path));
    ASSERT_TRUE(ProcessEventsUntil([&] { return CellText(inputs->Grid(), 1, 0) == "Fp1"; }));
    EXPECT_EQ(dataTypes->Grid().RowCount(), 1);
    EXPECT_EQ(CellText(inputs->Grid(), 2, 0), "EEG");
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));

    // The frame refuses the name of another input, physical or user input; another name is taken and
    // saved.
    for (const char* taken : {"C3", "Lights"})
    {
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
    EXPECT_NE(channels.find("<NAME>Frontal</NAME>"), std::string::npos);
    const std::string splitNight = SectionOf(frame->Bar(BarSlot::DecisionAssist), ConfigSection::SplitNight);
    EXPECT_NE(splitNight.find("<WIZARD_ENABLED>No</WIZARD_ENABLED><LIGHTS_OUT_TIME>120</LIGHTS_OUT_TIME>"),
              std::string::npos);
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
    std::string text = Configuration(
        "<DEVICE><ID>TolvanePSG</ID><CHANNELS><CHANNEL><NAME>Fp1</NAME><ID>0</ID><TYPE>1</TYPE>"
        "<SAMPLERATE>200</SAMPLERATE><UNIT>V</UNIT><UPPER>1e400</UPPER><LOWER>-0</LOWER></CHANNEL>"
        "</CHANNELS></DEVICE>");
    text.replace(text.find("<UPPER>1</UPPER><LOWER>0</LOWER>"), 32, "<UPPER>1e22</UPPER><LOWER>-0</LOWER>");
    text.replace(text.find("<INITIALVALUE>0</INITIALVALUE>"), 30, "<INITIALVALUE>1e400</INITIALVALUE>");
    const std::string path = home.WriteFile("config/Adult.xml", text);
    MakeFrame(true);
    FlushPosted();
    auto* inputs = dynamic_cast<CInputBoxBar*>(frame->Bar(BarSlot::PhysicalInputs));
    ASSERT_NE(inputs, nullptr);
    ASSERT_TRUE(document.OnOpenDocument(path));
    ASSERT_TRUE(ProcessEventsUntil([&] { return CellText(inputs->Grid(), 1, 0) == "Fp1"; }));
    TypeIntoCell(inputs->Grid(), 1, 0, "Frontal");
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));

    const std::string saved = ReadWholeFile(path);
    EXPECT_EQ(saved.find("inf"), std::string::npos);
    EXPECT_EQ(saved.find(">-0<"), std::string::npos);
    EXPECT_NE(saved.find("<NAME>Frontal</NAME>"), std::string::npos);
    // The input's limit that is no float keeps its default; the user input's initial value likewise.
    EXPECT_NE(saved.find("<UPPER>1e+22</UPPER><LOWER>0</LOWER><UNIT/><INITIALVALUE>0</INITIALVALUE>"),
              std::string::npos);
    EXPECT_NE(
        saved.find("<NAME>Frontal</NAME><ID>0</ID><TYPE>1</TYPE><SAMPLERATE>200</SAMPLERATE><UNIT>V</UNIT>"
                   "<HPFILTER>0</HPFILTER><RANGE>0.0002</RANGE><UPPER>0</UPPER><LOWER>0</LOWER>"),
        std::string::npos);
}

TEST_F(EditorFrameTest, TheSettingsBarsFollowTheConfigurationAndEachOther)
{
    // ECG1 (id 13) assigned to the heart-rate analysis, with SUMMARY on: a derived heart rate.
    std::string analysis = DefaultAnalysisParams();
    const auto replace = [&analysis](const std::string& from, const std::string& to)
    {
        const auto at = analysis.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        analysis.replace(at, from.size(), to);
    };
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

    ASSERT_TRUE(document.OnOpenDocument(path));
    ASSERT_TRUE(ProcessEventsUntil([&] { return userInputs->Grid().RowCount() == 1; }));
    FlushPosted();
    EXPECT_EQ(defaults->Label(CDefaultPolyBar::IDC_TRACE_LAYOUT)->text(), "Night");
    EXPECT_NE(defaults->Label(CDefaultPolyBar::IDC_RATE_FIRST)->text(), "0 Mb per Hour");
    std::shared_ptr<CChannelList> list = document.GetChannelList();
    ASSERT_NE(list, nullptr);
    const SChannelListEntry* heartRate = list->FindChannelById(1000);
    ASSERT_NE(heartRate, nullptr);
    EXPECT_EQ(heartRate->m_name, "Derived HR");
    EXPECT_NE(list->FindChannelById(400), nullptr);
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));

    // Saved as it stands, the derived channel joins the file.
    userInputs->Grid().InsertUserInput(5);
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    // The new input has no name yet: it is not written, and the person is told.
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_EQ(boxes.boxes.back().text, "These entries are not complete and will not be saved:\n(401)");
    const std::string saved = ReadWholeFile(path);
    EXPECT_NE(saved.find("<DERIVED_CHANNELS><DERIVED><NAME>Derived HR</NAME><TYPE>1</TYPE><ID>1000</ID>"),
              std::string::npos);
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));

    // A new scoring mode reaches the analysis bar through the channel list.
    settings->SelectSection(1);
    FlushPosted();
    EXPECT_EQ(settings->Properties().GetProperty(0)->GetName(), "EEG for Spindle detection");
    defaults->Combo(CDefaultPolyBar::IDC_SCORING_MODE)->setCurrentIndex(1);
    FlushPosted();
    EXPECT_EQ(settings->Tree().currentItem()->text(0), "Input Assignments");
    settings->SelectSection(1);
    FlushPosted();
    EXPECT_EQ(settings->GetScoringMode(), 1);
    EXPECT_EQ(settings->Properties().GetProperty(0)->GetName(), "EEG");

    userInputs->Grid().SetCurrentDataCell(0, 0);
    settings->SelectSection(4);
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

    ASSERT_TRUE(document.OnOpenDocument(path));
    CAlertGridCtrl& grid = alerts->Grid();
    ASSERT_TRUE(ProcessEventsUntil([&] { return grid.GetAlertCount() == 1; }));
    EXPECT_EQ(CellText(grid, 0, 0), "Oxygen");
    EXPECT_EQ(CellText(grid, 2, 0), "SpO2 100% \"low\" é %s");
    EXPECT_TRUE(splitNight->Check(CSplitNightConfig::IDC_ENABLE)->isChecked());
    EXPECT_EQ(splitNight->CriteriaCaption()->text(), "Less than 4 criteria met");
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));

    // A new alert after the first, on the same input, below 80.
    grid.SetContextRow(5);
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
    alerts->OnPropertyChanged(properties, *criteria);
    FlushPosted();
    ASSERT_EQ(properties.GetPropertyCount(), 2);
    EXPECT_EQ(properties.GetProperty(1)->GetName(), "Lower Limit");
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
    EXPECT_NE(saved.find("<ALERTS><ALERT><ID>3</ID><INPUTID>22</INPUTID><COLOUR>255</COLOUR><TEXT>SpO2 100%% "
                         "\"low\" é %s</TEXT>"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("<ALERT><ID>4</ID><INPUTID>22</INPUTID><COLOUR>0</COLOUR><TEXT/><SIZE>0</SIZE>"
                         "<PERSIST>0</PERSIST><TYPE>1</TYPE><SOUND>Speech</SOUND><LIMIT>80</LIMIT></ALERT></ALERTS>"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("<WIZARD_ENABLED>Yes</WIZARD_ENABLED>"), std::string::npos);
    EXPECT_NE(saved.find("<STUDY_END_TIME>0.437500</STUDY_END_TIME></SPLITNIGHT_WIZARD><ALERTS>"), std::string::npos);
    EXPECT_FALSE(alerts->IsModified());
    EXPECT_FALSE(splitNight->IsModified());
}
