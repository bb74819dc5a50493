/*
 * Checks how the application's preferences are described, migrated, loaded, saved and passed
 * between running instances. They are spread over a main settings store, a security store and a
 * per-user registry, and the key table says where a value lives and which member holds it. The
 * fixture gives each test a temporary home and clears the process-wide caches, so that tests start
 * from empty stores and write what they need before an application object loads it. Message boxes
 * go to a scripted handler, which lets a test count them.
 */
#include "foundation/AppRegistry.h"
#include "foundation/SettingsAccessors.h"
#include "foundation/WinRegistry.h"
#include "platform/BroadcastChannel.h"
#include "platform/ModalService.h"
#include "platform/com/ClassRegistry.h"
#include "shell/NyxarApp.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QFile>
#include <filesystem>
#include <map>
#include <set>
#include <gmock/gmock.h>

namespace
{

namespace fs = std::filesystem;

CAppRegistry MainStore()
{
    return CAppRegistry(true, kSettingsCompany, kEditorProductFolder);
}

CWinRegistry UserRegistry()
{
    // The first argument is false for the user's registry, where the machine-wide ones below pass
    // true.
    return CWinRegistry(false, kSettingsCompany, "Quillon PSG 3");
}

// Golden files live beside the tests; TOLVANE_UPDATE_GOLDEN=1 rewrites them from what the code makes.
void ExpectGolden(const std::string& actualPath, const std::string& goldenName)
{
    const std::string golden = std::string(TOLVANE_SHELL_TEST_DATA) + goldenName;
    const std::string actual = ReadWholeFile(actualPath);
    // Stops here on an empty result, which could otherwise match an empty golden file or overwrite
    // a good one.
    ASSERT_FALSE(actual.empty()) << actualPath;
    // The copy comes before the comparison, so a run that updates the golden files compares equal.
    if (qEnvironmentVariableIsSet("TOLVANE_UPDATE_GOLDEN"))
        fs::copy_file(actualPath, golden, fs::copy_options::overwrite_existing);
    EXPECT_EQ(actual, ReadWholeFile(golden)) << "compare " << actualPath << " with " << golden;
}

class PreferencesTest : public ::testing::Test
{
protected:
    // The settings the process caches once read are read afresh from this test's stores, whatever an earlier
    // test of the process read.
    PreferencesTest() { ResetAllSettingsCachesForTest(); }
    // Keeps values cached from this test's home from reaching the tests that follow.
    ~PreferencesTest() override { ResetAllSettingsCachesForTest(); }

    TempHome home;
    ClassRegistry registry;
    ScriptedModalHandler boxes;
    // Initialised from boxes, so it must be declared after it and is destroyed before it.
    ScopedModalHandler scope{boxes};
};

TOLVANE_THREADED_SUITE(PreferencesTest);

TEST_F(PreferencesTest, KeyTableHoldsEveryValueOnce)
{
    std::map<PreferenceStore, int> perStore;
    std::set<std::string_view> names;
    for (const PreferenceKey& key : PreferenceKeys())
    {
        ++perStore[key.store];
        // insert reports false for a name that is already in the set, which catches a key listed
        // twice, even in different stores.
        EXPECT_TRUE(names.insert(key.name).second) << key.name;
        // Comparing the two null checks for inequality demands that exactly one member pointer is
        // set: a key is either an integer or a real.
        EXPECT_NE(key.intMember == nullptr, key.realMember == nullptr) << key.name;
    }
    // The totals are fixed numbers, so adding or removing a key means changing the matching one
    // here.
    EXPECT_EQ(perStore[PreferenceStore::Main] + perStore[PreferenceStore::MainReadOnly], 89);
    EXPECT_EQ(perStore[PreferenceStore::User] + perStore[PreferenceStore::User16], 31);
    EXPECT_EQ(perStore[PreferenceStore::Security], 3);
}

TEST_F(PreferencesTest, FirstStartMigratesTheOldRegistryIntoBothStores)
{
    // An older installation's machine registry with a few values of its own.
    CWinRegistry oldMachine(true, kSettingsCompany, kEditorRegistryProduct);
    // The old values differ from the defaults, such as 300 against 120 for AutoSave, so a default
    // can't pass for a migrated value.
    ASSERT_TRUE(oldMachine.WriteInt("Settings", "AutoSave", 300));
    ASSERT_TRUE(oldMachine.WriteString("Settings", "MSLT_DEFAULT_SLEEP_LATENCY", "900.5"));
    ASSERT_TRUE(oldMachine.WriteInt("Settings", "Tarn", 1));
    ASSERT_TRUE(oldMachine.WriteString("PLM", "PLM_MAX_DURATION", "120"));
    ASSERT_TRUE(oldMachine.WriteInt("TIMEBASE_OPTIONS", "TIMEBASE_MINOR_30", 1000));
    CWinRegistry oldProduct(true, kSettingsCompany, kAcquisitionRegistryProduct);
    ASSERT_TRUE(oldProduct.WriteInt("Settings", "DiskLowThreshold", 900));

    CNyxarApp app(registry);
    // False means that no earlier migration was found and this call did the work; the second call
    // at the end returns true.
    EXPECT_FALSE(app.MigratePreferences());
    EXPECT_EQ(app.AutoSave, 300);
    EXPECT_EQ(app.MSLT_DEFAULT_SLEEP_LATENCY, 900.5);
    // The old registry was given no value for this colour, so the number is the program's default.
    EXPECT_EQ(app.CentralApneaBColour, 16689645);
    EXPECT_EQ(app.Tarn, 0) << "never migrated";
    ExpectGolden(MainStore().Path(), "migrated-main.xml");
    ExpectGolden(CAppRegistry(true, kSettingsCompany, kAcquisitionProductFolder).Path(), "migrated-product.xml");

    // The acquisition side's accessors read what migration wrote (the PLM section overrides its table).
    EXPECT_EQ(GetTimebaseMinor(30), 1000);
    // Just the minor value was written for 30, so the major one reads as -1.
    EXPECT_EQ(GetTimebaseMajor(30), -1);
    EXPECT_EQ(MainStore().GetString("PLM", "PLM_MIN_DURATION"), "5");
    EXPECT_EQ(GetDiskLowThreshold(), 900);
    EXPECT_EQ(GetLostPktNotify(), 0);

    EXPECT_TRUE(CNyxarApp(registry).MigratePreferences()) << "only once";
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(PreferencesTest, LoadAndSaveRoundTripWithTheSpecialCases)
{
    ASSERT_TRUE(MainStore().WriteString("Settings", "MSLT_DEFAULT_SLEEP_LATENCY", "900.5"));
    ASSERT_TRUE(MainStore().WriteInt("Settings", "Tarn", 1));
    CWinRegistry user = UserRegistry();
    // These values keep their low 16 bits, read as signed: 65537 is 0x10001 and loads as 1, while
    // 0xFFFF loads as -1.
    ASSERT_TRUE(user.WriteInt("Settings", "NUMERIC_PEAK_MODE", 65537));
    ASSERT_TRUE(user.WriteInt("Settings", "USE_GRID_DIVISIONS", 0xFFFF));
    ASSERT_TRUE(user.WriteInt("Settings", "EventTooltip", 0));

    CNyxarApp app(registry);
    EXPECT_FALSE(app.PreferencesLoaded());
    app.LoadPreferences(false);
    EXPECT_TRUE(app.PreferencesLoaded());
    EXPECT_EQ(app.AutoSave, 120) << "missing from the store";
    EXPECT_EQ(app.AllowOverlappingArousals, -1);
    EXPECT_EQ(app.Grid_Display_Mode, -1);
    EXPECT_EQ(app.MSLT_DEFAULT_SLEEP_LATENCY, 900.5);
    EXPECT_EQ(app.Tarn, 1);
    EXPECT_EQ(app.NUMERIC_PEAK_MODE, 1);
    EXPECT_EQ(app.USE_GRID_DIVISIONS, -1);
    EXPECT_EQ(app.EventTooltip, 0);
    EXPECT_EQ(app.OnlineTimeout, 0);

    app.Tarn = 5;
    app.AutoSave = 30;
    app.OnlineMask = 7;
    app.DisplayECG = 0;
    app.SavePreferences();
    // Reals are stored as text in their shortest form: 900.5 stays "900.5", and 1200 below is
    // written without decimals.
    EXPECT_EQ(MainStore().GetString("Settings", "MSLT_DEFAULT_SLEEP_LATENCY"), "900.5");
    EXPECT_EQ(MainStore().GetInt("Settings", "Tarn", 0), 1) << "read only";
    app.MSLT_DEFAULT_SLEEP_LATENCY = 1200;
    app.SavePreferences();
    EXPECT_EQ(MainStore().GetString("Settings", "MSLT_DEFAULT_SLEEP_LATENCY"), "1200");

    // A fresh application object has nothing in its members yet, so what it shows must have come
    // through the stores.
    CNyxarApp other(registry);
    other.LoadPreferences(false);
    EXPECT_EQ(other.AutoSave, 30);
    EXPECT_EQ(other.OnlineMask, 7);
    EXPECT_EQ(other.DisplayECG, 0);
    // OnlineMask is kept in a separate security file and not with the other settings of the main
    // store.
    EXPECT_EQ(CAppRegistry(true, kSettingsCompany, kEditorProductFolder, "SecurityReg.xml").GetInt("Security", "OnlineMask", 0), 7);

    // Loading the registry only leaves the store's values alone.
    CNyxarApp registryOnly(registry);
    registryOnly.LoadPreferences(true);
    // The main store holds 30 and its default is 120, so 0 shows that neither was applied and the
    // member kept its initial value.
    EXPECT_EQ(registryOnly.AutoSave, 0);
    EXPECT_EQ(registryOnly.DisplayECG, 0);
    // This one lives in the user's registry, so it is loaded even in this mode.
    EXPECT_EQ(registryOnly.NUMERIC_PEAK_MODE, 1);
}

TEST_F(PreferencesTest, BrokenStoreIsReportedOnceAndSetAside)
{
    const std::string path = MainStore().Path();
    {
        // The inner scope closes the file, so its bytes are on disk before the application reads
        // them.
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The outer elements are never closed, so this does not parse as XML.
        file.write("<Registry><SETTINGS><AUTOSAVE>30</AUTOSAVE>");
    }
    CNyxarApp app(registry);
    app.LoadPreferences(false);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_THAT(boxes.boxes[0].text, ::testing::HasSubstr(path + ".broken"));
    EXPECT_EQ(ReadWholeFile(path + ".broken"), "<Registry><SETTINGS><AUTOSAVE>30</AUTOSAVE>");
    // Nothing is salvaged from the broken file: its 30 is ignored and the default applies.
    EXPECT_EQ(app.AutoSave, 120);

    app.AutoSave = 45;
    app.SavePreferences();
    app.LoadPreferences(false);
    EXPECT_EQ(app.AutoSave, 45) << "a new store replaces the broken one";
    EXPECT_EQ(boxes.boxes.size(), 1u) << "reported once";
}

TEST_F(PreferencesTest, SavedChangeReachesTheOtherInstanceOverTheSocket)
{
    // Two application objects in one process play two running programs; their instance ids tell
    // them apart.
    CNyxarApp first(registry), second(registry);
    first.LoadPreferences(false);
    second.LoadPreferences(false);
    const UINT settings = CNyxarApp::SettingsChangedMessage();
    int firstReloads = 0, secondReloads = 0;
    // The counter rises just when the message is the settings one and the handler accepts it, so
    // an ignored echo is not counted.
    BroadcastChannel firstChannel("shellFirst", [&](UINT message, WPARAM wParam, LPARAM)
                                  { firstReloads += message == settings && first.OnSettingsChanged(wParam); });
    BroadcastChannel secondChannel("shellSecond", [&](UINT message, WPARAM wParam, LPARAM)
                                   { secondReloads += message == settings && second.OnSettingsChanged(wParam); });
    ASSERT_TRUE(firstChannel.Start());
    ASSERT_TRUE(secondChannel.Start());
    // The channels are attached after both have started, so the first save already has a listener.
    first.SetSettingsChannel(&firstChannel);
    second.SetSettingsChannel(&secondChannel);

    first.AutoSave = 240;
    first.SavePreferences();
    first.AutoSave = 999; // an unsaved edit a reload of its own broadcast would lose
    ASSERT_TRUE(ProcessEventsUntil([&] { return secondReloads == 1; }));
    EXPECT_EQ(second.AutoSave, 240);

    // The other instance answers at once; its broadcast is applied, never taken for our own echo.
    second.DefaultSnoreLength = 4;
    second.SavePreferences();
    ASSERT_TRUE(ProcessEventsUntil([&] { return firstReloads == 1; }));
    EXPECT_EQ(first.DefaultSnoreLength, 4);
    // The reload replaced the unsaved 999 with the stored 240. Accepting another instance's change
    // therefore discards local edits that were not saved.
    EXPECT_EQ(first.AutoSave, 240);
    // Still 1 after the second instance's own save, so it did not reload on its own broadcast.
    EXPECT_EQ(secondReloads, 1);

    // Our own id is filtered however the message arrives.
    EXPECT_FALSE(first.OnSettingsChanged(first.InstanceId()));
    EXPECT_TRUE(first.OnSettingsChanged(second.InstanceId()));
}

} // namespace
