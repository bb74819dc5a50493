#pragma once

#include "foundation/BCGPPSGDialog.h"

#include <QString>
#include <array>
#include <utility>

class QLineEdit;

// "Bi-level Entry": the bi-level pressure settings of a titration study. The caller sets the texts
// before the run and reads them after IDOK; the minimum, maximum and pressure-support boxes take digits
// only, nothing else is checked.
class CBipapDialog : public CBCGPPSGDialog
{
public:
    static constexpr unsigned IDD = 459;
    static constexpr int IDC_IPAP = 1207;
    static constexpr int IDC_IPAP_MIN = 1123;
    static constexpr int IDC_IPAP_MAX = 1046;
    static constexpr int IDC_EPAP = 1002;
    static constexpr int IDC_EPAP_MIN = 1047;
    static constexpr int IDC_EPAP_MAX = 1048;
    static constexpr int IDC_O2 = 1005;
    static constexpr int IDC_PRESSURE_SUPPORT = 1049;
    static constexpr int IDC_OTHER = 1050;
    static constexpr unsigned kHelpTopic = 40270;

    explicit CBipapDialog(QWidget* parent);

    QString m_strIpap, m_strIpapMin, m_strIpapMax;
    QString m_strEpap, m_strEpapMin, m_strEpapMax;
    QString m_strO2, m_strPressureSupport, m_strOther;

    QLineEdit* Edit(int id) const;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    // The texts and their boxes, in the order above.
    std::array<std::pair<QString*, int>, 9> Exchange();
};
