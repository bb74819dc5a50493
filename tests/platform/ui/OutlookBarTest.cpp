#include "platform/ui/OutlookBar.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace
{
QWidget* TallPage(const char* title, int height)
{
    auto* page = new QLabel(QString::fromLatin1(title));
    page->setWindowTitle(QString::fromLatin1(title));
    page->setMinimumHeight(height);
    return page;
}

TEST(OutlookBarTest, PagesComeAndGoWithoutTheTallestSettingTheBarsLeastHeight)
{
    OutlookBar bar;
    QWidget* first = TallPage("First", 40);
    QWidget* tall = TallPage("Tall", 2000);
    bar.AddPage(first);
    bar.AddPage(tall, "Big");
    // The page scrolls inside the bar: a window holding the bar still fits a screen.
    EXPECT_LT(bar.minimumSizeHint().height(), 400);
    EXPECT_EQ(bar.CurrentPage(), first);
    EXPECT_TRUE(bar.PageButton(0)->isChecked());

    bar.SetCurrentPage(tall);
    EXPECT_EQ(bar.CurrentPage(), tall);
    EXPECT_FALSE(bar.PageButton(0)->isChecked());
    EXPECT_TRUE(bar.PageButton(1)->isChecked());
    EXPECT_EQ(bar.PageCaption(1), "Big");

    // Taken out, the page is the caller's again and outlives the bar's holder.
    bar.RemovePage(tall);
    EXPECT_EQ(bar.PageCount(), 1);
    EXPECT_EQ(tall->parentWidget(), nullptr);
    delete tall;

    // A page destroyed by its owner leaves by itself.
    bar.SetCurrentPage(first);
    delete first;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bar.PageCount(), 0);
    EXPECT_EQ(bar.CurrentPage(), nullptr);
}

// A dozen pages: their buttons do not raise the bar's least height either; in a bar too low for them, they
// scroll with the page, and the last one can be brought into view.
TEST(OutlookBarTest, ButtonsOfManyPagesScrollInALowBar)
{
    OutlookBar one;
    one.AddPage(TallPage("Only", 40));
    OutlookBar many;
    for (int page = 0; page < 12; ++page)
        many.AddPage(TallPage("Page", 40));
    EXPECT_EQ(many.minimumSizeHint().height(), one.minimumSizeHint().height());
    EXPECT_LT(many.minimumSizeHint().height(), 12 * many.PageButton(0)->sizeHint().height());

    many.resize(300, 120);
    many.show();
    QCoreApplication::processEvents();
    auto* scroller = many.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(scroller, nullptr);
    EXPECT_GT(scroller->verticalScrollBar()->maximum(), 0);
    QToolButton* last = many.PageButton(11);
    scroller->ensureWidgetVisible(last);
    const QRect shown(last->mapTo(scroller->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroller->viewport()->rect().contains(shown));
}
} // namespace
