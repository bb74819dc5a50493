/*
 * Drives the status dialog through a scripted modal handler, whose callback runs while DoModal has
 * the window up. Status changes count only in that span; before and after it they are ignored. The
 * finished state is tested without opening the window.
 */
#include "foundation/StatusDialog.h"

#include <QLabel>
#include <QPushButton>
#include <gmock/gmock.h>

namespace
{

// The cast is unchecked, so the control with this id must exist and be a label.
QString StatusText(const CStatusDialog& dialog)
{
    return static_cast<QLabel*>(dialog.GetDlgItem(CStatusDialog::IDC_STATUS))->text();
}

TEST(StatusDialogTest, TextChangesWhileOpenAndNoTextCancels)
{
    ScriptedModalHandler handler;
    ScopedModalHandler install(handler);
    CStatusDialog dialog(QStringLiteral("Connecting..."), nullptr);
    dialog.SetStatusText(QStringLiteral("too early"));
    dialog.SetStatusText(std::nullopt);
    EXPECT_EQ(StatusText(dialog), QString()) << "before the window is up nothing happens";
    handler.dialogAnswer = [&](QDialog& shown)
    {
        // The earlier calls were dropped, not kept for later: the constructor's text shows and the
        // dialog was not cancelled.
        EXPECT_EQ(StatusText(dialog), QStringLiteral("Connecting..."));
        EXPECT_TRUE(shown.windowFlags() & Qt::FramelessWindowHint);
        dialog.SetStatusText(QStringLiteral("Loading the configuration"));
        EXPECT_EQ(StatusText(dialog), QStringLiteral("Loading the configuration"));
        EXPECT_TRUE(shown.isVisible());
        dialog.SetStatusText(std::nullopt);
        EXPECT_FALSE(shown.isVisible());
        return shown.result();
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(dialog.IsWindowCreated());
    dialog.SetStatusText(QStringLiteral("after"));
    EXPECT_EQ(StatusText(dialog), QStringLiteral("Loading the configuration")) << "closed: nothing happens";
}

TEST(StatusDialogTest, FinishedTurnsCancelIntoExit)
{
    CStatusDialog dialog(QStringLiteral("Done"), nullptr);
    // The pointer is fetched before SetFinished, which must relabel this same button.
    auto* button = static_cast<QPushButton*>(dialog.GetDlgItem(IDCANCEL));
    EXPECT_EQ(button->text(), QStringLiteral("Cancel"));
    dialog.SetFinished();
    EXPECT_TRUE(dialog.IsFinished());
    EXPECT_EQ(button->text(), QStringLiteral("Exit"));
}

} // namespace
