#include "components/studystore/QvStudyStore.h"
#include "platform/Files.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/testmain/ReplacedFiles.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
class StudyStoreFolderTest : public ::testing::Test
{
protected:
    std::string Folder(const char* name = "night") const { return home.Path() + "studies/" + name; }

    TempHome home;
};

// Plain files that let something happen at one step: before the next append, before a cut's copy is made,
// before the manifest is saved, or after it was read.
class SteppedFiles final : public StudyFiles
{
public:
    int Append(int handle, const void* data, std::size_t size) override
    {
        Meanwhile("append");
        return StudyFiles::Append(handle, data, size);
    }
    int CreateNew(const StudyFolder& folder, const std::string& name) override
    {
        Meanwhile("cut");
        return StudyFiles::CreateNew(folder, name);
    }
    bool WriteAtomic(const StudyFolder& folder, const std::string& name, std::string_view text,
                     std::string* error) override
    {
        Meanwhile("save");
        return StudyFiles::WriteAtomic(folder, name, text, error);
    }
    bool ReadText(const StudyFolder& folder, const std::string& name, std::string* text, std::string* error,
                  std::size_t maxBytes) override
    {
        const bool read = StudyFiles::ReadText(folder, name, text, error, maxBytes);
        Meanwhile("read");
        return read;
    }

    std::string step;
    std::function<void()> meanwhile;

private:
    void Meanwhile(const char* at)
    {
        if (meanwhile && step == at)
            std::exchange(meanwhile, nullptr)();
    }
};

// The names in `folder` of temporary files.
std::vector<std::string> TempFiles(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (const std::string name = entry.path().filename().string();
            name.find(".tmp-") != std::string::npos)
            names.push_back(name);
    return names;
}

struct StoredState
{
    std::string owner;
    std::int32_t seconds = -1;
    std::vector<float> samples;
    bool operator==(const StoredState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StoredState& state)
{
    out << state.owner << ", " << state.seconds << " s, samples";
    for (const float sample : state.samples)
        out << ' ' << sample;
    return out;
}

StoredState Reopened(const std::string& folder, std::shared_ptr<StudyFiles> files = DefaultStudyFiles())
{
    StoredState state;
    auto reader = MakeComObject<CQvStudyStore>(std::move(files));
    if (FAILED(reader->Open(folder)))
        return state;
    Variant owner;
    reader->GetValue("Owner", &owner);
    state.owner = owner.ToText();
    reader->GetRecordedSeconds(&state.seconds);
    if (const ComPtr<IQvStoredChannel> channel = ChannelAt(reader.Get(), 1))
        state.samples = ReadAll(channel.Get());
    return state;
}
} // namespace

TOLVANE_THREADED_SUITE(StudyStoreFolderTest);

// An archiver moves a study's folder aside while its writer saves, commits or cuts, and another program
// makes a new study at the old path. The write lands whole in the moved study, which reopens with it from
// its new path; the new study keeps its own manifest and commit; neither holds a temporary file.
TEST_F(StudyStoreFolderTest, AFolderMovedDuringAWriteTakesTheWriteWithIt)
{
    struct Case
    {
        const char* what;
        const char* step;
        std::function<HRESULT(CQvStudyStore*, IQvStoredChannel*)> write;
        StoredState moved;
    };
    const Case cases[] = {
        {"a save",
         "save",
         [](CQvStudyStore* store, IQvStoredChannel*)
         {
             store->SetValue("Owner", Variant("first, later"));
             return store->Save();
         },
         {"first, later", 0, {1, 2, 3}}},
        {"a commit",
         "append",
         [](CQvStudyStore* store, IQvStoredChannel*)
         {
             store->AddRecordedSeconds(30);
             return store->Commit();
         },
         {"first", 30, {1, 2, 3}}},
        {"a cut",
         "cut",
         [](CQvStudyStore*, IQvStoredChannel* channel) { return channel->SetSampleCount(1); },
         {"first", 0, {1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string aside = Folder("aside");
        std::filesystem::remove_all(Folder());
        std::filesystem::remove_all(aside);
        TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
        StudyCreatorInAnotherProgram second(Folder(), "second", {7}, 60);
        auto files = std::make_shared<SteppedFiles>();
        auto first = MakeComObject<CQvStudyStore>(files);
        const ComPtr<IQvStoredChannel> channel = CreateWithChannel(first.Get(), Folder());
        ASSERT_TRUE(channel);
        ASSERT_EQ(WriteFloats(channel.Get(), {1, 2, 3}), S_OK);
        first->SetValue("Owner", Variant("first"));
        ASSERT_EQ(first->Save(), S_OK);

        files->step = c.step;
        files->meanwhile = [&]
        {
            ASSERT_EQ(::rename(Folder().c_str(), aside.c_str()), 0);
            second.Create();
        };
        EXPECT_EQ(c.write(first.Get(), channel.Get()), S_OK) << LastError(first.Get());
        ASSERT_FALSE(files->meanwhile) << "the folder was moved during the write";
        first->Close();

        EXPECT_EQ(Reopened(aside), c.moved);
        EXPECT_EQ(Reopened(Folder()), (StoredState{"second", 60, {7}}));
        EXPECT_EQ(FilesNamed(Folder(), "channel001.f32.cut"), std::vector<std::string>{});
        EXPECT_EQ(TempFiles(aside), std::vector<std::string>{});
        EXPECT_EQ(TempFiles(Folder()), std::vector<std::string>{});
    }
}

// The first write after a read-only open is refused, saying why, once the folder that was read was moved
// away: nothing is written for a study that is now elsewhere, whatever its old path names now.
TEST_F(StudyStoreFolderTest, TheFirstWriteAfterAnOpenIsRefusedOnceTheFolderWasMoved)
{
    for (const bool replaced : {false, true})
    {
        SCOPED_TRACE(replaced ? "a new study in its place" : "nothing in its place");
        const std::string aside = Folder("aside");
        std::filesystem::remove_all(Folder());
        std::filesystem::remove_all(aside);
        {
            auto store = MakeComObject<CQvStudyStore>();
            const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), Folder());
            ASSERT_TRUE(channel);
            ASSERT_EQ(WriteFloats(channel.Get(), {1}), S_OK);
            store->SetValue("Owner", Variant("first"));
            ASSERT_EQ(store->Save(), S_OK);
        }
        auto reader = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(reader->Open(Folder()), S_OK);
        std::filesystem::rename(Folder(), aside);
        if (replaced)
        {
            auto second = MakeComObject<CQvStudyStore>();
            ASSERT_EQ(second->Create(Folder()), S_OK);
            second->SetValue("Owner", Variant("second"));
            ASSERT_EQ(second->Save(), S_OK);
        }
        reader->AddRecordedSeconds(60);
        EXPECT_EQ(reader->Commit(), STG_E_NOTCURRENT);
        EXPECT_NE(LastError(reader.Get()).find("was moved"), std::string::npos) << LastError(reader.Get());
        reader->Close();
        EXPECT_EQ(Reopened(aside), (StoredState{"first", 0, {1}}));
        if (replaced)
        {
            EXPECT_EQ(Reopened(Folder()), (StoredState{"second", 0, {}}));
        }
    }
}

namespace
{
// Plain files in which "study.lock" is moved aside, and a new file made under its name, just after the
// writer opened it.
class SwappedLockFiles final : public StudyFiles
{
public:
    int OpenNew(const StudyFolder& folder, const std::string& name) override
    {
        const int handle = StudyFiles::OpenNew(folder, name);
        if (name == StudyWriteLock::kFileName)
        {
            std::filesystem::rename(folder.PathOf(name), folder.PathOf("aside.lock"));
            std::FILE* file = std::fopen(folder.PathOf(name).c_str(), "wb");
            std::fclose(file);
        }
        return handle;
    }
};
} // namespace

// The lock a writer holds is that of the lock file in the folder it locked: a lock file whose name was
// taken by another file while it was being locked is refused, and nothing is written.
TEST_F(StudyStoreFolderTest, ALockFileReplacedWhileItIsLockedIsRefused)
{
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(Folder()), S_OK);
    }
    auto store = MakeComObject<CQvStudyStore>(std::make_shared<SwappedLockFiles>());
    ASSERT_EQ(store->Open(Folder()), S_OK);
    store->AddRecordedSeconds(60);
    EXPECT_EQ(store->Commit(), E_ACCESSDENIED);
    EXPECT_NE(LastError(store.Get()).find("changed while it was being locked"), std::string::npos)
        << LastError(store.Get());
    store->Close();
    EXPECT_EQ(Reopened(Folder()).seconds, 0);
}

namespace
{
// Plain files that kill the program at its next manifest save (leaving part of the save's temporary file)
// or in the middle of its next append.
class MidwayKilledFiles final : public StudyFiles
{
public:
    int Append(int handle, const void* data, std::size_t size) override
    {
        if (killAt == "append")
        {
            StudyFiles::Append(handle, data, size / 2);
            ::kill(::getpid(), SIGKILL);
        }
        return StudyFiles::Append(handle, data, size);
    }
    bool WriteAtomic(const StudyFolder& folder, const std::string& name, std::string_view text,
                     std::string* error) override
    {
        if (killAt == "save")
        {
            const int temp = ::openat(folder.handle, (name + ".tmp-Kill01").c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            StudyFiles::Append(temp, text.data(), text.size() / 2);
            ::kill(::getpid(), SIGKILL);
        }
        return StudyFiles::WriteAtomic(folder, name, text, error);
    }

    std::string killAt;
};
} // namespace

// A writer killed midway leaves a temporary file (a manifest save's, a cut's copy); a writer that takes the
// study at once removes it, however new it is: no live writer holds it. One a live writer holds stays.
TEST_F(StudyStoreFolderTest, AKilledWritersTemporaryFileGoesWhenTheNextWriterTakesTheStudyAtOnce)
{
    struct Case
    {
        const char* what;
        const char* killAt;
        std::function<void(CQvStudyStore*, IQvStoredChannel*)> write;
        const char* temp;
    };
    const Case cases[] = {
        {"a manifest save", "save", [](CQvStudyStore* store, IQvStoredChannel*) { store->Save(); },
         "study.xml.tmp-"},
        {"a cut", "append", [](CQvStudyStore*, IQvStoredChannel* channel) { channel->SetSampleCount(1); },
         "channel001.f32.cut.tmp-"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Folder());
        TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
        SecondProcess recorder(
            [&](SecondProcess& child)
            {
                auto files = std::make_shared<MidwayKilledFiles>();
                auto store = MakeComObject<CQvStudyStore>(files);
                const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), Folder());
                if (!channel || FAILED(WriteFloats(channel.Get(), {1, 2, 3})) || FAILED(store->Save()))
                    ::_exit(2);
                child.Report(S_OK);
                files->killAt = c.killAt;
                c.write(store.Get(), channel.Get());
                ::_exit(3);
            });
        std::int32_t result = 0;
        ASSERT_TRUE(recorder.Next(&result)) << "the recorder stopped early";
        EXPECT_FALSE(recorder.Finish()) << "killed";
        ASSERT_EQ(FilesNamed(Folder(), c.temp).size(), 1u) << "the killed writer left its temporary file";
        const std::string held = Folder() + "/channel001.packets.tmp-Live01";
        const int holder = ::open(held.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);

        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Open(Folder()), S_OK) << LastError(store.Get());
        store->AddRecordedSeconds(1);
        ASSERT_EQ(store->Commit(), S_OK) << LastError(store.Get());
        EXPECT_EQ(FilesNamed(Folder(), c.temp), std::vector<std::string>{});
        EXPECT_TRUE(std::filesystem::exists(held)) << "a temporary file a live writer holds stays";
        ::close(holder);
        store->Close();
        EXPECT_EQ(Reopened(Folder()).samples, (std::vector<float>{1, 2, 3}));
    }
}

// The code of a manifest that cannot be saved follows the system's error: a disk that is really full is a
// full disk; a pipe, a folder or a read-only file in the manifest's place is not, and stays as it is.
TEST_F(StudyStoreFolderTest, AManifestSaveOnARealFullDiskIsAFullDiskAndOnlyThen)
{
    struct Case
    {
        const char* what;
        std::function<void(const std::string& manifest)> spoil;
        HRESULT saves;
        std::filesystem::file_type stays;
    };
    const Case cases[] = {
        {"a pipe in its place",
         [](const std::string& manifest)
         {
             std::filesystem::remove(manifest);
             ASSERT_EQ(::mkfifo(manifest.c_str(), 0644), 0);
         },
         E_FAIL, std::filesystem::file_type::fifo},
        {"a folder in its place",
         [](const std::string& manifest)
         {
             std::filesystem::remove(manifest);
             std::filesystem::create_directory(manifest);
         },
         E_ACCESSDENIED, std::filesystem::file_type::directory},
        {"a read-only file", [](const std::string& manifest) { ::chmod(manifest.c_str(), 0444); },
         E_ACCESSDENIED, std::filesystem::file_type::regular},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string folder = Folder(c.what);
        std::string error;
        EXPECT_EQ(SaveOverSpoiledManifest(folder, c.spoil, &error), c.saves) << error;
        EXPECT_NE(error.find("could not be saved"), std::string::npos);
        const std::string manifest = folder + "/" + CQvStudyStore::kManifestName;
        EXPECT_EQ(std::filesystem::symlink_status(manifest).type(), c.stays);
        EXPECT_EQ(TempFiles(folder), std::vector<std::string>{});
    }

    // A small file system with no room for the next manifest; where none can be mounted, a child whose
    // files may not grow beyond a few bytes.
    const std::string small = Folder("small");
    std::filesystem::create_directories(small);
    const bool mounted = ::mount("tolvane-test", small.c_str(), "tmpfs", 0, "size=256k") == 0;
    const std::string folder = small + "/night";
    std::string before;
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(folder), S_OK);
        ASSERT_TRUE(ReadFileText(folder + "/" + CQvStudyStore::kManifestName, before));
    }
    if (mounted)
    {
        WaitForReplacedFiles();
        std::FILE* ballast = std::fopen((small + "/ballast").c_str(), "wb");
        const std::vector<char> block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), ballast) == block.size() &&
               std::fflush(ballast) == 0)
        {
        }
        std::fclose(ballast);
    }
    SecondProcess saver(
        [&](SecondProcess& child)
        {
            if (!mounted)
            {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{64, 64};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            auto store = MakeComObject<CQvStudyStore>();
            if (FAILED(store->Open(folder)))
                ::_exit(2);
            store->SetValue("Later", Variant(std::string(64 * 1024, 'x')));
            child.Report(store->Save());
            store->Close();
        });
    std::int32_t saved = 0;
    EXPECT_TRUE(saver.Next(&saved));
    EXPECT_TRUE(saver.Finish());
    EXPECT_EQ(saved, STG_E_MEDIUMFULL) << (mounted ? "tmpfs" : "file size limit");
    std::string after;
    EXPECT_TRUE(ReadFileText(folder + "/" + CQvStudyStore::kManifestName, after));
    EXPECT_EQ(after, before) << "the old manifest stays";
    EXPECT_EQ(TempFiles(folder), std::vector<std::string>{});
    if (mounted)
        ::umount2(small.c_str(), MNT_DETACH);
}

namespace
{
// Plain files whose cuts fail: the copy of what is cut cannot be made, or it cannot be named.
class FailingCutFiles final : public StudyFiles
{
public:
    int CreateNew(const StudyFolder& folder, const std::string& name) override
    {
        if (fail == "make")
        {
            errno = error;
            return -1;
        }
        return StudyFiles::CreateNew(folder, name);
    }
    int Rename(const StudyFolder& folder, const std::string& from, const std::string& to) override
    {
        return fail == "name" ? error : StudyFiles::Rename(folder, from, to);
    }

    std::string fail;
    int error = EIO;
};
} // namespace

// A cut that fails says why in the study's last error, naming the channel and the file, and cuts nothing;
// one that fails for a full disk says so, in its result too. The study's next failure is its own again.
TEST_F(StudyStoreFolderTest, AFailedCutSaysWhy)
{
    for (const int reason : {EIO, ENOSPC})
        for (const char* fail : {"make", "name"})
        {
            SCOPED_TRACE(std::string(fail) + " " + std::strerror(reason));
            std::filesystem::remove_all(Folder());
            auto files = std::make_shared<FailingCutFiles>();
            files->error = reason;
            auto store = MakeComObject<CQvStudyStore>(files);
            const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), Folder());
            ASSERT_TRUE(channel);
            ASSERT_EQ(WriteFloats(channel.Get(), {1, 2, 3}), S_OK);
            ASSERT_EQ(store->Save(), S_OK);
            files->fail = fail;
            EXPECT_EQ(channel->SetSampleCount(1), reason == ENOSPC ? STG_E_MEDIUMFULL : E_FAIL);
            const std::string error = LastError(store.Get());
            EXPECT_NE(error.find("Channel 1 could not be written"), std::string::npos) << error;
            EXPECT_NE(error.find("channel001.f32"), std::string::npos) << error;
            EXPECT_NE(error.find(StudyFileReason(reason)), std::string::npos) << error;
            EXPECT_EQ(ReadAll(channel.Get()), (std::vector<float>{1, 2, 3}));
            EXPECT_EQ(TempFiles(Folder()), std::vector<std::string>{});
            // Failed again, and then the study fails on its own: the last error is the study's.
            EXPECT_TRUE(FAILED(channel->SetSampleCount(1)));
            store->Close();
            EXPECT_EQ(store->Save(), E_UNEXPECTED);
            EXPECT_NE(LastError(store.Get()).find("was closed"), std::string::npos) << LastError(store.Get());
        }
}

// A study's folder moved while it is being opened, and a new study made at its old path: the open reads the
// journal and the channels of the study whose manifest it read, in the folder it opened.
TEST_F(StudyStoreFolderTest, AnOpenReadsEveryFileFromTheFolderItOpened)
{
    {
        auto store = MakeComObject<CQvStudyStore>();
        const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), Folder());
        ASSERT_TRUE(channel);
        ASSERT_EQ(WriteFloats(channel.Get(), {1, 2, 3}), S_OK);
        store->SetValue("Owner", Variant("first"));
        ASSERT_EQ(store->Save(), S_OK);
        store->AddRecordedSeconds(30);
        ASSERT_EQ(store->Commit(), S_OK);
    }
    auto files = std::make_shared<SteppedFiles>();
    files->step = "read";
    files->meanwhile = [&]
    {
        std::filesystem::rename(Folder(), Folder("aside"));
        auto second = MakeComObject<CQvStudyStore>();
        const ComPtr<IQvStoredChannel> own = CreateWithChannel(second.Get(), Folder());
        ASSERT_TRUE(own);
        ASSERT_EQ(WriteFloats(own.Get(), {7}), S_OK);
        second->AddRecordedSeconds(60);
        ASSERT_EQ(second->Commit(), S_OK);
    };
    EXPECT_EQ(Reopened(Folder(), files), (StoredState{"first", 30, {1, 2, 3}}));
    EXPECT_FALSE(files->meanwhile) << "the folder was moved during the open";
}

// A channel write that the study refuses says why in the study's last error, a cut as much as an append:
// the study's folder was moved, the study was closed, or another writer holds it. Nothing is written.
TEST_F(StudyStoreFolderTest, ARefusedChannelWriteLeavesItsReasonInTheStudysLastError)
{
    struct Case
    {
        const char* what;
        HRESULT refused;
        const char* reason;
        // Where the study is afterwards.
        const char* folder;
        // Makes the writes of `*channel` refused; the study to ask is `*store`.
        std::function<void(ComPtr<CQvStudyStore>* store, ComPtr<IQvStoredChannel>* channel)> refuse;
    };
    const Case cases[] = {
        {"its folder moved", STG_E_NOTCURRENT, "it was moved or replaced", "aside",
         [&](ComPtr<CQvStudyStore>*, ComPtr<IQvStoredChannel>*)
         { std::filesystem::rename(Folder(), Folder("aside")); }},
        {"it was closed", STG_E_REVERTED, "was closed", "night",
         [&](ComPtr<CQvStudyStore>* store, ComPtr<IQvStoredChannel>*) { (*store)->Close(); }},
        {"another writer holds it", STG_E_LOCKVIOLATION, "is being written by process", "night",
         [&](ComPtr<CQvStudyStore>* store, ComPtr<IQvStoredChannel>* channel)
         {
             *store = MakeComObject<CQvStudyStore>();
             ASSERT_EQ((*store)->Open(Folder()), S_OK);
             *channel = ChannelAt(store->Get(), 1);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Folder());
        std::filesystem::remove_all(Folder("aside"));
        const auto writer = MakeComObject<CQvStudyStore>();
        ComPtr<IQvStoredChannel> channel = CreateWithChannel(writer.Get(), Folder());
        ASSERT_TRUE(channel);
        ASSERT_EQ(WriteFloats(channel.Get(), {1, 2, 3}), S_OK);
        ASSERT_EQ(writer->Save(), S_OK);
        ComPtr<CQvStudyStore> store = writer;
        c.refuse(&store, &channel);
        ASSERT_TRUE(channel);
        const std::pair<const char*, std::function<HRESULT()>> writes[] = {
            {"SetSampleCount", [&] { return channel->SetSampleCount(1); }},
            {"WriteSamples", [&] { return WriteFloats(channel.Get(), {9}); }},
            {"WritePacket", [&] { return channel->WritePacket(Variant(1.0)); }},
        };
        for (const auto& [what, write] : writes)
        {
            EXPECT_EQ(write(), c.refused) << what;
            const std::string error = LastError(store.Get());
            EXPECT_EQ(error.rfind("Channel 1 could not be written: ", 0), 0u) << what << ": " << error;
            EXPECT_NE(error.find(c.reason), std::string::npos) << what << ": " << error;
        }
        const std::string files = Folder(c.folder) + "/channel001.";
        EXPECT_EQ(std::filesystem::file_size(files + "f32"), 3 * sizeof(float));
        EXPECT_EQ(std::filesystem::file_size(files + "packets"), 0u);
    }
}

// A study file that is its own user's link into another folder is written through the link: the link
// stays, and the file it names takes the samples, packets, journal entries and manifest.
TEST_F(StudyStoreFolderTest, AStudyFileThatIsTheUsersOwnLinkIsWrittenThroughIt)
{
    {
        auto store = MakeComObject<CQvStudyStore>();
        const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), Folder());
        ASSERT_TRUE(channel);
        ASSERT_EQ(WriteFloats(channel.Get(), {1, 2}), S_OK);
        ASSERT_EQ(store->Save(), S_OK);
    }
    const std::string elsewhere = home.Path() + "elsewhere/";
    std::filesystem::create_directories(elsewhere);
    const std::string names[] = {"study.xml", "study.journal", "channel001.f32", "channel001.packets"};
    for (const std::string& name : names)
    {
        std::filesystem::rename(Folder() + "/" + name, elsewhere + name);
        std::filesystem::create_symlink(elsewhere + name, Folder() + "/" + name);
    }
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Open(Folder()), S_OK) << LastError(store.Get());
        const ComPtr<IQvStoredChannel> channel = ChannelAt(store.Get(), 1);
        EXPECT_EQ(WriteFloats(channel.Get(), {3}), S_OK) << LastError(store.Get());
        EXPECT_EQ(channel->WritePacket(Variant(4.0)), S_OK) << LastError(store.Get());
        store->SetValue("Owner", Variant("linked"));
        EXPECT_EQ(store->Save(), S_OK) << LastError(store.Get());
        store->AddRecordedSeconds(60);
        EXPECT_EQ(store->Commit(), S_OK) << LastError(store.Get());
    }
    for (const std::string& name : names)
        EXPECT_TRUE(std::filesystem::is_symlink(Folder() + "/" + name)) << name;
    EXPECT_EQ(std::filesystem::file_size(elsewhere + "channel001.f32"), 3 * sizeof(float));
    EXPECT_EQ(std::filesystem::file_size(elsewhere + "channel001.packets"), 4u + 8u);
    EXPECT_GT(std::filesystem::file_size(elsewhere + "study.journal"), 0u) << "the commit after the save";
    EXPECT_EQ(Reopened(Folder()), (StoredState{"linked", 60, {1, 2, 3}}));
}
