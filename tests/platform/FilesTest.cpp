#include "platform/Files.h"
#include "platform/AddressSanitizer.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if !TOLVANE_ADDRESS_SANITIZER && !TOLVANE_THREAD_SANITIZER
namespace
{
// Told of each fsync the program makes while a test listens; the sanitizers keep their own fsync.
std::atomic<const std::function<void(int)>*> s_syncListener{nullptr};
} // namespace

// The program's own fsync comes before the C library's, which it then calls.
extern "C" int fsync(int handle)
{
    using Sync = int (*)(int);
    static const auto next = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
    if (const auto* listener = s_syncListener.load())
        (*listener)(handle);
    return next(handle);
}
#endif

using ::testing::HasSubstr;

namespace
{
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

bool HaveSetpriv()
{
    return ::access("/usr/bin/setpriv", X_OK) == 0 || ::access("/bin/setpriv", X_OK) == 0;
}

// Saves as another user than root: the helper under setpriv when the test runs as root (permission bits
// refuse nothing to root), the helper itself otherwise. The helper runs from a copy in `folder`, which that
// user may enter wherever the build folder lies; under ThreadSanitizer it runs without the run's options,
// whose suppressions file lies in the source folder, which that user may not read (the helper starts no
// thread).
bool SaveAsUser(const std::string& folder, const std::string& path, const std::string& content,
                std::string& error)
{
    const std::string helper = folder + "tolvane_save_file";
    std::error_code copied;
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    fs::copy_file(TOLVANE_SAVE_FILE, helper, fs::copy_options::overwrite_existing, copied);
    if (copied)
    {
        ADD_FAILURE() << "the helper could not be copied to " << helper << ": " << copied.message();
        return false;
    }
    ::chmod(helper.c_str(), 0755);
    const std::string user = std::to_string(kNobody);
    const std::string prefix = ::geteuid() == 0
                                   ? "setpriv --reuid=" + user + " --regid=" + user + " --clear-groups "
                                   : std::string();
    const std::string command =
        prefix + "env -u TSAN_OPTIONS '" + helper + "' '" + path + "' '" + content + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return false;
    error.clear();
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        error += buffer;
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "the save did not run: " << command;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The entries of a folder its own user may not read (a user other than root reads nothing where the read
// bit is off): read with the bit given for the moment, so that the folder stays as the case made it.
std::vector<std::string> EntriesOfClosedFolder(const std::string& folder)
{
    struct stat status = {};
    if (::stat(folder.c_str(), &status) != 0)
        return Entries(folder);
    ::chmod(folder.c_str(), status.st_mode | S_IRWXU);
    std::vector<std::string> names = Entries(folder);
    ::chmod(folder.c_str(), status.st_mode & 07777);
    return names;
}

// Makes a file look written `age` seconds ago.
void MakeOld(const std::string& path, int age)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - age, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A configuration folder that another user may reach and write.
class FilesFixture : public ::testing::Test
{
public:
    FilesFixture()
    {
        ::chmod(home.Path().c_str(), 0755);
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0777);
    }
    // A case that closed the folder to its own user (as a test that does not run as root does) leaves it
    // such that the home could not be removed.
    ~FilesFixture() { ::chmod(folder.c_str(), 0777); }

    std::string WriteOld(const std::string& name, mode_t mode, uid_t owner = 0) const
    {
        const std::string path = home.WriteFile("config/" + name, "old");
        ::chmod(path.c_str(), mode);
        if (::geteuid() == 0) [[maybe_unused]]
            const int changed = ::chown(path.c_str(), owner, owner);
        return path;
    }

protected:
    TempHome home;
    std::string folder = home.Path() + "config/";
};

struct SaveCase
{
    const char* what;
    // Makes what lies at the path and returns the path to save to.
    std::function<std::string(const FilesFixture&, const std::string& folder)> arrange;
    bool asUser;
    bool saved;
    const char* reason; // a part of the writer's reason when it refuses
    // The file is another user's than the one who saves: only root can make it so.
    bool othersFile = false;
};

class AtomicWriterTest : public FilesFixture, public ::testing::WithParamInterface<SaveCase>
{
public:
    static std::string Old(const FilesFixture& f, mode_t mode, uid_t owner = 0)
    {
        return f.WriteOld("Adult.xml", mode, owner);
    }
};
} // namespace

TOLVANE_THREADED_SUITE(AtomicWriterTest);

TEST_P(AtomicWriterTest, SavesWholeOrLeavesWhatWasThere)
{
    const SaveCase& c = GetParam();
    if (c.asUser && ::geteuid() == 0 && !HaveSetpriv())
        GTEST_SKIP() << "setpriv is not installed: there is no other user to save as";
    if (c.asUser && ::geteuid() == 0 && !FolderClosedToOthers(folder).empty())
        GTEST_SKIP() << "another user may not enter " << FolderClosedToOthers(folder) << " to save there";
    if (c.othersFile && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give the file to another user than the one who saves";
    const std::string path = c.arrange(*this, folder);
    struct stat before = {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    const std::vector<std::string> entries = EntriesOfClosedFolder(folder);

    std::string error;
    const bool saved = c.asUser ? SaveAsUser(home.Path() + "bin/", path, "new", error)
                                : WriteFileAtomic(path, "new", &error);
    ::chmod(folder.c_str(), 0777);
    EXPECT_EQ(saved, c.saved) << error;
    struct stat after = {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    if (saved)
    {
        EXPECT_EQ(ReadWholeFile(path), "new");
        EXPECT_EQ(after.st_mode, before.st_mode) << "the replaced file keeps its permissions";
        if (!c.asUser)
        {
            EXPECT_EQ(after.st_uid, before.st_uid) << "and its owner, where the system lets us give it";
        }
    }
    else
    {
        EXPECT_THAT(error, HasSubstr(c.reason));
        EXPECT_THAT(error, HasSubstr(path));
        EXPECT_EQ(after.st_ino, before.st_ino) << "what was there stays, not a copy";
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        if (S_ISREG(before.st_mode))
        {
            EXPECT_EQ(ReadWholeFile(path), "old");
        }
    }
    EXPECT_EQ(EntriesOfClosedFolder(folder), entries) << "no temporary file is left";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Targets, AtomicWriterTest,
    ::testing::Values(
        SaveCase{"a plain file", [](auto& f, auto&) { return AtomicWriterTest::Old(f, 0640); }, false, true, ""},
        SaveCase{"read-only for everybody, saved by root",
                 [](auto& f, auto&) { return AtomicWriterTest::Old(f, 0444); }, false, false, "is read-only"},
        SaveCase{"read-only for everybody, saved by its owner",
                 [](auto& f, auto&) { return AtomicWriterTest::Old(f, 0444, kNobody); }, true, false, "is read-only"},
        SaveCase{"another user's file in a folder everybody may write",
                 [](auto& f, auto&) { return AtomicWriterTest::Old(f, 0644); }, true, false, "is read-only", true},
        SaveCase{"another user's file the user may write",
                 [](auto& f, auto&) { return AtomicWriterTest::Old(f, 0666); }, true, true, "", true},
        SaveCase{"a folder that takes no new file",
                 [](auto& f, auto& folder) { const std::string p = AtomicWriterTest::Old(f, 0666); ::chmod(folder.c_str(), 0555); return p; },
                 true, false, "cannot create a temporary file"},
        SaveCase{"a folder the user may write but not read",
                 [](auto& f, auto& folder) { const std::string p = AtomicWriterTest::Old(f, 0666); [[maybe_unused]] const int owned = ::chown(folder.c_str(), kNobody, kNobody); ::chmod(folder.c_str(), 0300); return p; },
                 true, true, ""},
        SaveCase{"a folder in the file's place",
                 [](auto&, auto& folder) { fs::create_directory(folder + "Adult.xml"); return folder + "Adult.xml"; },
                 false, false, "is a folder"},
        SaveCase{"a loop of links",
                 [](auto&, auto& folder) { fs::create_symlink("b.xml", folder + "a.xml"); fs::create_symlink("a.xml", folder + "b.xml"); return folder + "a.xml"; },
                 false, false, "cannot follow the link"}),
    [](const ::testing::TestParamInfo<SaveCase>& info) {
        std::string name = info.param.what;
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });
// clang-format on

TOLVANE_THREADED_SUITE(FilesFixture);

TEST_F(FilesFixture, ASaveThroughALinkReplacesTheFileItNamesAndTheLinkStays)
{
    // The shared file lies in another folder; the configuration folder holds links to it.
    const std::string shared = home.Path() + "shared/";
    fs::create_directories(shared);
    struct Case
    {
        const char* what;
        std::string link;   // in the configuration folder
        std::string points; // the link's text
        std::string target; // the file it names in the end
        bool targetExists;
    };
    const Case cases[] = {
        {"relative", "Relative.xml", "../shared/Adult.xml", shared + "Adult.xml", true},
        {"absolute", "Absolute.xml", shared + "Child.xml", shared + "Child.xml", true},
        {"a link to a link", "Chain.xml", "Relative.xml", shared + "Adult.xml", true},
        {"to a file not there yet", "Dangling.xml", "../shared/New.xml", shared + "New.xml", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.targetExists)
        {
            std::ofstream(c.target) << "old";
            ::chmod(c.target.c_str(), 0640);
        }
        const std::string link = folder + c.link;
        fs::create_symlink(c.points, link);
        std::string error;
        ASSERT_TRUE(WriteFileAtomic(link, "new " + c.link, &error)) << error;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link).string(), c.points);
        EXPECT_EQ(ReadWholeFile(c.target), "new " + c.link);
        if (c.targetExists)
        {
            EXPECT_EQ(fs::status(c.target).permissions(), fs::perms(0640));
        }
    }
    for (const std::string& name : Entries(shared))
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    EXPECT_THAT(Entries(folder),
                ::testing::ElementsAre("Absolute.xml", "Chain.xml", "Dangling.xml", "Relative.xml"));
}

// In a folder that others may write too (sticky, as /tmp), a link is followed only when it belongs to the
// saving user or to root: another user's link would have the save replace a file of the planter's choice.
TEST_F(FilesFixture, ASaveFollowsOnlyLinksOfItsOwnUserOrOfRoot)
{
    if (::geteuid() != 0 || !HaveSetpriv())
        GTEST_SKIP() << "links of another user need root to make them and setpriv to save as that user";
    if (!FolderClosedToOthers(folder).empty())
        GTEST_SKIP() << "another user may not enter " << FolderClosedToOthers(folder) << " to save there";
    ::chmod(folder.c_str(), 01777);
    const std::string outside = home.Path() + "outside/";
    fs::create_directories(outside);
    ::chmod(outside.c_str(), 0777);
    struct Case
    {
        const char* what;
        std::vector<uid_t> links; // owners of the chain of links, from the one saved through to the last
        bool asUser;              // saved by nobody, else by root
        int refused;              // index of the link refused; -1 when the save goes through
    };
    const Case cases[] = {
        {"root through another user's link", {kNobody}, false, 0},
        {"root through its own link to another user's link", {0, kNobody}, false, 1},
        {"the user through root's link", {0}, true, -1},
        {"the user through its own link", {kNobody}, true, -1},
        {"the user through root's link to its own", {0, kNobody}, true, -1},
    };
    int number = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string target = outside + "Target" + std::to_string(++number) + ".xml";
        std::ofstream(target) << "old";
        ::chmod(target.c_str(), 0666);
        std::vector<std::string> links;
        for (std::size_t i = 0; i < c.links.size(); ++i)
            links.push_back(folder + "Link" + std::to_string(number) + "-" + std::to_string(i) + ".xml");
        for (std::size_t i = 0; i < links.size(); ++i)
        {
            fs::create_symlink(i + 1 < links.size() ? links[i + 1] : target, links[i]);
            ASSERT_EQ(::lchown(links[i].c_str(), c.links[i], c.links[i]), 0);
        }
        std::string error;
        const bool saved = c.asUser ? SaveAsUser(home.Path() + "bin/", links[0], "new", error)
                                    : WriteFileAtomic(links[0], "new", &error);
        EXPECT_EQ(saved, c.refused < 0) << error;
        EXPECT_EQ(ReadWholeFile(target), c.refused < 0 ? "new" : "old");
        if (c.refused >= 0)
        {
            EXPECT_THAT(error, HasSubstr("the link \"" + links[static_cast<std::size_t>(c.refused)] + "\""));
            EXPECT_THAT(error, HasSubstr("another user"));
        }
        for (const std::string& link : links)
            EXPECT_TRUE(fs::is_symlink(link)) << link;
    }
    for (const std::string& name : Entries(outside))
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

TEST_F(FilesFixture, AFullFileSystemFailsTheSaveAndKeepsTheOldFile)
{
    const std::string small = home.Path() + "small/";
    fs::create_directories(small);
    if (::geteuid() != 0 || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here";
    struct Unmount
    {
        std::string folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmount{small};
    const std::string path = small + "Adult.xml";
    std::ofstream(path) << "old";
    const std::string filler = small + "filler";
    {
        std::ofstream fill(filler, std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size())))
        {
        }
    }
    std::string error;
    EXPECT_FALSE(WriteFileAtomic(path, std::string(8192, 'n'), &error));
    EXPECT_THAT(error, HasSubstr(path));
    EXPECT_EQ(ReadWholeFile(path), "old");
    EXPECT_THAT(Entries(small), ::testing::ElementsAre("Adult.xml", "filler"));

    fs::remove(filler);
    EXPECT_TRUE(WriteFileAtomic(path, std::string(8192, 'n'), &error)) << error;
    EXPECT_EQ(ReadWholeFile(path), std::string(8192, 'n'));
}

// A save is durable only once its folder holds the new name on the disk: the folder is synced after the
// rename, not only the file before it.
TEST_F(FilesFixture, ASaveSyncsItsFolderOnceTheNewNameIsInIt)
{
#if TOLVANE_ADDRESS_SANITIZER || TOLVANE_THREAD_SANITIZER
    GTEST_SKIP() << "the sanitizers' own fsync is not listened to";
#else
    const std::string folder = home.Path() + "synced/";
    fs::create_directories(folder);
    std::ofstream(folder + "Adult.xml") << "old";
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(handle, 0);
    // What the file held at each sync of a folder.
    std::vector<std::string> heldAtFolderSync;
    const std::function<void(int)> listener = [&](int synced)
    {
        struct stat info = {};
        if (::fstat(synced, &info) == 0 && S_ISDIR(info.st_mode))
            heldAtFolderSync.push_back(ReadWholeFile(folder + "Adult.xml"));
    };
    s_syncListener = &listener;
    std::string error;
    const bool saved = WriteFileAtomicAt(handle, "Adult.xml", "new", &error, folder + "Adult.xml");
    s_syncListener = nullptr;
    ::close(handle);
    ASSERT_TRUE(saved) << error;
    EXPECT_THAT(heldAtFolderSync, ::testing::Contains("new"));
#endif
}

TEST_F(FilesFixture, TemporaryFilesOfKilledSavesGoFromAFolderAndItsSubFolders)
{
    struct Case
    {
        const char* name;
        bool old;
        bool locked; // a save still writing it
        bool removed;
    };
    const Case cases[] = {
        {"a.xml.tmp-Ab12Cd", true, false, true},
        {"b.pol.xml.tmp-Zz99yY", true, false, true},
        {"sub/c.xml.tmp-Qw12Er", true, false, true},
        {"sub/deeper/d.xml.tmp-Ty34Ui", true, false, false}, // below the depth asked for
        {"e.xml.tmp-Ef34Gh", true, true, false},
        {"f.xml.tmp-Ij56Kl", false, false, false},
        {"g.xml.tmp-Qr90Stu", true, false, false},
        {"h.xml.tmp-Qr-0St", true, false, false},
        {"i.xml.bak", true, false, false},
        {".tmp-Ab12Cd", true, false, false},
    };
    std::vector<int> held;
    for (const Case& c : cases)
    {
        const std::string path = home.WriteFile("config/" + std::string(c.name), "partial");
        if (c.old)
            MakeOld(path, 3600);
        if (c.locked)
        {
            held.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            ::flock(held.back(), LOCK_EX);
        }
    }
    EXPECT_EQ(RemoveStaleTempFiles(folder, 1), 3);
    for (const Case& c : cases)
        EXPECT_NE(fs::exists(folder + c.name), c.removed) << c.name;
    for (const int fd : held)
        ::close(fd);
    EXPECT_EQ(RemoveStaleTempFiles(home.Path() + "missing/"), 0);
}

TEST_F(FilesFixture, ReadsRefuseFilesOverTheirLimitBeforeReadingThem)
{
    struct Case
    {
        const char* what;
        std::string path;
        std::size_t limit;
        bool read;
        const char* reason;
    };
    const std::string exact = home.WriteFile("exact.xml", std::string(4096, 'a'));
    // A gigabyte that takes no room: reading it would need a gigabyte of memory.
    const std::string huge = home.WriteFile("huge.xml", "<TOLVANE>");
    ASSERT_EQ(::truncate(huge.c_str(), 1LL << 30), 0);
    const Case cases[] = {
        {"at the limit", exact, 4096, true, ""},
        {"one byte over it", exact, 4095, false, "is 4096 bytes long; files over 4095 bytes are not read"},
        {"a gigabyte", huge, 16u << 20, false, "is 1024 MB long; files over 16 MB are not read"},
        {"a device without end", "/dev/zero", 1u << 20, false, "is more than 1 MB long; files over 1 MB"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string content = "unchanged";
        std::string error;
        EXPECT_EQ(ReadFileText(c.path, content, &error, c.limit), c.read) << error;
        if (!c.read)
        {
            EXPECT_THAT(error, HasSubstr(c.reason));
            EXPECT_EQ(content, "unchanged");
        }
    }
}

TEST_F(FilesFixture, AReadThatRunsOutOfMemoryFailsWithItsReason)
{
#if TOLVANE_ADDRESS_SANITIZER || TOLVANE_THREAD_SANITIZER
    // The sanitizers' allocators end the process when an address-space limit refuses them memory, rather than
    // failing the allocation; the plain build runs this test.
    GTEST_SKIP() << "an address-space limit cannot be tried under the sanitizers";
#endif
    const std::string huge = home.WriteFile("huge.xml", "<TOLVANE>");
    ASSERT_EQ(::truncate(huge.c_str(), 1LL << 30), 0);
    // In a child with little memory, as a machine that is short of it: the read must fail, not abort.
    const pid_t child = ::fork();
    if (child == 0)
    {
        const rlimit little = {256u << 20, 256u << 20};
        ::setrlimit(RLIMIT_AS, &little);
        std::string content;
        std::string error;
        const bool read = ReadFileText(huge, content, &error);
        ::_exit(read ? 1 : error.find("not enough memory") == std::string::npos ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the read aborted";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FilesFixture, AStampTellsAnotherVersionOfAFile)
{
    const std::string path = home.WriteFile("config/Adult.xml", "one");
    const FileStamp first = StampFile(path);
    EXPECT_TRUE(first.exists);
    EXPECT_TRUE(first.SameContent(StampFile(path)));
    ::chmod(path.c_str(), 0600);
    EXPECT_TRUE(first.SameContent(StampFile(path))) << "a change of mode alone is no change of content";
    ASSERT_TRUE(WriteFileAtomic(path, "two"));
    EXPECT_FALSE(first.SameContent(StampFile(path))) << "another save gives another file";
    const FileStamp saved = StampFile(path);
    MakeOld(path, 60);
    EXPECT_FALSE(saved.SameContent(StampFile(path))) << "an edit in place changes the modification time";
    EXPECT_FALSE(StampFile(home.Path() + "missing.xml").exists);
}
