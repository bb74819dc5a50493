#pragma once

#include "foundation/BCGPDialog.h"

#include <QString>

class QLabel;

// The About box: the program's icon, its version, the maker and the maker's web address.
class CAboutDlg : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 100;
    static constexpr int IDC_VERSION = 1109;
    static constexpr int IDC_WEB_LINK = 1041;

    explicit CAboutDlg(QWidget* parent = nullptr);

    QString m_strVersion;

protected:
    bool OnInitDialog() override;
    // F1: the contents, the page about the program the box names.
    bool OnHelpInfo() override;

private:
    QLabel* m_version = nullptr;
};
