#pragma once

#include "foundation/BCGPPropertyPage.h"

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
struct SOptionsContext;

// The security preferences as the security page shows them, and the three values they stand for.
struct SSecurityValues
{
    int onlineMask = 0;
    int onlineTimeout = 0;
    int offlineMask = 0;
    bool operator==(const SSecurityValues&) const = default;
};

// "Security Options": technician logon security of the acquisition program (log-on required, automatic
// log-off, local-user authentication) and the actions written to the audit log.
class CSecurityPage : public CBCGPPropertyPage
{
public:
    static constexpr unsigned IDD = 610;
    static constexpr unsigned kHelpTopic = 32170;
    enum ControlId
    {
        IDC_ENABLE_SECURITY = 1218,
        IDC_AUTO_LOGOFF = 1219,
        IDC_TIMEOUT = 1220,
        IDC_NO_LOCAL_USERS = 1221,
        IDC_MINUTES_LABEL = 1222,
        IDC_LOG_ACCESS = 1223,
        IDC_LOG_REPORTS = 1224,
        IDC_LOG_SCORING = 1225
    };

    explicit CSecurityPage(SOptionsContext& context);

    // The values the check boxes and the minutes text stand for; nothing when logoff is on and the
    // minutes do not begin with a number.
    static std::optional<SSecurityValues> ValuesFrom(bool enable, bool autoLogoff, const QString& minutes,
                                                     bool noLocalUsers, bool logAccess, bool logReports,
                                                     bool logScoring);

    bool OnApply() override;
    void OnOK() override;

protected:
    bool OnInitDialog() override;

private:
    std::optional<SSecurityValues> ReadControls() const;
    void OnEnableClicked();

    SOptionsContext& m_context;
    QCheckBox* m_enable = nullptr;
    QCheckBox* m_autoLogoff = nullptr;
    QLineEdit* m_timeout = nullptr;
    QCheckBox* m_noLocalUsers = nullptr;
    QCheckBox* m_log[3] = {};
    std::optional<SSecurityValues> m_shown;
};
