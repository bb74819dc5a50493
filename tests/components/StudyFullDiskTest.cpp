#include "components/studystore/QvStudyStore.h"
#include "tests/components/FullDiskFiles.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyNight.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <sys/mount.h>

// A study on a disk that is full: what is cut back, what is refused and what is said.
// Named: the tests of this folder are built as one unit.
namespace study_full_disk
{
constexpr std::int32_t kBlocksPerSecond = 10;
const std::vector<std::int32_t> kRates = {100, 20, 10};

std::int64_t SampleCount(IQvStudyStore* store, std::int32_t number)
{
    std::int64_t count = -1;
    if (const ComPtr<IQvStoredChannel> channel = ChannelAt(store, number))
        channel->GetSampleCount(&count);
    return count;
}

std::vector<std::string> CutCopies(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".cut-") != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

class StudyFullDiskTest : public StudyNightTest
{
protected:
    StudyFullDiskTest() : StudyNightTest(kBlocksPerSecond, kRates) {}

    // A new study with one channel holding `samples` zeros, in the store given.
    ComPtr<IQvStoredChannel> ChannelWith(IQvStudyStore* store, std::int32_t samples)
    {
        ComPtr<IQvChannelList> channels;
        store->GetChannels(channels.Put());
        ComPtr<IQvStoredChannel> channel;
        if (FAILED(store->Create(folder)) || FAILED(channels->CreateChannel(0, channel.Put())) ||
            FAILED(channel->SetSampleCount(samples)))
            return {};
        return channel;
    }

    // Records 16 s: the disk fills in the third hand-over, which the first channel got and the others not.
    std::unique_ptr<CStudy> RecordUntilTheDiskIsFull(FullDiskFiles& files, IQvStudyStore* store)
    {
        std::size_t perHandOver = 0;
        for (const std::int32_t rate : kRates)
            perHandOver += static_cast<std::size_t>(5 * rate) * sizeof(float);
        files.room = 2 * perHandOver + static_cast<std::size_t>(5 * kRates[0]) * sizeof(float);
        auto study = StartRecording(store, [] { return 5000; });
        int status = -1;
        bool appended = false;
        for (std::int32_t n = 0; study && n < 160; ++n)
            study->WriteBlock(Frame(n), static_cast<std::uint32_t>(n), &status, &appended);
        EXPECT_EQ(status, CStudy::kDiskFull);
        EXPECT_TRUE(files.full);
        EXPECT_EQ(SampleCount(store, 1), 15 * kRates[0]) << "the first channel got the third hand-over";
        EXPECT_EQ(SampleCount(store, 2), 10 * kRates[1]);
        return study;
    }
};

// The disk fills in the middle of a hand-over, the first channel got it and the others did not, and the study
// is closed with the disk still full: the first channel gives its samples back without room for a copy, the
// journal takes the closing state, and every channel reads back at the study's seconds. The closing words say
// what is kept.
TEST_F(StudyFullDiskTest, AStudyClosedOnAFullDiskKeepsEveryChannelAtTheStudysLength)
{
    auto files = std::make_shared<FullDiskFiles>();
    {
        ComPtr<IQvStudyStore> store(MakeComObject<CQvStudyStore>(files).Get());
        auto study = RecordUntilTheDiskIsFull(*files, store.Get());
        ASSERT_TRUE(study);
        EXPECT_FALSE(study->SetRecording(false, {}));
        const SStudyWriteReport& report = study->GetWriteReport();
        EXPECT_TRUE(report.keptWhole);
        EXPECT_EQ(
            report.failure,
            "The study is kept whole up to 0:00:10 and opens, but its manifest could not be written: the "
            "study's disk is full. Free space on the disk so that the manifest can be written.");
        EXPECT_EQ(SampleCount(store.Get(), 1), 10 * kRates[0]);
        store->Close();
    }
    EXPECT_TRUE(CutCopies(folder).empty()) << "nothing of the study was cut";
    ComPtr<IQvStudyStore> store;
    registry.CreateInstance(kStudyStoreProgId, &store);
    ASSERT_EQ(store->Open(folder), S_OK) << LastError(store.Get());
    std::int32_t seconds = 0;
    store->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, 10);
    for (std::size_t c = 0; c < kRates.size(); ++c)
        EXPECT_EQ(SampleCount(store.Get(), static_cast<std::int32_t>(c) + 1), seconds * kRates[c])
            << "channel " << c + 1;
}

// Samples that a commit or save may count, or that a writer before left, are copied aside before they are
// cut, and without room for the copy they stay; samples written since the last commit or save are cut back
// on a full disk.
TEST_F(StudyFullDiskTest, ACutKeepsACopyOfWhatACommitMayCountAndFreesRoomOtherwise)
{
    struct Case
    {
        const char* what;
        // Makes the first 100 samples count: a commit, a save, or a writer that held them before.
        std::function<ComPtr<IQvStoredChannel>(ComPtr<IQvStudyStore>*, std::shared_ptr<FullDiskFiles>)> count;
    };
    const auto created = [this](ComPtr<IQvStudyStore>* store, const std::shared_ptr<FullDiskFiles>& files)
    {
        *store = ComPtr<IQvStudyStore>(MakeComObject<CQvStudyStore>(files).Get());
        return ChannelWith(store->Get(), 100);
    };
    const Case cases[] = {
        {"commit",
         [&](ComPtr<IQvStudyStore>* store, std::shared_ptr<FullDiskFiles> files)
         {
             auto channel = created(store, files);
             (*store)->AddRecordedSeconds(1);
             return SUCCEEDED((*store)->Commit()) ? channel : ComPtr<IQvStoredChannel>();
         }},
        {"save",
         [&](ComPtr<IQvStudyStore>* store, std::shared_ptr<FullDiskFiles> files)
         {
             auto channel = created(store, files);
             return SUCCEEDED((*store)->Save()) ? channel : ComPtr<IQvStoredChannel>();
         }},
        {"writer before",
         [&](ComPtr<IQvStudyStore>* store, std::shared_ptr<FullDiskFiles> files)
         {
             // The channel's description is saved with no samples; the samples come after, as a writer
             // killed before its next commit leaves them.
             ComPtr<IQvStudyStore> first;
             if (!created(&first, files) || FAILED(ChannelAt(first.Get(), 1)->SetSampleCount(0)) ||
                 FAILED(first->Save()) || FAILED(ChannelAt(first.Get(), 1)->SetSampleCount(100)))
                 return ComPtr<IQvStoredChannel>();
             first->Close();
             *store = ComPtr<IQvStudyStore>(MakeComObject<CQvStudyStore>(files).Get());
             return SUCCEEDED((*store)->Open(folder)) ? ChannelAt(store->Get(), 1)
                                                      : ComPtr<IQvStoredChannel>();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        auto files = std::make_shared<FullDiskFiles>();
        ComPtr<IQvStudyStore> store;
        const ComPtr<IQvStoredChannel> channel = c.count(&store, files);
        ASSERT_TRUE(channel) << LastError(store.Get());
        ASSERT_EQ(channel->SetSampleCount(150), S_OK);
        files->full = true;
        // The 50 samples written since are nobody's but this writer's: they go without a copy.
        EXPECT_EQ(channel->SetSampleCount(120), S_OK);
        EXPECT_EQ(std::filesystem::file_size(folder + "/channel001.f32"), 120 * sizeof(float));
        EXPECT_EQ(channel->SetSampleCount(100), S_OK);
        // What may be counted is kept aside first: without room it stays.
        EXPECT_EQ(channel->SetSampleCount(60), STG_E_MEDIUMFULL);
        std::int64_t count = 0;
        channel->GetSampleCount(&count);
        EXPECT_EQ(count, 100);
        EXPECT_TRUE(CutCopies(folder).empty());
        files->full = false;
        EXPECT_EQ(channel->SetSampleCount(60), S_OK);
        EXPECT_EQ(CutCopies(folder).size(), 1u);
        // What follows the cut was never counted: written again, it goes again without a copy.
        ASSERT_EQ(channel->SetSampleCount(100), S_OK);
        files->full = true;
        EXPECT_EQ(channel->SetSampleCount(60), S_OK);
        EXPECT_EQ(CutCopies(folder).size(), 1u);
        store->Close();
    }
}

// A channel that cannot give back a hand-over the others did not get is named for what it holds, not as a
// write that failed for want of room.
TEST_F(StudyFullDiskTest, AChannelThatCannotBeCutBackIsNamedForTheSamplesItHoldsBeyondTheOthers)
{
    auto files = std::make_shared<FullDiskFiles>();
    ComPtr<IQvStudyStore> store(MakeComObject<CQvStudyStore>(files).Get());
    auto study = RecordUntilTheDiskIsFull(*files, store.Get());
    ASSERT_TRUE(study);
    files->refuseCuts = true;
    EXPECT_FALSE(study->SetRecording(false, {}));
    EXPECT_FALSE(study->GetWriteReport().keptWhole);
    EXPECT_EQ(
        study->GetWriteReport().failure,
        "Channel 1 holds 500 samples more than the other channels, of a hand-over they did not get: they "
        "could not be cut off.");
}

// A disk out of room, out of inodes (ENOSPC too) or over the user's quota, or a file grown to the size this
// process may write: every write that finds no room says STG_E_MEDIUMFULL, and its reason names the disk.
class RefusingFiles final : public StudyFiles
{
public:
    int OpenNew(const StudyFolder& folder, const std::string& name) override
    {
        if (!madeButNotWritten)
            return Refused(folder.PathOf(name)) ? -1 : StudyFiles::OpenNew(folder, name);
        const int handle = StudyFiles::OpenNew(folder, name);
        if (handle >= 0 && Refused(folder.PathOf(name)))
            m_unwritable.insert(handle);
        return handle;
    }
    int Append(int handle, const void* data, std::size_t size) override
    {
        return m_unwritable.count(handle) != 0 ? error : StudyFiles::Append(handle, data, size);
    }
    void Close(int handle) override
    {
        m_unwritable.erase(handle);
        StudyFiles::Close(handle);
    }
    int CreateNew(const StudyFolder& folder, const std::string& name) override
    {
        return Refused(folder.PathOf(name)) ? -1 : StudyFiles::CreateNew(folder, name);
    }
    bool MakeFolder(const std::string& path, std::string* error) override
    {
        if (!Refused(path + "/"))
            return StudyFiles::MakeFolder(path, error);
        *error = StudyFileReason(errno);
        return false;
    }

    // The file whose name holds `refused` is not made, with `error`; or it is made, and not written
    // (inodes left, no blocks).
    std::string refused;
    int error = 0;
    bool madeButNotWritten = false;

private:
    std::set<int> m_unwritable;

    bool Refused(const std::string& path)
    {
        if (refused.empty() || path.find(refused) == std::string::npos)
            return false;
        errno = error;
        return true;
    }
};

TEST_F(StudyFullDiskTest, EveryWriteWithoutRoomSaysTheDiskIsFull)
{
    struct Path
    {
        const char* what;
        const char* refused;
        // The call that meets the refusal, on a study prepared by the one before it.
        std::function<HRESULT(RefusingFiles&, ComPtr<IQvStudyStore>*)> call;
    };
    const auto fresh = [](RefusingFiles& files)
    {
        auto shared = std::shared_ptr<RefusingFiles>(std::shared_ptr<RefusingFiles>{}, &files);
        return ComPtr<IQvStudyStore>(MakeComObject<CQvStudyStore>(shared).Get());
    };
    const auto createChannel = [](IQvStudyStore* store)
    {
        ComPtr<IQvChannelList> channels;
        store->GetChannels(channels.Put());
        ComPtr<IQvStoredChannel> channel;
        return channels->CreateChannel(0, channel.Put());
    };
    const Path paths[] = {
        {"Create, the folder", "studies/night/",
         [&](RefusingFiles& files, ComPtr<IQvStudyStore>* store)
         {
             *store = fresh(files);
             return (*store)->Create(folder);
         }},
        {"Create, the lock file", "study.lock",
         [&](RefusingFiles& files, ComPtr<IQvStudyStore>* store)
         {
             *store = fresh(files);
             return (*store)->Create(folder);
         }},
        {"Create, the lock file made and not written", "study.lock",
         [&](RefusingFiles& files, ComPtr<IQvStudyStore>* store)
         {
             files.madeButNotWritten = true;
             *store = fresh(files);
             return (*store)->Create(folder);
         }},
        {"Create, the journal", "study.journal",
         [&](RefusingFiles& files, ComPtr<IQvStudyStore>* store)
         {
             *store = fresh(files);
             return (*store)->Create(folder);
         }},
        {"CreateChannel", "channel001.f32",
         [&](RefusingFiles& files, ComPtr<IQvStudyStore>* store)
         {
             const std::string refused = std::exchange(files.refused, "");
             *store = fresh(files);
             if (FAILED((*store)->Create(folder)))
                 return E_UNEXPECTED;
             files.refused = refused;
             return createChannel(store->Get());
         }},
        {"CreateChannel, a killed writer's samples set aside", ".cut-",
         [&](RefusingFiles& files, ComPtr<IQvStudyStore>* store)
         {
             const std::string refused = std::exchange(files.refused, "");
             *store = fresh(files);
             if (FAILED((*store)->Create(folder)))
                 return E_UNEXPECTED;
             home.WriteFile("studies/night/channel001.f32", std::string(40, '\1'));
             files.refused = refused;
             return createChannel(store->Get());
         }},
        {"the first write after Open, study.lock gone", "study.lock",
         [&](RefusingFiles& files, ComPtr<IQvStudyStore>* store)
         {
             const std::string refused = std::exchange(files.refused, "");
             *store = fresh(files);
             if (FAILED((*store)->Create(folder)) || FAILED((*store)->AddRecordedSeconds(1)) ||
                 FAILED((*store)->Commit()) || FAILED((*store)->Close()))
                 return E_UNEXPECTED;
             std::filesystem::remove(folder + "/study.lock");
             *store = fresh(files);
             if (FAILED((*store)->Open(folder)))
                 return E_UNEXPECTED;
             files.refused = refused;
             (*store)->AddRecordedSeconds(1);
             return (*store)->Commit();
         }},
    };
    for (const int error : {ENOSPC, EDQUOT, EFBIG})
        for (const Path& path : paths)
        {
            SCOPED_TRACE(std::string(path.what) + ", " + std::strerror(error));
            std::filesystem::remove_all(home.Path() + "studies");
            RefusingFiles files;
            files.refused = path.refused;
            files.error = error;
            ComPtr<IQvStudyStore> store;
            EXPECT_EQ(path.call(files, &store), STG_E_MEDIUMFULL);
            const std::string reason = LastError(store.Get());
            EXPECT_NE(reason.find("the study's disk is full (" + std::string(std::strerror(error)) + ")"),
                      std::string::npos)
                << reason;
            store->Close();
        }
}
// A real disk without a free inode, blocks free: no folder or file can be made there, and the store says the
// disk is full.
TEST_F(StudyFullDiskTest, ADiskWithoutAFreeInodeIsFull)
{
    const std::string disk = home.Path() + "studies";
    std::filesystem::create_directories(disk);
    if (::mount("tolvane-test", disk.c_str(), "tmpfs", 0, "size=4m,nr_inodes=16") != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    struct Unmount
    {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    ComPtr<IQvStudyStore> made;
    registry.CreateInstance(kStudyStoreProgId, &made);
    ASSERT_EQ(made->Create(folder), S_OK) << LastError(made.Get());
    for (int n = 0; n < 100 && ::close(::creat((disk + "/ballast" + std::to_string(n)).c_str(), 0600)) == 0;
         ++n)
    {
    }
    ComPtr<IQvChannelList> channels;
    made->GetChannels(channels.Put());
    ComPtr<IQvStoredChannel> channel;
    EXPECT_EQ(channels->CreateChannel(0, channel.Put()), STG_E_MEDIUMFULL);
    EXPECT_NE(LastError(made.Get()).find("the study's disk is full"), std::string::npos)
        << LastError(made.Get());
    ComPtr<IQvStudyStore> next;
    registry.CreateInstance(kStudyStoreProgId, &next);
    EXPECT_EQ(next->Create(disk + "/second"), STG_E_MEDIUMFULL);
    EXPECT_NE(LastError(next.Get()).find("the study's disk is full (No space left on device)"),
              std::string::npos)
        << LastError(next.Get());
    made->Close();
}
} // namespace study_full_disk
