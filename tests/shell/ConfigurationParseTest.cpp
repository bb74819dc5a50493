/*
 * Checks when a parsed configuration file may be used again instead of being parsed anew. Within a
 * scope, requests for an unchanged file share one document; a changed file is parsed again, and
 * the end of the outermost scope lets the document go. A parse made while opening a file can be
 * handed on to the next scope, provided path and bytes still agree. Comparing pointers tells a
 * shared document from a new one, and the NOTE text tells which content was parsed.
 */
#include "shell/ConfigurationParse.h"

#include "platform/Files.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace
{
std::string Configuration(const std::string& note)
{
    return "<?xml version=\"1.0\"?><TOLVANE><NOTE>" + note + "</NOTE></TOLVANE>";
}

std::string Note(const std::shared_ptr<const XmlDocument>& parse)
{
    const XmlNode note = parse ? parse->SelectSingleNode("./TOLVANE/NOTE") : XmlNode();
    return note ? note.Text() : "<none>";
}

class ConfigurationParseTest : public ::testing::Test
{
protected:
    std::string Rewrite(const std::string& note) { return home.WriteFile("Adult.xml", Configuration(note)); }
    // The open parses the bytes it read itself.
    std::shared_ptr<const XmlDocument> ParseForOpen(const std::string& file)
    {
        return parse.ParseForOpen(file, std::make_shared<const std::string>(ReadWholeFile(file)));
    }

    TempHome home;
    // Its initialiser writes the file through home, so home must be declared before it.
    std::string path = Rewrite("one");
    CConfigurationParse parse;
};
} // namespace

TOLVANE_THREADED_SUITE(ConfigurationParseTest);

TEST_F(ConfigurationParseTest, OneParseServesTheScopeAndNothingOutlivesIt)
{
    // Watches the document without keeping it alive. The local pointers end with the block, so it
    // expires only if the scope has dropped its share too.
    std::weak_ptr<const XmlDocument> kept;
    {
        const CConfigurationParse::Scope outer(parse);
        const std::shared_ptr<const XmlDocument> first = parse.Get(path);
        {
            const CConfigurationParse::Scope inner(parse);
            EXPECT_EQ(parse.Get(path), first);
        }
        // An inner scope's end keeps the outer one's parse.
        EXPECT_EQ(parse.Get(path), first);
        EXPECT_EQ(Note(first), "one");
        kept = first;
    }
    EXPECT_TRUE(kept.expired());
    EXPECT_FALSE(parse.HoldsParse());

    // Outside a scope every request parses and nothing is kept.
    const std::shared_ptr<const XmlDocument> loose = parse.Get(path);
    EXPECT_EQ(Note(loose), "one");
    // The first document is still held here, so its address cannot be used again and unequal
    // pointers do mean a second parse.
    EXPECT_NE(parse.Get(path), loose);
    EXPECT_FALSE(parse.HoldsParse());
}

TEST_F(ConfigurationParseTest, AFileChangedWithinTheScopeIsParsedAgain)
{
    const struct
    {
        const char* name;
        std::function<void()> change;
        const char* expected;
    } cases[] = {
        {"replaced as a save does", [&] { ASSERT_TRUE(WriteFileAtomic(path, Configuration("saved"))); },
         "saved"},
        {"rewritten in place", [&] { Rewrite("rewritten"); }, "rewritten"},
        {"made malformed", [&] { home.WriteFile("Adult.xml", "<TOLVANE><NOTE>"); }, "<none>"},
        {"removed", [&] { std::filesystem::remove(path); }, "<none>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Restores the file, which the malformed and removed cases leave unusable.
        Rewrite("one");
        const CConfigurationParse::Scope scope(parse);
        // Makes the scope hold the old content first; without this there would be no stale parse
        // to catch.
        ASSERT_EQ(Note(parse.Get(path)), "one");
        c.change();
        EXPECT_EQ(Note(parse.Get(path)), c.expected);
        // The fresh answer is the one the scope keeps.
        EXPECT_EQ(Note(parse.Get(path)), c.expected);
    }
}

TEST_F(ConfigurationParseTest, TheOpensParseServesTheLoadOnlyWhileTheFileHoldsTheSameBytes)
{
    const std::shared_ptr<const XmlDocument> opened = ParseForOpen(path);
    ASSERT_EQ(Note(opened), "one");
    {
        const CConfigurationParse::Scope scope(parse);
        // The scope began after the open, yet the first request gets the open's own document
        // because the file is unchanged.
        EXPECT_EQ(parse.Get(path), opened);
    }
    // It serves one load at most.
    EXPECT_FALSE(parse.HoldsParse());

    // The same size, so that only the bytes tell the two apart.
    ASSERT_EQ(Note(ParseForOpen(path)), "one");
    Rewrite("two");
    {
        const CConfigurationParse::Scope scope(parse);
        EXPECT_EQ(Note(parse.Get(path)), "two");
    }

    // Another file is not served by it, and a refused open withdraws it.
    const std::string other = home.WriteFile("Other.xml", Configuration("one"));
    const std::shared_ptr<const XmlDocument> first = ParseForOpen(path);
    {
        const CConfigurationParse::Scope scope(parse);
        // Both files hold the same bytes, so only the path can tell them apart.
        EXPECT_NE(parse.Get(other), first);
    }
    ParseForOpen(path);
    // The returned document was discarded, so what is held here is the parse object's own share,
    // kept without any scope.
    EXPECT_TRUE(parse.HoldsParse());
    parse.DropOpenParse();
    EXPECT_FALSE(parse.HoldsParse());
}
