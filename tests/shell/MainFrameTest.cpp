/*
 * Drives a real main frame wired to a document and an application object, and checks what a user
 * or another thread would see of it: bars, menus, command states, shortcut keys, title, saved
 * settings, closing and message boxes. Tests build the frame through MakeFrame, whose argument
 * says whether a driver is present. Work that the frame posts to itself, the initial load among
 * it, runs only when a test calls FlushPosted, so the place of that call decides what a check can
 * see. Dialogs are answered through the shared boxes object and the settings timer runs on a
 * manual clock, so these checks wait neither for a person nor for real time.
 */
#include "foundation/AppRegistry.h"
#include "foundation/MessageBoxDialog.h"
#include "foundation/SettingsAccessors.h"
#include "platform/ModalService.h"
#include "platform/StringConv.h"
#include "platform/WindowTimer.h"
#include "platform/ui/OutlookBar.h"
#include "recording/DataThreadNotify.h"
#include "res/BroadcastCodes.h"
#include "res/CommandIds.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/CustomizeDialog.h"
#include "shell/DockingBar.h"
#include "shell/FileSaver.h"
#include "shell/OutlookWrapperBar.h"
#include "shell/ToolbarStates.h"
#include "shell/TracePaneBar.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/shell/SaveFakes.h"
#include "tests/testmain/UiInput.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
// The frame, document, app and boxes used in the tests come from FrameFixtureBase. The suites for
// the settings timer and for closing derive from this class to share them.
class MainFrameTest : public FrameFixtureBase, public ::testing::Test
{
};

// Where a bar is expected to sit: docked on a side of the frame, or, for Page, inside the outlook
// bar of a group and so in no dock area.
enum class Place
{
    Top,
    Bottom,
    Left,
    Page
};

// One expected bar. Group and page are read only when place is Page; docked rows carry -1 and 0
// there as fillers.
struct BarRow
{
    BarSlot slot;
    const char* caption;
    int id;
    BarKind kind;
    Place place;
    int group; // for pages
    int page;  // 1-based, for pages
    // Compared with isVisible(), which is false for a page that is not the current one. That is
    // why only page 1 of each group is marked true among the pages.
    bool visible;
};

// The frame as a person finds it after a start with a driver.
const BarRow kBars[] = {
    {BarSlot::TrendBar, "Trend View", 149, BarKind::Docking, Place::Top, -1, 0, true},
    {BarSlot::PhysicalInputs, "Physical Inputs", 139, BarKind::Docking, Place::Page, 0, 2, false},
    {BarSlot::UserInputs, "Manual Inputs", 240, BarKind::Docking, Place::Page, 0, 3, false},
    {BarSlot::Defaults, "Defaults", 273, BarKind::Dialog, Place::Page, 0, 8, false},
    {BarSlot::AnalysisSettings, "Analysis Settings", 305, BarKind::Docking, Place::Page, 0, 4, false},
    {BarSlot::DecisionAssist, "Decision Assist", 384, BarKind::Dialog, Place::Page, 0, 5, false},
    {BarSlot::ObsChartConfig, "Observation Chart", 293, BarKind::Dialog, Place::Page, 0, 7, false},
    {BarSlot::Alerts, "Alerts", 419, BarKind::Docking, Place::Page, 0, 6, false},
    {BarSlot::DataTypes, "Data Types", 148, BarKind::Docking, Place::Page, 0, 1, true},
    {BarSlot::ObsChart, "Observation Chart", 293, BarKind::Docking, Place::Left, -1, 0, false},
    {BarSlot::TrendConfig, "Trend", 226, BarKind::Dialog, Place::Page, 1, 1, true},
    {BarSlot::MeterConfig, "Meters", 901, BarKind::Docking, Place::Page, 1, 2, false},
    {BarSlot::FirstTracePane, "Pane 1", 165, BarKind::Dialog, Place::Page, 1, 3, false},
    {BarSlot::MeterDisplay, "Meters", 241, BarKind::Dialog, Place::Bottom, -1, 0, true},
    {BarSlot::Group0, "Recording Configuration", 421, BarKind::Docking, Place::Left, -1, 0, true},
    {BarSlot::Group1, "View Configuration", 420, BarKind::Docking, Place::Left, -1, 0, true},
};

// Gives the dock area to expect from QMainWindow::dockWidgetArea. The layout test asks only for
// docked rows; Page has an answer so that the switch covers the whole enumeration.
Qt::DockWidgetArea AreaOf(Place place)
{
    switch (place)
    {
    case Place::Top:
        return Qt::TopDockWidgetArea;
    case Place::Bottom:
        return Qt::BottomDockWidgetArea;
    case Place::Left:
        return Qt::LeftDockWidgetArea;
    case Place::Page:
        return Qt::NoDockWidgetArea;
    }
    // Reached only by a value outside the enumeration. With no default label in the switch,
    // compilers can warn when Place gains a member that has no case.
    return Qt::NoDockWidgetArea;
}

TOLVANE_THREADED_SUITE(MainFrameTest);

// Compares the frame with kBars row by row, then checks totals, so that a bar or page missing from
// the table is noticed as well as one that is wrong.
TEST_F(MainFrameTest, BarsHaveTheirCaptionsIdsKindsSidesAndPages)
{
    MakeFrame(true);
    SaveScreenshot(*frame, "main-frame");
    // findChildren searches the whole tree, so bars nested as pages in a group count too. The
    // sixteen match the sixteen rows of kBars.
    EXPECT_EQ(frame->findChildren<CDockingBar*>().size(), 16);
    for (const BarRow& row : kBars)
    {
        // Puts the caption into failure messages, since the same checks run for each row.
        SCOPED_TRACE(row.caption);
        CDockingBar* bar = frame->Bar(row.slot);
        // A fatal check, because the lines after it dereference the bar.
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->Caption(), row.caption);
        EXPECT_EQ(bar->GetDlgCtrlID(), row.id);
        EXPECT_EQ(bar->Kind(), row.kind);
        EXPECT_EQ(bar->isVisible(), row.visible);
        if (row.place == Place::Page)
        {
            EXPECT_TRUE(bar->IsPage());
            OutlookBar* pages = frame->Group(row.group)->GetOutlookBar();
            // The table counts pages from 1 and the outlook bar from 0: Data Types sits at index 0
            // and is expected as page 1.
            EXPECT_EQ(pages->IndexOf(bar) + 1, row.page);
            EXPECT_EQ(FromQString(pages->PageCaption(row.page - 1)), row.caption);
        }
        else
        {
            EXPECT_FALSE(bar->IsPage());
            EXPECT_EQ(frame->dockWidgetArea(bar), AreaOf(row.place));
        }
    }
    // These totals equal the highest page numbers in the table, 8 for group 0 and 3 for group 1,
    // so an extra page would show here.
    EXPECT_EQ(frame->Group(0)->GetOutlookBar()->PageCount(), 8);
    EXPECT_EQ(frame->Group(1)->GetOutlookBar()->PageCount(), 3);
    // A trace pane is reached both by its index and through its bar slot; both ways must lead to
    // the same window. Index 1 gives null because a new frame has one pane.
    EXPECT_EQ(frame->TracePane(0)->Window(), frame->Bar(BarSlot::FirstTracePane));
    EXPECT_EQ(frame->TracePane(1), nullptr);
    EXPECT_FALSE(frame->Bar(BarSlot::MeterDisplay)->HasGripper());
    EXPECT_TRUE(frame->Bar(BarSlot::TrendBar)->HasGripper());
    EXPECT_TRUE(frame->statusBar()->isVisible());
}

TEST_F(MainFrameTest, WithoutADriverBothGroupsAreHiddenAndNothingConnects)
{
    MakeFrame(false);
    // Gives posted work its chance to run. Without this, the check for no connection would pass
    // merely because nothing had happened yet.
    FlushPosted();
    SaveScreenshot(*frame, "main-frame-no-driver");
    EXPECT_FALSE(frame->Group(0)->isVisible());
    EXPECT_FALSE(frame->Group(1)->isVisible());
    EXPECT_FALSE(document.IsConnected());
    ASSERT_EQ(document.Notifiers().Count(), 0u);
}

TEST_F(MainFrameTest, InitialLoadConnectsWithADriverAfterTheLoopRunsAndRegistersTheBars)
{
    // Deliberately no flush between this and the first check: the test needs the moment at which
    // the frame exists but its load is still queued.
    MakeFrame(true);
    EXPECT_FALSE(document.IsConnected()) << "the initial load is posted, not run during creation";
    FlushPosted();
    EXPECT_TRUE(document.IsConnected());
    // The fifteen bars and, last, the sections read from the file that the saving keeps.
    EXPECT_EQ(document.Notifiers().Count(), 16u);
}

// The study title belongs in the caption only while the bar floats, so the test passes through
// docked, floating and docked again, and changes the title in the first two states.
TEST_F(MainFrameTest, TheTrendViewNamesTheStudyWhileItFloatsAndStepsAsideWhenReset)
{
    MakeFrame(true);
    FlushPosted();
    CDockingBar* bar = frame->Bar(BarSlot::TrendBar);
    ASSERT_TRUE(bar->isVisible());
    document.SetStudyTitle("Smith");
    EXPECT_EQ(bar->Caption(), "Trend View") << "docked";
    bar->setFloating(true);
    // The caption is read only after the queue has run, once floating has been switched. A new
    // title on a bar that already floats is expected to show at once, without a flush.
    FlushPosted();
    EXPECT_EQ(bar->Caption(), "Trend View (Smith)");
    document.SetStudyTitle("Jones");
    EXPECT_EQ(bar->Caption(), "Trend View (Jones)");
    bar->setFloating(false);
    FlushPosted();
    EXPECT_EQ(bar->Caption(), "Trend View");
    // The reset reaches the bar as a broadcast, which works here because the flushed initial load
    // has registered the bars as notifiers.
    document.Broadcast(DN_TREND_VIEW_RESET);
    EXPECT_FALSE(bar->isVisible());
}

// Broadcasts reach notifiers in the order of registration, so the order is compared as a whole
// list and not as a set.
TEST_F(MainFrameTest, BarsAreRegisteredInBroadcastOrderWithoutGroupZero)
{
    MakeFrame(true);
    // Called directly because the queued initial load has not run in this test; after a flush the
    // load would have done the registering itself.
    frame->RegisterBarNotifiers(&document);
    const std::vector<std::string> expected{"305 Analysis Settings",
                                            "240 Manual Inputs",
                                            "273 Defaults",
                                            "384 Decision Assist",
                                            "419 Alerts",
                                            "293 Observation Chart",
                                            "149 Trend View",
                                            "139 Physical Inputs",
                                            "148 Data Types",
                                            "420 View Configuration",
                                            "226 Trend",
                                            "901 Meters",
                                            "165 Pane 1",
                                            "241 Meters",
                                            "293 Observation Chart",
                                            "sections read from the file"};
    std::vector<std::string> registered;
    for (std::size_t i = 0; i < document.Notifiers().Count(); ++i)
    {
        const CToolBarNotifier* notifier = document.Notifiers().At(i);
        // A trace pane's notifier is the form inside its bar.
        const auto* widget = dynamic_cast<const QWidget*>(notifier);
        // The cast before this one goes sideways, from the notifier interface to the widget the
        // same object may also be. A notifier that is no widget gives null here as well, and the
        // parent step below is skipped.
        const auto* bar = dynamic_cast<const CDockingBar*>(widget);
        if (!bar && widget)
            bar = dynamic_cast<const CDockingBar*>(widget->parentWidget());
        // Builds labels such as "165 Pane 1" from id and caption. The saver's pass-through is no
        // bar and is recognised by its address; anything else becomes "?", which makes the
        // comparison fail and shows the position.
        registered.push_back(bar ? std::to_string(bar->GetDlgCtrlID()) + " " + bar->Caption()
                             : notifier == &frame->Saver().ConfigWriter().PassThrough()
                                 ? "sections read from the file"
                                 : "?");
    }
    EXPECT_EQ(registered, expected);
    // The two observation chart bars share an id: the template editor comes first, the live chart last.
    EXPECT_EQ(document.Notifiers().At(5), frame->Bar(BarSlot::ObsChartConfig));
    // Index 15 holds the saver's pass-through, so 14 is the last place a bar can have.
    EXPECT_EQ(document.Notifiers().At(14), frame->Bar(BarSlot::ObsChart));
    EXPECT_FALSE(document.Notifiers().Contains(frame->Group(0)));
    // The document outlives its frame: the bars leave the broadcasts with it, and the next frame's hear them.
    frame.reset();
    // Fatal, because entries left over from the destroyed frame would be dangling pointers when
    // the broadcast further down runs.
    ASSERT_EQ(document.Notifiers().Count(), 0u);
    MakeFrame(true);
    frame->RegisterBarNotifiers(&document);
    EXPECT_EQ(document.Notifiers().Count(), expected.size());
    // The result counts the notifiers reached. Sixteen means that the second frame's entries all
    // took part.
    EXPECT_EQ(document.Notifiers().Broadcast(&document, DN_TREND_GRAPH_FOCUSED, -1, nullptr),
              static_cast<int>(expected.size()));
}

// "title: ids" with 0 for a separator and -1 for a submenu.
std::vector<std::string> MenuTable(QMenuBar* bar)
{
    // Each row lists one top-level menu, for example "&Tools: 32854 32770". Submenus are not
    // entered, only marked, because some fill themselves as they open.
    std::vector<std::string> rows;
    for (QAction* top : bar->actions())
    {
        std::string row = FromQString(top->text()) + ":";
        // The top-level action must own a menu, since the pointer is used without a check.
        for (QAction* item : top->menu()->actions())
            row +=
                " " + std::to_string(item->isSeparator() ? 0
                                     : item->menu()      ? -1
                                                    : static_cast<int>(item->property("commandId").toUInt()));
        rows.push_back(row);
    }
    return rows;
}

// Compares whole rows of ids first, which fixes order and grouping, and then the texts one command
// at a time, so a failure tells a moved item from a renamed one.
TEST_F(MainFrameTest, MenusToolbarAndCombosFollowTheResources)
{
    MakeFrame(true);
    const std::vector<std::string> menus{
        "&File: 33010 32876 57603 57604 0 57608 57609 0 57665",
        "&View: -1 32857 32872 0 32836 32927",
        "&Layouts: 32828 32873 32875 32965 0 32921 32923 0 32950 32999",
        "&Tools: 32854 32770",
        "&Help: 33056 57666 33057 0 57664",
    };
    EXPECT_EQ(MenuTable(frame->menuBar()), menus);

    // The ampersands belong to the expected text: they mark the keyboard mnemonic, and
    // QAction::text() returns them unchanged.
    const std::pair<unsigned, const char*> texts[] = {{33010, "&New Configuration..."},
                                                      {32876, "&Open Configuration..."},
                                                      {57603, "&Save Configuration..."},
                                                      {57604, "Save Configuration &As..."},
                                                      {57608, "&Print..."},
                                                      {57609, "Print Pre&view"},
                                                      {57665, "E&xit"},
                                                      {32857, "&Recording Configuration"},
                                                      {32872, "&View Configuration"},
                                                      {32836, "&Trend"},
                                                      {32927, "&Meter Bar"},
                                                      {32828, "Manage &Trace Layouts..."},
                                                      {32873, "&Save Trace Layout..."},
                                                      {32875, "&Add Trace Pane"},
                                                      {32965, "&Delete Trace Pane"},
                                                      {32921, "Manage &Trend Layouts"},
                                                      {32923, "Save T&rend Layout"},
                                                      {32950, "&Manage Observation Charts"},
                                                      {32999, "Save O&bservation Chart"},
                                                      {32854, "Options..."},
                                                      {32770, "&Customize..."},
                                                      {33056, "Contents..."},
                                                      {57666, "Index..."},
                                                      {33057, "Search..."},
                                                      {57664, "&About Tolvane..."}};
    for (const auto& [command, text] : texts)
    {
        // Fatal, so that an unknown command is reported with its id before its text is read.
        ASSERT_NE(frame->Action(command), nullptr) << command;
        EXPECT_EQ(FromQString(frame->Action(command)->text()), text);
    }

    QToolBar* toolbar = frame->StandardToolBar();
    EXPECT_EQ(FromQString(toolbar->windowTitle()), "Standard");
    EXPECT_EQ(frame->toolBarArea(toolbar), Qt::TopToolBarArea);
    std::vector<int> buttons;
    for (QAction* action : toolbar->actions())
        buttons.push_back(action->isSeparator() ? 0
                                                : static_cast<int>(action->property("commandId").toUInt()));
    // Zeros are separators. The ids 32974, 32975 and 33008 are the places of the three combo
    // boxes, which are looked up below by the same ids.
    const std::vector<int> expectedButtons{33010, 32876, 57603, 32857, 32872, 0,     32828,
                                           32974, 0,     32921, 32975, 0,     32950, 33008};
    EXPECT_EQ(buttons, expectedButtons);
    const std::pair<unsigned, const char*> combos[] = {
        {32974, "Traces"}, {32975, "Trends"}, {33008, "Observation Charts"}};
    for (const auto& [command, caption] : combos)
    {
        QComboBox* combo = frame->ToolbarCombo(command);
        ASSERT_NE(combo, nullptr) << command;
        EXPECT_TRUE(combo->isVisible());
        // Qt shows the placeholder of a combo box that cannot be edited while no entry is
        // selected, so it serves as the box's caption.
        EXPECT_EQ(FromQString(combo->placeholderText()), caption);
        EXPECT_FALSE(combo->isEditable());
    }
}

TEST_F(MainFrameTest, ToolbarsPopupListsTheStandardToolbarAndDisabledUserToolbars)
{
    MakeFrame(true);
    QMenu menu;
    frame->FillToolbarsMenu(&menu);
    // One entry for the standard toolbar and ten for user toolbars. The size is checked fatally
    // because the entries are then read by index.
    ASSERT_EQ(menu.actions().size(), 11);
    EXPECT_EQ(FromQString(menu.actions()[0]->text()), "Standard Toolbar");
    EXPECT_TRUE(menu.actions()[0]->isChecked());
    // The entry starts checked, so triggering it switches the toolbar off.
    menu.actions()[0]->trigger();
    EXPECT_FALSE(frame->StandardToolBar()->isVisible());
    for (int i = 1; i < 11; ++i)
        EXPECT_FALSE(menu.actions()[i]->isEnabled()) << i;
}

struct CommandRuleCase
{
    bool connected;
    int drivers;
    bool modified;
    std::vector<unsigned> enabled;
    std::vector<unsigned> disabled;
};

// Goes through the four combinations of connected and modified on one frame. Commands fall into
// three groups: independent of both, tied to the connection, and Save, tied only to the modified
// mark.
TEST_F(MainFrameTest, CommandsFollowTheStateRules)
{
    MakeFrame(true);
    const unsigned alwaysOn[] = {
        ID_OPEN_CONFIGURATION, ID_FILE_SAVE_AS,   ID_APP_EXIT,          ID_VIEW_TREND,
        ID_SAVE_TRACE_LAYOUT,  ID_ADD_TRACE_PANE, ID_DELETE_TRACE_PANE, ID_SAVE_TREND_LAYOUT,
        ID_SAVE_OBS_CHART,     ID_OPTIONS,        ID_CUSTOMIZE,         ID_HELP_CONTENTS,
        ID_HELP_INDEX,         ID_HELP_SEARCH,    ID_APP_ABOUT,         ID_TOOLBAR_LABELS};
    const unsigned whileConnected[] = {ID_VIEW_RECORDING_CONFIGURATION, ID_VIEW_VIEW_CONFIGURATION,
                                       ID_MANAGE_TRACE_LAYOUTS, ID_MANAGE_TREND_LAYOUTS,
                                       ID_MANAGE_OBS_CHARTS};
    for (const bool connected : {false, true})
        for (const bool modified : {false, true})
        {
            // The same checks run four times; this names the combination in a failure.
            SCOPED_TRACE(testing::Message() << "connected " << connected << " modified " << modified);
            // The connection is set directly through the document. As the queue is not flushed in
            // this test, the initial load does not connect in its place.
            if (connected)
                document.StartDataConnection();
            else
                document.OnCloseDocument();
            // One modified bar is enough to offer Save, and the connection has no say in it.
            frame->Bar(BarSlot::Alerts)->SetModified(modified);
            for (unsigned command : alwaysOn)
                EXPECT_TRUE(frame->IsCommandEnabled(command)) << command;
            for (unsigned command : whileConnected)
                EXPECT_EQ(frame->IsCommandEnabled(command), connected) << command;
            EXPECT_EQ(frame->IsCommandEnabled(ID_FILE_SAVE), modified);
            // One driver at most: New Configuration has nothing to choose from.
            EXPECT_FALSE(frame->IsCommandEnabled(ID_NEW_CONFIGURATION));
            // The combo boxes wait for their first fill as well as for the connection.
            EXPECT_FALSE(frame->IsCommandEnabled(ID_TRACE_LAYOUT_COMBO));
            // Both ends of the id range belong to it, hence the <= in the condition.
            for (unsigned command = ID_USER_TOOLBAR_FIRST; command <= ID_USER_TOOLBAR_LAST; ++command)
                EXPECT_FALSE(frame->IsCommandEnabled(command)) << command;
        }
}

TEST_F(MainFrameTest, GroupToggleIsRefusedUntilConnectedAndThenChecksTheGroup)
{
    MakeFrame(true);
    // ExecuteCommand returns false for a refused command, and the group must then stay as it was.
    EXPECT_FALSE(frame->ExecuteCommand(ID_VIEW_RECORDING_CONFIGURATION));
    EXPECT_TRUE(frame->Group(0)->isVisible());
    EXPECT_FALSE(frame->Action(ID_VIEW_RECORDING_CONFIGURATION)->isEnabled());

    document.StartDataConnection();
    // The document was changed behind the frame's back, so the actions are refreshed by hand.
    // After ExecuteCommand below, the check mark is expected to be right without this call.
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->Action(ID_VIEW_RECORDING_CONFIGURATION)->isEnabled());
    EXPECT_TRUE(frame->Action(ID_VIEW_RECORDING_CONFIGURATION)->isChecked());
    EXPECT_TRUE(frame->ExecuteCommand(ID_VIEW_RECORDING_CONFIGURATION));
    EXPECT_FALSE(frame->Group(0)->isVisible());
    EXPECT_FALSE(frame->Action(ID_VIEW_RECORDING_CONFIGURATION)->isChecked());
    // This command works on a single bar, not a group, and is not among those that wait for a
    // connection.
    EXPECT_TRUE(frame->ExecuteCommand(ID_VIEW_METER_BAR));
    EXPECT_FALSE(frame->Bar(BarSlot::MeterDisplay)->isVisible());
}

TEST_F(MainFrameTest, HelpCommandsOpenContentsIndexAndSearch)
{
    MakeFrame(true);
    for (unsigned command : {ID_HELP_CONTENTS, ID_HELP_INDEX, ID_HELP_SEARCH})
        EXPECT_TRUE(frame->ExecuteCommand(command));
    // Fatal, because the three recorded calls are then read by index, in the order in which the
    // commands ran.
    ASSERT_EQ(app.HelpCalls().size(), 3u);
    EXPECT_EQ(app.HelpCalls()[0].command, HH_DISPLAY_TOC);
    EXPECT_EQ(app.HelpCalls()[1].command, HH_DISPLAY_INDEX);
    EXPECT_EQ(app.HelpCalls()[2].command, HH_DISPLAY_SEARCH);
}

// The File and Help commands answer the platform's standard keys and show them in the menus; F1 that no
// window inside the frame takes opens the contents.
TEST_F(MainFrameTest, FileAndHelpCommandsTakeTheStandardKeys)
{
    app.EnumerateDeviceDrivers(); // two drivers: New Configuration is offered
    MakeFrame(true);
    frame->Bar(BarSlot::Alerts)->SetModified(true); // Save is offered
    // Qt matches a window's shortcuts only while that window is active, so without this the key
    // presses would trigger nothing.
    QApplication::setActiveWindow(frame.get());
    // The keys a person on a Linux desktop presses; every desktop scheme either binds them to the command
    // or binds nothing, and then the frame takes them.
    const struct
    {
        unsigned command;
        const char* key;
    } keys[] = {
        {ID_NEW_CONFIGURATION, "Ctrl+N"},  {ID_OPEN_CONFIGURATION, "Ctrl+O"}, {ID_FILE_SAVE, "Ctrl+S"},
        {ID_FILE_SAVE_AS, "Ctrl+Shift+S"}, {ID_APP_EXIT, "Ctrl+Q"},           {ID_HELP_CONTENTS, "F1"},
        {ID_FILE_PRINT_DIRECT, "Ctrl+P"},
    };
    std::vector<unsigned> ran;
    // The handlers only note which command ran. The id is copied into each handler, while ran is
    // captured by reference and has to outlive the key presses.
    for (const auto& key : keys)
        frame->SetCommandHandler(key.command, [&ran, command = key.command] { ran.push_back(command); });
    for (const auto& key : keys)
    {
        SCOPED_TRACE(key.key);
        const QKeySequence sequence(QString::fromLatin1(key.key));
        QAction* action = frame->Action(key.command);
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->shortcuts().contains(sequence)) << "the menu shows the key it answers";
        // Emptied before each key, so that the comparison below sees the effect of one press only.
        ran.clear();
        // Each sequence holds a single chord. Ctrl+Shift+S, for instance, splits into the key S
        // and the modifiers Ctrl and Shift, which is the form PressKey takes.
        const QKeyCombination combination = sequence[0];
        PressKey(frame.get(), combination.key(), {}, combination.keyboardModifiers());
        // Exactly one entry is expected. Two actions sharing the key would make it ambiguous, in
        // which case Qt triggers neither and the list stays empty.
        EXPECT_EQ(ran, std::vector<unsigned>{key.command});
    }
}

// The title names the document and the program; its mark shows unsaved changes by the same rule as Save,
// and follows a person's edit without waiting for another command.
TEST_F(MainFrameTest, TheTitleMarksUnsavedChangesAsSaveIsOffered)
{
    MakeFrame(true);
    frame->OnDocumentTitleChanged("Adult");
    // "[*]" is Qt's place for the modified mark. windowTitle() returns it as written, so the mark
    // itself is checked through isWindowModified().
    EXPECT_EQ(FromQString(frame->windowTitle()), "Adult[*] - Tolvane");
    EXPECT_FALSE(frame->isWindowModified());
    frame->OnDocumentTitleChanged("");
    // An empty document name drops the dash too, while the place for the mark stays.
    EXPECT_EQ(FromQString(frame->windowTitle()), "Tolvane[*]");

    frame->Bar(BarSlot::Alerts)->SetModified(true);
    // The key press stands for an edit by a person. No command runs and UpdateCommandUI is not
    // called; flushing the queue must be enough to bring title and Save up to date.
    PressKey(frame->Bar(BarSlot::Alerts), Qt::Key_A, QStringLiteral("a"));
    FlushPosted();
    EXPECT_TRUE(frame->isWindowModified());
    EXPECT_TRUE(frame->Action(ID_FILE_SAVE)->isEnabled());
    EXPECT_TRUE(document.CanFileSave());

    frame->Bar(BarSlot::Alerts)->SetModified(false);
    // A mouse click is used on the way back, so both kinds of input are shown to lead to a
    // refresh.
    Click(frame->Bar(BarSlot::Alerts));
    FlushPosted();
    EXPECT_FALSE(frame->isWindowModified());
    EXPECT_FALSE(frame->Action(ID_FILE_SAVE)->isEnabled());
}

TEST_F(MainFrameTest, DataThreadMessagesReachTheDocument)
{
    // No driver: no real connection reports in between.
    MakeFrame(false);
    // Posted to the window handle and not called directly, so the message takes the route through
    // the queue and arrives with the flush.
    PostMessage(frame->GetSafeHwnd(), WM_DATATHREAD_NOTIFY, DTN_CONNECTION, kConnectionFailed);
    FlushPosted();
    EXPECT_EQ(document.GetState(), CNyxarDoc::kStateError);
    // The toolbar keeps its own copy of the state, so it is compared as well as the document's.
    EXPECT_EQ(frame->GetToolbarState(), CNyxarDoc::kStateError);
    EXPECT_EQ(boxes.boxes.size(), 1u) << "the document tells of the failed connection";
}

TEST_F(MainFrameTest, ToolbarStatusTakesTheDocumentStateUnlessTheDropDownIsOpen)
{
    MakeFrame(true);
    app.SetStudyTitle("Night 1");
    document.SetState(6);
    EXPECT_EQ(frame->GetToolbarState(), 6);
    EXPECT_EQ(frame->GetToolbarText(0), "Patient: Night 1");
    // While the drop-down is open the toolbar holds what it shows: the document goes to 2 below,
    // yet the toolbar still reports 6.
    frame->SetDropDownOpen(true);
    document.SetState(2);
    EXPECT_EQ(frame->GetToolbarState(), 6);
}

// --- Settings timer ---

class SettingsTimerTest : public MainFrameTest
{
protected:
    // Reads the stored value and not the one in app, so it shows whether a save took place. The
    // default of -1 means that nothing has been stored.
    int StoredColour() const
    {
        return CAppRegistry(true, kSettingsCompany, kEditorProductFolder)
            .GetInt("Settings", "CentralApneaBColour", -1);
    }

    ManualTimerClock clock;
    // Must stay below clock: members are built in order and destroyed in reverse, so the clock
    // exists for as long as this scope refers to it. The scope is in place before a test makes its
    // frame.
    ScopedTimerClock clockScope{clock};
};

TOLVANE_THREADED_SUITE(SettingsTimerTest);

// The restart at 3000 ms moves the due time from 5000 to 8000. Advancing 4999 reaches 7999 with
// nothing stored, and one more millisecond stores 222, the value at that moment; 111 is never
// written.
TEST_F(SettingsTimerTest, SavesFiveSecondsAfterTheLastChangeOnce)
{
    MakeFrame(true);
    app.CentralApneaBColour = 111;
    frame->RestartSettingsTimer();
    clock.Advance(3000);
    app.CentralApneaBColour = 222;
    frame->RestartSettingsTimer();
    clock.Advance(4999);
    EXPECT_EQ(StoredColour(), -1);
    EXPECT_TRUE(frame->IsSettingsTimerRunning());
    clock.Advance(1);
    EXPECT_EQ(StoredColour(), 222);
    EXPECT_FALSE(frame->IsSettingsTimerRunning());
    // Changed without restarting the timer, so no amount of time may store it.
    app.CentralApneaBColour = 333;
    clock.Advance(20000);
    EXPECT_EQ(StoredColour(), 222) << "the timer fires once";
}

TEST_F(SettingsTimerTest, DestroyingTheWindowSavesAPendingChangeAtOnce)
{
    MakeFrame(true);
    app.CentralApneaBColour = 444;
    frame->RestartSettingsTimer();
    // No time has passed on the manual clock, so a stored value can only come from the destruction
    // of the frame.
    frame.reset();
    EXPECT_EQ(StoredColour(), 444);
    // A timer left running would later fire for a window that is gone.
    EXPECT_EQ(clock.RunningTimers(), 0);
}

TEST_F(SettingsTimerTest, OwnSettingsMessageIsIgnoredAndAnotherInstancesReloads)
{
    MakeFrame(true);
    app.CentralApneaBColour = 555;
    // Leaves 555 in storage and, with the next line, 1 in memory. The two differ, so a reload can
    // be told from no reload.
    app.SavePreferences();
    app.CentralApneaBColour = 1;
    // The first message parameter carries the sender's instance id. The app's own id must not
    // reload, as that would overwrite newer values in memory with stored ones; the next id up
    // stands for another instance.
    SendMessage(frame->GetSafeHwnd(), CNyxarApp::SettingsChangedMessage(), app.InstanceId(), 0);
    EXPECT_EQ(app.CentralApneaBColour, 1);
    SendMessage(frame->GetSafeHwnd(), CNyxarApp::SettingsChangedMessage(), app.InstanceId() + 1, 0);
    EXPECT_EQ(app.CentralApneaBColour, 555);
}

// --- Closing ---

class FakeAutomation : public IAutomationCloseEvents
{
public:
    // Returning true cancels the close. The event is recorded either way, so a test can see that
    // the client was asked.
    bool FireBeforeCloseEvent() override
    {
        events.push_back("BeforeClose");
        return cancel;
    }
    void FireQuitEvent() override { events.push_back("Quit"); }

    bool cancel = false;
    std::vector<std::string> events;
};

// One way of closing the window: the first fields set the scene, and closes, prompts and events
// are what must come of it.
struct CloseCase
{
    const char* name;
    bool modified;
    // Has no effect in the rows that expect no prompt.
    int button; // pressed in the save prompt
    bool automation;
    bool clientCancels;
    bool closes;
    int prompts;
    // In the order fired, so a Quit ahead of BeforeClose would fail.
    std::vector<std::string> events;
};

constexpr int kSaveNone = CConfigPromptSave::IDC_SAVE_NONE;

class CloseTest : public MainFrameTest, public ::testing::WithParamInterface<CloseCase>
{
};

TOLVANE_THREADED_SUITE(CloseTest);

TEST_P(CloseTest, CloseSequence)
{
    const CloseCase& c = GetParam();
    MakeFrame(true);
    // Connected first, so that the check at the end can tell a close that disconnects from one
    // that leaves the connection alone.
    document.StartDataConnection();
    boxes.dialogAnswer = [&c](QDialog& dialog) { return PressButton(dialog, c.button); };
    FakeAutomation automation;
    automation.cancel = c.clientCancels;
    // The app gets a pointer to a local object here. It is set back to null at the end because the
    // app, part of the fixture, outlives the object.
    if (c.automation)
        app.SetAutomationObject(&automation);
    frame->Bar(BarSlot::PhysicalInputs)->SetModified(c.modified);

    frame->close();
    // A refused close leaves the window visible, so visibility stands for the outcome.
    EXPECT_EQ(frame->isVisible(), !c.closes);
    EXPECT_EQ(static_cast<int>(boxes.dialogs.size()), c.prompts);
    // The save prompt counts as a dialog; plain message boxes are collected separately, and none
    // may appear.
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(automation.events, c.events);
    EXPECT_EQ(document.IsConnected(), !c.closes) << "a closed window stops the document's connection";
    app.SetAutomationObject(nullptr);
}

// Together the rows fix the order of a close: save prompt first, then BeforeClose, then Quit.
// Cancelling at the prompt leaves the event list empty, and a client that cancels never gets Quit.
// The last argument names the cases, and gtest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Variants, CloseTest,
    ::testing::Values(
        CloseCase{"Unmodified", false, kSaveNone, false, false, true, 0, {}},
        CloseCase{"ModifiedDiscarded", true, kSaveNone, false, false, true, 1, {}},
        CloseCase{"ModifiedKept", true, IDCANCEL, false, false, false, 1, {}},
        CloseCase{"AutomatedQuits", false, kSaveNone, true, false, true, 0, {"BeforeClose", "Quit"}},
        CloseCase{"AutomationClientCancels", false, kSaveNone, true, true, false, 0, {"BeforeClose"}},
        CloseCase{"CancelledBeforeTheClientHears", true, IDCANCEL, true, false, false, 1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no document there is nothing to save to, so even a modified bar must not hold the window
// open or bring up a prompt.
TEST_F(MainFrameTest, WithoutADocumentTheWindowStillCloses)
{
    CMainFrame bare(app, nullptr);
    ASSERT_TRUE(bare.Create());
    bare.Bar(BarSlot::Alerts)->SetModified(true);
    bare.show();
    EXPECT_TRUE(bare.close());
    // Runs what closing has posted while the local frame still exists.
    FlushPosted();
}

// --- Groups and state buttons ---

TEST_F(MainFrameTest, AGroupDockedAgainTakesItsCaptionFromItsIndexAndAddingNeverActivates)
{
    MakeFrame(true);
    COutlookWrapperBar* group = frame->Group(1);
    // A wrong title is planted first, so the right caption at the end can only come from docking
    // again.
    group->setWindowTitle(QStringLiteral("something else"));
    group->setFloating(true);
    group->setFloating(false);
    EXPECT_EQ(group->Caption(), "View Configuration");

    OutlookBar* pages = group->GetOutlookBar();
    QWidget* current = pages->CurrentPage();
    EXPECT_EQ(current, frame->Bar(BarSlot::TrendConfig));
    // A local bar that becomes a child of the frame. It is destroyed at the end of the test,
    // before the frame, and takes itself off its parent, so Qt does not delete it a second time.
    CDockingBar extra(166, "Pane 2", BarKind::Dialog, {});
    ASSERT_TRUE(extra.Create(frame.get()));
    EXPECT_TRUE(group->AddBar(&extra, true, false, false));
    // The new bar becomes the fourth page, but the page in front must stay the one that was there.
    EXPECT_EQ(pages->CurrentPage(), current);
    EXPECT_EQ(pages->PageCount(), 4);
}

TEST_F(MainFrameTest, StateButtonsFollowTheFrame)
{
    // Pairs of state and bitmap id. States 0 and 1 share a picture, and 3, 6 and the out-of-range
    // -1 share 191.
    const std::pair<int, unsigned> states[] = {{0, 188}, {1, 188}, {2, 187}, {3, 191},
                                               {4, 190}, {5, 189}, {6, 191}, {-1, 191}};
    for (const auto& [state, bitmap] : states)
        EXPECT_EQ(StateBitmapId(state), bitmap) << state;

    {
        // Has no toolbar and so no frame to follow: it falls back to bitmap 191, the one for -1 in
        // the table, and asks for no room.
        CToolbarBmpState lonely(32935);
        EXPECT_EQ(lonely.CurrentBitmapId(), 191u);
        EXPECT_EQ(lonely.sizeHint(), QSize(0, 0));
    }
    MakeFrame(true);
    app.SetStudyTitle("Smith");
    document.SetState(5);
    // The buttons follow the frame whose toolbar they are on.
    CToolbarBmpState bitmap(32935, frame->StandardToolBar());
    // State 5 was set on the document before the button was made, so the button must fetch the
    // state and not wait for the next change.
    EXPECT_EQ(bitmap.CurrentBitmapId(), 189u);
    EXPECT_EQ(bitmap.sizeHint(), QSize(20, 20));

    // Both buttons get the same update, but only the one with the patient id takes its text from
    // the frame; the other keeps its own.
    CToolbarTextState patient(ID_TOOLBAR_TEXT_PATIENT, QStringLiteral("old"), frame->StandardToolBar());
    CToolbarTextState other(ID_APP_ABOUT, QStringLiteral("own"), frame->StandardToolBar());
    patient.setEnabled(false);
    patient.UpdateText();
    other.UpdateText();
    EXPECT_EQ(FromQString(patient.text()), "Patient: Smith");
    EXPECT_EQ(FromQString(other.text()), "own");
    // A disabled text button is drawn like an enabled one.
    patient.resize(patient.sizeHint());
    // The button is drawn once disabled and once enabled at the same size, and the two pictures
    // must match pixel for pixel.
    QImage disabledLook = patient.grab().toImage();
    patient.setEnabled(true);
    EXPECT_EQ(disabledLook, patient.grab().toImage());
}
} // namespace

namespace
{
// The sheet is modeless, so the frame stays usable while it is open. The test checks that its
// boxes act at once and that the toolbars popup is empty until it closes.
TEST_F(MainFrameTest, CustomizeSheetShowsAndHidesBarsAndTheToolbarsPopupWaitsForIt)
{
    MakeFrame(true);
    EXPECT_TRUE(frame->ExecuteCommand(ID_CUSTOMIZE));
    CCustomizeDialog* sheet = frame->CustomizeSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->isModal());
    SaveScreenshot(*sheet, "customize-sheet");
    ASSERT_NE(sheet->CheckBoxOf(frame->Bar(BarSlot::TrendBar)), nullptr);
    // The live observation chart is not offered in the sheet, hence no check box.
    EXPECT_EQ(sheet->CheckBoxOf(frame->Bar(BarSlot::ObsChart)), nullptr);
    sheet->CheckBoxOf(frame->Bar(BarSlot::TrendBar))->setChecked(false);
    EXPECT_FALSE(frame->Bar(BarSlot::TrendBar)->isVisible());
    sheet->LabelsCheckBox()->setChecked(true);
    EXPECT_EQ(frame->StandardToolBar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);

    // The View menu's "Toolbars" popup, as it opens.
    QMenu* toolbars = nullptr;
    // The popup is found by a property and not by its title, so the search does not depend on the
    // menu text.
    for (QMenu* menu : frame->findChildren<QMenu*>())
        if (menu->property("toolbarsPopup").toBool())
            toolbars = menu;
    ASSERT_NE(toolbars, nullptr);
    // Emitting the signal stands in for opening the menu, which is when its entries are made.
    emit toolbars->aboutToShow();
    EXPECT_TRUE(toolbars->actions().isEmpty());
    sheet->close();
    FlushPosted();
    // deleteLater() takes effect only when control returns to an event loop. None runs here, so
    // the deferred deletions are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frame->CustomizeSheet(), nullptr);
    emit toolbars->aboutToShow();
    EXPECT_EQ(toolbars->actions().size(), 11);
}
} // namespace

TEST_F(MainFrameTest, TheSpecialFunctionsItemGivesWayToItsEntriesUnlessTheSheetIsOpen)
{
    MakeFrame(true);
    QMenu popup;
    popup.addAction(QStringLiteral("&User Inputs"));
    QAction* placeholder = popup.addAction(QStringLiteral("Special &Functions"));
    // The property marks this item as the one to be replaced; its text plays no part in the test's
    // set-up.
    placeholder->setProperty("commandId", ID_SPECIAL_FUNCTIONS);
    // Lists what a person would see, leaving hidden actions out and showing separators as "-". It
    // reads the popup afresh on each call.
    const auto shown = [&]
    {
        std::vector<std::string> items;
        for (QAction* action : popup.actions())
            if (action->isVisible())
                items.push_back(action->isSeparator() ? "-" : FromQString(action->text()));
        return items;
    };

    frame->FillSpecialFunctionsMenu(&popup);
    EXPECT_EQ(shown(), (std::vector<std::string>{"&User Inputs"})) << "no entries: the item goes";

    frame->SetSpecialFunctions({{33500, "Reset &Oximeter"}, {33501, "Mark &Lights"}});
    // Opened twice, because filling a popup again must replace the earlier entries and not add
    // them a second time.
    for (int opening = 0; opening < 2; ++opening)
    {
        frame->FillSpecialFunctionsMenu(&popup);
        EXPECT_EQ(shown(), (std::vector<std::string>{"&User Inputs", "-", "Reset &Oximeter", "Mark &Lights"}))
            << "opened " << opening + 1 << " times";
    }
    // The index counts hidden actions too. Finding the second entry at 3 shows that no hidden item
    // stands ahead of it.
    EXPECT_EQ(popup.actions()[3]->property("commandId").toUInt(), 33501u);

    EXPECT_TRUE(frame->ExecuteCommand(ID_CUSTOMIZE));
    ASSERT_NE(frame->CustomizeSheet(), nullptr);
    // The same popup is filled again with the sheet open: the entries and their separator must go
    // and the original item must come back.
    frame->FillSpecialFunctionsMenu(&popup);
    EXPECT_EQ(shown(), (std::vector<std::string>{"&User Inputs", "Special &Functions"}));
    frame->CustomizeSheet()->close();
}

// The program's message boxes over the frame: a text with its check box, or both from the string table;
// the button pressed comes back, marked when the box was ticked.
TEST_F(MainFrameTest, TheApplicationsMessageBoxesShowTheirTextsAndAnswerTheButtonPressed)
{
    MakeFrame(false);
    std::vector<std::string> shown;
    boxes.dialogAnswer = [&](QDialog& dialog)
    {
        // Casting to a reference throws if another kind of dialog appears, so an unexpected one
        // cannot pass unnoticed.
        auto& box = dynamic_cast<CMessageBoxDialog&>(dialog);
        QCheckBox* check = box.CheckBox();
        // Records text, check box text and number of buttons, with "-" for no check box, as in
        // "Stop the study?|Do not ask again|2".
        shown.push_back(box.MessageControl()->text().toStdString() + "|" +
                        (check ? check->text().toStdString() : "-") + "|" +
                        std::to_string(box.Buttons().size()));
        if (check)
            check->setChecked(true);
        // Two buttons mean a question and get No; a single button can only be answered with OK.
        return box.Buttons().size() > 1 ? IDNO : IDOK;
    };
    EXPECT_EQ(app.MessageBoxText("Stop the study?", "Do not ask again", MB_YESNO | MB_ICONQUESTION),
              IDNO);
    // Zero as the second id leaves out the check box, which the list below shows as "-".
    EXPECT_EQ(app.MessageBoxById(IDS_DISCARD_CHANGES, 0, MB_OK | MB_ICONERROR), IDOK);
    EXPECT_THAT(shown, ::testing::ElementsAre("Stop the study?|Do not ask again|2",
                                              LoadString(IDS_DISCARD_CHANGES) + "|-|1"));
}
