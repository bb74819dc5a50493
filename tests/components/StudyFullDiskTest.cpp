#include "components/studystore/QvStudyStore.h"
#include "platform/Files.h"
#include "tests/components/FullDiskFiles.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyNight.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/testmain/ReplacedFiles.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <sys/mount.h>
#include <sys/resource.h>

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
        if (entry.path().filename().string().ends_with(".cut"))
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

    // Records 16 s: the disk fills in the third hand-over, which the first channel got and the others not; the
    // first gives it back at once unless its samples cannot be cut.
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
        EXPECT_EQ(SampleCount(store, 1), (files.refuseCuts ? 15 : 10) * kRates[0]);
        EXPECT_EQ(SampleCount(store, 2), 10 * kRates[1]);
        return study;
    }
};

TOLVANE_THREADED_SUITE(StudyFullDiskTest);

// The disk fills in the middle of a hand-over, the first channel got it and the others did not, and the study
// is closed with the disk still full: the first channel gave its samples back without room for a copy, the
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

// A hand-over the first channel got and gave back at once goes again, whole and in order, once the disk has
// room: the channel reads back every block where it belongs.
TEST_F(StudyFullDiskTest, AHandOverGivenBackGoesAgainWholeWhenRoomIsBack)
{
    auto files = std::make_shared<FullDiskFiles>();
    {
        ComPtr<IQvStudyStore> store(MakeComObject<CQvStudyStore>(files).Get());
        auto study = RecordUntilTheDiskIsFull(*files, store.Get());
        ASSERT_TRUE(study);
        files->full = false;
        files->room = SIZE_MAX;
        int status = -1;
        bool appended = false;
        for (std::int32_t n = 160; n < 200; ++n)
            study->WriteBlock(Frame(n), static_cast<std::uint32_t>(n), &status, &appended);
        EXPECT_GE(study->GetRecordedSeconds(), 15);
        EXPECT_TRUE(study->SetRecording(false, {}));
        store->Close();
    }
    ComPtr<IQvStudyStore> store;
    registry.CreateInstance(kStudyStoreProgId, &store);
    ASSERT_EQ(store->Open(folder), S_OK) << LastError(store.Get());
    const std::vector<float> samples = ReadAll(ChannelAt(store.Get(), 1).Get());
    const std::int32_t perBlock = kRates[0] / kBlocksPerSecond;
    ASSERT_GE(samples.size(), static_cast<std::size_t>(15 * kRates[0]));
    std::string misplaced;
    for (std::size_t i = 0; i < static_cast<std::size_t>(15 * kRates[0]) && misplaced.empty(); ++i)
        if (samples[i] != static_cast<float>(static_cast<std::int32_t>(i) / perBlock * 100 +
                                             static_cast<std::int32_t>(i) % perBlock))
            misplaced = "sample " + std::to_string(i) + " is " + std::to_string(samples[i]);
    EXPECT_EQ(misplaced, "");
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
// write that failed for want of room, and the close names the seconds it did not keep.
TEST_F(StudyFullDiskTest, AChannelThatCannotBeCutBackIsNamedForTheSamplesItHoldsBeyondTheOthers)
{
    auto files = std::make_shared<FullDiskFiles>();
    ComPtr<IQvStudyStore> store(MakeComObject<CQvStudyStore>(files).Get());
    files->refuseCuts = true;
    auto study = RecordUntilTheDiskIsFull(*files, store.Get());
    ASSERT_TRUE(study);
    EXPECT_FALSE(study->SetRecording(false, {}));
    EXPECT_FALSE(study->GetWriteReport().keptWhole);
    EXPECT_EQ(
        study->GetWriteReport().failure,
        "Channel 1 holds 500 samples more than the other channels, of a hand-over they did not get: they "
        "could not be cut off. Not kept: 5 s of recording.");
}

// A disk out of room, out of inodes (ENOSPC too) or over the user's quota, or a file grown to the size this
// process may write: every write that finds no room says STG_E_MEDIUMFULL, and its reason names the disk.
class RefusingFiles final : public StudyFiles
{
public:
    int Open(const StudyFolder& folder, const std::string& name) override
    {
        return Noted(Refused(folder.PathOf(name), false) ? -1 : StudyFiles::Open(folder, name), name);
    }
    int OpenNew(const StudyFolder& folder, const std::string& name) override
    {
        return Noted(Refused(folder.PathOf(name), false) ? -1 : StudyFiles::OpenNew(folder, name), name);
    }
    int CreateNew(const StudyFolder& folder, const std::string& name) override
    {
        return Noted(Refused(folder.PathOf(name), false) ? -1 : StudyFiles::CreateNew(folder, name), name);
    }
    int ReopenForWriting(int* handle, const StudyFolder& folder, const std::string& name) override
    {
        const int failure = StudyFiles::ReopenForWriting(handle, folder, name);
        if (failure == 0)
            Noted(*handle, name);
        return failure;
    }
    void Close(int handle) override
    {
        m_names.erase(handle);
        StudyFiles::Close(handle);
    }
    int MakeFolder(const std::string& path) override
    {
        return Refused(path + "/", false) ? errno : StudyFiles::MakeFolder(path);
    }
    int Append(int handle, const void* data, std::size_t size) override
    {
        const auto named = m_names.find(handle);
        return named != m_names.end() && Refused(named->second, true)
                   ? error
                   : StudyFiles::Append(handle, data, size);
    }
    bool WriteAtomic(const StudyFolder& folder, const std::string& name, std::string_view text,
                     std::string* reason) override
    {
        if (!Refused(folder.PathOf(name), true))
            return StudyFiles::WriteAtomic(folder, name, text, reason);
        // As the system's atomic writer says it.
        *reason = "cannot write \"" + folder.PathOf(name) + "\": " + std::strerror(error);
        return false;
    }

    // The file whose name holds `refused` is not made (or, with `writes`, takes no bytes), with `error`.
    std::string refused;
    bool writes = false;
    int error = 0;

private:
    bool Refused(const std::string& path, bool write)
    {
        if (refused.empty() || write != writes || path.find(refused) == std::string::npos)
            return false;
        errno = error;
        return true;
    }
    int Noted(int handle, const std::string& name)
    {
        if (handle >= 0)
            m_names[handle] = name;
        return handle;
    }

    std::map<int, std::string> m_names;
};

TEST_F(StudyFullDiskTest, EveryWriteWithoutRoomSaysTheDiskIsFull)
{
    struct Path
    {
        const char* what;
        const char* refused;
        // The call that meets the refusal, on a study prepared by the one before it.
        std::function<HRESULT(RefusingFiles&, ComPtr<IQvStudyStore>*)> call;
        // The file is made, and its writes find no room.
        bool writes = false;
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
    // A study made with nothing refused, with a channel when asked, and opened again without the file
    // `removed` when one is named; the refusal holds from then on.
    const auto made =
        [&](RefusingFiles& files, ComPtr<IQvStudyStore>* store, bool channel, const char* removed = nullptr)
    {
        const std::string refused = std::exchange(files.refused, "");
        *store = fresh(files);
        bool ok = SUCCEEDED((*store)->Create(folder)) && (!channel || SUCCEEDED(createChannel(store->Get())));
        if (ok && removed)
        {
            // A value saved makes it a study of its own: a creation that confirmed nothing goes at its close.
            ok = SUCCEEDED((*store)->SetValue("Made", Variant("yes"))) && SUCCEEDED((*store)->Save()) &&
                 SUCCEEDED((*store)->Close()) &&
                 std::filesystem::remove(folder + "/" + removed);
            *store = fresh(files);
            ok = ok && SUCCEEDED((*store)->Open(folder));
        }
        files.refused = refused;
        return ok;
    };
    const auto commit = [](IQvStudyStore* store)
    {
        store->AddRecordedSeconds(1);
        return store->Commit();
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
             *store = fresh(files);
             return (*store)->Create(folder);
         },
         true},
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
        {"CreateChannel, a killed writer's samples set aside", ".cut.",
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
         { return made(files, store, false, "study.lock") ? commit(store->Get()) : E_UNEXPECTED; }},
        {"Commit, the journal gone", "study.journal",
         [&](RefusingFiles& files, ComPtr<IQvStudyStore>* store)
         { return made(files, store, false, "study.journal") ? commit(store->Get()) : E_UNEXPECTED; }},
        {"WriteSamples, the packet file gone", "channel001.packets",
         [&](RefusingFiles& files, ComPtr<IQvStudyStore>* store)
         {
             return made(files, store, true, "channel001.packets")
                        ? WriteFloats(ChannelAt(store->Get(), 1).Get(), {1})
                        : E_UNEXPECTED;
         }},
        {"WriteSamples", "channel001.f32",
         [&](RefusingFiles& files, ComPtr<IQvStudyStore>* store) {
             return made(files, store, true) ? WriteFloats(ChannelAt(store->Get(), 1).Get(), {1})
                                             : E_UNEXPECTED;
         },
         true},
        {"WritePacket", "channel001.packets",
         [&](RefusingFiles& files, ComPtr<IQvStudyStore>* store) {
             return made(files, store, true) ? ChannelAt(store->Get(), 1)->WritePacket(Variant(1.0))
                                             : E_UNEXPECTED;
         },
         true},
        {"Commit", "study.journal",
         [&](RefusingFiles& files, ComPtr<IQvStudyStore>* store)
         { return made(files, store, false) ? commit(store->Get()) : E_UNEXPECTED; },
         true},
        {"Save", "study.xml",
         [&](RefusingFiles& files, ComPtr<IQvStudyStore>* store)
         {
             if (!made(files, store, false))
                 return E_UNEXPECTED;
             (*store)->SetValue("Later", Variant("value"));
             return (*store)->Save();
         },
         true},
        {"a cut of what a commit counts", ".cut.",
         [&](RefusingFiles& files, ComPtr<IQvStudyStore>* store)
         {
             const ComPtr<IQvStoredChannel> channel =
                 made(files, store, true) ? ChannelAt(store->Get(), 1) : ComPtr<IQvStoredChannel>();
             if (!channel || FAILED(channel->SetSampleCount(100)) || FAILED(commit(store->Get())))
                 return E_UNEXPECTED;
             return channel->SetSampleCount(50);
         },
         true},
    };
    for (const int error : {ENOSPC, EDQUOT, EFBIG})
        for (const Path& path : paths)
        {
            SCOPED_TRACE(std::string(path.what) + ", " + std::strerror(error));
            std::filesystem::remove_all(home.Path() + "studies");
            RefusingFiles files;
            files.refused = path.refused;
            files.writes = path.writes;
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
// The study's last error is the last failure's own: a call that succeeds leaves none, a channel write that
// finds the disk full says so, and a failure of the study itself after it takes its place.
TEST_F(StudyFullDiskTest, TheLastErrorIsTheLastFailuresOwn)
{
    auto files = std::make_shared<FullDiskFiles>();
    ComPtr<IQvStudyStore> store(MakeComObject<CQvStudyStore>(files).Get());
    const ComPtr<IQvStoredChannel> channel = ChannelWith(store.Get(), 10);
    ASSERT_TRUE(channel) << LastError(store.Get());
    const std::pair<const char*, std::function<HRESULT()>> calls[] = {
        {"SetValue", [&] { return store->SetValue("Owner", Variant("first")); }},
        {"AddRecordedSeconds", [&] { return store->AddRecordedSeconds(1); }},
        {"Commit", [&] { return store->Commit(); }},
        {"Save", [&] { return store->Save(); }},
        {"WriteSamples",
         [&] {
             return WriteFloats(channel.Get(), {1, 2});
         }},
        {"WritePacket", [&] { return channel->WritePacket(Variant(1.0)); }},
        {"SetSampleCount", [&] { return channel->SetSampleCount(4); }},
    };
    for (const auto& [what, call] : calls)
    {
        EXPECT_EQ(call(), S_OK) << what;
        EXPECT_EQ(LastError(store.Get()), "") << what;
    }
    files->full = true;
    EXPECT_EQ(WriteFloats(channel.Get(), {3}), STG_E_MEDIUMFULL);
    const std::string written = LastError(store.Get());
    EXPECT_EQ(written.rfind("Channel 1 could not be written: ", 0), 0u) << written;
    EXPECT_NE(written.find("the study's disk is full"), std::string::npos) << written;
    EXPECT_EQ(WriteFloats(channel.Get(), {3}), STG_E_MEDIUMFULL);
    EXPECT_EQ(store->Save(), STG_E_MEDIUMFULL);
    const std::string saved = LastError(store.Get());
    EXPECT_EQ(saved.rfind("The study manifest could not be saved: ", 0), 0u) << saved;
    store->Close();
}

// Past a file-size limit a write fails with EFBIG where SIGXFSZ is ignored, and ends the program where it is
// not: the store's module has it ignored in any program that loads it, and the write says the disk is full.
TEST_F(StudyFullDiskTest, AWritePastTheFileSizeLimitSaysTheDiskIsFullAndTheProgramGoesOn)
{
    TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
    SecondProcess program(
        [&](SecondProcess& child)
        {
            // As a program that never heard of the signal, whatever this test program did before.
            std::signal(SIGXFSZ, SIG_DFL);
            ClassRegistry modules;
            std::string error;
            ComPtr<IQvStudyStore> store;
            if (!modules.LoadModule(TOLVANE_STUDYSTORE_MODULE, &error) ||
                FAILED(modules.CreateInstance(kStudyStoreProgId, &store)))
                ::_exit(2);
            const ComPtr<IQvStoredChannel> channel = ChannelWith(store.Get(), 0);
            if (!channel)
                ::_exit(2);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            child.Report(WriteFloats(channel.Get(), std::vector<float>(2048, 1.0f)));
            const std::string said = "the study's disk is full (" + std::string(std::strerror(EFBIG)) + ")";
            child.Report(LastError(store.Get()).find(said) != std::string::npos);
            store->Close();
        });
    std::int32_t written = 0;
    std::int32_t said = 0;
    EXPECT_TRUE(program.Next(&written)) << "the program ended in the write";
    EXPECT_EQ(written, STG_E_MEDIUMFULL);
    EXPECT_TRUE(program.Next(&said));
    EXPECT_EQ(said, 1) << "the last error names the full disk";
    EXPECT_TRUE(program.Finish());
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
    // A study whose journal and packet file are gone: writing it again has to make them.
    const std::string gone = disk + "/gone";
    {
        const auto first = MakeComObject<CQvStudyStore>();
        ASSERT_TRUE(CreateWithChannel(first.Get(), gone));
        ASSERT_EQ(first->Save(), S_OK);
        first->Close();
    }
    for (const char* name : {"/study.journal", "/channel001.packets"})
        ASSERT_TRUE(std::filesystem::remove(gone + name));
    ComPtr<IQvStudyStore> reopened;
    registry.CreateInstance(kStudyStoreProgId, &reopened);
    ASSERT_EQ(reopened->Open(gone), S_OK) << LastError(reopened.Get());
    // The manifests the saves replaced hold inodes until they are released.
    WaitForReplacedFiles();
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
    const std::pair<const char*, std::function<HRESULT()>> remade[] = {
        {"Commit",
         [&]
         {
             reopened->AddRecordedSeconds(1);
             return reopened->Commit();
         }},
        {"WriteSamples", [&] { return WriteFloats(ChannelAt(reopened.Get(), 1).Get(), {1}); }},
    };
    for (const auto& [what, write] : remade)
    {
        EXPECT_EQ(write(), STG_E_MEDIUMFULL) << what;
        EXPECT_NE(LastError(reopened.Get()).find("the study's disk is full"), std::string::npos)
            << what << ": " << LastError(reopened.Get());
    }
    made->Close();
}
// A disk with no room beyond what the journal reserved (while `full`), whose first journal write that holds
// `failing` takes only half of its bytes before it fails, as a failing disk may.
class HalfWrittenJournalFiles final : public NamedStudyFiles
{
public:
    int Reserve(int handle, std::int64_t offset, std::int64_t length) override
    {
        return full ? ENOSPC : NamedStudyFiles::Reserve(handle, offset, length);
    }
    int Append(int handle, const void* data, std::size_t size) override
    {
        const std::string_view text(static_cast<const char*>(data), size);
        if (NameOf(handle) != CQvStudyStore::kJournalName || text.find(failing) == std::string_view::npos ||
            !failOnce.exchange(false))
            return NamedStudyFiles::Append(handle, data, size);
        NamedStudyFiles::Append(handle, data, size / 2);
        return EIO;
    }

    std::string failing;
    std::atomic<bool> full = false;
    std::atomic<bool> failOnce = true;
};

// Whatever the journal writes, a commit's entry or the naming of what a full disk kept out of it, a write
// that fails partway leaves no part of it for the next entry to follow: once the disk takes writes again,
// the study opens whole and says nothing of damage.
TEST_F(StudyFullDiskTest, AJournalWriteThatFailsPartwayLeavesNoPartOfIt)
{
    const struct
    {
        const char* what;
        std::string failing;
        bool full;
        HRESULT failed;
    } cases[] = {
        {"a commit's entry", "Note 3 ", false, E_FAIL},
        {"the naming of what a full disk kept out", "<UNSTORED", true, STG_E_MEDIUMFULL},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const std::string study = folder + std::to_string(++n);
        auto files = std::make_shared<HalfWrittenJournalFiles>();
        files->failing = c.failing;
        const auto store = MakeComObject<CQvStudyStore>(files);
        ASSERT_EQ(store->Create(study), S_OK) << c.what;
        files->full = c.full;
        ComPtr<IQvStudyList> events;
        store->GetUserEvents(events.Put());
        std::int32_t notes = 0;
        HRESULT committed = S_OK;
        while (SUCCEEDED(committed) && notes < 100)
        {
            AddRecord(events.Get())
                ->SetValue("Text",
                           Variant("Note " + std::to_string(notes++) + " " + std::string(40000, 'x')));
            committed = store->Commit();
        }
        EXPECT_EQ(committed, c.failed) << c.what << ": " << LastError(store.Get());
        EXPECT_FALSE(files->failOnce) << c.what;
        files->full = false;
        ASSERT_EQ(store->Commit(), S_OK) << c.what << ": " << LastError(store.Get());
        const auto reader = MakeComObject<CQvStudyStore>();
        EXPECT_EQ(reader->Open(study), S_OK) << c.what << ": " << LastError(reader.Get());
        reader->GetUserEvents(events.Put());
        std::int32_t count = 0;
        events->Count(&count);
        EXPECT_EQ(count, notes) << c.what;
        reader->Close();
        store->Close();
    }
}

// A disk whose journal takes entries, once the disk is full, only into the room reserved for it, and gives
// that room back when the journal is cut; one of its writes fails partway.
class ReservedJournalFiles final : public NamedStudyFiles
{
public:
    int Reserve(int handle, std::int64_t offset, std::int64_t length) override
    {
        if (NameOf(handle) != CQvStudyStore::kJournalName)
            return NamedStudyFiles::Reserve(handle, offset, length);
        if (full)
            return ENOSPC;
        reservedEnd = std::max<std::int64_t>(reservedEnd, offset + length);
        return 0;
    }
    int Truncate(int handle, std::int64_t size) override
    {
        if (NameOf(handle) == CQvStudyStore::kJournalName)
            reservedEnd = std::min<std::int64_t>(reservedEnd, size);
        return NamedStudyFiles::Truncate(handle, size);
    }
    int Append(int handle, const void* data, std::size_t size) override
    {
        if (NameOf(handle) != CQvStudyStore::kJournalName)
            return NamedStudyFiles::Append(handle, data, size);
        const std::string_view text(static_cast<const char*>(data), size);
        if (text.find("failing") != std::string_view::npos && failOnce.exchange(false))
        {
            NamedStudyFiles::Append(handle, data, size / 2);
            return EIO;
        }
        if (full && Size(handle) + static_cast<std::int64_t>(size) > reservedEnd)
            return ENOSPC;
        return NamedStudyFiles::Append(handle, data, size);
    }

    std::atomic<bool> full = false;
    std::atomic<bool> failOnce = true;
    std::atomic<std::int64_t> reservedEnd = 0;
};

// A journal write that fails partway is cut off, and the cut gives back the room reserved beyond it: the
// journal reserves its room again, so that the entries that follow find it when the disk fills.
TEST_F(StudyFullDiskTest, AJournalWriteThatFailsPartwayReservesItsRoomAgain)
{
    auto files = std::make_shared<ReservedJournalFiles>();
    const auto store = MakeComObject<CQvStudyStore>(files);
    ASSERT_EQ(store->Create(folder), S_OK);
    ComPtr<IQvStudyList> events;
    store->GetUserEvents(events.Put());
    const auto note = [&](const char* text)
    {
        AddRecord(events.Get())->SetValue("Text", Variant(std::string(text)));
        return store->Commit();
    };
    ASSERT_EQ(note("first"), S_OK);
    ASSERT_EQ(note("failing"), E_FAIL);
    ASSERT_EQ(note("after the failure"), S_OK);
    files->full = true;
    EXPECT_EQ(note("on a full disk"), S_OK) << LastError(store.Get());
    store->Close();
    const auto reader = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reader->Open(folder), S_OK) << LastError(reader.Get());
    EXPECT_EQ(EventTexts(reader.Get()),
              (std::vector<std::string>{"first", "failing", "after the failure", "on a full disk"}));
}
} // namespace study_full_disk
