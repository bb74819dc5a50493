#include "platform/ModalService.h"

#include "platform/StringConv.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace
{

std::atomic<ModalHandler*> g_handler{nullptr};

std::mutex g_presenterLock;
std::function<int(const MessageBoxRequest&)> g_presenter;

struct BoxButton
{
    QMessageBox::StandardButton button;
    int id;
    const char* text; // only for buttons without a standard text
};

// The buttons of each button set, in display order.
std::vector<BoxButton> ButtonsOf(unsigned flags)
{
    switch (flags & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
        return {{QMessageBox::Ok, IDOK, nullptr}, {QMessageBox::Cancel, IDCANCEL, nullptr}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT, nullptr},
                {QMessageBox::Retry, IDRETRY, nullptr},
                {QMessageBox::Ignore, IDIGNORE, nullptr}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, IDYES, nullptr},
                {QMessageBox::No, IDNO, nullptr},
                {QMessageBox::Cancel, IDCANCEL, nullptr}};
    case MB_YESNO:
        return {{QMessageBox::Yes, IDYES, nullptr}, {QMessageBox::No, IDNO, nullptr}};
    case MB_RETRYCANCEL:
        return {{QMessageBox::Retry, IDRETRY, nullptr}, {QMessageBox::Cancel, IDCANCEL, nullptr}};
    case MB_CANCELTRYCONTINUE:
        return {{QMessageBox::Cancel, IDCANCEL, nullptr},
                {QMessageBox::NoButton, IDTRYAGAIN, "Try Again"},
                {QMessageBox::NoButton, IDCONTINUE, "Continue"}};
    default:
        return {{QMessageBox::Ok, IDOK, nullptr}};
    }
}

QMessageBox::Icon IconOf(unsigned flags)
{
    switch (flags & MB_ICONMASK)
    {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// A box grows a row for each line of its text, and more for a line longer than a row; a row is counted at
// fewer characters than a box's row holds, so that the count never falls short.
constexpr qsizetype kRowCharacters = 60;
// Some twenty rows fit a 1280x720 screen with the box's icon, buttons and Show Details.
constexpr qsizetype kShownRows = 20;

qsizetype RowsOf(qsizetype lineLength)
{
    return std::max<qsizetype>(1, (lineLength + kRowCharacters - 1) / kRowCharacters);
}

// The start of `text` that fits kShownRows, with its "..."; nothing when the whole text fits. The start
// ends with a whole line, except where the line that does not fit takes a whole box or more (it could never
// be shown whole beside another line): that line's start then fills the rows left, cut after a word and
// never inside a character that takes two UTF-16 units.
std::optional<QString> ShownStart(const QString& text)
{
    qsizetype rows = 0;
    for (qsizetype at = 0; at < text.size();)
    {
        qsizetype end = text.indexOf(QLatin1Char('\n'), at);
        if (end == -1)
            end = text.size();
        const qsizetype lineRows = RowsOf(end - at);
        if (rows + lineRows <= kShownRows)
        {
            rows += lineRows;
            at = end + 1;
            continue;
        }
        const qsizetype room = (kShownRows - rows) * kRowCharacters;
        if (lineRows < kShownRows || room == 0)
            return text.left(at - 1) + QStringLiteral("\n...");
        qsizetype cut = at + room;
        const qsizetype space = text.lastIndexOf(QLatin1Char(' '), cut);
        if (space > at + room / 2)
            cut = space;
        else if (text[cut - 1].isHighSurrogate())
            --cut;
        return text.left(cut) + QStringLiteral(" ...");
    }
    return std::nullopt;
}

// A text too long for a screen (the hundreds of notes a full disk did not take) would put the box's buttons
// off it: the box shows the text's start, and the whole text scrolls under Show Details.
void ShortenForTheScreen(QMessageBox& box, const QString& text)
{
    const std::optional<QString> start = ShownStart(text);
    if (!start)
        return;
    box.setText(*start + QStringLiteral("\n\nThe whole text is under Show Details."));
    box.setDetailedText(text);
}

int ShowQtMessageBox(const MessageBoxRequest& request)
{
    // A box without a caption of its own carries the program's name, as every window of the program does.
    const QString caption =
        request.caption.empty() ? QCoreApplication::applicationName() : ToQString(request.caption);
    QMessageBox box(IconOf(request.flags), caption, ToQString(request.text), QMessageBox::NoButton,
                    request.owner);
    if (request.flags & MB_TOPMOST)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (request.flags & MB_RTLREADING)
        box.setLayoutDirection(Qt::RightToLeft);
    const std::vector<BoxButton> buttons = ButtonsOf(request.flags);
    std::vector<std::pair<QAbstractButton*, int>> made;
    for (const BoxButton& button : buttons)
    {
        QAbstractButton* madeButton =
            button.text ? box.addButton(QString::fromLatin1(button.text), QMessageBox::ActionRole)
                        : box.addButton(button.button);
        made.emplace_back(madeButton, button.id);
        if (button.id == IDCANCEL || buttons.size() == 1)
            box.setEscapeButton(madeButton);
    }
    const std::size_t defaultIndex = (request.flags & MB_DEFMASK) >> 8;
    box.setDefaultButton(
        qobject_cast<QPushButton*>(made[defaultIndex < made.size() ? defaultIndex : 0].first));
    ShortenForTheScreen(box, ToQString(request.text));
    box.exec();
    for (const auto& [button, id] : made)
        if (box.clickedButton() == button)
            return id;
    return IDCANCEL;
}

} // namespace

ScopedModalHandler::ScopedModalHandler(ModalHandler& handler) : m_previous(g_handler.exchange(&handler))
{
}

ScopedModalHandler::~ScopedModalHandler()
{
    g_handler.store(m_previous);
}

int ShowMessageBox(const MessageBoxRequest& request)
{
    if (ModalHandler* handler = g_handler.load())
        return handler->OnMessageBox(request);
    std::function<int(const MessageBoxRequest&)> presenter;
    {
        std::lock_guard guard(g_presenterLock);
        presenter = g_presenter;
    }
    return presenter ? presenter(request) : ShowQtMessageBox(request);
}

int ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned flags)
{
    return ShowMessageBox(MessageBoxRequest{text, caption, flags, owner});
}

int RunModal(QDialog& dialog)
{
    if (ModalHandler* handler = g_handler.load())
    {
        dialog.show();
        const int result = handler->OnDialog(dialog);
        dialog.hide();
        return result;
    }
    const int code = dialog.exec();
    if (code == QDialog::Accepted)
        return IDOK;
    if (code == QDialog::Rejected)
        return IDCANCEL;
    return code;
}

void SetMessageBoxPresenter(std::function<int(const MessageBoxRequest&)> presenter)
{
    std::lock_guard guard(g_presenterLock);
    g_presenter = std::move(presenter);
}

int UnattendedModalHandler::OnMessageBox(const MessageBoxRequest& request)
{
    boxes.push_back(request);
    const std::vector<BoxButton> buttons = ButtonsOf(request.flags);
    for (const int quiet : {IDCANCEL, IDNO})
        for (const BoxButton& button : buttons)
            if (button.id == quiet)
                return quiet;
    return buttons.front().id;
}

int UnattendedModalHandler::OnDialog(QDialog&)
{
    return IDCANCEL;
}

std::string UnattendedModalHandler::Texts() const
{
    std::string texts;
    for (const MessageBoxRequest& box : boxes)
        texts += (texts.empty() ? "" : "\n") + box.text;
    return texts;
}

int ScriptedModalHandler::OnMessageBox(const MessageBoxRequest& request)
{
    boxes.push_back(request);
    if (boxAnswers.empty())
        return defaultBoxAnswer;
    const int answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
}

int ScriptedModalHandler::OnDialog(QDialog& dialog)
{
    dialogs.push_back(&dialog);
    return dialogAnswer ? dialogAnswer(dialog) : IDCANCEL;
}
