#include "shell/AcquisitionCommands.h"

#include "acquisition/CloseOptionsDialog.h"
#include "acquisition/NewStudyDialog.h"
#include "acquisition/StudyInformationDialog.h"
#include "acquisition/TechNoteDialog.h"
#include "acquisition/VideoWnd.h"
#include "components/interfaces/StudyControls.h"
#include "components/interfaces/StudyStore.h"
#include "platform/ModalService.h"
#include "platform/StringConv.h"
#include "platform/XmlDom.h"
#include "platform/com/ClassRegistry.h"
#include "recording/DataThreadNotify.h"
#include "recording/ImpedanceData.h"
#include "res/CommandIds.h"
#include "res/Menus.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/ImpedanceOwner.h"
#include "shell/MainFrame.h"
#include "shell/NyxarApp.h"
#include "shell/NyxarDoc.h"
#include "shell/RecordingNotice.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace
{
bool MenuHolds(const std::vector<MenuItem>& items, unsigned command)
{
    for (const MenuItem& item : items)
        if (item.command == command || (item.IsPopup() && MenuHolds(item.items, command)))
            return true;
    return false;
}

std::string PatientField(const std::string& patientXml, const char* element)
{
    XmlDocument patient;
    if (!patient.LoadXml(patientXml))
        return {};
    const XmlNode node = patient.Node().SelectSingleNode(std::string("./PATIENT/") + element);
    return node ? node.Text() : std::string();
}
} // namespace

bool CAcquisitionCommands::IsRequested()
{
    const char* value = std::getenv("TOLVANE_ACQUISITION");
    return value && std::strcmp(value, "1") == 0;
}

bool CAcquisitionCommands::Handles(unsigned command)
{
    return command != 0 && MenuHolds(LoadMenuResource(IDR_ACQUISITION_MENU), command);
}

CAcquisitionCommands::CAcquisitionCommands(CMainFrame& frame) : m_frame(frame)
{
    frame.SetCommandHandler(ID_NEW_STUDY, [this] { OnNewStudy(); });
    frame.SetCommandHandler(ID_CLOSE_STUDY, [this] { OnCloseStudy(); });
    frame.SetCommandHandler(ID_PATIENT_DETAILS, [this] { OnPatientDetails(); });
    frame.SetCommandHandler(ID_IMPEDANCE, [this] { OnImpedance(); });
    frame.SetCommandHandler(ID_VIDEO, [this] { OnVideo(); });
    frame.SetCommandHandler(ID_SAVE_WORKSPACE_DEFAULT, [this] { OnSaveWorkspace(); });
    frame.SetCommandHandler(ID_TECHNICIAN_NOTE, [this] { OnTechnicianNote(); });
    frame.SetCommandHandler(ID_BILEVEL_PRESSURE,
                            [this]
                            {
                                if (CNyxarDoc* document = Document())
                                    document->OnBilevelPressure();
                            });
}

CAcquisitionCommands::~CAcquisitionCommands() = default;

CNyxarDoc* CAcquisitionCommands::Document() const
{
    return m_frame.GetDocument();
}

bool CAcquisitionCommands::IsEnabled(unsigned command) const
{
    const CNyxarDoc* document = Document();
    // The device has answered: connected, or configured after that (and recording a study since).
    const int documentState = document ? document->GetState() : CNyxarDoc::kStateNone;
    const bool configured =
        documentState == CNyxarDoc::kStateConfigured || documentState == CNyxarDoc::kStateRecording;
    const bool connected =
        document && document->GetDataThread() && (documentState == CNyxarDoc::kStateConnected || configured);
    switch (command)
    {
    case ID_NEW_STUDY:
        // Once the device is configured: until it first reports its channels, the configuration the study
        // loads would be replaced by the device's own and the study made without its own inputs.
        return configured && document->GetDataThread() && m_state == StudyState::None &&
               !document->GetConfigurationPlaces().study;
    case ID_CLOSE_STUDY:
        return connected && m_state != StudyState::None;
    case ID_PATIENT_DETAILS:
    case ID_SAVE_WORKSPACE_DEFAULT:
        // A workspace belongs to a driver (and its connection).
        return !m_frame.GetApp().GetDriverName().empty();
    case ID_IMPEDANCE:
        // The window shows the electrodes of the inputs the device was configured with.
        return document && document->GetDataThread() && configured;
    case ID_BILEVEL_PRESSURE:
    case ID_TECHNICIAN_NOTE:
        // An entry is stored at the recording time: only a study that records takes one.
        return document && document->IsRecording();
    case ID_VIDEO:
        // The window reports a video server it cannot reach; a recording without a study is timed from now.
        return true;
    case ID_USER_INPUTS:
        // Entries go to the recording through the data thread.
        return document && document->GetDataThread();
    default:
        return false;
    }
}

void CAcquisitionCommands::Fail(const std::string& text)
{
    ShowMessageBox(&m_frame, text, "Tolvane", MB_OK | MB_ICONERROR);
}

void CAcquisitionCommands::ForgetNewStudy()
{
    m_state = StudyState::None;
    m_frame.GetApp().SetStudyTitle({});
    if (CNyxarDoc* document = Document())
    {
        document->SetStudyTitle({});
        document->SetTitle();
    }
}

void CAcquisitionCommands::OnNewStudy()
{
    CNyxarApp& app = m_frame.GetApp();
    const std::string driver = app.GetDriverName();
    if (driver.empty())
    {
        ShowMessageBox(&m_frame, LoadString(IDS_NO_DRIVER_SPECIFIED), "Tolvane", MB_OK | MB_ICONERROR);
        return;
    }
    CNyxarDoc* document = Document();
    CDataThread* thread = document ? document->GetDataThread() : nullptr;
    if (!thread)
        return;
    // The study loads its own configuration into the document: edits not saved are asked about first.
    if (!m_frame.PromptSaveModified())
        return;
    SNewStudyServices services;
    services.registry = &app.GetClassRegistry();
    // The driver's controls are named after the driver. The command line tells of a serial link (t) and
    // may bring the patient (p a summary, x the patient's record).
    const CQvCommandLineInfo& commandLine = app.CommandLine();
    CNewStudyDialog dialog(driver, driver, commandLine.m_bSwitchT, commandLine.m_strOptionP,
                           commandLine.m_strOptionX, &m_frame, services);
    if (dialog.DoModal() != IDOK)
        return;
    // How the study records: kept by the application for a data thread made from now on, and given to
    // the running one ahead of the configuration it loads for the study.
    app.SetStudyMode(dialog.GetAmbulatoryMode(), dialog.GetAmbulatorySettings());
    thread->SetStudyMode(dialog.GetAmbulatoryMode(), dialog.GetAmbulatorySettings());
    const std::string& patient = dialog.GetPatientText();
    // The patient entered is the record Patient Details shows.
    ComPtr<IPatientRecords> records;
    if (SUCCEEDED(app.GetClassRegistry().CreateInstance(driver + kPatientRecordsSuffix, &records)))
        for (const auto& [element, field] : kPatientValueElements)
            records->SetRecordField(kCurrentPatientRecord, field, Variant(PatientField(patient, element)));
    app.SetStudyTitle(dialog.GetPatientDisplayName());
    document->SetTitle();
    // The study records with the configuration chosen: the document opens it, so that the pages show and
    // save what records, and the thread loads it against the device first.
    m_state = StudyState::Creating;
    m_pending = {dialog.GetConfigurationPath(), patient, dialog.GetTraceLayoutPath()};
    m_configurationLoading = true;
    document->OnOpenDocument(m_pending.configPath);
    // A file the document refused (it said why) is not loaded: no study follows.
    if (!document->GetOpenRefusal().empty())
    {
        m_configurationLoading = false;
        ForgetNewStudy();
    }
}

void CAcquisitionCommands::OnConfigurationLoaded(bool loaded)
{
    CNyxarDoc* document = Document();
    CDataThread* thread = document ? document->GetDataThread() : nullptr;
    if (!m_configurationLoading || !thread)
        return;
    m_configurationLoading = false;
    if (!loaded)
    {
        ForgetNewStudy();
        // The document has the configuration open, and the window names it: only the device refused it. Which
        // input and both rates are told.
        const std::string why = thread->GetConfigurationError();
        Fail("The study could not be created: the device did not take the configuration " + m_pending.configPath +
             "." + (why.empty() ? std::string() : "\n" + why + ".") +
             "\nThe configuration stays open to be edited; the device records as before.");
        return;
    }
    // The study records with the trace layout chosen, which need not be the one the configuration names (nor
    // the one the panes showed): the view and the panes show what is recorded, for the whole study. Showing
    // it is no edit of the configuration, though the defaults hear of a loaded layout; edits of other files
    // have no part in that.
    const bool edited = m_frame.AreDefaultsModified();
    m_frame.LoadTraceLayoutFile(m_pending.traceLayoutPath);
    if (!edited)
        m_frame.ClearDefaultsModified();
    thread->NewStudy(m_pending.configPath, m_pending.patientXml, m_pending.traceLayoutPath);
}

void CAcquisitionCommands::OnStudyCreated(bool created)
{
    CNyxarDoc* document = Document();
    CDataThread* thread = document ? document->GetDataThread() : nullptr;
    if (m_state != StudyState::Creating || !thread)
        return;
    // The document applies the study settings, and takes the study's folder and its patient's name as the
    // study's title.
    if (!created || !document->RefreshStudyTitle())
    {
        ForgetNewStudy();
        // The store tells why (a folder that holds a study already, say).
        std::string why;
        ComPtr<IQvStudyStore> store;
        if (SUCCEEDED(thread->GetStudyObject(&store)) && store)
            store->GetLastError(&why);
        // The study made for it goes, so that the next New Study makes its own.
        if (created)
            thread->CloseStudyRequest(false);
        Fail(why.empty() ? "The study could not be created." : "The study could not be created.\n" + why);
        return;
    }
    thread->CreateStudyFilesRequest();
}

void CAcquisitionCommands::OnStudyFilesCreated(bool created)
{
    CNyxarDoc* document = Document();
    CDataThread* thread = document ? document->GetDataThread() : nullptr;
    if (m_state != StudyState::Creating || !thread)
        return;
    if (!created)
    {
        ForgetNewStudy();
        const std::string why = thread->GetStudyFilesError();
        Fail(why.empty() ? "The study's files could not be created."
                         : "The study's files could not be created.\n" + why);
        return;
    }
    m_state = StudyState::Recording;
    thread->StartRecording();
    // A study taken up again records on from what it holds: what its store did not keep of it is told now,
    // not only in the study's tick log.
    if (const std::string notKept = thread->GetReopenNotKept(); !notKept.empty())
    {
        qWarning("%s", notKept.c_str());
        ShowMessageBox(&m_frame, "The study records on from what it holds. What was not kept:\n" + notKept,
                       "Tolvane", MB_OK | MB_ICONWARNING);
    }
}

void CAcquisitionCommands::OnDataThreadMessage(Message& message)
{
    switch (message.wParam)
    {
    case DTN_CONNECTION:
        // A device connected anew has no study: the data thread stopped and kept any study of the earlier
        // connection, and no study asked for goes on with it.
        if (message.lParam == kConnectionConnected)
        {
            m_state = StudyState::None;
            m_configurationLoading = false;
        }
        // The layout saved for this driver and connection comes back once the device answers.
        if (message.lParam == kConnectionConnected && !m_workspaceLoaded)
        {
            m_workspaceLoaded = true;
            m_frame.GetApp().LoadWorkspace(false);
        }
        break;
    case DTN_CONFIG_LOADED:
        OnConfigurationLoaded(message.lParam != 0);
        break;
    case DTN_STUDY_CREATED:
        OnStudyCreated(message.lParam != 0);
        break;
    case DTN_STUDY_FILES_CREATED:
        OnStudyFilesCreated(message.lParam != 0);
        break;
    case DTN_STUDY_CLOSED:
        m_state = StudyState::None;
        break;
    case DTN_HOTKEY:
        // F5 to F9 enter their note while a study records (the document checks that); the status bar says
        // which, and when, once the study stored it, as for a note entered through the menu.
        if (CNyxarDoc* document = Document())
            document->AddHotKeyEvent(static_cast<int>(message.lParam));
        break;
    case DTN_NOTE_FATE:
        if (const auto* news = message.Payload<SNoteNews>(); news && Document())
            TellNoteNews(*Document(), news->m_notes);
        break;
    case DTN_IMPEDANCE:
        // The record is freed with the message whether or not the display is open.
        if (const auto* data = message.Payload<CImpedanceData>(); data && m_impedance)
            m_impedance->OnImpedance(*data);
        break;
    default:
        break;
    }
}

bool CAcquisitionCommands::ConfirmCloseStudy(bool* stopAmbulatory)
{
    *stopAmbulatory = false;
    CNyxarDoc* document = Document();
    CDataThread* thread = document ? document->GetDataThread() : nullptr;
    if (!thread || m_state == StudyState::None)
        return false;
    if (thread->IsAmbulatoryRecording())
    {
        CCloseOptionsDialog dialog(0, &m_frame);
        if (dialog.DoModal() != IDOK)
            return false;
        *stopAmbulatory = dialog.GetChoice() == 0;
        return true;
    }
    const std::string patient = m_frame.GetApp().GetStudyTitle();
    const std::string question = patient.empty() ? "Close the study? Recording stops."
                                                 : "Close the study of " + patient + "? Recording stops.";
    return ShowMessageBox(&m_frame, question, "Tolvane", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void CAcquisitionCommands::CloseStudy(bool stopAmbulatory)
{
    CNyxarDoc* document = Document();
    if (CDataThread* thread = document ? document->GetDataThread() : nullptr)
        thread->CloseStudyRequest(stopAmbulatory);
}

void CAcquisitionCommands::OnCloseStudy()
{
    // Through the window, as every end the user asks for: what the study did not keep is told once it closed.
    CMainFrame::SStudyEnd end;
    if (m_frame.ConfirmEndOfStudy(&end))
        m_frame.EndStudy(end);
}

void CAcquisitionCommands::OnPatientDetails()
{
    CNyxarApp& app = m_frame.GetApp();
    const std::string driver = app.GetDriverName();
    ComPtr<IPatientRecords> records;
    app.GetClassRegistry().CreateInstance(driver + kPatientRecordsSuffix, &records);
    CStudyInformationDialog dialog(kCurrentPatientRecord, driver, records.Get(), &m_frame, &app.GetClassRegistry());
    if (dialog.DoModal() != IDOK || !dialog.IsChanged())
        return;
    CNyxarDoc* document = Document();
    // What OK accepted goes into the open study at once, as New Study stored the patient there.
    bool stored = false;
    if (records && document && m_state != StudyState::None)
    {
        std::vector<std::pair<std::string, std::string>> values;
        for (const auto& [element, field] : kPatientValueElements)
        {
            Variant value;
            records->GetRecordField(kCurrentPatientRecord, field, &value);
            values.emplace_back(field, value.Type() == VT_BSTR ? value.Text() : std::string());
        }
        std::string problem;
        stored = document->StoreStudyPatient(values, &problem);
        if (!stored)
            Fail("The patient details could not be stored in the study.\n" + problem);
    }
    if (dialog.GetSurname().empty())
        return;
    app.SetStudyTitle(dialog.GetGivenName().empty() ? dialog.GetSurname()
                                                    : dialog.GetSurname() + ", " + dialog.GetGivenName());
    if (!document)
        return;
    // The study's own title follows, as it was taken from the study's patient.
    if (stored)
        document->SetStudyTitle(dialog.GetSurname() + " " + dialog.GetGivenName());
    document->SetTitle();
}

void CAcquisitionCommands::OnTechnicianNote()
{
    CNyxarDoc* document = Document();
    if (!document || !document->IsRecording())
        return;
    // The note is of the moment the technician asked for it, not of when the dialog closed.
    const double time = document->GetRecordingSeconds();
    CTechNoteDialog dialog(document->GetTechnicianNotes(), &m_frame);
    if (dialog.DoModal() != IDOK || dialog.m_strDescription.trimmed().isEmpty())
        return;
    // The study may have ended while the dialog was open.
    document = Document();
    if (!document || !document->IsRecording())
        return;
    // A note of a patient calibration is timed by the calibration, not by the study; the data thread tells
    // what became of a note of the study (DTN_NOTE_FATE).
    document->AddNoteText(FromQString(dialog.m_strDescription), time);
}

void CAcquisitionCommands::TellNoteNews(const CNyxarDoc& document, const std::vector<SNoteFate>& notes)
{
    const SRecordingNotice notice = DescribeNoteNews(notes, document.GetRecordingStartTime());
    if (notice.message.empty())
        return;
    if (notice.warning)
        qWarning("%s", notice.message.c_str());
    else
        qInfo("%s", notice.message.c_str());
    m_frame.ShowRecordingNotice(notice.message);
}

void CAcquisitionCommands::OnImpedance()
{
    CNyxarDoc* document = Document();
    if (!document || !document->GetDataThread())
        return;
    if (!m_impedance)
        m_impedance = std::make_unique<CImpedanceOwner>(document->DataThreadOwner(), &m_frame);
    m_impedance->show();
    m_impedance->raise();
    // Keys (F1 above all) go to the window just opened, not to the main window behind it.
    m_impedance->activateWindow();
}

void CAcquisitionCommands::OnVideo()
{
    if (!m_video)
    {
        const auto studyStart = [this]() -> std::int64_t
        {
            const CNyxarDoc* document = Document();
            return document && document->IsRecording() ? LocalFileTimeOf(document->GetRecordingStartTime()) : 0;
        };
        m_video = std::make_unique<CVideoWnd>(m_frame.GetApp().GetClassRegistry(), studyStart, &m_frame);
    }
    m_video->show();
    m_video->raise();
}

void CAcquisitionCommands::OnSaveWorkspace()
{
    try
    {
        m_frame.GetApp().SaveWorkspace();
    }
    catch (const ComError& error)
    {
        Fail(std::string("The workspace layout could not be saved.\n") + error.what());
    }
}
