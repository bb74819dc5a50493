/*
 * Checks the global getters and setters for settings and the sources they combine. A getter looks
 * in a cache held by the process, then in the product's store, then for some settings in the
 * machine registry, and ends at a built-in default. Setters write the store and, for cached
 * settings, the cache. The caches outlive a single test, so the fixture clears them around each
 * one, and tests clear them again where a change made behind the setters has to be seen.
 */
#include "foundation/SettingsAccessors.h"
#include "foundation/AppRegistry.h"
#include "foundation/WinRegistry.h"
#include "platform/DataFolders.h"
#include "platform/Files.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{
class SettingsAccessorsTest : public ::testing::Test
{
protected:
    // Both resets run while m_home exists: it is constructed before this body and destroyed after
    // the destructor's body.
    SettingsAccessorsTest() { ResetAllSettingsCachesForTest(); }
    ~SettingsAccessorsTest() override { ResetAllSettingsCachesForTest(); }

    static CAppRegistry Editor() { return CAppRegistry(true, "Varnholt", "Quillon PSG\\3.0"); }
    static CAppRegistry Acquisition() { return CAppRegistry(true, "Varnholt", "Nyxar\\3.0"); }
    static CWinRegistry EditorRegistry() { return CWinRegistry(true, "Varnholt", "Quillon PSG\\3.0"); }
    // The registry branch of this product has no version part, unlike its store and unlike the
    // editor's branch.
    static CWinRegistry AcquisitionRegistry() { return CWinRegistry(true, "Varnholt", "Nyxar"); }

    TempHome m_home;
};

// One integer setting. editor selects the product whose store holds it, and hasFallback tells
// whether the registry is asked when the store has no value.
struct IntCase
{
    const char* entry;
    bool editor;
    bool hasFallback;
    int defaultValue;
    std::function<int()> get;
};

const IntCase kIntCases[] = {
    {"NotchValue", true, true, 50, GetNotchValue},
    {"AutoScalePercentage", true, true, 100, GetAutoScalePercentage},
    {"HypnogramDisplayMode", true, false, 0, GetHypnogramDisplayMode},
    {"DiskLowThreshold", false, true, 800, GetDiskLowThreshold},
    {"DiskFullThreshold", false, true, 300, GetDiskFullThreshold},
    {"RadioDisableOnClose", false, true, 0, GetRadioDisableOnClose},
    {"LostPktNotify", false, true, 2, GetLostPktNotify},
    {"InhibitAmbuPatient", false, false, 0, GetInhibitAmbuPatient},
    {"UseCompatiblePolygraphs", false, false, 0, GetUseCompatiblePolygraphs},
};
} // namespace

TOLVANE_THREADED_SUITE(SettingsAccessorsTest);

TEST_F(SettingsAccessorsTest, WithoutStoresEverySettingHasItsDefault)
{
    for (const IntCase& c : kIntCases)
        EXPECT_EQ(c.get(), c.defaultValue) << c.entry;
    EXPECT_EQ(GetConfigurationPath(), CommonDataFolder() + "Varnholt/Quillon Sleep/Config/");
    EXPECT_EQ(GetAlertSoundsPath(), CommonDataFolder() + "Varnholt/Quillon Sleep/AlertSounds/");
    // Reading defaults must not create a store.
    EXPECT_FALSE(Editor().Exists());
    EXPECT_FALSE(Acquisition().Exists());
}

TEST_F(SettingsAccessorsTest, StoreComesFirstThenTheMachineRegistry)
{
    for (const IntCase& c : kIntCases)
    {
        CWinRegistry registry = c.editor ? EditorRegistry() : AcquisitionRegistry();
        // The registry is filled first, while the store is still empty, because a stored value
        // would hide it. Settings without a fallback must ignore the 61 and stay at their default.
        ASSERT_TRUE(registry.WriteInt("Settings", c.entry, 61));
        ResetAllSettingsCachesForTest();
        EXPECT_EQ(c.get(), c.hasFallback ? 61 : c.defaultValue) << c.entry;
        ASSERT_TRUE((c.editor ? Editor() : Acquisition()).WriteInt("Settings", c.entry, 62));
        // The previous getter call may have cached its result, which would hide the 62.
        ResetAllSettingsCachesForTest();
        EXPECT_EQ(c.get(), 62) << c.entry;
    }
}

TEST_F(SettingsAccessorsTest, StoredNotReadMarksCountAsAbsent)
{
    // 0 for this setting and -1 for the disk threshold mean "not read yet". Found in the store,
    // they are passed over, and with an empty registry the defaults apply.
    Editor().WriteInt("Settings", "NotchValue", 0);
    Acquisition().WriteInt("Settings", "DiskLowThreshold", -1);
    EXPECT_EQ(GetNotchValue(), 50);
    EXPECT_EQ(GetDiskLowThreshold(), 800);

    ResetAllSettingsCachesForTest();
    // The marks are still in the stores, so these values are reached only because the marks are
    // skipped.
    EditorRegistry().WriteInt("Settings", "NotchValue", 60);
    AcquisitionRegistry().WriteInt("Settings", "DiskLowThreshold", 500);
    EXPECT_EQ(GetNotchValue(), 60);
    EXPECT_EQ(GetDiskLowThreshold(), 500);

    // Without a fallback the mark is a value that is read again on every call.
    Editor().WriteInt("Settings", "HypnogramDisplayMode", -1);
    EXPECT_EQ(GetHypnogramDisplayMode(), -1);
    Editor().WriteInt("Settings", "HypnogramDisplayMode", 3);
    EXPECT_EQ(GetHypnogramDisplayMode(), 3);
    Editor().WriteInt("Settings", "HypnogramDisplayMode", 4);
    // The 3 was cached when it was read, so the 4 written past the setter goes unseen.
    EXPECT_EQ(GetHypnogramDisplayMode(), 3);
}

TEST_F(SettingsAccessorsTest, SettersFillTheCacheAndOnlyTheDisplayCachesCanBeReset)
{
    SetNotchValue(60);
    SetDiskLowThreshold(900);
    // This read caches the default 100, which is why the 80 stored below stays hidden until the
    // reset.
    EXPECT_EQ(GetAutoScalePercentage(), 100);
    EXPECT_EQ(Editor().GetInt("Settings", "NotchValue", 0), 60);
    EXPECT_FALSE(AcquisitionRegistry().OpenProductKey(true).IsOpen()); // the registry is never written
    // Another instance saves its settings.
    Editor().WriteInt("Settings", "NotchValue", 50);
    Editor().WriteInt("Settings", "AutoScalePercentage", 80);
    Acquisition().WriteInt("Settings", "DiskLowThreshold", 700);
    EXPECT_EQ(GetNotchValue(), 60);
    EXPECT_EQ(GetAutoScalePercentage(), 100);
    // Drops the notch and scale values only. The disk threshold keeps its cached 900 although the
    // store now holds 700.
    ResetDisplaySettingsCache();
    EXPECT_EQ(GetNotchValue(), 50);
    EXPECT_EQ(GetAutoScalePercentage(), 80);
    EXPECT_EQ(GetDiskLowThreshold(), 900);

    SetUseCompatiblePolygraphs(1); // not cached
    Acquisition().WriteInt("Settings", "UseCompatiblePolygraphs", 0);
    EXPECT_EQ(GetUseCompatiblePolygraphs(), 0);
}

TEST_F(SettingsAccessorsTest, FoldersEndInOneSeparator)
{
    Acquisition().WriteString("Settings", "ConfigurationPath", "/data/configs");
    AcquisitionRegistry().WriteString("Settings", "ConfigurationPath", "/elsewhere/");
    // Only the registry has this folder, so the separator must also be added to a value that comes
    // from the fallback.
    AcquisitionRegistry().WriteString("Settings", "AlertSounds", "/sounds");
    EXPECT_EQ(GetConfigurationPath(), "/data/configs/");
    EXPECT_EQ(GetAlertSoundsPath(), "/sounds/");

    // The separator is added before storing and not just on reading. The setter also fills the
    // cache, so the later direct write of "/changed/" is not seen.
    SetConfigurationPath("/new/place");
    EXPECT_EQ(Acquisition().GetString("Settings", "ConfigurationPath"), "/new/place/");
    Acquisition().WriteString("Settings", "ConfigurationPath", "/changed/");
    EXPECT_EQ(GetConfigurationPath(), "/new/place/");
    // Several trailing separators are reduced to one.
    SetAlertSoundsPath("/a//");
    EXPECT_EQ(GetAlertSoundsPath(), "/a/");
}

// A folder read from one data home is not another home's: once the home changes it is read afresh, so that
// nothing is written into a home that is gone.
TEST_F(SettingsAccessorsTest, FoldersAreReadAfreshForAnotherDataHome)
{
    const std::string first = GetConfigurationPath();
    // rfind with position 0 can match only at the start, so a result of 0 means that the folder
    // begins with the home's path.
    EXPECT_EQ(first.rfind(m_home.Path(), 0), 0u) << first;
    {
        // No cache is reset here: the getters have to notice the new home themselves, and the old
        // one again after this scope.
        TempHome other;
        EXPECT_EQ(GetConfigurationPath().rfind(other.Path(), 0), 0u) << GetConfigurationPath();
        EXPECT_EQ(GetAlertSoundsPath().rfind(other.Path(), 0), 0u) << GetAlertSoundsPath();
    }
    EXPECT_EQ(GetConfigurationPath(), first);
}

TEST_F(SettingsAccessorsTest, FolderCacheIsSafeAcrossThreads)
{
    // Set before the thread starts, so that the reader cannot meet the default folder.
    SetConfigurationPath("/one");
    std::thread reader(
        []
        {
            for (int i = 0; i < 200; ++i)
            {
                const std::string folder = GetConfigurationPath();
                ASSERT_TRUE(folder == "/one/" || folder == "/two/") << folder;
            }
        });
    // Starts with "/two", so each of the five writes changes the value while the other thread
    // reads.
    for (int i = 0; i < 5; ++i)
        SetConfigurationPath(i % 2 ? "/one" : "/two");
    // The thread must be finished before the fixture resets the caches and removes the home.
    reader.join();
}

TEST_F(SettingsAccessorsTest, TimebasesOfTheDisplayTableOnly)
{
    EXPECT_EQ(GetTimebaseMinor(30), -1);
    // 45 is not in the display table: the write is ignored without an error, reading gives -1, and
    // no store is created.
    SetTimebaseMajor(45, 5);
    EXPECT_EQ(GetTimebaseMajor(45), -1);
    EXPECT_FALSE(Editor().Exists());

    for (const int timebase : kDisplayTimebases)
    {
        SetTimebaseMinor(timebase, timebase * 10);
        SetTimebaseMajor(timebase, 5);
    }
    EXPECT_EQ(Editor().GetInt("TIMEBASE_OPTIONS", "TIMEBASE_MINOR_30", 0), 300);
    // Vendor and product names in other capitals must lead to the same store.
    EXPECT_EQ(CAppRegistry(true, "VARNHOLT", "quillon psg\\3.0")
                  .GetInt("TIMEBASE_OPTIONS", "TIMEBASE_MAJOR_3600", 0),
              5);
    EXPECT_EQ(GetTimebaseMinor(1800), 18000);
    EXPECT_EQ(GetTimebaseMinor(45), -1);
}

TEST_F(SettingsAccessorsTest, ATimebaseBatchReadsTheStoreOnceAndSeesItsOwnWritesButNoCacheOutlivesIt)
{
    SetTimebaseMinor(30, 300);
    {
        // While the batch lives, this thread reads timebases from one copy of the store, so the
        // 400 written past the setters stays hidden from it.
        const CTimebaseReadBatch batch;
        EXPECT_EQ(GetTimebaseMinor(30), 300);
        Editor().WriteInt("TIMEBASE_OPTIONS", "TIMEBASE_MINOR_30", 400);
        EXPECT_EQ(GetTimebaseMinor(30), 300);
        std::thread([] { EXPECT_EQ(GetTimebaseMinor(30), 400); }).join(); // other threads read the disk
        // The setter renews the copy, so the 400 appears along with the new 6. It also shows that
        // the write did not put the old 300 back into the store.
        SetTimebaseMajor(30, 6);
        EXPECT_EQ(GetTimebaseMinor(30), 400);
        EXPECT_EQ(GetTimebaseMajor(30), 6);
    }
    // With the batch gone, the store is read again on each call, so no reset is needed to see the
    // 500.
    Editor().WriteInt("TIMEBASE_OPTIONS", "TIMEBASE_MINOR_30", 500);
    EXPECT_EQ(GetTimebaseMinor(30), 500);
    EXPECT_EQ(Editor().GetInt("TIMEBASE_OPTIONS", "TIMEBASE_MAJOR_30", 0), 6);
}

TEST_F(SettingsAccessorsTest, FreeDiskSpace)
{
    // -1 stands for a folder that cannot be queried, which keeps 0 free for a full disk.
    EXPECT_EQ(GetFreeDiskSpaceMB(m_home.Path() + "no/such/folder"), -1);
    EXPECT_GE(GetFreeDiskSpaceMB(m_home.Path()), 0);
}

TEST_F(SettingsAccessorsTest, ConfigurationForDevice)
{
    // A match needs the right root element, an ID inside DEVICE and the same capitals. The last
    // row holds the right ID but breaks off afterwards, and that alone makes the answer false.
    const struct
    {
        const char* content;
        bool expected;
    } cases[] = {
        {"<TOLVANE><DEVICE><ID>Sim.Device.1</ID></DEVICE></TOLVANE>", true},
        {"<TOLVANE><DEVICE><ID>sim.device.1</ID></DEVICE></TOLVANE>", false},
        {"<TOLVANE><DEVICE><NAME>Sim.Device.1</NAME></DEVICE></TOLVANE>", false},
        {"<OTHER><DEVICE><ID>Sim.Device.1</ID></DEVICE></OTHER>", false},
        {"<TOLVANE><DEVICE><ID>Sim.Device.1</ID>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsConfigurationForDevice("Sim.Device.1", m_home.WriteFile("c.xml", c.content)), c.expected)
            << c.content;
    EXPECT_FALSE(IsConfigurationForDevice("Sim.Device.1", m_home.Path() + "missing.xml"));
}
