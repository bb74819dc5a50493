/*
 * Shows a modal message box whose buttons, default, cancel behaviour, icon and check box are
 * derived from one style word. DefineButtons decodes the button part; OnInitDialog then creates
 * and measures the controls, places them and starts the optional countdown. Clicks, keys, the
 * frame's close button and the timer all end in EndDialogWithCheck, which builds the result. While
 * a countdown with disabled buttons runs, CountdownLocks holds back the user's ways of closing.
 * The functions at the end wrap the dialog for the application and the modal service.
 */
#include "foundation/MessageBoxDialog.h"

#include "foundation/AppServices.h"
#include "platform/NumberText.h"
#include "platform/RegistryStore.h"
#include "platform/StringConv.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>

namespace
{

constexpr tagMSGBOXBTN kOk{IDOK, IDS_MSGBOX_OK};
constexpr tagMSGBOXBTN kCancel{IDCANCEL, IDS_MSGBOX_CANCEL};
constexpr tagMSGBOXBTN kAbort{IDABORT, IDS_MSGBOX_ABORT};
constexpr tagMSGBOXBTN kRetry{IDRETRY, IDS_MSGBOX_RETRY};
constexpr tagMSGBOXBTN kIgnore{IDIGNORE, IDS_MSGBOX_IGNORE};
constexpr tagMSGBOXBTN kYes{IDYES, IDS_MSGBOX_YES};
constexpr tagMSGBOXBTN kNo{IDNO, IDS_MSGBOX_NO};
constexpr tagMSGBOXBTN kHelp{IDHELP, IDS_MSGBOX_HELP};
// Shows the same text as kRetry but returns IDTRYAGAIN, so callers of the two button sets must
// test different ids.
constexpr tagMSGBOXBTN kTryAgain{IDTRYAGAIN, IDS_MSGBOX_RETRY};
constexpr tagMSGBOXBTN kContinue{IDCONTINUE, IDS_MSGBOX_CONTINUE};
constexpr tagMSGBOXBTN kYesToAll{IDX_YESTOALL, IDS_MSGBOX_YESTOALL};
constexpr tagMSGBOXBTN kNoToAll{IDX_NOTOALL, IDS_MSGBOX_NOTOALL};
constexpr tagMSGBOXBTN kSkip{IDX_SKIP, IDS_MSGBOX_SKIP};
constexpr tagMSGBOXBTN kSkipAll{IDX_SKIPALL, IDS_MSGBOX_SKIPALL};
constexpr tagMSGBOXBTN kIgnoreAll{IDX_IGNOREALL, IDS_MSGBOX_IGNOREALL};

QString Text(unsigned id)
{
    return ToQString(LoadString(id));
}

// The caption of the default button during a countdown: "OK" with 5 seconds left gives "OK = 5".
QString CountdownText(const QString& text, int seconds)
{
    return ToQString(FormatString("%s = %d", FromQString(text).c_str(), seconds));
}

QStyle::StandardPixmap IconOf(unsigned style)
{
    switch (style & MB_ICONMASK)
    {
    case MB_ICONHAND:
        return QStyle::SP_MessageBoxCritical;
    case MB_ICONQUESTION:
        return QStyle::SP_MessageBoxQuestion;
    case MB_ICONEXCLAMATION:
        return QStyle::SP_MessageBoxWarning;
    case MB_ICONASTERISK:
        return QStyle::SP_MessageBoxInformation;
    // SP_CustomBase stands for "no icon" here; DefineIcon tests for it and creates no label.
    default:
        return QStyle::SP_CustomBase;
    }
}

} // namespace

// Depends on the style alone, so the constructor can ask for the cancel button before OnInitDialog
// has filled the members. In each set the first button added is the default until the MB_DEFMASK
// bits choose another.
CMessageBoxDialog::ButtonSet CMessageBoxDialog::DefineButtons(unsigned style)
{
    ButtonSet set;
    auto add = [&set](const tagMSGBOXBTN& button, bool isDefault = false, bool isCancel = false)
    {
        set.buttons.push_back(button);
        if (isDefault)
            set.defaultId = button.nID;
        if (isCancel)
            set.cancelId = button.nID;
    };
    switch (style & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
        add(kOk, true);
        add(kCancel, false, true);
        break;
    case MB_ABORTRETRYIGNORE:
        add(kAbort, true);
        add(kRetry);
        add(kIgnore);
        break;
    // A plain yes/no box gets no cancel button, so cancelId stays -1 and neither Escape nor the
    // frame can dismiss it: the user has to answer.
    case MB_YESNOCANCEL:
    case MB_YESNO:
        add(kYes, true);
        if (style & MBX_YES_TO_ALL)
            add(kYesToAll);
        add(kNo);
        if (style & MBX_NO_TO_ALL)
            add(kNoToAll);
        if ((style & MB_TYPEMASK) == MB_YESNOCANCEL)
            add(kCancel, false, true);
        break;
    case MB_RETRYCANCEL:
        add(kRetry, true);
        add(kCancel, false, true);
        break;
    case MB_CANCELTRYCONTINUE:
        add(kCancel, true, true);
        add(kTryAgain);
        add(kContinue);
        break;
    case MBX_CONTINUEABORT:
        add(kContinue, true);
        add(kAbort);
        break;
    case MBX_SKIPSKIPALLCANCEL:
        add(kSkip, true);
        add(kSkipAll);
        add(kCancel, false, true);
        break;
    case MBX_IGNOREIGNOREALLCANCEL:
        add(kIgnore, true);
        add(kIgnoreAll);
        add(kCancel, false, true);
        break;
    // The single OK button is both default and cancel, so Escape closes the box with IDOK.
    default:
        add(kOk, true, true);
        break;
    }
    if (style & MB_HELP)
        add(kHelp);
    // MB_DEFBUTTON2 is 0x100 and gives index 1, the second button shown: No in a plain yes/no box,
    // but "yes to all" when MBX_YES_TO_ALL inserted that button. Index 0 needs no work because the
    // first button is already the default, and an index beyond the row is ignored. Help is added
    // before this step and therefore counts.
    const unsigned defaultIndex = (style & MB_DEFMASK) >> 8;
    if (defaultIndex >= 1 && defaultIndex <= 5 && set.buttons.size() > defaultIndex)
        set.defaultId = set.buttons[defaultIndex].nID;
    return set;
}

// The application services are asked for a name only when the title is empty. Controls are not
// created here but in OnInitDialog, so SetTimeout can still change how they are measured.
CMessageBoxDialog::CMessageBoxDialog(QWidget* parent, const QString& message, const QString& checkText,
                                     const QString& title, unsigned style, unsigned helpId)
    : CBCGPDialog(IDD, parent), m_strMessage(message),
      m_strTitle(title.isEmpty() ? ToQString(AppServices().AppName()) : title), m_strCheckBox(checkText),
      m_nStyle(style)
{
    SetHelpID(helpId);
    SetTemplateSize(186, 88);
    // Window flags are set before the window first shows, since changing them later hides it.
    if (m_nStyle & MB_SYSTEMMODAL)
        setWindowModality(Qt::ApplicationModal);
    if (m_nStyle & MB_TOPMOST)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Without a cancel button the dialog cannot be closed from its frame.
    if (DefineButtons(m_nStyle).cancelId == -1)
        setWindowFlag(Qt::WindowCloseButtonHint, false);
}

// Resolves the string ids and delegates. A check-box or title id of 0 becomes an empty string,
// which the other constructor and CreateCheckBox treat as "application name" and "no check box".
CMessageBoxDialog::CMessageBoxDialog(QWidget* parent, unsigned messageId, unsigned checkId, unsigned titleId,
                                     unsigned style, unsigned helpId)
    : CMessageBoxDialog(parent, Text(messageId), checkId ? Text(checkId) : QString(),
                        titleId ? Text(titleId) : QString(), style, helpId)
{
}

CMessageBoxDialog::~CMessageBoxDialog() = default;

// Only stores the values; OnInitDialog reads them once to start the timer, and a count of 0 or
// less starts none.
void CMessageBoxDialog::SetTimeout(int seconds, bool disableButtons)
{
    m_nTimeout = seconds;
    m_bDisableButtons = disableButtons;
}

// Removes the whole "MessageBoxes" subtree below Software, the registry key name and the profile
// name. Does nothing without application services or when the profile key cannot be opened.
void CMessageBoxDialog::ResetMessageBoxes()
{
    const IAppServices* services = CurrentAppServices();
    if (!services)
        return;
    RegistryKey profile;
    if (RegistryKey::Root(RegistryRoot::CurrentUser)
            .Open("Software\\" + services->RegistryKeyName() + "\\" + services->ProfileName(), KEY_ALL_ACCESS,
                  profile) == ERROR_SUCCESS)
        profile.DeleteTree("MessageBoxes");
}

// The cast yields null for a control of another kind. Loops over m_aButtons use the result
// unchecked, which holds because CreateButtons registers a push button for every entry; any new
// code that fills m_aButtons must keep to that.
QPushButton* CMessageBoxDialog::Button(int id) const
{
    return qobject_cast<QPushButton*>(GetDlgItem(id));
}

QCheckBox* CMessageBoxDialog::CheckBox() const
{
    return qobject_cast<QCheckBox*>(GetDlgItem(IDX_CHECKBOX));
}

bool CMessageBoxDialog::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    setWindowTitle(m_strTitle);

    const ButtonSet set = DefineButtons(m_nStyle);
    m_aButtons = set.buttons;
    m_nDefaultButton = set.defaultId;
    m_nCancelButton = set.cancelId;
    // The order matters: the icon's width narrows the room for the message, and DefineLayout needs
    // the sizes that the three Create functions measured.
    DefineIcon();
    CreateMessageControl();
    CreateCheckBox();
    CreateButtons();
    DefineLayout();

    if (!(m_nStyle & MBX_NO_SOUND))
        QApplication::beep(); // the platform has one sound for every icon

    if (m_nTimeout > 0)
    {
        // Disabled before the timer starts; OnTimer enables the controls again when the count
        // reaches 0.
        if (m_bDisableButtons)
            EnableControls(false);
        m_bTimerRunning = SetTimer(kCountdownTimer, 1000);
    }

    if (QPushButton* defaultButton = Button(m_nDefaultButton))
    {
        defaultButton->setDefault(true);
        defaultButton->setFocus();
        // False reports that the focus was set here, so that it stays on the default button.
        return false;
    }
    return true;
}

void CMessageBoxDialog::DefineIcon()
{
    // Without an icon style m_stcIcon stays null, and the message and layout code use that to
    // leave out the icon column.
    const QStyle::StandardPixmap kind = IconOf(m_nStyle);
    if (kind == QStyle::SP_CustomBase)
        return;
    m_hIcon = style()->standardIcon(kind, nullptr, this);
    const int extent = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    m_sIcon = QSize(extent, extent);
    m_stcIcon = new QLabel(this);
    m_stcIcon->setPixmap(m_hIcon.pixmap(m_sIcon));
}

void CMessageBoxDialog::CreateMessageControl()
{
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    // The text may take half the screen plus 100 pixels: 1060 on a screen 1920 wide, or 500 when
    // no screen is known. An icon and its two gaps are taken off that.
    int maxWidth = (screen ? screen->geometry().width() : 800) / 2 + 100;
    if (m_stcIcon)
        maxWidth -= m_sIcon.width() + 2 * Dlu().dx(8);
    const QFontMetrics metrics(font());
    // The height of 0 sets no limit: the text wraps at maxWidth and the returned rectangle grows
    // as tall as the lines need.
    m_sMessage = metrics.boundingRect(QRect(0, 0, maxWidth, 0), Qt::TextWordWrap, m_strMessage).size();

    m_stcMessage = new QLabel(this);
    // Plain text keeps Qt from reading angle brackets in a message as markup.
    m_stcMessage->setTextFormat(Qt::PlainText);
    m_stcMessage->setWordWrap(true);
    m_stcMessage->setAlignment(((m_nStyle & MB_RIGHT) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    if (m_nStyle & MB_RTLREADING)
        m_stcMessage->setLayoutDirection(Qt::RightToLeft);
    m_stcMessage->setText(m_strMessage);
}

void CMessageBoxDialog::CreateCheckBox()
{
    // The style flags replace any text given to the constructor, and the "display" flag wins when
    // both are set.
    if (m_nStyle & MBX_DONT_DISPLAY_AGAIN)
        m_strCheckBox = Text(IDS_MSGBOX_DONT_DISPLAY_AGAIN);
    else if (m_nStyle & MBX_DONT_ASK_AGAIN)
        m_strCheckBox = Text(IDS_MSGBOX_DONT_ASK_AGAIN);
    if (m_strCheckBox.isEmpty())
        return;
    const QFontMetrics metrics(font());
    m_sCheckBox = QSize(metrics.horizontalAdvance(m_strCheckBox) + Dlu().dx(14), metrics.height());
    auto* box = new QCheckBox(m_strCheckBox, this);
    // A box asked for by a style flag starts ticked, one with the caller's own text starts
    // unticked. Callers using the flags therefore get MBX_RESULT_TICKED unless the user clears it.
    box->setChecked((m_nStyle & (MBX_DONT_DISPLAY_AGAIN | MBX_DONT_ASK_AGAIN)) != 0);
    // Lets PreTranslateKey see the keys while the check box has the focus.
    box->installEventFilter(this);
    RegisterControl(IDX_CHECKBOX, box);
}

// All buttons share one size, that of the widest caption but at least 40 by 14 dialog units, with
// padding added once after the loop.
void CMessageBoxDialog::CreateButtons()
{
    const QFontMetrics metrics(font());
    m_sButton = QSize(Dlu().dx(40), Dlu().dy(14));
    for (const tagMSGBOXBTN& button : m_aButtons)
    {
        const QString text = Text(button.nStringID);
        // Measured with the starting count, which has the most digits, so the caption still fits
        // when the countdown is shown. Every button is measured this way, as the size is shared.
        const QString measured = m_nTimeout > 0 ? CountdownText(text, m_nTimeout) : text;
        m_sButton = m_sButton.expandedTo(QSize(metrics.horizontalAdvance(measured), metrics.height()));
        auto* pushButton = new QPushButton(text, this);
        // An auto-default button would become the dialog's default on receiving the focus; only
        // the one chosen in OnInitDialog should be marked.
        pushButton->setAutoDefault(false);
        pushButton->installEventFilter(this);
        ConnectCommand(pushButton, button.nID);
        RegisterControl(button.nID, pushButton);
    }
    m_sButton += QSize(2 * Dlu().dx(4), 2 * Dlu().dy(1));
}

// Places everything from the measured sizes, with 8 dialog units as margin. The running width and
// height grow with each part, while x and y mark where the next control of the text column goes.
// The button row comes last because its position depends on the final width and height.
void CMessageBoxDialog::DefineLayout()
{
    const DluMapper& dlu = Dlu();
    int width = 2 * dlu.dx(8);
    int height = 2 * dlu.dy(8);
    int x = dlu.dx(8);
    int y = dlu.dy(8);
    if (m_stcIcon)
    {
        m_stcIcon->setGeometry(QRect(QPoint(dlu.dx(8), dlu.dy(8)), m_sIcon));
        width += dlu.dx(8) + m_sIcon.width();
        height += dlu.dy(8) + m_sIcon.height();
        x += dlu.dx(8) + m_sIcon.width();
    }
    width += dlu.dx(8) + m_sMessage.width();
    // The taller of the icon and the message decides the height.
    height = std::max(height, m_sMessage.height() + 2 * dlu.dy(8) + dlu.dy(4));
    m_stcMessage->setGeometry(QRect(QPoint(x, y), m_sMessage));
    y += dlu.dy(8) + m_sMessage.height() + dlu.dy(4);

    if (QCheckBox* box = CheckBox())
    {
        box->setGeometry(QRect(QPoint(x, y), m_sCheckBox));
        width = std::max(width, x + m_sCheckBox.width() + dlu.dx(8));
        height = std::max(height, y + m_sCheckBox.height() + dlu.dy(8));
        y += dlu.dy(8) + m_sCheckBox.height();
    }

    const int count = static_cast<int>(m_aButtons.size());
    // With three buttons 80 pixels wide, gaps of 8 and margins of 16, total is 2 * 8 + 3 * 80 =
    // 256 and the dialog is at least 288 wide. In a dialog 400 wide the row starts at 72 when
    // centred and at 128 when right-aligned.
    const int total = (count - 1) * dlu.dx(4) + count * m_sButton.width();
    width = std::max(width, total + 2 * dlu.dx(8));
    height += dlu.dy(8) + m_sButton.height();
    int buttonX = (m_nStyle & MBX_RIGHT_ALIGN_BUTTONS) ? width - total - dlu.dx(8) : (width - total) / 2;
    const int buttonY = height - dlu.dy(8) - m_sButton.height();
    for (const tagMSGBOXBTN& button : m_aButtons)
    {
        Button(button.nID)->setGeometry(QRect(QPoint(buttonX, buttonY), m_sButton));
        buttonX += m_sButton.width() + dlu.dx(4);
    }

    setFixedSize(width, height);
    // Centres on the parent's top-level window, since the parent may be a small child widget whose
    // geometry is relative to its own parent.
    const QRect area = parentWidget()
                           ? parentWidget()->window()->geometry()
                           : (screen() ? screen()->availableGeometry() : QRect(0, 0, width, height));
    move(area.center() - QPoint(width / 2, height / 2));
}

void CMessageBoxDialog::showEvent(QShowEvent* event)
{
    CBCGPDialog::showEvent(event);
    if (m_nStyle & MB_SETFOREGROUND)
    {
        raise();
        activateWindow();
    }
}

void CMessageBoxDialog::EnableControls(bool enable)
{
    for (const tagMSGBOXBTN& button : m_aButtons)
        Button(button.nID)->setEnabled(enable);
    if (QCheckBox* box = CheckBox())
        box->setEnabled(enable);
}

// Runs once a second. With a timeout of 3 the default button starts with its plain caption, then
// shows "= 2" and "= 1"; the third tick restores the plain caption and either enables the controls
// or closes the dialog.
void CMessageBoxDialog::OnTimer(UINT_PTR id)
{
    if (id != kCountdownTimer)
    {
        CBCGPDialog::OnTimer(id);
        return;
    }
    --m_nTimeout;
    if (m_nTimeout <= 0)
    {
        m_nTimeout = 0;
        // Stopping the timer and clearing the flag ends the lock, so that buttons and keys work
        // again once the controls are enabled.
        KillTimer(kCountdownTimer);
        m_bTimerRunning = false;
        if (m_bDisableButtons)
            EnableControls(true);
        else
            EndDialogWithCheck(m_nDefaultButton);
    }
    for (const tagMSGBOXBTN& button : m_aButtons)
        if (button.nID == m_nDefaultButton)
        {
            const QString text = Text(button.nStringID);
            Button(button.nID)->setText(m_nTimeout != 0 ? CountdownText(text, m_nTimeout) : text);
        }
}

// The single place where this class ends the dialog. The added 0x10000 lies far above the button
// ids, so both parts can be recovered: a ticked Yes (6) returns 0x10006.
void CMessageBoxDialog::EndDialogWithCheck(int id)
{
    const QCheckBox* box = CheckBox();
    EndDialog(box && box->isChecked() ? id + MBX_RESULT_TICKED : id);
}

void CMessageBoxDialog::OnCommand(int id)
{
    // Handled before the tests below because a click on Help opens the help and leaves the dialog
    // open.
    if (id == IDHELP)
    {
        ShowContextHelp(this, GetHelpID());
        return;
    }
    // Neither -1 nor the check box is an answer, so they must not close the dialog.
    if (id == -1 || id == IDX_CHECKBOX || CountdownLocks())
        return;
    EndDialogWithCheck(id);
}

void CMessageBoxDialog::OnOK()
{
    if (!CountdownLocks() && m_nDefaultButton != -1)
        EndDialogWithCheck(m_nDefaultButton);
}

// Cancel requests and the frame's close button share one rule: they act as the cancel button, and
// do nothing if there is none.
void CMessageBoxDialog::OnCancel()
{
    OnClose();
}

void CMessageBoxDialog::OnClose()
{
    if (!CountdownLocks() && m_nCancelButton != -1)
        EndDialogWithCheck(m_nCancelButton);
}

// Installed on the buttons and the check box. Returning true stops the key before the control can
// act on it; other keys, such as Space, go on to the control.
bool CMessageBoxDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && PreTranslateKey(*static_cast<QKeyEvent*>(event)))
        return true;
    return CBCGPDialog::eventFilter(watched, event);
}

// Covers keys that reach the dialog itself rather than a filtered control.
void CMessageBoxDialog::keyPressEvent(QKeyEvent* event)
{
    if (!PreTranslateKey(*event))
        CBCGPDialog::keyPressEvent(event);
}

void CMessageBoxDialog::OnDestroy()
{
    KillTimer(kCountdownTimer);
    m_bTimerRunning = false;
    CBCGPDialog::OnDestroy();
}

// True means the key is used up. During a locked countdown that holds for every key, so Escape or
// Enter cannot end the wait.
bool CMessageBoxDialog::PreTranslateKey(const QKeyEvent& key)
{
    if (CountdownLocks())
        return true;
    switch (key.key())
    {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (QWidget* focus = focusWidget())
        {
            // Enter answers with the focused button rather than the original default. With the
            // focus on the check box no button matches and the default stays.
            for (const tagMSGBOXBTN& button : m_aButtons)
                if (Button(button.nID) == focus)
                    m_nDefaultButton = button.nID;
            EndDialogWithCheck(m_nDefaultButton);
            return true;
        }
        return false;
    case Qt::Key_Escape:
    case Qt::Key_Cancel:
        if (m_nCancelButton != -1)
            EndDialogWithCheck(m_nCancelButton);
        // Used up even without a cancel button; otherwise the key would travel on to the base
        // class.
        return true;
    // Ctrl+Pause acts like Escape, while Pause alone is passed on.
    case Qt::Key_Pause:
        if (key.modifiers() & Qt::ControlModifier)
        {
            if (m_nCancelButton != -1)
                EndDialogWithCheck(m_nCancelButton);
            return true;
        }
        return false;
    default:
        return false;
    }
}

// The empty title makes the constructor use the application's name.
int AppMessageBox(const QString& text, const QString& checkText, unsigned style)
{
    CMessageBoxDialog dialog(AppServices().ActiveWindow(), text, checkText, QString(), style, 0);
    return dialog.DoModal();
}

int AppMessageBox(unsigned textId, unsigned checkId, unsigned style)
{
    CMessageBoxDialog dialog(AppServices().ActiveWindow(), textId, checkId, 0, style, 0);
    return dialog.DoModal();
}

void InstallMessageBoxPresenter()
{
    // The request's flags go through unchanged, so a caller of the modal service can also use the
    // MBX_ styles. One that asks for a check box that way must expect MBX_RESULT_TICKED in the
    // result.
    SetMessageBoxPresenter(
        [](const MessageBoxRequest& request)
        {
            CMessageBoxDialog dialog(request.owner, ToQString(request.text), QString(),
                                     ToQString(request.caption), request.flags, 0);
            return dialog.DoModal();
        });
}
