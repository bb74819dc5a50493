/*
 * Runs the two goto dialogs without a user: a scripted handler is called during DoModal, fills in
 * the controls and presses OK or rejects the dialog. The tests then check the result, the stored
 * value and the number of refusals or message boxes. The handler has to be installed through
 * ScopedModalHandler before DoModal is called.
 */
#include "traces/GotoDialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QTimeEdit>

namespace
{
// Presses OK; a refused entry leaves the dialog open, which is then cancelled.
int PressOk(CBCGPDialog& dialog, QDialog& shown)
{
    // The click is handled before this returns, so a result still at 0 means that OK did not close
    // the dialog.
    static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click();
    if (shown.result() == 0)
        shown.reject();
    return shown.result();
}
} // namespace

// Both ends of the range count as valid: with a maximum of 20, 1 and 20 pass while 0 and 21 do
// not.
TEST(GotoEpochDialog, AcceptsEpochsFromOneToTheMaximum)
{
    const struct
    {
        const char* text;
        int result;
    } cases[] = {{"1", IDOK}, {"20", IDOK}, {"0", IDCANCEL}, {"-3", IDCANCEL}, {"21", IDCANCEL}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A new dialog for each case, so its refusal count starts from nothing.
        CGotoEpochDialog dialog(20, nullptr);
        ScriptedModalHandler handler;
        ScopedModalHandler scope(handler);
        handler.dialogAnswer = [&](QDialog& shown)
        {
            EXPECT_EQ(shown.windowTitle(), QStringLiteral("Goto Epoch"));
            static_cast<QLineEdit*>(dialog.GetDlgItem(CGotoEpochDialog::IDC_EPOCH))->setText(c.text);
            return PressOk(dialog, shown);
        };
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(dialog.Refusals(), c.result == IDOK ? 0 : 1);
        if (c.result == IDOK)
        {
            // Checked only after OK, since a refused entry has no epoch to compare.
            EXPECT_EQ(dialog.m_nEpoch, QString(c.text).toInt());
        }
    }
}

TEST(GotoEpochDialog, ANonNumberIsRefusedWithAMessage)
{
    CGotoEpochDialog dialog(20, nullptr);
    ScriptedModalHandler handler;
    ScopedModalHandler scope(handler);
    handler.dialogAnswer = [&](QDialog& shown)
    {
        static_cast<QLineEdit*>(dialog.GetDlgItem(CGotoEpochDialog::IDC_EPOCH))->setText("five");
        return PressOk(dialog, shown);
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // The handler records message boxes, so the text can be checked without one waiting for an
    // answer.
    ASSERT_EQ(handler.boxes.size(), 1u);
    EXPECT_EQ(handler.boxes[0].text, "Please enter an integer.");
}

// The limit of 36000 seconds is 10 hours, so a start at 22:00:00 allows up to 08:00:00 the next
// day, and 08:00:01 would be 36001. After a refusal m_dSeconds keeps the initial 3600.7, including
// the fraction that the time control does not show.
TEST(GotoTimeDialog, TurnsDateAndTimeIntoSecondsAfterTheStart)
{
    const QDateTime start(QDate(2026, 1, 10), QTime(22, 0, 0));
    const struct
    {
        const char* what;
        QDateTime chosen;
        int result;
        double seconds;
    } cases[] = {
        {"the start", start, IDOK, 0},
        {"one second before", start.addSecs(-1), IDCANCEL, 3600.7},
        {"the maximum, next day", QDateTime(QDate(2026, 1, 11), QTime(8, 0, 0)), IDOK, 36000},
        {"one second past the maximum", QDateTime(QDate(2026, 1, 11), QTime(8, 0, 1)), IDCANCEL, 3600.7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CGotoTimeDialog dialog(start, 36000, 3600.7, nullptr);
        ScriptedModalHandler handler;
        ScopedModalHandler scope(handler);
        handler.dialogAnswer = [&](QDialog& shown)
        {
            auto* date = static_cast<QDateEdit*>(dialog.GetDlgItem(CGotoTimeDialog::IDC_DATE));
            auto* time = static_cast<QTimeEdit*>(dialog.GetDlgItem(CGotoTimeDialog::IDC_TIME));
            EXPECT_EQ(shown.windowTitle(), QStringLiteral("Goto Time"));
            // The opening values are read before the script overwrites them: 22:00:00 plus 3600
            // seconds is 23:00:00 on the same day.
            EXPECT_EQ(date->date(), QDate(2026, 1, 10));
            EXPECT_EQ(time->time(), QTime(23, 0, 0)) << "the start plus the whole initial seconds";
            // Date and time are separate controls, so a moment past midnight needs both set before
            // OK.
            date->setDate(c.chosen.date());
            time->setTime(c.chosen.time());
            return PressOk(dialog, shown);
        };
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(dialog.m_dSeconds, c.seconds);
        EXPECT_EQ(dialog.Refusals(), c.result == IDOK ? 0 : 1);
    }
}

TEST(GotoDialogs, Screenshots)
{
    ScriptedModalHandler handler;
    ScopedModalHandler scope(handler);
    // A default QSize is -1 by -1, so a dialog that never reached the handler fails the size
    // checks at the end.
    QSize sizes[2];
    handler.dialogAnswer = [&](QDialog& shown)
    {
        // One handler serves both dialogs and tells them apart by title, which picks the array
        // slot and the picture's name.
        const bool epoch = shown.windowTitle() == QStringLiteral("Goto Epoch");
        const QImage image = shown.grab().toImage();
        sizes[epoch ? 0 : 1] = image.size();
        image.save(QCoreApplication::applicationDirPath() + (epoch ? "/goto-epoch.png" : "/goto-time.png"));
        shown.reject();
        return shown.result();
    };
    CGotoEpochDialog epoch(900, nullptr);
    epoch.DoModal();
    CGotoTimeDialog time(QDateTime(QDate(2026, 1, 10), QTime(22, 0, 0)), 36000, 0, nullptr);
    time.DoModal();
    for (const QSize& size : sizes)
    {
        EXPECT_GT(size.width(), 100);
        EXPECT_GT(size.height(), 40);
    }
}
