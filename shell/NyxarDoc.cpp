#include "shell/NyxarDoc.h"

#include "acquisition/ControlWrappers.h"
#include "platform/com/ComError.h"

#include "components/interfaces/Montage.h"
#include "foundation/AppServices.h"
#include "foundation/SettingsAccessors.h"
#include "platform/ModalService.h"
#include "platform/TextUtil.h"
#include "recording/DataThreadNotify.h"
#include "recording/RecordingConfig.h"
#include "res/BroadcastCodes.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/TimebaseInfo.h"
#include "shell/ViewHints.h"
#include "trends/TrendLayout.h"

#include <QObject>
#include <QtGlobal>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace
{
constexpr std::string_view kNoFileMarker = "(none)";
// Where the window puts its mark of edits not saved (the frame's title keeps it in place).
constexpr char kModifiedMark[] = "[*]";

// The part after the last separator; the whole path when the separator leads it or there is none.
std::string TitleFileName(const std::string& path)
{
    const std::size_t separator = path.find_last_of("/\\");
    if (separator == std::string::npos || separator == 0)
        return path;
    return path.substr(separator + 1);
}
} // namespace

CNyxarDoc::CNyxarDoc(IDocumentApp* app, SDataThreadServices services)
    : m_app(app), m_registry(services.registry), m_dataThread(services),
      m_montageSendContext(std::make_unique<QObject>())
{
}

CNyxarDoc::~CNyxarDoc()
{
    // The data thread calls back into the owner while it runs, so it ends before the members it reads.
    m_dataThread.OnCloseDocument();
    ForgetStudyNote();
    if (m_automationStudy)
        m_automationStudy->SetOwner(nullptr);
    SetDispatchDriver(nullptr);
}

void CNyxarDoc::SetDispatchDriver(std::unique_ptr<CDocDispatchDriver> driver)
{
    if (m_pDispatchDriver)
    {
        // An object that cannot be told still goes: the document keeps nothing it could not release.
        try
        {
            m_pDispatchDriver->NotifyRelease();
        }
        catch (const ComError&)
        {
        }
    }
    m_pDispatchDriver = std::move(driver);
}

void CNyxarDoc::AddView(IDocumentView* view)
{
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void CNyxarDoc::RemoveView(IDocumentView* view)
{
    std::erase(m_views, view);
}

void CNyxarDoc::UpdateAllViews(int hint, std::intptr_t argument)
{
    for (IDocumentView* view : std::vector<IDocumentView*>(m_views))
        view->OnUpdate(hint, argument);
}

bool CNyxarDoc::IsAutomated() const
{
    return m_app && m_app->IsAutomated();
}

int CNyxarDoc::ShowMessage(const std::string& text, unsigned flags) const
{
    return ShowMessageBox(m_frame ? m_frame->GetMessageOwner() : nullptr, text, AppServices().AppName(), flags);
}

// --- Opening, saving, closing ---

bool CNyxarDoc::OnOpenDocument(const std::string& path)
{
    const std::string previousPath = m_strConfigPath;
    const std::string previousDriver = m_strDriverName;
    const std::string previousDisplayName = m_strDriverDisplayName;
    const bool previousConnected = m_bConnected;

    m_strConfigPath = path;
    m_strOpenRefusal.clear();
    const bool fileGiven = !path.ends_with(kNoFileMarker);
    if (!fileGiven)
        m_strConfigPath.clear();

    const std::string appDriver = m_app ? m_app->GetDriverName() : std::string();
    if (m_strDriverName.empty() || CompareNoCase(appDriver, m_strDriverName) != 0)
    {
        if (!m_strDriverName.empty())
            m_bConnected = false;
        m_strDriverName = appDriver;
        m_strDriverDisplayName = m_app ? m_app->GetDriverDisplayName() : std::string();
    }

    // The file is read once: its bytes are parsed here for the check, handed to the data thread for its load,
    // and the parse may serve the bars when the load follows (CConfigurationParse). Connected, the data
    // thread reads the bytes meanwhile and takes them once the check passes.
    const bool checkFile = fileGiven && !m_strConfigPath.empty();
    std::string problem;
    std::shared_ptr<const std::string> text;
    // Stamped before it is read: a change made after the stamp shows when the file is saved.
    const FileStamp version = checkFile ? StampFile(m_strConfigPath) : FileStamp();
    if (checkFile)
        if (std::string bytes; ReadXmlFileText(m_strConfigPath, bytes, &problem))
            text = std::make_shared<const std::string>(std::move(bytes));
    CDataThread* const connected = m_bConnected ? GetDataThread() : nullptr;
    std::unique_ptr<CPreparedConfig> prepared =
        text && connected ? connected->PrepareConfiguration(m_strConfigPath, text) : nullptr;
    std::shared_ptr<const XmlDocument> opened;
    if (text)
        opened = m_configurationParse.ParseForOpen(m_strConfigPath, text, &problem);
    else
        m_configurationParse.DropOpenParse();
    if (opened)
        problem = ConfigurationMismatch(m_strDriverName, ReadConfigurationDevice(*opened));
    if (checkFile && !problem.empty())
    {
        prepared.reset();
        m_configurationParse.DropOpenParse();
        m_strRefusedPath = m_strConfigPath;
        // The bars and the title still show the configuration that was open: it stays the document's. It is
        // so before the message: while the message is shown the data thread's reports are handled, and they
        // must not find the refused file as the document's.
        m_strConfigPath = previousPath;
        m_strDriverName = previousDriver;
        m_strDriverDisplayName = previousDisplayName;
        m_bConnected = previousConnected;
        m_strOpenRefusal = FileProblemText("Config not valid", m_strRefusedPath, problem);
        ShowMessage(m_strOpenRefusal, MB_OK);
    }
    else if (!m_strConfigPath.empty())
    {
        SetKnownVersion(m_strConfigPath, version);
        m_strRefusedPath.clear();
        if (prepared)
            prepared->Accept();
        else
        {
            StartDataConnection();
            if (CDataThread* thread = GetDataThread())
                thread->LoadConfiguration(m_strConfigPath, text);
        }
        // Until the data thread reports the file read, the pages show the one held before: no save writes
        // that into this file.
        if (GetDataThread())
            m_strPagesLoading = m_strConfigPath;
        const std::string name = GetConfigurationName();
        SetTitle(name.c_str());
        // Said once, as the file opens: the bars read such numbers as their defaults, which a save writes.
        std::string beyond;
        for (const std::string& entry : opened ? NumbersBeyondAFloat(*opened) : std::vector<std::string>())
            beyond += (beyond.empty() ? "" : "\n") + entry;
        if (!beyond.empty())
            ShowMessage(FileProblemText(LoadString(IDS_CONFIG_NUMBERS_NOT_READ), m_strConfigPath, beyond),
                        MB_OK);
    }

    LoadTimebases();
    if (m_app)
        Broadcast(DN_DOCUMENT_OPENED, reinterpret_cast<std::intptr_t>(m_app->GetTechnicianNotes()));
    return true;
}

int CNyxarDoc::Broadcast(int code, std::intptr_t parameter, const CToolBarNotifier* sender)
{
    NoteMontageEdit(code);
    if (code != DN_CONFIG_LOADING && code != DN_CONFIG_LOADED)
        return m_notifiers.Broadcast(this, code, parameter, sender);
    const CConfigurationParse::Scope scope(m_configurationParse);
    return m_notifiers.Broadcast(this, code, parameter, sender);
}

void CNyxarDoc::BroadcastConfigurationLoad()
{
    const CConfigurationParse::Scope scope(m_configurationParse);
    Broadcast(DN_CONFIG_LOADING);
    Broadcast(DN_CONFIG_LOADED);
}

std::shared_ptr<const XmlDocument> CNyxarDoc::GetConfigurationXml()
{
    return m_configurationParse.Get(m_strConfigPath);
}

bool CNyxarDoc::OnSaveDocument(const std::string& path)
{
    if (!m_frame)
        return true;
    std::error_code error;
    if (path != m_strConfigPath && std::filesystem::exists(path, error) &&
        ShowMessage(LoadString(IDS_FILE_EXISTS_CONTINUE), MB_YESNO) != IDYES)
        return true;
    m_frame->WriteConfigurationFile(path);
    return true;
}

void CNyxarDoc::OnFileSave()
{
    if (m_frame)
        m_frame->SaveAllFiles(false);
}

void CNyxarDoc::OnFileSaveAs()
{
    if (m_frame)
        m_frame->SaveAllFiles(true);
}

bool CNyxarDoc::CanFileSave()
{
    return m_frame && CanFileSaveAs() && m_frame->IsAnyFileModified();
}

void CNyxarDoc::OnCloseDocument()
{
    m_dataThread.OnCloseDocument();
    // The thread has closed its study in order.
    ForgetStudyNote();
    ClearLiveValues();
    m_strDevicePath.clear();
    m_bDeviceOnlyLoad = false;
    m_bConnected = false;
    m_bBarsHaveDevice = false;
    m_montage.Reset();
}

void CNyxarDoc::StartDataConnection()
{
    if (m_bConnected)
        return;
    m_bConnected = true;
    if (m_frame)
        m_frame->RegisterBarNotifiers();
    if (m_app)
    {
        m_strDriverName = m_app->GetDriverName();
        m_strDriverDisplayName = m_app->GetDriverDisplayName();
        m_strConnectionString = m_app->GetConnectionString();
    }
    SDataConnectionSettings settings{};
    settings.mainWindow = m_frame ? m_frame->GetDataThreadReceiver() : HWND{};
    if (m_app)
    {
        settings.mode = m_app->GetStudyMode();
        settings.ambulatorySettings = m_app->GetAmbulatorySettings();
        settings.serialLink = m_app->GetSwitchT();
    }
    settings.driverProgId = m_strDriverName;
    settings.connectionText = m_strConnectionString;
    // The document's own file, not the start-up file: after Open or New the two differ.
    settings.configFilePath = m_strConfigPath;
    m_dataThread.StartDataConnection(settings);
    SetState(kStateLoading);
}

void CNyxarDoc::SetState(int state)
{
    m_nState = state;
    if (m_frame)
        m_frame->RefreshStatus();
}

void CNyxarDoc::SetTitle(const char* text)
{
    std::string title;
    switch (m_nState)
    {
    case kStateLoading:
        title = "Loading device settings";
        break;
    case kStateRecording:
    {
        // The study, not the configuration the document has open, names the window while it records; a
        // text given (the patient's name, say) would hide which configuration records.
        const std::string own = RecordingItemName();
        title = m_app ? m_app->MakeDriverTitle(own.empty() ? nullptr : own.c_str()) : own;
        break;
    }
    case kStateConfigured:
    {
        // The device's "configured" report comes after "connected" and asks for no text: the title goes on
        // naming what is open, the configuration, else the device.
        const std::string own = text ? std::string(text) : OpenItemName();
        title = m_app ? m_app->MakeDriverTitle(own.empty() ? nullptr : own.c_str()) : own;
        break;
    }
    case kStateError:
        title = "Error";
        break;
    case kStateConnected:
    {
        const std::string& device = DeviceName();
        if (m_strConfigPath.empty())
            title = device;
        else
            title = TitleFileName(m_strConfigPath) + (device.empty() ? std::string() : " (" + device + ") ");
        break;
    }
    default:
        break;
    }
    m_strTitle = title;
    if (m_frame)
        m_frame->OnDocumentTitleChanged(m_strTitle);
}

const std::string& CNyxarDoc::DeviceName() const
{
    return m_strDriverDisplayName.empty() ? m_strDriverName : m_strDriverDisplayName;
}

std::string CNyxarDoc::OpenItemName() const
{
    return m_strConfigPath.empty() ? DeviceName() : GetConfigurationName();
}

std::string CNyxarDoc::RecordingItemName() const
{
    const SConfigurationPlaces places = GetConfigurationPlaces();
    const bool pagesRecord = places.PagesRecord() || places.recording.empty();
    // The mark of edits not saved belongs to the configuration the pages hold: it follows that name.
    std::string title = places.recording.empty() ? OpenItemName() : GetFileTitle(places.recording);
    if (pagesRecord && !title.empty())
        title += kModifiedMark;
    // The patient as the program names it elsewhere (Close Study's question, the status bar).
    std::string patient = m_app ? m_app->GetStudyTitle() : std::string();
    if (patient.empty())
        patient = m_strStudyTitle;
    if (!patient.empty())
        title = title.empty() ? patient : title + " - " + patient;
    // A configuration opened during the study is what a save writes: the window names it too.
    if (!pagesRecord)
        title += " - editing " + OpenItemName() + kModifiedMark;
    return title;
}

CNyxarDoc::SConfigurationPlaces CNyxarDoc::GetConfigurationPlaces() const
{
    SConfigurationPlaces places;
    const CDataThread* thread = GetDataThread();
    places.study = thread && thread->HasStudy();
    if (places.study)
        places.recording = thread->GetStudyConfigurationPath();
    places.pages = m_strConfigPath;
    places.pagesLoading = !m_strPagesLoading.empty() && m_strPagesLoading == m_strConfigPath;
    // While a study exists the device records its configuration and is given no other.
    places.device = places.study ? places.recording : m_strDevicePath;
    return places;
}

bool CNyxarDoc::WouldConnectAnotherDevice() const
{
    // As an open decides it (OnOpenDocument).
    const std::string appDriver = m_app ? m_app->GetDriverName() : std::string();
    return m_bConnected && !m_strDriverName.empty() && CompareNoCase(appDriver, m_strDriverName) != 0;
}

void CNyxarDoc::LoadPagesOntoDevice()
{
    CDataThread* thread = GetDataThread();
    if (!thread || m_strConfigPath.empty())
        return;
    m_bDeviceOnlyLoad = true;
    thread->LoadConfiguration(m_strConfigPath);
}

void CNyxarDoc::TakeSnapshot()
{
    // Values taken under the previous configuration may belong to other channels under the new one.
    ClearLiveValues();
    m_pConfig.reset();
    if (CDataThread* thread = GetDataThread())
        m_pConfig = thread->CreateRecordingConfig();
}

LRESULT CNyxarDoc::OnDataThreadMessage(WPARAM code, LPARAM parameter)
{
    if (code == DTN_CONNECTION)
    {
        if (parameter == kConnectionFailed || parameter == kConnectionWrongConfig)
        {
            m_bBarsHaveDevice = false;
            SetState(kStateError);
            if (!IsAutomated())
                ShowMessage(LoadString(parameter == kConnectionFailed ? IDS_CONNECTION_FAILED
                                                                       : IDS_CONFIG_DOES_NOT_MATCH_DEVICE),
                            MB_OK);
        }
        else if (parameter == kConnectionConfigured)
        {
            // A device configured again while a study records (it asked for its configuration anew) goes on
            // recording it.
            SetState(m_nState == kStateRecording ? kStateRecording : kStateConfigured);
            ForgetLostData();
            TakeSnapshot();
            UpdateAllViews(HINT_DEVICE_CONNECTED);
            // The device reports "configured" after "connected", at its own pace: by then a configuration
            // may have been opened into the bars, and the device is the one they already have.
            if (!m_bBarsHaveDevice)
                Broadcast(DN_DEVICE_CONNECTED);
            m_bBarsHaveDevice = true;
            // The document's file stays its own; the start-up file only fills a document without one, and
            // never once the document refused it (its bars would read a file that was not opened).
            if (m_strConfigPath.empty() && m_app && m_app->GetFileToOpen() != m_strRefusedPath)
                m_strConfigPath = m_app->GetFileToOpen();
            if (m_app && m_app->GetSwitchM())
            {
                ScanDisplayFiles(true, false, false);
                BroadcastConfigurationLoad();
                if (m_frame)
                    m_frame->RefillTraceLayoutCombo();
                BuildDefaultTraceLayout();
            }
            BuildDefaultTraceLayoutIfNone();
            UpdateAllViews(HINT_STATUS_TEXT);
            qInfo("The device \"%s\" is connected and configured.", DeviceName().c_str());
        }
        else if (parameter == kConnectionConnected)
        {
            Broadcast(DN_DEVICE_CONNECTED);
            // A device connected anew has its own settings, and no study: the data thread stopped and kept
            // any study of the earlier connection.
            m_strDevicePath.clear();
            ForgetStudyNote();
            m_bBarsHaveDevice = true;
            SetState(kStateConnected);
            TakeSnapshot();
            if (!m_strConfigPath.empty())
                LoadDisplayFiles();
            BuildDefaultTraceLayoutIfNone();
        }
        SetTitle();
    }
    else if (code == DTN_RECORDING_STARTED || code == DTN_STUDY_CLOSED)
    {
        // The document records while the data thread's study does; a study closed leaves the device
        // configured, as it was before the study.
        const bool recording = code == DTN_RECORDING_STARTED;
        if (recording && HasStudy())
            m_strDevicePath = GetConfigurationPlaces().recording;
        if (!recording)
            ForgetStudyNote();
        // The device, still the one the study recorded from, has the study's configuration.
        const bool deviceKept = m_nState == kStateRecording || m_nState == kStateConfigured;
        if (recording ? m_nState == kStateConfigured : m_nState == kStateRecording)
        {
            SetState(recording ? kStateRecording : kStateConfigured);
            SetTitle();
            UpdateAllViews(HINT_STATUS_TEXT);
        }
        if (recording)
            TellStudyChannelsNotComputed();
        else if (deviceKept && !m_strConfigPath.empty() && m_strConfigPath != m_strDevicePath)
            LoadPagesOntoDevice();
    }
    else if (code == DTN_STUDY_FILES_CREATED)
    {
        if (parameter != 0)
            OnStudyFilesCreated();
    }
    else if (code == DTN_CONFIG_LOADED)
    {
        // The device has the file only when the data thread gave it to the device: a study keeps its own
        // on it, also when the study has closed by the time this notice is read.
        if (parameter == kConfigLoadOnDevice)
            m_strDevicePath = m_strConfigPath;
        ReloadConfiguration(parameter != 0, !std::exchange(m_bDeviceOnlyLoad, false));
    }
    else if (code == DTN_DEVICE_CONFIGURED)
    {
        // The plug-ins are set up anew; a refusal of the last load stands, as the data thread keeps it.
        TellConfigurationRefused(false);
    }
    else if (code == DTN_MONTAGE_CHANGED)
    {
        Broadcast(DN_EVENT_ENTERED);
    }
    else if (code == DTN_FRAME_READY)
        OnFrameReady();
    else if (code == DTN_LOST_DATA)
        OnLostData(reinterpret_cast<const SLostDataRange*>(parameter));
    else if (code == DTN_ASYNC_DATA)
        OnAsyncData(static_cast<std::int32_t>(parameter));
    else if (code == DTN_ASYNC_PACKET)
        OnAsyncPacket(static_cast<std::int32_t>(parameter));
    else if (code == DTN_CAL_INFO)
        OnCalibrationInfo(reinterpret_cast<const SCalInfo*>(parameter));
    return 0;
}

void CNyxarDoc::OnCalibrationInfo(const SCalInfo* info)
{
    if (!info || !m_pCalOwner)
        return;
    if (info->m_kind == SCalInfo::kReading)
        m_pCalOwner->OnRawValue(info->m_value);
    // A text queried for another input (an owner that closed meanwhile asked for it) is not this owner's.
    else if (info->m_kind == SCalInfo::kChannelText && info->m_channel == m_pCalOwner->GetCalibrationChannel())
        m_pCalOwner->OnCalibrationXml(info->m_text);
}

void CNyxarDoc::ReloadConfiguration(bool loaded, bool reloadPages)
{
    ClearLiveValues();
    m_pConfig.reset();
    // The file as it was read: a device that reported its channels meanwhile has replaced the data thread's
    // configuration with its own, without the file's defaults. A file the device refused is read too: the
    // pages hold it, and a save must not write the device's settings into it.
    if (CDataThread* thread = GetDataThread())
        m_pConfig = thread->TakeLoadedConfig();
    if (!m_pConfig && loaded)
        TakeSnapshot();
    TellConfigurationRefused(loaded);
    UpdateAllViews(HINT_CONFIG_RELOADED);
    if (reloadPages && !m_strConfigPath.empty())
        LoadDisplayFiles();
}

CRecordingConfig* CNyxarDoc::GetConfiguration()
{
    if (!m_pConfig)
        TakeSnapshot();
    if (m_nBlocksPerSecond == 0 && m_pConfig)
        m_nBlocksPerSecond = m_pConfig->GetBlocksPerSecond();
    return m_pConfig.get();
}

void CNyxarDoc::NewConfiguration()
{
    m_bConnected = false;
    m_bBarsHaveDevice = false;
    m_strConfigPath.clear();
    m_strDriverName.clear();
    m_strDriverDisplayName.clear();
    StartDataConnection();
    CloseConfiguration();
}

void CNyxarDoc::CloseConfiguration()
{
    if (m_frame && !m_bLostBlocksTold)
        m_frame->ShowLiveDataNotice({});
    ClearTraceLayout();
    Broadcast(DN_CONFIG_CLOSED);
    if (m_frame)
        m_frame->ResetDisplayCombos();
    m_strTraceLayoutPath.clear();
    m_strObsChartPath.clear();
    m_strTrendLayoutPath.clear();
    SetTitle();
}

void CNyxarDoc::ClearTraceLayout()
{
    m_strTraceLayoutPath.clear();
    m_montage.Reset();
    UpdateAllViews(HINT_MONTAGE_CLEARED);
    if (m_frame)
        m_frame->LoadTracePanes(nullptr);
}
