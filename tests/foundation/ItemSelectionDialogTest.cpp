/*
 * Runs the item selection dialog through a scripted modal handler: DoModal calls the test's
 * callback, which plays the person by selecting rows, clicking or resizing, and its return value
 * is what DoModal gives back. Items go in before DoModal and the chosen texts are read after it.
 */
#include "foundation/ItemSelectionDialog.h"

#include <QListWidget>
#include <QPushButton>
#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace
{

QStringList Rows(const QListWidget& list)
{
    QStringList rows;
    for (int row = 0; row < list.count(); ++row)
        rows.append(list.item(row)->text());
    return rows;
}

TEST(ItemSelectionDialogTest, SelectReturnsTheChosenTextsInListOrder)
{
    ScriptedModalHandler handler;
    ScopedModalHandler install(handler);
    CItemSelectionDialog dialog(QStringLiteral("Choose inputs"), nullptr);
    dialog.m_items = {"beta", "Gamma", "alpha", "Alpha 2"};
    handler.dialogAnswer = [&](QDialog& shown)
    {
        QListWidget& list = *dialog.List();
        EXPECT_EQ(shown.windowTitle(), QStringLiteral("Choose inputs"));
        EXPECT_THAT(Rows(list), ElementsAre("alpha", "Alpha 2", "beta", "Gamma")) << "sorted, case ignored";
        QWidget* select = dialog.GetDlgItem(IDOK);
        EXPECT_FALSE(select->isEnabled());
        // Row 3 is selected first and row 0 last, with row 1 taken back in between. The result is
        // still alpha before Gamma, so it follows the rows and not the clicks.
        list.item(3)->setSelected(true);
        list.item(1)->setSelected(true);
        EXPECT_TRUE(select->isEnabled());
        list.item(1)->setSelected(false);
        list.item(0)->setSelected(true);
        static_cast<QPushButton*>(select)->click();
        return shown.result();
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_THAT(dialog.m_selectedItems, ElementsAre("alpha", "Gamma"));
}

TEST(ItemSelectionDialogTest, ListStretchesAndButtonsFollowTheRightEdge)
{
    ScriptedModalHandler handler;
    ScopedModalHandler install(handler);
    CItemSelectionDialog dialog(QStringLiteral("Pick"), nullptr);
    dialog.SetRememberSize(false);
    handler.dialogAnswer = [&](QDialog& shown)
    {
        // Both rectangles are copies taken before the resize, so they serve as the reference after
        // it.
        const QRect list = dialog.List()->geometry();
        const QRect select = dialog.GetDlgItem(IDOK)->geometry();
        shown.resize(shown.size() + QSize(50, 40));
        EXPECT_EQ(dialog.List()->geometry(), list.adjusted(0, 0, 50, 40));
        EXPECT_EQ(dialog.GetDlgItem(IDOK)->geometry(), select.translated(50, 0));
        // Cancelling must leave the selection empty.
        return IDCANCEL;
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(dialog.m_selectedItems.isEmpty());
}

} // namespace
