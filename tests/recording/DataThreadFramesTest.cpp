/*
 * Runs the recording's data thread against a simulated amplifier and checks what comes out: frames
 * in the ring, notices to the window, calls to plug-ins and calls to the study. A test writes a
 * configuration, connects, then drives time by hand, advancing the clock and pumping so that a
 * known number of blocks arrives. Fake plug-ins and a fake study sink note what the thread tells
 * them. These notes are written on the data thread, so a test reads them after a pump or settle
 * has let that thread finish its work.
 */
#include "tests/recording/DataThreadFixture.h"

#include "components/testplugin/PatternPlugin.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SharedMemory.h"
#include "recording/RecordingConfig.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>

#include <map>

using ::testing::ElementsAre;

namespace
{
// A configuration of the simulated amplifier's own inputs with derived channels and a module list.
std::string Configuration(const std::string& derived, const std::string& modules = {})
{
    // User input channel 400 is part of each configuration, so a test can send points to it
    // without asking for it. With an empty module list the EPOCHDATAS element is still there, with
    // nothing in it.
    return "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>" + std::string(kSimulatedPsgProgId) + "</ID>" +
           SimInputsXml() + "</DEVICE><DERIVED_CHANNELS>" + derived + "</DERIVED_CHANNELS>" +
           "<USERINPUTS><INPUT><NAME>Pressure</NAME><ID>400</ID><TYPE>1</TYPE></INPUT></USERINPUTS>" +
           "<EPOCHDATAS>" + modules + "</EPOCHDATAS></TOLVANE>";
}

// The rate decides how many words the channel adds to a frame: at 10 blocks a second, 20 samples a
// second are 2 words and 500 are 50. The name is made from the id, so 1000 is listed as D1000.
std::string Derived(std::int32_t id, const std::string& module, std::int32_t rate)
{
    return "<DERIVED><NAME>D" + std::to_string(id) + "</NAME><TYPE>1</TYPE><ID>" + std::to_string(id) +
           "</ID><MODULE>" + module + "</MODULE><SAMPLERATE>" + std::to_string(rate) +
           "</SAMPLERATE><ASYNCHRONOUS>No</ASYNCHRONOUS></DERIVED>";
}

// Entries share one name and id; the tests tell them apart by their module and by their order in
// the list.
std::string EpochModule(const std::string& module)
{
    return "<EPOCHDATA><NAME>E</NAME><ID>1</ID><MODULE>" + module + "</MODULE></EPOCHDATA>";
}

// The study as the data thread's block path sees it: what it was told.
class FakeStudySink final : public IStudySink
{
public:
    // Kept apart from the sink because the sink is handed over to the thread in a unique_ptr,
    // while the test goes on reading the log through its own variable.
    struct Log
    {
        std::vector<std::string> skips;
        std::vector<std::vector<double>> packets;
        std::vector<std::uint8_t> stages;
        int blocks = 0;
    };
    explicit FakeStudySink(Log* log) : m_log(log) {}
    // The study answers that it is not recording, and the thread is still expected to hand it
    // blocks and skips.
    bool IsRecording() const override { return false; }
    bool IsPatientCalibration() const override { return false; }
    bool IsWritingPaused() const override { return false; }
    double GetRecordingTime() const override { return 0.0; }
    // Counts the call and leaves both out parameters untouched, so the caller keeps whatever it
    // had put there.
    void WriteBlock(std::span<const std::uint32_t>, std::uint32_t, int*, bool*) override { ++m_log->blocks; }
    SStudyWriteReport GetWriteReport() const override { return {}; }
    void LogRawSkip(std::int32_t sequence, std::int32_t last, std::int64_t) override
    {
        // The arguments come with the new number first; the text turns them round, so a jump from
        // 10 to 14 reads "10->14".
        m_log->skips.push_back(std::to_string(last) + "->" + std::to_string(sequence));
    }
    void LogStall(std::int32_t, std::int32_t, std::int64_t, std::int64_t, std::int64_t) override {}
    void SetStages(const std::vector<std::uint8_t>& stages) override { m_log->stages = stages; }
    void WriteAsyncSamples(std::int32_t, std::span<const float>) override {}
    void WriteAsyncPacket(std::int32_t, const Variant& packet) override
    {
        // A packet is read as one row of two numbers, the time at index 0 and the value at index
        // 1, for example 2.5 and 7.5.
        std::vector<double> values(2);
        SafeArray* array = packet.ArrayValue();
        for (long i = 0; i < 2; ++i)
            array->GetElement({i, 0}, &values[static_cast<std::size_t>(i)]);
        m_log->packets.push_back(values);
    }
    void SetEpochValue(std::uint32_t, std::int32_t, std::int32_t) override {}
    void WriteSummaryRecords(std::int32_t, std::span<const float>, std::int32_t) override {}
    void AddScoredEvent(std::int32_t, double, double, std::int32_t, std::int32_t, std::int32_t) override {}
    void AddSimpleEvent(std::int32_t, double, double) override {}

private:
    Log* m_log;
};

// A plug-in that throws on every block.
class ThrowingPlugin final : public ComObject<IZelPlugin>
{
public:
    // The exception leaves the plug-in through the call itself, not as a failed HRESULT, so the
    // host has to catch it for the recording to go on.
    HRESULT ProcessBlock(std::int32_t) override { throw std::runtime_error("broken plug-in"); }
    HRESULT Setup(std::int32_t, const BSTR&, std::int32_t) override { return S_OK; }
    HRESULT GetName(BSTR* name) override { return E_NOTIMPL; }
    HRESULT Initialise(IZelNotify*, const BSTR&, std::int32_t) override { return S_OK; }
    HRESULT Reset() override { return S_OK; }
    HRESULT ShowSettings(HWND, std::int32_t) override { return S_OK; }
    HRESULT Tick(std::int32_t) override { return S_OK; }
    HRESULT UserInputPoint(std::int32_t, float) override { return S_OK; }
    HRESULT Notify(const BSTR&, Variant*) override { return S_OK; }
};

// A plug-in that records the calls other than the per-block one.
class CountingPlugin final : public ComObject<IZelPlugin>
{
public:
    // The vector belongs to the fixture, so the calls can still be read without reaching the
    // plug-in, which the thread creates and owns.
    explicit CountingPlugin(std::vector<std::string>* calls) : m_calls(calls) {}
    HRESULT ProcessBlock(std::int32_t) override { return S_OK; }
    HRESULT Setup(std::int32_t, const BSTR&, std::int32_t) override { return S_OK; }
    HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
    HRESULT Initialise(IZelNotify*, const BSTR&, std::int32_t) override { return S_OK; }
    HRESULT Reset() override { return S_OK; }
    HRESULT ShowSettings(HWND, std::int32_t flags) override
    {
        m_calls->push_back("ShowSettings(" + std::to_string(flags) + ")");
        return S_OK;
    }
    HRESULT Tick(std::int32_t) override
    {
        m_calls->push_back("Tick");
        return S_OK;
    }
    HRESULT UserInputPoint(std::int32_t, float) override { return S_OK; }
    HRESULT Notify(const BSTR& name, Variant* value) override
    {
        m_calls->push_back(name + "(" + value->ToText() + ")");
        return S_OK;
    }

private:
    std::vector<std::string>* m_calls;
};

class DataThreadFramesTest : public DataThreadTest
{
protected:
    DataThreadFramesTest()
    {
        std::string error;
        // EXPECT and not ASSERT, since ASSERT returns from the function and cannot be used in a
        // constructor. The classes are registered here so that they are known before a test starts
        // the thread.
        EXPECT_TRUE(registry.LoadModule(TOLVANE_PATTERN_PLUGIN_MODULE, &error)) << error;
        registry.Register({MakeGuid("{9B1E4C27-60D3-4A85-B7F2-1C8E5A39D604}"),
                           "Test.Throwing",
                           {},
                           "throwing",
                           {},
                           FactoryOf<ThrowingPlugin>()});
        // A lambda in place of FactoryOf, because the plug-in's constructor needs the address of
        // this fixture's call list.
        registry.Register(
            {MakeGuid("{2D7F0A93-C4E1-4B6D-8A52-E93B17C06F48}"),
             "Test.Counting",
             {},
             "counting",
             {},
             [this](const IID& iid, void** object)
             { return MakeComObject<CountingPlugin>(&pluginCalls)->QueryInterface(iid, object); }});
    }

    // Connects with `configuration` as the connection's file and lets the device ask for it.
    void ConnectWith(const std::string& configuration, std::int32_t blocksPerSecond = 10)
    {
        configPath = JoinPath(home.Path(), "config.xml");
        ASSERT_TRUE(WriteFileAtomic(configPath, configuration));
        ConnectAndLoad(configPath, blocksPerSecond);
    }
    // `seconds` of blocks, pumped every `stepMs`.
    void Run(double seconds, std::int64_t stepMs = 100)
    {
        // One step should match one block: 100 ms suits 10 blocks a second and 40 ms suits 25. The
        // count is cut to a whole number, so 9.96 s in steps of 40 ms is 9960 / 40 = 249 pumps.
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(seconds * 1000) / stepMs; ++i)
        {
            clock->Advance(stepMs);
            Pump();
        }
    }
    // Empties the ring up to the writer. The pointers lead into the ring's own slots and are not
    // copies, so a frame has to be checked before the writer comes round to its slot again or the
    // ring is replaced.
    std::vector<const SDataFrame*> ReadFrames()
    {
        std::vector<const SDataFrame*> frames;
        while (const SDataFrame* frame = thread->GetNextFrame())
            frames.push_back(frame);
        return frames;
    }
    std::vector<std::string> LoadedModules()
    {
        std::vector<std::string> modules;
        // The plug-in list is walked on the data thread, which loads and disables plug-ins, so it
        // cannot change during the loop.
        OnThread(
            [&]
            {
                for (const CPluginHost::CPlugin& plugin : thread->GetPluginHost().Plugins())
                    modules.push_back(plugin.m_module + (plugin.IsLive() ? "" : " (disabled)"));
            });
        return modules;
    }

    TempHome home;
    std::string configPath;
    std::vector<std::string> pluginCalls; // written on the data thread, read once it is settled
};
} // namespace

TOLVANE_THREADED_SUITE(DataThreadFramesTest);

TEST_F(DataThreadFramesTest, TwentyFiveBlocksASecondFillARingOf250ThatWraps)
{
    StartThread();
    thread->Connect(kProgId, "Bedside 3", {});
    Settle();
    Device().Sim().SetBlocksPerSecond(25);
    // Lets the thread take up the new block rate before the ring size is read. The clock has not
    // moved, so this pump adds no frame to the counts below.
    Pump();
    ASSERT_EQ(thread->GetFrameRingSize(), 250);
    // One block fewer than the ring has slots, so nothing unread is overwritten before it is
    // counted.
    Run(9.96, 40); // 249 blocks
    EXPECT_EQ(thread->GetPendingFrameCount(), 249);
    const std::vector<const SDataFrame*> frames = ReadFrames();
    ASSERT_EQ(frames.size(), 249u);
    // Blocks 249 to 253 go to slot 249 and then to slots 0 to 3, which leaves the writer at 254 -
    // 250 = 4.
    Run(0.2, 40); // five more: the writer wraps to slot 4
    EXPECT_EQ(thread->GetPendingFrameCount(), 5);
    const std::vector<const SDataFrame*> wrapped = ReadFrames();
    ASSERT_EQ(wrapped.size(), 5u);
    EXPECT_EQ(wrapped[1], frames[0]); // slot 0 came round again
    for (std::size_t i = 0; i < wrapped.size(); ++i)
    {
        // The simulated device puts its sequence number in the first word, so the content shows
        // that a reused slot holds the new block and not the old one.
        EXPECT_EQ(wrapped[i]->GetSamples()[0], 249 + i);
        EXPECT_EQ(wrapped[i]->m_sampleCounter, static_cast<std::int64_t>(249 + i));
        EXPECT_TRUE(wrapped[i]->GuardsIntact());
    }
    EXPECT_EQ(window.CountOf(DTN_FRAME_READY), 254);
}

TEST_F(DataThreadFramesTest, AGapFromTenToFourteenAdvancesTheCounterAndTellsTheStudy)
{
    StartThread();
    ConnectAndConfigure();
    FakeStudySink::Log log;
    OnThread([&] { thread->SetStudy(std::make_unique<FakeStudySink>(&log)); });
    Run(1.1); // sequence numbers 0 to 10
    // Numbers 11, 12 and 13 are left out, so the next block carries 14.
    Device().Sim().InjectSequenceGap(3);
    Run(0.1);
    const std::vector<const SDataFrame*> frames = ReadFrames();
    ASSERT_EQ(frames.size(), 12u);
    EXPECT_EQ(frames[10]->GetSamples()[0], 10u);
    EXPECT_EQ(frames[11]->GetSamples()[0], 14u);
    EXPECT_EQ(frames[11]->m_sampleCounter, 14);
    // Lost blocks count as time passed: numbers 0 to 14 are 15 blocks of 0.1 s, though 12 arrived.
    EXPECT_DOUBLE_EQ(thread->GetDataSeconds(), 1.5);
    EXPECT_THAT(log.skips, ElementsAre("10->14"));
    EXPECT_EQ(log.blocks, 12);
}

TEST_F(DataThreadFramesTest, HalfSpeedIsReportedOnceAsARateError)
{
    StartThread();
    ConnectAndConfigure();
    Device().Sim().SetRateFactor(0.5);
    // The rate is wrong from the start, but nothing may be reported this early. After 129 s in all
    // there must be exactly one notice, not one for each further check.
    Run(59);
    EXPECT_EQ(window.CountOf(DTN_DATA_RATE_ERROR), 0);
    Run(70);
    ASSERT_EQ(window.CountOf(DTN_DATA_RATE_ERROR), 1);
    for (const Notice& notice : window.notices)
        if (notice.code == DTN_DATA_RATE_ERROR)
        {
            EXPECT_NEAR(notice.value, 500, 10);
        }
}

TEST_F(DataThreadFramesTest, ThePatternPlugInsChannelIsSeenInTheFrames)
{
    StartThread();
    // Two channels of one module load it once; the module list adds only what is not loaded yet.
    ConnectWith(
        Configuration(Derived(1000, kPatternPluginProgId, 20) + Derived(1001, kPatternPluginProgId, 0),
                      EpochModule(kPatternPluginProgId) + EpochModule("Test.Throwing")));
    // Modules of derived channels come first, then those of the module list. The pattern module is
    // named three times and appears once.
    EXPECT_THAT(LoadedModules(), ElementsAre(kPatternPluginProgId, "Test.Throwing"));
    // A second handle on the plug-ins' shared memory, whose name ends in the process id. It is
    // closed at once so that it does not keep the block in use when the name is tried again after
    // the stop.
    SharedMemory probe;
    EXPECT_TRUE(probe.Open("Zelplg#" + std::to_string(::getpid())));
    probe.Close();

    Run(1);
    const std::vector<const SDataFrame*> frames = ReadFrames();
    ASSERT_EQ(frames.size(), 10u);
    for (const SDataFrame* frame : frames)
    {
        const std::uint32_t sequence = frame->GetSamples()[0];
        // 20 samples a second at 10 blocks a second give two pattern words, expected at the very
        // end of the frame.
        const std::uint32_t* channel = frame->GetSamples() + frame->m_count - 2;
        EXPECT_EQ(channel[0], CPatternPlugin::PatternWord(sequence, 0)) << sequence;
        EXPECT_EQ(channel[1], CPatternPlugin::PatternWord(sequence, 1)) << sequence;
        EXPECT_TRUE(frame->GuardsIntact());
    }
    // The plug-in that throws was left out after three blocks; the recording went on.
    EXPECT_THAT(LoadedModules(), ElementsAre(kPatternPluginProgId, "Test.Throwing (disabled)"));

    thread->Stop();
    EXPECT_FALSE(probe.Open("Zelplg#" + std::to_string(::getpid())));
}

TEST_F(DataThreadFramesTest, FramesKeepTheirGuardsAfterAConfigurationWithMoreWords)
{
    StartThread();
    ConnectWith(Configuration(Derived(1000, kPatternPluginProgId, 10)));
    // Leaves five frames unread. They must not turn up later: of the 25 blocks run in this test,
    // the 20 after the new configuration are read.
    Run(0.5);
    const std::int32_t ringSize = thread->GetFrameRingSize();
    const std::string more = JoinPath(home.Path(), "more.xml");
    ASSERT_TRUE(WriteFileAtomic(
        more, Configuration(Derived(1000, kPatternPluginProgId, 10) + Derived(1001, "Test.Throwing", 500))));
    // Taken before the new file is loaded, because loading replaces the layout it is compared
    // with.
    const std::int32_t words = thread->GetFrameLayout()->m_config->GetFrameWords();
    thread->LoadConfiguration(more);
    Settle();
    Run(2);
    EXPECT_EQ(thread->GetFrameRingSize(), ringSize);
    // The device was configured with the file: a ring of its longer frames, the earlier ring's unread frames
    // gone with it.
    const std::shared_ptr<const SFrameLayout> layout = thread->GetFrameLayout();
    // The added channel has 500 samples a second, which is 50 words in each of 10 blocks. Its
    // module throws, yet the words stay part of every frame.
    ASSERT_EQ(layout->m_config->GetFrameWords(), words + 50);
    const std::vector<const SDataFrame*> frames = ReadFrames();
    ASSERT_EQ(frames.size(), 20u);
    for (const SDataFrame* frame : frames)
    {
        EXPECT_TRUE(frame->GuardsIntact());
        EXPECT_EQ(frame->m_count, words + 50);
        // The pattern plug-in writes the last word of the block.
        EXPECT_EQ(frame->GetSamples()[frame->m_count - 1],
                  CPatternPlugin::PatternWord(frame->GetSamples()[0], 0));
    }
}

TEST_F(DataThreadFramesTest, AUserInputPointArrivesAsTimeAndValue)
{
    StartThread();
    ConnectWith(Configuration(Derived(1000, kPatternPluginProgId, 10)));
    FakeStudySink::Log log;
    OnThread([&] { thread->SetStudy(std::make_unique<FakeStudySink>(&log)); });
    // The clock moves without a pump; these 2500 ms are the time of 2.5 s expected in the packet.
    clock->Advance(2500);
    thread->AddUserInputPoint(400, 7.5);
    thread->AddUserInputPoint(999, 1.0); // no such channel: nothing
    Settle();
    EXPECT_EQ(window.CountOf(DTN_ASYNC_PACKET), 1);
    SAsyncPacket::Ref packet = thread->GetNextAsyncPacket(400);
    ASSERT_NE(packet, nullptr);
    EXPECT_THAT(std::vector<double>(packet->Values().begin(), packet->Values().end()), ElementsAre(2.5, 7.5));
    EXPECT_THAT(log.packets, ElementsAre(ElementsAre(2.5, 7.5)));
    EXPECT_EQ(thread->GetNextAsyncPacket(400), nullptr);
}

TEST_F(DataThreadFramesTest, TicksDeviceEventsAndSettingsReachThePlugIns)
{
    StartThread();
    ConnectWith(Configuration(Derived(1000, kPatternPluginProgId, 10),
                              EpochModule("Test.Throwing") + EpochModule("Test.Counting")));
    Device().Sim().RaiseEvent(DEVEVT_PLUGIN_BROADCAST, 7);
    Pump();
    // Plug-ins are addressed by their place in the load order, counted from 0: pattern, throwing,
    // counting. The 3 is passed on as the flags of ShowSettings.
    thread->InvokePlugin(2, 3);
    Settle();
    EXPECT_THAT(pluginCalls, ElementsAre("DeviceEvent(7)", "ShowSettings(3)"));
    pluginCalls.clear();
    Run(2); // four tick passes of 500 ms
    EXPECT_THAT(pluginCalls, ElementsAre("Tick", "Tick", "Tick", "Tick"));
}

TEST_F(DataThreadFramesTest, AMergedLostDataMapGoesToTheStudyAndIsReportedInSeconds)
{
    StartThread();
    FakeStudySink::Log log;
    const std::int32_t merged[] = {0, 5, 3};
    OnThread(
        [&]
        {
            thread->MergeLostMap(0, merged); // no study: nothing
            thread->SetStudy(std::make_unique<FakeStudySink>(&log));
            // Set before the merge to show that an epoch already marked keeps its value: the 5
            // merged for epoch 1 does not replace the 2, while epoch 2, still unmarked, takes the
            // 3.
            thread->SetEpochFlag(1, 2);
            thread->MergeLostMap(0, merged);
        });
    Settle();
    EXPECT_THAT(thread->GetLostDataMap(), ElementsAre(0, 0x102, 3));
    // The study gets the low byte of each entry, so 0x102 arrives as stage 2.
    EXPECT_THAT(log.stages, ElementsAre(0, 2, 3));
    ASSERT_EQ(window.CountOf(DTN_LOST_DATA), 1);
    for (const Notice& notice : window.notices)
        if (notice.code == DTN_LOST_DATA)
        {
            const auto* range = static_cast<const SLostDataRange*>(notice.record.get());
            // Epochs last 30 s: the range starts at epoch 1, which is 30 s, and covers epochs 1
            // and 2, which is 60 s.
            EXPECT_EQ(range->m_start, 30.0);
            EXPECT_EQ(range->m_length, 60.0);
        }
}

// Without the plug-ins' shared memory (its name is held by another block) no module computes anything: every
// derived channel with a module is listed as not computed, with its module, and the device's data goes on.
TEST_F(DataThreadFramesTest, WithoutThePlugInsSharedMemoryEveryDerivedChannelIsListedAsNotComputed)
{
    StartThread();
    SharedMemory other;
    // Has to come before the connection, which loads the plug-ins, and `other` has to live on
    // while they are loaded, so that the name is already taken.
    ASSERT_TRUE(other.Create(thread->GetSharedMemoryName(), 64));
    ConnectWith(Configuration(Derived(1000, kPatternPluginProgId, 20) + Derived(1001, "Test.Counting", 0)));
    EXPECT_TRUE(LoadedModules().empty());
    std::vector<std::string> listed;
    for (const SUncomputedChannel& channel : thread->GetUncomputedChannels())
        listed.push_back(channel.m_name + " " + channel.m_module);
    // A channel with a rate of 0 is listed as well, in the order of the configuration.
    EXPECT_THAT(listed, ElementsAre("D1000 " + std::string(kPatternPluginProgId), "D1001 Test.Counting"));
    Run(1);
    EXPECT_EQ(ReadFrames().size(), 10u);
}
