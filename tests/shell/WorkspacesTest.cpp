// Workspaces: the key of a connection, the index, free file names and the main window's layout saved
// and restored per driver and connection.
#include "tests/shell/FrameTestSupport.h"

#include "platform/Files.h"
#include "foundation/WinRegistry.h"
#include "platform/NumberText.h"
#include "platform/RegistryStore.h"
#include "platform/com/ComError.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QDockWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>

namespace
{
// Runs the application object's workspace calls against real files in a temporary home. A test
// sets a driver name and a connection string, from which the app makes a key, then saves, finds or
// loads the layout stored for that pair. The state on disk is the index workspaces.xml and the
// numbered workspace files beside it, which tests write directly through the helpers or let the
// app write. Finding and loading answer false when there is no usable entry, while a save that
// cannot be done throws ComError. A second suite, without this fixture, checks the product's
// registry key and the answers about privileges.
class WorkspacesTest : public ::testing::Test
{
protected:
    // Replaces the whole index, since opening the stream truncates the file. The temporary stream
    // closes at the end of the statement, so the text is on disk before the app reads it.
    void WriteIndex(const std::string& xml)
    {
        std::filesystem::create_directories(CNyxarApp::WorkspaceFolder());
        std::ofstream(CNyxarApp::WorkspaceFolder() + "workspaces.xml") << xml;
    }
    // Takes a file name by mere existence; the content is no workspace and is not meant to be
    // loaded.
    void Touch(const std::string& name)
    {
        std::filesystem::create_directories(CNyxarApp::WorkspaceFolder());
        std::ofstream(CNyxarApp::WorkspaceFolder() + name) << "x";
    }

    // Members are built in this order and destroyed in reverse: app is made from registry and
    // scope from boxes, so each must follow what it uses.
    TempHome home;
    ClassRegistry registry;
    CNyxarApp app{registry};
    ScriptedModalHandler boxes;
    ScopedModalHandler scope{boxes};
};

TOLVANE_THREADED_SUITE(WorkspacesTest);

TEST_F(WorkspacesTest, TheKeyIsTheConnectionsSettingsForTheTwoFamiliesElseTheWholeText)
{
    // For the two families the key is what follows the first comma at index 4 or later:
    // "COM1:9600,8,N,1" has it at index 9, leaving "8,N,1" and so "8_N_1". Without such a comma
    // the last 6 characters count, or the whole text if shorter: "A,B,CDEFG" gives ",CDEFG", then
    // "_CDEFG". Commas, colons and spaces become underscores, dots stay.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"QvPerchPSG", "COM1:9600,8,N,1", "8_N_1"},
        {"QvValkeronPSG", "COM3:19200,8,N,1", "8_N_1"},
        {"PerchPSG", "COM1:9600,8,N,1", "COM1_9600_8_N_1"}, // the name at the very start counts for nothing
        {"QvPerchPSG", "192.168.1.20", "8.1.20"},             // no comma: the last 6 characters
        {"QvPerchPSG", "USB", "USB"},
        {"QvPerchPSG", "A,B,CDEFG", "_CDEFG"},                // commas before index 4 do not count
        {"QvPerchPSG", "ABCD,E F", "E_F"},
        {"TolvanePSG", "Simulated: 256 Hz", "Simulated__256_Hz"},
        {"TolvanePSG", "", ""},
    };
    for (const auto& [driver, connection, key] : cases)
    {
        app.SetDriverName(driver);
        app.SetConnectionString(connection);
        EXPECT_EQ(app.MakeWorkspaceName(), key) << driver << " " << connection;
    }
}

TEST_F(WorkspacesTest, TheNextNameIsTheFirstFreeOneAndNoneAfter9999)
{
    // The search fills gaps instead of counting on from the highest number: with only 00002
    // present the answer is still 00001, and with both present it is 00003.
    std::string name;
    ASSERT_TRUE(CNyxarApp::NewWorkspaceFileName(name));
    EXPECT_EQ(name, "WorkspaceFile00001");
    Touch("WorkspaceFile00002");
    ASSERT_TRUE(CNyxarApp::NewWorkspaceFileName(name));
    EXPECT_EQ(name, "WorkspaceFile00001");
    Touch("WorkspaceFile00001");
    ASSERT_TRUE(CNyxarApp::NewWorkspaceFileName(name));
    EXPECT_EQ(name, "WorkspaceFile00003");

    // 00001 and 00002 exist already, so this takes the remaining numbers. The limit is 9999
    // although the name has room for five digits.
    for (int n = 3; n <= 9999; ++n)
        Touch(FormatString("WorkspaceFile%05d", n));
    // A marker value, to show that a failed search leaves the caller's string alone.
    name = "unchanged";
    EXPECT_FALSE(CNyxarApp::NewWorkspaceFileName(name));
    EXPECT_EQ(name, "unchanged");
    app.SetDriverName("TolvanePSG");
    app.SetConnectionString("sim");
    EXPECT_THROW(app.SaveWorkspace(), ComError) << "a workspace needs a name of its own";
}

TEST_F(WorkspacesTest, FindingIgnoresCaseAndABrokenIndexFindsNothing)
{
    app.SetDriverName("QvPerchPSG");
    app.SetConnectionString("COM1:9600,8,N,1");
    // The first entry has the right connection but another driver, so both must match. The second
    // differs in case in its element name, driver and connection. The index holds the made key,
    // 8_n_1, not the full connection string.
    const std::string index = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Workspaces>"
                              "<Workspace><DeviceDriver>Other</DeviceDriver><ConnectionString>8_N_1</ConnectionString>"
                              "<WorkspaceName>WorkspaceFile00001</WorkspaceName></Workspace>"
                              "<workspace><DeviceDriver>qvperchpsg</DeviceDriver><ConnectionString>8_n_1</ConnectionString>"
                              "<WorkspaceName>WorkspaceFile00002</WorkspaceName></workspace></Workspaces>";
    WriteIndex(index);
    std::string name;
    ASSERT_TRUE(app.FindWorkspace(name));
    EXPECT_EQ(name, "WorkspaceFile00002");

    const char* broken[] = {
        "<Workspaces><Workspace><DeviceDriver>QvPerchPSG</Deviceriver>", // not XML
        "<Other/>",                                                      // no Workspaces element
        "<Workspaces><Workspace><DeviceDriver>QvPerchPSG</DeviceDriver></Workspace></Workspaces>",
    };
    for (const char* xml : broken)
    {
        WriteIndex(xml);
        EXPECT_FALSE(app.FindWorkspace(name)) << xml;
        EXPECT_FALSE(app.LoadWorkspace(false)) << xml;
    }
}

// A name in the index is data, never a path: an entry whose name would lead out of the workspace folder
// counts as none. Loading imports nothing from elsewhere; saving writes a workspace file of its own into the
// folder, adds its entry, and leaves the file the name pointed at as it was.
TEST_F(WorkspacesTest, ANameInTheIndexNeverLeadsOutOfTheFolder)
{
    app.SetDriverName("TolvanePSG");
    app.SetConnectionString("model");
    // The folder is empty before this save, so the file it writes is WorkspaceFile00001, read back
    // below.
    ASSERT_TRUE(app.SaveWorkspace());
    // A real workspace stands as the file outside, so that importing it would succeed.
    std::string workspace;
    ASSERT_TRUE(ReadFileText(CNyxarApp::WorkspaceFolder() + "WorkspaceFile00001", workspace));
    const std::string victim = home.Path() + "victim.txt";
    const std::string hostile[] = {
        "../../../../victim.txt", // from common/Varnholt/Quillon Sleep/NyxarWorkspaces/ to the data home
        victim,
        "..\\..\\..\\..\\victim.txt",
        "WorkspaceFile00001/../../../../../victim.txt",
        "..",
        "",
    };
    app.SetConnectionString("sim");
    for (const std::string& name : hostile)
    {
        SCOPED_TRACE(name);
        // Written afresh in each round, so that damage done in one round cannot carry over into
        // the next.
        std::ofstream(victim, std::ios::trunc) << workspace;
        // This drops the entry saved in the previous round, but the workspace files stay, so the
        // number of the new file rises from round to round.
        WriteIndex("<Workspaces><Workspace><DeviceDriver>TolvanePSG</DeviceDriver><ConnectionString>sim"
                   "</ConnectionString><WorkspaceName>" + name + "</WorkspaceName></Workspace></Workspaces>");
        std::string found;
        EXPECT_FALSE(app.FindWorkspace(found)) << found;
        EXPECT_FALSE(app.LoadWorkspace(false));
        ASSERT_TRUE(app.SaveWorkspace());
        std::string kept;
        ASSERT_TRUE(ReadFileText(victim, kept));
        EXPECT_EQ(kept, workspace) << "the file outside is not written";
        ASSERT_TRUE(app.FindWorkspace(found));
        // A search backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(found.rfind("WorkspaceFile", 0), 0u) << found;
        EXPECT_TRUE(FileExists(CNyxarApp::WorkspaceFolder() + found));
        EXPECT_TRUE(app.LoadWorkspace(false)) << "the entry the save added is found";
    }
}

TEST_F(WorkspacesTest, SavingRefusesAnIndexItCannotExtendAndKeepsIt)
{
    app.SetDriverName("TolvanePSG");
    app.SetConnectionString("sim");
    // The first text is cut off in the middle, the second is well-formed with the wrong root
    // element.
    const char* broken[] = {"<Workspaces><Workspace>", "<Other/>"};
    for (const char* xml : broken)
    {
        WriteIndex(xml);
        EXPECT_THROW(app.SaveWorkspace(), ComError) << xml;
        std::string kept;
        ASSERT_TRUE(ReadFileText(CNyxarApp::WorkspaceFolder() + "workspaces.xml", kept));
        // The index must survive the refused save byte for byte, as rewriting it would lose
        // whatever it held.
        EXPECT_EQ(kept, xml);
    }
}

TEST_F(WorkspacesTest, EachDriverAndConnectionGetsItsOwnLayoutBack)
{
    std::string error;
    ASSERT_TRUE(registry.LoadModule(TOLVANE_SIMDEVICE_MODULE, &error)) << error;
    SStartupServices services;
    services.helpFolder = home.Path() + "help/";
    ASSERT_TRUE(app.InitInstance({}, services));
    CMainFrame* frame = app.GetMainFrame();
    ASSERT_NE(frame, nullptr);
    // Qt reports a dock widget as visible only while its window is shown too, so the checks of the
    // bar depend on this.
    frame->showNormal();
    QDockWidget* bar = frame->findChildren<QDockWidget*>().front();
    ASSERT_NE(bar, nullptr);

    // The two connections differ only in the port. They get separate entries because the key here
    // is the whole text; for the two special families both would give 8_N_1 and share one.
    app.SetConnectionString("COM1:9600,8,N,1");
    frame->resize(1000, 720);
    bar->setVisible(true);
    ASSERT_TRUE(app.SaveWorkspace());
    app.SetConnectionString("COM2:9600,8,N,1");
    frame->resize(1150, 760);
    bar->setVisible(false);
    ASSERT_TRUE(app.SaveWorkspace());

    std::string first, second;
    app.SetConnectionString("COM1:9600,8,N,1");
    ASSERT_TRUE(app.FindWorkspace(first));
    app.SetConnectionString("COM2:9600,8,N,1");
    ASSERT_TRUE(app.FindWorkspace(second));
    EXPECT_EQ(first, "WorkspaceFile00001");
    EXPECT_EQ(second, "WorkspaceFile00002");

    // Placement only: the size comes back, the bars stay as they are.
    app.SetConnectionString("COM1:9600,8,N,1");
    // A size that neither save used, so the sizes expected below can only come from the files. The
    // bar is still hidden from the second save, though this connection's layout has it visible.
    frame->resize(1080, 800);
    ASSERT_TRUE(app.LoadWorkspace(true));
    EXPECT_EQ(frame->size(), QSize(1000, 720));
    EXPECT_FALSE(bar->isVisible());
    ASSERT_TRUE(app.LoadWorkspace(false));
    EXPECT_TRUE(bar->isVisible());

    app.SetConnectionString("COM2:9600,8,N,1");
    ASSERT_TRUE(app.LoadWorkspace(false));
    EXPECT_EQ(frame->size(), QSize(1150, 760));
    EXPECT_FALSE(bar->isVisible());

    // A second save of one connection replaces its file and adds no entry.
    ASSERT_TRUE(app.SaveWorkspace());
    std::string index;
    ASSERT_TRUE(ReadFileText(CNyxarApp::WorkspaceFolder() + "workspaces.xml", index));
    // Counts opening brackets: 1 for the XML declaration, 2 for the Workspaces tags and 8 for each
    // entry, whose own element and three children have two tags each. Two entries make 19; a
    // duplicate would make 27.
    EXPECT_EQ(std::count(index.begin(), index.end(), '<') , 1 + 2 + 2 * 8) << index;

    app.SetConnectionString("COM3:9600,8,N,2");
    EXPECT_FALSE(app.LoadWorkspace(false)) << "no workspace for this connection";
    app.ExitInstance();
}

TOLVANE_THREADED_SUITE(ProductRegistryKeyTest);

TEST(ProductRegistryKeyTest, TheProductsKeyIsMadeForWritingUnderTheCurrentUser)
{
    TempHome home;
    RegistryKey key = CNyxarApp::OpenProductRegistryKey("Recent");
    ASSERT_TRUE(key.IsOpen());
    ASSERT_EQ(key.SetDword("Count", 3), ERROR_SUCCESS);
    // The default of 0 differs from the stored 3, so reading 3 proves that the value was written
    // under the current user.
    EXPECT_EQ(CWinRegistry(false, "Varnholt", "Nyxar").GetInt("Recent", "Count", 0), 3);
    EXPECT_EQ(CWinRegistry(true, "Varnholt", "Nyxar").GetInt("Recent", "Count", 0), 0) << "not the machine's";
    // An empty name opens the product's key itself. Recent is then found below it as "recent", so
    // key names ignore case.
    RegistryKey product = CNyxarApp::OpenProductRegistryKey("");
    ASSERT_TRUE(product.IsOpen());
    RegistryKey again;
    EXPECT_EQ(product.Open("recent", KEY_READ, again), ERROR_SUCCESS);
}

TEST(ProductRegistryKeyTest, NoPrivilegeCanBeEnabledAndAnyCanBeOff)
{
    // Asking to enable gives false and asking to disable a named privilege gives true; an empty
    // name fails even when disabling.
    const std::tuple<const char*, bool, bool> cases[] = {
        {"SeBackupPrivilege", true, false},
        {"SeBackupPrivilege", false, true},
        {"SeShutdownPrivilege", true, false},
        {"", false, false},
    };
    for (const auto& [name, enable, result] : cases)
        EXPECT_EQ(CNyxarApp::EnablePrivilege(name, enable), result) << name << " " << enable;
}
} // namespace
