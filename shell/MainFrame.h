#pragma once

#include "foundation/Notifiers.h"
#include "platform/Window.h"
#include "res/Menus.h"
#include "shell/CustomizeDialog.h"
#include "shell/DockingBar.h"
#include "shell/DocumentFrame.h"
#include "shell/RecordingNotice.h"
#include "shell/SharedChannelList.h"
#include "shell/SysTrayIcon.h"

#include <QBrush>
#include <QColor>
#include <QDockWidget>
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ClassRegistry;
class ITracePaneBar;
class CAcquisitionCommands;
class CDockRoom;
class CDocumentSaveTarget;
class CFileSaver;
class CFrameSaveBars;
class CNyxarApp;
class COutlookWrapperBar;
class CNyxarDoc;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;

// The bars the frame creates, in creation order.
enum class BarSlot
{
    TrendBar,
    PhysicalInputs,
    UserInputs,
    Defaults,
    AnalysisSettings,
    DecisionAssist,
    ObsChartConfig,
    Alerts,
    DataTypes,
    ObsChart,
    TrendConfig,
    MeterConfig,
    FirstTracePane,
    MeterDisplay,
    Group0,
    Group1,
};
constexpr int kBarSlotCount = 16;
constexpr int kMaxTracePanes = 10;

// The program's one top-level window: menu bar, the standard toolbar with its three layout combo boxes,
// every configuration bar as a dock or as a page of one of the two configuration groups, the status bar,
// the settings-save timer, the data thread's message and the close sequence.
class CMainFrame : public QMainWindow, public MessageWindow, public CFrameNotifier, public IDocumentFrame
{
public:
    // Makes the bar of a slot whose content another subsystem provides (the configuration editor's
    // bars); null leaves the slot an empty dock with its caption and id.
    using BarFactory = std::function<CDockingBar*(CMainFrame& frame, BarSlot slot, int controlId,
                                                  const std::string& caption, BarKind kind, QSize size)>;
    // Installed by the program before its frame is made; an empty function removes it.
    static void SetBarFactory(BarFactory factory);
    static const BarFactory& GetBarFactory();
    // Makes the "User Inputs" window of the acquisition menu (the configuration editor provides it);
    // installed like the bar factory.
    using DockFactory = std::function<QDockWidget*(CMainFrame& frame)>;
    static void SetUserInputsFactory(DockFactory factory);

    static constexpr UINT_PTR kSettingsTimer = 9;
    static constexpr UINT kSettingsDelayMs = 5000;

    // Makes the bar of a trace pane for a pane index; null when it cannot be made.
    using TracePaneFactory = std::function<std::unique_ptr<ITracePaneBar>(int paneIndex)>;

    // `document` may be null (then every command that needs it does nothing); it must outlive the frame.
    // The frame makes itself the document's frame. Trace panes come from `paneFactory` (none given: the
    // program's pane bar).
    CMainFrame(CNyxarApp& app, CNyxarDoc* document, TracePaneFactory paneFactory = {});
    ~CMainFrame() override;
    // The application's classes, where the bars make the component objects they hand on.
    ClassRegistry& GetClassRegistry() const;

    // The frame a window belongs to (the window itself or one of its parents); null for none. The
    // application's code asks the application instead (CNyxarApp::GetMainFrame).
    static CMainFrame* Of(const QWidget* widget);

    // Builds the menus, the toolbar, every bar and both groups; false when any of them fails.
    bool Create();
    // Makes the window fit an area too low for its bars one above the other: the two configuration groups
    // become tabs of one dock (Recording Configuration in front), then, when that is not enough, the trend
    // view is hidden (View > Trend shows it). True when it changed the layout.
    bool FitToHeight(int height);
    // The window's least height were its configuration groups to show their buttons and a page without
    // scrolling.
    int HeightWithGroupsUnscrolled() const;

    // The bar in a slot; for the first trace pane, pane 0 when it is one of the frame's own bars.
    CDockingBar* Bar(BarSlot slot) const;
    COutlookWrapperBar* Group(int index) const;
    // Pane `index`, null outside 0 .. TracePaneCount() - 1.
    ITracePaneBar* TracePane(int index) const;
    int TracePaneCount() const { return static_cast<int>(m_tracePanes.size()); }
    QToolBar* StandardToolBar() const { return m_wndToolBar; }
    QComboBox* ToolbarCombo(unsigned command) const;
    QAction* Action(unsigned command) const;

    // The bars' notifiers in broadcast order (group 0 is not among them).
    std::vector<CToolBarNotifier*> BarNotifiers() const;
    // Registers them with the document in that order.
    void RegisterBarNotifiers(CNyxarDoc* document);

    // The command rules, whether or not the command has a handler yet.
    bool IsCommandEnabled(unsigned command) const;
    bool IsCommandChecked(unsigned command) const;
    // Brings every action's enabled state and check mark up to date. A command without a handler is
    // disabled.
    void UpdateCommandUI();
    // Sets the handler of a command (later ones replace earlier ones).
    void SetCommandHandler(unsigned command, std::function<void()> handler);
    // Runs a command as the menu would: nothing when it is disabled or has no handler.
    bool ExecuteCommand(unsigned command);
    // WM_COMMAND posted to the frame: the command in the low word of wParam. kClientExit as lParam of
    // ID_APP_EXIT: an automation client's Quit, which closes without asking about the study that records.
    static constexpr LPARAM kClientExit = 1;
    LRESULT OnCommandMessage(WPARAM wParam, LPARAM lParam);

    // Tools > Options for the document: the options sheet, and DN_OPTIONS_CHANGED when it is left with OK.
    // Returns the sheet's result, 0 without a document.
    int OnOptions();
    // Acquisition menu: shows the "User Inputs" window, made the first time.
    void OnUserInputs();
    // Makes the User Inputs window when the program offers one; false without.
    bool CreateUserInputsWindow();

    // Restarts the 5-second timer after which the preferences are saved.
    void RestartSettingsTimer();
    bool IsSettingsTimerRunning() const { return m_nSettingsTimer != 0; }

    // Called by the document on every state change.
    void UpdateToolbarStatus();
    int GetToolbarState() const { return m_nToolbarState; }
    // The status line as the status bar shows it.
    const QLabel* StatusLine() const { return m_statusLine; }
    // Text 0 is the patient text, text 1 the second text.
    const std::string& GetToolbarText(int index) const { return m_strToolbarText[index == 0 ? 0 : 1]; }
    void SetDropDownOpen(bool open) { m_bDropDownOpen = open; }

    // True when a bar holds changes not yet saved in one of the four kinds of file.
    bool IsAnyFileModified() const;
    bool IsAnyFileModified() override { return static_cast<const CMainFrame*>(this)->IsAnyFileModified(); }
    // Asks which modified files to save before the configuration goes; false keeps the window.
    bool PromptSaveModified();
    // The saving of the four kinds of file (Save, Save As and the display files' save-as commands).
    CFileSaver& Saver() const { return *m_saver; }
    // The close sequence; false when the window stays.
    bool OnClose();
    // A command that would end the study that records (Exit, a new configuration, another device) asks
    // Close Study's question last, once every other question of the command was answered and nothing else
    // can stop it: a Cancel anywhere leaves the study recording, and Yes always ends it.
    struct SStudyEnd
    {
        bool close = false;          // the user agreed: the study closes when the command goes on
        bool stopAmbulatory = false; // the device's own recording ends too
    };
    // False when the user keeps the study; nothing is asked without a study or for a client's Quit.
    bool ConfirmEndOfStudy(SStudyEnd* end);
    void EndStudy(const SStudyEnd& end);

    // The items the "Toolbars" popup and the toolbar area's context menu show; nothing while the
    // customization sheet is open.
    void FillToolbarsMenu(QMenu* menu);
    // The customization sheet while it is open, else null.
    CCustomizeDialog* CustomizeSheet() const { return m_customize; }

    // Commands a driver's tools may add where the "Special Functions" item stands; nothing fills them in this
    // program. Before a popup holding that item opens, the item gives way (unless the customization sheet
    // is open) to a separator and these entries, in order, when there are any.
    struct SSpecialFunctionItem
    {
        unsigned command = 0;
        std::string text;
    };
    void SetSpecialFunctions(std::vector<SSpecialFunctionItem> items) { m_specialFunctions = std::move(items); }
    const std::vector<SSpecialFunctionItem>& GetSpecialFunctions() const { return m_specialFunctions; }
    void FillSpecialFunctionsMenu(QMenu* menu);

    // --- Trace panes ---

    // Appends pane `index` (the current count), registers it and announces it; false when its bar could
    // not be made or 10 panes exist.
    bool AddTracePane(int index, CNyxarDoc* document);
    // Removes a pane while at least two exist; the later panes take their new numbers.
    void RemoveTracePane(int index, CNyxarDoc* document);
    // Removes every pane but the first.
    void RemoveExtraTracePanes();
    void OnAddTracePane();
    void OnDeleteTracePane();
    LRESULT OnDeletePaneRequest(WPARAM wParam, LPARAM lParam);
    // WM_OBSCHART_NOTIFY: a row of the observation chart waits. lParam 0 shows the chart's bar; 1 tells
    // the person at the tray icon unless the bar is visible (where there is no tray, the bar is shown).
    LRESULT OnObsChartNotify(WPARAM wParam, LPARAM lParam);
    // The frame's tray icon (id 1 carries the chart's message; it is added at creation, not shown).
    CCustomSysTrayIcon& TrayIcon() const { return *m_trayIcon; }
    // Puts the tray icon into another notification area (a test's recorder).
    void SetTrayArea(std::unique_ptr<ITrayArea> area);
    static constexpr unsigned kObsChartTrayId = 1;

    // --- Layout combo boxes ---

    void FillTraceLayoutCombo();
    void FillTrendLayoutCombo();
    void FillObsChartCombo();
    // Select the item of that name (ignoring case); no match leaves the selection.
    void SelectTraceLayoutInCombo(const std::string& name);
    void SelectTrendLayoutInCombo(const std::string& name);
    void SelectObsChartInCombo(const std::string& name);
    void ClearTraceLayoutCombo();
    void ClearTrendLayoutCombo();
    void ClearObsChartCombo();
    // What the user's choice in each combo box does.
    void OnTraceLayoutSelected(const std::string& text);
    void OnTrendLayoutSelected(const std::string& text);
    void OnObsChartSelected(const std::string& text);
    bool IsDropDownOpen() const { return m_bDropDownOpen; }

    // CFrameNotifier.
    bool IsNameInUse(const std::string& inputName) override;
    void ApplyPaneEdit(const SDragInfo* drag) override;
    void SetDocumentFlag(bool dragging) override;

    CNyxarDoc* GetDocument() const { return m_document; }
    CNyxarApp& GetApp() const { return m_app; }
    // The acquisition menu's commands while the program runs with them (TOLVANE_ACQUISITION=1), else null.
    CAcquisitionCommands* AcquisitionCommands() const { return m_acquisition.get(); }
    // The "User Inputs" window once the acquisition menu opened it, else null.
    QDockWidget* UserInputsWindow() const { return m_userInputs; }
    // Has the User Inputs window, when there is one, read its inputs anew.
    void ReloadUserInputs();
    // Puts the docking layout of a saved workspace back, with every window it holds.
    bool RestoreLayout(const QByteArray& state);

    // IDocumentFrame.
    HWND GetDataThreadReceiver() override { return GetSafeHwnd(); }
    QWidget* GetMessageOwner() override { return this; }
    void OnDocumentTitleChanged(const std::string& title) override;
    void RefreshStatus() override { UpdateToolbarStatus(); }
    void ShowLiveDataNotice(const std::string& text) override;
    // What start-up found missing (no device driver): the idle message while no live-data notice shows.
    void ShowStartupNotice(const std::string& text);
    // What happened to the recording (its writing, a note a hot key stored): the idle message, before any
    // other, until the next recording starts or, unless it tells of a failure, the study closes. A failure
    // is not replaced by other news; an empty text clears it.
    void ShowRecordingNotice(const std::string& text, bool failure = false);
    void RegisterBarNotifiers() override { RegisterBarNotifiers(m_document); }
    void RefillTraceLayoutCombo() override { FillTraceLayoutCombo(); }
    void RefillTrendLayoutCombo() override { FillTrendLayoutCombo(); }
    void RefillObsChartCombo() { FillObsChartCombo(); }
    void SelectTraceLayoutItem(const std::string& name) override;
    void SelectTrendLayoutItem(const std::string& name) override;
    void SelectObsChartItem(const std::string& name) override;
    void ResetDisplayCombos() override;
    void LoadTraceLayoutByName(const std::string& name) override;
    void LoadTrendLayoutByName(const std::string& name) override;
    void LoadTracePanes(IQvMontage* montage) override;
    std::string GetMontageText() override;
    // The trace layout of that file becomes the document's, shown by the view and the panes; false, with
    // the current layout kept, when it cannot be read.
    bool LoadTraceLayoutFile(const std::string& path);
    bool WriteConfigurationFile(const std::string& path) override;
    void SaveAllFiles(bool forcePrompt) override;
    std::shared_ptr<CChannelList> RebuildChannelList(bool* rebuilt, bool keepCurrent) override
    {
        return m_channelList.RebuildChannelList(rebuilt, keepCurrent);
    }
    void DiscardChannelList() { m_channelList.DiscardChannelList(); }
    // Those of the analysis settings bar; -1 while it is not there.
    int GetBodyPositionChannel() override;
    int GetLightChannel() override;

    // The bars' background: the look's bar colour, taken when the frame is created.
    QColor GetBackgroundColour() const { return m_backgroundColour; }
    const QBrush& GetBackgroundBrush() const { return m_backgroundBrush; }
    // The document has selected the display files: the defaults bar holds no edit of its own.
    void ClearDefaultsModified() override;
    bool AreDefaultsModified() override;

    // The layout manager for trace or trend layouts with the current layout's name; true when it changed
    // files, and then the name is the current layout's after the manager's renames and deletions.
    bool ManageLayouts(bool traceLayouts, std::string* currentName) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void CloseOtherWindows();
    bool event(QEvent* event) override;
    // What the status bar shows while no command's tip does: the live-data notice, else "Ready".
    QString IdleMessage() const;
    void ShowIdleMessage();
    // F1 that no window inside the frame took for a page of its own opens the help's contents.
    void keyPressEvent(QKeyEvent* event) override;
    // A person's key or click anywhere may have changed what the commands show; they are brought up to
    // date once the events it caused are handled, as an idle update would.
    bool eventFilter(QObject* watched, QEvent* event) override;
    QMenu* createPopupMenu() override;
    void OnTimer(UINT_PTR id) override;

private:
    bool CreateMenuBar();
    bool CreateToolBar();
    bool CreateBars();
    void DockBars();
    bool CreateGroups();
    void AddToolbarCombo(unsigned command, unsigned captionId);
    void RenumberTracePanes(int from);
    void MarkComboFilled(unsigned command);
    // Asks whether the trace dragged out of the display is to be removed from its pane.
    bool ConfirmTraceRemoval(const SDragInfo& drag);
    QMenu* BuildMenu(const QString& title, const std::vector<MenuItem>& items);
    QAction* MakeAction(unsigned command, const QString& text);
    void InstallHandlers();
    void ToggleBar(QWidget* bar);
    LRESULT OnInitialLoad(WPARAM, LPARAM);
    LRESULT OnDataThreadMessage(Message& message);
    // DTN_WRITE_STATUS, DTN_WRITING_RESUMED and DTN_STUDY_SYNC: the status bar and the log say it, the
    // recording indicator keeps saying it (MainFrameRecording.cpp).
    void TellWriting(const Message& message);
    // The recording indicator as the study's writing and its disk last told.
    void ShowRecordingSign();
    // The whole text behind the recording indicator, in a box (a click on the indicator).
    void ShowRecordingSignText();
    // When the window closes after ending the study that recorded: what the close said it did not keep (a
    // write failure) is shown before the program ends.
    void TellWhatTheStudysEndDidNotKeep();
    // Once a study the user ended has closed: what it did not keep, told in a box.
    void TellStudyNotKept();
    // A recording that starts or a study that closes: what was told of the last one's writing goes.
    void ForgetWriting(bool studyClosed);
    LRESULT OnSettingsChanged(WPARAM sender, LPARAM);
    void SaveSettingsNow();
    void OnDestroy();

    CNyxarApp& m_app;
    CNyxarDoc* m_document;
    std::unique_ptr<CFrameSaveBars> m_saveBars;
    std::unique_ptr<CDocumentSaveTarget> m_saveTarget;
    std::unique_ptr<CFileSaver> m_saver;
    CSharedChannelList m_channelList;
    QColor m_backgroundColour;
    QBrush m_backgroundBrush;
    std::array<std::string, 2> m_strToolbarText;
    int m_nToolbarState = 0;
    QLabel* m_statusLine = nullptr; // the document's status line, at the right of the status bar
    QString m_liveDataNotice;       // what the live traces cannot show as the configuration has it
    QString m_recordingNotice;      // what happened to the recording
    bool m_recordingFailureTold = false; // m_recordingNotice says the study is no longer stored
    QString m_startupNotice;        // what start-up found missing
    QString m_idleMessage;          // the idle message as the status bar shows it, shortened to its room

    // The last write failure told of the study that records or recorded last, until a box said it; empty
    // when none.
    std::string m_studyFailure;
    bool m_studyEndedByClose = false;
    bool m_studyEndAsked = false; // the user ended the study that records: what it lost is told once closed
    // What the study's writing and its disk last told, for the recording indicator.
    SRecordingNotice m_writingTold;
    SRecordingNotice m_diskTold;
    // Where the status bar draws its message: from the left margin to the right margin, the size grip or
    // the gap before the first permanent widget.
    static constexpr int kMessageLeftMargin = 6;
    static constexpr int kMessageRightMargin = 12;
    static constexpr int kMessageGap = 2;
    QToolBar* m_wndToolBar = nullptr;
    std::array<CDockingBar*, kBarSlotCount> m_bars{};
    TracePaneFactory m_paneFactory;
    std::vector<std::unique_ptr<ITracePaneBar>> m_tracePanes;
    std::unique_ptr<CAcquisitionCommands> m_acquisition;
    std::map<unsigned, QAction*> m_actions;
    std::map<unsigned, std::function<void()>> m_handlers;
    std::map<unsigned, QComboBox*> m_combos;
    std::array<bool, 3> m_bCombosFilled{};
    bool m_bDropDownOpen = false;
    // While an automation client's Quit closes the window.
    bool m_bClosingForClient = false;
    UINT_PTR m_nSettingsTimer = 0;
    QPointer<CCustomizeDialog> m_customize;
    std::vector<SSpecialFunctionItem> m_specialFunctions;
    QTimer* m_idleUpdate = nullptr;
    QPointer<QDockWidget> m_userInputs;
    // The room User Inputs takes below the view, given back when it closes.
    QPointer<CDockRoom> m_userInputsRoom;
    std::unique_ptr<CCustomSysTrayIcon> m_trayIcon;
    bool m_bCreated = false;
    bool m_bDestroyed = false;
};
