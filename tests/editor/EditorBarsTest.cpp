// The data-types and physical-inputs bars under the program's document, connected to the simulated
// amplifier.
#include "editor/DataTypeBoxBar.h"
#include "editor/InputBoxBar.h"
#include "editor/PhysicalChannelsBar.h"
#include "res/BroadcastCodes.h"
#include "shell/ConfigFileWriter.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/shell/DocumentFixture.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <gmock/gmock.h>

using ::testing::Contains;
using ::testing::Each;
using ::testing::Field;
using ::testing::Not;

namespace
{
// Rows of the inputs grid. For these two inputs the row equals the channel ID in the file, 0 and
// 22.
constexpr int kF3 = 0;
constexpr int kSpO2 = 22;

// Group 1 is shown as AC and group 2 as DC. Fp1 names a data type and Oxygen does not, so both
// kinds of channel are read. The DATATYPES part must stay exactly as the bar writes it, because a
// test compares it byte for byte.
const std::string kSections =
    "<DATATYPES><DATATYPE><NAME>EEG</NAME><GROUPID>1</GROUPID><SAMPLERATE>200</SAMPLERATE><RANGE>0.0005</"
    "RANGE>"
    "<HPFILTER>0.3</HPFILTER></DATATYPE><DATATYPE><NAME>Breath</NAME><GROUPID>2</GROUPID><SAMPLERATE>50"
    "</SAMPLERATE><RANGE>2.5</RANGE><HPFILTER>0.05</HPFILTER></DATATYPE></DATATYPES>"
    "<CHANNELS><CHANNEL><DATATYPE>EEG</DATATYPE><NAME>Fp1</NAME><ID>0</ID><TYPE>0</TYPE><SAMPLERATE>200"
    "</SAMPLERATE><UNIT>V</UNIT><HPFILTER>0.3</HPFILTER><RANGE>0.0005</RANGE></CHANNEL>"
    "<CHANNEL><NAME>Oxygen</NAME><ID>22</ID><TYPE>1</TYPE><SAMPLERATE>50</SAMPLERATE><UNIT>%</UNIT>"
    "<HPFILTER>0</HPFILTER><RANGE>100</RANGE><UPPER>100</UPPER><LOWER>50</LOWER></CHANNEL></CHANNELS>";

// Both bars live in one window and are registered with the document's frame, so opening or closing
// a file reaches them by broadcast. Tests drive the grids and compare the text the bars write.
class EditorBarsTest : public DocumentTest
{
protected:
    EditorBarsTest()
    {
        EXPECT_TRUE(dataTypes.Create(&window));
        EXPECT_TRUE(inputs.Create(&window));
        window.addDockWidget(Qt::LeftDockWidgetArea, &dataTypes);
        window.addDockWidget(Qt::LeftDockWidgetArea, &inputs);
        window.resize(700, 900);
        window.show();
        // The frame's registration order: physical inputs before data types.
        frame.bars = {&bar, &inputs, &dataTypes};
    }
    ~EditorBarsTest() override
    {
        // The bars belong to this test, not to the window.
        window.removeDockWidget(&inputs);
        window.removeDockWidget(&dataTypes);
        inputs.setParent(nullptr);
        dataTypes.setParent(nullptr);
    }

    // Wraps the given sections in a minimal file for the simulated amplifier. A caller may pass
    // text made by Sections(), which is how a round trip is tested.
    void Open(const std::string& deviceSections)
    {
        OpenFile(
            Write("Night.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><TOLVANE version=\"1\"><DEVICE><ID>"
                               "TolvanePSG</ID>" +
                                   deviceSections + "</DEVICE></TOLVANE>"));
    }
    void OpenFile(const std::string& path)
    {
        // Connected and loaded; the device is not started, as while a configuration is edited.
        ASSERT_TRUE(doc.OnOpenDocument(path));
        // Filling the bars takes posted events as well as the document's own work, so both are run
        // before a test reads a grid.
        SettleDocument();
        QCoreApplication::processEvents();
    }

    // The two sections as the bars write them.
    std::string Sections()
    {
        // Each bar writes into its own child of a temporary DEVICE. The children are joined
        // without that parent, data types first, so the result can go straight back into Open.
        XmlDocument document;
        XmlNode device = document.AppendChild(document.CreateElement("DEVICE"));
        EXPECT_EQ(dataTypes.SaveSection(ConfigSection::DataTypes, document,
                                        device.AppendChild(document.CreateElement("DATATYPES"))),
                  S_SECTION_WRITTEN);
        EXPECT_EQ(inputs.SaveSection(ConfigSection::Channels, document,
                                     device.AppendChild(document.CreateElement("CHANNELS"))),
                  S_SECTION_WRITTEN);
        std::string text;
        for (const XmlNode& section : device.ChildElements())
            text += section.Xml();
        return text;
    }

    QMainWindow window;
    FakeFrameNotifier frameNotifier;
    CDataTypeBoxBar dataTypes{148, "Data Types", {400, 200}};
    // The inputs ask for the current data types through this callback, and they hold the
    // notifier's address. Both members are declared earlier, so they are built before this bar and
    // destroyed after it; keep that order.
    CInputBoxBar inputs{
        149, "Physical Inputs", {400, 200}, [this] { return dataTypes.GetDataTypesText(); }, &frameNotifier};
};
} // namespace

TOLVANE_THREADED_SUITE(EditorBarsTest);

TEST_F(EditorBarsTest, OpeningAConfigurationFillsBothBarsAndTheyWriteItBackAsRead)
{
    Open(kSections);
    CDataTypeInputCtrl& types = dataTypes.Grid();
    CPhysInputCtrl& grid = inputs.Grid();
    ASSERT_EQ(types.RowCount(), 2);
    EXPECT_EQ(CellText(types, 1, 0), "AC inputs");
    EXPECT_EQ(CellText(types, 1, 1), "DC inputs");
    // One row per input of the device model, not per channel in the file: the file describes two,
    // and the rest are shown as well.
    ASSERT_EQ(grid.RowCount(), static_cast<int>(PsgDeviceModel().inputs.size()));
    EXPECT_EQ(CellText(grid, 1, kF3), "Fp1");
    EXPECT_EQ(CellText(grid, 2, kF3), "EEG");
    EXPECT_EQ(CellText(grid, 3, kSpO2), "50");
    EXPECT_EQ(grid.Row(kSpO2).GetLower(), 50.0f);
    EXPECT_TRUE(boxes.boxes.empty());
    // Loading fills the cells without counting as an edit.
    EXPECT_FALSE(dataTypes.IsModified());
    EXPECT_FALSE(inputs.IsModified());
    EXPECT_THAT(log, Contains("DN:15"));

    // Written and opened again, the file comes back byte for byte.
    const std::string first = Sections();
    // The first text holds more channels than kSections, so the round trip is checked against the
    // bars' own output.
    Open(first);
    EXPECT_EQ(Sections(), first);
    // The data types and the two inputs that were saved read back unchanged.
    EXPECT_EQ(first.substr(0, first.find("<CHANNELS>")), kSections.substr(0, kSections.find("<CHANNELS>")));
}

TEST_F(EditorBarsTest, TheConfigurationFileWrittenOpenedAndWrittenAgainIsTheSame)
{
    Open(kSections);
    TypeIntoCell(inputs.Grid(), 1, kSpO2, "Saturation");
    // An input the file did not mention is edited too, which shows that such rows are also saved
    // and read back.
    ChooseInCell(inputs.Grid(), 3, kSpO2 + 6, "200");
    EXPECT_TRUE(inputs.IsModified());

    SectionSource sections{{ConfigSection::DataTypes, &dataTypes}, {ConfigSection::Channels, &inputs}};
    CConfigFileWriter writer(sections);
    const std::string first = folder + "First.xml";
    ASSERT_TRUE(writer.Write(first, "TolvanePSG")) << writer.LastError();
    // A successful write clears the flags of the bars it saved, so neither the writer nor the
    // inputs bar reports changes.
    EXPECT_FALSE(writer.IsConfigurationModified());
    EXPECT_FALSE(inputs.IsModified());

    OpenFile(first);
    EXPECT_EQ(CellText(inputs.Grid(), 1, kSpO2), "Saturation");
    EXPECT_EQ(CellText(inputs.Grid(), 3, kSpO2 + 6), "200");
    const std::string second = folder + "Second.xml";
    ASSERT_TRUE(writer.Write(second, "TolvanePSG")) << writer.LastError();
    // The second file is made from bars that were filled from the first. Equal bytes mean that
    // reading and writing lose nothing and add nothing.
    EXPECT_EQ(ReadWholeFile(second), ReadWholeFile(first));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(EditorBarsTest, AConfigurationWithoutChannelsIsReportedAndLeavesTheDefaults)
{
    Open("<DATATYPES/>");
    // Each() also holds for an empty list, so the presence of a message has to be checked first.
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_THAT(boxes.boxes,
                Each(Field(&MessageBoxRequest::text, "Error processing user input configuration.")));
    // With no CHANNELS section the row keeps the device's own name, F3, and not the Fp1 of the
    // other tests.
    EXPECT_EQ(CellText(inputs.Grid(), 1, kF3), "F3");
    EXPECT_EQ(dataTypes.Grid().RowCount(), 0);
}

TEST_F(EditorBarsTest, AnEditedDataTypeReachesTheInputs)
{
    Open(kSections);
    CPhysInputCtrl& grid = inputs.Grid();
    // Renaming EEG takes it from the inputs that used it, after the edit's posted message.
    TypeIntoCell(dataTypes.Grid(), 0, 0, "Sleep EEG");
    // Still the old name: the inputs learn of the rename from a posted message, which runs only in
    // processEvents below.
    EXPECT_EQ(CellText(grid, 2, kF3), "EEG");
    QCoreApplication::processEvents();
    EXPECT_EQ(CellText(grid, 2, kF3), "(none)");
    // Only the link to the data type is lost. The sample rate of 200 stays with the input.
    EXPECT_EQ(CellText(grid, 3, kF3), "200");
    EXPECT_THAT(ListItems(grid, 2, kF3), Contains("Sleep EEG"));
    EXPECT_TRUE(dataTypes.IsModified());
    // The inputs bar was not edited directly, yet its rows changed, so it has to be saved too.
    EXPECT_TRUE(inputs.IsModified());

    // Closing the configuration empties both.
    doc.Broadcast(DN_CONFIG_CLOSED);
    // The broadcast acts at once; no events are processed between it and these checks.
    EXPECT_EQ(grid.RowCount(), 0);
    EXPECT_EQ(dataTypes.Grid().RowCount(), 0);
    EXPECT_FALSE(dataTypes.IsModified());
    EXPECT_FALSE(inputs.IsModified());
    // Codes the bars do not act on change nothing.
    doc.Broadcast(DN_CONFIG_LOADED);
    EXPECT_EQ(grid.RowCount(), 0);
}

TEST_F(EditorBarsTest, ScreensOfBothBars)
{
    Open(kSections);
    // Events run after the resize so that the layout has its new size before the pictures are
    // taken.
    window.resize(640, 1000);
    QCoreApplication::processEvents();
    const QString folder = QCoreApplication::applicationDirPath();
    const QImage types = dataTypes.grab().toImage();
    const QImage physical = inputs.grab().toImage();
    // A null image cannot be saved, so a failed grab is reported here by itself.
    ASSERT_FALSE(types.isNull());
    ASSERT_FALSE(physical.isNull());
    EXPECT_TRUE(types.save(folder + "/editor-data-types-bar.png"));
    EXPECT_TRUE(physical.save(folder + "/editor-physical-inputs-bar.png"));
    // The grid fills the bar once the device is connected.
    EXPECT_EQ(inputs.Grid().width(), inputs.widget()->width());
}

TEST(PhysicalChannelsBarTest, IsAnEmptyDockingBarThatAFrameCanHold)
{
    QMainWindow frame;
    // Declared after the frame that becomes its parent, so it is destroyed first and the frame no
    // longer has it as a child to delete.
    CPhysicalChannelsBar bar(139, "Physical Channels", QSize(300, 200));
    EXPECT_EQ(bar.GetDlgCtrlID(), 139);
    EXPECT_EQ(bar.Kind(), BarKind::Docking);
    ASSERT_TRUE(bar.Create(&frame));
    EXPECT_TRUE(bar.IsCreated());
    EXPECT_FALSE(bar.IsModified());
}
