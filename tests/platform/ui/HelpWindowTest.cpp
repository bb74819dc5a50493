#include "platform/ui/HelpWindow.h"
#include "tests/testmain/TempHome.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace
{
class HelpWindowTest : public ::testing::Test
{
protected:
    HelpWindowTest()
    {
        home.WriteFile("help/index.htm", "<html><head><title>Contents</title></head><body><p>Start here.</p>"
                                         "<a href=\"2.htm\">Inputs</a><h2><a name=\"index\"></a>Index</h2>"
                                         "</body></html>");
        home.WriteFile("help/2.htm", "<html><head><title>Inputs</title></head><body>The sample rate of an "
                                     "input.</body></html>");
        home.WriteFile("help/3.htm", "<html><body>Rate limits of the <b>alerts</b>.</body></html>");
        home.WriteFile("help/notes.txt", "sample rate");
        help.SetFolder(home.Path() + "help/");
    }

    TempHome home;
    HelpWindow help;
};

TEST_F(HelpWindowTest, ShowsAPageOfItsFolderAndRefusesOneThatIsNotThere)
{
    EXPECT_EQ(help.CurrentPage(), "");
    EXPECT_TRUE(help.ShowPage("2.htm"));
    EXPECT_EQ(help.CurrentPage(), "2.htm");
    EXPECT_EQ(help.Browser()->documentTitle(), QStringLiteral("Inputs"));
    EXPECT_EQ(help.windowTitle(), QStringLiteral("Inputs"));

    for (const char* missing : {"4.htm", "", "#index", "../help/2.htm.bak"})
    {
        EXPECT_FALSE(help.ShowPage(missing)) << missing;
        EXPECT_EQ(help.CurrentPage(), "2.htm") << "the page shown stays";
    }
    EXPECT_TRUE(help.ShowPage("index.htm#index"));
    EXPECT_EQ(help.CurrentPage(), "index.htm");
    EXPECT_EQ(help.Browser()->source().fragment(), QStringLiteral("index"));

    HelpWindow noFolder;
    EXPECT_FALSE(noFolder.ShowPage("index.htm"));
}

TEST_F(HelpWindowTest, SearchListsThePagesHoldingEveryWordIgnoringCaseAndMarkup)
{
    using Found = std::vector<std::pair<std::string, QString>>;
    EXPECT_EQ(help.FindPages(QStringLiteral("SAMPLE rate")), (Found{{"2.htm", QStringLiteral("Inputs")}}));
    EXPECT_EQ(help.FindPages(QStringLiteral("rate")),
              (Found{{"2.htm", QStringLiteral("Inputs")}, {"3.htm", QStringLiteral("3")}}));
    EXPECT_EQ(help.FindPages(QStringLiteral("the alerts")), (Found{{"3.htm", QStringLiteral("3")}}));
    EXPECT_TRUE(help.FindPages(QStringLiteral("title")).empty()) << "the head is no text of the page";
    EXPECT_TRUE(help.FindPages(QStringLiteral("   ")).empty());

    help.ShowSearch(QStringLiteral("rate"));
    ASSERT_EQ(help.Results()->count(), 2);
    help.Results()->itemClicked(help.Results()->item(1));
    EXPECT_EQ(help.CurrentPage(), "3.htm");
    help.ShowSearch(QStringLiteral("nothing"));
    ASSERT_EQ(help.Results()->count(), 1);
    EXPECT_TRUE(help.Results()->item(0)->text().contains(QStringLiteral("nothing")));
}
} // namespace
