/*
 * Checks how program arguments become parsed options, and how the program then settles on one
 * device driver. The parse cases flatten the parsed info into one text and compare it with the
 * expected text. The settling cases fill a class registry, store a default driver, and run a new
 * app object over the arguments, looking at the name, the display name and the count it ends with.
 * Message boxes go to a scripted handler, so a refused start can be read back as text. Registry
 * and handler belong to the fixture, so drivers must be registered before the app settles.
 */
#include "components/simdevice/SimInputs.h"
#include "foundation/AppRegistry.h"
#include "foundation/SettingsAccessors.h"
#include "platform/ModalService.h"
#include "platform/com/ClassRegistry.h"
#include "recording/DriverIdentity.h"
#include "recording/QvDevice.h"
#include "shell/NyxarApp.h"
#include "shell/QvCommandLineInfo.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>

namespace
{

// What a parse left in the info, as one comparable text.
std::string Summary(const CQvCommandLineInfo& info)
{
    // Entries come out in the fixed order below, not in argument order, and each ends in a space.
    // So "/pOde, Ann 1/2/70" followed by a path is expected as "file=... p=... ", with the file
    // first.
    std::string text;
    // An empty value leaves no trace, so an option given without text looks the same as one not
    // given, unless a flag also records it.
    auto add = [&](const char* name, const std::string& value)
    {
        if (!value.empty())
            text += std::string(name) + "=" + value + " ";
    };
    auto flag = [&](const char* name, bool on)
    {
        if (on)
            text += std::string(name) + " ";
    };
    add("d", info.m_strDriver);
    add("c", info.m_strOptionC);
    add("i", info.m_strOptionI);
    add("r", info.m_strOptionR);
    add("a", info.m_strOptionA);
    add("file", info.m_strFileName);
    add("p", info.m_strOptionP);
    add("x", info.m_strOptionX);
    // Kept apart from the text under "r": a bare "/r" sets only the flag and gives "R ", while
    // "/rText" gives "r=Text R ".
    flag("R", info.m_bOptionR);
    flag("m", info.m_bSwitchM);
    // The flag and the text share the label, so "extra extra=b.xml " is one surplus argument. A
    // lone "/" sets the flag with no text and gives just "extra ".
    flag("extra", info.m_bExtraArgument);
    add("extra", info.m_strExtraArgument);
    flag("n", info.m_bSwitchN);
    flag("b", info.m_bSwitchB);
    flag("t", info.m_bSwitchT);
    flag("embedded", info.m_bRunEmbedded);
    return text;
}

TEST(CommandLineTest, ParsesEachArgumentByItsFirstLetter)
{
    TempHome home;
    const std::string existing = home.WriteFile("cfg/site.xml", "<TOLVANE/>");
    struct Case
    {
        std::vector<std::string> arguments;
        std::string expected;
    };
    // Rules the table pins down: a repeated option keeps its last value, but the first bare name
    // stays the file. Later bare names go to the extra argument, which keeps only the last, so of
    // three files the second is lost. Option letters are case-sensitive ("/D" is an extra
    // argument), whereas "Embedding" must match as a whole word in any case.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"/dQvAlpha", "config.xml"}, "d=QvAlpha file=config.xml "},
        {{"-dQvAlpha", "/dQvBeta"}, "d=QvBeta "},
        {{"/fa.xml", "b.xml"}, "file=a.xml extra extra=b.xml "},
        {{"first.xml", "second.xml", "third.xml"}, "file=first.xml extra extra=third.xml "},
        {{"/DQvAlpha"}, "extra extra=DQvAlpha "},
        {{"/s"}, "extra extra=s "},
        {{"/cC", "/iI", "/aA", "/pP", "/xX"}, "c=C i=I a=A p=P x=X "},
        {{"/r"}, "R "},
        {{"/rText"}, "r=Text R "},
        {{"/m", "/n", "/b", "/t"}, "m n b t "},
        {{"/mIgnored"}, "m "},
        {{"/Embedding"}, "embedded "},
        {{"-EMBEDDING"}, "embedded "},
        {{"/Embeddings"}, "extra extra=Embeddings "},
        {{"/"}, "extra "},
        // An absolute path that exists is the file, not the option "/h...".
        {{existing}, "file=" + existing + " "},
        {{"/dQvAlpha", existing}, "d=QvAlpha file=" + existing + " "},
        {{"/tmp/absent.xml"}, "file=/tmp/absent.xml "},
        {{"-f/tmp/a.xml", "/dQv"}, "d=Qv file=/tmp/a.xml "},
        // A patient's record brings its study folder: slashes inside an option's text keep it an option.
        {{"/x<PATIENT><ROOTPATH>/tmp/P-6</ROOTPATH></PATIENT>"}, "x=<PATIENT><ROOTPATH>/tmp/P-6</ROOTPATH></PATIENT> "},
        {{"/pOde, Ann 1/2/70", "/tmp/absent.xml"}, "file=/tmp/absent.xml p=Ode, Ann 1/2/70 "},
    };
    for (const Case& test : cases)
    {
        // A new info for each case, so that nothing set by one case shows in the next summary.
        CQvCommandLineInfo info;
        info.ParseCommandLine(test.arguments);
        EXPECT_EQ(Summary(info), test.expected) << ::testing::PrintToString(test.arguments);
    }
}

TEST(CommandLineTest, DriverNameIsTheProgIdBeforeItsFirstFullStop)
{
    // The cut is at the first full stop, not the last: "QvAlpha.Device.1" gives "QvAlpha". Without
    // a full stop, or with nothing before it, the name is empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"QvAlpha.Device.1", "QvAlpha"}, {"QvAlpha.Device", "QvAlpha"}, {"Q.x", "Q"},
        {"QvAlpha", ""}, {".Device", ""}, {"", ""},
    };
    for (const auto& [progId, name] : cases)
        EXPECT_EQ(DriverNameFromProgId(progId), name) << progId;
}

// A registry of device drivers as the program sees it: the simulated module loaded as a component, and
// further drivers that are never created.
class DriverSettlingTest : public ::testing::Test
{
protected:
    // A failed assertion here returns from this helper only; the calling test goes on with
    // whatever the registry holds.
    void LoadSimulatedDevices()
    {
        std::string error;
        ASSERT_TRUE(registry.LoadModule(TOLVANE_SIMDEVICE_MODULE, &error)) << error;
    }

    void AddDriver(const std::string& progId, const std::string& displayName)
    {
        // The counter is raised before use, so the first driver gets the number 1 and no two
        // drivers of a test share a class identifier.
        const CLSID clsid = *Guid::Parse(FormatGuidNumber(++m_classes));
        // The category is what marks the class as a device driver. The factory only fails, so a
        // test that settles on such a driver shows that no device had to be created for it.
        ASSERT_EQ(registry.Register({clsid, progId, {}, displayName, {CATID_DeviceDrivers},
                                     [](const IID&, void**) { return E_FAIL; }}),
                  S_OK);
    }

    static std::string FormatGuidNumber(int n)
    {
        // Pads with zeros to the twelve digits of the last group: 1 becomes 000000000001. Decimal
        // digits are also valid hexadecimal ones, so the text parses as a GUID.
        char text[64];
        std::snprintf(text, sizeof text, "{00000000-0000-0000-0000-%012d}", n);
        return text;
    }

    void StoreDefault(const std::string& driver)
    {
        CAppRegistry(true, kSettingsCompany, kAcquisitionProductFolder).WriteString("Settings", "DefaultDriver", driver);
    }

    std::string WriteConfig(const std::string& name, const std::string& deviceId)
    {
        // An empty deviceId still writes the ID element, which makes a different case from a file
        // with no ID at all.
        return home.WriteFile(name, "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>" + deviceId +
                                        "</ID></DEVICE></TOLVANE>");
    }

    // Members are destroyed in reverse order, so the modal scope ends before the handler it was
    // given, and the temporary home goes last.
    TempHome home;
    ClassRegistry registry;
    ScriptedModalHandler boxes;
    ScopedModalHandler scope{boxes};

private:
    int m_classes = 0;
};

TOLVANE_THREADED_SUITE(DriverSettlingTest);

TEST_F(DriverSettlingTest, SettlesFromCommandLineStoredDefaultOnlyDriverOrFile)
{
    AddDriver("QvAlpha.Device.1", "Alpha amplifier");
    AddDriver("QvBeta.Device", "Beta recorder");
    const std::string beta = WriteConfig("beta.xml", "QvBeta");
    struct Case
    {
        const char* what;
        bool onlyAlpha;
        std::string storedDefault;
        std::vector<std::string> arguments;
        std::string driver;
        std::string display;
    };
    // Two drivers are registered in every case, so having only one to choose from never decides
    // here. The name is kept as it was given ("qvbeta", "QvBeta.Device"), while the display name
    // comes from the class it matches. A name that matches no class is kept with an empty display
    // name.
    const std::vector<Case> cases = {
        {"named driver wins over the file", false, "", {"/dQvAlpha", beta}, "QvAlpha", "Alpha amplifier"},
        {"the file's device", false, "", {beta}, "QvBeta", "Beta recorder"},
        {"two drivers, nothing stored: none", false, "", {}, "", ""},
        {"stored default", false, "QvBeta", {}, "QvBeta", "Beta recorder"},
        {"default matched ignoring case", false, "qvbeta", {}, "qvbeta", "Beta recorder"},
        {"a full ProgID names its class", false, "", {"/dQvBeta.Device"}, "QvBeta.Device", "Beta recorder"},
        {"misspelt driver: kept, no display name", false, "", {"/dQvAlhpa"}, "QvAlhpa", ""},
    };
    for (const Case& test : cases)
    {
        // Written for each case, also when empty; otherwise "QvBeta" from one case would settle
        // the cases after it.
        StoreDefault(test.storedDefault);
        CNyxarApp app(registry);
        CQvCommandLineInfo info;
        EXPECT_TRUE(app.ParseCommandLineAndDriver(info, test.arguments)) << test.what;
        EXPECT_EQ(app.GetDriverName(), test.driver) << test.what;
        EXPECT_EQ(app.GetDriverDisplayName(), test.display) << test.what;
        // The count is that of the registered drivers, whichever one was chosen, and stays 2 even
        // when none was.
        EXPECT_EQ(app.GetDriverCount(), 2) << test.what;
    }
    // None of these outcomes is an error to the user: even the misspelt driver passes without a
    // message box.
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(DriverSettlingTest, OnlyDriverAndStoredDefault)
{
    AddDriver("QvAlpha.Device.1", "Alpha amplifier");
    CQvCommandLineInfo info;
    CNyxarApp alone(registry);
    // With no arguments and no stored default, the single registered driver is taken.
    ASSERT_TRUE(alone.ParseCommandLineAndDriver(info, {}));
    EXPECT_EQ(alone.GetDriverName(), "QvAlpha");
    EXPECT_EQ(alone.GetDriverCount(), 1);

    // No class is registered under this name, so the result can only come from the settings. The
    // second app is needed to settle anew, as the first has already chosen.
    StoreDefault("QvGamma");
    CNyxarApp stored(registry);
    ASSERT_TRUE(stored.ParseCommandLineAndDriver(info, {}));
    EXPECT_EQ(stored.GetDriverName(), "QvGamma") << "a stored default wins and is not validated";
    EXPECT_EQ(stored.GetDriverDisplayName(), "");
}

TEST_F(DriverSettlingTest, AClassWithoutDriverNameNeverBecomesTheDriver)
{
    // The ProgID has no full stop, so no driver name can be cut from it. The class still counts as
    // a driver, but even as the only one it must not be chosen.
    AddDriver("NoFullStop", "Nameless");
    CQvCommandLineInfo info;
    CNyxarApp app(registry);
    ASSERT_TRUE(app.ParseCommandLineAndDriver(info, {}));
    EXPECT_EQ(app.GetDriverCount(), 1);
    EXPECT_EQ(app.GetDriverName(), "");
    EXPECT_EQ(app.GetDriverDisplayName(), "");
}

// Unlike the two plain drivers in the earlier test, which leave the name empty, the two simulated
// ones settle on the built-in driver name.
TEST_F(DriverSettlingTest, SimulatedDevicesGiveTheSleepStudyAmplifierWhenNothingIsNamed)
{
    LoadSimulatedDevices();
    CQvCommandLineInfo info;
    CNyxarApp app(registry);
    ASSERT_TRUE(app.ParseCommandLineAndDriver(info, {}));
    EXPECT_EQ(app.DriverClasses().size(), 2u);
    EXPECT_EQ(app.GetDriverCount(), 2) << "each simulated device is a driver of its own";
    EXPECT_EQ(app.GetDriverName(), DriverNameFromProgId(kSimulatedPsgProgId));
    EXPECT_EQ(app.GetDriverName(), kBuiltInDriverName);
    ClassDescription psg;
    ASSERT_TRUE(registry.Describe(CLSID_SimulatedPsg, &psg));
    EXPECT_EQ(app.GetDriverDisplayName(), psg.displayName) << "the device that connects, not the later class";
    CLSID clsid;
    ASSERT_TRUE(ResolveDriverClass(registry, app.GetDriverName(), &clsid));
    EXPECT_EQ(clsid, CLSID_SimulatedPsg);

    // The other device answers to its own driver name, in any case, and to its full ProgID.
    ASSERT_TRUE(ResolveDriverClass(registry, "tolvanehst", &clsid));
    EXPECT_EQ(clsid, CLSID_SimulatedHst);
    ASSERT_TRUE(ResolveDriverClass(registry, "tolvanehst.simulated", &clsid));
    EXPECT_EQ(clsid, CLSID_SimulatedHst);
    // The start of a driver name is not enough: "Tolvane" must not find the class that
    // "tolvanehst" finds. An empty name resolves to nothing.
    EXPECT_FALSE(ResolveDriverClass(registry, "Tolvane", &clsid));
    EXPECT_FALSE(ResolveDriverClass(registry, "", &clsid));
}

TEST_F(DriverSettlingTest, FileThatCannotSupplyADriverEndsStartUpWithTheMessage)
{
    // This driver would be chosen if no file were given, so a refusal below shows that a bad file
    // is not passed over in favour of the only driver.
    AddDriver("QvAlpha.Device.1", "Alpha amplifier");
    struct Case
    {
        const char* what;
        std::string file;
        const char* reason; // a part of it
    };
    // The last file names a registered driver, but under the wrong root element, so it must be
    // refused for its root alone.
    const std::vector<Case> cases = {
        {"missing file", home.Path() + "absent.xml", "cannot open"},
        {"not XML", home.WriteFile("broken.xml", "<TOLVANE><DEVICE>"), "at offset"},
        {"no device identifier", home.WriteFile("noid.xml", "<TOLVANE><DEVICE/></TOLVANE>"),
         "names no device"},
        {"empty device identifier", WriteConfig("empty.xml", ""), "names no device"},
        {"another root element",
         home.WriteFile("other.xml", "<OTHER><DEVICE><ID>QvAlpha</ID></DEVICE></OTHER>"),
         "its root element is \"OTHER\""},
    };
    for (const Case& test : cases)
    {
        // The handler is shared by all cases; clearing it lets each one expect exactly one box.
        boxes.boxes.clear();
        CNyxarApp app(registry);
        CQvCommandLineInfo info;
        EXPECT_FALSE(app.ParseCommandLineAndDriver(info, {test.file})) << test.what;
        ASSERT_EQ(boxes.boxes.size(), 1u) << test.what;
        // The message names the file and the reason.
        EXPECT_THAT(boxes.boxes[0].text, ::testing::StartsWith("The configuration file is not valid.\n\n"));
        EXPECT_THAT(boxes.boxes[0].text, ::testing::HasSubstr(test.file));
        EXPECT_THAT(boxes.boxes[0].text, ::testing::HasSubstr(test.reason)) << test.what;
        // Masks out all but the icon bits, so the check holds whatever buttons the box has.
        EXPECT_EQ(boxes.boxes[0].flags & 0xF0u, MB_ICONERROR);
    }
}

TEST_F(DriverSettlingTest, StoredDefaultRoundTrip)
{
    CNyxarApp app(registry);
    EXPECT_EQ(app.GetDefaultDriver(), "");
    app.SetDriverName("QvBeta");
    app.StoreDefaultDriver();
    // Read through a new app object, so the value must come from the settings and not from the
    // memory of the app that stored it. No driver is registered, so storing does not depend on the
    // name being known.
    EXPECT_EQ(CNyxarApp(registry).GetDefaultDriver(), "QvBeta");
}

} // namespace
