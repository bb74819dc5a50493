// The Open Configuration and New Configuration commands.

#include "components/interfaces/Montage.h"
#include "platform/com/ClassRegistry.h"
#include "shell/MainFrame.h"
#include "shell/AutomationHost.h"
#include "shell/NyxarApp.h"
#include "shell/NyxarDoc.h"
#include "shell/SelectConfigDialog.h"

std::vector<SDriverChoice> CNyxarApp::DriverChoices() const
{
    std::vector<SDriverChoice> choices;
    for (const CLSID& clsid : m_driverClasses)
    {
        ClassDescription description;
        SDriverChoice choice;
        choice.driverName = DriverNameOf(clsid);
        if (m_registry.Describe(clsid, &description))
            choice.displayName = description.displayName;
        choices.push_back(std::move(choice));
    }
    return choices;
}

namespace
{
// The save prompt before the configuration is replaced; false when the user cancelled it, which ends
// the command: going on would drop the edits the user has just declined to lose.
bool PrepareForNewConfiguration(CMainFrame* frame)
{
    if (!frame)
        return true;
    if (!frame->PromptSaveModified())
        return false;
    frame->DiscardChannelList();
    return true;
}

// The document of the main window (the application's own when there is no window).
CNyxarDoc* DocumentOf(CMainFrame* frame, CNyxarDoc* own)
{
    return frame && frame->GetDocument() ? frame->GetDocument() : own;
}
} // namespace

void CNyxarApp::OnOpenConfiguration()
{
    CMainFrame* frame = GetMainFrame();
    CNyxarDoc* document = DocumentOf(frame, m_document.get());
    if (!PrepareForNewConfiguration(frame))
        return;
    std::string initial = document ? document->GetConnectedDriverName() : std::string();
    if (initial.empty())
        initial = m_strDriverName;
    std::string driverName = m_strDriverName;
    CSelectConfigDialog dialog(driverName, initial, DriverChoices(), frame);
    if (dialog.DoModal() != IDOK)
        return;
    const std::string previousDriver = m_strDriverName;
    const std::string previousDisplayName = m_strDriverDisplayName;
    m_strDriverName = driverName;
    m_strDriverDisplayName = dialog.m_strDisplayName;
    // A configuration of the device that records only goes to the pages while a study records; one of
    // another device would connect that device, and the study ends with its own: asked first.
    CMainFrame::SStudyEnd studyEnd;
    const bool anotherDevice =
        !dialog.m_strConfigPath.empty() && document && document->WouldConnectAnotherDevice();
    if (anotherDevice && frame && !frame->ConfirmEndOfStudy(&studyEnd))
    {
        m_strDriverName = previousDriver;
        m_strDriverDisplayName = previousDisplayName;
        return;
    }
    if (frame)
        frame->EndStudy(studyEnd);
    if (!dialog.m_strConfigPath.empty() && document)
        document->OnOpenDocument(dialog.m_strConfigPath);
    StoreDefaultDriver();
}

void CNyxarApp::OnNewConfiguration()
{
    CMainFrame* frame = GetMainFrame();
    CNyxarDoc* document = DocumentOf(frame, m_document.get());
    if (!PrepareForNewConfiguration(frame))
        return;
    std::string driverName = m_strDriverName;
    CSelectDeviceDlg dialog(driverName, DriverChoices(), frame);
    if (dialog.DoModal() != IDOK)
        return;
    // A new configuration connects the device anew: the study that records ends, once the user agrees.
    // Asked once the device is chosen, so that a Cancel before leaves the study recording.
    CMainFrame::SStudyEnd studyEnd;
    if (frame && !frame->ConfirmEndOfStudy(&studyEnd))
        return;
    m_strDriverName = driverName;
    m_strDriverDisplayName = dialog.m_strDisplayName;
    if (frame)
        frame->EndStudy(studyEnd);
    if (document)
        document->NewConfiguration();
    StoreDefaultDriver();
}

bool CNyxarApp::OpenStudyForClient(const std::string& documentPath, const std::string& configuration,
                                   const std::string& traceLayout, std::string* problem)
{
    const auto fail = [&](std::string reason)
    {
        if (problem)
            *problem = std::move(reason);
        return false;
    };
    CMainFrame* frame = GetMainFrame();
    CNyxarDoc* document = DocumentOf(frame, m_document.get());
    if (!document)
        return fail("The program has no document to open " + documentPath + " in.");
    // Nobody is asked for a client: connecting another device would end the study that records.
    if (document->HasStudy() && document->WouldConnectAnotherDevice())
        return fail("A study records from " + document->GetConnectedDriverName() + "; " + documentPath +
                    " was not opened, as opening it would connect " + m_strDriverName +
                    " and end the study. Close the study first.");
    m_strFileToOpen = configuration;
    m_strTraceLayoutPath = traceLayout;
    if (!PrepareForNewConfiguration(frame))
        return fail("The configuration open in the program has changes that were not saved; " + documentPath +
                    " was not opened.");
    document->OnOpenDocument(documentPath);
    if (!document->GetOpenRefusal().empty())
        return fail(document->GetOpenRefusal());
    return true;
}

IApplicationHost& CNyxarApp::AutomationHost()
{
    if (!m_automationHost)
        m_automationHost = std::make_shared<CAutomationHost>(*this);
    return *m_automationHost;
}

ComPtr<IDispatch> CNyxarApp::GetIDispatch()
{
    if (!m_dispatch)
        m_dispatch = ComPtr<IDispatch>(MakeComObject<CApplicationEventSink>().Get());
    return m_dispatch;
}

bool CNyxarApp::SelectDriverByDialog()
{
    // Nothing is preselected. An OK without a device chosen keeps the driver: the program never goes on
    // without one.
    std::string driverName;
    CSelectConfigDialog dialog(driverName, std::string(), DriverChoices(), GetMainFrame());
    if (dialog.DoModal() != IDOK || driverName.empty())
        return false;
    m_strDriverName = driverName;
    m_strDriverDisplayName = dialog.m_strDisplayName;
    return true;
}
