/*
 * Checks that a registry section can be written to an XML file and read back. RegistryKey handles
 * set up and inspect the section directly, while a CWinRegistry object does the export and import.
 * An import replaces the whole section, so older content must vanish, but a file that cannot be
 * used must leave the section untouched. The last test watches the registry folder to count how
 * often an import saves.
 */
#include "foundation/WinRegistry.h"
#include "platform/Files.h"
#include "tests/testmain/TempHome.h"

#include "platform/DataFolders.h"
#include "platform/Paths.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{
constexpr char kHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?><WINDOWS_REGISTRY>";

class RegistryExportTest : public ::testing::Test
{
protected:
    CWinRegistry m_registry{false, "Varnholt", "Nyxar"};
    TempHome m_home;
    // Must stay declared after m_home, because members are initialized in declaration order and
    // this one uses the home's path.
    std::string m_file = m_home.Path() + "layout.xml";

    // Creates the key when it does not exist yet, so this cannot be used to check that a key is
    // absent.
    RegistryKey Key(const std::string& below)
    {
        RegistryKey key;
        RegistryKey::Root(RegistryRoot::CurrentUser)
            .Create("Software\\Varnholt\\Nyxar\\" + below, KEY_ALL_ACCESS, key);
        return key;
    }
};

// Collects values by index until the enumeration reports anything but success. The result keeps
// the enumeration order, which the tests rely on when they index into it.
std::vector<RegistryValue> Values(const RegistryKey& key)
{
    std::vector<RegistryValue> values;
    RegistryValue value;
    for (std::size_t i = 0; key.EnumValue(i, value) == ERROR_SUCCESS; ++i)
        values.push_back(value);
    return values;
}
} // namespace

TOLVANE_THREADED_SUITE(RegistryExportTest);

TEST_F(RegistryExportTest, ASectionExportsAsNestedKeysAndImportsBackExactly)
{
    const RegistryKey settings = Key("Settings");
    // The top bit shows that DWORDs are written as signed decimals: 0x80000000 becomes -2147483648
    // in the file and must come back as the little-endian bytes 0, 0, 0, 0x80.
    settings.SetDword("High", 0x80000000u);
    settings.SetValue("Empty", REG_BINARY, {});
    settings.SetValue("Bytes", REG_BINARY, {0, 15, 255});
    // This type and REG_MULTI_SZ are left out of the export, so of the six values set here four
    // reach the file and survive the import.
    settings.SetString("Expand", "%X%", REG_EXPAND_SZ);
    settings.SetValue("Multi", REG_MULTI_SZ, {'a', 0, 0, 0, 0, 0});
    settings.SetString("", " padded text ");
    // Bar is created on the way to Inner. It has no values of its own but still gets an element.
    Key("Settings\\Bar\\Inner").SetDword("Deep", 1);

    ASSERT_TRUE(m_registry.ExportToXml("Settings", m_file));
    // Comparing the text as a whole also fixes the order: a key's values as they were set, then
    // its subkeys.
    EXPECT_EQ(ReadWholeFile(m_file),
              std::string(kHead) +
                  "<KEY name=\"Settings\">"
                  "<DATAVALUE><NAME>High</NAME><TYPE>4</TYPE><VALUE>-2147483648</VALUE></DATAVALUE>"
                  "<DATAVALUE><NAME>Empty</NAME><TYPE>3</TYPE><VALUE/></DATAVALUE>"
                  "<DATAVALUE><NAME>Bytes</NAME><TYPE>3</TYPE><VALUE>00 0f ff</VALUE></DATAVALUE>"
                  "<DATAVALUE><NAME/><TYPE>1</TYPE><VALUE> padded text </VALUE></DATAVALUE>"
                  "<KEY name=\"Bar\"><KEY name=\"Inner\">"
                  "<DATAVALUE><NAME>Deep</NAME><TYPE>4</TYPE><VALUE>1</VALUE></DATAVALUE></KEY></KEY>"
                  "</KEY></WINDOWS_REGISTRY>");

    // Changes after the export disappear on import; exported values come back.
    settings.SetDword("Later", 1);
    Key("Settings\\Extra");
    settings.SetDword("High", 1);
    ASSERT_TRUE(m_registry.ImportFromXml("Settings", m_file));
    // A new handle is taken because the import replaced the tree that the old one was opened on.
    const RegistryKey again = Key("Settings");
    const std::vector<RegistryValue> values = Values(again);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].data, (std::vector<std::uint8_t>{0, 0, 0, 0x80}));
    EXPECT_EQ(values[0].type, REG_DWORD);
    EXPECT_EQ(values[1].type, REG_BINARY);
    EXPECT_TRUE(values[1].data.empty());
    EXPECT_EQ(values[2].data, (std::vector<std::uint8_t>{0, 15, 255}));
    EXPECT_EQ(RegistryStringText(values[3].data), " padded text ");
    std::string name;
    EXPECT_EQ(again.EnumKey(0, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "Bar");
    // Nothing may follow Bar, which shows that Extra is gone.
    EXPECT_EQ(again.EnumKey(1, name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(CWinRegistry(false, "Varnholt", "Nyxar").GetInt("Settings\\Bar\\Inner", "Deep", 0), 1);
}

TEST_F(RegistryExportTest, LargeValuesAreExportedWithEverythingAfterThem)
{
    const RegistryKey settings = Key("Settings");
    settings.SetDword("A", 1);
    settings.SetDword("B", 2);
    // Sits between small values on purpose: an export that stopped here would lose D as well.
    settings.SetValue("Big", REG_BINARY, std::vector<std::uint8_t>(5000, 0xab));
    settings.SetDword("D", 4);
    ASSERT_TRUE(m_registry.ExportToXml("Settings", m_file));
    Key("Settings").DeleteTree("");
    ASSERT_TRUE(m_registry.ImportFromXml("Settings", m_file));
    const std::vector<RegistryValue> values = Values(Key("Settings"));
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[2].data.size(), 5000u);
    EXPECT_EQ(values[3].name, "D");
}

TEST_F(RegistryExportTest, ExportOfAMissingSectionWritesNothing)
{
    EXPECT_FALSE(m_registry.ExportToXml("Settings", m_file));
    EXPECT_FALSE(FileExists(m_file));
    // Checked through OpenProductKey because Key() would create what it looks for.
    EXPECT_FALSE(CWinRegistry(false, "Varnholt", "Nyxar").OpenProductKey(true).IsOpen());
}

TEST_F(RegistryExportTest, UnusableFilesLeaveTheSectionAsItWas)
{
    Key("Settings").SetDword("Kept", 1);
    // The first text breaks off before its end tags; the second is well-formed but has another
    // root element. Both must be refused before the section is cleared, or Kept would be lost.
    const char* files[] = {"<WINDOWS_REGISTRY><KEY name=\"Settings\">", // not well-formed
                           "<OTHER><KEY name=\"Settings\"/></OTHER>"};
    for (const char* content : files)
    {
        m_home.WriteFile("layout.xml", content);
        EXPECT_FALSE(m_registry.ImportFromXml("Settings", m_file)) << content;
        EXPECT_EQ(m_registry.GetInt("Settings", "Kept", 0), 1) << content;
    }
    EXPECT_FALSE(m_registry.ImportFromXml("Settings", m_home.Path() + "missing.xml"));
}

TEST_F(RegistryExportTest, IncompleteElementsAreSkipped)
{
    // Skipped elements do not make the import fail, so this value is still replaced along with the
    // rest of the section.
    Key("Settings").SetDword("Old", 1);
    // Only Minus is usable. NoType has no type, the value of Bad is not hex, type 7 is not taken,
    // a KEY without a name is dropped with its content, and element names are case-sensitive.
    // Minus also shows that TYPE may come before NAME.
    m_home.WriteFile("layout.xml",
                     "<WINDOWS_REGISTRY>\n <KEY name=\"Settings\">\n"
                     "  <DATAVALUE><NAME>NoType</NAME><VALUE>1</VALUE></DATAVALUE>\n"
                     "  <DATAVALUE><NAME>Bad</NAME><TYPE>3</TYPE><VALUE>zz</VALUE></DATAVALUE>\n"
                     "  <DATAVALUE><NAME>Seven</NAME><TYPE>7</TYPE><VALUE>a</VALUE></DATAVALUE>\n"
                     "  <DATAVALUE><TYPE>4</TYPE><NAME>Minus</NAME><VALUE>-1</VALUE></DATAVALUE>\n"
                     "  <KEY><DATAVALUE><NAME>Lost</NAME><TYPE>4</TYPE><VALUE>1</VALUE></DATAVALUE></KEY>\n"
                     "  <key name=\"lower\"/>\n"
                     " </KEY>\n</WINDOWS_REGISTRY>\n");
    ASSERT_TRUE(m_registry.ImportFromXml("Settings", m_file));
    const RegistryKey settings = Key("Settings");
    const std::vector<RegistryValue> values = Values(settings);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "Minus");
    EXPECT_EQ(values[0].data, (std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff}));
    std::string name;
    EXPECT_EQ(settings.EnumKey(0, name), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryExportTest, AnImportWritesTheRegistryFileOnce)
{
    constexpr int kKeys = 20;
    constexpr int kValues = 15;
    std::string xml = kHead + std::string("<KEY name=\"Settings\">");
    for (int k = 0; k < kKeys; ++k)
    {
        xml += "<KEY name=\"K" + std::to_string(k) + "\">";
        for (int v = 0; v < kValues; ++v)
            xml += "<DATAVALUE><NAME>v" + std::to_string(v) + "</NAME><TYPE>4</TYPE><VALUE>" +
                   std::to_string(v) + "</VALUE></DATAVALUE>";
        xml += "</KEY>";
    }
    xml += "</KEY></WINDOWS_REGISTRY>";
    ASSERT_TRUE(WriteFileAtomic(m_file, xml));
    // Set before the watch starts, so that its own save is not counted.
    Key("Settings").SetDword("Old", 1);

    // Every save renames a finished file onto the root's file: count those.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, RegistryFolder().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    ASSERT_TRUE(m_registry.ImportFromXml("Settings", m_file));
    int rootWrites = 0;
    // One read can return several events, and the buffer is aligned because they are accessed in
    // place as inotify_event.
    alignas(inotify_event) char buffer[64 * 1024];
    // The descriptor is non-blocking, so read fails once the queue is empty and ends the loop
    // instead of hanging the test.
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + n;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // Closed files are reported too, so only renames whose target is the root's file are
            // counted.
            if ((event->mask & IN_MOVED_TO) && event->len > 0 &&
                std::string(event->name) == FileNamePart(RegistryRootFile(RegistryRoot::CurrentUser)))
                ++rootWrites;
            // An event is its header plus len bytes of name, padding included. Stepping by the
            // header alone would land inside a name.
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    EXPECT_EQ(rootWrites, 1);

    // The last key, K19, holding all 15 values shows that the import ran to the end.
    const RegistryKey last = Key("Settings\\K" + std::to_string(kKeys - 1));
    EXPECT_EQ(Values(last).size(), static_cast<std::size_t>(kValues));
    EXPECT_TRUE(Values(Key("Settings")).empty()); // the old tree was replaced
}
