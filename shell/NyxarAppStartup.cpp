// Start-up and shutdown of the application object, its help, About box and hot keys.
#include "shell/NyxarApp.h"

#include "components/interfaces/Montage.h"
#include "foundation/MessageBoxDialog.h"
#include "foundation/SettingsAccessors.h"
#include "foundation/WinRegistry.h"
#include "platform/BroadcastChannel.h"
#include "platform/DataFolders.h"
#include "platform/Files.h"
#include "platform/ModalService.h"
#include "platform/NumberText.h"
#include "platform/RegistryStore.h"
#include "platform/StringConv.h"
#include "platform/TerminationSignals.h"
#include "platform/TextUtil.h"
#include "platform/Window.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "platform/com/LocalServer.h"
#include "recording/DataThreadNotify.h"
#include "recording/DriverIdentity.h"
#include "recording/TechNoteStore.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/AboutDlg.h"
#include "shell/AppDocumentHost.h"
#include "shell/AutomationHost.h"
#include "shell/InstanceChecker.h"
#include "shell/InterruptedStudy.h"
#include "shell/MainFrame.h"
#include "shell/NyxarDoc.h"
#include "shell/NyxarView.h"
#include "shell/ToolbarStates.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QKeyEvent>
#include <QLocale>
#include <QPrinterInfo>
#include <QTranslator>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
constexpr int kVkF5 = 116;
// The first window's size where the screen holds it.
constexpr QSize kPreferredFrameSize(1280, 860);

// The primary language and sub-language ids of the locales the table knows.
struct LocaleId
{
    const char* name;
    unsigned id;
};
constexpr LocaleId kLocaleIds[] = {
    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en", 0x0409},
    {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de", 0x0407},    {"fr_FR", 0x040C},
    {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr", 0x040C},    {"es_ES", 0x0C0A},
    {"es_MX", 0x080A}, {"es", 0x0C0A},    {"it_IT", 0x0410}, {"it", 0x0410},    {"nl_NL", 0x0413},
    {"nl_BE", 0x0813}, {"nl", 0x0413},    {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"pt", 0x0816},
    {"sv_SE", 0x041D}, {"sv", 0x041D},    {"da_DK", 0x0406}, {"da", 0x0406},    {"nb_NO", 0x0414},
    {"fi_FI", 0x040B}, {"pl_PL", 0x0415}, {"cs_CZ", 0x0405}, {"ja_JP", 0x0411}, {"zh_CN", 0x0804},
    {"zh_TW", 0x0404}, {"ko_KR", 0x0412},
};

// Passes F5 to F9 to the application's hot-key handling; every key goes on as usual.
class HotKeyFilter : public QObject
{
public:
    explicit HotKeyFilter(CNyxarApp& app) : m_app(app) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A key reaches its window first and then travels through the widgets: act at the window, once.
        if (event->type() == QEvent::KeyPress && watched->isWindowType())
        {
            const auto* key = static_cast<QKeyEvent*>(event);
            m_app.PreTranslateKey(key->key(), key->modifiers().testFlag(Qt::ControlModifier));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    CNyxarApp& m_app;
};

std::string ProgramFolder()
{
    const QString folder = QCoreApplication::applicationDirPath();
    return folder.isEmpty() ? std::string() : FromQString(folder) + "/";
}
} // namespace

// --- Free helpers ---

unsigned LanguageIdOfLocale(const std::string& localeName)
{
    for (const LocaleId& entry : kLocaleIds)
        if (localeName == entry.name)
            return entry.id;
    const std::string language = localeName.substr(0, localeName.find('_'));
    for (const LocaleId& entry : kLocaleIds)
        if (language == entry.name)
            return entry.id;
    return 0x0409;
}

std::string ChooseLanguageFile(unsigned languageId, const std::function<bool(const std::string&)>& exists)
{
    const std::string full = FormatString("tolvane_%04X.qm", languageId & 0xFFFF);
    if (exists(full))
        return full;
    const unsigned primary = languageId & 0x3FF;
    if (primary == 0x09)
        return {};
    const std::string primaryOnly = FormatString("tolvane_00%02X.qm", primary & 0xFF);
    return exists(primaryOnly) ? primaryOnly : std::string();
}

int RegistrationSwitch(const std::vector<std::string>& arguments)
{
    // Only the last argument, and only when the command line's parser takes it for an option: a path
    // such as "/home/x/RegServer" is a file to open.
    if (arguments.empty() || !CQvCommandLineInfo::IsOption(arguments.back()))
        return 0;
    const std::string_view rest = std::string_view(arguments.back()).substr(1);
    if (EqualsNoCase(rest, "UnregServer"))
        return -1;
    if (EqualsNoCase(rest, "RegServer"))
        return 1;
    return 0;
}

std::string FormatVersionText(std::uint32_t versionMS, std::uint32_t versionLS)
{
    const int major = static_cast<int>(versionMS >> 16);
    int minor = static_cast<int>(versionMS & 0xFFFF);
    const int build = static_cast<std::int32_t>(versionLS);
    if (minor < 10)
        return FormatString(LoadString(IDS_VERSION_TWO_DIGITS).c_str(), major, minor, build);
    if (minor % 10 == 0)
        minor /= 10;
    return FormatString(LoadString(IDS_VERSION_PLAIN).c_str(), major, minor, build);
}

// --- Start-up ---

QRect CNyxarApp::InitialFrameGeometry(QSize preferred, const QRect& available)
{
    if (!available.isValid())
        return QRect(QPoint(0, 0), preferred);
    const QSize size = preferred.boundedTo(available.size());
    QRect geometry(QPoint(0, 0), size);
    geometry.moveCenter(available.center());
    return geometry;
}

CNyxarApp::~CNyxarApp()
{
    ExitInstance();
}

bool CNyxarApp::InitInstance(const std::vector<std::string>& arguments, SStartupServices services)
{
    m_exitCode = 1;
    m_bExited = false;
    m_servicesInstalled = std::make_unique<ScopedAppServices>(*this);
    CInstanceChecker::ResetFirstInstance();
    // Past a file-size limit SIGXFSZ would end the program: ignored, a study or a file of the program written
    // there is said to be out of room, and the program goes on. Not left to the study store's module, which
    // a host may not load.
    IgnoreFileSizeSignal();

    // 1-2. The component layer on the user-interface thread.
    m_nStartupStep = 2;
    HRESULT hr;
    if (services.initialiseComponents)
        hr = services.initialiseComponents();
    else
    {
        hr = CoInitialize(ApartmentKind::Automatic);
        m_bComponentsInitialised = SUCCEEDED(hr);
    }
    if (FAILED(hr))
    {
        ShowMessageBox(nullptr, LoadString(IDS_OLE_INIT_FAILED), AppName(), MB_OK | MB_ICONERROR);
        return false;
    }

    // 3-4. Hosting needs nothing more here; the language of the user.
    m_nStartupStep = 4;
    LoadLanguage(services);

    // 5. The component modules register their classes.
    m_nStartupStep = 5;
    LoadComponents(services.componentsFolder);
    // Automation clients create the application object in process. A registry that already has the class
    // (another application object on it) keeps its own.
    AutomationHost();
    RegisterApplicationClass(m_registry, std::static_pointer_cast<IApplicationHost>(m_automationHost));
    // Started by a client's activation ("Embedding"): the application class is served to that client.
    CQvCommandLineInfo embedding;
    embedding.ParseCommandLine(arguments);
    if (embedding.m_bRunEmbedded && !RegistrationSwitch(arguments) && !StartLocalServer())
    {
        m_exitCode = 1;
        return false;
    }

    // 6. Registration switches do their work and end the program without a window.
    m_nStartupStep = 6;
    if (const int which = RegistrationSwitch(arguments))
    {
        RunRegistrationSwitch(which);
        m_exitCode = 0;
        return false;
    }

    // 7. The interface table that hands objects between threads.
    m_nStartupStep = 7;
    m_pGlobalInterfaceTable =
        services.globalInterfaceTable ? services.globalInterfaceTable() : ProcessGlobalInterfaceTable();
    if (!m_pGlobalInterfaceTable)
    {
        ShowMessageBox(nullptr, LoadString(IDS_GIT_INIT_FAILED), AppName(), MB_OK);
        return false;
    }

    // 8-9. No recent-file list, and no saved window layout: the frame always starts in its own layout.
    // 10. The settings broadcast between instances.
    m_nStartupStep = 10;
    m_nSettingsMessage = SettingsChangedMessage();
    if (!m_settingsChannel)
    {
        m_broadcastChannel = std::make_unique<BroadcastChannel>();
        m_broadcastChannel->Start();
    }

    // 11. Preferences: copied from an older installation once, then read.
    m_nStartupStep = 11;
    CheckDataFolder();
    LoadPreferences(!MigratePreferences());
    // The folder the save prompt offers: on a first start it does not exist yet, and the first save
    // would fail.
    CreateFolders(GetConfigurationPath());
    // What saves killed midway left behind in the data folders (the settings stores lie a few levels down)
    // and the configuration folder.
    RemoveStaleTempFiles(DataHomeFolder(), 5);
    RemoveStaleTempFiles(GetConfigurationPath());

    // 12. Hot keys, and the close that SIGTERM and SIGINT ask for.
    m_nStartupStep = 12;
    if (QCoreApplication* application = QCoreApplication::instance())
    {
        m_keyFilter = std::make_unique<HotKeyFilter>(*this);
        application->installEventFilter(m_keyFilter.get());
        m_terminationSignals =
            std::make_unique<TerminationSignals>([this](int signal) { OnTerminationSignal(signal); });
    }

    // 13-16. The document template is the services' document factory; help folder and DebugHelp.
    m_nStartupStep = 14;
    m_strHelpFolder = services.helpFolder.empty() ? ProgramFolder() + "help/" : services.helpFolder;
    m_help.SetHelpFolder(m_strHelpFolder);
    m_nStartupStep = 15;
    ReadDebugHelp();

    // 17. The command line and the driver.
    m_nStartupStep = 17;
    CQvCommandLineInfo info;
    if (!ParseCommandLineAndDriver(info, arguments))
        return false;
    DropUnknownDriver();

    // 18. The document, the main frame and the view.
    m_nStartupStep = 18;
    if (!ProcessShellCommand(services))
    {
        ShowMessageBox(nullptr, LoadString(IDS_FRAME_NOT_CREATED), AppName(), MB_OK | MB_ICONERROR);
        return false;
    }

    // 19. The dialogs' background.
    m_nStartupStep = 19;
    m_help.SetDialogBackgroundColour(CBCGPVisualManagerPSG3::BarFaceColour());

    // 20. Shown; then the file of the command line. Started by a client ("Embedding"), the window stays
    // hidden until the client shows it, and no file is opened.
    m_nStartupStep = 20;
    if (!m_commandLine.m_bRunEmbedded)
    {
        m_pMainFrame->show();
        if (!m_bFrameFitted)
            FitFrameToSmallScreen();
    }
    TellNoDeviceDrivers();
    TellInterruptedStudy();
    // The first instance on this data home publishes its main window for a later one to find. A later
    // instance starts all the same: the guard never refuses a second program, and asking costs nothing
    // when no first one listens.
    CInstanceChecker().TrackFirstInstanceRunning(m_pMainFrame);
    if (!m_commandLine.m_bRunEmbedded && !m_strFileToOpen.empty() && m_document)
        m_document->OnOpenDocument(m_strFileToOpen);

    // 21. The technician notes of the configuration folder.
    m_nStartupStep = 21;
    LoadTechnicianNotes();

    m_nStartupStep = 22;
    m_exitCode = 0;
    return true;
}

void CNyxarApp::FitFrameToSmallScreen()
{
    // The frame the window manager puts around the window once it is known, else a title bar's height.
    const QRect inner = m_pMainFrame->geometry();
    const QRect outer = m_pMainFrame->frameGeometry();
    QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                   outer.bottom() - inner.bottom());
    if (frame.isNull())
        frame.setTop(m_pMainFrame->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8);
    const QRect client = m_screenArea.marginsRemoved(frame);
    // The bars, at the sizes they take once shown, must leave room for the status line; the window grew to
    // their old minimum and goes into its area once its layout has the new one.
    m_pMainFrame->FitToHeight(client.height());
    m_pMainFrame->layout()->activate();
    m_pMainFrame->setGeometry(client);
}

void CNyxarApp::LoadLanguage(const SStartupServices& services)
{
    m_strLanguageFile.clear();
    if (services.translationsFolder.empty())
        return;
    const unsigned languageId =
        services.languageId ? services.languageId : LanguageIdOfLocale(FromQString(QLocale().name()));
    const std::string folder = services.translationsFolder;
    const std::string file =
        ChooseLanguageFile(languageId, [&](const std::string& name) { return FileExists(folder + name); });
    if (file.empty())
        return;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(ToQString(folder + file)))
        return;
    QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
    m_strLanguageFile = file;
}

void CNyxarApp::LoadComponents(const std::string& folder)
{
    m_strComponentsFolder = folder;
    if (folder.empty())
        return;
    for (const ModuleFailure& failure : m_registry.LoadModules(folder))
        ShowMessageBox(nullptr,
                       FormatString(LoadString(IDS_COMPONENT_NOT_LOADED).c_str(), failure.path.c_str(),
                                    failure.reason.c_str()),
                       AppName(), MB_OK | MB_ICONWARNING);
}

void CNyxarApp::TellNoDeviceDrivers()
{
    // Without a components folder (callers that register their classes themselves) nothing was searched.
    if (!m_driverClasses.empty() || m_strComponentsFolder.empty())
        return;
    const std::string text = FormatString(
        "No device driver was found in the components folder \"%s\": Tolvane runs without a device.",
        m_strComponentsFolder.c_str());
    qWarning("%s", text.c_str());
    if (m_pMainFrame)
        m_pMainFrame->ShowStartupNotice(text);
}

void CNyxarApp::TellInterruptedStudy()
{
    const std::string text = InterruptedStudy::TakeReport(m_registry);
    if (text.empty())
        return;
    qWarning("%s", text.c_str());
    if (m_pMainFrame)
        m_pMainFrame->ShowStartupNotice(text);
}

bool CNyxarApp::StartLocalServer()
{
    m_localServer = std::make_unique<LocalServer>(m_registry, std::vector<CLSID>{CLSID_Application});
    // A hidden program that no client holds any more has no one left to end it.
    m_localServer->SetLastReleased(
        [this]
        {
            if (!m_pMainFrame || !m_pMainFrame->isVisible())
                QCoreApplication::exit(0);
        });
    std::string error;
    if (m_localServer->Start(&error))
        return true;
    // Nobody watches a program started for a client: the client learns why, and the program ends.
    qWarning("The automation server cannot serve: %s", error.c_str());
    m_localServer.reset();
    LocalServer::ReportFailureToActivator(error);
    return false;
}

namespace
{
constexpr char kAppIdText[] = "{FFB9CA79-59CC-4d8e-B779-27DC2EA26970}";
constexpr char kTypeLibText[] = "{B561F7A9-1959-4e24-80EC-001C6E547C95}";
constexpr char kApplicationName[] = "Varnholt Nyxar3 Application";

// One key of the registration below the classes key: its default text, named texts and sub-keys that
// hold only a default text (an empty text is an empty key).
struct SRegistrationKey
{
    std::string path;
    std::string text;
    std::vector<std::pair<std::string, std::string>> values;
};

std::vector<SRegistrationKey> ServerRegistration(const std::string& module)
{
    const std::string classKey = "CLSID\\" + CLSID_Application.ToString();
    return {
        {std::string("AppID\\") + kAppIdText, "Varnholt Nyxar3", {}},
        {"AppID\\Nyxar.EXE", "", {{"AppID", kAppIdText}}},
        {"Nyxar.Application.1", kApplicationName, {}},
        {"Nyxar.Application.1\\CLSID", CLSID_Application.ToString(), {}},
        {"Nyxar.Application", kApplicationName, {}},
        {"Nyxar.Application\\CLSID", CLSID_Application.ToString(), {}},
        {"Nyxar.Application\\CurVer", "Nyxar.Application.1", {}},
        {classKey, kApplicationName, {{"AppID", kAppIdText}}},
        {classKey + "\\ProgID", "Nyxar.Application.1", {}},
        {classKey + "\\VersionIndependentProgID", "Nyxar.Application", {}},
        {classKey + "\\Programmable", "", {}},
        {classKey + "\\LocalServer32", module, {}},
        {classKey + "\\TypeLib", kTypeLibText, {}},
    };
}
} // namespace

bool CNyxarApp::RunRegistrationSwitch(int which)
{
    // The application's server entries, among the machine's classes, written or removed together.
    RegistryBatch batch(RegistryRoot::LocalMachine);
    RegistryKey classes;
    if (RegistryKey::Root(RegistryRoot::LocalMachine).Create("Software\\Classes", KEY_ALL_ACCESS, classes) !=
        ERROR_SUCCESS)
        return false;
    if (which < 0)
    {
        // The AppID and CLSID keys themselves belong to every server and stay.
        for (const std::string& key : {std::string("AppID\\") + kAppIdText, std::string("AppID\\Nyxar.EXE"),
                                       std::string("Nyxar.Application.1"), std::string("Nyxar.Application"),
                                       "CLSID\\" + CLSID_Application.ToString()})
            classes.DeleteTree(key);
        return batch.Commit() == ERROR_SUCCESS;
    }
    // A class key left by an earlier registration is replaced whole.
    classes.DeleteTree("CLSID\\" + CLSID_Application.ToString());
    bool written = true;
    for (const SRegistrationKey& entry : ServerRegistration(FromQString(QCoreApplication::applicationFilePath())))
    {
        RegistryKey key;
        written = classes.Create(entry.path, KEY_ALL_ACCESS, key) == ERROR_SUCCESS &&
                  (entry.text.empty() || key.SetString("", entry.text) == ERROR_SUCCESS) && written;
        for (const auto& [name, text] : entry.values)
            written = key.IsOpen() && key.SetString(name, text) == ERROR_SUCCESS && written;
    }
    return batch.Commit() == ERROR_SUCCESS && written;
}

void CNyxarApp::CheckDataFolder()
{
    const std::string folder = CommonDataFolder();
    if (!CreateFolders(folder) || !FolderTakesFiles(folder))
        ShowMessageBox(nullptr,
                       FormatString(LoadString(IDS_DATA_FOLDER_NOT_WRITABLE).c_str(), folder.c_str()),
                       AppName(), MB_OK | MB_ICONWARNING);
}

void CNyxarApp::DropUnknownDriver()
{
    CLSID clsid;
    if (m_strDriverName.empty() || ResolveDriverClass(m_registry, m_strDriverName, &clsid))
        return;
    // A driver named by the file to open: one message about the file, which is then not opened (the document
    // would only refuse it with a second one).
    if (m_bDriverFromFile)
    {
        ShowMessageBox(nullptr,
                       FileProblemText(LoadString(IDS_CONFIG_FILE_NOT_VALID), m_strFileToOpen,
                                       FormatString(LoadString(IDS_CONFIG_DRIVER_NOT_INSTALLED).c_str(),
                                                    m_strDriverName.c_str())),
                       AppName(), MB_OK | MB_ICONERROR);
        m_strFileToOpen.clear();
    }
    else
        ShowMessageBox(nullptr,
                       FormatString(LoadString(IDS_DRIVER_NOT_INSTALLED).c_str(), m_strDriverName.c_str()),
                       AppName(), MB_OK | MB_ICONERROR);
    m_strDriverName.clear();
    m_strDriverDisplayName.clear();
}

bool CNyxarApp::ProcessShellCommand(const SStartupServices& services)
{
    m_documentHost = std::make_unique<CAppDocumentHost>(*this);
    if (services.createDocument)
        m_document = services.createDocument(m_documentHost.get());
    else
    {
        SDataThreadServices threadServices;
        threadServices.registry = &m_registry;
        m_document = std::make_unique<CNyxarDoc>(m_documentHost.get(), threadServices);
    }
    if (!m_document)
        return false;
    m_ownedFrame = std::make_unique<CMainFrame>(*this, m_document.get());
    m_pMainFrame->OnDocumentTitleChanged(m_document->GetTitle());
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available =
        !services.screenArea.isEmpty() ? services.screenArea : screen ? screen->availableGeometry() : QRect();
    const QRect geometry = InitialFrameGeometry(kPreferredFrameSize, available);
    m_bFrameFitted = geometry.size() == kPreferredFrameSize;
    m_screenArea = available;
    m_pMainFrame->setGeometry(geometry);
    if (!m_pMainFrame->Create())
    {
        m_ownedFrame.reset();
        return false;
    }
    QWidget* view = nullptr;
    if (services.createView)
        view = services.createView(*this, m_document.get());
    else
    {
        auto* traceView = new CNyxarView(m_document.get(), m_pMainFrame);
        traceView->SetFrameNotifier(m_pMainFrame);
        traceView->OnInitialUpdate(USE_GRID_DIVISIONS);
        m_pMainFrame->SetCommandHandler(ID_FILE_PRINT_DIRECT, [traceView] { traceView->OnFilePrint(); });
        m_pMainFrame->SetCommandHandler(ID_FILE_PRINT_PREVIEW,
                                        [traceView] { traceView->OnFilePrintPreview(); });
        view = traceView;
    }
    m_pMainFrame->setCentralWidget(view ? view : new QWidget(m_pMainFrame));
    return true;
}

void CNyxarApp::LoadTechnicianNotes()
{
    m_pTechNoteStore.reset();
    m_pTechNoteStore = std::make_unique<CTechNoteStore>();
    m_pTechNoteStore->Load(GetConfigurationPath());
}

void CNyxarApp::ReadDebugHelp()
{
    m_nDebugHelp = CWinRegistry(true, "Varnholt", "Nyxar").GetInt("Settings", "DebugHelp", 0);
    m_help.SetDebugHelp(m_nDebugHelp != 0);
}

// --- Shutdown ---

int CNyxarApp::ExitInstance()
{
    if (m_bExited)
        return m_exitCode;
    m_bExited = true;
    // The main window goes before the rest, as when it closes; it saves pending preferences.
    // A window that never closed (hidden, or a start-up that ended early) leaves the document connected.
    if (m_document)
        m_document->OnCloseDocument();
    m_ownedFrame.reset();
    m_document.reset();
    m_documentHost.reset();
    // 1-2. The automation object and any study-server references; a client that still holds the object
    // finds a program that answers neutrally, and a client of another process loses its connection.
    m_localServer.reset();
    m_pAutomation = nullptr;
    m_dispatch.Reset();
    if (m_automationHost)
        m_automationHost->Detach();
    // 3. The interface table.
    m_pGlobalInterfaceTable.Reset();
    // 4. The technician notes.
    m_pTechNoteStore.reset();
    // 5. What start-up installed into the toolkit.
    if (m_keyFilter && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(m_keyFilter.get());
    m_keyFilter.reset();
    m_terminationSignals.reset();
    m_broadcastChannel.reset();
    CInstanceChecker::ResetFirstInstance();
    // 7. The language.
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
    m_translator.reset();
    m_strLanguageFile.clear();
    // 8. The component layer of this thread.
    if (m_bComponentsInitialised)
        CoUninitialize();
    m_bComponentsInitialised = false;
    m_servicesInstalled.reset();
    return m_exitCode;
}

// --- Services ---

std::string CNyxarApp::AppName() const
{
    return LoadString(IDS_APP_TITLE);
}

QColor CNyxarApp::DialogBackgroundColour() const
{
    return m_help.DialogBackgroundColour();
}

const QBrush& CNyxarApp::DialogBackgroundBrush() const
{
    return m_help.DialogBackgroundBrush();
}

QWidget* CNyxarApp::ActiveWindow() const
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return m_pMainFrame;
}

void CNyxarApp::OnAppAbout()
{
    CAboutDlg dialog(m_pMainFrame);
    dialog.m_strVersion = ToQString(FormatVersionText(TOLVANE_FILE_VERSION_MS, TOLVANE_FILE_VERSION_LS));
    dialog.DoModal();
}

int CNyxarApp::MessageBoxText(const std::string& text, const std::string& checkText, unsigned style)
{
    CMessageBoxDialog box(ActiveWindow(), ToQString(text), ToQString(checkText), {}, style, 0);
    return box.DoModal();
}

int CNyxarApp::MessageBoxById(unsigned messageId, unsigned checkId, unsigned style)
{
    CMessageBoxDialog box(ActiveWindow(), messageId, checkId, 0, style, 0);
    return box.DoModal();
}

std::string CNyxarApp::GetConnectionTitle() const
{
    return m_strWorkspaceTitle.empty() ? m_strConnectionString : m_strWorkspaceTitle;
}

std::string CNyxarApp::MakeDriverTitle(const std::string* text) const
{
    const bool hasText = text && !text->empty();
    if (m_strWorkspaceTitle.empty())
        return hasText ? *text : m_strStudyTitle;
    if (hasText)
        return m_strWorkspaceTitle + " (" + *text + ")";
    return m_strStudyTitle.empty() ? m_strWorkspaceTitle : m_strWorkspaceTitle + " (" + m_strStudyTitle + ")";
}

bool CNyxarApp::SetPrinterDefaults(int orientation, int resolution)
{
    const bool havePrinter = m_printerProbe ? m_printerProbe() : !QPrinterInfo::defaultPrinter().isNull();
    if (!havePrinter)
        return false;
    m_printerDefaults.orientation = orientation;
    if (resolution != 0)
    {
        m_printerDefaults.printQuality = resolution;
        m_printerDefaults.yResolution = resolution;
    }
    return true;
}

void CNyxarApp::OnTerminationSignal(int)
{
    QCoreApplication::exit(0);
}

void CNyxarApp::PreTranslateKey(int qtKey, bool ctrlHeld)
{
    if (m_pMainFrame)
        PostHotKey(m_pMainFrame->GetSafeHwnd(), qtKey, ctrlHeld);
}

bool PostHotKey(HWND window, int qtKey, bool ctrlHeld)
{
    if (ctrlHeld || qtKey < Qt::Key_F5 || qtKey > Qt::Key_F9)
        return false;
    const int virtualKey = kVkF5 + (qtKey - Qt::Key_F5);
    return PostMessage(window, WM_DATATHREAD_NOTIFY, DTN_HOTKEY, virtualKey - kVkF5);
}
