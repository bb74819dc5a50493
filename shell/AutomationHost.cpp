/*
 * Carries an automation client's requests to the application and its main window through one
 * pointer, which Detach clears. Each call tests that pointer first, directly or through Frame(),
 * so a client may still call after the application has gone: queries then give false, empty or
 * null, setters do nothing and OpenStudy fails with a message.
 */
#include "shell/AutomationHost.h"

#include "platform/Window.h"
#include "res/CommandIds.h"
#include "shell/MainFrame.h"
#include "shell/NyxarApp.h"

CMainFrame* CAutomationHost::Frame() const
{
    if (!m_app)
        return nullptr;
    // Every frame tells the application it is its main window when it is made.
    return m_app->GetMainFrame();
}

bool CAutomationHost::IsMainWindowVisible() const
{
    // Null when the application is detached or has no main frame; both count as not visible.
    const CMainFrame* frame = Frame();
    return frame && frame->isVisible();
}

void CAutomationHost::ShowMainWindow(bool show)
{
    CMainFrame* frame = Frame();
    if (!frame)
        return;
    if (show)
        frame->showNormal();
    else
        frame->hide();
}

std::string CAutomationHost::DriverName() const
{
    return m_app ? m_app->GetDriverName() : std::string();
}

void CAutomationHost::SetDriverName(const std::string& name)
{
    if (m_app)
        m_app->SetDriverName(name);
}

std::string CAutomationHost::ConnectionString() const
{
    return m_app ? m_app->GetConnectionString() : std::string();
}

void CAutomationHost::SetConnectionString(const std::string& text)
{
    if (m_app)
        m_app->SetConnectionString(text);
}

bool CAutomationHost::OpenStudy(const std::string& document, const std::string& configuration,
                                const std::string& traceLayout, std::string* problem)
{
    if (m_app)
        return m_app->OpenStudyForClient(document, configuration, traceLayout, problem);
    // Only the detached case is worded here; otherwise the application receives the problem
    // pointer itself. Callers may pass null.
    if (problem)
        *problem = "The program is closing.";
    return false;
}

void CAutomationHost::PostExitCommand()
{
    // Posted, not sent, so the call returns before the window handles the exit. kClientExit
    // travels as the message parameter.
    if (CMainFrame* frame = Frame())
        PostMessage(frame->GetSafeHwnd(), WM_COMMAND, ID_APP_EXIT, CMainFrame::kClientExit);
}

IAutomationCloseEvents* CAutomationHost::AutomationObject() const
{
    return m_app ? m_app->GetAutomationObject() : nullptr;
}

void CAutomationHost::SetAutomationObject(IAutomationCloseEvents* object)
{
    if (m_app)
        m_app->SetAutomationObject(object);
}
