/*
 * Exercises the registry wrapper's reads, writes, deletions and read-only handling, running each
 * test once per root. The wrapper is addressed by section and value name below a company and
 * product key, while the fixture looks at the same keys directly through RegistryKey. That second
 * route lets a test check which keys exist and plant values of chosen types. The read-only mark
 * belongs to the root and not to a wrapper object, so it is cleared after each test.
 */
#include "foundation/WinRegistry.h"
#include "platform/Files.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

namespace
{
class WinRegistryTest : public ::testing::TestWithParam<bool>
{
protected:
    // Runs even when an assertion ended the test early, so a root left read-only cannot spoil the
    // next test.
    void TearDown() override { SetRegistryRootReadOnly(Root(), false); }
    RegistryRoot Root() const { return GetParam() ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser; }
    // The backslash in the product name adds a key level, so the version is a key of its own below
    // the product.
    CWinRegistry Registry() const { return CWinRegistry(GetParam(), "Varnholt", "Quillon PSG\\3.0"); }
    // Opens for reading and never creates, so asking does not change the answer.
    bool KeyExists(const std::string& path) const
    {
        RegistryKey key;
        return RegistryKey::Root(Root()).Open(path, KEY_READ, key) == ERROR_SUCCESS;
    }
    // Creates the section if it is absent, without going through CWinRegistry. The result is not
    // checked here.
    RegistryKey SectionKey() const
    {
        RegistryKey key;
        RegistryKey::Root(Root()).Create("Software\\Varnholt\\Quillon PSG\\3.0\\Settings", KEY_ALL_ACCESS,
                                         key);
        return key;
    }

    TempHome m_home;
};
} // namespace

TOLVANE_THREADED_SUITE(WinRegistryTest);

TEST_P(WinRegistryTest, ReadsNeverCreateKeysAndWritesCreateEveryLevel)
{
    CWinRegistry registry = Registry();
    EXPECT_EQ(registry.GetInt("Settings", "NotchValue", 50), 50);
    EXPECT_EQ(registry.GetString("Settings", "Name", "dflt"), "dflt");
    EXPECT_FALSE(registry.OpenSectionKey("Settings", true).IsOpen());
    // Checked after both defaulted reads and the failed open, so it covers all three: not even the
    // company level may appear.
    EXPECT_FALSE(KeyExists("Software\\Varnholt"));

    EXPECT_TRUE(registry.WriteInt("Settings", "NotchValue", 60));
    EXPECT_TRUE(KeyExists("Software\\Varnholt\\Quillon PSG\\3.0\\Settings"));
    // Section and value names match regardless of case.
    EXPECT_EQ(registry.GetInt("SETTINGS", "notchvalue", 50), 60);
    EXPECT_TRUE(registry.WriteString(std::nullopt, "Top", "at the product key"));
    EXPECT_EQ(registry.GetString(std::nullopt, "top", ""), "at the product key");
    // A section does not fall back to the product key when a value is missing.
    EXPECT_EQ(registry.GetString("Settings", "Top", "none"), "none");
    EXPECT_FALSE(registry.IsReadOnly());
}

TEST_P(WinRegistryTest, IntegersAreFourBytesOfAnyType)
{
    const RegistryKey key = SectionKey();
    key.SetDword("Minus", 0xFFFFFFFFu);
    key.SetDword("High", 0x80000000u);
    key.SetString("Short", "a");    // 'a', 0, 0, 0
    key.SetString("Long", "hello"); // longer than four bytes
    key.SetValue("Two", REG_BINARY, {1, 2});
    // A value counts as an integer when its data is exactly four bytes, whatever its type;
    // otherwise the default 7 comes back. "High" is written as a subtraction because 2147483648
    // does not fit an int, so the lowest int cannot be spelled as one literal.
    const struct
    {
        const char* name;
        int expected;
    } cases[] = {{"Minus", -1}, {"High", -2147483647 - 1}, {"Short", 'a'}, {"Long", 7}, {"Two", 7},
                 {"None", 7}};
    for (const auto& c : cases)
        EXPECT_EQ(Registry().GetInt("Settings", c.name, 7), c.expected) << c.name;
    EXPECT_EQ(Registry().GetString("Settings", "Minus", "not text"), "not text");
}

TEST_P(WinRegistryTest, BinaryValuesFillTheBufferOrTakeTheDefault)
{
    CWinRegistry registry = Registry();
    const std::vector<std::uint8_t> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::vector<std::uint8_t> three = {1, 2, 3};
    ASSERT_TRUE(registry.WriteBinary("Settings", "Ten", ten));
    ASSERT_TRUE(registry.WriteBinary("Settings", "Three", three));
    const std::vector<std::uint8_t> defaults = {0xd0, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7};

    // The filler 0xee shows which bytes were written. Ten stored bytes do not fit into eight, so
    // the defaults are used instead of a cut-off value; three stored bytes replace the first three
    // and leave the filler behind them.
    std::vector<std::uint8_t> buffer(8, 0xee);
    registry.GetBinary("Settings", "Ten", buffer, defaults);
    EXPECT_EQ(buffer, defaults);
    buffer.assign(8, 0xee);
    registry.GetBinary("Settings", "Three", buffer, defaults);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{1, 2, 3, 0xee, 0xee, 0xee, 0xee, 0xee}));
    // A default shorter than the buffer is copied as far as it goes.
    buffer.assign(8, 0xee);
    registry.GetBinary("Settings", "Missing", buffer, three);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{1, 2, 3, 0xee, 0xee, 0xee, 0xee, 0xee}));
}

TEST_P(WinRegistryTest, WriteStringWithoutNameOrTextDeletes)
{
    CWinRegistry registry = Registry();
    ASSERT_TRUE(registry.WriteString("Settings", "A", "x"));
    EXPECT_TRUE(registry.WriteString("Settings", "A", std::nullopt));
    EXPECT_EQ(registry.GetString("Settings", "A", "gone"), "gone");
    EXPECT_FALSE(registry.WriteString("Settings", "A", std::nullopt)); // nothing left to delete
    // With neither section nor name there is nothing to address, and the product key is not
    // deleted.
    EXPECT_FALSE(registry.WriteString(std::nullopt, std::nullopt, std::nullopt));

    ASSERT_TRUE(registry.WriteInt("Settings\\Sub", "B", 1));
    // Leaving out the name deletes the section key itself, which is refused while it has sub-keys.
    // Nested sections must therefore be removed from the innermost outwards.
    EXPECT_FALSE(registry.WriteString("Settings", std::nullopt, std::nullopt)); // has a sub-key
    EXPECT_TRUE(KeyExists("Software\\Varnholt\\Quillon PSG\\3.0\\Settings"));
    EXPECT_TRUE(registry.WriteString("Settings\\Sub", std::nullopt, std::nullopt));
    EXPECT_TRUE(registry.WriteString("Settings", std::nullopt, std::nullopt));
    EXPECT_FALSE(KeyExists("Software\\Varnholt\\Quillon PSG\\3.0\\Settings"));
}

TEST_P(WinRegistryTest, AReadOnlyRootReadsButRefusesWrites)
{
    CWinRegistry registry = Registry();
    ASSERT_TRUE(registry.WriteInt("Settings", "A", 5));
    // The wrapper already exists at this point, so it must notice the change without being made
    // anew.
    SetRegistryRootReadOnly(Root(), true);
    EXPECT_TRUE(registry.IsReadOnly());
    EXPECT_EQ(registry.GetInt("Settings", "A", 0), 5);
    EXPECT_FALSE(registry.WriteInt("Settings", "A", 6));
    EXPECT_FALSE(registry.WriteString("Settings", "B", "x"));
    EXPECT_FALSE(registry.WriteBinary("Other", "C", std::vector<std::uint8_t>{1}));
    // The refused write must leave the stored 5 in place.
    EXPECT_EQ(registry.GetInt("Settings", "A", 0), 5);
}

// Bool supplies false and true, and the lambda turns them into readable test name suffixes.
INSTANTIATE_TEST_SUITE_P(BothRoots, WinRegistryTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "LocalMachine" : "CurrentUser"; });
