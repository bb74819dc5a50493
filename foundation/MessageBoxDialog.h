#pragma once

#include "foundation/BCGPDialog.h"
#include "platform/ModalService.h"

#include <QIcon>
#include <QSize>
#include <vector>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QPushButton;

// Button sets the system message box does not have, and the program's own flags.
constexpr unsigned MBX_CONTINUEABORT = 0x7;
constexpr unsigned MBX_SKIPSKIPALLCANCEL = 0x8;
constexpr unsigned MBX_IGNOREIGNOREALLCANCEL = 0x9;
constexpr unsigned MBX_DONT_DISPLAY_AGAIN = 0x1000000;
constexpr unsigned MBX_DONT_ASK_AGAIN = 0x2000000;
constexpr unsigned MBX_YES_TO_ALL = 0x4000000;
constexpr unsigned MBX_NO_TO_ALL = 0x8000000;
constexpr unsigned MBX_RIGHT_ALIGN_BUTTONS = 0x10000000;
constexpr unsigned MBX_NO_SOUND = 0x20000000;

constexpr int IDHELP = 9;
constexpr int IDX_YESTOALL = 14;
constexpr int IDX_NOTOALL = 15;
constexpr int IDX_SKIP = 16;
constexpr int IDX_SKIPALL = 17;
constexpr int IDX_IGNOREALL = 18;
constexpr int IDX_CHECKBOX = 19;
// Added to the button id when the check box was ticked at closing.
constexpr int MBX_RESULT_TICKED = 0x10000;

struct tagMSGBOXBTN
{
    int nID;
    unsigned nStringID;
};

// The program's message box: an icon, a wrapped message, an optional check box and a row of buttons
// chosen by style flags, laid out from the text sizes; it can count down on its default button.
// DoModal returns the id of the button that closed it, plus MBX_RESULT_TICKED when the box was ticked.
class CMessageBoxDialog : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 163;
    static constexpr UINT_PTR kCountdownTimer = 2201;

    struct ButtonSet
    {
        std::vector<tagMSGBOXBTN> buttons;
        int defaultId = -1;
        int cancelId = -1;
    };
    // The buttons of a style in display order, with its default and cancel button (-1 for none).
    static ButtonSet DefineButtons(unsigned style);

    // An empty title means the application's name.
    CMessageBoxDialog(QWidget* parent, const QString& message, const QString& checkText, const QString& title,
                      unsigned style, unsigned helpId);
    // Texts from the string table; a check-box id of 0 means none, a title id of 0 the application's name.
    CMessageBoxDialog(QWidget* parent, unsigned messageId, unsigned checkId, unsigned titleId, unsigned style,
                      unsigned helpId);
    ~CMessageBoxDialog() override;

    // Counts down `seconds` on the default button; call before DoModal. With `disableButtons` the
    // buttons stay dead until the count ends, otherwise the dialog closes with the default button then.
    void SetTimeout(int seconds, bool disableButtons);

    // Deletes the stored answers of message boxes of the application's profile.
    static void ResetMessageBoxes();

    const std::vector<tagMSGBOXBTN>& Buttons() const { return m_aButtons; }
    int DefaultButtonId() const { return m_nDefaultButton; }
    int CancelButtonId() const { return m_nCancelButton; }
    QPushButton* Button(int id) const;
    QCheckBox* CheckBox() const;
    QLabel* MessageControl() const { return m_stcMessage; }
    QLabel* IconControl() const { return m_stcIcon; }

protected:
    bool OnInitDialog() override;
    void OnTimer(UINT_PTR id) override;
    void OnCommand(int id) override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override;
    void showEvent(QShowEvent* event) override;
    void OnDestroy() override;
    // Keys go through here before any control sees them; true when the key was used up.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void DefineIcon();
    void CreateMessageControl();
    void CreateCheckBox();
    void CreateButtons();
    void DefineLayout();
    bool PreTranslateKey(const QKeyEvent& key);
    void EndDialogWithCheck(int id);
    bool CountdownLocks() const { return m_bTimerRunning && m_bDisableButtons; }
    void EnableControls(bool enable);

    QString m_strMessage;
    QString m_strTitle;
    QString m_strCheckBox;
    unsigned m_nStyle;
    QIcon m_hIcon;
    int m_nTimeout = 0;
    bool m_bDisableButtons = false;
    bool m_bTimerRunning = false;
    std::vector<tagMSGBOXBTN> m_aButtons;
    int m_nDefaultButton = -1;
    int m_nCancelButton = -1;
    QLabel* m_stcIcon = nullptr;
    QLabel* m_stcMessage = nullptr;
    QSize m_sIcon{0, 0};
    QSize m_sMessage{0, 0};
    QSize m_sCheckBox{0, 0};
    QSize m_sButton{0, 0};
};

// The application's two message functions: the program's message box over the active window, captioned
// with the application's name, without help; the result is DoModal's.
int AppMessageBox(const QString& text, const QString& checkText, unsigned style);
int AppMessageBox(unsigned textId, unsigned checkId, unsigned style);

// Makes CMessageBoxDialog show every message box of the modal service.
void InstallMessageBoxPresenter();
