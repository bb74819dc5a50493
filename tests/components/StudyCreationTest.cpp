#include "components/studystore/QvStudyStore.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

// How a study's creation ends when it does not finish, and what a new creation of its name finds.
// Named: the tests of this folder are built as one unit.
namespace study_creation
{
class StudyCreationTest : public ::testing::Test
{
protected:
    std::string Folder(const char* name = "night") const { return home.Path() + "studies/" + name; }

    TempHome home;
};

// The creation the program makes: the study, three channels, a save.
HRESULT CreateWithChannels(CQvStudyStore* store, const std::string& folder)
{
    HRESULT hr = store->Create(folder);
    ComPtr<IQvChannelList> channels;
    if (SUCCEEDED(hr))
        hr = store->GetChannels(channels.Put());
    for (int i = 0; i < 3 && SUCCEEDED(hr); ++i)
    {
        ComPtr<IQvStoredChannel> channel;
        hr = channels->CreateChannel(0, channel.Put());
    }
    return SUCCEEDED(hr) ? store->Save() : hr;
}

// A disk without inodes from the `failAt`th file made on (1 for the first): the file is not made (ENOSPC).
class InodeLimitFiles final : public StudyFiles
{
public:
    int OpenNew(const StudyFolder& folder, const std::string& name) override
    {
        return Full() ? -1 : StudyFiles::OpenNew(folder, name);
    }
    bool WriteAtomic(const StudyFolder& folder, const std::string& name, std::string_view text,
                     std::string* error) override
    {
        if (!Full())
            return StudyFiles::WriteAtomic(folder, name, text, error);
        *error = StudyFileReason(ENOSPC);
        return false;
    }

    int failAt = 0;
    int made = 0;

private:
    bool Full()
    {
        if (++made < failAt)
            return false;
        errno = ENOSPC;
        return true;
    }
};

TOLVANE_THREADED_SUITE(StudyCreationTest);

// A creation that runs out of inodes at any of its files (the lock, the journal, the first manifest, a
// channel's files, the last manifest) removes what it made, folder and all, once it is closed, and a new
// creation of the same name succeeds. A file that was in the folder before stays.
TEST_F(StudyCreationTest, ACreationWithoutRoomForAFileLeavesNothingAndTheNameIsFree)
{
    for (const bool folderBefore : {false, true})
        for (int failAt = 1; failAt <= 11; ++failAt)
        {
            SCOPED_TRACE((folderBefore ? "an empty folder there, file " : "file ") + std::to_string(failAt));
            std::filesystem::remove_all(home.Path() + "studies");
            if (folderBefore)
                std::filesystem::create_directories(Folder());
            auto files = std::make_shared<InodeLimitFiles>();
            files->failAt = failAt;
            auto failed = MakeComObject<CQvStudyStore>(files);
            const HRESULT hr = CreateWithChannels(failed.Get(), Folder());
            if (failAt > files->made)
            {
                EXPECT_EQ(hr, S_OK) << "every file was made";
                continue;
            }
            EXPECT_TRUE(FAILED(hr));
            failed->Close();
            EXPECT_EQ(std::filesystem::exists(Folder()), folderBefore);
            EXPECT_TRUE(!folderBefore || std::filesystem::is_empty(Folder()));

            auto again = MakeComObject<CQvStudyStore>();
            EXPECT_EQ(CreateWithChannels(again.Get(), Folder()), S_OK) << LastError(again.Get());
        }
}

// A folder whose handle cannot be had once it is made (no file handle left, say): the creation fails and
// leaves neither it nor the folders made with it.
TEST_F(StudyCreationTest, AFolderMadeButNotOpenedIsNotLeftBehind)
{
    class UnopenedFolderFiles final : public StudyFiles
    {
    public:
        bool OpenFolder(StudyFolder*, std::string* error) override
        {
            *error = "cannot open the study folder: " + StudyFileReason(EMFILE);
            return false;
        }
    };
    auto store = MakeComObject<CQvStudyStore>(std::make_shared<UnopenedFolderFiles>());
    EXPECT_EQ(store->Create(Folder()), E_FAIL);
    EXPECT_NE(LastError(store.Get()).find("Too many open files"), std::string::npos)
        << LastError(store.Get());
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "studies"));
}

// A disk that refuses one step of a creation: making a folder, opening the study's folder, or making a file.
// The step refused is the one of kind `step` whose folder path or file name ends with `name`.
class StepRefusingFiles final : public StudyFiles
{
public:
    int MakeFolder(const std::string& path) override
    {
        return Refused("make folder", path) ? ENOSPC : StudyFiles::MakeFolder(path);
    }
    bool OpenFolder(StudyFolder* folder, std::string* error) override
    {
        if (!Refused("open folder", folder->path))
            return StudyFiles::OpenFolder(folder, error);
        *error = "cannot open the study folder \"" + folder->path + "\": " + StudyFileReason(EMFILE);
        return false;
    }
    int OpenNew(const StudyFolder& folder, const std::string& name) override
    {
        if (!Refused("make file", name))
            return StudyFiles::OpenNew(folder, name);
        errno = ENOSPC;
        return -1;
    }
    bool WriteAtomic(const StudyFolder& folder, const std::string& name, std::string_view text,
                     std::string* error) override
    {
        if (!Refused("make file", name))
            return StudyFiles::WriteAtomic(folder, name, text, error);
        *error = StudyFileReason(ENOSPC);
        errno = ENOSPC;
        return false;
    }

    std::string step;
    std::string name;
    int refusals = 0;

private:
    bool Refused(const char* kind, const std::string& what)
    {
        const bool refused = step == kind && what.ends_with(name);
        refusals += refused ? 1 : 0;
        return refused;
    }
};

// Every file and folder under `root`, each with its content (empty for a folder).
std::map<std::string, std::string> Tree(const std::string& root)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        tree[entry.path().string()] = entry.is_directory() ? std::string() : ReadWholeFile(entry.path());
    return tree;
}

// A creation that fails at any of its steps (a folder, the folder's opening, the lock, the journal, the
// manifest, a channel's files) leaves nothing it made, the folders it made around the study's folder
// included, and removes nothing it did not make: folders that were there, and what is in them.
TEST_F(StudyCreationTest, ACreationThatFailsAtAnyStepRemovesEveryFolderItMadeAndNothingElse)
{
    struct Step
    {
        const char* what;
        const char* step;
        const char* name;
    };
    const Step steps[] = {
        {"the study's folder", "make folder", "/night"},
        {"a folder around it", "make folder", "/ward"},
        {"the study's folder opened", "open folder", "/night"},
        {"the lock", "make file", StudyWriteLock::kFileName},
        {"the journal", "make file", CQvStudyStore::kJournalName},
        {"the manifest", "make file", CQvStudyStore::kManifestName},
        {"a channel's samples", "make file", "channel002.f32"},
        {"a channel's packets", "make file", "channel003.packets"},
    };
    // What is there before of the study's path below "studies", "site/ward/night": empty folders, and files a
    // creation takes the folder with (an empty channel file a creation cut short left) but did not make.
    struct Layout
    {
        const char* what;
        std::vector<const char*> folders;
        std::vector<const char*> files = {};
    };
    const Layout layouts[] = {
        {"nothing of its path there", {}},
        {"a folder of its path there", {"site"}},
        {"the folder around it there", {"site", "site/ward"}},
        {"its folder there, empty", {"site", "site/ward", "site/ward/night"}},
        {"its folder there, with a file it did not make",
         {"site", "site/ward", "site/ward/night"},
         {"site/ward/night/channel009.f32"}},
    };
    const std::string root = home.Path() + "studies";
    for (const Layout& layout : layouts)
        for (const Step& step : steps)
        {
            SCOPED_TRACE(std::string(layout.what) + ", refused: " + step.what);
            std::filesystem::remove_all(root);
            std::filesystem::create_directories(root + "/other");
            home.WriteFile("studies/other/notes.txt", "kept");
            for (const char* folder : layout.folders)
                std::filesystem::create_directories(root + "/" + folder);
            for (const char* file : layout.files)
                home.WriteFile(std::string("studies/") + file, "");
            const auto before = Tree(root);
            auto files = std::make_shared<StepRefusingFiles>();
            files->step = step.step;
            files->name = step.name;
            auto store = MakeComObject<CQvStudyStore>(files);
            const HRESULT hr = CreateWithChannels(store.Get(), root + "/site/ward/night");
            store->Close();
            if (files->refusals == 0)
            {
                EXPECT_EQ(hr, S_OK) << "nothing was refused: the step was not the creation's";
                continue;
            }
            EXPECT_TRUE(FAILED(hr));
            EXPECT_EQ(Tree(root), before);
        }
}

// What the first creator did before it closed decides whether its folder holds a study: one confirmed commit,
// a save of anything, a sample handed over are kept and never taken over; a study closed before anything of
// it was confirmed is removed, and its name is free.
TEST_F(StudyCreationTest, OnlyAStudyOfWhichNothingWasConfirmedIsTakenOver)
{
    struct Case
    {
        const char* what;
        std::function<void(CQvStudyStore*)> write;
        bool kept;
    };
    const Case cases[] = {
        {"nothing", [](CQvStudyStore*) {}, false},
        {"a commit without a change", [](CQvStudyStore* store) { EXPECT_EQ(store->Commit(), S_OK); }, false},
        {"one confirmed commit",
         [](CQvStudyStore* store)
         {
             store->AddRecordedSeconds(1);
             EXPECT_EQ(store->Commit(), S_OK);
         },
         true},
        {"a save of a value",
         [](CQvStudyStore* store)
         {
             store->SetValue("Owner", Variant("first"));
             EXPECT_EQ(store->Save(), S_OK);
         },
         true},
        {"a sample handed over",
         [](CQvStudyStore* store)
         {
             ComPtr<IQvChannelList> channels;
             store->GetChannels(channels.Put());
             ComPtr<IQvStoredChannel> channel;
             ASSERT_EQ(channels->CreateChannel(0, channel.Put()), S_OK);
             EXPECT_EQ(WriteFloats(channel.Get(), {1}), S_OK);
         },
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home.Path() + "studies");
        {
            auto first = MakeComObject<CQvStudyStore>();
            ASSERT_EQ(first->Create(Folder()), S_OK);
            c.write(first.Get());
            first->Close();
        }
        EXPECT_EQ(std::filesystem::exists(Folder()), c.kept);
        const auto before = c.kept ? FilesNamed(Folder(), "") : std::vector<std::string>{};
        auto again = MakeComObject<CQvStudyStore>();
        EXPECT_EQ(again->Create(Folder()), c.kept ? STG_E_FILEALREADYEXISTS : S_OK);
        if (c.kept)
        {
            EXPECT_EQ(FilesNamed(Folder(), ""), before);
            auto reader = MakeComObject<CQvStudyStore>();
            EXPECT_TRUE(SUCCEEDED(reader->Open(Folder()))) << LastError(reader.Get());
        }
    }
}

// Plain files that kill the program at the `killAt`th step of a creation: making the folder, a file, a
// write, a cut or a sync. The folder is made before the step after it, so that a kill can fall between
// the folder and the lock.
class KillingFiles final : public StudyFiles
{
public:
    int MakeFolder(const std::string& path) override
    {
        Step();
        const int failure = StudyFiles::MakeFolder(path);
        Step();
        return failure;
    }
    int OpenNew(const StudyFolder& folder, const std::string& name) override
    {
        Step();
        return StudyFiles::OpenNew(folder, name);
    }
    int Append(int handle, const void* data, std::size_t size) override
    {
        Step();
        return StudyFiles::Append(handle, data, size);
    }
    int Truncate(int handle, std::int64_t size) override
    {
        Step();
        return StudyFiles::Truncate(handle, size);
    }
    bool WriteAtomic(const StudyFolder& folder, const std::string& name, std::string_view text,
                     std::string* error) override
    {
        Step();
        return StudyFiles::WriteAtomic(folder, name, text, error);
    }

    int killAt = 0;

private:
    void Step()
    {
        if (++m_steps == killAt)
            ::kill(::getpid(), SIGKILL);
    }
    int m_steps = 0;
};

// A program killed at any step of a creation never wedges the study's name: the next creation takes the
// folder, unless the killed creation had saved its channels (then the folder holds that study, and keeps it).
TEST_F(StudyCreationTest, ACreationKilledAtAnyStepNeverWedgesItsName)
{
    TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
    constexpr int kMaxSteps = 60;
    int killed = 0;
    for (int killAt = 1; killAt <= kMaxSteps; ++killAt)
    {
        SCOPED_TRACE("killed at step " + std::to_string(killAt));
        std::filesystem::remove_all(home.Path() + "studies");
        SecondProcess creator(
            [&](SecondProcess& child)
            {
                auto files = std::make_shared<KillingFiles>();
                files->killAt = killAt;
                auto store = MakeComObject<CQvStudyStore>(files);
                child.Report(CreateWithChannels(store.Get(), Folder()));
                files->killAt = 0;
                store->Close();
            });
        if (std::int32_t created = 0; creator.Next(&created))
        {
            EXPECT_EQ(created, S_OK) << "a creation that was not killed ended";
            break;
        }
        EXPECT_FALSE(creator.Finish()) << "killed";
        ++killed;
        const std::string manifest = Folder() + "/" + CQvStudyStore::kManifestName;
        const bool saved = std::filesystem::exists(manifest) &&
                           ReadWholeFile(manifest).find("<CHANNEL ") != std::string::npos;
        auto again = MakeComObject<CQvStudyStore>();
        EXPECT_EQ(CreateWithChannels(again.Get(), Folder()), saved ? STG_E_FILEALREADYEXISTS : S_OK)
            << LastError(again.Get());
    }
    EXPECT_GT(killed, 10) << "the creation has that many steps";
    EXPECT_LT(killed, kMaxSteps) << "a creation that was not killed ended";
}

// Files whose next write of the file `held` (its save, or an append to it) waits, inside the write, until the
// test lets it go on.
class HeldWriteFiles final : public NamedStudyFiles
{
public:
    bool WriteAtomic(const StudyFolder& folder, const std::string& name, std::string_view text,
                     std::string* error) override
    {
        Hold(name);
        return NamedStudyFiles::WriteAtomic(folder, name, text, error);
    }
    int Append(int handle, const void* data, std::size_t size) override
    {
        Hold(NameOf(handle));
        return NamedStudyFiles::Append(handle, data, size);
    }

    // Set before `holding`.
    std::string held;
    std::atomic<bool> holding = false;
    std::promise<void> inside;
    std::promise<void> goOn;

private:
    void Hold(const std::string& name)
    {
        if (!holding || name != held || !holding.exchange(false))
            return;
        inside.set_value();
        goOn.get_future().wait();
    }
};

// One thread of a writer is inside a save, a commit or a channel's write when another finds the study's
// folder moved (a cut), or when the study is closed: the writer keeps the lock until that write is out of the
// folder, so that no other writer takes the study meanwhile and has the write land on top of its own; once
// the write returned, another writer takes the study. (A close waits for a save or commit inside: they hold
// the study.)
TEST_F(StudyCreationTest, AWriterKeepsItsLockWhileOneOfItsWritesIsInside)
{
    struct Case
    {
        const char* what;
        std::string held;
        bool closes;
        std::function<HRESULT(CQvStudyStore*, IQvStoredChannel*)> write;
    };
    const auto save = [](CQvStudyStore* store, IQvStoredChannel*) { return store->Save(); };
    const auto commit = [](CQvStudyStore* store, IQvStoredChannel*) { return store->Commit(); };
    const auto samples = [](CQvStudyStore*, IQvStoredChannel* channel) {
        return WriteFloats(channel, {4, 5});
    };
    const auto packet = [](CQvStudyStore*, IQvStoredChannel* channel)
    { return channel->WritePacket(Variant(2.5)); };
    const std::string sampleFile = CQvStoredChannel::SampleFileName(1);
    const std::string packetFile = CQvStoredChannel::PacketFileName(1);
    const Case cases[] = {
        {"a save, the folder moved", CQvStudyStore::kManifestName, false, save},
        {"a commit, the folder moved", CQvStudyStore::kJournalName, false, commit},
        {"a sample write, the folder moved", sampleFile, false, samples},
        {"a packet write, the folder moved", packetFile, false, packet},
        {"a sample write, the study closed", sampleFile, true, samples},
        {"a packet write, the study closed", packetFile, true, packet},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home.Path() + "studies");
        auto files = std::make_shared<HeldWriteFiles>();
        auto store = MakeComObject<CQvStudyStore>(files);
        const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), Folder());
        ASSERT_TRUE(channel);
        ComPtr<IQvChannelList> channels;
        ComPtr<IQvStoredChannel> second;
        ASSERT_EQ(store->GetChannels(channels.Put()), S_OK);
        ASSERT_EQ(channels->CreateChannel(0, second.Put()), S_OK);
        ASSERT_EQ(WriteFloats(channel.Get(), {1, 2, 3}), S_OK);
        ASSERT_EQ(store->Save(), S_OK);
        store->SetValue("Owner", Variant("first"));
        files->held = c.held;
        files->holding = true;
        std::future<HRESULT> write =
            std::async(std::launch::async, [&] { return c.write(store.Get(), channel.Get()); });
        files->inside.get_future().wait();
        const std::string where = c.closes ? Folder() : Folder("moved");
        [&]
        {
            if (c.closes)
            {
                EXPECT_EQ(store->Close(), S_OK) << LastError(store.Get());
                EXPECT_EQ(WriteFloats(second.Get(), {9}), STG_E_REVERTED) << "nothing begins after the close";
            }
            else
            {
                std::filesystem::rename(Folder(), where);
                EXPECT_EQ(second->SetSampleCount(0), STG_E_NOTCURRENT) << "the cut finds the folder moved";
            }
            auto other = MakeComObject<CQvStudyStore>();
            ASSERT_EQ(other->Open(where), S_OK) << LastError(other.Get());
            other->AddRecordedSeconds(1);
            EXPECT_EQ(other->Commit(), STG_E_LOCKVIOLATION) << "the write is still inside the study";
            EXPECT_EQ(other->Save(), STG_E_LOCKVIOLATION) << "the write is still inside the study";
        }();
        files->goOn.set_value();
        EXPECT_EQ(write.get(), S_OK) << LastError(store.Get());

        auto later = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(later->Open(where), S_OK) << LastError(later.Get());
        later->SetValue("Owner", Variant("later"));
        later->AddRecordedSeconds(4);
        EXPECT_EQ(later->Commit(), S_OK) << LastError(later.Get());
        later->Close();
        auto reader = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(reader->Open(where), S_OK) << LastError(reader.Get());
        Variant owner;
        reader->GetValue("Owner", &owner);
        EXPECT_EQ(owner.ToText(), "later");
        std::int32_t seconds = 0;
        reader->GetRecordedSeconds(&seconds);
        EXPECT_EQ(seconds, 4);
        EXPECT_EQ(ReadAll(ChannelAt(reader.Get(), 1).Get()).size(), c.held == sampleFile ? 5u : 3u)
            << "the held samples landed before the later writer took the study";
    }
}
} // namespace study_creation
