#include "components/studystore/QvStudyStore.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyNight.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

// What a recording's hand-over to the study store costs the disk: the syncs of the files it changed, the
// journal's commit and the look at the study's folder.
namespace
{
constexpr std::int32_t kHandOverBlocksPerSecond = 10;
constexpr std::int32_t kBlocksPerHandOver = 5 * kHandOverBlocksPerSecond;
const std::vector<std::int32_t> kHandOverRates = {100, 10};

// Plain files that count, by file name, the appends and syncs the store makes, and how often it asks
// whether the study's path still names its folder.
class CountingFiles final : public NamedStudyFiles
{
public:
    struct Counts
    {
        std::map<std::string, int> appends;
        std::map<std::string, int> syncs;
        int folderLooks = 0;
    };

    int Append(int handle, const void* data, std::size_t size) override
    {
        Count(&m_counts.appends, handle);
        return StudyFiles::Append(handle, data, size);
    }
    int Sync(int handle) override
    {
        Count(&m_counts.syncs, handle);
        return StudyFiles::Sync(handle);
    }
    bool Names(const std::string& path, int handle) override
    {
        {
            std::lock_guard lock(m_lock);
            ++m_counts.folderLooks;
        }
        return StudyFiles::Names(path, handle);
    }
    Counts Taken() const
    {
        std::lock_guard lock(m_lock);
        return m_counts;
    }

private:
    void Count(std::map<std::string, int>* counts, int handle)
    {
        const std::string name = NameOf(handle);
        std::lock_guard lock(m_lock);
        ++(*counts)[name];
    }

    mutable std::mutex m_lock;
    Counts m_counts;
};

HRESULT WriteSamples(IQvStoredChannel* channel)
{
    SafeArray* array = SafeArray::CreateVector(VT_R4, 0, 4);
    const HRESULT hr = channel->WriteSamples(array);
    SafeArray::Destroy(array);
    return hr;
}

class StudyHandOverTest : public StudyNightTest
{
protected:
    StudyHandOverTest() : StudyNightTest(kHandOverBlocksPerSecond, kHandOverRates) {}

    std::shared_ptr<CountingFiles> files = std::make_shared<CountingFiles>();
    ComPtr<IQvStudyStore> store{MakeComObject<CQvStudyStore>(files).Get()};
};

TOLVANE_THREADED_SUITE(StudyHandOverTest);

// A hand-over writes each channel once and commits the journal once, and looks once whether the study's
// folder is still where it was. A file is synced at most once for each time it was written, and by the
// study's close at the latest; a file nothing was written to (the packets of channels that have none) is
// never synced.
TEST_F(StudyHandOverTest, AHandOverSyncsOnlyWhatItChangedAndLooksAtTheFolderOnce)
{
    constexpr int kHandOvers = 3;
    auto study = StartRecording(store.Get());
    ASSERT_TRUE(study);
    CountingFiles::Counts before = files->Taken();
    for (std::int32_t n = 0; n < kHandOvers * kBlocksPerHandOver; ++n)
    {
        int status = -1;
        bool appended = false;
        study->WriteBlock(Frame(n), static_cast<std::uint32_t>(n * 100), &status, &appended);
        ASSERT_EQ(status, CStudy::kDiskOk) << "frame " << n;
    }
    CountingFiles::Counts during = files->Taken();
    EXPECT_EQ(during.folderLooks - before.folderLooks, kHandOvers);
    EXPECT_EQ(during.appends["study.journal"] - before.appends["study.journal"], kHandOvers);
    ASSERT_TRUE(study->SetRecording(false, {}));
    study.reset();
    ASSERT_EQ(store->Close(), S_OK);

    CountingFiles::Counts after = files->Taken();
    const std::pair<std::string, int> written[] = {{"channel001.f32", kHandOvers},
                                                   {"channel002.f32", kHandOvers},
                                                   {"channel001.packets", 0},
                                                   {"channel002.packets", 0}};
    for (const auto& [name, appends] : written)
    {
        EXPECT_EQ(after.appends[name], appends) << name;
        const int synced = after.syncs[name];
        if (appends == 0)
        {
            EXPECT_EQ(synced, 0) << name;
        }
        else
        {
            EXPECT_TRUE(synced >= 1 && synced <= appends) << name << " synced " << synced << " times";
        }
    }
}

// Written through the store directly: whichever of a channel's files was written is synced, and only it.
TEST_F(StudyHandOverTest, AChannelSyncsTheFileThatWasWrittenAndNotTheOther)
{
    const struct
    {
        bool samples;
        bool packet;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const auto& [samples, packet] : cases)
    {
        auto counted = std::make_shared<CountingFiles>();
        auto writer = MakeComObject<CQvStudyStore>(counted);
        const std::string where = folder + (samples ? "-samples" : "") + (packet ? "-packet" : "");
        ComPtr<IQvChannelList> channels;
        ComPtr<IQvStoredChannel> channel;
        ASSERT_EQ(writer->Create(where), S_OK);
        ASSERT_EQ(writer->GetChannels(channels.Put()), S_OK);
        ASSERT_EQ(channels->CreateChannel(0, channel.Put()), S_OK);
        if (samples)
        {
            EXPECT_EQ(WriteSamples(channel.Get()), S_OK);
        }
        if (packet)
        {
            EXPECT_EQ(channel->WritePacket(Variant(2.5)), S_OK);
        }
        ASSERT_EQ(writer->Commit(), S_OK);
        ASSERT_EQ(writer->Close(), S_OK);
        CountingFiles::Counts counts = counted->Taken();
        EXPECT_EQ(counts.syncs["channel001.f32"], samples ? 1 : 0) << where;
        EXPECT_EQ(counts.syncs["channel001.packets"], packet ? 1 : 0) << where;
    }
}

// Taking a channel's files over cuts off what no reader reads: the damaged tail of a stored channel's
// packets, or what a writer that died left in the files of a channel made anew. The file cut is synced,
// though nothing is written to it.
TEST_F(StudyHandOverTest, AFileCutWhenAChannelIsTakenOverIsSynced)
{
    const struct
    {
        const char* what;
        bool newChannel;
    } cases[] = {{"a stored channel's damaged packets", false}, {"a dead writer's packets", true}};
    for (const auto& [what, newChannel] : cases)
    {
        const std::string where = folder + (newChannel ? "-new" : "-stored");
        {
            auto first = MakeComObject<CQvStudyStore>();
            ComPtr<IQvChannelList> channels;
            ComPtr<IQvStoredChannel> channel;
            ASSERT_EQ(first->Create(where), S_OK);
            ASSERT_EQ(first->GetChannels(channels.Put()), S_OK);
            ASSERT_EQ(channels->CreateChannel(0, channel.Put()), S_OK);
            ASSERT_EQ(WriteSamples(channel.Get()), S_OK);
            ASSERT_EQ(first->Save(), S_OK);
            ASSERT_EQ(first->Close(), S_OK);
        }
        const std::string cut = newChannel ? "channel002.packets" : "channel001.packets";
        std::ofstream(where + "/" + cut, std::ios::binary | std::ios::app) << "tail";
        auto counted = std::make_shared<CountingFiles>();
        auto writer = MakeComObject<CQvStudyStore>(counted);
        ASSERT_TRUE(SUCCEEDED(writer->Open(where))) << what;
        ComPtr<IQvStoredChannel> channel = ChannelAt(writer.Get(), 1);
        if (newChannel)
        {
            ComPtr<IQvChannelList> channels;
            ASSERT_EQ(writer->GetChannels(channels.Put()), S_OK);
            ASSERT_EQ(channels->CreateChannel(0, channel.Put()), S_OK) << what;
        }
        ASSERT_EQ(WriteSamples(channel.Get()), S_OK) << what;
        ASSERT_EQ(writer->Commit(), S_OK);
        ASSERT_EQ(writer->Close(), S_OK);
        EXPECT_EQ(counted->Taken().syncs[cut], 1) << what;
    }
}
} // namespace
