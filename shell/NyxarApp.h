#pragma once

#include "foundation/AppServices.h"
#include "platform/WindowMessages.h"
#include "platform/com/ComPtr.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "platform/com/Guid.h"
#include "platform/com/OnlineApplication.h"
#include "shell/PreferenceValues.h"
#include "shell/QvCommandLineInfo.h"

#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class BroadcastChannel;
class LocalServer;
class TerminationSignals;
class CAutomationHost;
class CMainFrame;
class CNyxarApp;
class CTechNoteStore;
class RegistryKey;
class ClassRegistry;
class CAppDocumentHost;
class CNyxarDoc;
class IDocumentApp;
class QObject;
class QTranslator;
class QWidget;
struct SDriverChoice;


// What start-up uses of the platform; a test replaces a part to make that step fail.
struct SStartupServices
{
    // Enters the user-interface thread into the component layer; a failure ends start-up.
    std::function<HRESULT()> initialiseComponents;
    // The process's interface table; null ends start-up.
    std::function<ComPtr<IGlobalInterfaceTable>()> globalInterfaceTable;
    // The document of the single-document template, reading the application through `host`; null ends
    // start-up. Unset: a document whose data thread finds drivers in the application's class registry.
    std::function<std::unique_ptr<CNyxarDoc>(IDocumentApp* host)> createDocument;
    // The view: the main window's client. Unset: the trace view (CNyxarView); a hook that returns null
    // leaves the client empty.
    std::function<QWidget*(CNyxarApp&, CNyxarDoc*)> createView;
    // Component modules to load; empty loads none.
    std::string componentsFolder;
    // Folder of the language files "tolvane_<hex4>.qm"; empty looks for none.
    std::string translationsFolder;
    // Folder of the help pages; empty: "help/" beside the program.
    std::string helpFolder;
    // The user's language id; 0 asks the system's locale.
    unsigned languageId = 0;
    // The area the first window may take; empty: the available area of the primary screen.
    QRect screenArea;
};

// The language file for a language id, by two tries: "tolvane_<the id's four hex digits>.qm", then, for a
// language other than English, the primary language alone ("tolvane_00<primary>.qm"). Empty when neither
// exists (`exists` answers for a file name).
std::string ChooseLanguageFile(unsigned languageId, const std::function<bool(const std::string&)>& exists);
// The platform's language id of a locale ("de_DE" 0x0407); 0x0409 when it is not in the table.
unsigned LanguageIdOfLocale(const std::string& localeName);
// "RegServer" or "UnregServer" as the last argument (after the program's name), given as an option ("-"
// or "/" as the command line's parser reads them): 1 register, -1 unregister, 0 neither.
int RegistrationSwitch(const std::vector<std::string>& arguments);
// F5 to F9 without Ctrl post WM_DATATHREAD_NOTIFY with DTN_HOTKEY and the key's number (F5 = 0) to the
// window; true when one was posted.
bool PostHotKey(HWND window, int qtKey, bool ctrlHeld);
// The About box's version text for a program file version (most and least significant halves).
std::string FormatVersionText(std::uint32_t versionMS, std::uint32_t versionLS);

// The application object: the command line, the device driver the program works with, and the
// preference values (members of CPreferenceValues, read and written directly by the options pages).
// User-interface thread only.
// The driver name of the simulated amplifier that ships with the program.
inline constexpr char kBuiltInDriverName[] = "TolvanePSG";

class CNyxarApp : public CPreferenceValues, public IAppServices
{
public:
    // Drivers are looked up in `registry`; it must outlive the application object.
    explicit CNyxarApp(ClassRegistry& registry);
    ~CNyxarApp() override;
    ClassRegistry& GetClassRegistry() const { return m_registry; }
    CNyxarApp(const CNyxarApp&) = delete;
    CNyxarApp& operator=(const CNyxarApp&) = delete;

    // --- Start-up and shutdown ---

    // Turns the process into the editor (`arguments` without the program's name): components, language,
    // preferences, driver, document, main window. False ends the program before its event loop (ExitInstance
    // still runs); ExitCode tells how.
    bool InitInstance(const std::vector<std::string>& arguments, SStartupServices services);
    // Releases what start-up acquired, whatever step it reached; returns the process's exit code.
    int ExitInstance();
    // 0 after a registration switch or a normal run, 1 after a failed start-up.
    int ExitCode() const { return m_exitCode; }
    // The step start-up reached (1 to 22); 22 when it completed.
    int StartupStep() const { return m_nStartupStep; }

    // The main window: the frame made for this application, which tells it when it comes and goes. Code of
    // the application reaches the frame here; a window reaches it through its parents (CMainFrame::Of).
    CMainFrame* GetMainFrame() const { return m_pMainFrame; }
    void SetMainFrame(CMainFrame* frame) { m_pMainFrame = frame; }
    CNyxarDoc* GetDocument() const { return m_document.get(); }
    bool IsLanguageLoaded() const { return !m_strLanguageFile.empty(); }
    const std::string& LanguageFile() const { return m_strLanguageFile; }
    const std::string& HelpFolder() const { return m_strHelpFolder; }

    // SIGTERM or SIGINT: the program closes as when its window closes, without the save prompt that no one
    // could answer (the configuration stays as it is on disk): the event loop ends, and ExitInstance saves
    // pending preferences, stops the data thread and removes the instance socket.
    void OnTerminationSignal(int signal);

    // The first window's place: the preferred size where the available area (of the screen the window
    // opens on) holds it, else as much of the area as there is; centred in the area. Start-up gives a
    // window that does not fit the whole area below its title bar and lets its bars make room.
    static QRect InitialFrameGeometry(QSize preferred, const QRect& available);

    // The About box.
    void OnAppAbout();
    // File commands: pick a device type and one of its configuration files and open it, or pick a device
    // type and start an empty configuration. Both store the chosen driver as the default; both stop when
    // the user cancels the save prompt before them.
    void OnOpenConfiguration();
    void OnNewConfiguration();

    // Replaces the technician-notes store by one freshly read from the configuration folder (at start and
    // after the notes options page changed the folder or the notes).
    void LoadTechnicianNotes();
    CTechNoteStore* GetTechNoteStore() const { return m_pTechNoteStore.get(); }

    // Message boxes of the program's own look, over the active window (else the main window).
    int MessageBoxText(const std::string& text, const std::string& checkText, unsigned style);
    int MessageBoxById(unsigned messageId, unsigned checkId, unsigned style);
    // The workspace title when there is one, else the connection string.
    std::string GetConnectionTitle() const;
    // The document's window-title text: with a workspace title, the title followed by " (text)" or, without
    // a text, by " (study title)" when there is one; without a workspace title, the text, else the study
    // title. The one rule: the document reaches it through its host (CAppDocumentHost).
    std::string MakeDriverTitle(const std::string* text) const;
    const std::string& GetConnectionString() const { return m_strConnectionString; }
    void SetConnectionString(const std::string& text) { m_strConnectionString = text; }
    const std::string& GetStudyTitle() const { return m_strStudyTitle; }
    void SetStudyTitle(const std::string& title) { m_strStudyTitle = title; }
    const std::string& GetWorkspaceTitle() const { return m_strWorkspaceTitle; }
    void SetWorkspaceTitle(const std::string& title) { m_strWorkspaceTitle = title; }

    // The printer settings the program prints with; false without a default printer. A resolution of 0
    // leaves the resolution as it was.
    bool SetPrinterDefaults(int orientation, int resolution);
    struct SPrinterDefaults
    {
        int orientation = 1; // 1 portrait, 2 landscape
        int printQuality = 0;
        int yResolution = 0;
    };
    const SPrinterDefaults& PrinterDefaults() const { return m_printerDefaults; }
    // Whether a default printer exists; replaceable for tests.
    void SetPrinterProbe(std::function<bool()> probe) { m_printerProbe = std::move(probe); }
    // F5 to F9 without Ctrl post DTN_HOTKEY (key - F5) to the main window; the key goes on in any case.
    void PreTranslateKey(int qtKey, bool ctrlHeld);

    // --- Workspaces: the main window's layout kept per device driver and connection ---

    // The folder of the workspace files and their index "workspaces.xml" (common/.../NyxarWorkspaces/).
    static std::string WorkspaceFolder();
    // The connection's part of the workspace key (see the rules in the source).
    std::string MakeWorkspaceName() const;
    // The workspace file name of the current driver and key; false when the index has none or cannot be read.
    bool FindWorkspace(std::string& name) const;
    // The first free name "WorkspaceFile00001" to "WorkspaceFile09999"; false when all are taken.
    static bool NewWorkspaceFileName(std::string& name);
    // Keeps the main window's layout as the workspace of the current driver and key, adding an index entry
    // when needed. Raises ComError, with the reason, when the index or the file cannot be written.
    bool SaveWorkspace();
    // Gives the main window the layout of the workspace of the current driver and key (only its placement
    // when asked); false when there is none or its file cannot be read.
    bool LoadWorkspace(bool placementOnly);
    // Whether the named privilege is enabled (or, with `enable` false, not enabled) for the process. This
    // system gives a process no privileges to switch: what it may do is fixed by its user and the files'
    // modes when it starts, and the registry store needs none. So no privilege can be enabled (false), and
    // asking for one to be off always holds (true); a name that is empty names none (false).
    static bool EnablePrivilege(const std::string& privilege, bool enable);
    // HKEY_CURRENT_USER\Software\VARNHOLT\Nyxar\<subKey>, created when missing, opened to read, create
    // sub-keys and set values; a closed key when it cannot be opened.
    static RegistryKey OpenProductRegistryKey(const std::string& subKey);

    // The automation application object while one exists (it tells clients of the close).
    void SetAutomationObject(IAutomationCloseEvents* object) { m_pAutomation = object; }
    IAutomationCloseEvents* GetAutomationObject() const { return m_pAutomation; }
    // The program's own dispatch interface (IID_ApplicationEventSink), made on first use; its methods do
    // nothing. Released at shutdown.
    ComPtr<IDispatch> GetIDispatch();
    // What the automation object asks of the program (the creatable class "Nyxar.Application" is
    // registered with it at start-up).
    IApplicationHost& AutomationHost();
    // An automation client's study: the configuration to open and the trace layout to use with it, then
    // the document opened through the save prompt as a file command would. False, with the reason
    // naming the file, when the document was not opened.
    bool OpenStudyForClient(const std::string& document, const std::string& configuration,
                            const std::string& traceLayout, std::string* problem = nullptr);
    const std::string& GetTraceLayoutPath() const { return m_strTraceLayoutPath; }
    // The recording mode chosen in New Study (0 local, 1 ambulatory only, 2 both) and the ambulatory
    // settings that go with it.
    int GetStudyMode() const { return m_nStudyMode; }
    const std::string& GetAmbulatorySettings() const { return m_strAmbulatorySettings; }
    void SetStudyMode(int mode, const std::string& ambulatorySettings)
    {
        m_nStudyMode = mode;
        m_strAmbulatorySettings = ambulatorySettings;
    }

    // --- IAppServices ---
    // The program's name (the string table's), which the main window's title ends with.
    std::string AppName() const override;
    std::string RegistryKeyName() const override { return "Varnholt"; }
    std::string ProfileName() const override { return "Nyxar"; }
    bool DebugHelp() const override { return m_nDebugHelp != 0; }
    QColor DialogBackgroundColour() const override;
    const QBrush& DialogBackgroundBrush() const override;
    QWidget* ActiveWindow() const override;
    // Opens the help folder's page for the command (a topic, the contents, the index or the search) in the
    // help window (CDefaultAppServices::ShowHtmlHelp).
    void ShowHtmlHelp(unsigned command, std::uintptr_t data) override { m_help.ShowHtmlHelp(command, data); }
    HelpWindow* GetHelpWindow() const { return m_help.GetHelpWindow(); }
    // Every help call so far, in order.
    const std::vector<CDefaultAppServices::HelpCall>& HelpCalls() const { return m_help.HelpCalls(); }

    // --- Command line and driver ---

    // Parses the arguments into `info` (kept by the application) and settles the driver: the one named on
    // the command line; else, without a file, the stored default, the built-in simulated amplifier when
    // it is registered or, when there is exactly one driver, that one; else the file's device identifier.
    // False, after the message "The configuration file is not valid." with the file and the reason, only when
    // the file cannot supply a driver.
    bool ParseCommandLineAndDriver(CQvCommandLineInfo& info, const std::vector<std::string>& arguments);
    // Fills the driver list with the device-driver classes, in registration order.
    void EnumerateDeviceDrivers();
    // The number of drivers: classes that share a driver name are one driver.
    int GetDriverCount() const;
    // Takes the simulated amplifier shipped with the program when it is registered: it is the default
    // driver until a user stores another, so a first start with several drivers still connects.
    void UseBuiltInDriver();
    // Takes the driver name of the first class of the list; nothing when it has none.
    void UseOnlyDriver();
    // Takes the driver name from the device identifier (TOLVANE/DEVICE/ID) of the file to open; false, with
    // the reason in `problem` when given, when the file cannot supply one.
    bool GetDriverFromFile(std::string* problem = nullptr);
    // The display name of the class the driver name stands for; empty when no class does.
    void LookUpDriverDisplayName();
    // "Select Configuration" with no device preselected; on OK with a device chosen, that device becomes
    // the driver (its display name too) and true is returned. The chosen file is not opened.
    bool SelectDriverByDialog();
    // "DefaultDriver" of the acquisition product's settings store; empty when missing.
    std::string GetDefaultDriver() const;
    void StoreDefaultDriver() const;

    // The driver name of a class of the list; empty when its ProgID yields none.
    std::string DriverNameOf(const CLSID& clsid) const;

    const std::vector<CLSID>& DriverClasses() const { return m_driverClasses; }
    const std::string& GetDriverName() const { return m_strDriverName; }
    void SetDriverName(const std::string& name) { m_strDriverName = name; }
    const std::string& GetDriverDisplayName() const { return m_strDriverDisplayName; }
    void SetDriverDisplayName(const std::string& name) { m_strDriverDisplayName = name; }
    // Every class of the driver list with its driver name and display name, in list order.
    std::vector<SDriverChoice> DriverChoices() const;
    const std::string& GetFileToOpen() const { return m_strFileToOpen; }
    // The folder of a stored study to work on; nothing in this program sets it.
    const std::string& GetStudyFolder() const { return m_strStudyFolder; }
    void SetStudyFolder(const std::string& folder) { m_strStudyFolder = folder; }
    const CQvCommandLineInfo& CommandLine() const { return m_commandLine; }
    // The m switch of the command line, read by the document once a configuration has loaded.
    bool GetSwitchM() const { return m_commandLine.m_bSwitchM; }

    // --- Preferences ---

    // Copies an older installation's registry values into the settings stores, once: true when the main
    // store existed already (nothing done), false after a migration.
    bool MigratePreferences();
    // Reads every value with its default; with registryOnly, only the user registry's values.
    void LoadPreferences(bool registryOnly);
    // Writes every value back and tells the other running instances (SettingsChangedMessage, wParam the
    // sender's instance id).
    void SavePreferences();
    bool PreferencesLoaded() const { return m_bPreferencesLoaded; }

    // The handler of SettingsChangedMessage: reloads every value unless the message came from this
    // instance. True when it reloaded.
    bool OnSettingsChanged(WPARAM sender);
    // Sends the settings broadcast through this channel instead of to HWND_BROADCAST (several instances in
    // one process). Null goes back to HWND_BROADCAST.
    void SetSettingsChannel(BroadcastChannel* channel) { m_settingsChannel = channel; }
    // This instance's id, carried by its settings broadcast.
    WPARAM InstanceId() const { return m_instanceId; }

    // The registered message "QvQuillon3SysMod**".
    static UINT SettingsChangedMessage();

private:
    void LoadLanguage(const SStartupServices& services);
    // A screen that cannot hold the first window at its preferred size: the window, its frame included,
    // takes the screen's area, and its bars make room for the status line.
    void FitFrameToSmallScreen();
    bool RunRegistrationSwitch(int which);
    // Serves the application class to the client that started the program; false, with the client told
    // why, when it cannot.
    bool StartLocalServer();
    void CheckDataFolder();
    void LoadComponents(const std::string& folder);
    // No module of the components folder registered a device driver: said once, in the log and the
    // status bar, naming the folder, instead of leaving an empty Device Type list unexplained.
    // The study a program that ended while it recorded left behind, told once in the status bar and the log.
    void TellInterruptedStudy();
    void TellNoDeviceDrivers();
    void DropUnknownDriver();
    bool ProcessShellCommand(const SStartupServices& services);
    void ReadDebugHelp();

    // Renames a main or security store that cannot be read to "<name>.broken" (numbered when taken) and
    // tells the user once; its values then come from their defaults.
    void SetAsideBrokenStores();

    ClassRegistry& m_registry;
    CQvCommandLineInfo m_commandLine;
    std::vector<CLSID> m_driverClasses;
    std::string m_strComponentsFolder;
    std::string m_strDriverName;
    std::string m_strDriverDisplayName;
    std::string m_strFileToOpen;
    std::string m_strStudyFolder;
    std::string m_strTraceLayoutPath;
    std::shared_ptr<CAutomationHost> m_automationHost;
    std::unique_ptr<LocalServer> m_localServer;
    // The driver was taken from the file to open.
    bool m_bDriverFromFile = false;

    bool m_bPreferencesLoaded = false;
    BroadcastChannel* m_settingsChannel = nullptr;
    WPARAM m_instanceId = 0;
    std::set<std::string> m_reportedBrokenStores;

    std::string m_strConnectionString;
    std::string m_strWorkspaceTitle;
    std::string m_strStudyTitle;
    int m_nStudyMode = 0;
    std::string m_strAmbulatorySettings;
    SPrinterDefaults m_printerDefaults;
    std::function<bool()> m_printerProbe;

    // Start-up and shutdown.
    IAutomationCloseEvents* m_pAutomation = nullptr;
    ComPtr<IDispatch> m_dispatch;
    int m_nStartupStep = 0;
    int m_exitCode = 0;
    bool m_bComponentsInitialised = false;
    ComPtr<IGlobalInterfaceTable> m_pGlobalInterfaceTable;
    std::unique_ptr<QTranslator> m_translator;
    std::string m_strLanguageFile;
    std::string m_strHelpFolder;
    int m_nDebugHelp = 0;
    UINT m_nSettingsMessage = 0;
    std::unique_ptr<BroadcastChannel> m_broadcastChannel;
    std::unique_ptr<QObject> m_keyFilter;
    std::unique_ptr<TerminationSignals> m_terminationSignals;
    std::unique_ptr<ScopedAppServices> m_servicesInstalled;
    CDefaultAppServices m_help;
    std::unique_ptr<CTechNoteStore> m_pTechNoteStore;
    std::unique_ptr<CAppDocumentHost> m_documentHost;
    std::unique_ptr<CNyxarDoc> m_document;
    std::unique_ptr<CMainFrame> m_ownedFrame; // the one start-up made
    bool m_bFrameFitted = true;               // the screen holds the first window at its preferred size
    QRect m_screenArea;                       // the available area of the first window's screen
    CMainFrame* m_pMainFrame = nullptr;
    bool m_bExited = false;
};
