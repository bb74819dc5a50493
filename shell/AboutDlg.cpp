/*
 * Builds the About box in code: the constructor places the controls with the version label still
 * empty, and OnInitDialog fills that label from m_strVersion.
 */
#include "shell/AboutDlg.h"

#include "foundation/AppServices.h"
#include "platform/StringConv.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>

CAboutDlg::CAboutDlg(QWidget* parent) : CBCGPDialog(IDD, parent)
{
    setWindowTitle(ToQString(LoadString(IDS_ABOUT_CAPTION)));
    SetTemplateSize(235, 72);
    auto* icon = Place(new QLabel(this), 128, 11, 17, 21, 20);
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    m_version = Place(new QLabel(this), IDC_VERSION, 40, 10, 188, 8);
    Place(new QLabel(ToQString(LoadString(IDS_ABOUT_MAKER)), this), -1, 40, 25, 188, 8);
    const QString address = ToQString(LoadString(IDS_ABOUT_WEB_ADDRESS));
    // The one arg call replaces both %1 marks, so the address serves as the link's target and its
    // text.
    auto* link = Place(new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(address), this), IDC_WEB_LINK,
                       40, 40, 188, 8);
    // Without this a click would only emit linkActivated and open nothing.
    link->setOpenExternalLinks(true);
    AddPushButton(IDOK, QStringLiteral("OK"), 178, 52, 50, 14, true);
}

bool CAboutDlg::OnInitDialog()
{
    // The text is copied here, so m_strVersion must be set before this runs; a later change does
    // not reach the label.
    m_version->setText(m_strVersion);
    return true;
}

bool CAboutDlg::OnHelpInfo()
{
    AppServices().ShowHtmlHelp(HH_DISPLAY_TOC, 0);
    return true;
}
