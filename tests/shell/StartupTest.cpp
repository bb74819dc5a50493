/*
 * Tests how the application starts, reports trouble and shuts down, along with smaller rules for
 * command-line switches, language files, version text, hot keys, printer defaults and window
 * placement. The start-up tests share a fixture with a temporary data home, a class registry, an
 * application and a scripted handler that records message boxes. A typical test loads the
 * simulated devices, calls InitInstance with arguments and replaceable services, lets posted
 * messages or device events run, checks the window and document, and ends with ExitInstance. Tests
 * that need a second start make another application on the same registry.
 */
#include "foundation/AppRegistry.h"
#include "foundation/SettingsAccessors.h"
#include "platform/BroadcastChannel.h"
#include "platform/ModalService.h"
#include "platform/RegistryStore.h"
#include "platform/StringConv.h"
#include "platform/com/ComError.h"
#include "recording/DataThreadNotify.h"
#include "recording/TechNoteStore.h"
#include "res/CommandIds.h"
#include "shell/OutlookWrapperBar.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/shell/FrameTestSupport.h"

#include "foundation/BCGPDialog.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QDialog>
#include <QKeyEvent>
#include <QWindow>
#include <fcntl.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// --- Small rules ---

TEST(RegistrationSwitch, OnlyAsTheLastThingOnTheCommandLine)
{
    // The result is 1 to register, -1 to unregister and 0 for neither. A switch needs a leading
    // slash or hyphen, matches in either case and must be the whole last argument: "/dTolvanePSG"
    // before "/RegServer" gives 1, but "a.xml" after it gives 0.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"/RegServer"}, 1},
        {{"-regserver"}, 1},
        {{"/UNREGSERVER"}, -1},
        {{"-UnregServer"}, -1},
        {{"/dTolvanePSG", "/RegServer"}, 1},
        {{"/RegServer", "a.xml"}, 0},
        {{"RegServer"}, 0},
        {{"/RegServerX"}, 0},
        {{"/home/x/RegServer"}, 0},
        {{"a.xml", "/tmp/UnregServer"}, 0},
        {{"x-RegServer"}, 0},
        {{}, 0},
    };
    for (const auto& [arguments, expected] : cases)
        EXPECT_EQ(RegistrationSwitch(arguments), expected) << arguments.back();
}

TEST(LanguageFile, FullIdFirstThenThePrimaryLanguageButNeverForEnglish)
{
    struct Case
    {
        unsigned languageId;
        std::set<std::string> files;
        std::string expected;
    };
    // The low ten bits of an id are the primary language: 0x0C07 has no file of its own, and
    // 0x0C07 & 0x3FF is 7, so tolvane_0007.qm is taken. For 0x0809 the primary language is 9,
    // English, and the fallback is skipped; an English file for the full id, as with 0x0409, is
    // still used. File names carry four upper-case hex digits.
    const Case cases[] = {
        {0x0407, {"tolvane_0407.qm", "tolvane_0007.qm"}, "tolvane_0407.qm"},
        {0x0407, {"tolvane_0007.qm"}, "tolvane_0007.qm"},
        {0x0C07, {"tolvane_0007.qm"}, "tolvane_0007.qm"},
        {0x0407, {}, ""},
        {0x0809, {"tolvane_0009.qm"}, ""},
        {0x0409, {"tolvane_0409.qm"}, "tolvane_0409.qm"},
        {0x040C, {"tolvane_000C.qm"}, "tolvane_000C.qm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseLanguageFile(c.languageId,
                                     [&](const std::string& name) { return c.files.count(name) > 0; }),
                  c.expected)
            << std::hex << c.languageId;
    EXPECT_EQ(LanguageIdOfLocale("de_DE"), 0x0407u);
    // A German locale other than de_DE falls back to the id of de_DE, while fr_CA keeps an id of
    // its own. An unknown locale becomes 0x0409, US English.
    EXPECT_EQ(LanguageIdOfLocale("de_LU"), 0x0407u);
    EXPECT_EQ(LanguageIdOfLocale("fr_CA"), 0x0C0Cu);
    EXPECT_EQ(LanguageIdOfLocale("xx_YY"), 0x0409u);
}

TEST(VersionText, MinorBelowTenHasTwoDigitsAndRoundTensLoseTheirZero)
{
    // The upper 16 bits of the first number are the major version, the lower 16 the minor. Minor 5
    // becomes "05" and 20 becomes "2", but 100 loses just one zero and becomes "10". The build is
    // the whole second number printed as signed, so 0x10002 reads 65538 and 0xFFFFFFFF reads -1.
    const std::tuple<std::uint32_t, std::uint32_t, const char*> cases[] = {
        {(3u << 16) | 5, 120, "Tolvane Version 3.05 Build 120"},
        {(3u << 16) | 20, 0, "Tolvane Version 3.2 Build 0"},
        {(3u << 16) | 25, 0, "Tolvane Version 3.25 Build 0"},
        {(3u << 16) | 100, 0, "Tolvane Version 3.10 Build 0"},
        {(3u << 16) | 10, (1u << 16) | 2, "Tolvane Version 3.1 Build 65538"},
        {(1u << 16) | 0, 0xFFFFFFFFu, "Tolvane Version 1.00 Build -1"},
    };
    for (const auto& [ms, ls, text] : cases)
        EXPECT_EQ(FormatVersionText(ms, ls), text);
}

// --- Start-up and shutdown ---

class StartupTest : public ::testing::Test
{
protected:
    // The folders the process keeps once read (the configuration folder) are read afresh from this test's
    // data home: a start would otherwise make the folders of an earlier test's home, after it was removed.
    StartupTest() { ResetAllSettingsCachesForTest(); }
    ~StartupTest() override { ResetAllSettingsCachesForTest(); }

    // The ASSERT leaves this helper and not the calling test; if the module fails to load, the
    // test goes on and fails at a later check.
    void LoadSimulatedDevices()
    {
        std::string error;
        ASSERT_TRUE(registry.LoadModule(TOLVANE_SIMDEVICE_MODULE, &error)) << error;
    }

    // Sets just the help folder, inside the temporary home; tests replace further members of the
    // copy they get back.
    SStartupServices Services()
    {
        SStartupServices services;
        services.helpFolder = home.Path() + "help/";
        return services;
    }

    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : boxes.boxes)
            texts.push_back(box.text);
        return texts;
    }

    // The order of these members matters. The application refers to the registry and the scope to
    // the handler, so the referred object is built first and destroyed last, and the temporary
    // home outlives them all.
    TempHome home;
    ClassRegistry registry;
    CNyxarApp app{registry};
    ScriptedModalHandler boxes;
    ScopedModalHandler scope{boxes};
};

TOLVANE_THREADED_SUITE(StartupTest);

TEST_F(StartupTest, AStartWithTheSimulatedAmplifierShowsTheWindowAndConnects)
{
    LoadSimulatedDevices();
    ASSERT_TRUE(app.InitInstance({}, Services()));
    // The step number tells how far InitInstance came; 22 is its value after a complete start. The
    // failure cases further down expect the lower numbers at which they stop.
    EXPECT_EQ(app.StartupStep(), 22);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(app.GetDriverName(), kBuiltInDriverName);
    ASSERT_NE(app.GetMainFrame(), nullptr);
    EXPECT_EQ(app.GetMainFrame()->GetDocument(), app.GetDocument());
    EXPECT_TRUE(app.GetMainFrame()->isVisible());
    EXPECT_TRUE(app.GetMainFrame()->Group(0)->isVisible());
    EXPECT_TRUE(app.PreferencesLoaded());
    EXPECT_EQ(CurrentAppServices(), &app);
    ASSERT_NE(app.GetTechNoteStore(), nullptr);
    EXPECT_EQ(app.GetTechNoteStore()->GetFilePath(), GetConfigurationPath() + "NyxarTechNotes.xml");
    // The connection is checked after the posted messages have been handled, not straight after
    // InitInstance returns.
    FlushPosted();
    ASSERT_NE(app.GetDocument(), nullptr);
    EXPECT_TRUE(app.GetDocument()->IsConnected());
    SaveScreenshot(*app.GetMainFrame(), "startup-simulated-amplifier");

    EXPECT_EQ(app.ExitInstance(), 0);
    // Shutdown must also clear the global access to the application, or later code would reach
    // services that no longer run.
    EXPECT_EQ(app.GetMainFrame(), nullptr);
    EXPECT_EQ(CurrentAppServices(), nullptr);
    EXPECT_EQ(app.GetTechNoteStore(), nullptr);
}

// Past a file-size limit the program goes on: it ignores SIGXFSZ itself, whether or not a component module
// that does so (the study store's) is loaded, and this start loads none.
TEST_F(StartupTest, TheProgramGoesOnPastAFileSizeLimitWithoutAnyModule)
{
    struct sigaction before = {};
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &before), 0);
    // The default action is put in place first, so that SIG_IGN found after the start can only
    // have been set by the start itself. The disposition saved above is put back at the end,
    // because it belongs to the whole process and would reach later tests.
    std::signal(SIGXFSZ, SIG_DFL);
    ASSERT_TRUE(app.InitInstance({}, Services()));
    struct sigaction now = {};
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    EXPECT_EQ(app.ExitInstance(), 0);
    ::sigaction(SIGXFSZ, &before, nullptr);
}

TEST_F(StartupTest, AFileOnTheCommandLineIsOpenedUnlessEmbedded)
{
    LoadSimulatedDevices();
    const std::string file = home.WriteFile(
        "a.xml", "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID></DEVICE></TOLVANE>");
    // The path is kept exactly as it was given on the command line.
    ASSERT_TRUE(app.InitInstance({file}, Services()));
    EXPECT_EQ(app.GetDocument()->GetConfigurationPath(), file);
    app.ExitInstance();

    // Started by a client's activation: the window stays hidden for the client to show, and no file opens.
    CNyxarApp embedded(registry);
    // Same file as before, but the /Embedding argument wins: the start succeeds, the document
    // exists, and its path stays empty.
    ASSERT_TRUE(embedded.InitInstance({file, "/Embedding"}, Services()));
    EXPECT_FALSE(embedded.GetMainFrame()->isVisible());
    EXPECT_EQ(embedded.GetDocument()->GetConfigurationPath(), "");
    EXPECT_EQ(embedded.ExitInstance(), 0);
}

TEST_F(StartupTest, RegistrationSwitchesEndTheProgramWithoutAWindow)
{
    // A false result is no failure here. The program has done its work and should end, which is
    // why no box appears and the exit code is 0, unlike the 1 after a failed start.
    ASSERT_FALSE(app.InitInstance({"/RegServer"}, Services()));
    EXPECT_EQ(app.GetMainFrame(), nullptr);
    EXPECT_EQ(app.GetDocument(), nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(app.ExitInstance(), 0);
    RegistryKey key;
    EXPECT_EQ(RegistryKey::Root(RegistryRoot::LocalMachine)
                  .Open("Software\\Classes\\Nyxar.Application\\CLSID", KEY_READ, key),
              ERROR_SUCCESS);

    // A second application removes the entry the first one registered, so the two halves of this
    // test depend on their order.
    CNyxarApp second(registry);
    ASSERT_FALSE(second.InitInstance({"-unregserver"}, Services()));
    EXPECT_EQ(second.GetMainFrame(), nullptr);
    EXPECT_EQ(second.ExitInstance(), 0);
    EXPECT_NE(RegistryKey::Root(RegistryRoot::LocalMachine)
                  .Open("Software\\Classes\\Nyxar.Application\\CLSID", KEY_READ, key),
              ERROR_SUCCESS);
}

TEST_F(StartupTest, AConfigurationFileNamedRegServerIsOpenedNotTakenForTheSwitch)
{
    LoadSimulatedDevices();
    // The full path starts with a slash and ends in RegServer, which comes close to the switch;
    // the folders in between must keep it from matching.
    const std::string file = home.WriteFile(
        "configs/RegServer",
        "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID></DEVICE></TOLVANE>");
    ASSERT_TRUE(app.InitInstance({file}, Services()));
    EXPECT_TRUE(app.GetMainFrame()->isVisible());
    EXPECT_EQ(app.GetDocument()->GetConfigurationPath(), file);
    RegistryKey key;
    // The class key must be absent as well, since opening the window alone would not show that
    // registration was left out.
    EXPECT_NE(RegistryKey::Root(RegistryRoot::LocalMachine)
                  .Open("Software\\Classes\\Nyxar.Application\\CLSID", KEY_READ, key),
              ERROR_SUCCESS);
    EXPECT_EQ(app.ExitInstance(), 0);
}

// A start-up that fails at one step: the message it shows and a shutdown that copes.
struct FailureCase
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // Runs after the default services are made and before InitInstance. It may replace a service
    // with one that fails, add arguments or write files into the home.
    std::function<void(SStartupServices&, std::vector<std::string>&, TempHome&)> arrange;
    // The value StartupStep must still have after the failure, which proves that the start stopped
    // there and not earlier or later.
    int step;
    std::string message;
    // For a file that cannot be read: a part of the reason that follows the message and the file's name.
    std::string reason = {};
};

class StartupFailureTest : public StartupTest, public ::testing::WithParamInterface<FailureCase>
{
};

TOLVANE_THREADED_SUITE(StartupFailureTest);

TEST_P(StartupFailureTest, EndsWithOneMessageAndACleanShutdown)
{
    const FailureCase& c = GetParam();
    LoadSimulatedDevices();
    SStartupServices services = Services();
    std::vector<std::string> arguments{};
    c.arrange(services, arguments, home);

    EXPECT_FALSE(app.InitInstance(arguments, services));
    EXPECT_EQ(app.StartupStep(), c.step);
    // Without a reason the box must hold exactly the message. With one, the text is the message, a
    // blank line, and then the file's name and the reason, so such a case has to add its file as
    // the last argument.
    if (c.reason.empty())
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.message});
    else
    {
        ASSERT_EQ(BoxTexts().size(), 1u);
        EXPECT_THAT(BoxTexts()[0], ::testing::StartsWith(c.message + "\n\n"));
        EXPECT_THAT(BoxTexts()[0], ::testing::HasSubstr(arguments.back()));
        EXPECT_THAT(BoxTexts()[0], ::testing::HasSubstr(c.reason));
    }
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Tolvane") << "the program's one name, as its window's title ends";
    EXPECT_EQ(app.GetMainFrame(), nullptr);
    // A failed start gives exit code 1, and asking again must give the same code without undoing
    // anything twice.
    EXPECT_EQ(app.ExitInstance(), 1);
    EXPECT_EQ(app.ExitInstance(), 1) << "a second shutdown does nothing";
    EXPECT_EQ(CurrentAppServices(), nullptr);
}

// Three cases replace a service with one that returns an error or a null pointer; the two file
// cases use the normal services. The steps show the order of the start: a file named on the
// command line is checked at 17, before the document is made at 18.
INSTANTIATE_TEST_SUITE_P(
    EachStep, StartupFailureTest,
    ::testing::Values(
        FailureCase{
            "ComponentLayer",
            [](SStartupServices& s, auto&, auto&) { s.initialiseComponents = [] { return E_FAIL; }; }, 2,
            "Nyxar failed to initialise.\nUnable to initialise the component system of the user-interface "
            "thread.\n"},
        FailureCase{"InterfaceTable",
                    [](SStartupServices& s, auto&, auto&)
                    { s.globalInterfaceTable = [] { return ComPtr<IGlobalInterfaceTable>(); }; },
                    7, "Nyxar failed to initialise.\nUnable to initialise Global Interface Table.\n"},
        FailureCase{"UnreadableConfigurationFile",
                    [](SStartupServices&, std::vector<std::string>& arguments, TempHome& home)
                    { arguments.push_back(home.WriteFile("broken.xml", "<TOLVANE><DEVICE>")); },
                    17, "The configuration file is not valid.", "at offset"},
        FailureCase{"MissingConfigurationFile",
                    [](SStartupServices&, std::vector<std::string>& arguments, TempHome& home)
                    { arguments.push_back(home.Path() + "absent.xml"); },
                    17, "The configuration file is not valid.", "cannot open"},
        FailureCase{"NoDocument",
                    [](SStartupServices& s, auto&, auto&)
                    { s.createDocument = [](IDocumentApp*) { return std::unique_ptr<CNyxarDoc>(); }; },
                    18, "Nyxar failed to initialise.\nThe main window could not be created.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, AnUnknownDriverGivesOneMessageAndAWindowWithoutADevice)
{
    LoadSimulatedDevices();
    // The driver name follows /d without a space. Unlike the failure cases, an unknown driver lets
    // the start succeed, and the window opens with its first group hidden.
    ASSERT_TRUE(app.InitInstance({"/dNoSuchAmplifier"}, Services()));
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"The device driver \"NoSuchAmplifier\" is not installed. Tolvane "
                                       "starts without a device; choose one with Open Configuration."});
    EXPECT_TRUE(app.GetDriverName().empty());
    EXPECT_TRUE(app.GetMainFrame()->isVisible());
    EXPECT_FALSE(app.GetMainFrame()->Group(0)->isVisible());
    FlushPosted();
    EXPECT_FALSE(app.GetDocument()->IsConnected());
    EXPECT_EQ(app.ExitInstance(), 0);
}

TEST_F(StartupTest, AFileForADeviceThatIsNotInstalledGivesOneMessageNamingTheFile)
{
    LoadSimulatedDevices();
    const std::string file = home.WriteFile(
        "a.xml", "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>NoSuchAmplifier</ID></DEVICE></TOLVANE>");
    // The message starts like the one for an unreadable file, but here the file could be read and
    // just its device is missing. The start therefore goes on, without a driver and without a
    // document path.
    ASSERT_TRUE(app.InitInstance({file}, Services()));
    FlushPosted();
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_THAT(BoxTexts()[0],
                ::testing::StartsWith("The configuration file is not valid.\n\n" + file + "\n"));
    EXPECT_THAT(BoxTexts()[0], ::testing::HasSubstr("\"NoSuchAmplifier\", whose driver is not installed"));
    EXPECT_TRUE(app.GetDriverName().empty());
    EXPECT_EQ(app.GetDocument()->GetConfigurationPath(), "");
    EXPECT_EQ(app.ExitInstance(), 0);
}

// A person who reads a message while the device connects: the reports of the data thread are handled
// while the box is shown, as the box's own event loop handles them.
class ReadingSlowly : public ScriptedModalHandler
{
public:
    int OnMessageBox(const MessageBoxRequest& request) override
    {
        // The base class records the box and picks the answer first; the waiting afterwards only
        // delays its return, as a slow reader would.
        const int answer = ScriptedModalHandler::OnMessageBox(request);
        // A box can come up before there is a document, and then there is nothing to wait for.
        if (app && app->GetDocument())
        {
            // Read before events are processed, so it shows the path at the moment the box appears
            // and not after the device has answered.
            pathWhileShown = app->GetDocument()->GetConfigurationPath();
            ProcessEventsUntil([this] { return app->GetDocument()->GetState() == CNyxarDoc::kStateConfigured; });
        }
        return answer;
    }
    CNyxarApp* app = nullptr;
    // A start value no path can be mistaken for: if no box came up, the test sees this text and
    // not the empty path it expects.
    std::string pathWhileShown = "<no box>";
};

TEST_F(StartupTest, AStartUpFileTheDocumentRefusesGivesOneMessageAndIsNeverRead)
{
    LoadSimulatedDevices();
    const std::string other =
        home.WriteFile("other.xml", "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvaneHST</ID></DEVICE></TOLVANE>");
    const std::string broken = home.WriteFile("broken.xml", "<TOLVANE><DEVICE><ID>TolvanePSG</ID>");
    // One file is well formed but names another device than the /d argument, the other names the
    // right device but is not closed. Both must be refused without ending the start.
    for (const std::string& file : {other, broken})
    {
        SCOPED_TRACE(file);
        CNyxarApp started(registry);
        ReadingSlowly reader;
        reader.app = &started;
        // Takes over from the fixture's handler within this round, so the boxes have to be counted
        // in reader and not in the fixture's boxes.
        const ScopedModalHandler reading(reader);
        ASSERT_TRUE(started.InitInstance({"/dTolvanePSG", file}, Services()));
        // Until the device has reported itself configured, when a document without a file takes the
        // start-up file.
        ASSERT_TRUE(ProcessEventsUntil([&]
                                       { return started.GetDocument()->GetState() == CNyxarDoc::kStateConfigured; }));
        FlushPosted();
        ASSERT_EQ(reader.boxes.size(), 1u);
        EXPECT_THAT(reader.boxes[0].text, ::testing::StartsWith("Config not valid\n\n" + file));
        EXPECT_EQ(reader.pathWhileShown, "") << "the refused file is not the document's while it is reported";
        // Checked again once the device is configured, since that later moment could still bring
        // the refused file in.
        EXPECT_EQ(started.GetDocument()->GetConfigurationPath(), "");
        EXPECT_EQ(started.ExitInstance(), 0);
    }
}

TEST_F(StartupTest, WhatKilledSavesLeftBehindGoesAtStartUp)
{
    LoadSimulatedDevices();
    // This first start is there to settle the configuration folder, so that the leftover files can
    // be placed where the second start will look.
    ASSERT_TRUE(app.InitInstance({}, Services()));
    const std::string configurationFolder = GetConfigurationPath();
    EXPECT_EQ(app.ExitInstance(), 0);

    // Temporary files of saves killed an hour ago, in a settings folder and in the configuration folder,
    // beside one of another program.
    std::vector<std::string> stale;
    for (const std::string& path : {home.Path() + "common/Varnholt/Nyxar/3.0/AppRegistry.xml.tmp-Ab12Cd",
                                    configurationFolder + "Adult.xml.tmp-Xy34Zw"})
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "partial";
        // Just the modification time is set back, by 3600 seconds, so the files look abandoned and
        // not like a save in progress.
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        stale.push_back(path);
    }
    // Differs from the leftovers in that nothing follows its .tmp ending; it must survive the
    // second start.
    const std::string foreign = home.WriteFile("common/notes.tmp", "kept");

    CNyxarApp second(registry);
    ASSERT_TRUE(second.InitInstance({}, Services()));
    for (const std::string& path : stale)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::exists(foreign));
    EXPECT_EQ(second.ExitInstance(), 0);
}

TEST_F(StartupTest, ADataFolderThatCannotBeMadeIsReportedAndTheWindowStillOpens)
{
    LoadSimulatedDevices();
    // A file where the data folder should be: no folder can be made there, whoever runs the test.
    home.WriteFile("common", "not a folder");
    ASSERT_TRUE(app.InitInstance({}, Services()));
    // At least one box is required, not exactly one, and the first must name the problem.
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_NE(boxes.boxes[0].text.find("cannot be written"), std::string::npos) << boxes.boxes[0].text;
    EXPECT_TRUE(app.GetMainFrame()->isVisible());
    EXPECT_EQ(app.ExitInstance(), 0);
}

TEST(HotKeys, FunctionKeysFiveToNineWithoutCtrlPostTheirNumber)
{
    RecordingWindow window;
    // Ctrl with F5 is refused, as are F4 and F10, which lie just outside the range. That leaves
    // three posts, in the order F5, F9, F7.
    const std::tuple<int, bool, bool> keys[] = {{Qt::Key_F5, false, true},   {Qt::Key_F9, false, true},
                                                {Qt::Key_F7, false, true},   {Qt::Key_F5, true, false},
                                                {Qt::Key_F10, false, false}, {Qt::Key_F4, false, false}};
    for (const auto& [key, ctrl, posted] : keys)
        EXPECT_EQ(PostHotKey(window.GetSafeHwnd(), key, ctrl), posted) << key;
    FlushPosted();
    ASSERT_EQ(window.received.size(), 3u);
    // The number is the key's distance from F5: F5 gives 0, F9 gives 4 and F7 gives 2, in the
    // order they were posted.
    const LPARAM numbers[] = {0, 4, 2};
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(window.received[i].message, WM_DATATHREAD_NOTIFY);
        EXPECT_EQ(window.received[i].wParam, DTN_HOTKEY);
        EXPECT_EQ(window.received[i].lParam, numbers[i]);
    }
}

// The About box names the program as the Help menu's entry that opens it does.
TEST_F(StartupTest, AboutBoxShowsTheVersionTextUnderTheProgramsName)
{
    LoadSimulatedDevices();
    ASSERT_TRUE(app.InitInstance({}, Services()));
    QString caption;
    QString version;
    // The texts are copied while the dialog is shown, because it may be gone once the command
    // returns.
    boxes.dialogAnswer = [&](QDialog& dialog)
    {
        SaveScreenshot(dialog, "about-box");
        caption = dialog.windowTitle();
        if (auto* about = dynamic_cast<CBCGPDialog*>(&dialog))
            version = about->GetDlgItemText(1109);
        return IDOK;
    };
    EXPECT_TRUE(app.GetMainFrame()->ExecuteCommand(57664));
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(FromQString(caption), "About Tolvane");
    const QAction* entry = app.GetMainFrame()->Action(57664);
    ASSERT_NE(entry, nullptr);
    // Menu texts carry an ampersand for the shortcut and dots for a dialog to follow; both are
    // removed before the comparison, so "&About Tolvane..." would become "About Tolvane".
    const QString entryText = entry->text().remove(QLatin1Char('&')).remove(QStringLiteral("..."));
    EXPECT_EQ(FromQString(caption), FromQString(entryText));
    EXPECT_EQ(FromQString(version), FormatVersionText(TOLVANE_TEST_VERSION_MS, 0));
    app.ExitInstance();
}
} // namespace

namespace
{
TEST_F(StartupTest, TheProgramsDocumentConnectsToTheSimulatedAmplifierAndEnablesTheGroups)
{
    LoadSimulatedDevices();
    ASSERT_TRUE(app.InitInstance({}, Services()));
    CMainFrame* frame = app.GetMainFrame();
    CNyxarDoc* document = app.GetDocument();
    // The command must start out disabled, or finding it enabled after the connection would prove
    // nothing.
    EXPECT_FALSE(frame->Action(ID_VIEW_RECORDING_CONFIGURATION)->isEnabled());
    // The device reports itself connected (6) and then configured (2); either shows a live connection.
    const auto live = [&] {
        return document->GetState() == CNyxarDoc::kStateConnected ||
               document->GetState() == CNyxarDoc::kStateConfigured;
    };
    // Events have to be processed while waiting, since the device's reports reach the document
    // through the event loop.
    ASSERT_TRUE(ProcessEventsUntil(live, 20000)) << "state " << document->GetState();
    EXPECT_TRUE(boxes.boxes.empty());
    // The fifteen bars and, last, the sections read from the file that the saving keeps.
    EXPECT_EQ(document->Notifiers().Count(), 16u);
    EXPECT_TRUE(frame->Action(ID_VIEW_RECORDING_CONFIGURATION)->isEnabled());
    EXPECT_TRUE(frame->IsCommandEnabled(ID_MANAGE_TRACE_LAYOUTS));
    EXPECT_EQ(frame->GetToolbarState(), document->GetState());
    SaveScreenshot(*frame, "startup-connected");
    // Closing the window by itself must already end the connection; ExitInstance then follows on a
    // document that is no longer connected.
    frame->close();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(document->IsConnected());
    EXPECT_EQ(app.ExitInstance(), 0);
}
} // namespace

namespace
{
TEST(ApplicationTexts, ConnectionTitleIsTheWorkspaceElseTheConnectionString)
{
    ClassRegistry registry;
    CNyxarApp app(registry);
    // The connection string serves as the title until a workspace title is set, which then takes
    // precedence.
    app.SetConnectionString("COM1:9600");
    EXPECT_EQ(app.GetConnectionTitle(), "COM1:9600");
    app.SetWorkspaceTitle("Bed 3");
    EXPECT_EQ(app.GetConnectionTitle(), "Bed 3");
}

TEST(ApplicationTexts, PrinterDefaultsNeedAPrinterAndAResolutionOfZeroKeepsTheResolution)
{
    ClassRegistry registry;
    CNyxarApp app(registry);
    bool printer = false;
    // The probe reads the local variable at each call, so changing printer below acts like
    // installing one while the program runs.
    app.SetPrinterProbe([&] { return printer; });
    // Without a printer the call fails and changes nothing: the orientation is still 1, not the 2
    // asked for.
    EXPECT_FALSE(app.SetPrinterDefaults(2, 300));
    EXPECT_EQ(app.PrinterDefaults().orientation, 1);
    printer = true;
    EXPECT_TRUE(app.SetPrinterDefaults(2, 300));
    // Orientation 1 is taken over, while the resolution of 0 leaves the 300 of the call before in
    // both resolution fields.
    EXPECT_TRUE(app.SetPrinterDefaults(1, 0));
    EXPECT_EQ(app.PrinterDefaults().orientation, 1);
    EXPECT_EQ(app.PrinterDefaults().printQuality, 300);
    EXPECT_EQ(app.PrinterDefaults().yResolution, 300);
}
} // namespace

namespace
{
TEST(FrameGeometry, TheFirstWindowFitsTheAvailableAreaOfItsScreen)
{
    const QSize preferred(1280, 860);
    // The preferred size is cut to the available area and then centred in it. For 1600 x 1000 that
    // gives x = (1600 - 1280) / 2 = 160 and y = (1000 - 860) / 2 = 70. On the second screen the
    // height shrinks to 720 and x = 1920 + (2560 - 1280) / 2 = 2560. An empty area leaves the
    // preferred size at the origin.
    const std::pair<QRect, QRect> cases[] = {
        {QRect(0, 0, 1600, 1000), QRect(160, 70, 1280, 860)},
        {QRect(0, 0, 1280, 860), QRect(0, 0, 1280, 860)},
        // A screen at twice the scale: 1600 x 1000 pixels are 800 x 500 in the window's units.
        {QRect(0, 0, 800, 500), QRect(0, 0, 800, 500)},
        {QRect(0, 28, 1024, 740), QRect(0, 28, 1024, 740)},
        // A second screen to the right, wide but low.
        {QRect(1920, 0, 2560, 720), QRect(2560, 0, 1280, 720)},
        {QRect(), QRect(0, 0, 1280, 860)},
    };
    for (const auto& [available, expected] : cases)
        EXPECT_EQ(CNyxarApp::InitialFrameGeometry(preferred, available), expected)
            << available.x() << "," << available.y() << " " << available.width() << "x" << available.height();
}

TEST_F(StartupTest, TheFirstWindowLiesInsideItsScreenAreaWithItsStatusLine)
{
    LoadSimulatedDevices();
    struct Case
    {
        QRect area;
        // Whether the first two groups share one place as tabs, as expected on the two smaller
        // areas, or stand apart.
        bool tabbed;
    };
    for (const Case& c : {Case{QRect(0, 0, 1600, 1000), false}, Case{QRect(0, 0, 1024, 600), true},
                          Case{QRect(0, 0, 800, 500), true}})
    {
        SCOPED_TRACE(c.area.height());
        CNyxarApp program(registry);
        SStartupServices services = Services();
        // Replaces the real screen's area, so the result does not depend on the display the tests
        // run on.
        services.screenArea = c.area;
        ASSERT_TRUE(program.InitInstance({}, services));
        CMainFrame* frame = program.GetMainFrame();
        FlushPosted();
        // frameGeometry includes the title bar and borders, so the whole window has to fit and not
        // just its content.
        const QRect outer = frame->frameGeometry();
        EXPECT_TRUE(c.area.contains(outer))
            << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
        EXPECT_TRUE(frame->statusBar()->isVisible());
        EXPECT_EQ(frame->tabifiedDockWidgets(frame->Group(0)).contains(frame->Group(1)), c.tabbed);
        EXPECT_EQ(program.ExitInstance(), 0);
    }
}

// SIGTERM or SIGINT close the program in order: the event loop ends, the preference changed a moment ago
// is saved, and the instance socket is gone. The configuration is left as it is on disk.
TEST_F(StartupTest, ATerminationSignalClosesTheProgramAndKeepsAPendingPreferenceChange)
{
    LoadSimulatedDevices();
    for (const int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signal);
        struct sigaction disposition = {};
        ::sigaction(signal, nullptr, &disposition);
        if (disposition.sa_handler == SIG_IGN)
            continue; // the test runs as a background job, which ignores SIGINT; so does the program then
        CNyxarApp program(registry);
        ASSERT_TRUE(program.InitInstance({}, Services()));
        // The socket is named after the process id. It is checked here so that its absence at the
        // end means it was removed.
        const std::string socket = BroadcastChannel::InstancesFolder() + std::to_string(getpid());
        EXPECT_TRUE(std::filesystem::is_socket(socket));
        // The value differs between the two signals, so the second round cannot pass on what the
        // first one saved.
        program.CentralApneaBColour = 100 + signal;
        program.GetMainFrame()->RestartSettingsTimer(); // saved five seconds from now
        boxes.boxes.clear();
        // Raised from a timer so that the signal arrives once the event loop below is running;
        // raised directly, it would come before there was a loop to end.
        QTimer::singleShot(0, [signal] { std::raise(signal); });
        // In case no one answers the signal; it goes with this case, so that on a slow machine it never ends
        // the next case's loop.
        QTimer unanswered;
        // The exit code 99 sets this way out apart from the 0 of an orderly end, so an unanswered
        // signal fails the test instead of hanging it.
        unanswered.setSingleShot(true);
        QObject::connect(&unanswered, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        unanswered.start(10000);
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_EQ(program.ExitInstance(), 0);
        EXPECT_TRUE(boxes.boxes.empty()) << "no one could answer a question";
        // A fresh registry object reads the value back from what was stored, not from the
        // program's memory; -1 would mean that nothing was saved.
        EXPECT_EQ(CAppRegistry(true, kSettingsCompany, kEditorProductFolder)
                      .GetInt("Settings", "CentralApneaBColour", -1),
                  100 + signal);
        EXPECT_FALSE(std::filesystem::exists(socket));
    }
}

} // namespace
