/*
 * Tests the program's message box: how a style word becomes buttons with a default and a cancel
 * choice, how keys, clicks, ticks and countdowns end the box, how it is laid out, and how help,
 * captions and the reset of stored answers behave. Most boxes run through a scripted modal handler
 * whose callback acts on the shown dialog and returns the result. Countdown tests replace the
 * timer clock so that time moves only when they advance it. One test uses the real modal loop with
 * the presenter installed.
 */
#include "foundation/MessageBoxDialog.h"
#include "foundation/AppServices.h"
#include "platform/RegistryStore.h"
#include "platform/WindowTimer.h"
#include "res/StringIds.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{

// One row of the style table. The ids are in display order, and a cancelId of -1 means that the
// box has no way to cancel.
struct ButtonCase
{
    unsigned style;
    std::vector<int> ids;
    int defaultId;
    int cancelId;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the parameter; otherwise
// a failure would show the struct as raw bytes.
void PrintTo(const ButtonCase& c, std::ostream* os)
{
    *os << "style 0x" << std::hex << c.style;
}

class ButtonSetTest : public ::testing::TestWithParam<ButtonCase>
{
};

TEST_P(ButtonSetTest, StyleGivesButtonsDefaultAndCancel)
{
    const ButtonCase& c = GetParam();
    const CMessageBoxDialog::ButtonSet set = CMessageBoxDialog::DefineButtons(c.style);
    // Collected in the order of the set, since ElementsAreArray compares positions as well as
    // values.
    std::vector<int> ids;
    for (const tagMSGBOXBTN& button : set.buttons)
        ids.push_back(button.nID);
    EXPECT_THAT(ids, ElementsAreArray(c.ids));
    EXPECT_EQ(set.defaultId, c.defaultId);
    EXPECT_EQ(set.cancelId, c.cancelId);
}

constexpr unsigned kAll = MBX_YES_TO_ALL | MBX_NO_TO_ALL;

// The default flag counts positions in the final row, after the to-all and help buttons are added.
// MB_DEFBUTTON4 picks IDX_NOTOALL in the five-button row, and MB_DEFBUTTON3 picks IDHELP when help
// is the third button. A position past the end, such as the fourth of two, falls back to the first
// button. Unknown types 0xA and 0xF give a lone OK button. OK counts as cancel when it stands
// alone; Yes/No and Abort/Retry/Ignore have no cancel.
INSTANTIATE_TEST_SUITE_P(
    Styles, ButtonSetTest,
    ::testing::Values(
        ButtonCase{MB_OK, {IDOK}, IDOK, IDOK}, ButtonCase{MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK, IDCANCEL},
        ButtonCase{MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT, -1},
        ButtonCase{MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, IDYES, IDCANCEL},
        ButtonCase{
            MB_YESNOCANCEL | kAll, {IDYES, IDX_YESTOALL, IDNO, IDX_NOTOALL, IDCANCEL}, IDYES, IDCANCEL},
        ButtonCase{MB_YESNOCANCEL | kAll | MB_DEFBUTTON4,
                   {IDYES, IDX_YESTOALL, IDNO, IDX_NOTOALL, IDCANCEL},
                   IDX_NOTOALL,
                   IDCANCEL},
        ButtonCase{MB_YESNO, {IDYES, IDNO}, IDYES, -1},
        ButtonCase{MB_YESNO | MB_DEFBUTTON4, {IDYES, IDNO}, IDYES, -1},
        ButtonCase{MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO, -1},
        ButtonCase{MB_OKCANCEL | MB_DEFBUTTON3, {IDOK, IDCANCEL}, IDOK, IDCANCEL},
        ButtonCase{MB_YESNO | MBX_NO_TO_ALL, {IDYES, IDNO, IDX_NOTOALL}, IDYES, -1},
        ButtonCase{MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL},
        ButtonCase{MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCANCEL, IDCANCEL},
        ButtonCase{MBX_CONTINUEABORT, {IDCONTINUE, IDABORT}, IDCONTINUE, -1},
        ButtonCase{MBX_SKIPSKIPALLCANCEL, {IDX_SKIP, IDX_SKIPALL, IDCANCEL}, IDX_SKIP, IDCANCEL},
        ButtonCase{MBX_IGNOREIGNOREALLCANCEL, {IDIGNORE, IDX_IGNOREALL, IDCANCEL}, IDIGNORE, IDCANCEL},
        ButtonCase{0xA, {IDOK}, IDOK, IDOK}, ButtonCase{0xF, {IDOK}, IDOK, IDOK},
        ButtonCase{MB_OKCANCEL | MB_HELP | MB_DEFBUTTON3, {IDOK, IDCANCEL, IDHELP}, IDHELP, IDCANCEL},
        ButtonCase{MB_OK | 0x600, {IDOK}, IDOK, IDOK}));

// Runs a message box through the modal seam; `act` plays the person. The result is the dialog's
// result when it closed, -1 when it is still open after `act`.
int RunBox(CMessageBoxDialog& box, const std::function<void(CMessageBoxDialog&)>& act)
{
    // Handler and callback are locals captured by reference. That holds because DoModal returns
    // before this function does.
    ScriptedModalHandler handler;
    ScopedModalHandler install(handler);
    handler.dialogAnswer = [&](QDialog& shown)
    {
        act(box);
        // Visibility tells a box that ignored the action from one that closed, since a dialog's
        // result alone would not show whether it had ended.
        return shown.isVisible() ? -1 : shown.result();
    };
    return box.DoModal();
}

void PressKey(QWidget& dialog, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Keys go to the focused control first, as they would from a keyboard, and Qt passes a key
    // press that the control ignores on to its parent. So Enter can reach a button while Escape
    // reaches the dialog. sendEvent delivers at once, so the effect is visible when this returns.
    QWidget* target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores. A
// result of -1 means that the box must still be open after the action.
struct KeyCase
{
    const char* name;
    unsigned style;
    std::function<void(CMessageBoxDialog&)> act;
    int result;
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class MessageBoxKeyTest : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(MessageBoxKeyTest, KeysAndCloseEndTheBoxAsTheButtonsSay)
{
    CMessageBoxDialog box(nullptr, QStringLiteral("Save the changes?"), QString(), QString(),
                          GetParam().style | MBX_NO_SOUND, 0);
    EXPECT_EQ(RunBox(box, GetParam().act), GetParam().result);
}

// Without a cancel choice, Escape, close and Ctrl+Break leave the box open. With one they give its
// id, which for a lone OK button is IDOK. A ticked check box adds MBX_RESULT_TICKED to whichever
// id ended the box, cancel included.
INSTANTIATE_TEST_SUITE_P(
    Rules, MessageBoxKeyTest,
    ::testing::Values(
        KeyCase{"OkEscape", MB_OK, [](CMessageBoxDialog& b) { PressKey(b, Qt::Key_Escape); }, IDOK},
        KeyCase{"YesNoEscape", MB_YESNO, [](CMessageBoxDialog& b) { PressKey(b, Qt::Key_Escape); }, -1},
        KeyCase{"YesNoClose", MB_YESNO, [](CMessageBoxDialog& b) { b.close(); }, -1},
        KeyCase{"YesNoCtrlBreak", MB_YESNO, [](CMessageBoxDialog& b) { PressKey(b, Qt::Key_Cancel); }, -1},
        KeyCase{"YesNoCancelEscape", MB_YESNOCANCEL,
                [](CMessageBoxDialog& b) { PressKey(b, Qt::Key_Escape); }, IDCANCEL},
        KeyCase{"YesNoCancelClose", MB_YESNOCANCEL, [](CMessageBoxDialog& b) { b.close(); }, IDCANCEL},
        KeyCase{"EnterOnDefault", MB_YESNO, [](CMessageBoxDialog& b) { PressKey(b, Qt::Key_Return); }, IDYES},
        KeyCase{"EnterOnFocusedNo", MB_YESNO,
                [](CMessageBoxDialog& b)
                {
                    // Moves the focus away from the default Yes, so Enter has to follow the focus
                    // and not the default.
                    b.Button(IDNO)->setFocus();
                    PressKey(b, Qt::Key_Return);
                },
                IDNO},
        KeyCase{"ClickSkipAll", MBX_SKIPSKIPALLCANCEL,
                [](CMessageBoxDialog& b) { b.Button(IDX_SKIPALL)->click(); }, IDX_SKIPALL},
        KeyCase{"TickedOk", MBX_DONT_DISPLAY_AGAIN, [](CMessageBoxDialog& b) { b.Button(IDOK)->click(); },
                IDOK + MBX_RESULT_TICKED},
        KeyCase{"UntickedOk", MBX_DONT_ASK_AGAIN,
                [](CMessageBoxDialog& b)
                {
                    // The flag starts the box ticked, so it is cleared first and the result is the
                    // bare id.
                    b.CheckBox()->setChecked(false);
                    b.Button(IDOK)->click();
                },
                IDOK},
        KeyCase{"TickedEscape", MB_OKCANCEL | MBX_DONT_ASK_AGAIN,
                [](CMessageBoxDialog& b) { PressKey(b, Qt::Key_Escape); }, IDCANCEL + MBX_RESULT_TICKED}),
    [](const auto& info) { return std::string(info.param.name); });

TOLVANE_THREADED_SUITE(MessageBoxDialogTest);

// The two boxes differ only in having a cancel button. The window flags are read inside the
// callback, while the dialog is shown.
TEST(MessageBoxDialogTest, WithoutCancelButtonTheFrameHasNoCloseBox)
{
    CMessageBoxDialog yesNo(nullptr, QStringLiteral("Go on?"), QString(), QString(), MB_YESNO | MBX_NO_SOUND,
                            0);
    RunBox(yesNo, [](CMessageBoxDialog& b) { EXPECT_FALSE(b.windowFlags() & Qt::WindowCloseButtonHint); });
    CMessageBoxDialog yesNoCancel(nullptr, QStringLiteral("Go on?"), QString(), QString(),
                                  MB_YESNOCANCEL | MBX_NO_SOUND, 0);
    RunBox(yesNoCancel,
           [](CMessageBoxDialog& b) { EXPECT_TRUE(b.windowFlags() & Qt::WindowCloseButtonHint); });
}

TEST(MessageBoxDialogTest, CheckBoxTextsAndCaption)
{
    // The style carries no button type, and since MB_OK is zero this is a box with an OK button.
    CMessageBoxDialog flagged(nullptr, QStringLiteral("Done."), QString(), QString(),
                              MBX_DONT_DISPLAY_AGAIN | MBX_NO_SOUND, 0);
    RunBox(flagged,
           [](CMessageBoxDialog& b)
           {
               // A fatal assertion leaves only this lambda, which is enough to keep the following
               // lines from using a null pointer.
               ASSERT_NE(b.CheckBox(), nullptr);
               EXPECT_EQ(b.CheckBox()->text(), QStringLiteral("Don't display this &message again."));
               EXPECT_TRUE(b.CheckBox()->isChecked());
               EXPECT_EQ(b.windowTitle(), QStringLiteral("Tolvane")) << "no title: the program's name";
               EXPECT_EQ(b.Button(IDOK)->text(), QStringLiteral("&Ok"));
           });
    // The text after the message belongs to the check box and the next one is the title.
    CMessageBoxDialog ownText(nullptr, QStringLiteral("Done."), QStringLiteral("Remember"),
                              QStringLiteral("Export"), MBX_NO_SOUND, 0);
    RunBox(ownText,
           [](CMessageBoxDialog& b)
           {
               ASSERT_NE(b.CheckBox(), nullptr);
               EXPECT_FALSE(b.CheckBox()->isChecked()) << "a caller's text without a flag starts unticked";
               EXPECT_EQ(b.windowTitle(), QStringLiteral("Export"));
           });
    // Neither a text nor a flag: no check box is created at all.
    CMessageBoxDialog none(nullptr, QStringLiteral("Done."), QString(), QString(), MBX_NO_SOUND, 0);
    RunBox(none, [](CMessageBoxDialog& b) { EXPECT_EQ(b.CheckBox(), nullptr); });
}

TEST(MessageBoxDialogTest, CountdownNamesTheSecondsLeftAndClosesWithTheDefault)
{
    ManualTimerClock clock;
    ScopedTimerClock useClock(clock);
    CMessageBoxDialog box(nullptr, QStringLiteral("Closing."), QString(), QString(), MB_OK | MBX_NO_SOUND, 0);
    // With false the buttons stay usable during the count, and reaching zero closes the box with
    // the default button. The next test passes true and gets the opposite on both points.
    box.SetTimeout(5, false);
    std::vector<QString> texts;
    std::vector<bool> open;
    const int result = RunBox(box,
                              [&](CMessageBoxDialog& b)
                              {
                                  texts.push_back(b.Button(IDOK)->text());
                                  for (int tick = 0; tick < 5; ++tick)
                                  {
                                      // Recorded before the clock moves, so five true values mean
                                      // that the box was still open going into the last second.
                                      open.push_back(b.isVisible());
                                      clock.Advance(1000);
                                      texts.push_back(b.Button(IDOK)->text());
                                  }
                              });
    EXPECT_EQ(result, IDOK);
    // Six texts: one before the first tick and one after each of the five. The full count of 5 is
    // not displayed; the first tick already shows 4, and the last one restores the plain label.
    EXPECT_THAT(texts, ElementsAre("&Ok", "&Ok = 4", "&Ok = 3", "&Ok = 2", "&Ok = 1", "&Ok"));
    EXPECT_THAT(open, ElementsAre(true, true, true, true, true));
    // The box has to stop its timer when it closes.
    EXPECT_EQ(clock.RunningTimers(), 0);
}

TEST(MessageBoxDialogTest, DisabledCountdownLocksTheBoxUntilZero)
{
    ManualTimerClock clock;
    ScopedTimerClock useClock(clock);
    CMessageBoxDialog box(nullptr, QStringLiteral("Wait."), QString(), QString(),
                          MB_OKCANCEL | MBX_DONT_ASK_AGAIN | MBX_NO_SOUND, 0);
    box.SetTimeout(2, true);
    const int result = RunBox(box,
                              [&](CMessageBoxDialog& b)
                              {
                                  EXPECT_FALSE(b.Button(IDOK)->isEnabled());
                                  EXPECT_FALSE(b.Button(IDCANCEL)->isEnabled());
                                  EXPECT_FALSE(b.CheckBox()->isEnabled());
                                  // Escape, Enter and a close request are all tried while the
                                  // count runs. Each would end an unlocked box, so the visibility
                                  // check below covers the three together.
                                  PressKey(b, Qt::Key_Escape);
                                  PressKey(b, Qt::Key_Return);
                                  b.close();
                                  clock.Advance(1000);
                                  EXPECT_TRUE(b.isVisible()) << "keys and close are dead during the count";
                                  EXPECT_EQ(b.Button(IDOK)->text(), QStringLiteral("&Ok = 1"));
                                  clock.Advance(1000);
                                  EXPECT_TRUE(b.isVisible()) << "at zero the buttons wake up";
                                  EXPECT_TRUE(b.Button(IDOK)->isEnabled());
                                  EXPECT_TRUE(b.CheckBox()->isEnabled());
                                  EXPECT_EQ(b.Button(IDOK)->text(), QStringLiteral("&Ok"));
                                  // The result comes from this second Escape. The tick is part of
                                  // it because the flag starts the check box ticked and nothing
                                  // has cleared it.
                                  PressKey(b, Qt::Key_Escape);
                              });
    EXPECT_EQ(result, IDCANCEL + MBX_RESULT_TICKED);
}

TEST(MessageBoxDialogTest, LayoutFollowsTheDialogUnits)
{
    CMessageBoxDialog centred(nullptr, QStringLiteral("Short."), QString(), QString(),
                              MB_YESNOCANCEL | MB_ICONHAND | MBX_NO_SOUND, 0);
    RunBox(centred,
           [](CMessageBoxDialog& b)
           {
               // Expected positions are computed with the dialog's own mapper, so they follow its
               // font instead of fixed pixel numbers.
               const DluMapper& dlu = b.Dlu();
               ASSERT_NE(b.IconControl(), nullptr);
               EXPECT_EQ(b.IconControl()->pos(), QPoint(dlu.dx(8), dlu.dy(8)));
               // One margin of 8 units to the left of the icon and a gap of the same size between
               // icon and message.
               EXPECT_EQ(b.MessageControl()->x(), 2 * dlu.dx(8) + b.IconControl()->width());
               const QRect first = b.Button(IDYES)->geometry();
               const QRect last = b.Button(IDCANCEL)->geometry();
               // A lower bound only, because a longer label may need a wider button: 40 units plus
               // 4 on either side.
               EXPECT_GE(first.width(), dlu.dx(40) + 2 * dlu.dx(4));
               EXPECT_GE(first.height(), dlu.dy(14) + 2 * dlu.dy(1));
               // QRect::right() is left + width - 1, so adding 1 gives the first pixel after the
               // button; the gap of 4 units starts there.
               EXPECT_EQ(b.Button(IDNO)->x(), first.right() + 1 + dlu.dx(4));
               // Compares the free space on both sides. With a width of 300 and buttons covering
               // pixels 50 to 249, it is 50 on the left and 300 - 1 - 249 = 50 on the right. One
               // pixel is allowed for an odd remainder.
               EXPECT_LE(std::abs(first.left() - (b.width() - 1 - last.right())), 1) << "centred";
               EXPECT_EQ(last.bottom() + 1, b.height() - dlu.dy(8));
           });
    // Each of the 200 characters is replaced by a five-character word, which makes a message of
    // 1000 characters.
    CMessageBoxDialog right(nullptr, QString(200, QLatin1Char('x')).replace(QLatin1Char('x'), "word "),
                            QString(), QString(), MB_OKCANCEL | MBX_RIGHT_ALIGN_BUTTONS | MBX_NO_SOUND, 0);
    RunBox(right,
           [](CMessageBoxDialog& b)
           {
               EXPECT_EQ(b.Button(IDCANCEL)->geometry().right() + 1, b.width() - b.Dlu().dx(8));
               // The widest a message may get before it wraps: half the screen plus 100 pixels, so
               // 1060 on a screen 1920 wide. The check after the next asks for more than half of
               // that, so that wrapping too early fails too.
               const int wrap = QGuiApplication::primaryScreen()->geometry().width() / 2 + 100;
               EXPECT_LE(b.MessageControl()->width(), wrap);
               EXPECT_GT(b.MessageControl()->width(), wrap / 2) << "a long message uses the width";
               EXPECT_GT(b.MessageControl()->height(), 2 * b.fontMetrics().height()) << "and wraps";
           });
}

TEST(MessageBoxDialogTest, HelpButtonAndF1CallHelpAndKeepTheBoxOpen)
{
    CDefaultAppServices services;
    // In this mode a help call also appears as a message box, which ends up in the handler's list.
    // That is why two help calls come with two recorded boxes below.
    services.SetDebugHelp(true);
    ScopedAppServices install(services);
    ScriptedModalHandler handler;
    ScopedModalHandler seam(handler);
    CMessageBoxDialog box(nullptr, QStringLiteral("Failed."), QString(), QString(),
                          MB_OK | MB_HELP | MBX_NO_SOUND, 4711);
    // Set up by hand instead of through RunBox, because the test reads the recorded boxes from the
    // handler afterwards.
    handler.dialogAnswer = [&](QDialog& shown)
    {
        box.Button(IDHELP)->click();
        PressKey(box, Qt::Key_F1);
        return shown.isVisible() ? -1 : shown.result();
    };
    // -1 says that neither the click nor F1 closed the box.
    EXPECT_EQ(box.DoModal(), -1);
    ASSERT_EQ(services.HelpCalls().size(), 2u);
    EXPECT_EQ(services.HelpCalls()[0].command, HH_HELP_CONTEXT);
    EXPECT_EQ(services.HelpCalls()[0].data, 4711u);
    ASSERT_EQ(handler.boxes.size(), 2u);
    EXPECT_EQ(handler.boxes[0].text, "Help topic id = 4711");
    EXPECT_EQ(handler.boxes[0].caption, "Tolvane");
}

TEST(MessageBoxDialogTest, AppMessageFunctionsCaptionWithTheApplicationName)
{
    ScriptedModalHandler handler;
    ScopedModalHandler seam(handler);
    QString title, text, check;
    handler.dialogAnswer = [&](QDialog& shown)
    {
        // The reference form throws if the function shows any other kind of dialog, so a wrong
        // type cannot pass unnoticed.
        auto& box = dynamic_cast<CMessageBoxDialog&>(shown);
        // The box is created inside AppMessageBox and is out of reach once it returns, so its
        // texts are copied before the click.
        title = box.windowTitle();
        text = box.MessageControl()->text();
        check = box.CheckBox() ? box.CheckBox()->text() : QString();
        box.Button(IDYES)->click();
        return shown.result();
    };
    // The first id is the message and the second the check box text. The help label merely serves
    // as a known string here.
    EXPECT_EQ(AppMessageBox(IDS_MSGBOX_HELP, IDS_MSGBOX_DONT_ASK_AGAIN, MB_YESNO | MBX_NO_SOUND), IDYES);
    EXPECT_EQ(title, QStringLiteral("Tolvane"));
    EXPECT_EQ(text, QStringLiteral("&Help"));
    EXPECT_EQ(check, QStringLiteral("Don't ask this &question again."));
}

TEST(MessageBoxDialogTest, PresenterShowsEveryMessageBoxInTheProgramsDialog)
{
    InstallMessageBoxPresenter();
    QString title;
    // No handler: the box runs its own loop, which this timer ends like a person pressing No.
    QTimer::singleShot(0,
                       [&]
                       {
                           // The timer was queued before the box existed and fires once the box's
                           // own loop runs, so by then the box is the active modal widget.
                           auto* box = dynamic_cast<CMessageBoxDialog*>(QApplication::activeModalWidget());
                           ASSERT_NE(box, nullptr);
                           title = box->windowTitle();
                           box->Button(IDNO)->click();
                       });
    EXPECT_EQ(ShowMessageBox(nullptr, "Replace it?", "Import", MB_YESNO | MBX_NO_SOUND), IDNO);
    // The presenter stays installed beyond this test unless it is cleared, and it would then
    // handle the message boxes of later tests.
    SetMessageBoxPresenter({});
    EXPECT_EQ(title, QStringLiteral("Import"));
}

TEST(MessageBoxDialogTest, ResetDeletesOnlyTheMessageBoxesTree)
{
    const RegistryKey root = RegistryKey::Root(RegistryRoot::CurrentUser);
    RegistryKey boxes, other;
    // A subkey with a value makes this a real tree; deleting a single key is refused on Windows
    // while it has subkeys, so the reset has to work recursively.
    ASSERT_EQ(root.Create("Software\\Varnholt\\Nyxar\\MessageBoxes\\A", KEY_ALL_ACCESS, boxes),
              ERROR_SUCCESS);
    ASSERT_EQ(boxes.SetDword("Answer", 6), ERROR_SUCCESS);
    // A sibling under the same parent, which shows that the deletion does not reach higher than
    // the message box key.
    ASSERT_EQ(root.Create("Software\\Varnholt\\Nyxar\\e4", KEY_ALL_ACCESS, other), ERROR_SUCCESS);
    RegistryKey probe;

    // This call comes before the services are installed and has to leave the keys alone.
    // Installing them first would lose this half of the test.
    CMessageBoxDialog::ResetMessageBoxes();
    EXPECT_EQ(root.Open("Software\\Varnholt\\Nyxar\\MessageBoxes", KEY_READ, probe), ERROR_SUCCESS)
        << "no application object: nothing happens";

    CDefaultAppServices services;
    ScopedAppServices install(services);
    CMessageBoxDialog::ResetMessageBoxes();
    EXPECT_EQ(root.Open("Software\\Varnholt\\Nyxar\\MessageBoxes", KEY_READ, probe), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(root.Open("Software\\Varnholt\\Nyxar\\e4", KEY_READ, probe), ERROR_SUCCESS);
}

} // namespace
