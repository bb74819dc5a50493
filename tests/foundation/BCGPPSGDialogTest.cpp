/*
 * Checks what a dialog shows behind its controls and what F1 does in it, using a small dialog with
 * one text and one check box. Application services supply the colour and record the help calls;
 * each test installs its own services object before it makes the dialog. The help test also
 * installs a modal handler, which sends the keys while the dialog runs and records message boxes.
 */
#include "foundation/BCGPPSGDialog.h"
#include "foundation/AppServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <gmock/gmock.h>

namespace
{

class NoteDialog : public CBCGPPSGDialog
{
public:
    NoteDialog() : CBCGPPSGDialog(458, nullptr)
    {
        SetTemplateSize(200, 80);
        label = Place(new QLabel(QStringLiteral("Note")), 1000, 10, 10, 120, 14);
        check = Place(new QCheckBox(QStringLiteral("Urgent")), 1001, 10, 30, 120, 14);
        SetHelpID(32210);
    }
    QLabel* label;
    QCheckBox* check;
};

TEST(BCGPPSGDialogTest, TextsAndCheckBoxesShowTheDialogColourBehindThem)
{
    CDefaultAppServices services;
    services.SetDialogBackgroundColour(QColor(40, 160, 90));
    ScopedAppServices install(services);
    NoteDialog dialog;
    // grab() renders the dialog without showing it, so no modal handler is needed here.
    const QImage image = dialog.grab().toImage();
    const QColor colour(40, 160, 90);
    // Right ends of the two controls, where no text is drawn.
    const QPoint labelSpot = dialog.label->geometry().topRight() + QPoint(-2, 2);
    const QPoint checkSpot = dialog.check->geometry().topRight() + QPoint(-2, 2);
    EXPECT_EQ(image.pixelColor(labelSpot), colour);
    EXPECT_EQ(image.pixelColor(checkSpot), colour);
    EXPECT_EQ(image.pixelColor(2, 2), colour);
}

TEST(BCGPPSGDialogTest, F1CallsHelpWithTheDialogsTopic)
{
    CDefaultAppServices services;
    ScopedAppServices install(services);
    ScriptedModalHandler handler;
    ScopedModalHandler seam(handler);
    NoteDialog dialog;
    handler.dialogAnswer = [&](QDialog&)
    {
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(dialog.check, &f1);
        // The first F1 came with DebugHelp off and the second comes with it on, hence two help
        // calls but a single box below.
        services.SetDebugHelp(true);
        QApplication::sendEvent(dialog.check, &f1);
        return IDCANCEL;
    };
    dialog.DoModal();
    ASSERT_EQ(services.HelpCalls().size(), 2u);
    EXPECT_EQ(services.HelpCalls()[1].command, HH_HELP_CONTEXT);
    EXPECT_EQ(services.HelpCalls()[1].data, 32210u);
    ASSERT_EQ(handler.boxes.size(), 1u) << "the topic text only with DebugHelp on";
    EXPECT_EQ(handler.boxes[0].text, "Help topic id = 32210");
}

} // namespace
