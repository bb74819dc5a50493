/*
 * Exercises the XML document layer from loading text through reading, querying and editing nodes
 * to saving files, and checks each result against a literal or against a second way of getting the
 * same answer. Most tests build their own XmlDocument, take XmlNode handles from it and compare
 * Text(), Xml() or the saved file. XmlNodeView reads are held to what XmlNode reads give for the
 * same tree. Loads and saves report failure by returning false with a message in ParseError(),
 * while misused node operations throw ComError. White space handling has to be chosen before a
 * load, so the tests call SetPreserveWhiteSpace first.
 */
#include "platform/XmlDom.h"
#include "platform/XmlDomStrict.h"
#include "platform/com/ComError.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string_view>
#include <utility>

namespace
{
// The literals below depend on this text: two channels whose names and rates differ, a comment and
// a foreign element beside DEVICE, and indentation that a default load discards. Changing it means
// changing the expected strings and counts of the first two tests as well.
const char kConfig[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<TOLVANE version=\"2\">\n"
                       "  <!-- inputs -->\n"
                       "  <DEVICE>\n"
                       "    <CHANNEL><NAME>C3</NAME><RATE>256</RATE></CHANNEL>\n"
                       "    <CHANNEL><NAME>C4</NAME><RATE>200</RATE></CHANNEL>\n"
                       "  </DEVICE>\n"
                       "  <VENDOR_EXTRA><X>kept</X></VENDOR_EXTRA>\n"
                       "</TOLVANE>\n";
} // namespace

TOLVANE_THREADED_SUITE(XmlDom);

// The document keeps its default white space setting, so texts holding nothing but blanks vanish
// on load and Xml() comes back as a single line. The file is then checked twice: once by loading
// it into another document, once as raw content, which shows that Save writes what Xml() returns
// with no indentation or final line break added.
TEST(XmlDom, RoundTripKeepsDeclarationCommentsAndForeignElementsAndDropsIndentation)
{
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(kConfig)) << doc.ParseError();
    EXPECT_EQ(doc.Xml(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                         "<TOLVANE version=\"2\"><!-- inputs --><DEVICE>"
                         "<CHANNEL><NAME>C3</NAME><RATE>256</RATE></CHANNEL>"
                         "<CHANNEL><NAME>C4</NAME><RATE>200</RATE></CHANNEL></DEVICE>"
                         "<VENDOR_EXTRA><X>kept</X></VENDOR_EXTRA></TOLVANE>");

    TempHome home;
    const std::string path = home.Path() + "cfg.xml";
    ASSERT_TRUE(doc.Save(path));
    XmlDocument again;
    ASSERT_TRUE(again.Load(path));
    EXPECT_EQ(again.Xml(), doc.Xml());
    EXPECT_EQ(ReadWholeFile(path), doc.Xml());
}

TEST(XmlDom, NodeNamesChildrenAndTextFollowTheDomRules)
{
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(kConfig));
    const XmlNode root = doc.DocumentElement();
    EXPECT_EQ(root.Name(), "TOLVANE");
    EXPECT_EQ(root.Attribute("version"), "2");

    // ChildNodes() includes the comment, which appears under the DOM's fixed name "#comment", so
    // three names are expected here while ChildElements() below counts two.
    std::vector<std::string> names;
    for (const XmlNode& child : root.ChildNodes())
        names.push_back(child.Name());
    EXPECT_EQ(names, (std::vector<std::string>{"#comment", "DEVICE", "VENDOR_EXTRA"}));
    EXPECT_EQ(root.ChildElements().size(), 2u);
    // The declaration is reachable as the first child of the document node. It behaves like a
    // processing instruction named "xml", and its text is everything after that name, quotes
    // included.
    EXPECT_EQ(doc.Node().FirstChild().Name(), "xml");
    EXPECT_EQ(doc.Node().FirstChild().Text(), "version=\"1.0\" encoding=\"UTF-8\"");

    const XmlNode device = root.SelectSingleNode("DEVICE");
    EXPECT_EQ(device.Text(), "C3256C4200"); // all descendant text, in order
    const std::vector<XmlNode> rates = device.SelectNodes("CHANNEL/RATE");
    // A fatal assertion, because the lines below index rates[1] and would read past the end of a
    // shorter vector.
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_EQ(rates[1].Text(), "200");
    EXPECT_EQ(rates[1].FirstChild().Name(), "#text");
    EXPECT_EQ(rates[1].Parent().ChildElement("NAME").Text(), "C4");
    // A path that matches nothing yields a null node rather than an exception. A malformed
    // expression is another matter and throws, as FailingOperationsRaiseComError shows.
    EXPECT_TRUE(doc.SelectSingleNode("TOLVANE/NOTHING").IsNull());
    // XPath positions count from 1, so CHANNEL[2] is the C4 channel, the same one that rates[1]
    // belongs to.
    EXPECT_EQ(doc.SelectSingleNode("/TOLVANE/DEVICE/CHANNEL[2]/NAME").Text(), "C4");
}

// Trimming applies to the joined text and not to each piece. The pieces "  one ", " two " and "
// three  " join first, then lose the blanks at the two outer ends, which leaves double spaces on
// both sides of "two".
TEST(XmlDom, TextOfMixedContentIsTrimmedUnlessWhiteSpaceIsPreserved)
{
    const char mixed[] = "<A>  one <B> two </B> three  </A>";
    XmlDocument plain;
    ASSERT_TRUE(plain.LoadXml(mixed));
    EXPECT_EQ(plain.DocumentElement().Text(), "one  two  three");

    XmlDocument preserving;
    // This must come before LoadXml, since the setting decides which blank texts enter the tree.
    // With it on, A has three children: the text "\n  ", the element B and the text "\n". Joined
    // with " two " they give "\n   two \n", untrimmed.
    preserving.SetPreserveWhiteSpace(true);
    ASSERT_TRUE(preserving.LoadXml("<A>\n  <B> two </B>\n</A>"));
    EXPECT_EQ(preserving.DocumentElement().ChildNodes().size(), 3u);
    EXPECT_EQ(preserving.DocumentElement().Text(), "\n   two \n");
}

// A document that is only read keeps its loaded form; every read must answer as it does once the texts have
// their own nodes (which FirstChild forces here).
TEST(XmlDom, ReadsBeforeAndAfterTheTextsGetTheirOwnNodesAgree)
{
    const char mixed[] = "<A><B>x<C>y</C>z</B><B>q</B><D k=\"v\">w</D></A>";
    // Runs one fixed set of reads, so both documents are asked the same questions in the same
    // order. FirstChild must stay out of it, because that call would change the form of the
    // document that is meant to remain as loaded.
    const auto read = [](const XmlDocument& doc)
    {
        std::vector<std::string> seen;
        seen.push_back(doc.SelectSingleNode("A/B").Text());
        // The predicate compares the joined text of the whole element, so x, y and z count as
        // "xyz" although y sits in the nested C. One B matches.
        seen.push_back(std::to_string(doc.SelectNodes("A/B[.='xyz']").size()));
        seen.push_back(doc.SelectSingleNode("A/B[.='q']").Text());
        seen.push_back(doc.SelectSingleNode("//C").Parent().Text());
        seen.push_back(doc.DocumentElement().ChildElement("D").Attribute("k"));
        // Counts direct text children only: x and z in the first B and q in the second make 3,
        // while y belongs to C.
        seen.push_back(std::to_string(doc.SelectNodes("A/B/text()").size()));
        return seen;
    };
    XmlDocument loaded;
    ASSERT_TRUE(loaded.LoadXml(mixed));
    XmlDocument expanded;
    ASSERT_TRUE(expanded.LoadXml(mixed));
    ASSERT_EQ(expanded.DocumentElement().FirstChild().Name(), "B");
    // The values stand in the order of the push_back calls in read, so adding a read there means
    // adding its value here at the same position.
    const std::vector<std::string> expected{"xyz", "1", "q", "xyz", "v", "3"};
    EXPECT_EQ(read(expanded), expected);
    EXPECT_EQ(read(loaded), expected);
}

// Each content is wrapped in A, followed by a comment and an empty Z, and read through a view and
// through a node. The contents cover blanks, entities, CDATA sections, comments and child
// elements, since each of these can split a text or change where trimming begins.
TEST(XmlDom, ViewsGiveTheTextsAndElementsTheNodesGive)
{
    const char* const contents[] = {"",           "7",         " \t 0.30\r\n ",    "<![CDATA[ a < b ]]>",
                                    "a<!-- c -->b", " x <B> y </B> z ", "<B/>", "\n \n",
                                    "&lt;&amp; ", "x<![CDATA[y]]>",   "x<B>y</B>", "<!-- c -->x"};
    for (const bool preserve : {false, true})
        for (const char* content : contents)
        {
            SCOPED_TRACE(std::string(content) + (preserve ? " (white space kept)" : ""));
            XmlDocument doc;
            doc.SetPreserveWhiteSpace(preserve);
            ASSERT_TRUE(doc.LoadXml(std::string("<R><A>") + content + "</A><!-- c --><Z/></R>")) << doc.ParseError();
            // The buffer starts with content on purpose, so a view that appended to it instead of
            // starting afresh would be noticed. The first result is copied into a string of its
            // own before the buffer is handed to Text a second time.
            std::string scratch = "left over";
            // A freshly loaded tree is read by views as it was parsed, before any node reshapes it.
            const std::string fresh(doc.DocumentElement().View().ChildElement("A").Text(scratch));
            const XmlNode a = doc.DocumentElement().ChildElement("A");
            EXPECT_EQ(fresh, a.Text());
            EXPECT_EQ(a.View().Text(scratch), a.Text());
            // Both walks must skip the comment between A and Z and yield the two element names in
            // document order.
            std::vector<std::string> viewed, nodes;
            for (const XmlNodeView child : doc.DocumentElement().View().Elements())
                viewed.emplace_back(child.Name());
            for (const XmlNode& child : doc.DocumentElement().ChildElements())
                nodes.push_back(child.Name());
            EXPECT_EQ(viewed, nodes);
        }
    // Created texts may hold any blank; both trim the same ones.
    XmlDocument doc;
    // Vertical tab and form feed are not characters XML 1.0 allows, so no loaded file can bring
    // them in. SetText accepts them, which makes a created node the way to test that views and
    // nodes trim the same set of blanks.
    XmlNode created = doc.AppendChild(doc.CreateElement("A"));
    created.SetText("\v\f x \f\v");
    std::string scratch;
    EXPECT_EQ(created.View().Text(scratch), created.Text());
    EXPECT_EQ(created.Text(), "x");

    // Created and removed nodes wait at the document's top level, where no view shows them.
    XmlDocument rooted;
    ASSERT_TRUE(rooted.LoadXml("<R><A/></R>"));
    // The returned handle is dropped at once, yet the document still holds the element. Together
    // with the A removed on the next line, this gives the top level two loose nodes that the view
    // must leave out, so that R alone is listed.
    rooted.CreateElement("Loose");
    rooted.DocumentElement().RemoveChild(rooted.DocumentElement().ChildElement("A"));
    std::vector<std::string> top;
    for (const XmlNodeView child : rooted.Node().View().Elements())
        top.emplace_back(child.Name());
    EXPECT_EQ(top, std::vector<std::string>{"R"});
    // With A removed, R has no element left, and the empty view converts to false.
    EXPECT_FALSE(rooted.DocumentElement().View().FirstElement());
}

// The number read through the view is compared with ParseLeadingInt and ParseLeadingDouble applied
// to the same element's text, so the test fixes agreement between the two routes and states no
// values itself. For "1<B>2</B>" the text is "12", so a reader that stopped at the first piece
// would give 1 and fail. 2147483648 is one more than a signed 32-bit integer can hold, and 1e400
// is beyond the range of a double.
TEST(XmlDom, ViewsReadNumbersInPlaceAsFromTheirTexts)
{
    // A number read where the text lies, untrimmed and unmeasured, against the number read from Text():
    // over blanks, signs, exponents, junk, empty texts, texts split by children, comments or sections.
    const char* const contents[] = {"",          "12",          " \t 12 \r\n", "-7",           "+7",
                                    "2147483648", "123456789",   "1234567890",  "0.30",         " 0.30 ",
                                    "-0.5",       "1e3",         "1E-2 ",       "1e",           ".5",
                                    "5.",         ".",           "12abc",       "abc",          "1,5",
                                    "1<B>2</B>",  "<B>3</B>",    "4<!-- c -->5", "<!-- c -->6", " <![CDATA[ 7.5 ]]> ",
                                    "8<![CDATA[9]]>", "&#x31;&#x32;", "\n \n",  "<B/>",         "1e400"};
    for (const bool preserve : {false, true})
        for (const char* content : contents)
        {
            SCOPED_TRACE(std::string(content) + (preserve ? " (white space kept)" : ""));
            XmlDocument doc;
            doc.SetPreserveWhiteSpace(preserve);
            ASSERT_TRUE(doc.LoadXml(std::string("<R><A>") + content + "</A></R>")) << doc.ParseError();
            const XmlNodeView a = doc.DocumentElement().View().FirstElement();
            std::string scratch;
            // Copied into a string before the scratch buffer is passed on to TextInt and TextReal.
            const std::string text(a.Text(scratch));
            EXPECT_EQ(a.TextInt(scratch), ParseLeadingInt(std::string_view(text)));
            const double real = a.TextReal(scratch);
            EXPECT_EQ(real, ParseLeadingDouble(std::string_view(text)));
            // Zero and negative zero compare equal, so the comparison above would not notice a
            // lost sign. The sign bit is therefore checked separately.
            EXPECT_EQ(std::signbit(real), std::signbit(ParseLeadingDouble(std::string_view(text))));
        }
}

// The view tests above pass either way; only the loading benches would show views falling back to the
// library's accessors. On the pugixml the project builds with, the start-up check accepts its node records.
TEST(XmlDom, ViewsReadTheLibrarysNodeRecordsThemselves) { EXPECT_TRUE(XmlNodeRecord::kReadable); }

TEST(XmlDom, NameTablesFindExactlyTheirNames)
{
    // Names of every length the table's comparison treats apart: under four bytes, four to seven, eight to
    // sixteen and beyond, with the same first and last bytes and length as one another where they can.
    static constexpr XmlNameTable<12> kNames({"A", "AB", "ABC", "ABCD", "AXXD", "ABCDEFG", "ABCDEFGH",
                                              "AXCDEFGH", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPQ",
                                              "ABCDEFGHXJKLMNOPQ", "ID"});
    // Each name is paired with its position in kNames, or with -1 when the table lacks it. The
    // misses are near ones: "AXYD" has the length and the first and last letters of both "ABCD"
    // and "AXXD", "ABCDEFGHIYKLMNOPQ" differs from the name at position 9 in its tenth letter
    // alone, and "id" shows that case counts. A name added to the table needs a row here and,
    // better still, a near miss.
    const std::pair<const char*, int> cases[] = {{"A", 0},
                                                 {"AB", 1},
                                                 {"ABC", 2},
                                                 {"ABCD", 3},
                                                 {"AXXD", 4},
                                                 {"ABCDEFG", 5},
                                                 {"ABCDEFGH", 6},
                                                 {"AXCDEFGH", 7},
                                                 {"ABCDEFGHIJKLMNOP", 8},
                                                 {"ABCDEFGHIJKLMNOPQ", 9},
                                                 {"ABCDEFGHXJKLMNOPQ", 10},
                                                 {"ID", 11},
                                                 {"B", -1},
                                                 {"AC", -1},
                                                 {"ABD", -1},
                                                 {"AXYD", -1},
                                                 {"ABXDEFG", -1},
                                                 {"ABCDEFGX", -1},
                                                 {"ABCDXFGH", -1},
                                                 {"ABCDEFGHIJKLMNOX", -1},
                                                 {"ABCDEFGHIYKLMNOPQ", -1},
                                                 {"ABCDEFGHIJKLMNOPQR", -1},
                                                 {"id", -1},
                                                 {"ABCDEFGHIJKLMNO", -1},
                                                 {"IDX", -1}};
    for (const auto& [name, index] : cases)
    {
        SCOPED_TRACE(name);
        // Find is tried with a plain string here and with an element view further down, and both
        // must give the same index.
        EXPECT_EQ(kNames.Find(std::string_view(name)), index);
        XmlDocument doc;
        ASSERT_TRUE(doc.LoadXml(std::string("<R><") + name + "/></R>"));
        const XmlNodeView element = doc.DocumentElement().View().FirstElement();
        EXPECT_EQ(kNames.Find(element), index);
        // The single comparison in place agrees, also for names that run on or stop short.
        for (const auto& [other, unused] : cases)
            EXPECT_EQ(element.HasName(other), std::string_view(other) == name) << other;
        // The name with a NUL byte added is one byte longer than the element's name, so it must
        // not match. A comparison that ran on into a terminator, or stopped at one, would get this
        // wrong.
        EXPECT_FALSE(element.HasName(std::string(name) + '\0'));
        EXPECT_FALSE(element.HasName(""));
    }
}

TEST(XmlDom, BuildingADocumentFromCreatedNodes)
{
    XmlDocument doc;
    // The declaration is made as a processing instruction with the target "xml". It has to be
    // appended before the root, because it must stand at the very start of the output.
    doc.AppendChild(doc.CreateProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
    XmlNode root = doc.CreateElement("TOLVANE");
    // Children may be added before or after the element joins the document.
    XmlNode device = root.AppendChild(doc.CreateElement("DEVICE"));
    // The handle stays good across the append: root keeps being edited below and still equals
    // DocumentElement() afterwards.
    doc.AppendChild(root);
    XmlNode name = doc.CreateElement("NAME");
    device.AppendChild(name);
    // Text is given and read back unescaped. Escaping happens in Xml(), which writes the ampersand
    // and angle brackets as entities and leaves the UTF-8 bytes of the accented letter as they
    // are.
    name.SetText("Fp1 & <Fp2> \xC3\xA9");
    device.InsertBefore(doc.CreateComment("first"), name);
    root.SetAttribute("version", "3");
    XmlNode late = doc.CreateElement("LATE");
    late.SetText("x");
    root.AppendChild(late);

    EXPECT_EQ(doc.Xml(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TOLVANE version=\"3\"><DEVICE>"
                         "<!--first--><NAME>Fp1 &amp; &lt;Fp2&gt; \xC3\xA9</NAME></DEVICE>"
                         "<LATE>x</LATE></TOLVANE>");
    EXPECT_EQ(doc.DocumentElement(), root);
    EXPECT_EQ(name.Text(), "Fp1 & <Fp2> \xC3\xA9");

    // A created node that never joins the tree never shows.
    doc.CreateElement("ORPHAN");
    EXPECT_TRUE(doc.SelectSingleNode("//ORPHAN").IsNull());
    // The document node must show a single element child, so the place where created nodes wait is
    // hidden from XPath as well as from the serialized text.
    EXPECT_EQ(doc.SelectNodes("*").size(), 1u);
    EXPECT_EQ(doc.Xml().find("ORPHAN"), std::string::npos);

    // Setting text replaces every child; a removed node stays usable.
    XmlNode removed = root.RemoveChild(late);
    EXPECT_EQ(removed.Text(), "x");
    EXPECT_TRUE(removed.Parent().IsNull());
    // DEVICE holds a comment and NAME at this point, and both give way to the one new text.
    device.SetText("plain");
    EXPECT_EQ(root.Xml(), "<TOLVANE version=\"3\"><DEVICE>plain</DEVICE></TOLVANE>");
}

// The one-step append must build exactly what the three DOM steps build, wherever the parent stands.
TEST(XmlDom, AppendingAnElementBuildsWhatCreateAppendAndSetTextBuild)
{
    using namespace std::string_view_literals;
    // The texts cover nothing at all, plain digits, characters that need escaping, outer blanks
    // and an embedded NUL. The sv suffix matters for the last one: it carries the literal's full
    // length of eight, where a conversion from a plain char pointer would stop after "cut".
    const std::string_view texts[] = {""sv, "512"sv, "Fp1 & <Fp2> \xC3\xA9"sv, "  padded  "sv, "cut\0here"sv};
    // Where the new element's parent stands: inside a parsed tree, in a created element not yet
    // attached, or the document node itself.
    enum class Parent
    {
        Loaded,
        Detached,
        Document
    };
    for (const Parent where : {Parent::Loaded, Parent::Detached, Parent::Document})
        for (const std::string_view text : texts)
        {
            // Builds a fresh document by one of the two routes and returns its serialized form
            // with the added node's text. Everything apart from the append is identical, so a
            // difference between the two pairs can come only from the append.
            const auto build = [&](bool oneStep)
            {
                XmlDocument doc;
                if (where == Parent::Loaded)
                {
                    EXPECT_TRUE(doc.LoadXml("<R><A>kept</A></R>"));
                }
                // A created node still waiting keeps the holder of loose nodes in the document.
                const XmlNode waiting = doc.CreateElement("WAITING");
                XmlNode parent = where == Parent::Loaded     ? doc.DocumentElement()
                                 : where == Parent::Detached ? doc.CreateElement("LOOSE")
                                                             : doc.Node();
                XmlNode added;
                if (oneStep)
                    added = parent.AppendTextElement("NAME", text);
                else
                {
                    added = parent.AppendChild(doc.CreateElement("NAME"));
                    added.SetText(text);
                }
                EXPECT_EQ(added.Parent(), parent);
                // A detached parent has to join the document before Xml() is taken. Otherwise NAME
                // would be missing from both results, and the comparison would show nothing about
                // the markup.
                if (where == Parent::Detached)
                    doc.AppendChild(parent);
                EXPECT_TRUE(waiting.Parent().IsNull());
                return std::make_pair(doc.Xml(), added.Text());
            };
            // The enumerator is cast because a scoped enumeration does not print by itself; the
            // number tells which parent a failure belongs to.
            EXPECT_EQ(build(true), build(false)) << static_cast<int>(where) << " " << text;
        }

    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<A>text</A>"));
    // The refused calls are a null parent, an empty element name and a text node as parent.
    // Serializing the document afterwards shows that none of them left a partial change behind.
    EXPECT_THROW(XmlNode().AppendTextElement("B", "x"), ComError);
    EXPECT_THROW(doc.DocumentElement().AppendTextElement("", "x"), ComError);
    EXPECT_THROW(doc.DocumentElement().FirstChild().AppendTextElement("B", "x"), ComError);
    EXPECT_THROW(doc.DocumentElement().FirstChild().AppendElement("B"), ComError);
    EXPECT_EQ(doc.Xml(), "<A>text</A>");
    // AppendElement returns the new element, so the chained call puts C inside B rather than
    // beside it.
    doc.DocumentElement().AppendElement("B").AppendTextElement("C", "1");
    EXPECT_EQ(doc.Xml(), "<A>text<B><C>1</C></B></A>");
}

TEST(XmlDom, NodesOfAnotherDocumentAreCopiedIn)
{
    XmlDocument source;
    ASSERT_TRUE(source.LoadXml("<S><ITEM>1</ITEM></S>"));
    XmlDocument target;
    target.AppendChild(target.CreateElement("T"));
    // Appending a node owned by another document inserts a copy and returns the handle of that
    // copy, whose owner is the target. The source keeps its ITEM, unlike an append within one
    // document, which moves the node.
    const XmlNode copy = target.DocumentElement().AppendChild(source.SelectSingleNode("S/ITEM"));
    EXPECT_EQ(target.Xml(), "<T><ITEM>1</ITEM></T>");
    EXPECT_EQ(copy.OwnerDocument().Xml(), target.Xml());
    EXPECT_EQ(source.Xml(), "<S><ITEM>1</ITEM></S>");
}

TEST(XmlDom, FailedLoadsChangeNothing)
{
    TempHome home;
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<KEEP>1</KEEP>"));
    const XmlNode kept = doc.DocumentElement();

    // Crossed tags, no input, no root element, an undeclared entity and a second root. After each
    // of them the earlier content must still be there with an error message set, so a load has to
    // succeed completely before it replaces anything.
    const char* bad[] = {"<A><B></A>", "", "just text", "<A>&bogus;</A>", "<A></A><B/>"};
    for (const char* text : bad)
    {
        EXPECT_FALSE(doc.LoadXml(text)) << text;
        EXPECT_FALSE(doc.ParseError().empty());
        EXPECT_EQ(doc.Xml(), "<KEEP>1</KEEP>") << text;
    }
    EXPECT_FALSE(doc.Load(home.Path() + "missing.xml"));
    // For files, the message must name the file, both when it cannot be opened and when its
    // content does not parse.
    EXPECT_NE(doc.ParseError().find("missing.xml"), std::string::npos);
    EXPECT_FALSE(doc.Load(home.WriteFile("broken.xml", "<TOLVANE><DEVICE></TOLVANE>")));
    EXPECT_NE(doc.ParseError().find("broken.xml"), std::string::npos);
    EXPECT_EQ(doc.Xml(), "<KEEP>1</KEEP>");

    // A successful load replaces the content; nodes of the old content stay valid on their own.
    ASSERT_TRUE(doc.LoadXml("<NEW/>"));
    // The handle was taken before the replacement and still reads its old element, so holding a
    // node across a load is allowed. It no longer shows what the document contains.
    EXPECT_EQ(kept.Text(), "1");
    EXPECT_EQ(doc.Xml(), "<NEW/>");
}

TEST(XmlDom, FailingOperationsRaiseComError)
{
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<A><B/></A>"));
    const XmlNode a = doc.DocumentElement();
    // An unfinished XPath expression throws, in contrast to a well-formed one without a match,
    // which gives a null node.
    EXPECT_THROW(a.SelectSingleNode("B[["), ComError);
    EXPECT_THROW(XmlNode().Text(), ComError);
    XmlNode b = a.FirstChild();
    // a is the parent of b, so this append would make a cycle, as would appending b to itself
    // below. RemoveChild(a) is refused because a is not a child of b.
    EXPECT_THROW(b.AppendChild(a), ComError);
    EXPECT_THROW(b.AppendChild(b), ComError);
    EXPECT_THROW(b.RemoveChild(a), ComError);
    EXPECT_THROW(doc.CreateElement(""), ComError);
    // Written out as try and catch because EXPECT_THROW checks the type alone, and the error code
    // carried by the exception matters here too.
    try
    {
        b.AppendChild(XmlNode());
        FAIL() << "no error raised";
    }
    catch (const ComError& e)
    {
        EXPECT_EQ(e.Error(), E_INVALIDARG);
    }
}

// Copying an XmlDocument copies a handle and not the tree. A load through one copy is visible
// through the other and through OwnerDocument(), so code that needs an independent document has to
// build one.
TEST(XmlDom, DocumentCopiesShareOneDocument)
{
    XmlDocument first;
    XmlDocument second = first;
    ASSERT_TRUE(second.LoadXml("<SHARED/>"));
    EXPECT_EQ(first.Xml(), "<SHARED/>");
    EXPECT_EQ(first.DocumentElement().OwnerDocument().Xml(), "<SHARED/>");
}

TEST(XmlDom, LoadRefusesWhatXmlRefusesAndAcceptsTheWellFormedCounterpart)
{
    // Pairs a text that must be refused with a close relative that must load. The second half
    // guards against a check that is too broad: refusing the overlong bytes for "/" must not mean
    // refusing "/" itself, and refusing &#x110000; must still admit &#x10FFFF;, the last Unicode
    // code point. The texts are std::string so that the long rows can be put together from
    // repeated characters.
    struct StrictCase
    {
        const char* what;
        std::string refused;
        std::string accepted;
    };
    const StrictCase cases[] = {
        {"text before the root", "x<A/>", " \n<A/>"},
        {"text after the root", "<A/>x", "<A/>\n<!-- c --><?pi x?>"},
        {"two root elements", "<A/><B/>", "<A><B/></A>"},
        {"< in an attribute value", "<A b=\"1<2\"/>", "<A b=\"1&lt;2\"/>"},
        {"duplicate attribute", "<A b=\"1\" c=\"2\" b=\"3\"/>", "<A b=\"1\" c=\"2\" d=\"3\"/>"},
        {"-- in a comment", "<A><!-- a -- b --></A>", "<A><!-- a - b --></A>"},
        {"comment ending in --->", "<A><!-- a ---></A>", "<A><!-- a --></A>"},
        {"control character in text", std::string("<A>a\x01</A>"), "<A>a\t\r\n</A>"},
        {"control character in an attribute", std::string("<A b=\"\x1f\"/>"), "<A b=\"&#x1F600;\"/>"},
        {"control character in a name", std::string("<A\x02/>"), "<A\xC3\xA9/>"},
        {"invalid UTF-8", "<A>\xC3\x28</A>", "<A>\xC3\xA9</A>"},
        {"overlong UTF-8", "<A>\xC0\xAF</A>", "<A>/</A>"},
        {"UTF-8 surrogate", "<A>\xED\xA0\x80</A>", "<A>\xF0\x9F\x98\x80</A>"},
        {"U+FFFE", "<A>\xEF\xBF\xBE</A>", "<A>\xEF\xBF\xBD</A>"},
        {"character reference to 0", "<A>&#0;</A>", "<A>&#48;</A>"},
        {"character reference to a control", "<A>&#x1;</A>", "<A>&#x9;</A>"},
        {"character reference past Unicode", "<A>&#x110000;</A>", "<A>&#x10FFFF;</A>"},
        {"unknown entity", "<A>&nbsp;</A>", "<A>&amp;&lt;&gt;&quot;&apos;</A>"},
        {"unknown entity in an attribute", "<A b=\"&x;\"/>", "<A b=\"&amp;\"/>"},
        {"unterminated reference", "<A>a & b</A>", "<A><![CDATA[a & b < c]]></A>"},
        {"]]> in text", "<A>a]]>b</A>", "<A>a]]&gt;b</A>"},
        {"declaration not at the start", " <?xml version=\"1.0\"?><A/>", "<?xml version=\"1.0\"?> <A/>"},
        {"malformed declaration", "<?xml versoin=\"1.0\"?><A/>",
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><A/>"},
        {"encoding this layer cannot read", "<?xml version=\"1.0\" encoding=\"EBCDIC\"?><A/>",
         "<?xml version='1.0' encoding='ISO-8859-1'?><A/>"},
        {"reserved processing instruction target", "<A><?XML x?></A>", "<A><?xml-stylesheet x?></A>"},
        {"text in the internal subset", "<!DOCTYPE A [<!ELEMENT A ANY> x]><A/>",
         "<!DOCTYPE A [<!ELEMENT A ANY> <!-- c --> <?p?>]><A/>"},
        // The same refusals where they stand in runs longer than the scanner's sixteen-byte steps.
        {"duplicate attribute after a long name beyond ASCII",
         "<Einstellungen_f\xC3\xBCr_Kan\xC3\xA4le_und_Ger\xC3\xA4te b=\"1\" b=\"2\"/>",
         "<Einstellungen_f\xC3\xBCr_Kan\xC3\xA4le_und_Ger\xC3\xA4te b=\"1\" c=\"2\"/>"},
        {"unknown entity in long text", "<A>" + std::string(40, 'x') + "&nbsp;" + std::string(40, 'y') + "</A>",
         "<A>" + std::string(40, 'x') + "&amp;" + std::string(40, 'y') + "</A>"},
        {"]]> in long text", "<A>" + std::string(37, 'x') + "]]>" + std::string(40, 'y') + "</A>",
         "<A>" + std::string(37, 'x') + "]]&gt;" + std::string(40, 'y') + "</A>"},
        {"second root after long elements",
         "<Root_with_a_long_name><Child_with_a_long_name/></Root_with_a_long_name><B/>",
         "<Root_with_a_long_name><Child_with_a_long_name/></Root_with_a_long_name>"},
    };
    for (const StrictCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        XmlDocument doc;
        EXPECT_FALSE(doc.LoadXml(c.refused));
        EXPECT_FALSE(doc.ParseError().empty());
        // Loaded into the document that has just refused its counterpart, so the row also shows
        // that a failed load leaves the document ready for another one.
        EXPECT_TRUE(doc.LoadXml(c.accepted)) << doc.ParseError();
    }
}

TEST(XmlDom, DeepNestingIsRefusedAndDeepTreesNeitherCrashNorSave)
{
    // Builds depth opening tags, one letter of text and the matching closing tags. Depth counts
    // elements, so the text at the bottom adds no level.
    const auto nested = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i)
            text += "<X>";
        text += "t";
        for (std::size_t i = 0; i < depth; ++i)
            text += "</X>";
        return text;
    };
    XmlDocument doc;
    // The limit is inclusive: exactly kXmlMaxDepth nested elements load, and one more is refused.
    // The far deeper text after that must also end in an ordinary failure with a message, not in
    // an exhausted stack.
    EXPECT_TRUE(doc.LoadXml(nested(kXmlMaxDepth))) << doc.ParseError();
    EXPECT_EQ(doc.DocumentElement().Text(), "t");
    EXPECT_FALSE(doc.LoadXml(nested(kXmlMaxDepth + 1)));
    EXPECT_FALSE(doc.LoadXml(nested(120000)));
    EXPECT_NE(doc.ParseError().find("nested"), std::string::npos);

    // A tree built deeper than a file may be: its text is read without recursion, and it is not saved.
    // (Built from the inside out, so that every append stays near the top; deep enough to overflow any
    // stack a recursive walk would use.)
    XmlDocument built;
    XmlNode node = built.CreateElement("X");
    node.SetText("deep");
    // The innermost element exists already, so the finished chain is a million and one elements
    // deep. Each round wraps the chain so far in a new parent without ancestors.
    for (int i = 0; i < 1000000; ++i)
    {
        XmlNode parent = built.CreateElement("X");
        parent.AppendChild(node);
        node = parent;
    }
    built.AppendChild(node);
    EXPECT_EQ(built.DocumentElement().Text(), "deep");
    TempHome home;
    const std::string path = home.WriteFile("deep.xml", "<OLD/>");
    // Building the tree is allowed and Save is where the depth is refused. It must decide this
    // before it touches the target, as the old file content is expected to survive.
    EXPECT_FALSE(built.Save(path));
    EXPECT_NE(built.ParseError().find("nested"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(path), "<OLD/>");
}

TEST(XmlDom, SaveRefusesTextThatXmlCannotHoldAndKeepsTheOldFile)
{
    TempHome home;
    const std::string path = home.WriteFile("kept.xml", "<OLD/>");
    // Each edit puts one thing into the tree that XML cannot hold: control characters, a UTF-8
    // sequence cut short, the noncharacter U+FFFE or a stray byte, placed in a text, an attribute,
    // a comment or an element name. The edits themselves succeed, because the check belongs to
    // Save.
    const std::function<void(XmlDocument&, XmlNode&)> edits[] = {
        [](XmlDocument&, XmlNode& a) { a.SetText(std::string("bell\x07")); },
        [](XmlDocument&, XmlNode& a) { a.SetText("half \xC3"); },
        [](XmlDocument&, XmlNode& a) { a.SetText("Gr\xC3\xB6 \x01"); },
        [](XmlDocument&, XmlNode& a) { a.SetText("not a character \xEF\xBF\xBE"); },
        [](XmlDocument&, XmlNode& a) { a.SetAttribute("b", std::string("\x1b[0m")); },
        [](XmlDocument& doc, XmlNode& a) { a.AppendChild(doc.CreateComment("\xFF")); },
        [](XmlDocument& doc, XmlNode& a) { a.AppendChild(doc.CreateElement("N\x01")); },
    };
    for (const auto& edit : edits)
    {
        XmlDocument doc;
        XmlNode a = doc.AppendChild(doc.CreateElement("A"));
        edit(doc, a);
        EXPECT_FALSE(doc.Save(path));
        EXPECT_FALSE(doc.ParseError().empty());
        EXPECT_EQ(ReadWholeFile(path), "<OLD/>");
    }
    // Blanks and a carriage return in an attribute, which the writer puts as character references, are
    // saved and read back as they were.
    XmlDocument fine;
    XmlNode element = fine.AppendChild(fine.CreateElement("A"));
    // The literal is split after \x9F because a hexadecimal escape takes in every hex digit that
    // follows, and the letter e is one.
    element.SetText("tab\tline\nGr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x98\x80");
    // Attribute values are normalized on reading: a raw tab or line break would come back as a
    // space. Writing them as references is what lets the comparison of the two documents below
    // succeed.
    element.SetAttribute("b", "tab\tline\nreturn\r<&>\"'");
    ASSERT_TRUE(fine.Save(path)) << fine.ParseError();
    XmlDocument again;
    ASSERT_TRUE(again.Load(path)) << again.ParseError();
    EXPECT_EQ(again.Xml(), fine.Xml());
}

// A document type declaration loads only as XML 1.0 has it; one that loads keeps a text's carriage return
// through a save, wherever the declaration's markup ends.
TEST(XmlDom, TheDocumentTypeDeclarationIsHeldToXml10)
{
    // A piece of markup to put before the root, and whether the whole must load. Some rows hold a
    // comment instead of a document type declaration.
    struct Case
    {
        const char* doctype;
        bool loads;
    };
    // The accepted rows matter as much as the refused ones. They put '>' and "]>" inside quoted
    // literals and "<!" inside comments, instructions and entity values, where none of these may
    // end the declaration or open new markup. Among the refused rows, a PUBLIC identifier without
    // a system literal and a missing blank after a keyword are easy to let through.
    const Case cases[] = {
        {"<!DOCTYPE[]>", false},
        {"<!DOCTYPE>", false},
        {"<!DOCTYPE 1a>", false},
        {"<!DOCTYPEa>", false},
        {"<!DOCTYPO a>", false},
        {"<!DOCTYPE a [<!L>]>", false},
        {"<!DOCTYPE a [<!L[>]>", false},
        {"<!DOCTYPE a [<![IGNORE[ x ]]>]>", false},
        {"<!DOCTYPE a [<!ELEMENTa ANY>]>", false},
        {"<!DOCTYPE a [%;]>", false},
        {"<!DOCTYPE a [<!ELEMENT a ANY>]", false},
        {"<!DOCTYPE a SYSTEM>", false},
        {"<!DOCTYPE a PUBLIC \"p\">", false},
        {"<!DOCTYPE a x>", false},
        {"<!DOCTYPE a [<!-- x -- y -->]>", false},
        {"<!DOCTYPE a [<!-- x --->]>", false},
        {"<!DOCTYPE a [<!--->]>", false},
        {"<!DOCTYPE a [<?xml version=\"1.0\"?>]>", false},
        {"<!-- x -- y -->", false},
        {"<!-- x --->", false},
        {"<!DOCTYPE a [<!----><!-- x - y -->]><!---->", true},
        {"<!DOCTYPE a>", true},
        {"<!DOCTYPE a SYSTEM \"a.dtd\">", true},
        {"<!DOCTYPE a PUBLIC \"-//p\" 'a>.dtd' [ ]>", true},
        {"<!DOCTYPE a [<!ELEMENT a ANY><!ATTLIST a b CDATA \"]>\"><!ENTITY e '<!'>"
         "<!NOTATION n SYSTEM \"n\"><!-- <! --><?p <!?>%pe; ]>", true},
    };
    TempHome home;
    const std::string path = home.Path() + "doctype.xml";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.doctype);
        XmlDocument doc;
        // Needed for the final check: Text() trims its outer ends by default, and the carriage
        // return under test is the last character.
        doc.SetPreserveWhiteSpace(true);
        // The carriage return is given as a reference, since a raw one is turned into a line feed
        // when XML is read. For the same reason Save must write it as a reference again, or the
        // second load would give "t\n".
        ASSERT_EQ(doc.LoadXml(std::string(c.doctype) + "<a><s>t&#13;</s></a>"), c.loads) << doc.ParseError();
        if (!c.loads)
        {
            EXPECT_FALSE(doc.ParseError().empty());
            continue;
        }
        ASSERT_TRUE(doc.Save(path)) << doc.ParseError();
        XmlDocument again;
        again.SetPreserveWhiteSpace(true);
        ASSERT_TRUE(again.Load(path)) << again.ParseError() << ReadWholeFile(path);
        EXPECT_EQ(again.DocumentElement().Text(), "t\r") << ReadWholeFile(path);
    }
    // A comment's text that XML 1.0 cannot hold as it stands is written by the writer's rule (a space after
    // a "-" that another "-" or the end follows): the file loads, and a second save writes the same.
    const std::pair<const char*, const char*> comments[] = {
        {"x -- y", "x - - y"}, {"x-", "x- "}, {"-", "- "}, {"--", "- - "}, {" x - y ", " x - y "}};
    // With "--", the first dash is followed by another and the second by the end, so each gains a
    // space and the file holds "- - ". In " x - y " the dash is followed by a space already, and
    // nothing changes. Applied to its own output the rule adds nothing, which the second save
    // confirms.
    for (const auto& [comment, read] : comments)
    {
        SCOPED_TRACE(comment);
        XmlDocument doc;
        doc.AppendChild(doc.CreateElement("a")).AppendChild(doc.CreateComment(comment));
        ASSERT_TRUE(doc.Save(path)) << doc.ParseError();
        XmlDocument again;
        ASSERT_TRUE(again.Load(path)) << again.ParseError() << ReadWholeFile(path);
        const std::string written = ReadWholeFile(path);
        EXPECT_EQ(written, "<a><!--" + std::string(read) + "--></a>");
        ASSERT_TRUE(again.Save(path)) << again.ParseError();
        EXPECT_EQ(ReadWholeFile(path), written);
    }
    // Nor is anything else written that would not load: an element name that is no name is refused even
    // though every character of it is one XML holds.
    const std::string kept = ReadWholeFile(path);
    XmlDocument unnamed;
    // CreateElement refuses an empty name but lets this one through; the blank in it is caught
    // when the document is saved.
    unnamed.AppendChild(unnamed.CreateElement("a b"));
    EXPECT_FALSE(unnamed.Save(path));
    EXPECT_FALSE(unnamed.ParseError().empty());
    EXPECT_EQ(ReadWholeFile(path), kept);
}

TEST(XmlDom, ACarriageReturnInATextComesBackFromAFile)
{
    // Texts holding a CR, as references in a file or set by the program, against markup that holds one
    // raw (where XML has no reference) or holds quotes, brackets and '>' that could end it early.
    const std::string file = "<!DOCTYPE R [<!ENTITY e \"]>\"><!-- \"[ -->]><R a=\"'>&#13;\">p&#13;q<!-- c\r -->"
                             "&#13;<B b='\"'>&#13;&#13;</B><![CDATA[x\ry]]><?pi d\r?>t&#13;</R>";
    TempHome home;
    XmlDocument doc;
    doc.SetPreserveWhiteSpace(true);
    ASSERT_TRUE(doc.LoadXml(file)) << doc.ParseError();
    // Piece by piece: "p\rq" from the first text, "\r" after the comment, "\r\r" from B, "x\ny"
    // from the CDATA section and "t\r" at the end. The comment and the processing instruction add
    // nothing. The raw carriage return in the section has become a line feed, because line ends
    // are normalized there and a section cannot hold a reference.
    EXPECT_EQ(doc.DocumentElement().Text(), "p\rq\r\r\rx\nyt\r");
    const std::string saved = home.Path() + "saved.xml";
    ASSERT_TRUE(doc.Save(saved)) << doc.ParseError();
    const std::string written = ReadWholeFile(saved);
    // What the writer must produce for the first part: references remain in the attribute and the
    // texts, the comment's carriage return is now the line feed it was read as, and the
    // single-quoted attribute comes back in double quotes with its content escaped.
    const std::string references = "<R a=\"'>&#13;\">p&#13;q<!-- c\n -->&#13;<B b=\"&quot;\">&#13;&#13;</B>";
    EXPECT_NE(written.find(references), std::string::npos) << written;
    XmlDocument again;
    again.SetPreserveWhiteSpace(true);
    ASSERT_TRUE(again.Load(saved)) << again.ParseError();
    EXPECT_EQ(again.DocumentElement().Text(), doc.DocumentElement().Text());
    EXPECT_EQ(again.Xml(), doc.Xml()) << "a second save writes the same";

    XmlDocument created;
    // Both returns must be written as references. A raw "\r\n" pair would be read back as one line
    // feed, and a raw return at the end as another.
    created.AppendChild(created.CreateElement("A")).SetText("one\r\ntwo\r");
    ASSERT_TRUE(created.Save(saved)) << created.ParseError();
    XmlDocument read;
    read.SetPreserveWhiteSpace(true);
    ASSERT_TRUE(read.Load(saved)) << read.ParseError();
    EXPECT_EQ(read.DocumentElement().Text(), "one\r\ntwo\r");
}

TEST(XmlDom, OtherEncodingsAreReadAsUtf8)
{
    // "<A>é</A>" in UTF-16 with either byte order and a mark, and in a declared Latin-1.
    const std::string utf16le("\xFF\xFE<\0A\0>\0\xE9\0<\0/\0A\0>\0", 18);
    const std::string utf16be("\xFE\xFF\0<\0A\0>\0\xE9\0<\0/\0A\0>", 18);
    // There is no byte order mark here, so the declaration is what tells the reader that the
    // single byte \xE9 is the accented letter.
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><A>\xE9</A>";
    for (const std::string& text : {utf16le, utf16be, latin1})
    {
        XmlDocument doc;
        ASSERT_TRUE(doc.LoadXml(text)) << doc.ParseError();
        EXPECT_EQ(doc.DocumentElement().Text(), "\xC3\xA9");
    }
    XmlDocument doc;
    // The bytes \x00\xD8 read in little-endian order give 0xD800, the first half of a surrogate
    // pair, and the next unit is "<" instead of the second half. The load must fail rather than
    // pass on a character that UTF-8 cannot represent.
    EXPECT_FALSE(doc.LoadXml(std::string("\xFF\xFE<\0A\0>\0\x00\xD8<\0/\0A\0>\0", 18))); // a lone surrogate
}
