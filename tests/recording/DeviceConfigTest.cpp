/*
 * Drives CDeviceConfig with small XML texts and a fake device, then checks what was loaded,
 * written back or refused. Helper functions build the text piece by piece, and the fixture writes
 * it into a temporary configuration folder, makes a device with the wanted inputs and loads the
 * file against it. The tests then read the lists, slots, defaults and error text from the
 * configuration, or from the CRecordingConfig snapshot it creates. Much of the arithmetic rests on
 * one rule: a channel takes its sample rate divided by the device's blocks per second, rounded
 * down, in words per block. The configuration folder is shared state, so it is set before each
 * test and put back afterwards.
 */
#include "recording/DeviceConfig.h"

#include "foundation/SettingsAccessors.h"
#include "recording/RecordingConfig.h"
#include "tests/fakes/FakeDevice.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace
{
// The ID in a file's DEVICE section has to match this for the file to load. Letter case does not
// count: the file test loads "test.DEVICE" as well.
constexpr char kDriver[] = "Test.Device";

// Makes one fake input per rate. Rates are passed on unchecked, so a test can hand the driver a
// negative or uneven one.
std::vector<FakeChannelSpec> Inputs(std::initializer_list<std::int32_t> rates)
{
    std::vector<FakeChannelSpec> specs;
    for (const std::int32_t rate : rates)
    {
        FakeChannelSpec spec;
        // The size is read before the push, so names count from zero: the first input is "In0" and
        // the fourth "In3".
        spec.name = "In" + std::to_string(specs.size());
        spec.sampleRate = rate;
        specs.push_back(spec);
    }
    return specs;
}

// A negative id leaves the ID element out altogether, rather than writing a negative number.
std::string Channel(const std::string& name, std::int32_t rate, std::int32_t id = -1)
{
    return "<CHANNEL><NAME>" + name + "</NAME><SAMPLERATE>" + std::to_string(rate) + "</SAMPLERATE>" +
           (id >= 0 ? "<ID>" + std::to_string(id) + "</ID>" : "") + "</CHANNEL>";
}

// Names and ids both follow the index: Channels(4) gives C0 to C3 with ids 0 to 3. A count of zero
// still writes an empty CHANNELS element.
std::string Channels(int count, std::int32_t rate = 256)
{
    std::string channels;
    for (int i = 0; i < count; ++i)
        channels += Channel("C" + std::to_string(i), rate, i);
    return "<CHANNELS>" + channels + "</CHANNELS>";
}

// The ID goes before everything else because a section whose channels come first is refused as
// another device. Tests of that order write the section by hand.
std::string Device(const std::string& inside)
{
    return "<DEVICE><ID>" + std::string(kDriver) + "</ID>" + inside + "</DEVICE>";
}

// BASERATE stands outside the device section, so finding it in the configuration text shows that
// more than the device part was kept.
std::string Tolvane(const std::string& inside)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TOLVANE version=\"1\"><BASERATE>512</BASERATE>" +
           inside + "</TOLVANE>";
}

// The async text goes into the file as it stands: "Yes", "No" and "Discrete" are the words used
// here. TYPE is fixed at 1, so a stepped or untyped derived channel has to be written out by hand.
std::string Derived(const std::string& name, std::int32_t rate, std::int32_t id, const std::string& async,
                    const std::string& more = {})
{
    return "<DERIVED><NAME>" + name + "</NAME><TYPE>1</TYPE><ID>" + std::to_string(id) +
           "</ID><MODULE>Pellora.QvAnalysis</MODULE><SAMPLERATE>" + std::to_string(rate) +
           "</SAMPLERATE><ASYNCHRONOUS>" + async + "</ASYNCHRONOUS><CONFIG><X>1</X></CONFIG>" + more +
           "</DERIVED>";
}

// Extra elements follow TYPE. A test that needs steps ahead of the type, or an input with no id,
// writes the element itself.
std::string Input(const std::string& name, std::int32_t id, std::int32_t type, const std::string& more = {})
{
    return "<INPUT><NAME>" + name + "</NAME><ID>" + std::to_string(id) + "</ID><TYPE>" +
           std::to_string(type) + "</TYPE>" + more + "</INPUT>";
}

// Goes through the derived list, which holds the derived channels and, after them, the accepted
// user inputs. Tests therefore see both kinds, and their order, in one comparison.
std::vector<std::string> ChannelNames(const CDeviceConfig& config)
{
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < config.GetDerivedChannelCount(); ++i)
        names.push_back(config.GetDerivedChannel(i).GetName());
    return names;
}

std::vector<std::string> Modules(const CDeviceConfig& config)
{
    std::vector<std::string> modules;
    for (std::int32_t i = 0; i < config.GetModuleCount(); ++i)
        modules.push_back(config.GetModule(i));
    return modules;
}

// Members are destroyed in reverse order, so the configuration goes before the device it was given
// and the temporary folder goes last. Keep m_config declared after m_device and m_home.
class DeviceConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved first because the next line replaces the folder for all code that asks for it;
        // TearDown restores it even when the test has failed.
        m_previousFolder = GetConfigurationPath();
        SetConfigurationPath(m_home.Path() + "config");
        // A default observation chart is kept only if its file exists. This one makes
        // "Present.obs" valid, while "Absent.obs" has no file and loads as an empty name.
        m_home.WriteFile("config/Present.obs.xml", "<Observations/>");
    }
    void TearDown() override { SetConfigurationPath(m_previousFolder); }

    // Loads the text against a fresh device of the given inputs.
    int LoadText(const std::string& xml, const std::vector<FakeChannelSpec>& inputs,
                 std::int32_t blocksPerSecond = 8)
    {
        // Device and configuration are both new for each call, so the rows of a table cannot
        // inherit values from the row before.
        m_device = MakeComObject<FakeQvDevice>(inputs, blocksPerSecond);
        m_config = std::make_unique<CDeviceConfig>(kDriver, m_device.Get(), "");
        // The same file name is used each time, so a later call overwrites the earlier text, and
        // m_path names the file just loaded.
        m_path = m_home.WriteFile("config/Test.xml", xml);
        return m_config->Load(m_path);
    }

    TempHome m_home;
    std::string m_previousFolder;
    ComPtr<FakeQvDevice> m_device;
    std::unique_ptr<CDeviceConfig> m_config;
    std::string m_path;
};

// One file text with the result and defaults expected from it. The code is 0 for loaded, 1 for
// failed and 2 for a device section that does not match the driver.
struct FileCase
{
    const char* what;
    std::string xml;
    int code;
    const char* traceLayout;
    const char* trendLayout;
    const char* obsChart;
    // Expected as 0 for adult, 1 for child and 2 for infant, in any letter case, with 0 when the
    // element is absent.
    std::int32_t scoreType;
    // AASM gives 0. Other words, and a file without the element, give 1.
    std::int32_t scoreMode;
    // Of the values tried, 1 and 2 are kept, while 3 and -1 fall back to 0.
    std::int32_t compression;
    // Stays 30 only when the element is missing. Text that is no number gives 0 rather than 30,
    // and a negative number is kept: "abc" loads as 0 and "-5" as -5.
    std::int32_t epochLength;
};

std::string Defaults(const std::string& inside)
{
    return "<DEFAULTCONFIG>" + inside + "</DEFAULTCONFIG>";
}

TOLVANE_THREADED_SUITE(DeviceConfigTest);

// Defaults are read apart from the device section: the row without such a section fails with code
// 1 and still reports score type 1 from its CHILD entry.
TEST_F(DeviceConfigTest, LoadsTolvaneFilesWithTheirResultAndDefaults)
{
    const std::string fourInputs = Device(Channels(4));
    // Layout names gain only the part of the suffix they lack. "Night" becomes "Night.pol.xml",
    // "Night.tnd" becomes "Night.tnd.xml", and "Night.Pol.Xml" stays as written because the suffix
    // is compared without letter case. The word "none" gives an empty name. The badly formed row
    // is cut at 80 characters, inside the closing BASERATE tag.
    const FileCase cases[] = {
        {"bare device section", Tolvane(fourInputs), 0, "", "", "", 0, 1, 0, 30},
        {"defaults with short names",
         Tolvane("<EPOCHLENGTH>20</EPOCHLENGTH>" +
                 Defaults("<POLYGRAPH>Night</POLYGRAPH><TREND1>Night.tnd</TREND1>"
                          "<OBSERVATIONCHART>Present.obs</OBSERVATIONCHART><SCORETYPE>child</SCORETYPE>"
                          "<SCOREMODE>aasm</SCOREMODE><COMPRESSION>2</COMPRESSION>") +
                 fourInputs),
         0, "Night.pol.xml", "Night.tnd.xml", "Present.obs", 1, 0, 2, 20},
        {"full names kept, none and odd words",
         Tolvane("<EPOCHLENGTH>abc</EPOCHLENGTH>" +
                 Defaults("<POLYGRAPH>Night.Pol.Xml</POLYGRAPH><TREND1>none</TREND1>"
                          "<OBSERVATIONCHART>Absent.obs</OBSERVATIONCHART><SCORETYPE>INFANT</SCORETYPE>"
                          "<SCOREMODE>Other</SCOREMODE><COMPRESSION>3</COMPRESSION>") +
                 fourInputs),
         0, "Night.Pol.Xml", "", "", 2, 1, 0, 0},
        {"short suffix and negative values",
         Tolvane("<EPOCHLENGTH>-5</EPOCHLENGTH>" +
                 Defaults("<POLYGRAPH>Night.pol</POLYGRAPH><TREND1>Trend.TND</TREND1>"
                          "<OBSERVATIONCHART>None</OBSERVATIONCHART><SCORETYPE>adult</SCORETYPE>"
                          "<SCOREMODE>RANDK</SCOREMODE><COMPRESSION>-1</COMPRESSION>") +
                 fourInputs),
         0, "Night.pol.xml", "Trend.TND.xml", "", 0, 1, 0, -5},
        {"id in another letter case", Tolvane("<DEVICE><id>test.DEVICE</id>" + Channels(4) + "</DEVICE>"), 0,
         "", "", "", 0, 1, 0, 30},
        {"three channels padded", Tolvane(Device(Channels(3))), 0, "", "", "", 0, 1, 0, 30},
        {"device without channels", Tolvane(Device("")), 0, "", "", "", 0, 1, 0, 30},
        {"another device", Tolvane("<DEVICE><ID>Other.Device</ID>" + Channels(4) + "</DEVICE>"), 2, "", "",
         "", 0, 1, 0, 30},
        {"channels before id", Tolvane("<DEVICE>" + Channels(4) + "<ID>Test.Device</ID></DEVICE>"), 2, "", "",
         "", 0, 1, 0, 30},
        {"no id", Tolvane("<DEVICE>" + Channels(4) + "</DEVICE>"), 2, "", "", "", 0, 1, 0, 30},
        {"no device section", Tolvane(Defaults("<SCORETYPE>CHILD</SCORETYPE>")), 1, "", "", "", 1, 1, 0, 30},
        {"more channels than inputs", Tolvane(Device(Channels(5))), 1, "", "", "", 0, 1, 0, 30},
        {"another root element", "<CONFIG>" + fourInputs + "</CONFIG>", 1, "", "", "", 0, 1, 0, 30},
        {"not well-formed", Tolvane(fourInputs).substr(0, 80), 1, "", "", "", 0, 1, 0, 30},
    };
    for (const FileCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The device has four inputs in every row, which is why three channels are padded and five
        // are refused.
        EXPECT_EQ(LoadText(c.xml, Inputs({256, 256, 256, 256})), c.code);
        // The path is reported only after a full success, so a caller can take an empty path as
        // "nothing loaded". Code 2 leaves it empty just as code 1 does.
        EXPECT_EQ(m_config->GetLoadedPath(), c.code == 0 ? m_path : "");
        EXPECT_EQ(m_config->GetDefaultTraceLayout(), c.traceLayout);
        EXPECT_EQ(m_config->GetDefaultTrendLayout(), c.trendLayout);
        EXPECT_EQ(m_config->GetDefaultObsChart(), c.obsChart);
        EXPECT_EQ(m_config->GetScoreType(), c.scoreType);
        EXPECT_EQ(m_config->GetScoreMode(), c.scoreMode);
        EXPECT_EQ(m_config->GetCompression(), c.compression);
        EXPECT_EQ(m_config->GetEpochLength(), c.epochLength);
        if (c.code == 0)
        {
            // The count follows the device and not the file: the rows with three channels and with
            // none also end at four.
            ASSERT_EQ(m_config->GetChannelCount(), 4);
            EXPECT_THAT(m_config->GetConfigurationText(), ::testing::HasSubstr("<BASERATE>512</BASERATE>"));
        }
    }
    EXPECT_EQ(m_config->Load(m_home.Path() + "config/Missing.xml"), 1);
}

// The ids 7, 3 and 9 are out of order on purpose, so laying channels out by id would change the
// names checked below.
TEST_F(DeviceConfigTest, InputsAreLaidOntoTheDeviceByPositionAndMissingOnesPadded)
{
    // Names and ids play no part; a comment between two inputs shifts nothing.
    const std::string channels = "<CHANNELS>" + Channel("Fp1", 256, 7) + "<!-- hand edit -->" +
                                 Channel("Fp2", 512, 3) + Channel("Thor", -256, 9) + "</CHANNELS>";
    ASSERT_EQ(LoadText(Tolvane(Device(channels)), Inputs({256, 256, 256, 256})), 0);
    ASSERT_EQ(m_config->GetChannelCount(), 4);
    EXPECT_EQ(m_config->GetChannel(0).GetName(), "Fp1");
    EXPECT_EQ(m_config->GetChannel(1).GetName(), "Fp2");
    EXPECT_EQ(m_config->GetChannel(2).GetName(), "Thor");
    const CChannelInfo& padded = m_config->GetChannel(3);
    EXPECT_EQ(padded.GetId(), -1);
    // The fake input behind this position runs at 256, yet the padded channel stays at 0: the
    // driver's own rate is not used to fill the gap.
    EXPECT_EQ(padded.GetSampleRate(), 0);
    // A negative rate takes no words, so the slots after it do not overlap.
    EXPECT_EQ(m_config->GetDeviceWordsPerBlock(), 32 + 64);
    // Slots count from 1, so the third channel starts at 1 + 32 + 64 = 97. It takes no words
    // itself, and the padded channel after it gets the same slot.
    EXPECT_EQ(m_config->GetChannel(2).GetSlot(), 97);
    EXPECT_EQ(padded.GetSlot(), 97);
}

// Physical inputs come first in the frame, then synchronous derived channels. User inputs have no
// place in it.
TEST_F(DeviceConfigTest, SlotsAndWordsFollowTheBlockRate)
{
    const std::string xml = Tolvane(
        Device("<CHANNELS>" + Channel("A", 256) + Channel("B", 512) + Channel("C", 4) + "</CHANNELS>") +
        "<DERIVED_CHANNELS>" + Derived("Sum", 256, 1000, "No") + "</DERIVED_CHANNELS>" + "<USERINPUTS>" +
        Input("Note", 400, 1) + "</USERINPUTS>");
    ASSERT_EQ(LoadText(xml, Inputs({256, 256, 256}), 8), 0);
    EXPECT_EQ(m_config->GetBlocksPerSecond(), 8);
    // 256 / 8 + 512 / 8 + 4 / 8 = 32 + 64 + 0. A rate below the block rate rounds down to no
    // words.
    EXPECT_EQ(m_config->GetDeviceWordsPerBlock(), 96);
    EXPECT_EQ(m_config->GetPluginWordsPerBlock(), 32);
    EXPECT_EQ(m_config->GetChannel(0).GetSlot(), 1);
    EXPECT_EQ(m_config->GetChannel(1).GetSlot(), 33);
    EXPECT_EQ(m_config->GetChannel(2).GetSlot(), 97);
    ASSERT_EQ(m_config->GetDerivedChannelCount(), 2);
    // Derived slots carry on from the 96 device words, which gives 97. Channel C has the same
    // number only because it takes no words.
    EXPECT_EQ(m_config->GetDerivedChannel(0).GetSlot(), 97);
    // -1 marks a channel without a slot, here the user input.
    EXPECT_EQ(m_config->GetDerivedChannel(1).GetSlot(), -1);
}

// The block rate is the divisor for the word counts, so zero, a negative value and a failed query
// have to be turned away before any channel is laid out.
TEST_F(DeviceConfigTest, DeviceWithoutAUsableBlockRateLoadsNothing)
{
    struct Case
    {
        const char* what;
        std::int32_t blocksPerSecond;
        bool failQuery;
    };
    for (const Case& c : {Case{"zero", 0, false}, Case{"negative", -4, false}, Case{"failed query", 8, true}})
    {
        SCOPED_TRACE(c.what);
        auto device = MakeComObject<FakeQvDevice>(Inputs({256, 256}), c.blocksPerSecond);
        // The device would answer 8 here, a usable rate, so the result comes from the failed call
        // and not from the number.
        if (c.failQuery)
            device->Calls().Fail("IQvDevice::GetBlocksPerSecond");
        CDeviceConfig config(kDriver, device.Get(), "");
        EXPECT_EQ(config.Load(m_home.WriteFile("config/Two.xml", Tolvane(Device(Channels(2))))), 1);
        // Reading the driver's own channels depends on the block rate too, so both ways of filling
        // the configuration have to refuse.
        EXPECT_EQ(config.ReadDeviceChannels(), 1);
        EXPECT_EQ(config.GetChannelCount(), 0);
    }
}

// Here the channels come from the driver and no file is read. Ids and names follow the input's
// position.
TEST_F(DeviceConfigTest, ReadsTheDriversOwnChannels)
{
    auto device = MakeComObject<FakeQvDevice>(Inputs({256, -512, 100, 512}), 10);
    CDeviceConfig config(kDriver, device.Get(), "custom");
    ASSERT_EQ(config.ReadDeviceChannels(), 0);
    ASSERT_EQ(config.GetChannelCount(), 4);
    EXPECT_EQ(config.GetChannel(3).GetId(), 3);
    EXPECT_EQ(config.GetChannel(3).GetName(), "In3");
    // At 10 blocks per second each share is rounded down by itself before summing: 256 gives 25,
    // -512 gives 0, 100 gives 10 and 512 gives 51, in all 86.
    EXPECT_EQ(config.GetDeviceWordsPerBlock(), 25 + 0 + 10 + 51);
    // 1 + 25 + 0 + 10 = 36: the negative rate moves nothing.
    EXPECT_EQ(config.GetChannel(3).GetSlot(), 1 + 25 + 0 + 10);
    EXPECT_EQ(config.GetDeviceConfigText(), "custom");

    auto failing = MakeComObject<FakeQvDevice>(Inputs({256, 256, 256}), 10);
    failing->Calls().Fail("IQvDeviceChannel::GetSampleRate", E_FAIL, 2);
    CDeviceConfig partial(kDriver, failing.Get(), "");
    EXPECT_EQ(partial.ReadDeviceChannels(), 1);
    // A failure partway does not clear the list. The input read before the failing one stays, so
    // callers have to go by the return code and not by the count.
    EXPECT_EQ(partial.GetChannelCount(), 1);
}

// DERIVED is matched exactly, letter case included, so "DERIVEDX" and "derived" are skipped. This
// is stricter than INPUT and DATATYPE, whose lower-case forms are accepted in other tests.
TEST_F(DeviceConfigTest, DerivedChannelsAreReadOnlyFromDerivedElements)
{
    const std::string xml = Tolvane(
        Device(Channels(1)) + "<DERIVED_CHANNELS>" + Derived("Async", 1, 1001, "Yes") +
        Derived("Discrete", -1, 1002, "Discrete") + Derived("Sync", 256, 1003, "No") +
        "<DERIVEDX><NAME>X</NAME></DERIVEDX><derived><NAME>lower</NAME></derived><!-- note -->"
        "<DERIVED><NAME>Stepped</NAME><TYPE>2</TYPE><STEPS><STEP>Up</STEP><STEP>Down</STEP></STEPS></DERIVED>"
        "<DERIVED><NAME>Untyped</NAME><RANGE>2.5</RANGE><UPPER>9</UPPER><LOWER>-9</LOWER><UNIT>uV</UNIT></"
        "DERIVED>"
        "</DERIVED_CHANNELS>");
    ASSERT_EQ(LoadText(xml, Inputs({256})), 0);
    EXPECT_THAT(ChannelNames(*m_config), ::testing::ElementsAre("Async", "Discrete", "Sync", "Stepped", "Untyped"));
    const CChannelInfo& async = m_config->GetDerivedChannel(0);
    EXPECT_TRUE(async.IsAsynchronous());
    EXPECT_FALSE(async.IsDiscrete());
    EXPECT_EQ(async.GetModule(), "Pellora.QvAnalysis");
    EXPECT_EQ(async.GetId(), 1001);
    EXPECT_FALSE(async.IsUserInput());
    EXPECT_TRUE(m_config->GetDerivedChannel(1).IsDiscrete());
    EXPECT_FALSE(m_config->GetDerivedChannel(2).IsAsynchronous());
    const CChannelInfo& stepped = m_config->GetDerivedChannel(3);
    ASSERT_EQ(stepped.GetStepCount(), 2);
    EXPECT_EQ(stepped.GetStepName(1), "Down");
    // No TYPE: the type of the element before does not carry over.
    const CChannelInfo& untyped = m_config->GetDerivedChannel(4);
    EXPECT_EQ(untyped.GetType(), 0);
    // The defaults of a sparse element: type 0 and id -1.
    EXPECT_EQ(untyped.GetId(), -1);
    EXPECT_EQ(untyped.GetRange(), 2.5f);
    EXPECT_EQ(untyped.GetUpper(), 9.0f);
    EXPECT_EQ(untyped.GetUnit(), "uV");
    // Only the synchronous one takes words: 256 / 8.
    EXPECT_EQ(m_config->GetPluginWordsPerBlock(), 32);
}

// Of the six elements, three become channels. The one without an id, the one of type 3 and the one
// called OTHER are dropped without failing the load.
TEST_F(DeviceConfigTest, UserInputsNeedAnIdAndALinearOrSteppedType)
{
    const std::string xml =
        Tolvane(Device(Channels(1)) + "<DERIVED_CHANNELS>" + Derived("Derived", 1, 1000, "Yes") +
                "</DERIVED_CHANNELS><USERINPUTS>" +
                Input("Linear", 400, 1,
                      "<UNIT>mmHg</UNIT><UPPER>20</UPPER><LOWER>4</LOWER><INITIALVALUE>12.5"
                      "</INITIALVALUE><INITIALSTEP>2</INITIALSTEP>") +
                Input("Stepped", 401, 2,
                      "<STEPS><STEP>Off</STEP><STEP>On</STEP></STEPS><INITIALSTEP>3</INITIALSTEP>"
                      "<INITIALVALUE>7</INITIALVALUE>") +
                "<input><ID>402</ID><TYPE>1</TYPE><name>ignored</name></input>"
                "<INPUT><NAME>No id</NAME><TYPE>1</TYPE></INPUT>" +
                Input("Type three", 403, 3) + "<OTHER><ID>404</ID><TYPE>1</TYPE></OTHER></USERINPUTS>");
    ASSERT_EQ(LoadText(xml, Inputs({256})), 0);
    // The last name is empty because the lower-case "input" element is accepted while its
    // lower-case "name" child is not read. It is identified by id 402 below.
    EXPECT_THAT(ChannelNames(*m_config), ::testing::ElementsAre("Derived", "Linear", "Stepped", ""));
    const CChannelInfo& linear = m_config->GetDerivedChannel(1);
    EXPECT_TRUE(linear.IsUserInput());
    EXPECT_TRUE(linear.IsDiscrete());
    EXPECT_EQ(linear.GetSampleRate(), 0);
    // The type decides which start value counts: a linear input takes INITIALVALUE and passes over
    // its INITIALSTEP of 2.
    EXPECT_EQ(linear.GetInitialValue(), 12.5f);
    EXPECT_EQ(linear.GetUpper(), 20.0f);
    EXPECT_EQ(linear.GetUnit(), "mmHg");
    EXPECT_EQ(linear.GetSlot(), -1);
    const CChannelInfo& stepped = m_config->GetDerivedChannel(2);
    // A stepped input takes INITIALSTEP and passes over the 7. The 3 is kept as written although
    // the input has two steps.
    EXPECT_EQ(stepped.GetInitialValue(), 3.0f);
    EXPECT_EQ(stepped.GetStepCount(), 2);
    EXPECT_EQ(m_config->GetDerivedChannel(3).GetId(), 402);
    // Neither the asynchronous derived channel nor the user inputs take words in the frame.
    EXPECT_EQ(m_config->GetPluginWordsPerBlock(), 0);
}

// Whether steps are kept can be settled only once the whole element has been read, for derived
// channels and user inputs alike.
TEST_F(DeviceConfigTest, StepsOfEveryStepsElementAreKeptOnlyByASteppedChannel)
{
    // The type may come after the steps, and the steps may be split over several STEPS elements.
    const std::string steps = "<STEPS><STEP>Low</STEP><!-- c --><STEP>Mid</STEP></STEPS><UNIT>x</UNIT>"
                              "<STEPS><OTHER>no</OTHER><STEP>High</STEP></STEPS>";
    const std::string xml = Tolvane(
        Device(Channels(1)) + "<DERIVED_CHANNELS><DERIVED><NAME>D stepped</NAME>" + steps +
        "<TYPE>2</TYPE></DERIVED><DERIVED><NAME>D linear</NAME>" + steps +
        "<TYPE>1</TYPE></DERIVED></DERIVED_CHANNELS><USERINPUTS>" + "<INPUT><NAME>I stepped</NAME>" + steps +
        "<ID>400</ID><TYPE>2</TYPE></INPUT>" + Input("I linear", 401, 1, steps) + "</USERINPUTS>");
    ASSERT_EQ(LoadText(xml, Inputs({256})), 0);
    ASSERT_THAT(ChannelNames(*m_config), ::testing::ElementsAre("D stepped", "D linear", "I stepped", "I linear"));
    // Positions 0 and 2 are the stepped pair, one derived channel and one user input. Their three
    // steps come from two STEPS elements, in file order, without the comment and the OTHER
    // element.
    for (const std::int32_t i : {0, 2})
    {
        const CChannelInfo& stepped = m_config->GetDerivedChannel(i);
        ASSERT_EQ(stepped.GetStepCount(), 3) << stepped.GetName();
        EXPECT_EQ(stepped.GetStepName(0), "Low");
        EXPECT_EQ(stepped.GetStepName(1), "Mid");
        EXPECT_EQ(stepped.GetStepName(2), "High");
    }
    // The linear pair had the same steps in the file and must end up with none.
    EXPECT_EQ(m_config->GetDerivedChannel(1).GetStepCount(), 0);
    EXPECT_EQ(m_config->GetDerivedChannel(3).GetStepCount(), 0);
}

// Modules are gathered in one list, events first and then the epoch section in file order. An
// epoch entry needs both a name and an id; without either, its module is left out too.
TEST_F(DeviceConfigTest, EpochDataEventsAndDataTypesFillTheirLists)
{
    const std::string xml = Tolvane(
        "<DEVICE><ID>Test.Device</ID><DATATYPES><DATATYPE><NAME>EEG</NAME></DATATYPE><!-- c -->"
        "<datatype><NAME>Resp</NAME></datatype><DATATYPE><SAMPLERATE>1</SAMPLERATE></DATATYPE></DATATYPES>" +
        Channels(1) +
        "</DEVICE><EVENTS><EVENT><MODULE>Ev.One</MODULE></EVENT><!-- between -->"
        "<EVENT><MODULE>Ev.Two</MODULE></EVENT><EVENT/><EVENT><MODULE>Ev.Late</MODULE></EVENT></EVENTS>"
        "<EPOCHDATAS><HYPNOGRAM><MODULE>Hyp.Mod</MODULE></HYPNOGRAM>"
        "<EPOCHDATA><NAME>AHI</NAME><ID>4294901760</ID><UNIT>/h</UNIT><UPPER>60</UPPER><TYPE>2</TYPE>"
        "<MODULE>Epoch.Mod</MODULE><CONFIG/></EPOCHDATA>"
        "<EPOCHDATA><ID>4294901761</ID><MODULE>Nameless.Mod</MODULE></EPOCHDATA>"
        "<EPOCHDATA><NAME>No id</NAME><MODULE>Idless.Mod</MODULE></EPOCHDATA>"
        "<EPOCHDATA><NAME>All bits</NAME><ID>4294967295</ID></EPOCHDATA>"
        "<EPOCHDATA><NAME>RDI</NAME><ID>7</ID><MODULE>Epoch.Mod</MODULE></EPOCHDATA>"
        "<SPECTRUM><MODULE>Spec.Mod</MODULE></SPECTRUM><SPECTRUM/></EPOCHDATAS>");
    ASSERT_EQ(LoadText(xml, Inputs({256})), 0);
    // An event without a module ends the events; repeats stay.
    EXPECT_THAT(Modules(*m_config),
                ::testing::ElementsAre("Ev.One", "Ev.Two", "Hyp.Mod", "Epoch.Mod", "Epoch.Mod", "Spec.Mod"));
    // Only AHI and RDI remain. 4294967295 has all 32 bits set, the same pattern as -1, and counts
    // as having no id.
    ASSERT_EQ(m_config->GetEpochDataCount(), 2);
    const CEpochChanInfo& ahi = m_config->GetEpochData(0);
    // This id is above 2147483647, the largest signed 32-bit value, so it survives only while ids
    // are held unsigned.
    EXPECT_EQ(ahi.GetId(), 4294901760u);
    EXPECT_EQ(ahi.GetType(), 2);
    EXPECT_EQ(ahi.GetUnit(), "/h");
    EXPECT_EQ(ahi.GetUpper(), 60.0f);
    // RDI has no TYPE element, and epoch data defaults to 1, unlike a derived channel, which
    // defaults to 0.
    EXPECT_EQ(m_config->GetEpochData(1).GetType(), 1);
    EXPECT_THAT(m_config->GetDataTypeNames(), ::testing::ElementsAre("EEG", "Resp"));
    // The snapshot's copies keep the unsigned ids.
    const std::unique_ptr<CRecordingConfig> snapshot = m_config->CreateRecordingConfig();
    ASSERT_EQ(snapshot->GetEpochDataCount(), 2);
    EXPECT_EQ(snapshot->GetEpochData(0).GetId(), 4294901760u);
    EXPECT_EQ(snapshot->GetEpochData(0).GetUnit(), "/h");

    ASSERT_EQ(LoadText(Tolvane(Device(Channels(1))), Inputs({256})), 0);
    EXPECT_TRUE(m_config->GetDataTypeNames().empty());
    EXPECT_TRUE(m_config->CreateRecordingConfig()->GetDataTypeNames().empty());
}

// The id alone picks the list to search: below 400 the physical channels, from 400 up the derived
// ones. Id 399 is in both lists and gives "Phys399"; 400 is also in both and gives "Input400".
TEST_F(DeviceConfigTest, ChannelIdsFromFourHundredUpAreLookedForAmongDerivedChannels)
{
    const std::string xml =
        Tolvane(Device("<CHANNELS>" + Channel("Phys0", 256, 0) + Channel("Phys400", 256, 400) +
                       Channel("Phys399", 256, 399) + "</CHANNELS>") +
                "<DERIVED_CHANNELS>" + Derived("Derived399", 1, 399, "Yes") +
                "</DERIVED_CHANNELS><USERINPUTS>" + Input("Input400", 400, 1) + "</USERINPUTS>");
    ASSERT_EQ(LoadText(xml, Inputs({256, 256, 256})), 0);
    struct Case
    {
        std::int32_t id;
        const char* name; // null: none
    };
    for (const Case& c : {Case{0, "Phys0"}, Case{399, "Phys399"}, Case{400, "Input400"}, Case{401, nullptr},
                          Case{-1, nullptr}})
    {
        SCOPED_TRACE(c.id);
        const CChannelInfo* found = m_config->FindChannelById(c.id);
        if (!c.name)
        {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->GetName(), c.name);
    }
}

// The snapshot sorts channels by how they deliver data: the four inputs and "Sync" go into one
// list, and "Async" and the two user inputs into the other.
TEST_F(DeviceConfigTest, SnapshotSplitsChannelsAndOutlivesItsConfiguration)
{
    const std::string xml = Tolvane(
        Defaults(
            "<POLYGRAPH>Night</POLYGRAPH><TREND1>Day</TREND1><OBSERVATIONCHART>Present.obs</OBSERVATIONCHART>"
            "<SCORETYPE>CHILD</SCORETYPE><SCOREMODE>AASM</SCOREMODE><COMPRESSION>1</COMPRESSION>") +
        "<DEVICE><ID>Test.Device</ID><DATATYPES><DATATYPE><NAME>EEG</NAME></DATATYPE></DATATYPES>" +
        Channels(4) + "</DEVICE><DERIVED_CHANNELS>" + Derived("Sync", 256, 1000, "No") +
        Derived("Async", 1, 1001, "Yes") + "</DERIVED_CHANNELS><USERINPUTS>" + Input("Pos", 400, 2) +
        Input("C0", 401, 1) + "</USERINPUTS><EPOCHDATAS><EPOCHDATA><NAME>AHI</NAME><ID>5</ID></EPOCHDATA>" +
        "</EPOCHDATAS>");
    ASSERT_EQ(LoadText(xml, Inputs({256, 256, 256, 256}), 16), 0);
    std::unique_ptr<CRecordingConfig> snapshot = m_config->CreateRecordingConfig();

    // Changing the snapshot leaves the configuration alone.
    snapshot->GetChannel(0).SetSlot(-7);
    EXPECT_EQ(m_config->GetChannel(0).GetSlot(), 1);

    // Configuration and device are both released here, so a snapshot that still pointed into
    // either of them would fail in the checks below.
    m_config.reset();
    m_device.Reset();
    ASSERT_EQ(snapshot->GetChannelCount(), 5);
    ASSERT_EQ(snapshot->GetAsyncChannelCount(), 3);
    EXPECT_EQ(snapshot->GetChannel(3).GetName(), "C3");
    EXPECT_EQ(snapshot->GetChannel(4).GetName(), "Sync");
    // At 16 blocks per second each 256 input takes 16 words, so the derived channel starts at 1 +
    // 64 = 65.
    EXPECT_EQ(snapshot->GetChannel(4).GetSlot(), 1 + 4 * 16);
    EXPECT_EQ(snapshot->GetAsyncChannel(0).GetName(), "Async");
    EXPECT_EQ(snapshot->GetAsyncChannel(2).GetName(), "C0");
    EXPECT_EQ(snapshot->GetBlocksPerSecond(), 16);
    EXPECT_EQ(snapshot->GetDefaultTraceLayout(), "Night.pol.xml");
    EXPECT_EQ(snapshot->GetDefaultTrendLayout(), "Day.tnd.xml");
    EXPECT_EQ(snapshot->GetDefaultObsChart(), "Present.obs");
    EXPECT_EQ(snapshot->GetScoreType(), 1);
    EXPECT_EQ(snapshot->GetScoreMode(), 0);
    EXPECT_EQ(snapshot->GetCompression(), 1);
    EXPECT_THAT(snapshot->GetDataTypeNames(), ::testing::ElementsAre("EEG"));
    ASSERT_EQ(snapshot->GetEpochDataCount(), 1);
    EXPECT_EQ(snapshot->GetEpochData(0).GetName(), "AHI");
    // Valid indexes run from 0 to the count less one. Five channels make 5 the first index past
    // the end.
    EXPECT_THROW(snapshot->GetChannel(5), std::invalid_argument);
    EXPECT_THROW(snapshot->GetAsyncChannel(-1), std::invalid_argument);

    // By exact name, synchronous channels first.
    EXPECT_EQ(snapshot->FindChannel("C0"), &snapshot->GetChannel(0));
    EXPECT_EQ(snapshot->FindChannel("Pos"), &snapshot->GetAsyncChannel(1));
    EXPECT_EQ(snapshot->FindChannel("pos"), nullptr);
}

TEST_F(DeviceConfigTest, ChartFileHeldOpenByAnotherProgramStillCounts)
{
    const std::string chart = m_home.WriteFile("config/Busy.obs.xml", "<Observations/>");
    // Append mode leaves the content in place, and the stream stays open until the test ends, so
    // the load below runs while the file is held.
    std::ofstream holder(chart, std::ios::app);
    ASSERT_TRUE(holder.is_open());
    const std::string xml =
        Tolvane(Defaults("<OBSERVATIONCHART>Busy.obs</OBSERVATIONCHART>") + Device(Channels(1)));
    ASSERT_EQ(LoadText(xml, Inputs({256})), 0);
    EXPECT_EQ(m_config->GetDefaultObsChart(), "Busy.obs");
}

// The order of the driver calls is part of what is checked: type, name, rate, filter and range,
// then the part that depends on the type. A stepped input gets its step count before the step
// names; a linear one gets its upper and lower limits.
TEST_F(DeviceConfigTest, WritesThePhysicalInputsIntoTheDriver)
{
    const std::string channels =
        "<CHANNELS><CHANNEL><NAME>Pos</NAME><TYPE>2</TYPE><SAMPLERATE>1</SAMPLERATE><RANGE>2</RANGE>"
        "<STEPS><STEP>L</STEP><STEP>R</STEP></STEPS></CHANNEL><CHANNEL><NAME>SpO2</NAME><TYPE>1</TYPE>"
        "<SAMPLERATE>4</SAMPLERATE><UPPER>100</UPPER><LOWER>50</LOWER><HPFILTER>0.5</HPFILTER></CHANNEL></"
        "CHANNELS>";
    ASSERT_EQ(LoadText(Tolvane(Device(channels)), Inputs({256, 256})), 0);
    // Empties the log first, so that calls made while loading cannot get into the list compared
    // below.
    m_device->Calls().ClearLog();
    ASSERT_EQ(m_config->ApplyToDevice(), 0);
    EXPECT_THAT(
        m_device->Calls().LogOf("IQvDeviceChannel::"),
        ::testing::ElementsAre("IQvDeviceChannel::SetType(2)", "IQvDeviceChannel::SetName(\"Pos\")",
                               "IQvDeviceChannel::SetSampleRate(1)", "IQvDeviceChannel::SetHighPassFilter(0)",
                               "IQvDeviceChannel::SetRange(2)", "IQvDeviceChannel::SetStepCount(2)",
                               "IQvDeviceChannel::SetStepName(0, \"L\")",
                               "IQvDeviceChannel::SetStepName(1, \"R\")", "IQvDeviceChannel::SetType(1)",
                               "IQvDeviceChannel::SetName(\"SpO2\")", "IQvDeviceChannel::SetSampleRate(4)",
                               "IQvDeviceChannel::SetHighPassFilter(0.5)", "IQvDeviceChannel::SetRange(0)",
                               "IQvDeviceChannel::SetUpper(100)", "IQvDeviceChannel::SetLower(50)"));
    EXPECT_EQ(m_device->Channel(1).m_spec.upper, 100.0f);

    // A refused sample rate fails the whole write.
    m_device->Calls().Fail("IQvDeviceChannel::SetSampleRate");
    EXPECT_EQ(m_config->ApplyToDevice(), 1);
    // Only the rate is checked: a refused name does not stop the write.
    m_device->Calls().ClearFailures();
    m_device->Calls().Fail("IQvDeviceChannel::SetName");
    EXPECT_EQ(m_config->ApplyToDevice(), 0);
}

TEST_F(DeviceConfigTest, DataBlocksCountOnlyWhenTheDriverGivesOne)
{
    ASSERT_EQ(LoadText(Tolvane(Device(Channels(1))), Inputs({256})), 0);
    // With nothing queued the result is null, not an empty block.
    EXPECT_EQ(m_config->GetNextDataBlock(), nullptr);
    m_device->QueueBlock({41, 1, 2});
    m_device->QueueBlock({42, 3, 4});
    for (std::int32_t sequence : {41, 42})
    {
        CSafeArrayHolder* block = m_config->GetNextDataBlock();
        ASSERT_NE(block, nullptr);
        const auto* words = static_cast<const std::int32_t*>(block->AccessData());
        ASSERT_NE(words, nullptr);
        EXPECT_EQ(words[0], sequence);
        // Pairs with AccessData: the array stays locked until it is given back, so do this before
        // asking for the next block.
        block->UnaccessData();
    }
    // A block is waiting, so the null below comes from the failed call and not from an empty
    // queue.
    m_device->Calls().Fail("IQvDevice::GetNextDataBlock");
    m_device->QueueBlock({43});
    EXPECT_EQ(m_config->GetNextDataBlock(), nullptr);
}
} // namespace

TEST_F(DeviceConfigTest, BlocksBeyondTheFrameRingFailNamingTheInput)
{
    // Summed in 32 bits, eleven inputs at the largest rate wrapped to a negative word count and loaded.
    struct RateCase
    {
        const char* what;
        // Kept as text so that a row can hold a number no 32-bit integer can.
        std::string rate;
        int inputs;
        int code;
        // The part of the error that names the channel, or null where no error is expected.
        // Positions count from 1, so channel "C0" is input 1.
        const char* named;
    };
    // At 8 blocks per second a rate of 8000000 is 1000000 words: three such inputs fit and the
    // fourth does not. Four inputs at 1000000 need 500000 words together and load. At 2147483647 a
    // single input already needs 268435455 words, so the first one is named.
    const RateCase cases[] = {
        {"eleven inputs at the largest rate", "2147483647", 11, kConfigFailed, "input 1 \"C0\""},
        {"a rate past 32 bits saturates and fails", "99999999999", 1, kConfigFailed, "input 1 \"C0\""},
        {"the last input goes over", "8000000", 4, kConfigFailed, "input 4 \"C3\""},
        {"high rates that fit", "1000000", 4, kConfigLoaded, nullptr},
    };
    for (const RateCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string channels;
        for (int i = 0; i < c.inputs; ++i)
            channels += "<CHANNEL><NAME>C" + std::to_string(i) + "</NAME><SAMPLERATE>" + c.rate +
                        "</SAMPLERATE></CHANNEL>";
        // The device gets as many inputs as the file has channels. With fewer, the load would fail
        // for that reason and the word limit would go untested.
        const int code = LoadText(Tolvane(Device("<CHANNELS>" + channels + "</CHANNELS>")),
                                  std::vector<FakeChannelSpec>(static_cast<std::size_t>(c.inputs)));
        EXPECT_EQ(code, c.code);
        if (c.named)
            EXPECT_THAT(m_config->GetLoadError(), ::testing::HasSubstr(c.named));
        else
            EXPECT_EQ(m_config->GetLoadError(), "");
        // A refused file must not leave a wrapped, negative count behind either.
        EXPECT_GE(m_config->GetDeviceWordsPerBlock(), 0);
    }

    // The derived channels count in the same frame.
    const std::string xml = Tolvane(Device(Channels(1)) + "<DERIVED_CHANNELS>" +
                                    Derived("Huge", 2147483647, 1000, "No") + "</DERIVED_CHANNELS>");
    EXPECT_EQ(LoadText(xml, Inputs({256})), kConfigFailed);
    EXPECT_THAT(m_config->GetLoadError(), ::testing::HasSubstr("derived channel 1 \"Huge\""));
    EXPECT_GE(m_config->GetPluginWordsPerBlock(), 0);

    // The same bound holds for the driver's own settings.
    m_device = MakeComObject<FakeQvDevice>(Inputs({2147483647, 2147483647}), 1);
    m_config = std::make_unique<CDeviceConfig>(kDriver, m_device.Get(), "");
    EXPECT_EQ(m_config->ReadDeviceChannels(), kConfigFailed);
    EXPECT_THAT(m_config->GetLoadError(), ::testing::HasSubstr("input 1 \"In0\""));
}

TEST_F(DeviceConfigTest, DeeplyNestedFileFailsToLoadWithoutACrash)
{
    // Each tag opened is also closed, so the text is well-formed and depth is the only thing wrong
    // with it. At 7 bytes a level it comes to about 840000 bytes, well below the size limit.
    // Handling each level with a nested call could exhaust the stack.
    std::string deep;
    for (int i = 0; i < 120000; ++i)
        deep += "<X>";
    for (int i = 0; i < 120000; ++i)
        deep += "</X>";
    EXPECT_EQ(LoadText(Tolvane(Device(Channels(4)) + "<DERIVED_CHANNELS><DERIVED><CONFIG>" + deep +
                               "</CONFIG></DERIVED></DERIVED_CHANNELS>"),
                       Inputs({256, 256, 256, 256})),
              kConfigFailed);
    EXPECT_EQ(m_config->GetLoadedPath(), "");
}

TEST_F(DeviceConfigTest, TheBytesTheDocumentReadStandForTheFileAndAHugeFileFailsWithItsSize)
{
    // The file has changed since the document read it: the bytes read are what is loaded.
    ASSERT_EQ(LoadText(Tolvane("<DEVICE><ID>Other.Device</ID></DEVICE>"), Inputs({256, 256, 256, 256})),
              kConfigWrongDevice);
    // The file on disk still names the other device, so loading successfully shows that the text
    // passed in was used and the path served only as a name.
    EXPECT_EQ(m_config->LoadText(m_path, Tolvane(Device(Channels(4)))), kConfigLoaded);
    EXPECT_EQ(m_config->GetLoadedPath(), m_path);
    EXPECT_EQ(m_config->GetChannelCount(), 4);
    // 60 characters end just after the "<" that opens BASERATE. The same object had loaded before,
    // so this also shows that a failed load clears the earlier path.
    EXPECT_EQ(m_config->LoadText(m_path, Tolvane(Device(Channels(4))).substr(0, 60)), kConfigFailed);
    EXPECT_EQ(m_config->GetLoadedPath(), "");
    EXPECT_THAT(m_config->GetLoadError(), ::testing::HasSubstr("offset"));

    // A gigabyte that takes no room on the disk: refused before a byte of it is read.
    const std::string huge = m_home.WriteFile("config/Huge.xml", Tolvane(Device(Channels(4))));
    // Lengthens the file to 1073741824 bytes; the added part reads as zeros. The file still begins
    // with a valid document, so the refusal comes from its size.
    ASSERT_EQ(::truncate(huge.c_str(), 1LL << 30), 0);
    EXPECT_EQ(m_config->Load(huge), kConfigFailed);
    EXPECT_THAT(m_config->GetLoadError(), ::testing::HasSubstr("files over 16 MB are not read"));
}

// Covers two limits: 1e400 is too large for a double, while 1e39 fits a double but exceeds the
// largest float, about 3.4e38. Both have to give the default and not infinity.
TEST_F(DeviceConfigTest, RealsThatAreNoFiniteFloatKeepTheirDefaults)
{
    const std::string xml = Tolvane(
        "<DEVICE><ID>Test.Device</ID><CHANNELS><CHANNEL><NAME>In0</NAME><SAMPLERATE>256</SAMPLERATE>"
        "<RANGE>1e400</RANGE><UPPER>1e39</UPPER><LOWER>-0</LOWER><HPFILTER>-1e400</HPFILTER></CHANNEL>"
        "</CHANNELS></DEVICE><USERINPUTS>" +
        Input("Linear", 400, 1, "<UPPER>1e400</UPPER><LOWER>1e22</LOWER><INITIALVALUE>1e400</INITIALVALUE>") +
        "</USERINPUTS>");
    ASSERT_EQ(LoadText(xml, Inputs({256})), kConfigLoaded);
    const CChannelInfo& input = m_config->GetChannel(0);
    EXPECT_EQ(input.GetRange(), 0.0f);
    EXPECT_EQ(input.GetUpper(), 0.0f);
    // The sign is tested directly because negative zero compares equal to zero, so an equality
    // check would not notice it.
    EXPECT_FALSE(std::signbit(input.GetLower()));
    EXPECT_EQ(input.GetHighPassFilter(), 0.0f);
    const CChannelInfo& linear = m_config->GetDerivedChannel(0);
    EXPECT_EQ(linear.GetUpper(), 0.0f);
    // Large but within float range, so it is kept: only values that do not fit are replaced.
    EXPECT_EQ(linear.GetLower(), 1e22f);
    EXPECT_EQ(linear.GetInitialValue(), 0.0f);
}
