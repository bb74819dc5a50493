#include "platform/ModalService.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <gmock/gmock.h>
#include <string>

namespace
{

// A dialog with one field, as a settings dialog would have.
class NameDialog : public QDialog
{
public:
    NameDialog() : edit(new QLineEdit(this)) {}
    QLineEdit* edit;
    bool visibleWhileAnswered = false;
};

TEST(ModalTest, MessageBoxesAreAnsweredThroughTheHandler)
{
    ScriptedModalHandler handler;
    ScopedModalHandler install(handler);
    handler.boxAnswers = {IDNO, IDRETRY};
    QWidget owner;

    EXPECT_EQ(ShowMessageBox(&owner, "Save changes?", "Tolvane", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(ShowMessageBox(nullptr, "Disk full.", "", MB_RETRYCANCEL | MB_ICONHAND | MB_DEFBUTTON2),
              IDRETRY);
    EXPECT_EQ(ShowMessageBox(nullptr, "Done.", "Tolvane", MB_OK), IDOK)
        << "script used up: the default answer";

    ASSERT_EQ(handler.boxes.size(), 3u);
    EXPECT_EQ(handler.boxes[0].text, "Save changes?");
    EXPECT_EQ(handler.boxes[0].caption, "Tolvane");
    EXPECT_EQ(handler.boxes[0].flags, 0x23u);
    EXPECT_EQ(handler.boxes[0].owner, &owner);
    EXPECT_EQ(handler.boxes[1].caption, "");
    EXPECT_EQ(handler.boxes[1].flags, 0x115u);
    EXPECT_EQ(handler.boxes[1].owner, nullptr);
}

TEST(ModalTest, DialogsAreAnsweredThroughTheHandlerWhileShown)
{
    ScriptedModalHandler handler;
    ScopedModalHandler install(handler);
    NameDialog dialog;

    EXPECT_EQ(RunModal(dialog), IDCANCEL) << "unscripted dialogs are cancelled";

    handler.dialogAnswer = [](QDialog& shown)
    {
        auto& named = dynamic_cast<NameDialog&>(shown);
        named.visibleWhileAnswered = named.isVisible();
        named.edit->setText("Night 1");
        named.accept();
        return IDOK;
    };
    EXPECT_EQ(RunModal(dialog), IDOK);
    EXPECT_TRUE(dialog.visibleWhileAnswered);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.edit->text(), "Night 1");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(handler.dialogs.size(), 2u);
    EXPECT_EQ(handler.dialogs[1], &dialog);
}

TEST(ModalTest, HandlerGoesBeforeThePresenterAndIsRemovedWithItsScope)
{
    std::vector<std::string> presented;
    SetMessageBoxPresenter(
        [&](const MessageBoxRequest& request)
        {
            presented.push_back(request.text);
            return IDABORT;
        });
    {
        ScriptedModalHandler handler;
        ScopedModalHandler install(handler);
        EXPECT_EQ(ShowMessageBox(nullptr, "first", "", MB_ABORTRETRYIGNORE), IDOK);
        EXPECT_EQ(handler.boxes.size(), 1u);
    }
    EXPECT_EQ(ShowMessageBox(nullptr, "second", "", MB_ABORTRETRYIGNORE), IDABORT);
    EXPECT_THAT(presented, ::testing::ElementsAre("second"));
    SetMessageBoxPresenter(nullptr);
}

// Presses, once the modal loop runs, the message box button with the given text.
void PressOnceShown(const QString& buttonText, QString* defaultButtonText = nullptr)
{
    QTimer::singleShot(0,
                       [=]
                       {
                           auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                           if (!box)
                               return;
                           if (defaultButtonText && box->defaultButton())
                               *defaultButtonText = box->defaultButton()->text().remove('&');
                           for (QAbstractButton* button : box->buttons())
                               if (button->text().remove('&') == buttonText)
                                   button->click();
                       });
}

TEST(ModalTest, WithoutHandlerQtMessageBoxMapsFlagsAndButtons)
{
    struct Case
    {
        unsigned flags;
        const char* press;
        int expected;
        const char* expectedDefault;
    } cases[] = {
        {MB_OK, "OK", IDOK, "OK"},
        {MB_YESNO | MB_DEFBUTTON2, "No", IDNO, "No"},
        {MB_YESNOCANCEL, "Cancel", IDCANCEL, "Yes"},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, "Ignore", IDIGNORE, "Ignore"},
        {MB_RETRYCANCEL | MB_DEFBUTTON4, "Retry", IDRETRY, "Retry"},
        {MB_CANCELTRYCONTINUE, "Continue", IDCONTINUE, "Cancel"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.press);
        QString defaultText;
        PressOnceShown(QString::fromLatin1(c.press), &defaultText);
        EXPECT_EQ(ShowMessageBox(nullptr, "text", "caption", c.flags), c.expected);
        EXPECT_EQ(defaultText, QString::fromLatin1(c.expectedDefault));
    }
}

// Lines `from` to `to` of a note list, each line ending with a line feed but the last.
std::string Notes(int from, int to)
{
    std::string text;
    for (int n = from; n <= to; ++n)
        text += (n == from ? "" : "\n") +
                ("note " + std::to_string(n) + " at 0:" + std::to_string(n) + ":00 was not stored");
    return text;
}

// Lines of 150 characters, three rows of a box each.
std::string LongLines(int from, int to)
{
    std::string text;
    for (int n = from; n <= to; ++n)
    {
        std::string line = "entry " + std::to_string(n + 10) + ":";
        while (line.size() < 150)
            line += " kept";
        text += (n == from ? "" : "\n") + line.substr(0, 150);
    }
    return text;
}

// Words of five characters ("w0001") with a blank between them, on one line.
std::string Words(int from, int to)
{
    std::string text;
    for (int n = from; n <= to; ++n)
    {
        char word[8];
        std::snprintf(word, sizeof word, "w%04d", n);
        text += (n == from ? "" : " ") + std::string(word);
    }
    return text;
}

// `count` grinning faces (U+1F600), each two UTF-16 units, as UTF-8.
std::string Emoji(int count)
{
    std::string text;
    for (int n = 0; n < count; ++n)
        text += "\xF0\x9F\x98\x80";
    return text;
}

struct LongTextCase
{
    const char* what;
    std::string text;
    std::string shown; // empty: the text is shown as it is, with no details
};

// A text too long for the screen shows its start, cut at the end of a line (a line longer than a whole box
// after a word), in a box that fits, and the whole text under Show Details; a text that fits is shown as it
// is.
TEST(ModalTest, AMessageTooLongForTheScreenFitsAndKeepsTheWholeTextInItsDetails)
{
    const std::string note = "\n\nThe whole text is under Show Details.";
    const LongTextCase cases[] = {
        {"short", "short", ""},
        {"twenty short lines fit", Notes(1, 20), ""},
        {"many short lines: twenty whole lines", Notes(1, 45), Notes(1, 20) + "\n..." + note},
        {"long lines: as many whole ones as fill the rows", LongLines(1, 12),
         LongLines(1, 6) + "\n..." + note},
        {"both: the short lines and the long ones that fit", Notes(1, 5) + "\n" + LongLines(1, 12),
         Notes(1, 5) + "\n" + LongLines(1, 5) + "\n..." + note},
        {"one huge line without line feeds: cut after a word", "Disk full at closing: " + Words(1, 600),
         "Disk full at closing: " + Words(1, 196) + " ..." + note},
        {"a huge line after short ones fills the rows left", Notes(1, 4) + "\n" + Words(1, 600),
         Notes(1, 4) + "\n" + Words(1, 160) + " ..." + note},
        // A line of 190 words takes 19 rows of a box, of 200 words 20, of 210 words 21.
        {"a line of nineteen rows after one row fits", "Not created.\n" + Words(1, 190), ""},
        {"a line of exactly twenty rows after one row fills the rows left", "Not created.\n" + Words(1, 200),
         "Not created.\n" + Words(1, 190) + " ..." + note},
        {"a line of twenty-one rows after one row fills the rows left", "Not created.\n" + Words(1, 210),
         "Not created.\n" + Words(1, 190) + " ..." + note},
        {"a line of exactly twenty rows alone fits", Words(1, 200), ""},
        // Characters of two UTF-16 units with no blank to cut after: the cut after 1,200 units falls inside
        // the 600th of them behind an "x", between two of them without it.
        {"a line of characters outside the basic plane is not cut inside one", "x" + Emoji(700),
         "x" + Emoji(599) + " ..." + note},
        {"a line of such characters is cut between two", Emoji(700), Emoji(600) + " ..." + note},
    };
    for (const LongTextCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        QString shown, details;
        int height = 0;
        QTimer::singleShot(0,
                           [&]
                           {
                               auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                               if (!box)
                                   return;
                               shown = box->text();
                               details = box->detailedText();
                               height = box->frameGeometry().height();
                               box->buttons().front()->click();
                           });
        EXPECT_EQ(ShowMessageBox(nullptr, c.text, "caption", MB_OK), IDOK);
        // A box is as wide on this screen as on a 1280x720 one: it leaves room there too.
        EXPECT_GT(height, 0);
        EXPECT_LE(height, 720 * 3 / 4) << c.text.size();
        EXPECT_EQ(shown.toStdString(), c.shown.empty() ? c.text : c.shown);
        EXPECT_EQ(details.toStdString(), c.shown.empty() ? "" : c.text) << "the whole text is in the details";
    }
}

TEST(ModalTest, WithoutHandlerDialogRunsModallyAndMapsItsResult)
{
    struct Case
    {
        const char* name;
        std::function<void(QDialog&)> close;
        int expected;
    } cases[] = {
        {"accept", [](QDialog& d) { d.accept(); }, IDOK},
        {"reject", [](QDialog& d) { d.reject(); }, IDCANCEL},
        {"done with an id", [](QDialog& d) { d.done(IDYES); }, IDYES},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NameDialog dialog;
        bool wasModal = false;
        QTimer::singleShot(0,
                           [&]
                           {
                               wasModal = QApplication::activeModalWidget() == &dialog;
                               c.close(dialog);
                           });
        EXPECT_EQ(RunModal(dialog), c.expected);
        EXPECT_TRUE(wasModal);
    }
}

} // namespace
