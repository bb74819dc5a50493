/*
 * Answers application-wide questions, such as the program's name, its colours and its help,
 * through one object held in an atomic pointer, with a function-local default when nothing is
 * installed. F1 passes from HandleHelpKey through ShowContextHelp to the current object's
 * ShowHtmlHelp, which in the default picks a page and shows it in one reused help window.
 * ScopedAppServices swaps the pointer and later puts the old value back, so nested scopes must end
 * in reverse order.
 */
#include "foundation/AppServices.h"

#include "platform/Files.h"
#include "platform/ModalService.h"
#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include "platform/ui/HelpWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPalette>
#include <atomic>

namespace
{
// Not owned: whoever installs an object keeps it alive for as long as it is installed.
std::atomic<IAppServices*> g_services{nullptr};

// F1 that no control of the window used: the window's help topic.
class HelpKeyFilter : public QObject
{
public:
    // The window becomes the filter's parent and deletes it, which is why SetContextHelp can drop
    // the pointer.
    HelpKeyFilter(QWidget& window, unsigned topic) : QObject(&window), m_window(window), m_topic(topic) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The cast relies on the type test before it. Returning true stops the key from going any
        // further.
        return watched == &m_window && event->type() == QEvent::KeyPress &&
               HandleHelpKey(&m_window, *static_cast<QKeyEvent*>(event), m_topic);
    }

private:
    QWidget& m_window;
    unsigned m_topic;
};
} // namespace

CDefaultAppServices::CDefaultAppServices() : m_appName(LoadString(IDS_APP_TITLE))
{
    SetDialogBackgroundColour(QApplication::palette().color(QPalette::Button));
}

void CDefaultAppServices::SetDialogBackgroundColour(const QColor& colour)
{
    // Both are stored because DialogBackgroundBrush returns a reference; they have to change
    // together.
    m_backgroundColour = colour;
    m_backgroundBrush = QBrush(colour);
}

QWidget* CDefaultAppServices::ActiveWindow() const
{
    return QApplication::activeWindow();
}

CDefaultAppServices::~CDefaultAppServices()
{
    // A window outliving the application cannot be deleted any more; the process is ending then.
    if (m_helpWindow && QCoreApplication::instance())
        delete m_helpWindow.data();
}

void CDefaultAppServices::ShowHtmlHelp(unsigned command, std::uintptr_t data)
{
    // Recorded ahead of the folder test, so HelpCalls also lists calls that open nothing.
    m_helpCalls.push_back({command, data});
    if (m_helpFolder.empty())
        return;
    if (!m_helpWindow)
        m_helpWindow = new HelpWindow;
    m_helpWindow->SetFolder(m_helpFolder);
    std::string page;
    switch (command)
    {
    case HH_HELP_CONTEXT:
        page = FormatString("%u.htm", static_cast<unsigned>(data));
        break;
    case HH_DISPLAY_INDEX:
        page = std::string(HelpWindow::kContentsPage) + "#index";
        break;
    case HH_DISPLAY_SEARCH:
        // The search starts from the contents, so the window never opens empty.
        m_helpWindow->ShowPage(HelpWindow::kContentsPage);
        // `page` stays empty here, which skips the missing-page test below.
        m_helpWindow->ShowSearch();
        break;
    default:
        page = HelpWindow::kContentsPage;
        break;
    }
    if (!page.empty() && !m_helpWindow->ShowPage(page))
    {
        // The message names the file without its "#" part; with no "#", find returns npos and the
        // whole name is kept.
        const std::string file = page.substr(0, page.find('#'));
        ShowMessageBox(
            ActiveWindow(),
            FormatString(LoadString(IDS_HELP_PAGE_MISSING).c_str(), file.c_str(), m_helpFolder.c_str()),
            AppName(), MB_OK | MB_ICONWARNING);
        return;
    }
    // Help asked for over a modal dialog is read beside it while the dialog waits.
    m_helpWindow->StayUsableBeside(QApplication::activeModalWidget());
    m_helpWindow->show();
    m_helpWindow->raise();
    m_helpWindow->activateWindow();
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

bool HandleHelpKey(QWidget* owner, const QKeyEvent& event, unsigned topic)
{
    // The modifiers must be exactly none, so Shift+F1 returns false and stays available to other
    // handlers.
    if (event.key() != Qt::Key_F1 || event.modifiers() != Qt::NoModifier)
        return false;
    ShowContextHelp(owner, topic);
    return true;
}

void SetContextHelp(QWidget& window, unsigned topic)
{
    // A key no control takes goes on to the window, where the filter sees it.
    window.installEventFilter(new HelpKeyFilter(window, topic));
}
