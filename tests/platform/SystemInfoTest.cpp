/*
 * Checks the user name, host name and free disk space against what the system itself reports.
 */
#include "platform/SystemInfo.h"
#include "tests/testmain/TempHome.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <sys/utsname.h>

namespace
{

TEST(SystemInfoTest, NamesAreThoseOfThisUserAndComputer)
{
    const std::string user = LogonUserName();
    EXPECT_FALSE(user.empty());
    EXPECT_EQ(user.find_first_of("\n/:"), std::string::npos) << user;

    utsname system = {};
    ASSERT_EQ(uname(&system), 0);
    EXPECT_EQ(HostName(), system.nodename);
}

TEST(SystemInfoTest, FreeDiskSpaceInMegabytes)
{
    TempHome home;
    // 1048576 bytes make one megabyte, rounded down. The result has 32 bits, so the comparison
    // below caps this figure at INT32_MAX.
    const auto expected = static_cast<long long>(std::filesystem::space(home.Path()).available / 1048576);
    const std::int32_t free = FreeDiskSpaceMB(home.Path());
    EXPECT_GE(free, 0);
    // Other programs may write meanwhile; the figures stay close.
    EXPECT_NEAR(static_cast<double>(free), static_cast<double>(std::min<long long>(expected, INT32_MAX)),
                256.0);

    // -1 means unknown, which keeps it apart from a full disk's 0.
    EXPECT_EQ(FreeDiskSpaceMB(home.Path() + "missing/folder"), -1);
    EXPECT_EQ(FreeDiskSpaceMB(""), -1);
}

} // namespace
