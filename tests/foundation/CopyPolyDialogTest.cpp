/*
 * Runs the copy dialog through a scripted modal handler, which works on the controls while DoModal
 * is in progress and ends it with OK or Cancel. Label, caption and name are set as members before
 * the call, and the name is read back from its member afterwards.
 */
#include "foundation/CopyPolyDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gmock/gmock.h>

namespace
{

TEST(CopyPolyDialogTest, OkNeedsANameOtherThanTheFirstOneLetterCaseCounting)
{
    ScriptedModalHandler handler;
    ScopedModalHandler install(handler);
    int context = 0;
    CCopyPolyDialog dialog(&context, nullptr);
    dialog.m_strLabel = QStringLiteral("New name of the layout:");
    dialog.m_strCaption = QStringLiteral("Copy Layout");
    dialog.m_strName = QStringLiteral("Adult PSG");
    handler.dialogAnswer = [&](QDialog& shown)
    {
        auto* edit = static_cast<QLineEdit*>(dialog.GetDlgItem(CCopyPolyDialog::IDC_NAME));
        QWidget* ok = dialog.GetDlgItem(IDOK);
        EXPECT_EQ(shown.windowTitle(), QStringLiteral("Copy Layout"));
        EXPECT_EQ(static_cast<QLabel*>(dialog.GetDlgItem(CCopyPolyDialog::IDC_LABEL))->text(),
                  QStringLiteral("New name of the layout:"));
        EXPECT_EQ(edit->text(), QStringLiteral("Adult PSG"));
        // The texts go into the same edit in turn, so the button must follow both ways: "Adult
        // PsG" enables it by the case of one letter, an empty name or the starting name disables
        // it again.
        const struct
        {
            const char* text;
            bool enabled;
        } steps[] = {{"Adult PSG", false},
                     {"Adult PsG", true},
                     {"", false},
                     {"Adult PSG", false},
                     {"Adult PSG 2", true}};
        for (const auto& step : steps)
        {
            edit->setText(QString::fromUtf8(step.text));
            EXPECT_EQ(ok->isEnabled(), step.enabled) << step.text;
        }
        // click() does nothing on a disabled button, so the last step has to leave OK enabled.
        static_cast<QAbstractButton*>(ok)->click();
        return shown.result();
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_strName, QStringLiteral("Adult PSG 2"));
    EXPECT_EQ(dialog.Context(), &context);
}

TEST(CopyPolyDialogTest, CancelKeepsTheName)
{
    ScriptedModalHandler handler;
    ScopedModalHandler install(handler);
    CCopyPolyDialog dialog(nullptr, nullptr);
    dialog.m_strName = QStringLiteral("Night");
    handler.dialogAnswer = [&](QDialog& shown)
    {
        // Changed before the reject, so that a name written back on Cancel would show as "Day".
        static_cast<QLineEdit*>(dialog.GetDlgItem(CCopyPolyDialog::IDC_NAME))->setText("Day");
        shown.reject();
        return shown.result();
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.m_strName, QStringLiteral("Night"));
}

} // namespace
