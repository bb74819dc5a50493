#include "foundation/AppServices.h"

#include "platform/Files.h"
#include "platform/ModalService.h"
#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPalette>
#include <QUrl>
#include <atomic>

namespace
{
std::atomic<IAppServices*> g_services{nullptr};
} // namespace

CDefaultAppServices::CDefaultAppServices()
{
    SetDialogBackgroundColour(QApplication::palette().color(QPalette::Button));
}

void CDefaultAppServices::SetDialogBackgroundColour(const QColor& colour)
{
    m_backgroundColour = colour;
    m_backgroundBrush = QBrush(colour);
}

QWidget* CDefaultAppServices::ActiveWindow() const
{
    return QApplication::activeWindow();
}

void CDefaultAppServices::ShowHtmlHelp(unsigned command, std::uintptr_t data)
{
    m_helpCalls.push_back({command, data});
    if (command != HH_HELP_CONTEXT || m_helpFolder.empty())
        return;
    const std::string page = m_helpFolder + FormatString("%u.htm", static_cast<unsigned>(data));
    if (FileExists(page))
        QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(page)));
}

IAppServices* CurrentAppServices()
{
    return g_services.load();
}

IAppServices& AppServices()
{
    if (IAppServices* installed = g_services.load())
        return *installed;
    static CDefaultAppServices builtIn;
    return builtIn;
}

ScopedAppServices::ScopedAppServices(IAppServices& services) : m_previous(g_services.exchange(&services))
{
}

ScopedAppServices::~ScopedAppServices()
{
    g_services.store(m_previous);
}

void ShowContextHelp(QWidget* owner, unsigned topic)
{
    IAppServices& services = AppServices();
    if (services.DebugHelp())
        ShowMessageBox(owner, FormatString(LoadString(IDS_HELP_TOPIC_ID).c_str(), static_cast<int>(topic)),
                       services.AppName(), MB_OK);
    services.ShowHtmlHelp(HH_HELP_CONTEXT, topic);
}
