// Where the program's local sockets lie: a path that fits an address whatever the folders it is given, and
// folders that go with the last socket in them.
#include "platform/RuntimeFolder.h"
#include "platform/com/Apartment.h"
#include "platform/com/LocalServer.h"
#include "tests/testmain/LogCapture.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"
#include "tests/testmain/WaitFor.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

const std::string kUserFolder = FallbackRuntimeFolderName();

bool IsPrivate(const std::string& folder)
{
    struct stat info = {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 077) == 0;
}

// Whether a lock on the file `inode` waits (the kernel's lock list marks a waiter with "->").
bool LockWaitsOn(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    const std::string wanted = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find(wanted) != std::string::npos)
            return true;
    return false;
}

// A short folder of the test's own that stands for "/tmp/" too, so that nothing is made outside it.
class RuntimeFolderTest : public ::testing::Test
{
protected:
    RuntimeFolderTest() { SetSystemTemporaryFolderForTest(root.Path()); }
    ~RuntimeFolderTest() override { SetSystemTemporaryFolderForTest({}); }

    ShortTempFolder root;
};

TOLVANE_THREADED_SUITE(RuntimeFolderTest);

// The automation server listens whatever the folders it is given: its socket's path fits an address, in
// the runtime folder, the data home or a temporary folder short enough, and the folder it made goes when
// the server stops listening. A runtime folder of the system stays.
TEST_F(RuntimeFolderTest, TheLocalServerListensWhateverTheFoldersAndLeavesNoFolderItMade)
{
    const std::string runtime = root.Path() + "xdg/";
    const std::string longRuntime = root.Path() + std::string(40, 'r') + "/";
    const std::string home = root.Path() + "home/";
    const std::string deepHome = root.Path() + std::string(60, 'd') + "/";
    const std::string temp = root.Path() + "tmp/";
    const std::string longTemp = root.Path() + std::string(200, 'l') + "/";
    for (const std::string& folder : {runtime, longRuntime, temp})
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
    struct Case
    {
        const char* what;
        std::string runtime; // empty: none
        std::string home;
        std::string temp;
        std::string folder; // where the socket is
    };
    const Case cases[] = {
        {"a private runtime folder", runtime, deepHome, longTemp, runtime},
        {"a runtime folder too long", longRuntime, home, temp, home + "run/"},
        {"a data home too deep", "", deepHome, temp, temp + kUserFolder},
        {"a temporary folder too long as well", longRuntime, deepHome, longTemp, root.Path() + kUserFolder},
    };
    ComApartment apartment(ApartmentKind::Queue);
    ClassRegistry registry;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const ScopedVariable runtimeVariable("XDG_RUNTIME_DIR",
                                             c.runtime.empty() ? nullptr : c.runtime.c_str());
        const ScopedVariable homeVariable("TOLVANE_HOME", c.home.c_str());
        const ScopedVariable tempVariable("TMPDIR", c.temp.c_str());
        LocalServer server(registry, {});
        std::string error;
        ASSERT_TRUE(server.Start(&error)) << error;
        EXPECT_EQ(server.SocketPath().rfind(c.folder, 0), 0u) << server.SocketPath();
        EXPECT_LE(server.SocketPath().size(), kMaxSocketPath) << server.SocketPath();
        EXPECT_TRUE(IsPrivate(c.folder));
        server.Stop();
        EXPECT_FALSE(fs::exists(server.SocketPath()));
        EXPECT_EQ(fs::exists(c.folder), c.folder == c.runtime) << c.folder;
    }
    EXPECT_TRUE(fs::exists(root.Path()));
}

// The folders of a socket stay while any socket in them is held and go with the last, the deepest first;
// one that holds anything else stays, and the base never goes.
TEST_F(RuntimeFolderTest, ASocketsFoldersGoWithTheLastSocketInThem)
{
    const std::string user = root.Path() + kUserFolder;
    const std::string instances = user + "instances-1/";
    const SocketPath first = SocketPathUnder(root.Path(), kUserFolder + "instances-1/first");
    const SocketPath second = first.Sibling("second");
    ASSERT_EQ(second.Text(), instances + "second");
    SocketFolderHold firstHold;
    SocketFolderHold secondHold;
    ASSERT_TRUE(firstHold.Take(first));
    ASSERT_TRUE(secondHold.Take(second));
    EXPECT_TRUE(IsPrivate(user));
    EXPECT_TRUE(IsPrivate(instances));

    firstHold.Release();
    EXPECT_TRUE(fs::exists(instances)) << "the second socket holds them";
    secondHold.Release();
    EXPECT_FALSE(fs::exists(user));
    EXPECT_TRUE(fs::exists(root.Path()));

    // A socket file left by a program that was killed keeps its folder.
    ASSERT_TRUE(firstHold.Take(first));
    ASSERT_TRUE(std::ofstream(instances + "left").good());
    firstHold.Release();
    EXPECT_TRUE(fs::exists(instances + "left"));
    ASSERT_TRUE(fs::remove(instances + "left"));
    ASSERT_TRUE(firstHold.Take(first)) << "taken again";
    firstHold.Release();
    EXPECT_FALSE(fs::exists(user));

    // A socket directly in the base holds no folder, and the base must be private.
    const SocketPath inBase = SocketPathUnder(user, "server");
    EXPECT_FALSE(firstHold.Take(inBase)) << "no such folder";
    ASSERT_EQ(::mkdir(user.c_str(), 0755), 0);
    std::string error;
    EXPECT_FALSE(firstHold.Take(inBase, &error));
    EXPECT_NE(error.find("may be entered by other users"), std::string::npos) << error;
    ASSERT_EQ(::chmod(user.c_str(), 0700), 0);
    ASSERT_TRUE(firstHold.Take(inBase));
    firstHold.Release();
    EXPECT_TRUE(fs::exists(user)) << "the base stays";
}

// A program that removes the folder while another is about to hold it (it was there when the other opened
// it) does not leave the other without one: the other makes it anew.
TEST_F(RuntimeFolderTest, AFolderRemovedWhileItIsTakenIsMadeAgain)
{
    const std::string user = root.Path() + kUserFolder;
    ASSERT_EQ(::mkdir(user.c_str(), 0700), 0);
    // Here the test is the other program, holding the folder for its removal.
    const int removing = ::open(user.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(removing, LOCK_EX), 0);
    struct stat before = {};
    ASSERT_EQ(::fstat(removing, &before), 0);

    SocketFolderHold hold;
    bool taken = false;
    std::thread taker([&] { taken = hold.Take(SocketPathUnder(root.Path(), kUserFolder + "socket")); });
    const bool waited = WaitFor([&] { return LockWaitsOn(before.st_ino); });
    ASSERT_EQ(::rmdir(user.c_str()), 0);
    ::close(removing);
    taker.join();
    ASSERT_TRUE(waited) << "the hold waited for the removal";

    EXPECT_TRUE(taken);
    EXPECT_TRUE(IsPrivate(user)) << "made anew";
    hold.Release();
    EXPECT_FALSE(fs::exists(user));
}
// A program started where XDG_RUNTIME_DIR is not set gives the toolkit its own private runtime folder, the
// one its sockets take: the toolkit neither warns nor makes one of its own in the temporary folder. One that
// is set stays as it is.
TEST_F(RuntimeFolderTest, AProgramWithoutARuntimeFolderGivesTheToolkitItsOwn)
{
    const TempHome home;
    {
        // The folder the sockets take where XDG_RUNTIME_DIR is not set, as the test's own may be.
        const ScopedVariable unset("XDG_RUNTIME_DIR", nullptr);
        const std::string own = PrivateRuntimeFolder();
        ASSERT_FALSE(own.empty());
        UsePrivateRuntimeFolderWhenUnset();
        const char* given = std::getenv("XDG_RUNTIME_DIR");
        ASSERT_NE(given, nullptr);
        EXPECT_EQ(std::string(given) + "/", own);
        EXPECT_TRUE(IsPrivate(given));
        const LogCapture log;
        EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString() + "/", own);
        EXPECT_TRUE(log.Lines().empty()) << log.Lines().front().second;
        EXPECT_EQ(PrivateRuntimeFolder(), own) << "the sockets stay where they were";
    }
    const ScopedVariable set("XDG_RUNTIME_DIR", "/run/user/4711");
    UsePrivateRuntimeFolderWhenUnset();
    EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), "/run/user/4711");
}

} // namespace
