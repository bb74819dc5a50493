/*
 * Checks a help window that shows and searches the HTML pages of one folder and stays usable
 * beside a modal dialog. The fixture writes a few pages into a temporary home and points the
 * window at them, so a test starts with a folder set but no page shown. In the dialog tests the
 * dialog is shown first, then StayUsableBeside arranges the two, then the window is shown. The
 * last two tests check the placement arithmetic alone, with plain rectangles, so their results
 * depend on no real screen.
 */
#include "platform/ui/HelpWindow.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/UiInput.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>
#include <ostream>

// A rectangle as its corner and size, where a test compares rectangles.
void PrintTo(const QRect& rect, std::ostream* os)
{
    *os << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}

// A size as width x height.
void PrintTo(const QSize& size, std::ostream* os)
{
    *os << size.width() << "x" << size.height();
}

namespace
{
class HelpWindowTest : public ::testing::Test
{
protected:
    // The pages differ for the search tests: 2.htm has a title and both words "sample" and "rate",
    // 3.htm has no title and a word inside markup, and notes.txt holds both words but is no page.
    // Changing a text here changes which pages those tests expect.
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

    // Declared before the window, so the folder is set up first and outlives the window that reads
    // from it.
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

    // An absent file, an empty name, a fragment without a page and a path that climbs out of the
    // folder are all refused, and a refusal must not blank the page already shown.
    for (const char* missing : {"4.htm", "", "#index", "../help/2.htm.bak"})
    {
        EXPECT_FALSE(help.ShowPage(missing)) << missing;
        EXPECT_EQ(help.CurrentPage(), "2.htm") << "the page shown stays";
    }
    // The fragment only picks the place within the page: CurrentPage drops it, while the browser's
    // source keeps it.
    EXPECT_TRUE(help.ShowPage("index.htm#index"));
    EXPECT_EQ(help.CurrentPage(), "index.htm");
    EXPECT_EQ(help.Browser()->source().fragment(), QStringLiteral("index"));

    // Without SetFolder there is nowhere to look, so even a usual page name is refused.
    HelpWindow noFolder;
    EXPECT_FALSE(noFolder.ShowPage("index.htm"));
}

TEST_F(HelpWindowTest, SearchListsThePagesHoldingEveryWordIgnoringCaseAndMarkup)
{
    using Found = std::vector<std::pair<std::string, QString>>;
    // Every word has to occur: 3.htm holds "Rate" but no "sample", so it drops out. notes.txt
    // holds both words and still is not listed.
    EXPECT_EQ(help.FindPages(QStringLiteral("SAMPLE rate")), (Found{{"2.htm", QStringLiteral("Inputs")}}));
    // A page without a title is listed under its file name less the extension, so 3.htm appears as
    // "3".
    EXPECT_EQ(help.FindPages(QStringLiteral("rate")),
              (Found{{"2.htm", QStringLiteral("Inputs")}, {"3.htm", QStringLiteral("3")}}));
    EXPECT_EQ(help.FindPages(QStringLiteral("the alerts")), (Found{{"3.htm", QStringLiteral("3")}}));
    EXPECT_TRUE(help.FindPages(QStringLiteral("title")).empty()) << "the head is no text of the page";
    EXPECT_TRUE(help.FindPages(QStringLiteral("   ")).empty());

    help.ShowSearch(QStringLiteral("rate"));
    ASSERT_EQ(help.Results()->count(), 2);
    // Emitting the signal directly runs the window's own handler without needing the row's
    // position on screen. Row 1 is 3.htm, the second hit for "rate".
    help.Results()->itemClicked(help.Results()->item(1));
    EXPECT_EQ(help.CurrentPage(), "3.htm");
    help.ShowSearch(QStringLiteral("nothing"));
    // A search without hits still leaves one row, which carries the searched text, so a count of 1
    // alone does not mean a page was found.
    ASSERT_EQ(help.Results()->count(), 1);
    EXPECT_TRUE(help.Results()->item(0)->text().contains(QStringLiteral("nothing")));
}

// Over a modal dialog the window takes clicks, stands clear of the dialog and stays where it was put while
// that is clear; once the dialog closes, the window belongs to no dialog.
TEST_F(HelpWindowTest, StaysUsableBesideAModalDialog)
{
    QDialog dialog;
    dialog.setGeometry(550, 275, 500, 450);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    ASSERT_TRUE(help.ShowPage("2.htm"));
    help.StayUsableBeside(&dialog);
    help.show();
    EXPECT_FALSE(help.frameGeometry().intersects(dialog.frameGeometry())) << "the dialog stays uncovered";
    // Had the dialog swallowed the click, 2.htm would still be the current page.
    ClickThroughWindow(help.ContentsButton());
    EXPECT_EQ(help.CurrentPage(), "index.htm") << "the dialog does not block the window";

    help.move(0, 0);
    const QRect put = help.geometry();
    // The next check means something only if the chosen spot is clear of the dialog; on an overlap
    // StayUsableBeside would have reason to move the window.
    ASSERT_FALSE(put.intersects(dialog.frameGeometry()));
    help.StayUsableBeside(&dialog);
    EXPECT_EQ(help.geometry(), put);

    ClickThroughWindow(help.CloseButton());
    EXPECT_FALSE(help.isVisible());
    dialog.hide();
    // The dialog is a local and is destroyed before the fixture's window, so the window must not
    // stay attached to it.
    EXPECT_EQ(help.windowHandle()->transientParent(), nullptr);
}

// A dialog that leaves neither side room for the window moves over, and the window stands beside it.
TEST_F(HelpWindowTest, AWideDialogMovesOverToLeaveRoom)
{
    QDialog dialog;
    dialog.setGeometry(250, 50, 1100, 900);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    // Taken before StayUsableBeside, since that call is what moves the dialog.
    const QRect before = dialog.frameGeometry();
    help.StayUsableBeside(&dialog);
    help.show();
    EXPECT_FALSE(help.frameGeometry().intersects(dialog.frameGeometry())) << "the dialog stays uncovered";
    EXPECT_NE(dialog.frameGeometry().left(), before.left());
    EXPECT_EQ(dialog.frameGeometry().top(), before.top()) << "moved only across";
    EXPECT_TRUE(dialog.screen()->availableGeometry().contains(dialog.frameGeometry()));
    dialog.hide();
}

// Help over a dialog too large to leave the window its own size is made smaller there, with the list of a
// search at most a third of its width; closed, it ends the search (as an emptied field does) and opens
// beside the next dialog at its own size again, without the old list.
TEST_F(HelpWindowTest, AWindowMadeSmallBesideOneDialogOpensWholeBesideTheNext)
{
    ASSERT_TRUE(help.ShowPage("2.htm"));
    // Taken before the window is squeezed, to compare with its size beside the second dialog.
    const QSize own = help.size();
    QDialog large;
    large.setGeometry(60, 40, 1360, 900);
    large.setWindowModality(Qt::ApplicationModal);
    large.show();
    help.StayUsableBeside(&large);
    help.show();
    ASSERT_LT(help.width(), own.width()) << "the large dialog leaves the window less room than its own";
    help.ShowSearch(QStringLiteral("rate"));
    // Lets the layout settle, so that the widths read below are those with the list open.
    QApplication::processEvents();
    EXPECT_FALSE(help.Results()->isHidden());
    EXPECT_LE(help.Results()->width(), help.width() / 3);
    EXPECT_GE(help.Browser()->width(), help.width() / 2) << "the page stays readable beside the list";

    help.SearchField()->clear();
    EXPECT_TRUE(help.Results()->isHidden()) << "an emptied field ends the search";
    // Searches again so that the window is closed with a list open; the checks beside the small
    // dialog then show that closing ended the search.
    help.ShowSearch(QStringLiteral("rate"));
    ClickThroughWindow(help.CloseButton());
    large.hide();

    QDialog small;
    small.setGeometry(100, 100, 400, 300);
    small.setWindowModality(Qt::ApplicationModal);
    small.show();
    ASSERT_TRUE(help.ShowPage("index.htm"));
    help.StayUsableBeside(&small);
    help.show();
    EXPECT_EQ(help.size(), own);
    EXPECT_FALSE(help.frameGeometry().intersects(small.frameGeometry()));
    EXPECT_TRUE(help.Results()->isHidden()) << "the earlier search's list is gone";
    EXPECT_TRUE(help.SearchField()->text().isEmpty());
    small.hide();
}

// Escape closes the window, as its Close button does.
TEST_F(HelpWindowTest, EscapeClosesTheWindow)
{
    help.show();
    PressKey(&help, Qt::Key_Escape);
    EXPECT_FALSE(help.isVisible());
}

// Shared by both tables: expected is the window's place in the first and the rectangle's own new
// place in the second.
struct PlaceCase
{
    const char* what;
    QRect keepClear;
    QRect screen;
    QRect expected;
    QSize size{720, 560}; // the window's
};

TEST(HelpWindowPlacement, GoesBesideTheRectangleElseWhereItCoversLeast)
{
    const QSize minimum(360, 240);
    const QRect screen(0, 0, 1600, 1000);
    // For the rectangle at 550..1050 both side strips are 550 wide, less than the window's 720;
    // the tie goes right, giving x 1050 and width 550. For the one at 650..1210 the right strip is
    // 390, above the minimum of 360, yet below it 1000 - 350 = 650 holds the full height of 560,
    // so below wins. When the rectangle fills the screen, the height drops to 240 and y becomes
    // 1000 - 240 = 760.
    const PlaceCase cases[] = {
        {"room on the right: there, level with it", QRect(100, 100, 400, 300), screen,
         QRect(500, 100, 720, 560)},
        {"room on the left only", QRect(900, 200, 600, 300), screen, QRect(180, 200, 720, 560)},
        {"low on the screen: raised into it", QRect(1000, 800, 500, 150), screen, QRect(280, 440, 720, 560)},
        {"room below only", QRect(0, 0, 1600, 400), screen, QRect(0, 400, 720, 560)},
        {"no side holds it whole: the wider strip, made narrower", QRect(550, 275, 500, 450), screen,
         QRect(1050, 275, 550, 560)},
        {"a screen right of another", QRect(1700, 100, 400, 300), QRect(1600, 0, 1280, 720),
         QRect(2100, 100, 720, 560)},
        {"a rectangle filling the screen: the minimum where it covers least", screen, screen,
         QRect(0, 760, 720, 240)},
        {"the right too narrow for the window, below room for all of it: below, not the first clear side",
         QRect(650, 50, 560, 300), screen, QRect(650, 350, 720, 560)},
    };
    for (const PlaceCase& c : cases)
    {
        const QRect placed = PlaceClearOf(c.keepClear, c.screen, c.size, minimum);
        EXPECT_EQ(placed, c.expected) << c.what;
        EXPECT_TRUE(c.screen.contains(placed)) << c.what;
    }
}

TEST(HelpWindowPlacement, ARectangleLeavingNoSideRoomMovesTheLeastThatMakesIt)
{
    const QSize minimum(360, 240);
    const QRect screen(0, 0, 1280, 720);
    // A side counts as room once it holds the minimum, 360 across or 240 down. The rectangle at
    // 180..1010 leaves 180 and 270; the screen spares 1280 - 830 = 450 in all, so it moves left by
    // 180 rather than right by 270. A 1000 wide one spares only 280 across, so it moves up
    // instead. In the last case the window needs just 400: the right gap of 320 lacks 80, so x
    // goes from 280 to 200.
    const PlaceCase cases[] = {
        {"a side has room: unmoved", QRect(100, 100, 600, 500), screen, QRect(100, 100, 600, 500)},
        {"wide, nearer the left: moved left so the right holds all the screen leaves",
         QRect(180, 10, 830, 700), screen, QRect(0, 10, 830, 700)},
        {"wide, nearer the right: moved right", QRect(300, 10, 830, 700), screen, QRect(450, 10, 830, 700)},
        {"as wide as the screen: moved down, the nearer way", QRect(0, 150, 1280, 450), screen,
         QRect(0, 270, 1280, 450)},
        {"across cannot hold both: moved up", QRect(10, 200, 1000, 300), screen, QRect(10, 0, 1000, 300)},
        {"the screen cannot hold both: unmoved", QRect(10, 10, 1100, 700), screen, QRect(10, 10, 1100, 700)},
        {"room on the left only: unmoved", QRect(400, 10, 870, 700), screen, QRect(400, 10, 870, 700)},
        {"a window narrower than the room across: moved only as far as frees its width",
         QRect(280, 10, 680, 700), screen, QRect(200, 10, 680, 700), QSize(400, 300)},
    };
    for (const PlaceCase& c : cases)
    {
        const QRect moved = MakeRoomBeside(c.keepClear, c.screen, c.size, minimum);
        EXPECT_EQ(moved, c.expected) << c.what;
        // Making room must never push the rectangle itself off the screen.
        EXPECT_TRUE(c.screen.contains(moved)) << c.what;
    }
}
} // namespace
