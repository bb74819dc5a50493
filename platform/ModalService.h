#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

// Every message box and every modal dialog of the program runs through this service, so that a test can
// answer them in place of a person: it installs a ModalHandler, which sees what would have been shown
// and returns the answer, and nothing ever blocks on a modal loop.

// Message box style flags (the low bits pick the buttons, 0xF0 the icon, 0xF00 the default button).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_CANCELTRYCONTINUE = 0x6;
constexpr unsigned MB_TYPEMASK = 0xF;
constexpr unsigned MB_ICONHAND = 0x10;
constexpr unsigned MB_ICONERROR = MB_ICONHAND;
constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr unsigned MB_ICONASTERISK = 0x40;
constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr unsigned MB_ICONMASK = 0xF0;
constexpr unsigned MB_DEFBUTTON1 = 0x000;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
constexpr unsigned MB_DEFBUTTON4 = 0x300;
constexpr unsigned MB_DEFMASK = 0xF00;
constexpr unsigned MB_SYSTEMMODAL = 0x1000;
constexpr unsigned MB_HELP = 0x4000;
constexpr unsigned MB_SETFOREGROUND = 0x10000;
constexpr unsigned MB_TOPMOST = 0x40000;
constexpr unsigned MB_RIGHT = 0x80000;
constexpr unsigned MB_RTLREADING = 0x100000;

// Dialog and message box results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

// A message box as asked for. Owner null: over no window, still modal for the application.
struct MessageBoxRequest
{
    std::string text;
    std::string caption;
    unsigned flags = MB_OK;
    QWidget* owner = nullptr;
};

// The test seam: answers message boxes and modal dialogs in place of a person.
class ModalHandler
{
public:
    virtual ~ModalHandler() = default;
    // The button id the person would have pressed.
    virtual int OnMessageBox(const MessageBoxRequest& request) = 0;
    // Called while the dialog is shown (not modal); the handler may fill its fields, press its buttons
    // or call done(), and returns the result RunModal gives back.
    virtual int OnDialog(QDialog& dialog) = 0;
};

// Installs a handler for its lifetime (the previous one comes back afterwards).
class ScopedModalHandler
{
public:
    explicit ScopedModalHandler(ModalHandler& handler);
    ~ScopedModalHandler();
    ScopedModalHandler(const ScopedModalHandler&) = delete;
    ScopedModalHandler& operator=(const ScopedModalHandler&) = delete;

private:
    ModalHandler* m_previous;
};

// Shows a message box and returns the id of the button pressed (IDOK, IDCANCEL, IDYES, ...).
int ShowMessageBox(const MessageBoxRequest& request);
int ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned flags);

// Runs a dialog modally. Without a handler: exec(), where Accepted gives IDOK, Rejected IDCANCEL and any
// other code passed to done() comes back as it is.
int RunModal(QDialog& dialog);

// Who shows a message box when no handler is installed: by default a QMessageBox with the flags'
// buttons, icon and default button. The program may put its own message box here; an empty function
// brings the default back.
void SetMessageBoxPresenter(std::function<int(const MessageBoxRequest&)> presenter);

// Answers while a call from another program is being served, when nobody may be asked: nothing is
// shown; each message box is recorded and gets the answer that commits to nothing (Cancel where there is
// one, else No, else its first button), each dialog IDCANCEL.
class UnattendedModalHandler : public ModalHandler
{
public:
    int OnMessageBox(const MessageBoxRequest& request) override;
    int OnDialog(QDialog& dialog) override;

    // The texts of the boxes that were not shown, one a line.
    std::string Texts() const;

    std::vector<MessageBoxRequest> boxes;
};

// A ready handler for tests: records every request and answers from a script.
class ScriptedModalHandler : public ModalHandler
{
public:
    int OnMessageBox(const MessageBoxRequest& request) override;
    int OnDialog(QDialog& dialog) override;

    // Answers for the coming message boxes, in order; once they run out, defaultBoxAnswer.
    std::deque<int> boxAnswers;
    int defaultBoxAnswer = IDOK;
    // Answers dialogs; without it every dialog gets IDCANCEL.
    std::function<int(QDialog&)> dialogAnswer;

    std::vector<MessageBoxRequest> boxes;
    std::vector<QDialog*> dialogs; // valid only while the dialog lives
};
