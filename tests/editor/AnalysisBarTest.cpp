// The analysis settings bar: sections by scoring mode, the module switches, ANALYSIS_PARAMS, and the
// derived channels and epoch values that follow the parameters.
#include "editor/AnalysisConfigBar.h"
#include "editor/DerivedChannels.h"
#include "editor/UsrInputConfigBar.h"
#include "foundation/SettingsAccessors.h"
#include "platform/StringConv.h"
#include "recording/ChannelList.h"
#include "res/BroadcastCodes.h"
#include "shell/ConfigFileWriter.h"
#include "shell/PSGBCGPProp.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/shell/DocumentFixture.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QTreeWidget>
#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
// Entry ids in CAnalysisParams. The tests use the same numbers to find an entry with FindEntry and
// to find its row in the bar's property grid.
constexpr int kPleth = 85;
constexpr int kEcg = 87;
constexpr int kAirflow = 27;          // group AIRFLOW (R&K)
constexpr int kHypopneaAirflow = 199; // group HYPOP_DETECT (AASM)
constexpr int kEffort1 = 32;
constexpr int kEffort2 = 37;
// ModuleSwitchesCouple walks the ids 1001 to 1006, so a switch with an id outside that range would
// drop out of its check.
constexpr int kRespiratory = 1001;
constexpr int kPtt = 1002;
constexpr int kSleepStaging = 1005;
constexpr int kSummary = 1006;
constexpr int kPttLabel = 159;

// Writes a value straight into the parameters, without the coupling that the bar applies between
// switches. For an input row the value is a channel id, for a switch 1 is on. An unknown id fails
// the test, but the assertion returns only from this helper, so the caller goes on.
void Set(CAnalysisParams& params, int id, std::int32_t value)
{
    SAnalysisParamValue* entry = params.FindEntry(id);
    ASSERT_NE(entry, nullptr) << id;
    entry->m_nValue = value;
}

// Channels of a montage: ECG 256 Hz, Pleth 100 Hz, two efforts and a third effort of another rate.
CChannelList Inputs()
{
    // The ids run from 1 to 5 while list positions run from 0, so ECG is id 1 at index 0 and the
    // first derived channel lands at index 5.
    CChannelList list;
    list.AddChannel(1, "ECG", 256, 0, 0.005f, 0, 0, "V", "", 0, 0);
    list.AddChannel(2, "Pleth", 100, 0, 1, 0, 0, "V", "", 0, 0);
    // Thorax and Abdomen agree in rate (32) and range (2.5), which a Sum channel needs. Chest
    // differs in its rate alone.
    list.AddChannel(3, "Thorax", 32, 0, 2.5f, 0, 0, "V", "", 0, 0);
    list.AddChannel(4, "Abdomen", 32, 0, 2.5f, 0, 0, "V", "", 0, 0);
    list.AddChannel(5, "Chest", 64, 0, 2.5f, 0, 0, "V", "", 0, 0);
    return list;
}

// Joins name and config so that one string pins both. They are not always equal: "Inspire
// flow/Inspire Flow" differs in a capital.
std::vector<std::string> Names(const std::vector<SDerivedChannel>& channels)
{
    std::vector<std::string> names;
    for (const SDerivedChannel& channel : channels)
        names.push_back(channel.m_name + "/" + channel.m_config);
    return names;
}
} // namespace

TEST(DerivedChannels, FollowTheParameterStates)
{
    CChannelList inputs = Inputs();
    // Same rate as Thorax but range 1.0 instead of 2.5, so the case with channel 6 can fail to
    // give a sum only because of the range.
    inputs.AddChannel(6, "Belly", 32, 0, 1.0f, 0, 0, "V", "", 0, 0); // an effort of another range
    const struct
    {
        const char* what;
        // Pairs of entry id and value: {kEcg, 1} assigns channel 1 to the ECG row, {kSummary, 1}
        // switches the module on. Entries not named keep their defaults.
        std::vector<std::pair<int, int>> values;
        int scoringMode;
        bool oryx;
        std::vector<std::string> derived;
    } cases[] = {
        {"nothing assigned", {}, 0, false, {}},
        {"heart rate needs SUMMARY", {{kEcg, 1}}, 0, false, {}},
        {"heart rate", {{kEcg, 1}, {kSummary, 1}}, 0, false, {"Derived HR/Heart rate"}},
        {"PTT needs both inputs", {{kEcg, 1}, {kPtt, 1}}, 0, false, {}},
        {"PTT", {{kEcg, 1}, {kPleth, 2}, {kPtt, 1}}, 1, false, {"PTT/PTT"}},
        {"R&K respiratory rate",
         {{kAirflow, 3}, {kRespiratory, 1}},
         1,
         false,
         {"Respiratory rate/Respiratory rate"}},
        {"the R&K airflow under AASM", {{kAirflow, 3}, {kRespiratory, 1}}, 0, false, {}},
        {"AASM respiratory rate",
         {{kHypopneaAirflow, 3}, {kRespiratory, 1}},
         0,
         false,
         {"Respiratory rate/Respiratory rate"}},
        {"both airflows, one row",
         {{kAirflow, 3}, {kHypopneaAirflow, 3}, {kRespiratory, 1}},
         1,
         false,
         {"Respiratory rate/Respiratory rate"}},
        {"sum of equal efforts", {{kEffort1, 3}, {kEffort2, 4}, {kRespiratory, 1}}, 0, false, {"Sum/Sum"}},
        {"sum of unequal efforts", {{kEffort1, 3}, {kEffort2, 5}, {kRespiratory, 1}}, 0, false, {}},
        {"sum of efforts of unequal ranges", {{kEffort1, 3}, {kEffort2, 6}, {kRespiratory, 1}}, 0, false, {}},
        {"sum of a missing channel", {{kEffort1, 3}, {kEffort2, 99}, {kRespiratory, 1}}, 0, false, {}},
        {"ORYX",
         {},
         0,
         true,
         {"Mask Flow/Mask Flow", "Mask Pressure/Mask Pressure", "Leak/Leak", "Set Pressure/Set Pressure",
          "Flow Limitation/Flow Limitation", "Inspire flow/Inspire Flow", "Snoring/Snoring",
          "Patient flow/Patient Flow"}},
    };
    // In the sum cases, efforts 3 and 4 match and give one row. 3 and 5 differ in rate, 3 and 6 in
    // range, and id 99 is not in the list, so those give nothing.
    for (const auto& c : cases)
    {
        // New parameters for each case, so an assignment from one row cannot make a later one
        // pass.
        CAnalysisParams params;
        for (const auto& [id, value] : c.values)
            Set(params, id, value);
        // The match covers order and count too, so an empty expected list demands that no channel
        // at all is derived.
        EXPECT_THAT(Names(ComputeDerivedChannels(params, &inputs, c.scoringMode, c.oryx)),
                    ElementsAreArray(c.derived))
            << c.what;
    }
}

TEST(DerivedChannels, AreWrittenWithConsecutiveIdsAndTheSameInTheChannelList)
{
    CAnalysisParams params;
    // ECG with SUMMARY gives the heart rate, and two equal efforts with the respiratory switch
    // give the sum. No airflow is assigned, so there is no respiratory rate between them.
    for (const auto& [id, value] : std::vector<std::pair<int, int>>{
             {kEcg, 1}, {kSummary, 1}, {kEffort1, 3}, {kEffort2, 4}, {kRespiratory, 1}})
        Set(params, id, value);
    // A label for PTT while its switch and its Pleth input are unset: it must leave no trace in
    // the text expected below.
    params.FindEntry(kPttLabel)->m_strValue = "Transit";
    CChannelList inputs = Inputs();
    const std::vector<SDerivedChannel> channels = ComputeDerivedChannels(params, &inputs, 0, false);
    XmlDocument document;
    XmlNode section = document.AppendChild(document.CreateElement("DERIVED_CHANNELS"));
    // The return value is the next free id: starting at 1000 with two channels written gives 1002.
    EXPECT_EQ(WriteDerivedChannels(1000, channels, document, section), 1002);
    // The whole text is compared, so the element order counts as well. The discrete heart rate
    // (type 1) carries UPPER and LOWER. The sum (type 0) carries SAMPLERATE 32 and RANGE 2.5, the
    // figures of its two efforts.
    EXPECT_EQ(
        section.Xml(),
        "<DERIVED_CHANNELS><DERIVED><NAME>Derived "
        "HR</NAME><TYPE>1</TYPE><ID>1000</ID><MODULE>Pellora.QvAnalysis"
        "</MODULE><UNIT>BPM</UNIT><UPPER>120</UPPER><LOWER>20</LOWER><ASYNCHRONOUS>Discrete</ASYNCHRONOUS>"
        "<CONFIG>Heart rate</CONFIG></DERIVED><DERIVED><NAME>Sum</NAME><TYPE>0</TYPE><ID>1001</ID><MODULE>"
        "Pellora.QvAnalysis</MODULE><SAMPLERATE>32</SAMPLERATE><UNIT>V</UNIT><RANGE>2.5</"
        "RANGE><ASYNCHRONOUS>No"
        "</ASYNCHRONOUS><CONFIG>Sum</CONFIG></DERIVED></DERIVED_CHANNELS>");

    const std::vector<SEpochValue> epochs = ComputeEpochValues(true);
    XmlNode epochSection = document.AppendChild(document.CreateElement("EPOCHDATAS"));
    // Six epoch values take the ids 4294901760 to 4294901765, and the number returned is again the
    // one after the last.
    EXPECT_EQ(WriteEpochDatas(kFirstEpochDataId, epochs, true, document, epochSection), 4294901766u);
    const std::string epochText = epochSection.Xml();
    EXPECT_THAT(epochText,
                HasSubstr("<EPOCHDATA><NAME>AI (Last hour)</NAME><TYPE>1</TYPE><ID>4294901760</ID><UNIT/>"
                          "<UPPER>20.00</UPPER><LOWER>0.00</LOWER><MODULE>Pellora.QvAnalysis</MODULE>"
                          "<CONFIG>ORYX_LASTHOURAI</CONFIG></EPOCHDATA>"));
    // The sixth and last value: 4294901760 + 5.
    EXPECT_THAT(epochText, HasSubstr("<ID>4294901765</ID>"));
    EXPECT_THAT(epochText,
                testing::EndsWith("<SPECTRUM><MODULE>Pellora.QvAnalysis</MODULE></SPECTRUM></EPOCHDATAS>"));

    // The list is extended with the same channels and epoch values that were written above, so the
    // ids in the list must equal those in the file.
    AddDerivedChannels(inputs, channels, epochs);
    // Five inputs and two derived channels. The derived ones come after the inputs, at indexes 5
    // and 6.
    ASSERT_EQ(inputs.GetChannelCount(), 7);
    EXPECT_EQ(inputs.GetEntryId(5), 1000);
    EXPECT_TRUE(inputs.IsEntryDerived(5));
    EXPECT_EQ(inputs.GetEntryType(5), 1);
    EXPECT_EQ(inputs.GetEntryName(6), "Sum");
    EXPECT_EQ(inputs.GetEntryType(6), 0);
    EXPECT_EQ(inputs.GetEntryRange(6), 2.5);
    ASSERT_EQ(inputs.GetEpochValueCount(), 6);
    // These ids lie above 2147483647, the largest signed 32-bit number, so the comparison is made
    // on unsigned values.
    EXPECT_EQ(static_cast<std::uint32_t>(inputs.GetEpochValue(5)->m_id), 4294901765u);
}

namespace
{
// The channels of the montage and the scoring mode, as the physical-inputs and defaults bars give them.
class MontageContributor : public IChannelListContributor
{
public:
    // Replaces the whole list instead of adding to it, so this contributor has to come before
    // those that append. Clearing the flag means a change is reported until the list has been
    // filled, and then no more.
    void AddChannels(CChannelList& list) override
    {
        list = Inputs();
        // Set after the assignment above, which puts a new list in place of the old one.
        list.m_scoringMode = scoringMode;
        changed = false;
    }
    bool IsChannelListChanged() override { return changed; }

    int scoringMode = 0;
    // Starts true so that the first query already reports a change and the montage gets into the
    // list.
    bool changed = true;
};

// Puts the analysis bar into a real window and registers it with the frame and the channel list. A
// test can then drive it as the program does: open a configuration, change the scoring mode, pick
// a section, choose an option.
class AnalysisBarTest : public DocumentTest
{
protected:
    AnalysisBarTest()
    {
        EXPECT_TRUE(analysis.Create(&window));
        window.addDockWidget(Qt::LeftDockWidgetArea, &analysis);
        window.resize(700, 600);
        window.show();
        frame.bars = {&bar, &analysis};
        // The montage goes first and the analysis bar last, because derived channels are worked
        // out from inputs that must already be in the list. The two slots between them stay empty.
        frame.channels.SetContributors({&montage, nullptr, nullptr, &analysis});
    }
    ~AnalysisBarTest() override
    {
        // Docking made the window the parent of the bar, and a Qt parent deletes the children it
        // still has. The bar is a member of this fixture, so it is taken out and detached here to
        // leave its lifetime with the fixture.
        window.removeDockWidget(&analysis);
        analysis.setParent(nullptr);
    }

    // Opens a configuration that holds the given sections and waits until the document and the
    // pending Qt events are done. Only then do the parameters and rows show what the file said.
    void Open(const std::string& sections)
    {
        const std::string path = Write("Night.xml", ConfigurationText("TolvanePSG", sections));
        ASSERT_TRUE(doc.OnOpenDocument(path));
        SettleDocument();
        QCoreApplication::processEvents();
    }

    // Mode 0 is AASM and 1 is R&K. The mode and the flag are set before the broadcast, so whoever
    // asks the montage during it finds the new mode and a reported change.
    void Mode(int scoringMode)
    {
        montage.scoringMode = scoringMode;
        montage.changed = true;
        doc.Broadcast(DN_SCORING_MODE_CHANGED);
        QCoreApplication::processEvents();
    }

    // Shows a section as a click in the tree does.
    void Show(int key)
    {
        analysis.SelectSection(key);
        QCoreApplication::processEvents();
    }

    // Names of the top-level properties, which are the groups of the section now shown. The list
    // is empty for a section without rows.
    std::vector<std::string> GroupNames()
    {
        std::vector<std::string> names;
        PropertyGrid& grid = analysis.Properties();
        for (int i = 0; i < grid.GetPropertyCount(); ++i)
            names.push_back(FromQString(grid.GetProperty(i)->GetName()));
        return names;
    }

    // Looks only among the rows now in the grid, so the section that holds the row has to be shown
    // first.
    PropertyItem* Item(int id) { return analysis.Properties().FindItemByData(static_cast<PropertyData>(id)); }

    // Chooses an option of a row as the person does.
    void Choose(int id, const QString& option)
    {
        PropertyItem* item = Item(id);
        ASSERT_NE(item, nullptr) << id;
        item->SetValue(option);
        // The bar is told of the change directly, since this is the call that carries the row's
        // value into the parameters and the coupled rows.
        analysis.OnPropertyChanged(analysis.Properties(), *item);
    }

    // Saves one section into an element of the given name and returns its XML. The document is new
    // on each call, so nothing is left from an earlier save.
    std::string Written(ConfigSection section, const char* name)
    {
        XmlDocument document;
        XmlNode element = document.AppendChild(document.CreateElement(name));
        EXPECT_EQ(analysis.SaveSection(section, document, element), S_OK);
        return element.Xml();
    }

    // Element names of the groups in the order written, with duplicates kept, so the caller can
    // see a group written twice.
    std::vector<std::string> WrittenGroups()
    {
        XmlDocument document;
        XmlNode element = document.AppendChild(document.CreateElement("ANALYSIS_PARAMS"));
        EXPECT_EQ(analysis.SaveSection(ConfigSection::AnalysisParams, document, element), S_OK);
        std::vector<std::string> names;
        for (const XmlNode& group : element.ChildElements())
            names.push_back(group.Name());
        return names;
    }

    QMainWindow window;
    MontageContributor montage;
    // Declared after the window and the montage, so it is destroyed before both.
    CAnalysisConfigBar analysis{271, "Analysis Settings", {500, 400}};
};

} // namespace

TOLVANE_THREADED_SUITE(AnalysisBarTest);

TEST_F(AnalysisBarTest, SectionsAndTheWrittenGroupsFollowTheScoringMode)
{
    Open("");
    ASSERT_EQ(analysis.Tree().topLevelItemCount(), 3);
    EXPECT_EQ(analysis.Tree().topLevelItem(1)->childCount(), 4);
    // The expected order is the order of the rows in the grid. AASM splits the EEG into three
    // groups, for which R&K has the single group "EEG".
    Show(1);
    EXPECT_THAT(GroupNames(), ElementsAre("EEG for Spindle detection", "EEG for Alpha detection",
                                          "EEG for Slow wave and K-complex detection", "EMG", "EOG (Left)",
                                          "EOG (Right)", "Light"));
    // A notch never set is written as on and shown with the mains frequency; choosing Off stores 0.
    const QString mains = QString::number(GetNotchValue());
    // The expectation is built from the notch setting itself, so it holds whichever mains
    // frequency is set.
    EXPECT_EQ(Item(185)->GetValue().toString(), mains);
    EXPECT_THAT(Item(185)->GetOptions(), ElementsAre("Off", mains));
    Choose(185, "Off");
    EXPECT_EQ(analysis.Params().FindEntry(185)->m_nValue, 0);
    // A real row refuses text that is no number and stores a number as a 4-byte real.
    PropertyItem* highPass = Item(183);
    // "1e60" is a valid number but too large for a 4-byte real, whose limit is about 3.4e38. "0.5
    // Hz" starts with a number but has text after it.
    for (const char* refused : {"abc", "1e60", "0.5 Hz"})
        EXPECT_FALSE(highPass->ParseValue(refused)) << refused;
    ASSERT_TRUE(highPass->ParseValue("0.5"));
    analysis.OnPropertyChanged(analysis.Properties(), *highPass);
    // Exact equality is fine here, because 0.5 has an exact binary form.
    EXPECT_EQ(analysis.Params().FindEntry(183)->m_fValue, 0.5f);
    Show(0);
    EXPECT_TRUE(GroupNames().empty());
    // Saved while a section without rows is shown: the written groups come from the parameters and
    // the scoring mode, not from what the grid displays.
    const std::vector<std::string> aasm = WrittenGroups();

    Mode(1);
    // The scoring change shows the empty first section; the user picks a section again.
    EXPECT_EQ(analysis.Tree().currentItem()->text(0), "Input Assignments");
    Show(1);
    EXPECT_THAT(GroupNames(), ElementsAre("EEG", "EMG", "EOG (Left)", "EOG (Right)", "Light"));
    Show(7);
    EXPECT_EQ(GroupNames().front(), "Limb Movement");
    const std::vector<std::string> randk = WrittenGroups();

    // Each mode writes only its own groups; the two limb-movement groups share one element name.
    const auto has = [](const std::vector<std::string>& names, const char* name)
    { return std::count(names.begin(), names.end(), name); };
    // Five groups that only AASM writes. Counting instead of searching also catches a group
    // written twice.
    for (const char* group : {"EEG_SPINDLE", "EEG_ALPHA", "EEG_SLOW", "HYPOP_DETECT", "APNEA_DETECT"})
    {
        EXPECT_EQ(has(aasm, group), 1) << group;
        EXPECT_EQ(has(randk, group), 0) << group;
    }
    for (const char* group : {"EEG", "AIRFLOW"})
    {
        EXPECT_EQ(has(aasm, group), 0) << group;
        EXPECT_EQ(has(randk, group), 1) << group;
    }
    // Exactly one in each mode: a filter that let both limb-movement groups through would give 2.
    EXPECT_EQ(has(aasm, "LIMB_MOVEMENT"), 1);
    EXPECT_EQ(has(randk, "LIMB_MOVEMENT"), 1);
    // AASM has five groups of its own and R&K has two, with the rest in common, so the difference
    // is 5 - 2 = 3.
    EXPECT_EQ(aasm.size(), randk.size() + 3);
}

// The steps run in sequence on one bar, and each row lists all the switches that must be on after
// it. Sleep staging brings SUMMARY with it, and respiratory joins without disturbing the two
// already on. SUMMARY off clears everything, while PTT off leaves SUMMARY on.
TEST_F(AnalysisBarTest, ModuleSwitchesCouple)
{
    Open("");
    Show(10);
    const QString on = "On";
    const QString off = "Off";
    const struct
    {
        int id;
        // Refers to the two strings above, which outlive the table.
        const QString& value;
        std::vector<int> expectedOn;
    } steps[] = {
        {kSleepStaging, on, {kSleepStaging, kSummary}},
        {kRespiratory, on, {kRespiratory, kSleepStaging, kSummary}},
        {kSummary, off, {}},
        {kSummary, on, {kSummary}},
        {kPtt, on, {kPtt, kSummary}},
        {kPtt, off, {kSummary}},
    };
    for (const auto& step : steps)
    {
        Choose(step.id, step.value);
        // All six switches are checked after each step, including 1003 and 1004, which no step may
        // turn on.
        for (int id = 1001; id <= 1006; ++id)
        {
            const bool expected = std::count(step.expectedOn.begin(), step.expectedOn.end(), id) > 0;
            const std::int32_t value = analysis.Params().FindEntry(id)->m_nValue;
            // Both 0 and -1 count as off, so the check does not depend on whether a switch was
            // turned off or never set.
            EXPECT_EQ(value != 0 && value != -1, expected) << step.id << " then " << id;
            // The rows shown follow their values.
            EXPECT_EQ(Item(id)->GetValue().toString(), expected ? on : off) << step.id << " then " << id;
        }
    }
    EXPECT_TRUE(analysis.IsModified());
    // A switch can add or remove derived channels, so changing one must also report the channel
    // list as changed.
    EXPECT_TRUE(analysis.IsChannelListChanged());
}

TEST_F(AnalysisBarTest, AssignedInputsGiveDerivedChannelsInTheListAndTheFile)
{
    Open("");
    Show(4);
    // Inputs offer "None" and the channels that are not derived.
    Choose(kEcg, "ECG");
    // The row shows the channel's name, but the parameter stores its id.
    EXPECT_EQ(analysis.Params().FindEntry(kEcg)->m_nValue, 1);
    Show(10);
    // The second condition for the heart rate. The ECG assignment above is not enough on its own.
    Choose(kSummary, "On");
    std::shared_ptr<CChannelList> list = doc.GetChannelList();
    // Five inputs and the derived heart rate, which has index 5 and the first derived id, 1000.
    ASSERT_EQ(list->GetChannelCount(), 6);
    EXPECT_EQ(list->GetEntryName(5), "Derived HR");
    EXPECT_EQ(list->GetEntryId(5), 1000);
    // A channel's type by its id, the derived ones included; -1 for none or an unknown id.
    const std::pair<int, int> types[] = {{1, 0}, {1000, 1}, {-1, -1}, {77, -1}};
    for (const auto& [id, type] : types)
        EXPECT_EQ(analysis.GetChannelTypeById(id), type) << id;
    EXPECT_THAT(Written(ConfigSection::DerivedChannels, "DERIVED_CHANNELS"),
                HasSubstr("<NAME>Derived HR</NAME><TYPE>1</TYPE><ID>1000</ID>"));
    // No epoch values outside the ORYX family; the spectrum with SUMMARY on.
    EXPECT_EQ(Written(ConfigSection::EpochDatas, "EPOCHDATAS"),
              "<EPOCHDATAS><SPECTRUM><MODULE>Pellora.QvAnalysis</MODULE></SPECTRUM></EPOCHDATAS>");
    // The heart-rate assignment offers derived channels too; the other inputs do not.
    Show(4);
    EXPECT_THAT(Item(CAnalysisConfigBar::kHeartRateChannel)->GetOptions(), testing::Contains("Derived HR"));
    EXPECT_THAT(Item(kPleth)->GetOptions(), Not(testing::Contains("Derived HR")));
    // The row was built again when the section was shown a second time, so its text comes from the
    // stored id 1, turned back into a name.
    EXPECT_EQ(Item(kEcg)->GetValue().toString(), "ECG");
}

TEST_F(AnalysisBarTest, TheSectionsRoundTripThroughTheFileAndABrokenValueHarmsNothingElse)
{
    CUsrInputConfigBar inputs{170, "Manual Inputs", {300, 300}, nullptr};
    ASSERT_TRUE(inputs.Create(&window));
    // The user-inputs bar joins the frame's bars before the file is opened, so that it gets its
    // section too.
    frame.bars = {&bar, &analysis, &inputs};

    // Two faults are mixed in with good data: an input without an ID or limits, and a high-pass
    // value that is no number. The checks below demand that their neighbours still load.
    Open("<USERINPUTS><INPUT><NAME>CPAP</NAME><ID>400</ID><TYPE>1</TYPE><UPPER>20</UPPER><LOWER>4</LOWER>"
         "<UNIT>cmH2O</UNIT><INITIALVALUE>5</INITIALVALUE></INPUT><INPUT><NAME>Broken</NAME><TYPE>2</TYPE></"
         "INPUT>"
         "</USERINPUTS><ANALYSIS_PARAMS><ECG><ECG_CHANNEL1>1</ECG_CHANNEL1><ECG_HP>abc</ECG_HP></ECG>"
         "<ONLINE><SUMMARY>1</SUMMARY></ONLINE></ANALYSIS_PARAMS>");
    EXPECT_EQ(analysis.Params().FindEntry(kEcg)->m_nValue, 1);
    EXPECT_EQ(analysis.Params().FindEntry(kSummary)->m_nValue, 1);
    // Only CPAP becomes a row. The input named Broken is dropped.
    ASSERT_EQ(inputs.Grid().RowCount(), 1);

    // Tells the writer which bar supplies each section. The analysis bar supplies three of the
    // four.
    SectionSource sections{{ConfigSection::UserInputs, &inputs},
                           {ConfigSection::DerivedChannels, &analysis},
                           {ConfigSection::EpochDatas, &analysis},
                           {ConfigSection::AnalysisParams, &analysis}};
    CConfigFileWriter writer(sections);
    const std::string first = folder + "First.xml";
    ASSERT_TRUE(writer.Write(first, "TolvanePSG")) << writer.LastError();
    // A successful write also clears the bar's modified mark.
    EXPECT_FALSE(analysis.IsModified());
    const std::string text = ReadWholeFile(first);
    // The opened file had no DERIVED_CHANNELS section. The heart rate appears because ECG_CHANNEL1
    // and SUMMARY were both read as 1.
    EXPECT_THAT(text, HasSubstr("<DERIVED_CHANNELS><DERIVED><NAME>Derived HR</NAME>"));
    EXPECT_THAT(text, HasSubstr("<ECG_CHANNEL1>1</ECG_CHANNEL1>"));
    EXPECT_THAT(text, HasSubstr("<NAME>CPAP</NAME>"));

    ASSERT_TRUE(doc.OnOpenDocument(first));
    SettleDocument();
    const std::string second = folder + "Second.xml";
    ASSERT_TRUE(writer.Write(second, "TolvanePSG")) << writer.LastError();
    // The first written file, not the one opened at the start, is the reference: reading it and
    // writing it again must give the same text, character for character.
    EXPECT_EQ(ReadWholeFile(second), text);
    // The extra bar is local to this test while the frame belongs to the fixture, so the list goes
    // back to the fixture's two bars.
    frame.bars = {&bar, &analysis};
}

TEST_F(AnalysisBarTest, ClosingResetsToTheDefaults)
{
    Open("<ANALYSIS_PARAMS><ECG><ECG_CHANNEL1>1</ECG_CHANNEL1></ECG></ANALYSIS_PARAMS>");
    // Marked by hand so that closing has something to clear.
    analysis.SetModified(true);
    doc.Broadcast(DN_CONFIG_CLOSED);
    // -1 is the value of an input with no channel assigned.
    EXPECT_EQ(analysis.Params().FindEntry(kEcg)->m_nValue, -1);
    EXPECT_FALSE(analysis.IsModified());
    // Dropping the assignments can take derived channels away, so the reset also counts as a
    // change of the channel list.
    EXPECT_TRUE(analysis.IsChannelListChanged());
}

TEST_F(AnalysisBarTest, ScreenOfTheBar)
{
    Open("<ANALYSIS_PARAMS><ECG><ECG_CHANNEL1>1</ECG_CHANNEL1></ECG></ANALYSIS_PARAMS>");
    Show(1);
    QCoreApplication::processEvents();
    // The picture goes beside the test program for a person to look at. The test itself checks
    // only that it could be saved.
    ASSERT_TRUE(analysis.grab().save(QCoreApplication::applicationDirPath() + "/analysis-bar.png"));
}
