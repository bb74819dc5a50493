#include "platform/SharedMemory.h"
#include "tests/testmain/TempHome.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

TEST(SharedMemoryTest, TwoMappingsSeeTheSameBytes)
{
    SharedMemory created;
    ASSERT_TRUE(created.Create("Zelplg#4711", 64));
    EXPECT_FALSE(created.AlreadyExisted());
    EXPECT_EQ(created.Size(), 64u);
    auto* first = static_cast<std::int32_t*>(created.Map());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[15], 0) << "a new block is zero-filled";
    first[0] = 1234;

    SharedMemory opened;
    ASSERT_TRUE(opened.Open("Zelplg#4711"));
    EXPECT_TRUE(opened.AlreadyExisted());
    EXPECT_EQ(opened.Size(), 64u);
    auto* second = static_cast<std::int32_t*>(opened.Map());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(static_cast<void*>(first), static_cast<void*>(second));
    EXPECT_EQ(second[0], 1234);
    second[15] = -7;
    EXPECT_EQ(first[15], -7);

    // Creating an existing block opens it with its own size.
    SharedMemory again;
    ASSERT_TRUE(again.Create("Zelplg#4711", 4));
    EXPECT_TRUE(again.AlreadyExisted());
    EXPECT_EQ(again.Size(), 64u);

    // The creator's close takes the name away; mappings of others stay readable.
    created.Close();
    SharedMemory late;
    EXPECT_FALSE(late.Open("Zelplg#4711"));
    EXPECT_EQ(second[0], 1234);
}

TEST(SharedMemoryTest, RefusesBadRequests)
{
    SharedMemory block;
    EXPECT_FALSE(block.Open("Zelplg#1")) << "no such block";
    EXPECT_FALSE(block.Create("", 16));
    EXPECT_FALSE(block.Create("empty", 0));
    EXPECT_FALSE(block.Create(std::string(300, 'x'), 16)) << "name too long for the system";
    EXPECT_FALSE(block.IsOpen());
    EXPECT_EQ(block.Map(), nullptr);
}

TEST(SharedMemoryTest, NamesStayDistinctAndPrivateToTheDataHome)
{
    // Names with characters the system does not take must not collide once made safe.
    const std::set<std::string> names = {SharedMemory::SystemName("a/b"), SharedMemory::SystemName("a_b"),
                                         SharedMemory::SystemName("a%2Fb"), SharedMemory::SystemName("a b"),
                                         SharedMemory::SystemName("a\\b")};
    EXPECT_EQ(names.size(), 5u);
    for (const std::string& name : names)
    {
        EXPECT_EQ(name.front(), '/');
        EXPECT_EQ(name.find('/', 1), std::string::npos) << name;
    }

    SharedMemory block;
    ASSERT_TRUE(block.Create("Zelplg#1", 8));
    {
        TempHome otherHome;
        SharedMemory elsewhere;
        EXPECT_FALSE(elsewhere.Open("Zelplg#1"));
    }
    SharedMemory here;
    EXPECT_TRUE(here.Open("Zelplg#1"));
}

// A start removes this user's blocks whose creators ended, whatever process id their names hold, and no
// other: not a block whose creator runs, not one being made, not one a running program has open or maps
// (after closing its descriptor, which leaves no lock and no open file), not another user's.
TEST(SharedMemoryTest, AStartRemovesOnlyTheBlocksOfProgramsThatEnded)
{
    SharedMemory live;
    ASSERT_TRUE(live.Create("Live", 64));
    // Made by a child that ends without closing it; the name holds the process id of this test, which
    // runs on.
    const std::string ended = "Zelplg#" + std::to_string(::getpid());
    const pid_t child = ::fork();
    if (child == 0)
    {
        SharedMemory block;
        ::_exit(block.Create(ended, 64) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    const auto file = [](const std::string& name) { return "/dev/shm" + SharedMemory::SystemName(name); };
    ASSERT_TRUE(std::filesystem::exists(file(ended)));
    // One whose creator has not given it its size yet, one a program that takes no lock (an earlier
    // version) has open, one it maps with its descriptor closed, and (for root) another user's.
    std::vector<std::string> kept = {"Making", "OpenWithoutLock", "MappedWithoutDescriptor"};
    if (::geteuid() == 0)
        kept.push_back("OtherUsers");
    for (const std::string& name : kept)
    {
        std::ofstream(file(name)) << (name == "Making" ? "" : "bytes");
        if (name == "OtherUsers")
        {
            ASSERT_EQ(::chown(file(name).c_str(), 65534, 65534), 0);
        }
    }
    const int openWithoutLock = ::open(file("OpenWithoutLock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(openWithoutLock, 0);
    const int mappedFd = ::open(file("MappedWithoutDescriptor").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(mappedFd, 0);
    void* const mapped = ::mmap(nullptr, 5, PROT_READ | PROT_WRITE, MAP_SHARED, mappedFd, 0);
    ::close(mappedFd);
    ASSERT_NE(mapped, MAP_FAILED);

    EXPECT_GE(SharedMemory::RemoveOrphanedBlocks(), 1);
    EXPECT_FALSE(std::filesystem::exists(file(ended)));
    SharedMemory opened;
    EXPECT_TRUE(opened.Open("Live")) << "its creator runs";
    ::close(openWithoutLock);
    ::munmap(mapped, 5);
    for (const std::string& name : kept)
    {
        EXPECT_TRUE(std::filesystem::exists(file(name))) << name;
        std::filesystem::remove(file(name));
    }
}

} // namespace
