/*
 * Two small modal dialogs that ask for a position in a recording, one as an epoch number and one
 * as a date and time. OnInitDialog fills the fields from the public members, and OnOK checks the
 * entry. Only an accepted entry reaches the base class's OnOK; a refused one leaves the dialog
 * open for another try.
 */
#include "traces/GotoDialogs.h"

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>
#include <cmath>

namespace
{
// The error sound of a refused entry; the dialog stays open with the entered values.
void Refuse(int& refusals)
{
    ++refusals;
    QApplication::beep();
}
} // namespace

CGotoEpochDialog::CGotoEpochDialog(int maximumEpoch, QWidget* parent)
    : CBCGPDialog(IDD, parent), m_nMaxEpoch(maximumEpoch), m_edit(new QLineEdit)
{
    SetTemplateSize(150, 62);
    setWindowTitle(QStringLiteral("Goto Epoch"));
    Place(new QLabel(QStringLiteral("Epoch")), -1, 10, 12, 30, 10);
    Place(m_edit, IDC_EPOCH, 45, 10, 95, 14);
    AddPushButton(IDOK, QStringLiteral("OK"), 35, 38, 50, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 90, 38, 50, 14);
}

bool CGotoEpochDialog::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    m_edit->setText(QString::number(m_nEpoch));
    return true;
}

void CGotoEpochDialog::OnOK()
{
    bool ok = false;
    // The conversion fails for empty text, for anything but a whole number and for numbers beyond
    // an int. These get a message, while a number out of range gets only the error sound.
    const int epoch = m_edit->text().trimmed().toInt(&ok);
    if (!ok)
    {
        ShowMessageBox(this, "Please enter an integer.", windowTitle().toStdString(),
                       MB_OK | MB_ICONEXCLAMATION);
        m_edit->setFocus();
        return;
    }
    m_nEpoch = epoch;
    if (m_nEpoch <= 0 || m_nEpoch > m_nMaxEpoch)
    {
        m_edit->setFocus();
        m_edit->selectAll();
        Refuse(m_nRefusals);
        return;
    }
    CBCGPDialog::OnOK();
}

CGotoTimeDialog::CGotoTimeDialog(const QDateTime& start, int maximumSeconds, double initialSeconds,
                                 QWidget* parent)
    : CBCGPDialog(IDD, parent), m_dSeconds(initialSeconds), m_timePicker(new QTimeEdit),
      m_datePicker(new QDateEdit), m_nMaxSeconds(maximumSeconds), m_start(start)
{
    SetTemplateSize(160, 80);
    setWindowTitle(QStringLiteral("Goto Time"));
    m_timePicker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_datePicker->setCalendarPopup(true);
    Place(new QLabel(QStringLiteral("Date")), -1, 10, 12, 30, 10);
    Place(m_datePicker, IDC_DATE, 45, 10, 105, 14);
    Place(new QLabel(QStringLiteral("Time")), -1, 10, 32, 30, 10);
    Place(m_timePicker, IDC_TIME, 45, 30, 105, 14);
    AddPushButton(IDOK, QStringLiteral("OK"), 45, 58, 50, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 100, 58, 50, 14);
}

bool CGotoTimeDialog::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    // The fields show whole seconds, so a fraction is cut off: 90.7 shows the start plus 90
    // seconds.
    const QDateTime shown = m_start.addSecs(static_cast<qint64>(std::trunc(m_dSeconds)));
    m_datePicker->setDate(shown.date());
    m_timePicker->setTime(shown.time());
    return true;
}

void CGotoTimeDialog::OnOK()
{
    const QTime time = m_timePicker->time();
    // Takes the time specification of the start, so that the difference below compares like with
    // like.
    m_resultTime =
        QDateTime(m_datePicker->date(), QTime(time.hour(), time.minute(), time.second()), m_start.timeSpec());
    // Rounding absorbs the fraction of a second that the start may have but the fields cannot
    // show. With a start at 10:00:00.400, an entry of 10:00:00 is 0.4 s early, rounds to zero and
    // is accepted.
    const double seconds = std::round(m_start.msecsTo(m_resultTime) / 1000.0);
    if (seconds < 0 || seconds > m_nMaxSeconds)
    {
        Refuse(m_nRefusals);
        return;
    }
    // m_dSeconds changes only for an accepted entry, so after a refusal it still has its earlier
    // value.
    m_dSeconds = seconds;
    CBCGPDialog::OnOK();
}
