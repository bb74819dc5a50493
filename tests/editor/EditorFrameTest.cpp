// The data-types and physical-inputs bars in the program's main frame, saved through its configuration
// writer.
#include "editor/DataTypeBoxBar.h"
#include "editor/EditorBars.h"
#include "editor/InputBoxBar.h"
#include "foundation/SettingsAccessors.h"
#include "recording/AnalysisParams.h"
#include "recording/ChannelList.h"
#include "res/CommandIds.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/shell/FrameTestSupport.h"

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
std::string Configuration(const std::string& device)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TOLVANE version=\"1\"><BASERATE>512</BASERATE>"
           "<EPOCHLENGTH>30</EPOCHLENGTH><DEFAULTCONFIG><POLYGRAPH>Night</POLYGRAPH><TREND1>None</TREND1>"
           "<OBSERVATIONCHART>None</OBSERVATIONCHART><SCORETYPE>ADULT</SCORETYPE><SCOREMODE>AASM</SCOREMODE>"
           "<COMPRESSION>0</COMPRESSION></DEFAULTCONFIG>" +
           device +
           "<USERINPUTS><INPUT><NAME>Lights</NAME><ID>400</ID><TYPE>1</TYPE><UPPER>1</UPPER><LOWER>0</LOWER><UNIT/>"
           "<INITIALVALUE>0</INITIALVALUE></INPUT></USERINPUTS><DERIVED_CHANNELS/><EPOCHDATAS/>" +
           DefaultAnalysisParams() + "<SPLITNIGHT_WIZARD><ENABLED>No</ENABLED></SPLITNIGHT_WIZARD><ALERTS/></TOLVANE>";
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

    // Every input of the device is written; nothing else in the file changed.
    const std::string saved = ReadWholeFile(path);
    const std::string channels = inputs->GetChannelsText();
    EXPECT_NE(channels.find("<NAME>Frontal</NAME>"), std::string::npos);
    EXPECT_EQ(saved, Configuration("<DEVICE><ID>TolvanePSG</ID>" + dataTypes->GetDataTypesText() + channels +
                                   "</DEVICE>"));
    EXPECT_FALSE(inputs->IsModified());
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));

    inputs->show();
    dataTypes->show();
    FlushPosted();
    SaveScreenshot(*frame, "editor-frame");
}
