/*
 * Checks a tree of keys and typed values that is kept in one XML file per root. The tests reach it
 * through RegistryKey::Root, get a handle from Open or Create, change the store through that
 * handle, and then compare status codes, enumeration order and file text. The files lie in the
 * data home that a TempHome sets up, so a test can plant a file there before it opens the root. A
 * root can also be read-only, by request or because its file cannot be read, and that state
 * belongs to the root and not to a handle. The tests at the end need no store and check how bytes
 * and strings are turned into text and back.
 */
#include "platform/RegistryStore.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
class RegistryStoreTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The mark is set on the whole root, so it is cleared here, where gtest comes even after a
        // failed ASSERT has left the test body early.
        SetRegistryRootReadOnly(RegistryRoot::LocalMachine, false);
        SetRegistryRootReadOnly(RegistryRoot::CurrentUser, false);
    }

    // Software\Co opened for reading and writing.
    static RegistryKey CompanyKey(RegistryRoot root = RegistryRoot::CurrentUser)
    {
        // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a function that
        // returns a key cannot do.
        RegistryKey key;
        EXPECT_EQ(RegistryKey::Root(root).Create("Software\\Co", KEY_READ | KEY_WRITE, key), ERROR_SUCCESS);
        return key;
    }

    // Built before the test body and destroyed after TearDown, so the marks are cleared while this
    // home still stands.
    TempHome m_home;
};

std::vector<std::string> KeyNames(const RegistryKey& key)
{
    std::vector<std::string> names;
    std::string name;
    // Any status but success ends the walk, an error as well as the end of the list. A list cut
    // short by an error shows up when the caller compares it.
    for (std::size_t i = 0; key.EnumKey(i, name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    return names;
}

std::vector<std::string> ValueNames(const RegistryKey& key)
{
    // Keeps the names alone, in the order of the store; type and data are dropped.
    std::vector<std::string> names;
    RegistryValue value;
    for (std::size_t i = 0; key.EnumValue(i, value) == ERROR_SUCCESS; ++i)
        names.push_back(value.name);
    return names;
}
} // namespace

TOLVANE_THREADED_SUITE(RegistryStoreTest);

TEST_F(RegistryStoreTest, NamesIgnoreCaseAndKeepTheirSpellingAndEnumerationFollowsTheStoreOrder)
{
    // The handle can be const because a write changes the store behind it and not the handle.
    const RegistryKey company = CompanyKey();
    EXPECT_EQ(company.SetDword("Zeta", 1), ERROR_SUCCESS);
    EXPECT_EQ(company.SetDword("alpha", 2), ERROR_SUCCESS);
    EXPECT_EQ(company.SetDword("ALPHA", 3), ERROR_SUCCESS); // the same value
    RegistryKey sub;
    // Created out of alphabetical order, so that the sorted list expected below cannot come from
    // the order of creation.
    for (const char* name : {"beta", "Alpha", "gamma"})
        ASSERT_EQ(company.Create(name, KEY_WRITE, sub), ERROR_SUCCESS);
    // Starts as true, so the false expected below must have been written by Create.
    bool created = true;
    ASSERT_EQ(company.Create("ALPHA", KEY_READ, sub, &created), ERROR_SUCCESS);
    EXPECT_FALSE(created);

    // Values stay in the order they were first set, Zeta before alpha, and the later write through
    // ALPHA changes the data but not the spelling. Keys come sorted instead, and Alpha keeps its
    // first spelling too.
    EXPECT_EQ(ValueNames(company), (std::vector<std::string>{"Zeta", "alpha"}));
    EXPECT_EQ(KeyNames(company), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    RegistryValue value;
    ASSERT_EQ(company.QueryValue("Alpha", value), ERROR_SUCCESS);
    EXPECT_EQ(value.type, REG_DWORD);
    // The 3 written through ALPHA replaced the 2, and a DWORD is stored as four bytes with the
    // lowest first.
    EXPECT_EQ(value.data, (std::vector<std::uint8_t>{3, 0, 0, 0}));
    EXPECT_EQ(company.QueryValue("missing", value), ERROR_FILE_NOT_FOUND);
    // Two values have the indexes 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(company.EnumValue(2, value), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryStoreTest, EveryTypeSurvivesTheFileOfItsRoot)
{
    {
        const RegistryKey company = CompanyKey(RegistryRoot::LocalMachine);
        // Non-ASCII letters, a double and a trailing space, and markup characters are what a
        // careless XML writer or reader would change.
        company.SetString("Text", "Grüße  <&> ");
        company.SetString("Path", "%HOME%\\x", REG_EXPAND_SZ);
        // Two strings in UTF-16 with the low byte first: a and its zero, b and its zero, then one
        // more zero that ends the list, ten bytes in all.
        company.SetValue("Multi", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0});
        company.SetValue("Odd", REG_SZ, {'a', 0, 1}); // no terminator, odd length
        company.SetValue("Bytes", REG_BINARY, {0, 15, 255});
        company.SetValue("Empty", REG_BINARY, {});
        // The top bit is set, so a detour through a signed 32-bit number would show.
        company.SetDword("Dword", 0x80000000u);
        // The type is given as a bare number; both the number and the eight bytes must come back.
        company.SetValue("Other", 11, {1, 2, 3, 4, 5, 6, 7, 8});
    }
    // Read before the second TempHome below takes over, since the path follows the current data
    // home.
    const std::string text = ReadWholeFile(RegistryRootFile(RegistryRoot::LocalMachine));
    ASSERT_FALSE(text.empty());

    // Another running instance finds the same tree in the file.
    std::vector<RegistryValue> before;
    RegistryValue value;
    RegistryKey company;
    ASSERT_EQ(RegistryKey::Root(RegistryRoot::LocalMachine).Open("software\\CO", KEY_READ, company),
              ERROR_SUCCESS);
    for (std::size_t i = 0; company.EnumValue(i, value) == ERROR_SUCCESS; ++i)
        before.push_back(value);
    // Eight values were set above. Stopping here on a wrong count also protects the use of
    // before[0] further down.
    ASSERT_EQ(before.size(), 8u);

    // While it lives, this is the data home, so the root opened next is the one in the copied
    // file. The copy must be in place before that Open.
    TempHome other;
    other.WriteFile("registry/HKEY_LOCAL_MACHINE.xml", text);
    ASSERT_EQ(RegistryKey::Root(RegistryRoot::LocalMachine).Open("Software\\Co", KEY_READ, company),
              ERROR_SUCCESS);
    for (std::size_t i = 0; i < before.size(); ++i)
    {
        // Reading by index checks that the order survives the file, not just the set of values.
        ASSERT_EQ(company.EnumValue(i, value), ERROR_SUCCESS);
        EXPECT_EQ(value.name, before[i].name);
        EXPECT_EQ(value.type, before[i].type) << value.name;
        EXPECT_EQ(value.data, before[i].data) << value.name;
    }
    EXPECT_EQ(RegistryStringText(before[0].data), "Grüße  <&> ");
    // The other root has a file of its own.
    EXPECT_FALSE(RegistryKey::Root(RegistryRoot::CurrentUser).Open("Software\\Co", KEY_READ, company) ==
                 ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, ReadAccessNeverCreatesAndReadOnlyRootsRefuseWriteAccess)
{
    const RegistryKey root = RegistryKey::Root(RegistryRoot::LocalMachine);
    RegistryKey software;
    ASSERT_EQ(root.Open("Software", KEY_READ, software), ERROR_SUCCESS); // present from the start
    RegistryKey key;
    // Creating a missing key needs write access. The Open that follows finds nothing, so the
    // refused call left no key behind.
    EXPECT_EQ(software.Create("Co", KEY_READ, key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(software.Open("Co", KEY_READ, key), ERROR_FILE_NOT_FOUND);
    // Software was opened with KEY_READ, and that access stays with the handle.
    EXPECT_EQ(software.SetDword("x", 1), ERROR_ACCESS_DENIED);

    CompanyKey(RegistryRoot::LocalMachine).SetDword("Kept", 7);
    // Taken after the last permitted write and before the mark, so that the comparison below shows
    // that the refused calls left the file as it was.
    const std::string file = ReadWholeFile(RegistryRootFile(RegistryRoot::LocalMachine));
    SetRegistryRootReadOnly(RegistryRoot::LocalMachine, true);
    EXPECT_TRUE(IsRegistryRootReadOnly(RegistryRoot::LocalMachine));
    // Write access is refused as soon as it is asked for, at Open, while the same key still opens
    // for reading.
    EXPECT_EQ(RegistryKey::Root(RegistryRoot::LocalMachine).Open("Software\\Co", KEY_READ | KEY_WRITE, key),
              ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegistryKey::Root(RegistryRoot::LocalMachine).Open("Software\\Co", KEY_READ, key),
              ERROR_SUCCESS);
    RegistryValue value;
    EXPECT_EQ(key.QueryValue("kept", value), ERROR_SUCCESS);
    EXPECT_EQ(RegistryKey::Root(RegistryRoot::LocalMachine).Create("Software\\New", KEY_WRITE, key),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadWholeFile(RegistryRootFile(RegistryRoot::LocalMachine)), file);
    // The user's root is not affected.
    EXPECT_EQ(CompanyKey(RegistryRoot::CurrentUser).SetDword("x", 1), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, DeletionOfValuesKeysAndTrees)
{
    const RegistryKey company = CompanyKey();
    RegistryKey section;
    // One call makes both levels, and the handle stands for Sub, not for Section.
    ASSERT_EQ(company.Create("Section\\Sub", KEY_WRITE, section), ERROR_SUCCESS);
    company.SetDword("v", 1);

    EXPECT_EQ(company.DeleteValue("V"), ERROR_SUCCESS);
    EXPECT_EQ(company.DeleteValue("V"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(company.DeleteKey("section"), ERROR_ACCESS_DENIED); // has a sub-key
    EXPECT_EQ(company.DeleteKey("Section\\Sub"), ERROR_SUCCESS);
    EXPECT_EQ(section.SetDword("x", 1), ERROR_KEY_DELETED); // a handle on a deleted key
    EXPECT_EQ(company.DeleteKey("Section"), ERROR_SUCCESS);
    EXPECT_EQ(company.DeleteKey("Section"), ERROR_FILE_NOT_FOUND);

    // DeleteKey refuses a key with sub-keys, as shown above; DeleteTree takes Tree, A and B in one
    // call.
    ASSERT_EQ(company.Create("Tree\\A\\B", KEY_WRITE, section), ERROR_SUCCESS);
    section.SetDword("deep", 1);
    EXPECT_EQ(company.DeleteTree("TREE"), ERROR_SUCCESS);
    EXPECT_TRUE(KeyNames(company).empty());
    // One value and one sub-key, so that both kinds are seen to go.
    company.SetDword("v", 1);
    company.Create("K", KEY_READ | KEY_WRITE, section);
    EXPECT_EQ(company.DeleteTree(""), ERROR_SUCCESS); // empties the key itself
    EXPECT_TRUE(KeyNames(company).empty());
    EXPECT_TRUE(ValueNames(company).empty());
}

TEST_F(RegistryStoreTest, AMalformedFileIsLeftAloneAndItsRootIsReadOnly)
{
    // Both elements are left open, so the text is not well-formed XML.
    const std::string path = m_home.WriteFile("registry/HKEY_CURRENT_USER.xml", "<REGISTRY><KEY name=\"x\">");
    RegistryKey key;
    EXPECT_EQ(RegistryKey::Root(RegistryRoot::CurrentUser).Create("Software\\Co", KEY_WRITE, key),
              ERROR_ACCESS_DENIED);
    // Software can be read although the file gave no tree, because a root has that key from the
    // start.
    EXPECT_EQ(RegistryKey::Root(RegistryRoot::CurrentUser).Open("Software", KEY_READ, key), ERROR_SUCCESS);
    EXPECT_TRUE(IsRegistryRootReadOnly(RegistryRoot::CurrentUser));
    EXPECT_EQ(ReadWholeFile(path), "<REGISTRY><KEY name=\"x\">");
}

TEST_F(RegistryStoreTest, KeysNestedBeyondReasonMakeTheFileUnreadableWithoutACrash)
{
    struct Case
    {
        // Counts the k keys below Software; Software itself comes on top.
        int depth;
        bool readable;
    };
    // The limit lies somewhere between 200 and 300 levels. The last depth is the one that would
    // exhaust the stack of a recursive reader.
    for (const Case& c : {Case{200, true}, Case{300, false}, Case{100000, false}})
    {
        std::string xml = "<REGISTRY root=\"HKEY_CURRENT_USER\"><KEY name=\"Software\">";
        for (int i = 0; i < c.depth; ++i)
            xml += "<KEY name=\"k\">";
        for (int i = 0; i < c.depth; ++i)
            xml += "</KEY>";
        xml += "</KEY></REGISTRY>";
        // The child reports by exit code: 1 when the deep key opened and the root is writable, 2
        // when the root is read-only and the key is not found, 3 for any other mix. A crash ends
        // the child by a signal and so matches neither expected code.
        const std::string path = m_home.WriteFile("registry/HKEY_CURRENT_USER.xml", xml);
        // A reader that recursed would overflow the stack: read in a child process.
        EXPECT_EXIT(
            {
                RegistryKey key;
                const RegStatus deep =
                    RegistryKey::Root(RegistryRoot::CurrentUser).Open("Software\\k\\k", KEY_READ, key);
                const bool readOnly = IsRegistryRootReadOnly(RegistryRoot::CurrentUser);
                std::_Exit(deep == ERROR_SUCCESS && !readOnly         ? 1
                           : readOnly && deep == ERROR_FILE_NOT_FOUND ? 2
                                                                      : 3);
            },
            ::testing::ExitedWithCode(c.readable ? 1 : 2), "")
            << c.depth;
        // The file must stay as written whether or not it could be read.
        EXPECT_EQ(ReadWholeFile(path), xml);
    }
}

TEST_F(RegistryStoreTest, ThreadsWritingAtOnceLoseNothing)
{
    // Each thread fills a key of its own, but the four keys share one root and so one file. A save
    // that overwrote another thread's work would leave a key missing or with fewer than ten
    // values.
    constexpr int kThreads = 4;
    constexpr int kValues = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [t]
            {
                RegistryKey key;
                RegistryKey::Root(RegistryRoot::CurrentUser)
                    .Create("Software\\T" + std::to_string(t), KEY_WRITE, key);
                for (int i = 0; i < kValues; ++i)
                    key.SetDword("v" + std::to_string(i), static_cast<std::uint32_t>(i));
            });
    // The threads check no status themselves; the counts read after the joins do it for them.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
    {
        RegistryKey key;
        ASSERT_EQ(RegistryKey::Root(RegistryRoot::CurrentUser)
                      .Open("Software\\T" + std::to_string(t), KEY_READ, key),
                  ERROR_SUCCESS);
        EXPECT_EQ(ValueNames(key).size(), static_cast<std::size_t>(kValues));
    }
}

TEST(RegistryHexText, BytesAndTheirText)
{
    const std::vector<std::uint8_t> bytes = {1, 171, 255};
    EXPECT_EQ(HexByteText(bytes.data(), bytes.size()), "01 ab ff");
    EXPECT_EQ(HexByteText(nullptr, 0), "");

    struct Case
    {
        const char* text;
        bool ok;
        std::vector<std::uint8_t> bytes;
    };
    // Two digits make a byte and the character after them is skipped, whatever it is, so 01-02
    // parses like 01 02. A lone last digit is dropped without an error, while a wrong digit fails
    // the call.
    const Case cases[] = {{"01 ab ff", true, {1, 171, 255}},
                          {"", true, {}},
                          {"0F", true, {15}},
                          {"00 0f ff ", true, {0, 15, 255}},
                          {"0g", false, {9}},
                          {"a", true, {}},
                          {"01-02", true, {1, 2}}};
    for (const Case& c : cases)
    {
        // The 9 tells an untouched result from an emptied one: 0g leaves it there, the empty text
        // clears it.
        std::vector<std::uint8_t> out = {9};
        EXPECT_EQ(ParseHexByteText(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.bytes) << c.text;
    }
}

TEST(RegistryStringData, IsUtf16WithOneTerminator)
{
    EXPECT_EQ(RegistryStringData("ab"), (std::vector<std::uint8_t>{'a', 0, 'b', 0, 0, 0}));
    EXPECT_EQ(RegistryStringData(""), (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(RegistryStringText(RegistryStringData("Ω x")), "Ω x");
    // The text ends at the first zero unit, so the b behind it is not part of it.
    EXPECT_EQ(RegistryStringText({'a', 0, 0, 0, 'b', 0}), "a");
}
