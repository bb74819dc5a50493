/*
 * Builds the main window and joins its bars, menus and toolbar to the document, the data thread
 * and the file saver. The constructor makes the bars hidden; Create then lays them out, installs
 * the command handlers and posts WM_INITIAL_LOAD, which connects the document and fills the combo
 * boxes. Commands from menus, the toolbar and WM_COMMAND meet in ExecuteCommand, which obeys the
 * same IsCommandEnabled rule that UpdateCommandUI shows. Data thread messages go to the document
 * first and then to the acquisition part. Closing asks every question before anything is ended,
 * and OnDestroy writes a pending settings save.
 */
#include "shell/MainFrame.h"

#include "components/interfaces/Montage.h"
#include "platform/ModalService.h"
#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "platform/ui/OutlookBar.h"
#include "recording/DataThreadNotify.h"
#include "res/CommandIds.h"
#include "res/FrameMessages.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/AcquisitionCommands.h"
#include "shell/AnalysisChannelSource.h"
#include "shell/CustomizeDialog.h"
#include "shell/DockRoom.h"
#include "shell/DockingBar.h"
#include "shell/DocumentSaveTarget.h"
#include "shell/FileSaver.h"
#include "shell/FrameSaveBars.h"
#include "shell/NyxarApp.h"
#include "shell/NyxarDoc.h"
#include "shell/OptionsDialog.h"
#include "shell/OutlookWrapperBar.h"
#include "shell/SelectPolygraphDialog.h"
#include "shell/ToolbarStates.h"
#include "shell/TracePaneBar.h"
#include "shell/TrendConfigPageBar.h"
#include "shell/TrendDockingBar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSizeGrip>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QWidgetAction>
#include <algorithm>

namespace
{
constexpr int kNoGroup = -1;

// Where the frame creates each bar.
struct SBarLayout
{
    BarSlot slot;
    unsigned captionId;
    int controlId;
    BarKind kind;
    QSize size;
    Qt::DockWidgetArea side;
    int group; // the group that shows the bar as a page, or kNoGroup
    bool gripper;
};

// CreateGroups indexes this table by the value of the slot, so the rows must stand in the order of
// BarSlot. A row with an empty size belongs to a bar of the Dialog kind.
const SBarLayout kBarLayout[kBarSlotCount] = {
    {BarSlot::TrendBar,
     IDS_TREND_VIEW,
     149,
     BarKind::Docking,
     {500, 300},
     Qt::TopDockWidgetArea,
     kNoGroup,
     true},
    {BarSlot::PhysicalInputs,
     IDS_PHYSICAL_INPUTS,
     139,
     BarKind::Docking,
     {400, 200},
     Qt::LeftDockWidgetArea,
     0,
     true},
    {BarSlot::UserInputs,
     IDS_MANUAL_INPUTS,
     240,
     BarKind::Docking,
     {400, 200},
     Qt::LeftDockWidgetArea,
     0,
     true},
    {BarSlot::Defaults, IDS_DEFAULTS, 273, BarKind::Dialog, {}, Qt::LeftDockWidgetArea, 0, true},
    {BarSlot::AnalysisSettings,
     IDS_ANALYSIS_SETTINGS,
     305,
     BarKind::Docking,
     {400, 200},
     Qt::LeftDockWidgetArea,
     0,
     true},
    {BarSlot::DecisionAssist, IDS_DECISION_ASSIST, 384, BarKind::Dialog, {}, Qt::LeftDockWidgetArea, 0, true},
    {BarSlot::ObsChartConfig,
     IDS_OBSERVATION_CHART,
     293,
     BarKind::Dialog,
     {},
     Qt::LeftDockWidgetArea,
     0,
     true},
    {BarSlot::Alerts, IDS_ALERTS, 419, BarKind::Docking, {400, 200}, Qt::LeftDockWidgetArea, 0, true},
    {BarSlot::DataTypes, IDS_DATA_TYPES, 148, BarKind::Docking, {400, 200}, Qt::LeftDockWidgetArea, 0, true},
    {BarSlot::ObsChart,
     IDS_OBSERVATION_CHART,
     293,
     BarKind::Docking,
     {400, 500},
     Qt::LeftDockWidgetArea,
     kNoGroup,
     true},
    {BarSlot::TrendConfig, IDS_TREND, 226, BarKind::Dialog, {}, Qt::LeftDockWidgetArea, 1, true},
    {BarSlot::MeterConfig, IDS_METERS, 901, BarKind::Docking, {400, 200}, Qt::LeftDockWidgetArea, 1, true},
    {BarSlot::FirstTracePane, IDS_PANE_FORMAT, 165, BarKind::Dialog, {}, Qt::LeftDockWidgetArea, 1, true},
    {BarSlot::MeterDisplay, IDS_METERS, 241, BarKind::Dialog, {}, Qt::BottomDockWidgetArea, kNoGroup, false},
    {BarSlot::Group0,
     IDS_RECORDING_CONFIGURATION,
     421,
     BarKind::Docking,
     {400, 200},
     Qt::LeftDockWidgetArea,
     kNoGroup,
     true},
    {BarSlot::Group1,
     IDS_VIEW_CONFIGURATION,
     420,
     BarKind::Docking,
     {400, 300},
     Qt::LeftDockWidgetArea,
     kNoGroup,
     true},
};

// The pages of the two groups, in the order they are added.
const BarSlot kGroup0Pages[] = {BarSlot::DataTypes,        BarSlot::PhysicalInputs, BarSlot::UserInputs,
                                BarSlot::AnalysisSettings, BarSlot::DecisionAssist, BarSlot::Alerts,
                                BarSlot::ObsChartConfig,   BarSlot::Defaults};
// The trace pane in this list is not held in m_bars; CreateGroups takes its window from
// m_tracePanes.
const BarSlot kGroup1Pages[] = {BarSlot::TrendConfig, BarSlot::MeterConfig, BarSlot::FirstTracePane};

// The broadcast order (group 0 is not registered).
const BarSlot kRegistrationOrder[] = {
    BarSlot::AnalysisSettings, BarSlot::UserInputs,     BarSlot::Defaults,    BarSlot::DecisionAssist,
    BarSlot::Alerts,           BarSlot::ObsChartConfig, BarSlot::TrendBar,    BarSlot::PhysicalInputs,
    BarSlot::DataTypes,        BarSlot::Group1,         BarSlot::TrendConfig, BarSlot::MeterConfig,
    BarSlot::FirstTracePane,   BarSlot::MeterDisplay,   BarSlot::ObsChart};

// The bars that may dock on any side; the others are pages of a group.
const BarSlot kFreeBars[] = {BarSlot::TrendBar,     BarSlot::PhysicalInputs,   BarSlot::DataTypes,
                             BarSlot::MeterDisplay, BarSlot::ObsChart,         BarSlot::Defaults,
                             BarSlot::UserInputs,   BarSlot::AnalysisSettings, BarSlot::DecisionAssist,
                             BarSlot::Alerts,       BarSlot::ObsChartConfig};

// Commands that need the document to be connected.
bool NeedsConnection(unsigned command)
{
    switch (command)
    {
    case ID_VIEW_RECORDING_CONFIGURATION:
    case ID_VIEW_VIEW_CONFIGURATION:
    case ID_MANAGE_TRACE_LAYOUTS:
    case ID_MANAGE_TREND_LAYOUTS:
    case ID_MANAGE_OBS_CHARTS:
        return true;
    default:
        return false;
    }
}

// The result is the index into m_bCombosFilled; -1 tells IsCommandEnabled that the command is not
// one of the combo boxes.
int ComboIndex(unsigned command)
{
    switch (command)
    {
    case ID_TRACE_LAYOUT_COMBO:
        return 0;
    case ID_TREND_LAYOUT_COMBO:
        return 1;
    case ID_OBS_CHART_COMBO:
        return 2;
    default:
        return -1;
    }
}

// The File and Help commands take the platform's standard keys; where the platform names none for a
// command (some desktops have no Save As or Quit key) the common one is used, so the menus always show one.
struct SCommandKeys
{
    unsigned command;
    QKeySequence::StandardKey standard;
    const char* fallback;
};
constexpr SCommandKeys kCommandKeys[] = {
    {ID_NEW_CONFIGURATION, QKeySequence::New, "Ctrl+N"},
    {ID_OPEN_CONFIGURATION, QKeySequence::Open, "Ctrl+O"},
    {ID_FILE_SAVE, QKeySequence::Save, "Ctrl+S"},
    {ID_FILE_SAVE_AS, QKeySequence::SaveAs, "Ctrl+Shift+S"},
    {ID_FILE_PRINT_DIRECT, QKeySequence::Print, "Ctrl+P"},
    {ID_APP_EXIT, QKeySequence::Quit, "Ctrl+Q"},
    {ID_HELP_CONTENTS, QKeySequence::HelpContents, "F1"},
};

// A toolbar image for a command: the style's file icons where they fit, else the menu text's initial.
QIcon CommandIcon(unsigned command, const QString& text)
{
    QStyle* style = QApplication::style();
    switch (command)
    {
    case ID_NEW_CONFIGURATION:
        return style->standardIcon(QStyle::SP_FileIcon);
    case ID_OPEN_CONFIGURATION:
        return style->standardIcon(QStyle::SP_DialogOpenButton);
    case ID_FILE_SAVE:
        return style->standardIcon(QStyle::SP_DialogSaveButton);
    case ID_VIEW_RECORDING_CONFIGURATION:
        return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case ID_VIEW_VIEW_CONFIGURATION:
        return style->standardIcon(QStyle::SP_FileDialogListView);
    case ID_MANAGE_TRACE_LAYOUTS:
    case ID_MANAGE_TREND_LAYOUTS:
    case ID_MANAGE_OBS_CHARTS:
        return style->standardIcon(QStyle::SP_FileDialogContentsView);
    default:
        return {};
    }
}
} // namespace

namespace
{
// A function-local static is made at its first use, so a subsystem can set the factory without
// depending on the order in which globals are initialised.
CMainFrame::BarFactory& BarFactoryHook()
{
    static CMainFrame::BarFactory factory;
    return factory;
}

CMainFrame::DockFactory& UserInputsFactoryHook()
{
    static CMainFrame::DockFactory factory;
    return factory;
}
} // namespace

// Consulted when the User Inputs window is first needed, so it may be set after the frame is made,
// but before that first use.
void CMainFrame::SetUserInputsFactory(DockFactory factory)
{
    UserInputsFactoryHook() = std::move(factory);
}

// The constructor reads the factory while it makes the bars. Setting it later has no effect on a
// frame that already exists.
void CMainFrame::SetBarFactory(BarFactory factory)
{
    BarFactoryHook() = std::move(factory);
}

const CMainFrame::BarFactory& CMainFrame::GetBarFactory()
{
    return BarFactoryHook();
}

// Makes the objects and their links but docks nothing: Create does that. The bars must exist first
// because the channel list and the save bars are set up from them here.
CMainFrame::CMainFrame(CNyxarApp& app, CNyxarDoc* document, TracePaneFactory paneFactory)
    : m_app(app), m_document(document), m_paneFactory(std::move(paneFactory))
{
    m_app.SetMainFrame(this);
    setObjectName(QStringLiteral("mainFrame"));
    // In the editor alone m_acquisition stays null, and the other methods test it before each use.
    if (CAcquisitionCommands::IsRequested())
        m_acquisition = std::make_unique<CAcquisitionCommands>(*this);
    SetTrayArea(nullptr);
    // The default factory keeps a reference to the class registry, so the registry must outlive
    // the frame.
    if (!m_paneFactory)
        m_paneFactory = [&registry = app.GetClassRegistry()](int index)
        { return std::make_unique<CTracePaneBar>(index, registry); };
    for (const SBarLayout& layout : kBarLayout)
    {
        if (layout.slot == BarSlot::FirstTracePane)
            continue;
        // The groups are never offered to the factory, because Group() casts these two slots to
        // COutlookWrapperBar without checking.
        const bool framePart = layout.slot == BarSlot::Group0 || layout.slot == BarSlot::Group1;
        const BarFactory& factory = BarFactoryHook();
        CDockingBar* bar = factory && !framePart
                               ? factory(*this, layout.slot, layout.controlId, LoadString(layout.captionId),
                                         layout.kind, layout.size)
                               : nullptr;
        if (bar)
        {
            // Provided by its subsystem.
        }
        else if (layout.slot == BarSlot::TrendConfig)
            bar = new CTrendConfigPageBar(layout.controlId, LoadString(layout.captionId));
        else if (layout.slot == BarSlot::TrendBar)
        {
            auto* trendBar = new CTrendDockingBar(layout.controlId, LoadString(layout.captionId), layout.size,
                                                  app.GetClassRegistry());
            // The document announces its trend layout under number 0.
            trendBar->SetLayoutNumber(0);
            bar = trendBar;
        }
        else if (layout.slot == BarSlot::Group0 || layout.slot == BarSlot::Group1)
            bar =
                new COutlookWrapperBar(layout.slot == BarSlot::Group0 ? 0 : 1, layout.controlId, layout.size);
        else
            bar = new CDockingBar(layout.controlId, LoadString(layout.captionId), layout.kind, layout.size);
        // The frame becomes the Qt parent and so the owner; m_bars only borrows the pointers.
        // Hidden for now, a bar cannot appear before Create has given it a place.
        bar->setParent(this);
        bar->hide();
        m_bars[static_cast<int>(layout.slot)] = bar;
    }
    // The first pane is made with the frame, and one always stays.
    if (std::unique_ptr<ITracePaneBar> first = m_paneFactory(0))
    {
        first->Window()->setParent(this);
        first->Window()->hide();
        m_tracePanes.push_back(std::move(first));
    }
    // The bars that define channels, in their roles; a bar that defines none is left out.
    m_channelList.SetContributors({dynamic_cast<IChannelListContributor*>(Bar(BarSlot::PhysicalInputs)),
                                   dynamic_cast<IChannelListContributor*>(Bar(BarSlot::UserInputs)),
                                   dynamic_cast<IChannelListContributor*>(Bar(BarSlot::Defaults)),
                                   dynamic_cast<IChannelListContributor*>(Bar(BarSlot::AnalysisSettings))});
    // The links run both ways: the saver is built on the save bars, and the save bars are then
    // given the saver's pass-through writer. Hence the three steps in this order.
    m_saveBars = std::make_unique<CFrameSaveBars>(*this);
    m_saver = std::make_unique<CFileSaver>(*m_saveBars, *m_saveBars, app.GetClassRegistry());
    m_saveBars->SetPassThrough(m_saver->ConfigWriter().PassThrough());
    if (m_document)
    {
        m_saveTarget = std::make_unique<CDocumentSaveTarget>(*m_document);
        m_saver->SetDocument(m_saveTarget.get());
    }

    CreateHandle(this);
    if (m_document)
        m_document->SetFrame(this);
    OnDocumentTitleChanged(m_document ? m_document->GetTitle() : std::string());
    // A single-shot timer of zero length gathers requests: several clicks or keys handled before
    // the event loop gets to it cause one UpdateCommandUI instead of one each.
    m_idleUpdate = new QTimer(this);
    m_idleUpdate->setSingleShot(true);
    m_idleUpdate->setInterval(0);
    connect(m_idleUpdate, &QTimer::timeout, this, [this] { UpdateCommandUI(); });
    // Installed on the application, the filter sees the events of all its objects in this thread,
    // not just the frame's. The destructor must take it off again.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    OnMessage(WM_INITIAL_LOAD, &CMainFrame::OnInitialLoad);
    // The handler needs the whole message, because it hands it on to the acquisition part, so it
    // is bound through a lambda.
    OnMessage(WM_DATATHREAD_NOTIFY, [this](Message& m) { return OnDataThreadMessage(m); });
    OnMessage(CNyxarApp::SettingsChangedMessage(), &CMainFrame::OnSettingsChanged);
    OnMessage(WM_DELETE_PANE, &CMainFrame::OnDeletePaneRequest);
    OnMessage(WM_OBSCHART_NOTIFY, &CMainFrame::OnObsChartNotify);
    OnMessage(WM_COMMAND, &CMainFrame::OnCommandMessage);
}

ClassRegistry& CMainFrame::GetClassRegistry() const
{
    return m_app.GetClassRegistry();
}

// The order matters. The event filter goes first so that no event reaches a half-destroyed frame,
// then OnDestroy writes pending settings while the application still knows the frame, and only
// then are the document and the application detached.
CMainFrame::~CMainFrame()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
    OnDestroy();
    if (m_document)
    {
        // The document may outlive the frame: none of the bars going with it may hear another broadcast.
        for (CToolBarNotifier* notifier : BarNotifiers())
            m_document->RemoveNotifier(notifier);
        for (const auto& pane : m_tracePanes)
            m_document->RemoveNotifier(pane->Notifier());
        m_document->RemoveNotifier(&m_saver->ConfigWriter().PassThrough());
        m_document->SetFrame(nullptr);
    }
    // Another frame may have registered itself since; its entry is left alone.
    if (m_app.GetMainFrame() == this)
        m_app.SetMainFrame(nullptr);
    // The toolbar's combo boxes call back into the frame when they close: they go while it is whole.
    delete m_wndToolBar;
    m_wndToolBar = nullptr;
}

// The search starts at the widget itself, so a frame finds itself. Null, or a widget outside any
// frame, gives null.
CMainFrame* CMainFrame::Of(const QWidget* widget)
{
    // Floating bars and toolbars are windows of their own, still children of the frame.
    for (const QWidget* at = widget; at; at = at->parentWidget())
        if (auto* frame = dynamic_cast<CMainFrame*>(const_cast<QWidget*>(at)))
            return frame;
    return nullptr;
}

// A second call after a success returns true and does nothing. After a failure m_bCreated stays
// false, which also keeps eventFilter from touching the status line.
bool CMainFrame::Create()
{
    if (m_bCreated)
        return true;
    CBCGPVisualManagerPSG3::SetDefaultManager();
    m_backgroundColour = CBCGPVisualManagerPSG3::BarFaceColour();
    m_backgroundBrush = QBrush(m_backgroundColour);
    setDockOptions(AnimatedDocks | AllowNestedDocks | AllowTabbedDocks);
    // The menus come before the toolbar: MakeAction creates an action with its menu text, and the
    // toolbar then reuses the same action.
    if (!CreateMenuBar() || !CreateToolBar() || !CreateBars())
        return false;
    // The bars are docked first, and CreateGroups afterwards pulls out of the docks those that
    // become pages.
    DockBars();
    if (!CreateGroups())
        return false;
    m_wndToolBar->setWindowTitle(ToQString(LoadString(IDS_STANDARD_TOOLBAR)));
    const bool haveDriver = !m_app.GetDriverName().empty();
    Group(0)->setVisible(haveDriver);
    Group(1)->setVisible(haveDriver);
    Bar(BarSlot::MeterDisplay)->show();
    Bar(BarSlot::ObsChart)->hide();
    // The docks start at the bars' own sizes.
    resizeDocks({Group(0), Group(1)}, {Group(0)->InitialSize().width(), Group(1)->InitialSize().width()},
                Qt::Horizontal);
    resizeDocks({Group(0), Group(1)},
                {Group(0)->InitialSize().height() * 2, Group(1)->InitialSize().height()}, Qt::Vertical);
    resizeDocks({Bar(BarSlot::TrendBar)}, {Bar(BarSlot::TrendBar)->InitialSize().height() / 2}, Qt::Vertical);
    ShowIdleMessage();
    m_statusLine = new QLabel(this);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    m_statusLine->setAutoFillBackground(true);
    m_statusLine->setContentsMargins(6, 0, 6, 0);
    statusBar()->addPermanentWidget(m_statusLine);
    // Comes after the widgets exist, because SetCommandHandler looks up the command's action to
    // make it checkable and the handlers work on the bars.
    InstallHandlers();
    UpdateCommandUI();
    m_bCreated = true;
    // Posted rather than called, so Create returns before the connection and the file scan begin.
    PostMessage(GetSafeHwnd(), WM_INITIAL_LOAD);
    return true;
}

// The frame's minimum height plus what the groups lack to show their content without scrolling. If
// the groups lack 120 and 80, the result is the minimum plus 200 when they are stacked, but plus
// 120 when they are tabbed, since then only the larger need counts. Hidden groups add nothing.
int CMainFrame::HeightWithGroupsUnscrolled() const
{
    // The groups lie one above the other, or are tabs of one dock that shows one at a time.
    const bool tabbed = tabifiedDockWidgets(Group(0)).contains(Group(1));
    int more = 0;
    for (const int index : {0, 1})
    {
        const COutlookWrapperBar* group = Group(index);
        if (group->isHidden())
            continue;
        const OutlookBar* bar = group->GetOutlookBar();
        // The minimum size already holds the bar's smallest height, so only the excess is counted,
        // and a bar that needs less than its minimum counts as zero.
        const int groupMore = std::max(0, bar->UnscrolledHeight() - bar->minimumSizeHint().height());
        more = tabbed ? std::max(more, groupMore) : more + groupMore;
    }
    return minimumSizeHint().height() + more;
}

// Gives up room in two steps and returns whether it changed anything. With 900 available and 1000
// needed, the groups become tabs; if 940 are still needed, the trend bar is hidden as well. After
// that the height is not measured again, so true does not promise that the window fits.
bool CMainFrame::FitToHeight(int height)
{
    // The groups scroll in a window of any height; the first window still gives them the room to show their
    // buttons and a page, unless the screen is too low for that.
    if (HeightWithGroupsUnscrolled() <= height)
        return false;
    tabifyDockWidget(Group(0), Group(1));
    Group(0)->raise();
    if (HeightWithGroupsUnscrolled() > height)
        Bar(BarSlot::TrendBar)->hide();
    return true;
}

// Keeps one action for each command, so a menu item and a toolbar button share their enabled and
// checked state. The first text wins: for a command that already has an action the text passed in
// is ignored.
QAction* CMainFrame::MakeAction(unsigned command, const QString& text)
{
    auto it = m_actions.find(command);
    if (it != m_actions.end())
        return it->second;
    auto* action = new QAction(text, this);
    action->setObjectName(QStringLiteral("command%1").arg(command));
    action->setProperty("commandId", command);
    // The tip is the menu text without its mnemonic mark and dots: "Save &As..." becomes "Save
    // As".
    action->setStatusTip(QString(text).remove(QLatin1Char('&')).remove(QStringLiteral("...")));
    action->setIcon(CommandIcon(command, text));
    for (const SCommandKeys& keys : kCommandKeys)
        if (keys.command == command)
        {
            QList<QKeySequence> sequences = QKeySequence::keyBindings(keys.standard);
            if (sequences.isEmpty())
                sequences = {QKeySequence(QString::fromLatin1(keys.fallback))};
            action->setShortcuts(sequences);
            // F1 asks first the window that has the focus for its own page (the bars, the trace view);
            // the menu only shows the key, and the frame opens the contents when no window took it.
            if (command == ID_HELP_CONTENTS)
                action->setShortcutContext(Qt::WidgetShortcut);
        }
    // Only the command number is bound. The handler is looked up when the action is triggered, so
    // it may be installed or replaced after the menus are built.
    connect(action, &QAction::triggered, this, [this, command] { ExecuteCommand(command); });
    m_actions[command] = action;
    return action;
}

// Calls itself for nested popups. The toolbars placeholder adds no item of its own; it only marks
// the menu as one that is filled when it opens.
QMenu* CMainFrame::BuildMenu(const QString& title, const std::vector<MenuItem>& items)
{
    auto* menu = new QMenu(title, this);
    bool toolbarsPopup = false;
    for (const MenuItem& item : items)
    {
        if (item.IsSeparator())
            menu->addSeparator();
        else if (item.IsPopup())
            menu->addMenu(BuildMenu(ToQString(item.text), item.items));
        else if (item.command == ID_TOOLBARS_PLACEHOLDER)
            toolbarsPopup = true;
        else
            menu->addAction(MakeAction(item.command, ToQString(item.text)));
    }
    menu->setProperty("toolbarsPopup", toolbarsPopup);
    const bool specialPopup = std::any_of(items.begin(), items.end(),
                                          [](const MenuItem& item) { return item.command == ID_SPECIAL_FUNCTIONS; });
    connect(menu, &QMenu::aboutToShow, this,
            [this, menu, toolbarsPopup, specialPopup]
            {
                // The "Toolbars" popup lists the toolbars each time it opens.
                if (toolbarsPopup)
                    FillToolbarsMenu(menu);
                if (specialPopup)
                    FillSpecialFunctionsMenu(menu);
                // Runs after the dynamic items are in place and before the menu is shown, so the
                // user sees current enabled and checked states.
                UpdateCommandUI();
            });
    return menu;
}

// The menus of the resource are added in order; an empty menu bar counts as a failure and stops
// Create.
bool CMainFrame::CreateMenuBar()
{
    QMenuBar* bar = menuBar();
    for (const MenuItem& item : LoadMenuResource(IDR_EDITOR_MENU))
        bar->addMenu(BuildMenu(ToQString(item.text), item.items));
    if (m_acquisition)
    {
        // Between the editor's own menus and its Tools and Help menus.
        const QList<QAction*> menus = bar->actions();
        // With five menus, index 3 is taken, so the acquisition menus go before the fourth.
        // Inserting each before the same action keeps their own order. With fewer than two menus
        // the null makes insertMenu append.
        QAction* before = menus.size() >= 2 ? menus[menus.size() - 2] : nullptr;
        for (const MenuItem& item : LoadMenuResource(IDR_ACQUISITION_MENU))
            bar->insertMenu(before, BuildMenu(ToQString(item.text), item.items));
    }
    return !bar->actions().isEmpty();
}

// Rebuilds the items each time the menu opens: the ones added last time carry the
// "specialFunction" property and are removed, then the current list goes in ahead of the
// placeholder.
void CMainFrame::FillSpecialFunctionsMenu(QMenu* menu)
{
    QAction* placeholder = nullptr;
    // actions() returns a copy of the list, so removing an action from the menu does not disturb
    // the loop.
    for (QAction* action : menu->actions())
    {
        if (action->property("specialFunction").toBool())
        {
            menu->removeAction(action);
            action->deleteLater();
        }
        else if (action->property("commandId").toUInt() == ID_SPECIAL_FUNCTIONS)
            placeholder = action;
    }
    if (!placeholder)
        return;
    // The placeholder shows only while the customize dialog is open, and in that state no function
    // items are inserted.
    placeholder->setVisible(!m_customize.isNull());
    if (m_customize || m_specialFunctions.empty())
        return;
    // Inserting each action before the same placeholder keeps the list's order, with the separator
    // first.
    const auto insert = [&](QAction* action)
    {
        action->setProperty("specialFunction", true);
        menu->insertAction(placeholder, action);
    };
    auto* separator = new QAction(menu);
    separator->setSeparator(true);
    insert(separator);
    for (const SSpecialFunctionItem& item : m_specialFunctions)
    {
        auto* action = new QAction(ToQString(item.text), menu);
        action->setProperty("commandId", item.command);
        // Copied for the lambda, which runs long after the loop, when a reference to the list
        // element could no longer be relied on.
        const unsigned command = item.command;
        connect(action, &QAction::triggered, this, [this, command] { ExecuteCommand(command); });
        insert(action);
    }
}

// Starts from an empty menu, so opening it again does not double the entries. While the customize
// dialog is open the menu stays empty.
void CMainFrame::FillToolbarsMenu(QMenu* menu)
{
    menu->clear();
    if (m_customize)
        return;
    for (const MenuItem& item : LoadMenuResource(IDR_TOOLBAR_LIST_MENU))
    {
        QAction* action = menu->addAction(ToQString(item.text));
        // These entries are made here and not by MakeAction, so they are not in m_actions and
        // UpdateCommandUI leaves their state alone.
        action->setProperty("toolbarList", true);
        action->setProperty("commandId", item.command);
        action->setCheckable(true);
        if (item.command == IDR_STANDARD_TOOLBAR)
        {
            action->setChecked(m_wndToolBar->isVisible());
            connect(action, &QAction::triggered, this, [this](bool on) { m_wndToolBar->setVisible(on); });
        }
        else
        {
            // No user-defined toolbar exists in this program.
            action->setEnabled(false);
        }
    }
}

// Qt calls this for a right click on a dock or toolbar. Overriding it replaces Qt's own list of
// every dock with the toolbar list; ownership of the menu passes to the caller.
QMenu* CMainFrame::createPopupMenu()
{
    auto* menu = new QMenu(this);
    FillToolbarsMenu(menu);
    return menu;
}

namespace
{
// A toolbar combo box that tells when its list opens and closes.
class CToolbarCombo : public QComboBox
{
public:
    CToolbarCombo(QWidget* parent, std::function<void(bool)> onPopup)
        : QComboBox(parent), m_onPopup(std::move(onPopup))
    {
    }
    // The callback runs before the list opens, and in hidePopup after it has closed, so the flag
    // it sets covers the whole time the list is on screen.
    void showPopup() override
    {
        m_onPopup(true);
        QComboBox::showPopup();
    }
    void hidePopup() override
    {
        QComboBox::hidePopup();
        m_onPopup(false);
    }

private:
    std::function<void(bool)> m_onPopup;
};
} // namespace

// The combo box is entered twice: its QWidgetAction in m_actions, like any command, and the box
// itself in m_combos, where UpdateCommandUI and the fill methods reach it.
void CMainFrame::AddToolbarCombo(unsigned command, unsigned captionId)
{
    // Only the trace-layout list keeps the status display still while it is open.
    auto* combo = new CToolbarCombo(m_wndToolBar,
                                    [this, command](bool open)
                                    {
                                        if (command == ID_TRACE_LAYOUT_COMBO)
                                            m_bDropDownOpen = open;
                                    });
    // Only a person's choice runs the handlers; selecting from code does not.
    connect(combo, &QComboBox::activated, this,
            [this, command, combo](int)
            {
                // The text is read before a handler runs, so a handler that refills the box cannot
                // change the name it was given.
                const std::string text = FromQString(combo->currentText());
                if (command == ID_TRACE_LAYOUT_COMBO)
                    OnTraceLayoutSelected(text);
                else if (command == ID_TREND_LAYOUT_COMBO)
                    OnTrendLayoutSelected(text);
                else
                    OnObsChartSelected(text);
            });
    combo->setObjectName(QStringLiteral("combo%1").arg(command));
    combo->setProperty("commandId", command);
    combo->setToolTip(ToQString(LoadString(captionId)));
    combo->setPlaceholderText(ToQString(LoadString(captionId)));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(16);
    auto* action = new QWidgetAction(this);
    action->setDefaultWidget(combo);
    action->setObjectName(QStringLiteral("command%1").arg(command));
    action->setProperty("commandId", command);
    action->setText(ToQString(LoadString(captionId)));
    m_wndToolBar->addAction(action);
    m_actions[command] = action;
    m_combos[command] = combo;
}

// Reads the button order from the resource, where command 0 stands for a separator and three
// commands become combo boxes.
bool CMainFrame::CreateToolBar()
{
    m_wndToolBar = new QToolBar(this);
    // restoreState in RestoreLayout matches toolbars by object name, so the name must stay the
    // same from one run to the next.
    m_wndToolBar->setObjectName(QStringLiteral("toolbar%1").arg(IDR_STANDARD_TOOLBAR));
    m_wndToolBar->setIconSize(QSize(20, 20));
    m_wndToolBar->setAllowedAreas(Qt::TopToolBarArea);
    m_wndToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (unsigned command : LoadToolBarResource(IDR_STANDARD_TOOLBAR))
    {
        if (command == 0)
            m_wndToolBar->addSeparator();
        else if (command == ID_TRACE_LAYOUT_COMBO)
            AddToolbarCombo(command, IDS_TRACES_COMBO);
        else if (command == ID_TREND_LAYOUT_COMBO)
            AddToolbarCombo(command, IDS_TRENDS_COMBO);
        else if (command == ID_OBS_CHART_COMBO)
            AddToolbarCombo(command, IDS_OBS_CHARTS_COMBO);
        else
            m_wndToolBar->addAction(
                MakeAction(command, m_actions.count(command) ? QString() : QString::number(command)));
    }
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);
    return !m_wndToolBar->actions().isEmpty();
}

// Calls Create on each bar made by the constructor. The two groups are left to CreateGroups, which
// must create them just before it adds their pages; the trace pane has its own CreateBar.
bool CMainFrame::CreateBars()
{
    for (const SBarLayout& layout : kBarLayout)
    {
        if (layout.slot == BarSlot::Group0 || layout.slot == BarSlot::Group1)
            continue;
        if (layout.slot == BarSlot::FirstTracePane)
        {
            if (m_tracePanes.empty() || !m_tracePanes[0]->CreateBar(this))
                return false;
            continue;
        }
        if (!Bar(layout.slot)->Create(this, layout.gripper))
            return false;
    }
    return true;
}

// Gives the free-standing bars their first sides. DataTypes is docked here too, although
// CreateGroups soon moves it into group 0.
void CMainFrame::DockBars()
{
    for (BarSlot slot : kFreeBars)
        Bar(slot)->setAllowedAreas(Qt::AllDockWidgetAreas);
    addDockWidget(Qt::TopDockWidgetArea, Bar(BarSlot::TrendBar));
    addDockWidget(Qt::BottomDockWidgetArea, Bar(BarSlot::MeterDisplay));
    addDockWidget(Qt::LeftDockWidgetArea, Bar(BarSlot::DataTypes));
    addDockWidget(Qt::LeftDockWidgetArea, Bar(BarSlot::ObsChart));
    Bar(BarSlot::TrendBar)->show();
}

// Each group is created before pages are added to it, and docked only once it is filled.
bool CMainFrame::CreateGroups()
{
    for (int index = 0; index < 2; ++index)
    {
        COutlookWrapperBar* group = Group(index);
        const SBarLayout& layout =
            kBarLayout[static_cast<int>(index == 0 ? BarSlot::Group0 : BarSlot::Group1)];
        if (!group->Create(this, layout.gripper))
            return false;
        const auto add = [&](BarSlot slot)
        {
            QDockWidget* bar = slot == BarSlot::FirstTracePane ? m_tracePanes[0]->Window() : Bar(slot);
            // A docked bar leaves its dock to become a page.
            removeDockWidget(bar);
            return group->AddBar(bar, true, false, false);
        };
        // The call to add stands before "&& added", so the remaining pages are still tried after
        // one has failed; the failure is reported once the group's list is done.
        bool added = true;
        if (index == 0)
            for (BarSlot slot : kGroup0Pages)
                added = add(slot) && added;
        else
            for (BarSlot slot : kGroup1Pages)
                added = add(slot) && added;
        if (!added)
            return false;
        group->setAllowedAreas(Qt::AllDockWidgetAreas);
        addDockWidget(Qt::LeftDockWidgetArea, group);
    }
    return true;
}

// The unchecked cast relies on the constructor making these two slots itself. An index other than
// 0 gives group 1.
COutlookWrapperBar* CMainFrame::Group(int index) const
{
    return static_cast<COutlookWrapperBar*>(Bar(index == 0 ? BarSlot::Group0 : BarSlot::Group1));
}

// The trace pane is looked up in m_tracePanes. The result for that slot is null when there is no
// pane or its window is not a CDockingBar, so callers that ask for it must test.
CDockingBar* CMainFrame::Bar(BarSlot slot) const
{
    if (slot == BarSlot::FirstTracePane)
        return m_tracePanes.empty() ? nullptr : dynamic_cast<CDockingBar*>(m_tracePanes[0]->Window());
    return m_bars[static_cast<int>(slot)];
}

// An index outside the present panes gives null, so callers may probe without asking for the count
// first.
ITracePaneBar* CMainFrame::TracePane(int index) const
{
    return index >= 0 && index < TracePaneCount() ? m_tracePanes[index].get() : nullptr;
}

QComboBox* CMainFrame::ToolbarCombo(unsigned command) const
{
    const auto it = m_combos.find(command);
    return it == m_combos.end() ? nullptr : it->second;
}

QAction* CMainFrame::Action(unsigned command) const
{
    const auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

// Gives the bars in broadcast order. Registration and the destructor both use this list, so what
// was added is also what is removed; panes after the first are not in it, and the destructor
// removes them separately.
std::vector<CToolBarNotifier*> CMainFrame::BarNotifiers() const
{
    std::vector<CToolBarNotifier*> notifiers;
    for (BarSlot slot : kRegistrationOrder)
    {
        if (slot == BarSlot::FirstTracePane)
        {
            if (!m_tracePanes.empty())
                notifiers.push_back(m_tracePanes[0]->Notifier());
        }
        else
            notifiers.push_back(Bar(slot));
    }
    return notifiers;
}

void CMainFrame::RegisterBarNotifiers(CNyxarDoc* document)
{
    if (!document)
        return;
    for (CToolBarNotifier* notifier : BarNotifiers())
        document->AddNotifier(notifier);
    // Last: the sections of the loaded file, written for every section no bar of this frame writes.
    document->AddNotifier(&m_saver->ConfigWriter().PassThrough());
}

// --- Commands ---

void CMainFrame::InstallHandlers()
{
    // A command gets a handler only where it can work. Without a document the save and layout
    // commands have none, and UpdateCommandUI therefore disables their actions.
    SetCommandHandler(ID_APP_EXIT, [this] { close(); });
    SetCommandHandler(ID_OPTIONS, [this] { OnOptions(); });
    if (CAcquisitionCommands::IsRequested())
        SetCommandHandler(ID_USER_INPUTS, [this] { OnUserInputs(); });
    SetCommandHandler(ID_VIEW_RECORDING_CONFIGURATION, [this] { ToggleBar(Group(0)); });
    SetCommandHandler(ID_VIEW_VIEW_CONFIGURATION, [this] { ToggleBar(Group(1)); });
    SetCommandHandler(ID_VIEW_TREND, [this] { ToggleBar(Bar(BarSlot::TrendBar)); });
    SetCommandHandler(ID_VIEW_METER_BAR, [this] { ToggleBar(Bar(BarSlot::MeterDisplay)); });
    SetCommandHandler(ID_TOOLBAR_LABELS,
                      [this]
                      {
                          m_wndToolBar->setToolButtonStyle(m_wndToolBar->toolButtonStyle() ==
                                                                   Qt::ToolButtonIconOnly
                                                               ? Qt::ToolButtonTextUnderIcon
                                                               : Qt::ToolButtonIconOnly);
                      });
    SetCommandHandler(ID_CUSTOMIZE,
                      [this]
                      {
                          // One customize dialog exists at a time: choosing the command again only
                          // brings the open one to the front.
                          if (!m_customize)
                          {
                              m_customize =
                                  new CCustomizeDialog(this, m_wndToolBar,
                                                       {m_wndToolBar, Bar(BarSlot::TrendBar),
                                                        Bar(BarSlot::MeterDisplay), Group(0), Group(1)});
                              m_customize->show();
                          }
                          m_customize->raise();
                      });
    SetCommandHandler(ID_HELP_CONTENTS, [this] { m_app.ShowHtmlHelp(HH_DISPLAY_TOC, 0); });
    SetCommandHandler(ID_HELP_INDEX, [this] { m_app.ShowHtmlHelp(HH_DISPLAY_INDEX, 0); });
    SetCommandHandler(ID_HELP_SEARCH, [this] { m_app.ShowHtmlHelp(HH_DISPLAY_SEARCH, 0); });
    SetCommandHandler(ID_APP_ABOUT, [this] { m_app.OnAppAbout(); });
    SetCommandHandler(ID_ADD_TRACE_PANE, [this] { OnAddTracePane(); });
    SetCommandHandler(ID_DELETE_TRACE_PANE, [this] { OnDeleteTracePane(); });
    SetCommandHandler(ID_OPEN_CONFIGURATION, [this] { m_app.OnOpenConfiguration(); });
    SetCommandHandler(ID_NEW_CONFIGURATION, [this] { m_app.OnNewConfiguration(); });
    if (m_document)
    {
        SetCommandHandler(ID_MANAGE_TRACE_LAYOUTS, [this] { m_document->OnManageTraceLayouts(); });
        SetCommandHandler(ID_MANAGE_TREND_LAYOUTS, [this] { m_document->OnManageTrendLayouts(); });
    }
    if (m_document)
    {
        SetCommandHandler(ID_FILE_SAVE, [this] { m_document->OnFileSave(); });
        SetCommandHandler(ID_FILE_SAVE_AS, [this] { m_document->OnFileSaveAs(); });
    }
    SetCommandHandler(ID_SAVE_TRACE_LAYOUT, [this] { m_saver->OnSaveTraceLayout(); });
    SetCommandHandler(ID_SAVE_TREND_LAYOUT, [this] { m_saver->OnSaveTrendLayout(); });
    SetCommandHandler(ID_SAVE_OBS_CHART, [this] { m_saver->OnSaveObsChart(); });
}

// Replaces a handler set earlier for the same command. Must run after the action exists if the
// command is to be checkable; the four commands named here are the ones IsCommandChecked can
// answer for.
void CMainFrame::SetCommandHandler(unsigned command, std::function<void()> handler)
{
    m_handlers[command] = std::move(handler);
    if (QAction* action = Action(command))
    {
        action->setCheckable(command == ID_VIEW_RECORDING_CONFIGURATION ||
                             command == ID_VIEW_VIEW_CONFIGURATION || command == ID_VIEW_TREND ||
                             command == ID_VIEW_METER_BAR);
    }
}

LRESULT CMainFrame::OnCommandMessage(WPARAM wParam, LPARAM lParam)
{
    // The command is in the low 16 bits: a wParam of 0x00018005 gives 0x8005. The upper half is
    // ignored.
    const auto command = static_cast<unsigned>(wParam & 0xFFFF);
    const bool clientExit = command == ID_APP_EXIT && lParam == kClientExit;
    // The flag has to stand while the command runs, because close() calls ConfirmEndOfStudy before
    // it returns. It is cleared afterwards, so that if the close was refused, a later close by the
    // user asks about the study again.
    m_bClosingForClient = clientExit;
    ExecuteCommand(command);
    if (clientExit)
        m_bClosingForClient = false;
    return 0;
}

// Checks the command's rule itself, so a command sent as a message meets the same conditions as
// one from the menu. A refusal also refreshes the actions, in case one still looked enabled.
bool CMainFrame::ExecuteCommand(unsigned command)
{
    const auto it = m_handlers.find(command);
    if (it == m_handlers.end() || !IsCommandEnabled(command))
    {
        UpdateCommandUI();
        return false;
    }
    it->second();
    UpdateCommandUI();
    return true;
}

std::string CMainFrame::GetMontageText()
{
    return m_saver ? m_saver->MontageText() : std::string();
}

// The rules are tried from groups of commands to single ones, and a command without a rule is
// enabled. Whether a handler exists is not considered here; ExecuteCommand and UpdateCommandUI
// test that as well.
bool CMainFrame::IsCommandEnabled(unsigned command) const
{
    const bool connected = m_document && m_document->IsConnected();
    if (NeedsConnection(command))
        return connected;
    // A combo box needs both a list that has been filled and a live connection; either alone
    // leaves it off.
    if (const int combo = ComboIndex(command); combo >= 0)
        return m_bCombosFilled[combo] && connected;
    if (command >= ID_USER_TOOLBAR_FIRST && command <= ID_USER_TOOLBAR_LAST)
        return false;
    switch (command)
    {
    case ID_NEW_CONFIGURATION:
        // With one driver or none the command stays off.
        return m_app.GetDriverCount() > 1;
    case ID_FILE_SAVE:
        return m_document && m_document->CanFileSave();
    case ID_FILE_SAVE_AS:
        return !m_document || m_document->CanFileSaveAs();
    default:
        // The acquisition commands follow their own rules, and stay off in the editor alone.
        if (CAcquisitionCommands::Handles(command))
            return m_acquisition && m_acquisition->IsEnabled(command);
        return true;
    }
}

// Makes the window once and keeps it. The result is false when no factory is set or the factory
// gave nothing, and a later call then tries again.
bool CMainFrame::CreateUserInputsWindow()
{
    if (!m_userInputs && UserInputsFactoryHook())
    {
        m_userInputs = UserInputsFactoryHook()(*this);
        if (m_userInputs)
        {
            addDockWidget(Qt::BottomDockWidgetArea, m_userInputs);
            m_userInputsRoom = new CDockRoom(*this, *m_userInputs);
        }
    }
    return m_userInputs;
}

bool CMainFrame::RestoreLayout(const QByteArray& state)
{
    // The layout puts back only windows that exist: the User Inputs window is made first, hidden, so that a
    // layout saved with it open shows it where it was, not an empty band.
    if (CAcquisitionCommands::IsRequested() && !m_userInputs && CreateUserInputsWindow())
        m_userInputs->hide();
    // Done while the window is still hidden, as in OnUserInputs, because restoreState may show it.
    if (m_userInputs && m_userInputs->isHidden())
        m_userInputsRoom->Note();
    return restoreState(state);
}

// The two tests are not opposites. A window that was shown but is not on screen, for example
// because its parent is hidden, is neither visible nor hidden to Qt; it is then neither reloaded
// nor noted, just shown and raised.
void CMainFrame::OnUserInputs()
{
    if (!CreateUserInputsWindow())
        return;
    // Shown again, the window reads its inputs itself; open already, it is asked to.
    if (m_userInputs->isVisible())
        ReloadUserInputs();
    else if (m_userInputs->isHidden())
        m_userInputsRoom->Note();
    m_userInputs->show();
    m_userInputs->raise();
}

// The window comes from a factory and need not take messages; if it does not, or does not exist,
// nothing happens.
void CMainFrame::ReloadUserInputs()
{
    if (auto* window = dynamic_cast<MessageWindow*>(m_userInputs.data()))
        SendMessage(window->GetSafeHwnd(), WM_USERINPUTS_RELOAD);
}

// Reads the bars themselves and not a stored flag, so a bar closed by its own button is also shown
// unchecked.
bool CMainFrame::IsCommandChecked(unsigned command) const
{
    switch (command)
    {
    case ID_VIEW_RECORDING_CONFIGURATION:
        return Group(0)->isVisible();
    case ID_VIEW_VIEW_CONFIGURATION:
        return Group(1)->isVisible();
    case ID_VIEW_TREND:
        return Bar(BarSlot::TrendBar)->isVisible();
    case ID_VIEW_METER_BAR:
        return Bar(BarSlot::MeterDisplay)->isVisible();
    default:
        return false;
    }
}

void CMainFrame::UpdateCommandUI()
{
    // The title's mark follows the same rule as Save.
    setWindowModified(IsCommandEnabled(ID_FILE_SAVE));
    // The actions must come before the combo boxes. A QWidgetAction passes its enabled state on to
    // its widget, so a combo command without a handler would otherwise leave its box disabled.
    for (const auto& [command, action] : m_actions)
    {
        action->setEnabled(m_handlers.count(command) != 0 && IsCommandEnabled(command));
        if (action->isCheckable())
            action->setChecked(IsCommandChecked(command));
    }
    // The combo boxes follow their command's rule; 4.124's fill marks them filled.
    for (const auto& [command, combo] : m_combos)
        combo->setEnabled(IsCommandEnabled(command));
}

// Visibility is tested again after the change, because showing a bar inside a hidden frame does
// not make it visible, and raising is wanted only for a bar on screen.
void CMainFrame::ToggleBar(QWidget* bar)
{
    if (!bar)
        return;
    bar->setVisible(!bar->isVisible());
    if (bar->isVisible())
        bar->raise();
}

// --- Messages ---

LRESULT CMainFrame::OnInitialLoad(WPARAM, LPARAM)
{
    // Without a document there is nothing to connect or list, so the combo boxes stay unfilled and
    // disabled.
    if (!m_document)
        return 0;
    // The connection is started before the display files are scanned, and only when a driver is
    // set. The combo boxes are filled after the scan, and the last step refreshes the commands
    // that depend on both.
    if (!m_app.GetDriverName().empty())
        m_document->StartDataConnection();
    m_document->ScanDisplayFiles(true, true, true);
    FillTraceLayoutCombo();
    FillTrendLayoutCombo();
    FillObsChartCombo();
    UpdateCommandUI();
    return 0;
}

// The document handles the message first, so the acquisition part and the steps below see its new
// state. Its result is the one returned to the sender.
LRESULT CMainFrame::OnDataThreadMessage(Message& message)
{
    if (!m_document)
        return 0;
    const LRESULT result = m_document->OnDataThreadMessage(message.wParam, message.lParam);
    if (m_acquisition)
        m_acquisition->OnDataThreadMessage(message);
    // A new study shows the inputs of the configuration it records with, a configuration opened its own
    // (the window keeps the study's while one records).
    if ((message.wParam == DTN_STUDY_CREATED && message.lParam != 0) || message.wParam == DTN_CONFIG_LOADED)
        ReloadUserInputs();
    if (message.wParam == DTN_WRITE_STATUS || message.wParam == DTN_WRITING_RESUMED ||
        message.wParam == DTN_STUDY_SYNC)
        TellWriting(message);
    else if (message.wParam == DTN_RECORDING_STARTED || message.wParam == DTN_STUDY_CLOSED)
        ForgetWriting(message.wParam == DTN_STUDY_CLOSED);
    // Only an end that EndStudy asked for sets m_studyEndAsked; a study that closes for another
    // reason skips this step.
    if (message.wParam == DTN_STUDY_CLOSED && m_studyEndAsked)
        TellStudyNotKept();
    // Observation rows fall due while a study records.
    if (m_acquisition && (message.wParam == DTN_RECORDING_STARTED || message.wParam == DTN_STUDY_CLOSED))
        if (CDockingBar* chart = Bar(BarSlot::ObsChart))
            SendMessage(chart->GetSafeHwnd(), WM_OBSCHART_SCHEDULE, message.wParam == DTN_RECORDING_STARTED ? 1 : 0);
    UpdateCommandUI();
    return result;
}

// The status line is written at each call, while the toolbar is repainted only when the study text
// or the state differs from the stored one. An open trace layout list postpones everything to the
// next call.
void CMainFrame::UpdateToolbarStatus()
{
    if (m_bDropDownOpen || !m_document)
        return;
    // The toolbar shows the study and the state: redrawn when either changed, not on every status refresh
    // (every load refreshes it several times).
    std::string text = FormatString("Patient: %s", m_app.GetStudyTitle().c_str());
    const int state = m_document->GetState();
    const bool changed = text != m_strToolbarText[0] || state != m_nToolbarState;
    m_strToolbarText[0] = std::move(text);
    m_nToolbarState = state;
    if (m_statusLine)
    {
        const CNyxarDoc::SStatusLine status = m_document->GetStatusText();
        m_statusLine->setText(ToQString(status.text));
        m_statusLine->setToolTip(ToQString(status.tip));
        m_statusLine->setVisible(!status.text.empty());
        QPalette palette = m_statusLine->palette();
        palette.setColor(QPalette::Window, ToQColor(status.colour));
        m_statusLine->setPalette(palette);
    }
    if (changed)
        m_wndToolBar->update();
    UpdateCommandUI();
}

// --- Options ---

int CMainFrame::OnOptions()
{
    SOptionsServices services;
    // The options sheet gets these two actions as callbacks, so it can reach the settings timer
    // and the notes without knowing the frame.
    services.restartSettingsTimer = [this] { RestartSettingsTimer(); };
    services.reloadTechnicianNotes = [this] { m_app.LoadTechnicianNotes(); };
    return ShowOptionsSheet(m_document, m_app, services, this);
}

// --- Settings timer ---

void CMainFrame::RestartSettingsTimer()
{
    // Starting over on each change puts the save off: several changes, each within
    // kSettingsDelayMs of the one before, are written once, after the last of them.
    if (m_nSettingsTimer)
        KillTimer(m_nSettingsTimer);
    if (SetTimer(kSettingsTimer, kSettingsDelayMs))
        m_nSettingsTimer = kSettingsTimer;
}

void CMainFrame::OnTimer(UINT_PTR id)
{
    if (id == kSettingsTimer)
    {
        // The timer would repeat, so it is stopped first. A zero in m_nSettingsTimer means that no
        // save is pending, which OnDestroy relies on.
        KillTimer(kSettingsTimer);
        m_nSettingsTimer = 0;
        SaveSettingsNow();
    }
}

void CMainFrame::SaveSettingsNow()
{
    // Our own broadcast is recognised by the sender id it carries (CNyxarApp::OnSettingsChanged).
    m_app.SavePreferences();
}

LRESULT CMainFrame::OnSettingsChanged(WPARAM sender, LPARAM)
{
    m_app.OnSettingsChanged(sender);
    return 0;
}

// Runs its work once, however often it is called. A save still waiting for its timer is written
// now, since the timer will not fire again, and the handle goes last because the timer belongs to
// it.
void CMainFrame::OnDestroy()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    if (m_nSettingsTimer)
    {
        KillTimer(m_nSettingsTimer);
        m_nSettingsTimer = 0;
        SaveSettingsNow();
    }
    DestroyHandle();
}

// --- Closing ---

bool CMainFrame::IsAnyFileModified() const
{
    return m_saver->IsAnyFileModified();
}

bool CMainFrame::PromptSaveModified()
{
    return m_saver->PromptSaveModified();
}

bool CMainFrame::ConfirmEndOfStudy(SStudyEnd* end)
{
    *end = {};
    // A client's Quit closes without asking: the study is kept as the document closes.
    if (!m_acquisition || m_bClosingForClient ||
        m_acquisition->GetStudyState() == CAcquisitionCommands::StudyState::None)
        return true;
    // This only asks. Nothing is ended until the caller passes the filled structure to EndStudy,
    // so a caller can still give up in between. True with end->close false means there was no
    // question to ask.
    if (!m_acquisition->ConfirmCloseStudy(&end->stopAmbulatory))
        return false;
    end->close = true;
    return true;
}

void CMainFrame::EndStudy(const SStudyEnd& end)
{
    // Queued ahead of what the command asks of the data thread next: the study is closed whole first.
    if (end.close && m_acquisition)
    {
        // Set before the request, so the flag already stands when DTN_STUDY_CLOSED comes back.
        m_studyEndAsked = true;
        m_acquisition->CloseStudy(end.stopAmbulatory);
    }
}

// Three parties can refuse, in this order: the user at the prompt for modified files, an
// automation client, and the user again at the question about the study. Any refusal returns
// before EndStudy, so the study goes on recording.
bool CMainFrame::OnClose()
{
    if (!PromptSaveModified())
        return false;
    if (IAutomationCloseEvents* automation = m_app.GetAutomationObject())
        if (automation->FireBeforeCloseEvent())
            return false;
    // Exit ends a study that records only when the user agrees, as Close Study does. Asked last, once
    // nothing else can keep the window: a Cancel before leaves the study recording, and Yes ends it.
    SStudyEnd studyEnd;
    if (!ConfirmEndOfStudy(&studyEnd))
        return false;
    // closeEvent learns only yes or no from this method, so the fact that a study was ended is
    // kept here for it.
    m_studyEndedByClose = studyEnd.close;
    EndStudy(studyEnd);
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (!OnClose())
    {
        event->ignore();
        return;
    }
    // A hidden window's close does not end the event loop by itself; a program a client started and keeps
    // hidden ends with it all the same.
    const bool endsHiddenServer = !isVisible() && m_app.CommandLine().m_bRunEmbedded;
    // Comes after OnClose has asked for the study's end, and before the report of what was not
    // kept.
    if (m_document)
        m_document->OnCloseDocument();
    // Reading and clearing in one step keeps a later close from repeating the report.
    if (std::exchange(m_studyEndedByClose, false))
        TellWhatTheStudysEndDidNotKeep();
    event->accept();
    CloseOtherWindows();
    if (IAutomationCloseEvents* automation = m_app.GetAutomationObject())
        automation->FireQuitEvent();
    // Left until last, so clients have had the quit event before the event loop is told to stop.
    if (endsHiddenServer)
        QCoreApplication::exit(0);
}

// The program ends with its main window; another window still open (the help window, a floating bar) would
// keep it running, out of the user's reach.
void CMainFrame::CloseOtherWindows()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible())
            window->close();
}

// The first notice that is not empty wins: recording, then live data, then start-up. Clearing a
// notice thus brings the next one back without further bookkeeping.
QString CMainFrame::IdleMessage() const
{
    if (!m_recordingNotice.isEmpty())
        return m_recordingNotice;
    if (!m_liveDataNotice.isEmpty())
        return m_liveDataNotice;
    return m_startupNotice.isEmpty() ? QStringLiteral("Ready") : m_startupNotice;
}

void CMainFrame::ShowIdleMessage()
{
    // The status bar draws its message left of the status line and cuts it there, in the middle of a word
    // when the text is long: it is shortened here to the room there is, and the whole is the bar's tip.
    QStatusBar* bar = statusBar();
    // The right edge starts at the bar's width and moves left for the size grip and the status
    // line when they are visible. With the status line at x = 600 the text must end at 600 less
    // kMessageGap. A bar too narrow for any text gives width 0 instead of a negative one.
    int right = bar->width() - kMessageRightMargin;
    if (const auto* grip = bar->findChild<QSizeGrip*>(); grip && grip->isVisible())
        right = std::min(right, grip->x());
    if (m_statusLine && m_statusLine->isVisible())
        right = std::min(right, m_statusLine->x() - kMessageGap);
    const QString whole = IdleMessage();
    m_idleMessage =
        bar->fontMetrics().elidedText(whole, Qt::ElideRight, std::max(right - kMessageLeftMargin, 0));
    // The shortened text is kept in m_idleMessage, because eventFilter compares it with the bar's
    // current message to tell whether the idle message is showing.
    bar->showMessage(m_idleMessage);
    bar->setToolTip(m_idleMessage == whole ? QString() : whole);
}

// An empty text clears the notice, and the bar goes back to "Ready" if no other notice stands.
void CMainFrame::ShowStartupNotice(const std::string& text)
{
    m_startupNotice = ToQString(text);
    ShowIdleMessage();
}

// Takes the place of the start-up notice while it is set; an empty text gives that place back.
void CMainFrame::ShowLiveDataNotice(const std::string& text)
{
    m_liveDataNotice = ToQString(text);
    ShowIdleMessage();
}

// A command's status tip shows while the pointer is on its menu item or button; when it leaves, the status
// bar goes back to the idle message instead of staying empty.
bool CMainFrame::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(event)->tip().isEmpty())
    {
        ShowIdleMessage();
        // Marking the event as handled keeps QMainWindow from blanking the status bar over the
        // message just shown.
        return true;
    }
    return QMainWindow::event(event);
}

// A key gets here only when the focused widget and its parents up to the frame left it unhandled.
// The plain F1 test repeats the fallback of kCommandKeys for a platform that names no help key.
void CMainFrame::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::HelpContents) ||
        (QKeySequence::keyBindings(QKeySequence::HelpContents).isEmpty() && event->key() == Qt::Key_F1 &&
         event->modifiers() == Qt::NoModifier))
    {
        ExecuteCommand(ID_HELP_CONTENTS);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// Sees events before their target does and passes them all on through the base class, so nothing
// is swallowed here. m_bCreated is tested first because statusBar() would otherwise create a bar,
// and m_statusLine exists only after Create.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type())
    {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        // The room for the idle message changed: the status bar's width, or the status line's place.
        if (m_bCreated && !m_bDestroyed && (watched == m_statusLine || watched == statusBar()) &&
            statusBar()->currentMessage() == m_idleMessage)
            QMetaObject::invokeMethod(this, &CMainFrame::ShowIdleMessage, Qt::QueuedConnection);
        // The update above is queued, because the widget has not yet handled the event and its
        // neighbours may still move. It is skipped while another message, such as a command's tip,
        // is on the bar.
        break;
    case QEvent::MouseButtonRelease:
        // A click on the recording indicator shows the whole of what it stands for, as its tip does.
        if (m_bCreated && !m_bDestroyed && watched == m_statusLine && !m_statusLine->toolTip().isEmpty())
            QMetaObject::invokeMethod(this, &CMainFrame::ShowRecordingSignText, Qt::QueuedConnection);
        [[fallthrough]];
    // The end of a click, key press or drop is taken as a sign that something may have changed, so
    // the command states are refreshed once control returns to the event loop.
    case QEvent::KeyRelease:
    case QEvent::Drop:
        if (m_bCreated && !m_bDestroyed)
            m_idleUpdate->start();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// The name goes in as the current layout and comes out changed only when the dialog reports a
// change. The dialog's own flag decides, not the value DoModal returns.
bool CMainFrame::ManageLayouts(bool traceLayouts, std::string* currentName)
{
    if (!m_document || !currentName)
        return false;
    CSelectPolygraphDialog dialog(m_document, m_document->GetConfiguration(),
                                  traceLayouts ? CSelectPolygraphDialog::kTraceLayouts
                                               : CSelectPolygraphDialog::kTrendLayouts,
                                  *currentName, m_app.GetClassRegistry(), this);
    dialog.DoModal();
    if (!dialog.m_bChanged)
        return false;
    *currentName = dialog.m_strCurrentName;
    return true;
}

// --- Frame services ---

int CMainFrame::GetBodyPositionChannel()
{
    // The bar may come from the factory and need not offer channels; -1 is the answer then.
    const auto* source = dynamic_cast<const IAnalysisChannelSource*>(Bar(BarSlot::AnalysisSettings));
    return source ? source->GetBodyPositionChannel() : -1;
}

int CMainFrame::GetLightChannel()
{
    const auto* source = dynamic_cast<const IAnalysisChannelSource*>(Bar(BarSlot::AnalysisSettings));
    return source ? source->GetLightChannel() : -1;
}

void CMainFrame::ClearDefaultsModified()
{
    Bar(BarSlot::Defaults)->SetModified(false);
}

bool CMainFrame::AreDefaultsModified()
{
    return Bar(BarSlot::Defaults)->IsModified();
}

// The answer comes from the bars the constructor registered as channel contributors: physical
// inputs, user inputs, defaults and analysis settings.
bool CMainFrame::IsNameInUse(const std::string& inputName)
{
    return m_channelList.IsNameInUse(inputName);
}

void CMainFrame::OnDocumentTitleChanged(const std::string& title)
{
    // The document's title joined to the program's, as every single-document window shows it; the mark
    // "[*]" turns into "*" while a file holds unsaved changes. It follows the document's title unless the
    // title places it after the name it belongs to (while a study records, the configuration's).
    const QString program = ToQString(LoadString(IDS_APP_TITLE));
    const QString mark = QStringLiteral("[*]");
    const QString own = ToQString(title);
    // A title "setup" gives "setup[*] - " and the program's name; one that already holds "[*]" is
    // left as it is, so the mark does not appear twice. Without the mark in the title,
    // setWindowModified would have nothing to show.
    setWindowTitle(title.empty()        ? program + mark
                   : own.contains(mark) ? own + QStringLiteral(" - ") + program
                                        : own + mark + QStringLiteral(" - ") + program);
}

bool CMainFrame::WriteConfigurationFile(const std::string& path)
{
    return m_saver->WriteConfigurationFile(path);
}

void CMainFrame::SaveAllFiles(bool forcePrompt)
{
    m_saver->SaveAllFiles(forcePrompt);
}

// Called with true when a drag begins and false when it ends; without the second call the views
// would go on holding their drawing.
void CMainFrame::SetDocumentFlag(bool dragging)
{
    // The trace display holds its drawing while an input is dragged in the grid.
    if (m_document)
        m_document->NotifyViewsOfFlag(dragging);
}
