/*
 * Drives CPluginHost from mapping its shared block through loading, block processing and
 * notifications to release, using fake plug-ins. Add registers a factory under a module name,
 * LoadPlugin creates the FakePlugin through the registry, and Initialise makes the fake open the
 * same shared block by name, so a test's behaviour writes where the host reads. All fakes write to
 * one log, which therefore shows the order of calls across plug-ins. The block has to be mapped
 * and the module registered before a plug-in can load.
 */
#include "recording/PluginHost.h"
#include "platform/com/ClassRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using ::testing::ElementsAre;

namespace
{
// What the fake plug-ins were asked, in order, as "<module>.<call>(<arguments>)".
struct CallLog
{
    std::vector<std::string> calls;
    // Keeps the order of the log and matches only at the start of an entry, since rfind with
    // position 0 looks nowhere else.
    std::vector<std::string> Of(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& call : calls)
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        return found;
    }
};

// A plug-in whose every ProcessBlock runs the test's behaviour.
class FakePlugin final : public ComObject<IZelPlugin>
{
public:
    FakePlugin(std::string module, CallLog* log, std::function<HRESULT(std::uint32_t*)> block, HRESULT setup)
        : m_module(std::move(module)), m_log(log), m_block(std::move(block)), m_setup(setup)
    {
    }
    HRESULT ProcessBlock(std::int32_t counter) override
    {
        Log("ProcessBlock(" + std::to_string(counter) + ")");
        // Without a behaviour the block succeeds and the shared words stay untouched.
        return m_block ? m_block(m_words) : S_OK;
    }
    // The result comes from the test, so that a start can be made to fail at its last step; the
    // settings text is not logged.
    HRESULT Setup(std::int32_t id, const BSTR&, std::int32_t rate) override
    {
        Log("Setup(" + std::to_string(id) + "," + std::to_string(rate) + ")");
        return m_setup;
    }
    HRESULT GetName(BSTR* name) override
    {
        *name = "Fake " + m_module;
        return S_OK;
    }
    HRESULT Initialise(IZelNotify* notify, const BSTR& name, std::int32_t size) override
    {
        Log("Initialise(" + std::to_string(size) + ")");
        // Holding this reference keeps the host's callback object alive until the plug-in goes,
        // which the release test counts on.
        m_notify = notify;
        // Opens a block that must already exist under this name; the size passed in is only
        // logged.
        if (!m_memory.Open(name))
            return E_FAIL;
        m_words = static_cast<std::uint32_t*>(m_memory.Map());
        return S_OK;
    }
    HRESULT Reset() override { return Log("Reset()"); }
    HRESULT ShowSettings(HWND, std::int32_t flags) override
    {
        return Log("ShowSettings(" + std::to_string(flags) + ")");
    }
    HRESULT Tick(std::int32_t) override { return Log("Tick()"); }
    // The value is cut to a whole number for the log, so 3.0f reads as 3.
    HRESULT UserInputPoint(std::int32_t channel, float value) override
    {
        return Log("UserInputPoint(" + std::to_string(channel) + "," +
                   std::to_string(static_cast<int>(value)) + ")");
    }
    HRESULT Notify(const BSTR& name, Variant* value) override
    {
        return Log("Notify(" + name + "," + value->ToText() + ")");
    }

private:
    // Returns S_OK so that a call with nothing else to do can log and succeed in one statement.
    HRESULT Log(const std::string& call)
    {
        m_log->calls.push_back(m_module + "." + call);
        return S_OK;
    }
    std::string m_module;
    CallLog* m_log;
    std::function<HRESULT(std::uint32_t*)> m_block;
    HRESULT m_setup;
    ComPtr<IZelNotify> m_notify;
    SharedMemory m_memory;
    // Points into m_memory's mapping and is null until Initialise has succeeded.
    std::uint32_t* m_words = nullptr;
};

class PluginHostTest : public ::testing::Test
{
protected:
    // Makes 24 bytes, the size expected in the Initialise entries; index 6 is the first word past
    // the block.
    static constexpr std::int32_t kWords = 6;

    PluginHostTest() { EXPECT_TRUE(host.Map(name, kWords, nullptr)); }

    // Registers module `progId`; its ProcessBlock runs `block`.
    void Add(const std::string& progId, std::function<HRESULT(std::uint32_t*)> block = {},
             HRESULT setup = S_OK)
    {
        CLSID clsid{};
        // Gives each registration a class id of its own, so that modules added in one test stay
        // apart.
        clsid.data1 = static_cast<std::uint32_t>(++classes);
        // Copies the name, behaviour and result, because the factory runs at LoadPlugin, long
        // after the arguments of Add are gone.
        registry.Register(
            {clsid, progId, {}, progId, {}, [=, this](const IID& iid, void** object) {
                 // The temporary pointer drops its reference at the end of the statement, leaving
                 // the caller with the one QueryInterface added.
                 return MakeComObject<FakePlugin>(progId, &log, block, setup)->QueryInterface(iid, object);
             }});
    }

    // The process id keeps test processes running side by side from meeting in one shared block.
    const std::string name = "PluginHostTest#" + std::to_string(::getpid());
    ClassRegistry registry;
    // The host's clock, which moves only when a test moves it.
    std::int64_t now = 0;
    CPluginHost host{registry, [this] { return now; }};
    CallLog log;
    int classes = 0;
};
} // namespace

TEST_F(PluginHostTest, EachModuleIsLoadedOnceThroughItsWholeStart)
{
    Add("Test.A");
    Add("Test.B");
    Add("Test.NoSetup", {}, E_FAIL);
    EXPECT_TRUE(host.LoadPlugin("Test.A", 1001, "<TOLVANE/>", 25));
    EXPECT_TRUE(host.LoadPlugin("Test.B", 0, "<TOLVANE/>", 25));
    EXPECT_FALSE(host.LoadPlugin("Test.NoSetup", 1002, "<TOLVANE/>", 25));
    EXPECT_FALSE(host.LoadPlugin("Test.Unknown", 1003, "<TOLVANE/>", 25));
    EXPECT_TRUE(host.IsPluginLoaded("Test.A"));
    EXPECT_FALSE(host.IsPluginLoaded("test.a")); // module names compare exactly
    EXPECT_FALSE(host.IsPluginLoaded("Test.NoSetup"));
    ASSERT_EQ(host.Plugins().size(), 2u);
    EXPECT_EQ(host.Plugins()[0].m_name, "Fake Test.A");
    // Compares the whole log: a failed Setup comes after a complete Initialise, and the unknown
    // module leaves no entry.
    EXPECT_THAT(log.calls, ElementsAre("Test.A.Initialise(24)", "Test.A.Setup(1001,25)",
                                       "Test.B.Initialise(24)", "Test.B.Setup(0,25)",
                                       "Test.NoSetup.Initialise(24)", "Test.NoSetup.Setup(1002,25)"));
}

TEST_F(PluginHostTest, ThreeFailuresInARowTakeAPlugInOutOfTheLiveCalls)
{
    struct Case
    {
        const char* what;
        std::function<HRESULT(std::uint32_t*)> fail;
    };
    // S_FALSE is a success code in COM, yet here any result other than S_OK has to count as a
    // failure.
    const Case cases[] = {
        {"non-zero result", [](std::uint32_t*) { return S_FALSE; }},
        {"exception", [](std::uint32_t*) -> HRESULT { throw std::runtime_error("broken"); }},
        {"write past the block",
         [](std::uint32_t* words)
         {
             // Index 6 lies just behind the six words of the block, and overwriting it has to be
             // noticed although the call returns S_OK.
             words[kWords] = 0;
             return S_OK;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.calls.clear();
        // Mapping again has to drop the plug-in of the case before, since Plugins()[0] below must
        // be the one loaded in this pass.
        ASSERT_TRUE(host.Map(name, kWords, nullptr));
        // Fails, fails, recovers, then fails for good.
        int call = 0;
        // Captures the counter and the case by reference, so this behaviour may run only within
        // its own pass of the loop.
        Add(std::string("Test.") + c.what,
            [&](std::uint32_t* words) { return ++call == 3 ? S_OK : c.fail(words); });
        ASSERT_TRUE(host.LoadPlugin(std::string("Test.") + c.what, 1001, "<TOLVANE/>", 25));
        const CPluginHost::CPlugin& plugin = host.Plugins()[0];
        std::vector<int> counts;
        for (int block = 0; block < 7; ++block)
        {
            host.ProcessBlock(block, 40);
            counts.push_back(plugin.m_failures);
        }
        // Calls 1 and 2 fail, call 3 succeeds and sets the count back to 0, and calls 4 to 6 bring
        // it to 3. The seventh block no longer reaches the plug-in, so the count stays at 3 and
        // only 6 calls are made.
        EXPECT_THAT(counts, ElementsAre(1, 2, 0, 1, 2, 3, 3));
        EXPECT_EQ(call, 6);
        EXPECT_FALSE(plugin.IsLive());
        EXPECT_FALSE(host.AnyLive());
        host.Tick();
        host.DeviceEvent(7);
        host.ResetPlugins();
        host.UserInputPoint(400, 3.0f);
        host.NotifyCustom(std::string("Test.") + c.what, "text");
        EXPECT_TRUE(host.ShowSettings(0, HWND{}, 3));
        const std::string prefix = std::string("Test.") + c.what + ".";
        // Ticks and device events skip the plug-in that is out, while reset, user input, custom
        // notifications and settings still reach it.
        EXPECT_THAT(log.Of(prefix + "Tick"), ElementsAre());
        EXPECT_THAT(log.Of(prefix + "Notify"), ElementsAre(prefix + "Notify(CustomDevNotify,text)"));
        EXPECT_THAT(log.Of(prefix + "Reset"), ElementsAre(prefix + "Reset()"));
        EXPECT_THAT(log.Of(prefix + "UserInputPoint"), ElementsAre(prefix + "UserInputPoint(400,3)"));
        EXPECT_THAT(log.Of(prefix + "ShowSettings"), ElementsAre(prefix + "ShowSettings(3)"));
    }
}

// A plug-in that takes longer than a block but succeeds is slow, not failed: it stays live and the words it
// wrote reach the frame.
TEST_F(PluginHostTest, ASlowButSuccessfulPlugInStaysLiveAndIsCountedAsSlow)
{
    ASSERT_TRUE(host.Map(name, kWords, nullptr));
    Add("Test.Slow",
        [this](std::uint32_t* words)
        {
            // One more than the 40 passed to RunBlock, so each call overruns its block.
            now += 41;
            words[kWords - 1] = 0x5A5A;
            return S_OK;
        });
    ASSERT_TRUE(host.LoadPlugin("Test.Slow", 1001, "<TOLVANE/>", 25));
    std::vector<std::uint32_t> frame(kWords);
    const std::vector<std::uint32_t> block{7, 1};
    // Five slow blocks are more than the three failures in a row that would take the plug-in out.
    for (int n = 0; n < 5; ++n)
        host.RunBlock(block, 2, frame, n, 40);
    const CPluginHost::CPlugin& plugin = host.Plugins()[0];
    EXPECT_EQ(plugin.m_failures, 0);
    EXPECT_EQ(plugin.m_slowCalls, 5);
    EXPECT_TRUE(plugin.IsLive());
    EXPECT_EQ(frame[kWords - 1], 0x5A5Au);
}

TEST_F(PluginHostTest, TicksAndDeviceEventsReachLivePlugInsOnly)
{
    Add("Test.Live");
    Add("Test.Dead", [](std::uint32_t*) { return E_FAIL; });
    Add("Test.Custom");
    for (const char* module : {"Test.Live", "Test.Dead", "Test.Custom"})
        ASSERT_TRUE(host.LoadPlugin(module, 0, "<TOLVANE/>", 10));
    // Three failing blocks put Test.Dead out before the calls under test.
    for (int i = 0; i < 3; ++i)
        host.ProcessBlock(i, 100);
    log.calls.clear();
    host.Tick();
    host.DeviceEvent(42);
    host.NotifyCustom("Test.Custom", "<SETTINGS/>");
    host.NotifyCustom("Test.Nobody", "lost");
    // Three plug-ins are loaded, at 0 to 2, so index 3 is the first that does not exist.
    EXPECT_FALSE(host.ShowSettings(3, HWND{}, 0));
    EXPECT_THAT(log.calls,
                ElementsAre("Test.Live.Tick()", "Test.Custom.Tick()", "Test.Live.Notify(DeviceEvent,42)",
                            "Test.Custom.Notify(DeviceEvent,42)",
                            "Test.Custom.Notify(CustomDevNotify,<SETTINGS/>)"));
}

TEST_F(PluginHostTest, ReleaseLetsGoOfEverything)
{
    // Already includes the host's callback object, which is why the count ends one lower after
    // Release.
    const long before = LiveComObjectCount();
    Add("Test.A");
    ASSERT_TRUE(host.LoadPlugin("Test.A", 1001, "<TOLVANE/>", 25));
    EXPECT_GT(LiveComObjectCount(), before);
    host.Release();
    EXPECT_FALSE(host.IsMapped());
    EXPECT_FALSE(host.HasPlugins());
    // The callback object went too.
    EXPECT_EQ(LiveComObjectCount(), before - 1);
    SharedMemory probe;
    // Opening by name fails once neither the host nor a plug-in keeps the block.
    EXPECT_FALSE(probe.Open(name));
}

TEST_F(PluginHostTest, ABlockOfThatNameHeldElsewhereMeansNoPlugIns)
{
    // Frees the name that the fixture's constructor mapped, so that the other holder can create
    // it.
    host.Release();
    SharedMemory other;
    ASSERT_TRUE(other.Create(name, 64));
    EXPECT_FALSE(host.Map(name, kWords, nullptr));
    Add("Test.A");
    EXPECT_FALSE(host.LoadPlugin("Test.A", 1001, "<TOLVANE/>", 25));
}
