/*
 * Builds a frameless status box in its constructor and fills in the first text when the dialog is
 * initialised. Later texts go straight to the label, and finishing only relabels the button.
 */
#include "foundation/StatusDialog.h"

#include "platform/StringConv.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionFrame>

CStatusDialog::CStatusDialog(const QString& statusText, QWidget* parent)
    : CBCGPDialog(IDD, parent), m_strStatus(statusText)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    SetTemplateSize(426, 74);
    Place(new QGroupBox, -1, 7, 7, 412, 39);
    auto* status = Place(new QLabel, IDC_STATUS, 14, 17, 397, 19);
    status->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    status->setWordWrap(true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 187, 53, 50, 14);
}

CStatusDialog::~CStatusDialog() = default;

bool CStatusDialog::OnInitDialog()
{
    // The text is set after the base class has done its own initialisation.
    CBCGPDialog::OnInitDialog();
    SetDlgItemText(IDC_STATUS, m_strStatus);
    return true;
}

void CStatusDialog::SetStatusText(const std::optional<QString>& text)
{
    // A text arriving before the window exists is dropped, not kept for later.
    if (!IsWindowCreated() || !GetDlgItem(IDC_STATUS))
        return;
    if (text)
        SetDlgItemText(IDC_STATUS, *text);
    else
        OnCancel();
}

void CStatusDialog::SetFinished()
{
    m_bFinished = true;
    // The button keeps the id IDCANCEL, so only its caption changes; the dialog stays open.
    SetDlgItemText(IDCANCEL, ToQString(LoadString(IDS_EXIT)));
}

void CStatusDialog::paintEvent(QPaintEvent* event)
{
    // The base class paints first so that the frame lies on top.
    CBCGPDialog::paintEvent(event);
    // Without a title bar the window manager draws no frame, so the dialog draws its own.
    QPainter painter(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = rect();
    frame.lineWidth = 2;
    style()->drawPrimitive(QStyle::PE_FrameWindow, &frame, &painter, this);
}
