#include "platform/BroadcastChannel.h"
#include "platform/DataFolders.h"
#include "platform/Window.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/testmain/TempHome.h"

#include <QProcess>
#include <filesystem>
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// Leaves a socket file nobody listens on, as an instance that was killed does.
void MakeStaleSocket(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

// A channel and a peer on the same data home; the folder of their sockets goes with the channel.
void ExpectThePeerReachedAndNotTheSender()
{
    const UINT settings = RegisterWindowMessage("QvQuillon3SysMod**");
    const UINT answer = RegisterWindowMessage("TolvanePeerAnswer");
    BroadcastChannel channel;
    ASSERT_TRUE(channel.Start());
    RecordingWindow window;
    window.show();
    // The sockets live in the data home, unless it is too deep for their addresses.
    const std::string folder = BroadcastChannel::InstancesFolder();
    const std::string inHome = DataHomeFolder() + "instances/";
    EXPECT_EQ(folder, inHome.size() + 12 <= kMaxSocketPath
                          ? inHome
                          : PrivateRuntimeFolder() + "instances-" + DataHomeDigest() + "/");
    const std::string stale = folder + "999999999";
    MakeStaleSocket(stale);

    QProcess peer;
    peer.start(QStringLiteral(TOLVANE_BROADCAST_PEER), {});
    ASSERT_TRUE(peer.waitForStarted(5000));
    ASSERT_TRUE(ProcessEventsUntil([&] { return peer.canReadLine() || peer.waitForReadyRead(50); }, 10000));
    ASSERT_EQ(peer.readLine().trimmed(), "ready");

    EXPECT_EQ(channel.Broadcast(settings, 5, -9), 1);
    EXPECT_FALSE(fs::exists(stale)) << "the dead instance's socket is cleaned up";

    ASSERT_TRUE(ProcessEventsUntil([&] { return peer.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(peer.exitCode(), 0);
    // What reached the peer: the settings message, and not its own answer.
    EXPECT_EQ(ReadWholeFile(DataHomeFolder() + "received.txt"), "QvQuillon3SysMod** 5 -9\n");

    // What reached us: the peer's answer, and not our own settings message.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !window.received.empty(); }));
    ProcessEventsUntil([] { return false; }, 20);
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].message, answer);
    EXPECT_EQ(window.received[0].wParam, 6u);
    channel.Stop();
    EXPECT_FALSE(fs::exists(folder)) << "the last instance takes its folder with it";
}

TEST(BroadcastTest, ReachesOtherInstanceNotTheSender)
{
    {
        SCOPED_TRACE("the test's own data home");
        ExpectThePeerReachedAndNotTheSender();
    }
    // A user's deep temporary folder: the data home, its runtime folder and the temporary folder are all
    // too deep for a socket's address, and the sockets go to the system's temporary folder.
    SCOPED_TRACE("a deep temporary folder");
    const TempHome scratch;
    const std::string deep = scratch.Path() + std::string(100, 'd') + "/";
    ASSERT_TRUE(fs::create_directories(deep + "home"));
    ASSERT_EQ(::mkdir((deep + "runtime").c_str(), 0700), 0);
    const ScopedVariable temporary("TMPDIR", deep.c_str());
    const ScopedVariable home("TOLVANE_HOME", (deep + "home/").c_str());
    const ScopedVariable runtime("XDG_RUNTIME_DIR", (deep + "runtime").c_str());
    ASSERT_EQ(BroadcastChannel::InstancesFolder().rfind("/tmp/", 0), 0u)
        << BroadcastChannel::InstancesFolder();
    ExpectThePeerReachedAndNotTheSender();
}

TEST(BroadcastTest, OnlyRegisteredMessagesTravelAndOnlyWhileListening)
{
    const UINT settings = RegisterWindowMessage("QvQuillon3SysMod**");
    BroadcastChannel channel;
    EXPECT_FALSE(PostMessage(HWND_BROADCAST, settings)) << "no channel running";
    ASSERT_TRUE(channel.Start());
    EXPECT_TRUE(channel.IsListening());
    BroadcastChannel second;
    EXPECT_FALSE(second.Start()) << "one channel per process";
    EXPECT_EQ(channel.Broadcast(settings), 0) << "no other instance";
    EXPECT_TRUE(PostMessage(HWND_BROADCAST, settings));
    EXPECT_EQ(channel.Broadcast(WM_USER + 3), -1);
    EXPECT_FALSE(PostMessage(HWND_BROADCAST, WM_USER + 3));
    channel.Stop();
    EXPECT_FALSE(PostMessage(HWND_BROADCAST, settings));
    EXPECT_FALSE(fs::exists(BroadcastChannel::InstancesFolder())) << "the folder goes with the last socket";
}

} // namespace
