/*
 * Tests how a channel graph fetches its samples, first against a fake study whose replies each
 * test sets, then against a real store read by threads. A graph remembers the next second to read:
 * a direct read moves it on by the whole seconds that came back, and a request starts a reader
 * that opens the stored study through the registry and posts its result to a window. HeldReads
 * stops those readers inside a file read so that deletion during a read can be staged. Results
 * reach a test only after WaitFor or FlushPosted.
 */
#include "components/studystore/QvStudyStore.h"
#include "platform/com/ClassRegistry.h"
#include "tests/fakes/FakeStudyStore.h"
#include "tests/testmain/TempHome.h"
#include "tests/trends/TrendTestSupport.h"
#include "trends/ChannelTrendHelpers.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using ::testing::ElementsAre;

namespace
{
Variant Steps(std::initializer_list<std::int16_t> values)
{
    SafeArray* array = SafeArray::CreateVector(VT_I2, 0, static_cast<unsigned long>(values.size()));
    long i = 0;
    for (std::int16_t v : values)
        array->PutElement({i++}, &v);
    return Variant::Array(array);
}

// Element i has the value i, so the last value of 25 is 24. Each element is passed by an untyped
// pointer, so what it points to must match the array's type; hence the float and the double side
// by side.
Variant Reals(std::size_t count, VARTYPE type = VT_R4)
{
    SafeArray* array = SafeArray::CreateVector(type, 0, static_cast<unsigned long>(count));
    for (long i = 0; i < static_cast<long>(count); ++i)
    {
        const float f = static_cast<float>(i);
        const double d = i;
        array->PutElement({i}, type == VT_R4 ? static_cast<const void*>(&f) : &d);
    }
    return Variant::Array(array);
}

class StoredChannelHelperTest : public ::testing::Test
{
protected:
    StoredChannelHelperTest()
    {
        study->channels->channels.push_back(channel);
        channel->name = "Flow";
    }

    // Shared by the study and the channel, so one log and one set of forced failures covers both;
    // it must be declared before them because they are built from it.
    std::shared_ptr<FakeCalls> calls = std::make_shared<FakeCalls>();
    ComPtr<FakeQvStudyStore> study = MakeComObject<FakeQvStudyStore>(calls);
    ComPtr<FakeQvStoredChannel> channel = MakeComObject<FakeQvStoredChannel>(calls, 0);
    TrendResultLog window;
};
} // namespace

TEST_F(StoredChannelHelperTest, ASteppedGraphReadsTheWholeSecondsSinceItsLastRead)
{
    channel->type = 3;
    CStepTrendHelper steps(study, channel, 2, "Flow", 0xFF, 1, 1);
    const float* values = nullptr;
    channel->secondsReply = Steps({0, 0, 1, 1, 2, 2, 3, 3, 4, 4});
    ASSERT_EQ(steps.GetValues(5, 5, &values), 10);
    EXPECT_EQ(steps.GetNextSecond(), 10);
    channel->secondsReply = Steps({1, 2, 2, 3, 4, 4});
    calls->ClearLog();
    // Asking up to second 13 reads seconds 10 to 12, so the log shows start 10 and length 3.
    ASSERT_EQ(steps.GetNewValues(13, &values, nullptr), 6);
    EXPECT_THAT(calls->Log(), ElementsAre("IQvStoredChannel::ReadSeconds(10, 3)"));
    EXPECT_THAT(Floats(values, 6), ElementsAre(1, 2, 2, 3, 4, 4));
    EXPECT_EQ(steps.GetNextSecond(), 13);
    EXPECT_EQ(steps.GetNewValues(13, &values, nullptr), 0);

    // Fewer samples than the seconds asked for: the whole seconds among them count, the rest is read again.
    channel->secondsReply = Steps({5, 5, 6});
    // Three samples at 2 Hz hold one whole second: two samples count and the next read starts at
    // 14, not 16.
    ASSERT_EQ(steps.GetNewValues(16, &values, nullptr), 2);
    EXPECT_EQ(steps.GetNextSecond(), 14);
    channel->secondsReply = Reals(4);
    values = nullptr;
    EXPECT_EQ(steps.GetNewValues(16, &values, nullptr), 0) << "floats are not step numbers";
    EXPECT_EQ(values, nullptr);
}

TEST_F(StoredChannelHelperTest, ALineGraphCountsOnlyWholeSecondsOfWhatItHandsOut)
{
    channel->type = 2;
    CLinearTrendHelper line(study, channel, 10, "Flow", "L/min", 100, -100, 0xFF, 1, 1, 0);
    channel->secondsReply = Reals(25);
    const float* values = nullptr;
    int first = 3;
    // At 10 Hz, 25 samples are two whole seconds, so 20 are counted as new and the next read
    // starts at second 2. The buffer still holds the other 5.
    ASSERT_EQ(line.GetNewValues(5, &values, &first), 20);
    EXPECT_EQ(Floats(values, 25).back(), 24.0f) << "all 25 are handed out";
    EXPECT_EQ(line.GetNextSecond(), 2);
    EXPECT_EQ(first, 3) << "the samples continue the graph";

    channel->secondsReply = Reals(0);
    values = nullptr;
    EXPECT_EQ(line.GetNewValues(5, &values, &first), 0);
    calls->Fail("IQvStoredChannel::ReadSeconds");
    // A pointer that is not null, so that the check below proves the failed read reset it.
    values = reinterpret_cast<const float*>(0x1);
    EXPECT_EQ(line.GetNewValues(5, &values, &first), 0);
    EXPECT_EQ(values, nullptr);
    calls->ClearFailures();

    channel->secondsReply = Reals(35);
    // Unlike GetNewValues, this returns all 35 samples, but the next second still moves by whole
    // ones: 60 + 3 = 63.
    ASSERT_EQ(line.GetValues(60, 4, &values), 35);
    EXPECT_EQ(line.GetNextSecond(), 63);
    channel->secondsReply = Reals(3, VT_R8);
    EXPECT_EQ(line.GetValues(60, 4, &values), 0);
    EXPECT_EQ(values, nullptr);
}

TEST_F(StoredChannelHelperTest, AChannelGraphTakesOverSettingsOnlyForTheSameChannelName)
{
    CLinearTrendHelper line(nullptr, nullptr, 0, "Flow", "", 100, -100, 0x01, 1, 1, 0);
    for (const char* other : {"flow", "Flow ", "Thorax"})
        EXPECT_FALSE(
            line.CopySettings(CLinearTrendHelper(nullptr, nullptr, 0, other, "", 5, 1, 0x02, 1, 2, 3)))
            << other;
    EXPECT_EQ(line.GetUpper(), 100);
    // This one differs in the clip as well, 0 against 1, to show that the clip is the one setting
    // of these not taken over.
    ASSERT_TRUE(line.CopySettings(CLinearTrendHelper(nullptr, nullptr, 0, "Flow", "", 5, 1, 0x02, 0, 2, 3)));
    EXPECT_EQ(line.GetUpper(), 5);
    EXPECT_EQ(line.GetLower(), 1);
    EXPECT_EQ(line.GetColour(), 0x02);
    EXPECT_EQ(line.GetSize(), 2);
    EXPECT_EQ(line.GetGrid(), 3);
    EXPECT_EQ(line.GetClip(), VARIANT_TRUE) << "the clip stays the graph's own";

    CStepTrendHelper steps(nullptr, nullptr, 0, "Position", 0x01, 1, 0);
    EXPECT_FALSE(steps.CopySettings(line));
    EXPECT_TRUE(steps.CopySettings(CStepTrendHelper(nullptr, nullptr, 0, "Position", 0x04, 5, 1)));
    EXPECT_EQ(steps.GetColour(), 0x04);
    EXPECT_EQ(steps.GetGrid(), 1);
}

TEST_F(StoredChannelHelperTest, WithoutAStoredChannelNothingIsReadAndARequestIsAnsweredWithNoValues)
{
    CStepTrendHelper steps(nullptr, nullptr, 0, "Position", 0xFF, 1, 0);
    steps.AddStepLabel("Right");
    steps.AddStepLabel("Back");
    EXPECT_EQ(steps.GetStepLabel(1), "Back");
    EXPECT_EQ(steps.GetStepLabel(2), "");
    steps.SetTargetWindow(window.GetSafeHwnd());
    const float* values = nullptr;
    EXPECT_EQ(steps.GetNewValues(60, &values, nullptr) + steps.GetValues(0, 60, &values), 0);
    // A study without the channel is no source either.
    CLinearTrendHelper line(study, nullptr, 10, "Flow", "", 1, 0, 0, 1, 1, 0);
    line.SetTargetWindow(window.GetSafeHwnd());
    // With no source the request is still accepted and answered with an empty result, without a
    // reader thread; FlushPosted is enough to deliver it.
    EXPECT_TRUE(steps.RequestData(2, true, 600, 5));
    EXPECT_TRUE(line.RequestData(1, true, 600, 6));
    EXPECT_FALSE(steps.IsReading() || line.IsReading());
    FlushPosted();
    ASSERT_EQ(window.results.size(), 2u);
    EXPECT_EQ(window.results[0]->count, 0);
    EXPECT_EQ(window.results[0]->cookie, 5);
    EXPECT_EQ(window.results[1]->helper, &line);
    EXPECT_TRUE(calls->Log().empty()) << "no call reached the study";
}

namespace
{
// Sample files whose reads can be held until a test lets them go, one at a time, in the order they came.
class HeldReads final : public StudyFiles
{
public:
    // Each read draws a ticket, reports itself as entered and, while reads are held, waits until
    // its ticket is below the number released: after one release ticket 0 goes on and ticket 1
    // still waits. Tickets count from the creation of the object, so a read made before Hold uses
    // one up too.
    int Read(int handle, std::int64_t offset, void* data, std::size_t size) override
    {
        std::unique_lock lock(m_lock);
        const int ticket = m_entered++;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_holding || ticket < m_released; });
        // The lock is given up before the real read, so that other reads can enter and be released
        // meanwhile.
        lock.unlock();
        return StudyFiles::Read(handle, offset, data, size);
    }
    void Hold()
    {
        std::lock_guard lock(m_lock);
        m_holding = true;
    }
    void WaitForEntered(int count)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_entered >= count; });
    }
    void ReleaseOne()
    {
        std::lock_guard lock(m_lock);
        ++m_released;
        // All are woken because readers with different tickets and WaitForEntered share one
        // condition; waking a single one could pick a thread that cannot go on.
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_holding = false;
    int m_entered = 0;
    int m_released = 0;
};

// A study of two channels in the real store: "Flow" (linear, 2 Hz, sample i is i / 2) and "Position"
// (stepped, 1 Hz, steps 0 to 4 in turn), 1000 seconds each; the readers find the store in the registry.
class ReaderThreadTest : public ::testing::Test
{
protected:
    ReaderThreadTest()
    {
        // Stores that readers create through the registry use files and can be held; study is made
        // directly and is not given it.
        RegisterStudyStore(registry, files);
        const std::string folder = home.Path() + "studies/night";
        EXPECT_EQ(study->Create(folder), S_OK);
        ComPtr<IQvChannelList> channels;
        study->GetChannels(channels.Put());
        AddStoredChannel(channels.Get(), "Flow", 2, 2, 1000, [](int i) { return i / 2.0f; });
        AddStoredChannel(channels.Get(), "Position", 3, 1, 1000,
                         [](int i) { return static_cast<float>(i % 5); });
        // Readers open the study from disk, so nothing added above reaches them before this.
        EXPECT_EQ(study->Save(), S_OK);
    }

    ComPtr<IQvStoredChannel> Channel(const char* name)
    {
        ComPtr<IQvChannelList> channels;
        study->GetChannels(channels.Put());
        ComPtr<IQvStoredChannel> channel;
        channels->Item(Variant(name), channel.Put());
        return channel;
    }

    TempHome home;
    std::shared_ptr<HeldReads> files = std::make_shared<HeldReads>();
    ClassRegistry registry;
    ComPtr<CQvStudyStore> study = MakeComObject<CQvStudyStore>();
    TrendResultLog window;
};
} // namespace

TOLVANE_THREADED_SUITE(ReaderThreadTest);

TEST_F(ReaderThreadTest, ReaderThreadsPostTheSamplesOfEachRequestAsFloatsTheReceiverOwns)
{
    CLinearTrendHelper line(study, Channel("Flow"), 2, "Flow", "", 500, 0, 0xFF, 1, 1, 0, &registry);
    CStepTrendHelper steps(study, Channel("Position"), 1, "Position", 0xFF, 1, 0, &registry);
    line.SetTargetWindow(window.GetSafeHwnd());
    steps.SetTargetWindow(window.GetSafeHwnd());
    ASSERT_TRUE(line.RequestData(1, true, 600, 10));
    // Waiting for each result before the next request fixes the order in the log, so the results
    // can be checked by index.
    ASSERT_TRUE(window.WaitFor(1));
    // False goes on where the last request ended, at second 600, and gives 300 seconds, 600
    // samples, starting with 1200 / 2 = 600.
    ASSERT_TRUE(line.RequestData(1, false, 900, 11));
    ASSERT_TRUE(window.WaitFor(2));
    ASSERT_TRUE(steps.RequestData(2, true, 7, 12));
    ASSERT_TRUE(window.WaitFor(3));

    const STrendDataResult& first = *window.results[0];
    EXPECT_EQ(first.count, 1200) << "seconds 0 to 599 at 2 Hz";
    EXPECT_TRUE(first.receiverOwnsData);
    EXPECT_FALSE(first.eventData);
    EXPECT_EQ(first.helper, &line);
    EXPECT_EQ(first.cookie, 10);
    EXPECT_EQ(TrendResultLog::Values(first).back(), 599.5f);
    const STrendDataResult& second = *window.results[1];
    EXPECT_EQ(second.count, 600) << "seconds 600 to 899";
    EXPECT_EQ(TrendResultLog::Values(second).front(), 600.0f);
    EXPECT_THAT(TrendResultLog::Values(*window.results[2]), ElementsAre(0, 1, 2, 3, 4, 0, 1));
    EXPECT_EQ(window.results[2]->code, 2);
}

TEST_F(ReaderThreadTest, AReadThatFailsPostsNothing)
{
    const ComPtr<IQvStoredChannel> flow = Channel("Flow");
    CLinearTrendHelper line(study, flow, 2, "Flow", "", 500, 0, 0xFF, 1, 1, 0, &registry);
    ClassRegistry empty;
    CLinearTrendHelper orphan(study, flow, 2, "Flow", "", 500, 0, 0xFF, 1, 1, 0, &empty);
    line.SetTargetWindow(window.GetSafeHwnd());
    orphan.SetTargetWindow(window.GetSafeHwnd());
    // Spins until no reader is running, after which nothing more can be posted.
    const auto settle = [&]
    {
        while (line.IsReading() || orphan.IsReading())
            std::this_thread::yield();
    };
    line.RequestData(1, true, 600, 1);
    line.RequestData(1, false, 300, 2);  // a window that ends before it starts
    orphan.RequestData(1, true, 600, 3); // no study server
    // Must come before the renaming: the first reader could otherwise look for the new name and
    // fail.
    settle();
    flow->SetName("Gone"); // the reader looks the channel up by the name it has now, in the stored study
    line.RequestData(1, true, 600, 4);
    settle();
    FlushPosted();
    ASSERT_EQ(window.results.size(), 1u);
    EXPECT_EQ(window.results[0]->cookie, 1);
}

TEST_F(ReaderThreadTest, AGraphDeletedWhileItsReadersReadWaitsForEveryOneOfThem)
{
    files->Hold();
    auto line = std::make_unique<CLinearTrendHelper>(study, Channel("Flow"), 2, "Flow", "", 500, 0, 0xFF, 1,
                                                     1, 0, &registry);
    line->SetTargetWindow(window.GetSafeHwnd());
    // Seconds 0 to 99 and 100 to 199, each with its own reader; 200 samples each make the 400
    // below.
    line->RequestData(1, true, 100, 1);
    line->RequestData(1, false, 200, 2);
    files->WaitForEntered(2);
    EXPECT_TRUE(line->IsReading());

    // The destructor blocks until the readers end, so it runs on another thread; here it would
    // keep the releases below from being reached.
    auto deleted = std::async(std::launch::async, [&] { line.reset(); });
    files->ReleaseOne();
    // A destructor that waits cannot be done here, so a slow machine does not make this check fail
    // by chance.
    EXPECT_EQ(deleted.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the second reader still reads";
    files->ReleaseOne();
    deleted.get();
    FlushPosted();
    ASSERT_EQ(window.results.size(), 2u) << "both readers posted before the graph was gone";
    // The sum is used because either reader may finish first.
    EXPECT_EQ(window.results[0]->count + window.results[1]->count, 400);
}
