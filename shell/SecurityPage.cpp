/*
 * Edits the logon and audit log preferences, which are stored as two bit masks and a timeout in
 * minutes. OnInitDialog fills the controls and keeps what they stand for in m_shown, the baseline
 * for later comparison. ReadControls turns the controls back into values through ValuesFrom, which
 * needs no widgets. OnApply rejects minutes that are not a number and then calls OnOK, which
 * writes only the values that differ from the baseline.
 */
#include "shell/SecurityPage.h"

#include "platform/ModalService.h"
#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "platform/TextUtil.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/OptionsDialog.h"
#include "shell/PreferenceValues.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CSecurityPage::CSecurityPage(SOptionsContext& context)
    : CBCGPPropertyPage(IDD, QStringLiteral("Security Options")), m_context(context)
{
    SetHelpID(kHelpTopic);
}

std::optional<SSecurityValues> CSecurityPage::ValuesFrom(bool enable, bool autoLogoff, const QString& minutes,
                                                         bool noLocalUsers, bool logAccess, bool logReports,
                                                         bool logScoring)
{
    SSecurityValues values;
    // Bit 1 is the logon and bit 2 the ban on local users, so both give 3. With the logon off the
    // mask is 0, whatever the other box says.
    values.onlineMask = enable ? 1 + (noLocalUsers ? 2 : 0) : 0;
    // The minutes are read only when both boxes are ticked. Otherwise the timeout stays 0 and
    // unusable text in the field does no harm.
    if (enable && autoLogoff)
    {
        std::size_t used = 0;
        values.onlineTimeout = ParseLeadingInt(FromQString(minutes), &used);
        // No characters were consumed, so the text does not begin with a number; "15 min" would
        // pass as 15.
        if (used == 0)
            return std::nullopt;
    }
    // One bit for each log box: access and scoring without reports give 1 + 4 = 5.
    values.offlineMask = (logAccess ? 1 : 0) + (logReports ? 2 : 0) + (logScoring ? 4 : 0);
    return values;
}

bool CSecurityPage::OnInitDialog()
{
    const CPreferenceValues& prefs = m_context.prefs;
    m_enable = Control(new QCheckBox(QStringLiteral("Enable technician logon security.")), IDC_ENABLE_SECURITY);
    m_autoLogoff = Control(new QCheckBox(QStringLiteral("Auto logoff after")), IDC_AUTO_LOGOFF);
    m_timeout = Control(new QLineEdit, IDC_TIMEOUT);
    m_timeout->setMaximumWidth(60);
    auto* minutes = Control(new QLabel(QStringLiteral("minutes of inactivity.")), IDC_MINUTES_LABEL);
    m_noLocalUsers =
        Control(new QCheckBox(QStringLiteral("Don't allow authentication using local users.")), IDC_NO_LOCAL_USERS);
    auto* online = new QGroupBox(QStringLiteral("Online Settings"));
    auto* onlineLayout = new QVBoxLayout(online);
    onlineLayout->addWidget(m_enable);
    auto* logoffRow = new QHBoxLayout;
    logoffRow->addWidget(m_autoLogoff);
    logoffRow->addWidget(m_timeout);
    logoffRow->addWidget(minutes);
    logoffRow->addStretch(1);
    onlineLayout->addLayout(logoffRow);
    onlineLayout->addWidget(m_noLocalUsers);
    auto* offline = new QGroupBox(QStringLiteral("Offline Settings"));
    auto* offlineLayout = new QVBoxLayout(offline);
    const char* logTexts[] = {"Log Access to Studies", "Log Report Generation", "Log Scoring Changes"};
    for (int i = 0; i < 3; ++i)
    {
        // Relies on the three log control ids being consecutive, and on the boxes being in the bit
        // order that ValuesFrom uses.
        m_log[i] = Control(new QCheckBox(QString::fromUtf8(logTexts[i])), IDC_LOG_ACCESS + i);
        offlineLayout->addWidget(m_log[i]);
        m_log[i]->setChecked((prefs.OfflineMask & (1 << i)) != 0);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(online);
    layout->addWidget(offline);
    layout->addStretch(1);

    m_enable->setChecked((prefs.OnlineMask & 1) != 0);
    m_noLocalUsers->setChecked((prefs.OnlineMask & 2) != 0);
    m_timeout->setText(prefs.OnlineTimeout <= 0 ? QStringLiteral("0") : QString::number(prefs.OnlineTimeout));
    // There is no stored flag for automatic logoff: a timeout above 0 is what turns it on.
    m_autoLogoff->setChecked(prefs.OnlineTimeout > 0);
    // The baseline is read back from the controls and not copied from the preferences, so a stored
    // mask of 2, which the page reads as 0, is not rewritten unless the user changes something.
    m_shown = ReadControls();
    OnEnableClicked();

    // The clicked signal comes from the user and not from setChecked, so filling the controls does
    // not mark the page as modified.
    connect(m_enable, &QCheckBox::clicked, this, [this] { OnEnableClicked(); });
    for (QCheckBox* box : {m_enable, m_autoLogoff, m_noLocalUsers, m_log[0], m_log[1], m_log[2]})
        connect(box, &QCheckBox::clicked, this, [this] { SetModified(true); });
    connect(m_timeout, &QLineEdit::textEdited, this, [this] { SetModified(true); });

    // Must follow OnEnableClicked, which could enable some of these controls again. With the logon
    // box disabled too, no click can undo this.
    if (m_context.services.isSettingsFileReadOnly(SettingsFile::Security))
        EnableControls({IDC_ENABLE_SECURITY, IDC_AUTO_LOGOFF, IDC_TIMEOUT, IDC_MINUTES_LABEL, IDC_NO_LOCAL_USERS,
                        IDC_LOG_ACCESS, IDC_LOG_REPORTS, IDC_LOG_SCORING},
                       false);
    return true;
}

void CSecurityPage::OnEnableClicked()
{
    EnableControls({IDC_AUTO_LOGOFF, IDC_TIMEOUT, IDC_MINUTES_LABEL, IDC_NO_LOCAL_USERS}, m_enable->isChecked());
}

std::optional<SSecurityValues> CSecurityPage::ReadControls() const
{
    return ValuesFrom(m_enable->isChecked(), m_autoLogoff->isChecked(), m_timeout->text(),
                      m_noLocalUsers->isChecked(), m_log[0]->isChecked(), m_log[1]->isChecked(),
                      m_log[2]->isChecked());
}

bool CSecurityPage::OnApply()
{
    // An untouched page is not checked, so it cannot hold up the dialog with an error message.
    if (IsModified() && !ReadControls())
    {
        ShowMessageBox(this, ReplaceAll(LoadString(IDS_NUMBER_REQUIRED), "%s", FromQString(m_timeout->text())),
                       LoadString(IDS_ERROR_CAPTION), MB_OK | MB_ICONERROR);
        return false;
    }
    OnOK();
    return true;
}

void CSecurityPage::OnOK()
{
    // Unreadable minutes leave all the preferences as they were, and so does a page that matches
    // the baseline.
    const std::optional<SSecurityValues> now = ReadControls();
    if (!now || now == m_shown)
        return;
    CPreferenceValues& prefs = m_context.prefs;
    // Without a baseline, -1 stands in for each value. A mask built from the boxes is never
    // negative, so both masks are then written.
    const SSecurityValues before = m_shown.value_or(SSecurityValues{-1, -1, -1});
    if (now->onlineMask != before.onlineMask)
        prefs.OnlineMask = now->onlineMask;
    if (now->onlineTimeout != before.onlineTimeout)
        prefs.OnlineTimeout = now->onlineTimeout;
    if (now->offlineMask != before.offlineMask)
        prefs.OfflineMask = now->offlineMask;
    // Becomes the new baseline, so an Apply followed by OK does not write the same values or
    // restart the timer twice.
    m_shown = now;
    m_context.services.restartSettingsTimer();
}
