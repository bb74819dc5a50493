/*
 * Runs a data connection on behalf of the main frame. StartDataConnection starts the data thread
 * with the driver and file the application names; connection messages then arrive at
 * OnDataThreadMessage, which turns them into a state number and, depending on the result, a
 * broadcast or an error box. Each state change refreshes the toolbar when a main frame exists.
 */
#include "shell/StandInDocument.h"

#include "platform/ModalService.h"
#include "recording/DataThreadNotify.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/BroadcastCodes.h"
#include "shell/MainFrame.h"
#include "shell/NyxarApp.h"

CStandInDocument::CStandInDocument(CNyxarApp& app, SDataThreadServices services)
    : m_app(app), m_dataThread(services)
{
}

CStandInDocument::~CStandInDocument()
{
    m_dataThread.OnCloseDocument();
}

void CStandInDocument::StartDataConnection()
{
    CMainFrame* frame = CMainFrame::GetMainFrame();
    if (!frame)
        return;
    // The flag keeps a repeated start from registering the notifiers twice.
    if (!m_bRegistered)
    {
        m_bRegistered = true;
        frame->RegisterBarNotifiers(this);
    }
    // State 1 is set before the start, so it cannot overwrite a result the connection reports.
    SetState(1);
    SDataConnectionSettings settings{frame->GetSafeHwnd()};
    settings.driverProgId = m_app.GetDriverName();
    settings.configFilePath = m_app.GetFileToOpen();
    m_dataThread.StartDataConnection(settings);
}

LRESULT CStandInDocument::OnDataThreadMessage(Message& message)
{
    if (message.wParam != DTN_CONNECTION)
        return 0;
    switch (message.lParam)
    {
    case kConnectionConnected:
        SetState(6);
        // Sent after SetState, so receivers that ask already find state 6.
        m_notifiers.Broadcast(nullptr, DN_DEVICE_CONNECTED, 0, nullptr);
        break;
    case kConnectionConfigured:
        SetState(2);
        break;
    default:
        // Any other code counts as a failure. The box is left out when an automation object
        // exists.
        SetState(3);
        if (!m_app.GetAutomationObject())
            ShowMessageBox(CMainFrame::GetMainFrame(),
                           LoadString(message.lParam == kConnectionWrongConfig ? IDS_CONFIG_DOES_NOT_MATCH
                                                                                : IDS_CONNECTION_FAILED),
                           {}, MB_OK);
        break;
    }
    return 0;
}

bool CStandInDocument::OnOpenDocument(const std::string& path)
{
    // Opening a configuration belongs to the configuration document; here the file only travels with
    // the connection.
    return !path.empty();
}

void CStandInDocument::SetState(int state)
{
    m_nState = state;
    if (CMainFrame* frame = CMainFrame::GetMainFrame())
        frame->UpdateToolbarStatus();
}
