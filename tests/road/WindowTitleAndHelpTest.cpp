// The main window as a person reads it: its title after each way a configuration comes to be open, and
// the help pages it opens.
#include "tests/road/RoadFixture.h"
#include "tests/testmain/UiInput.h"

#include "acquisition/BipapDialog.h"
#include "acquisition/CloseOptionsDialog.h"
#include "acquisition/ConfigPromptSave.h"
#include "acquisition/ImpedanceWnd.h"
#include "acquisition/NewStudyDialog.h"
#include "acquisition/StudyInformationDialog.h"
#include "acquisition/TechNoteDialog.h"
#include "acquisition/VideoWnd.h"
#include "components/meter/MeterControl.h"
#include "editor/AnalysisConfigBar.h"
#include "editor/CalInternalWarningDialog.h"
#include "editor/LinearCalDialog.h"
#include "editor/LinearChannelDialog.h"
#include "editor/MeterConfigBar.h"
#include "editor/MeterDisplayBar.h"
#include "editor/PatientCalOptsPage.h"
#include "editor/SplitNightConfig.h"
#include "editor/StepCalDialog.h"
#include "editor/StepChannelDialog.h"
#include "editor/UsrInputOnlineBar.h"
#include "editor/UsrInputOnlineCtrl.h"
#include "foundation/CopyPolyDialog.h"
#include "obscharts/ManageObsChartDlg.h"
#include "obscharts/ObsChartBar.h"
#include "obscharts/ObsChartColumnDialogs.h"
#include "obscharts/ObsChartConfigBar.h"
#include "platform/Files.h"
#include "platform/XmlDom.h"
#include "platform/ui/HelpWindow.h"
#include "recording/ChannelCapInfo.h"
#include "recording/DataThreadOwner.h"
#include "shell/AboutDlg.h"
#include "shell/CustomizeDialog.h"
#include "shell/GeneralOptionsPage.h"
#include "shell/ImpedanceOwner.h"
#include "shell/NyxarView.h"
#include "shell/OptionsDialog.h"
#include "shell/PreferScoringItemHandler.h"
#include "shell/PreferUserItemHandler.h"
#include "shell/PropertiesBar.h"
#include "shell/RawdataPreferencesDialog.h"
#include "shell/SaveErrorDialog.h"
#include "shell/SavePolygraphDialog.h"
#include "shell/SecurityPage.h"
#include "shell/SelectConfigDialog.h"
#include "shell/SelectPolygraphDialog.h"
#include "shell/TechNotesOptsPage.h"
#include "shell/TimebaseOptionsPage.h"
#include "tests/testmain/ThreadedSuites.h"
#include "traces/PolygraphBar.h"
#include "trends/TrendBar.h"
#include "trends/TrendConfigBar.h"

#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>

namespace
{
std::string Title(const QWidget& window)
{
    return FromQString(window.windowTitle());
}

// True when the page shown names `window` in its title or in one of its headings: the page, or a part of it,
// is about that window.
bool PageNames(const HelpWindow& help, const QString& window)
{
    if (help.Browser()->documentTitle().contains(window))
        return true;
    for (QTextBlock block = help.Browser()->document()->begin(); block.isValid(); block = block.next())
        if (block.blockFormat().headingLevel() > 0 && block.text().contains(window))
            return true;
    return false;
}

// The first child of `parent` of a class without a meta-object of its own (findChild cannot tell it).
template <class T> T* ChildOf(const QObject& parent)
{
    for (QObject* child : parent.findChildren<QObject*>())
        if (auto* found = dynamic_cast<T*>(child))
            return found;
    return nullptr;
}

// The program's acquisition commands, for the test's life.
struct AcquisitionOn
{
    AcquisitionOn() { setenv("TOLVANE_ACQUISITION", "1", 1); }
    ~AcquisitionOn() { unsetenv("TOLVANE_ACQUISITION"); }
};

std::string CopyGolden(const std::string& name)
{
    const std::string path = GetConfigurationPath() + name;
    std::filesystem::create_directories(GetConfigurationPath());
    std::filesystem::copy_file(std::string(TOLVANE_GOLDEN_DIR) + "/amplifier.xml", path,
                               std::filesystem::copy_options::overwrite_existing);
    return path;
}

TEST_F(RoadTest, AFirstStartNamesTheDeviceInTheTitle)
{
    Start();
    EXPECT_EQ(Title(*frame), "Tolvane simulated sleep-study amplifier[*] - Tolvane");
    EXPECT_FALSE(frame->isWindowModified());
}

// The configuration named on the command line keeps its name in the title after the device reports
// itself ready, as a configuration opened from the menu does.
TEST_F(RoadTest, AConfigurationFromTheCommandLineIsNamedInTheTitleAsAnOpenedOne)
{
    const std::string adult = CopyGolden("Adult.xml");
    Start({adult});
    EXPECT_EQ(Title(*frame), "Adult[*] - Tolvane");
    EXPECT_FALSE(frame->isWindowModified());

    Open(CopyGolden("Child.xml"));
    EXPECT_EQ(Title(*frame), "Child[*] - Tolvane");
    Open(adult);
    EXPECT_EQ(Title(*frame), "Adult[*] - Tolvane");
}

// A screen too low for the window's bars one above the other (1600 x 1000 at twice the scale): the
// groups become tabs and the empty trend view steps aside until the groups show their pages and the status
// line fits.
TEST_F(RoadTest, ALowScreenGetsAWindowWhoseBarsFitIt)
{
    Start();
    EXPECT_FALSE(frame->FitToHeight(frame->HeightWithGroupsUnscrolled()))
        << "a screen that holds it: nothing";
    const int low = 500 - 40; // less a title bar
    ASSERT_GT(frame->HeightWithGroupsUnscrolled(), low);
    EXPECT_TRUE(frame->FitToHeight(low));
    EXPECT_LE(frame->HeightWithGroupsUnscrolled(), low);
    EXPECT_TRUE(frame->tabifiedDockWidgets(frame->Group(0)).contains(frame->Group(1)));
    FlushPosted(); // the layout takes its new minimum
    frame->resize(800, low);
    FlushPosted();
    EXPECT_EQ(frame->height(), low);
    EXPECT_TRUE(frame->statusBar()->isVisible());
    EXPECT_LE(frame->statusBar()->geometry().bottom(), low);
    ASSERT_TRUE(frame->ExecuteCommand(ID_VIEW_TREND));
    EXPECT_TRUE(frame->Bar(BarSlot::TrendBar)->isVisible()) << "View > Trend brings the trend view back";
    SaveScreenshot(*frame, "low-screen");
}

TOLVANE_THREADED_SUITE(HelpPages);

// Every page the program asks for is installed beside it, is about the window that asks for it (its title
// names the window as the window names itself), and is reachable from the contents.
TEST(HelpPages, EveryTopicTheProgramOpensHasAPageAboutItsWindow)
{
    const std::pair<unsigned, const char*> topics[] = {
        {CSelectConfigDialog::kHelpTopic, "Select Configuration"},
        {CDataTypeBoxBar::kHelpTopic, "Data Types"},
        {CInputBoxBar::kHelpTopic, "Physical Inputs"},
        {CUsrInputConfigBar::kHelpTopic, "Manual Inputs"},
        {CSplitNightConfig::kHelpTopic, "Decision Assist"},
        {CAlertConfigBar::kHelpTopic, "Alerts"},
        {CMeterConfigBar::kHelpTopic, "Meters"},
        {CConfigPromptSave::kHelpTopic, "Save Configuration"},
        {CLinearChannelDialog::kHelpTopic, "Upper Lower Settings"},
        {CLinearCalDialog::kHelpTopic, "Calibration"},
        {CStepCalDialog::kHelpTopic, "Calibration"},
        {CDefaultPolyBar::kHelpTopic, "Defaults"},
        {CNyxarView::kHelpTopic, "Trace View"},
        {CNyxarView::kPrintHelpTopic, "Print Preview"},
        {CSelectPolygraphDialog::kHelpTopic, "Layouts"},
        {CSavePolygraphDialog::kHelpTopic, "Layouts"},
        {CGeneralOptionsPage::kHelpTopic, "General Options"},
        {CRawdataPreferencesDialog::kHelpTopic, "Trace Window"},
        {CPreferScoringItemHandler::kHelpTopic, "Scoring"},
        {CTimebaseOptionsPage::kHelpTopic, "Timebase Options"},
        {CPatientCalOptsPage::kHelpTopic, "Patient Calibration"},
        {CTechNotesOptsPage::kHelpTopic, "Technician Notes"},
        {CPreferUserItemHandler::kHelpTopic, "User Preferences"},
        {CAnalysisConfigBar::kHelpTopic, "Analysis Settings"},
        {CPropertiesBar::kHelpTopic, "Properties"},
        {CTrendConfigBar::kHelpTopic, "Trend"},
        {CTrendBar::kHelpTopic, "Trend View"},
        {CObsChartConfigBar::kHelpTopic, "Observation Chart"},
        {CObsChartBar::kHelpTopic, "Observation Chart"},
        {CManageObsChartDlg::kHelpTopic, "Manage Observation Charts"},
        {CNewStudyDialog::kHelpTopic, "New Study"},
        {CStudyInformationDialog::kHelpTopic, "Patient Details"},
        {CCloseOptionsDialog::kHelpTopic, "Close Study"},
        {CImpedanceWnd::kHelpTopic, "Impedance"},
        {CBipapDialog::kHelpTopic, "Bi-level Entry"},
        {CTechNoteDialog::kHelpTopic, "Technician Note"},
        {CPolygraphBar::kHelpTopic, "Pane 1"},
        {CSecurityPage::kHelpTopic, "Security Options"},
        {CUsrInputOnlineBar::kHelpTopic, "User Inputs"},
        {CVideoWnd::kHelpTopic, "Video"},
        {CCustomizeDialog::kHelpTopic, "Customize"},
    };
    HelpWindow help;
    help.SetFolder(TOLVANE_HELP_DIR);
    ASSERT_TRUE(help.ShowPage(HelpWindow::kContentsPage));
    const QString contents = help.Browser()->toHtml();
    for (const auto& [topic, window] : topics)
    {
        const std::string page = std::to_string(topic) + ".htm";
        SCOPED_TRACE(page + " for " + window);
        ASSERT_TRUE(help.ShowPage(page));
        EXPECT_TRUE(help.Browser()->documentTitle().contains(QString::fromUtf8(window)))
            << "the page is about it";
        EXPECT_GT(help.Browser()->toPlainText().size(), 120) << "a page that says something";
        EXPECT_TRUE(contents.contains(ToQString(page))) << "the contents link to it";
    }
}

// F1 in each window of a recording, and in each dialog that a page or a command brings up, asks for that
// window's topic, and the page that opens is about the window as it names itself (the page, or a part of it
// under a heading); no "not installed" message comes. The About box opens the contents, the page about the
// program it names.
TEST(HelpPages, F1InEachWindowOpensThePageAboutIt)
{
    TempHome home;
    CDefaultAppServices services;
    services.SetHelpFolder(TOLVANE_HELP_DIR);
    ScopedAppServices serviceScope(services);
    ScriptedModalHandler boxes;
    ScopedModalHandler boxScope(boxes);
    CDataThreadOwner noThread;
    ClassRegistry registry;
    XmlDocument capabilities;
    ASSERT_TRUE(
        capabilities.LoadXml("<CHANNEL><ID>3</ID><TYPE>0</TYPE><NAME>Position</NAME><UNIT>V</UNIT>"
                             "<SAMPLERATE>10</SAMPLERATE><STEPS><STEP>Supine</STEP></STEPS></CHANNEL>"));
    CChannelCapInfo stepInput(capabilities.DocumentElement());
    std::string columnName;
    std::string columnType;
    const std::vector<COLUMN_INFORMATION> columns{{"SpO2", "(none)"}};
    std::vector<DeleteObsChartDlg::SDeletion> deletions;
    struct Case
    {
        unsigned topic; // 0: the contents
        std::function<std::unique_ptr<QWidget>()> make;
        const char* names = nullptr; // what the page names; null: the window's title
    };
    const Case cases[] = {
        {CNewStudyDialog::kHelpTopic, []
         { return std::make_unique<CNewStudyDialog>("TolvanePSG", "TolvanePSG", false, "", "", nullptr); }},
        {CNewStudyDialog::kHelpTopic, [] { return std::make_unique<CSerialWarningDialog>(nullptr); }},
        {CStudyInformationDialog::kHelpTopic,
         [] { return std::make_unique<CStudyInformationDialog>(1, "TolvanePSG", nullptr, nullptr); }},
        {CCloseOptionsDialog::kHelpTopic, [] { return std::make_unique<CCloseOptionsDialog>(0, nullptr); }},
        {CImpedanceWnd::kHelpTopic, [&] { return std::make_unique<CImpedanceOwner>(noThread, nullptr); }},
        {CTechNoteDialog::kHelpTopic, [] { return std::make_unique<CTechNoteDialog>(nullptr, nullptr); }},
        {CBipapDialog::kHelpTopic, [] { return std::make_unique<CBipapDialog>(nullptr); }},
        {CVideoWnd::kHelpTopic, [&] { return std::make_unique<CVideoWnd>(registry, nullptr); }},
        {CManageObsChartDlg::kHelpTopic, [] { return std::make_unique<CManageObsChartDlg>(""); }},
        {CObsChartConfigBar::kHelpTopic,
         [&] { return std::make_unique<CNewObsChartColDlg>(columnName, columnType, nullptr); }},
        {CObsChartConfigBar::kHelpTopic,
         [&] { return std::make_unique<DeleteObsChartDlg>(columns, deletions); }},
        {CStepCalDialog::kHelpTopic,
         [&] {
             return std::make_unique<CStepChannelDialog>(&stepInput, CStepChannelDialog::kModeSteps, nullptr);
         }},
        {CLinearCalDialog::kHelpTopic, [] { return std::make_unique<CCalInternalWarningDialog>(nullptr); }},
        {CConfigPromptSave::kHelpTopic,
         []
         {
             return std::make_unique<CSaveErrorDialog>(
                 ConfigFileBit(0), std::array<std::string, kConfigFileKindCount>{"Adult"}, nullptr);
         }},
        {0, [] { return std::make_unique<CAboutDlg>(nullptr); }, "Tolvane"},
    };
    for (const Case& c : cases)
    {
        const std::unique_ptr<QWidget> window = c.make();
        const QString names = c.names ? QString::fromUtf8(c.names) : window->windowTitle();
        SCOPED_TRACE(FromQString(window->windowTitle()));
        window->show();
        FlushPosted();
        // The key goes where the person's typing goes: the window's focus, else the window.
        PressKey(window->focusWidget() ? window->focusWidget() : window.get(), Qt::Key_F1);
        ASSERT_FALSE(services.HelpCalls().empty());
        EXPECT_EQ(services.HelpCalls().back().command, c.topic ? HH_HELP_CONTEXT : HH_DISPLAY_TOC);
        EXPECT_EQ(services.HelpCalls().back().data, c.topic);
        ASSERT_NE(services.GetHelpWindow(), nullptr);
        EXPECT_EQ(services.GetHelpWindow()->CurrentPage(),
                  c.topic ? std::to_string(c.topic) + ".htm" : std::string(HelpWindow::kContentsPage));
        EXPECT_TRUE(PageNames(*services.GetHelpWindow(), names)) << FromQString(names);
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        services.GetHelpWindow()->hide();
        window->hide();
        boxes.boxes.clear();
    }
}

// Help asked for over a dialog that runs modally, as the program runs it: while the dialog waits, the help
// window takes clicks (its Contents), leaves the dialog uncovered and closes; the closed dialog lets it go.
TEST(HelpPages, HelpOverAModalDialogTakesClicksLeavesTheDialogUncoveredAndCloses)
{
    TempHome home;
    CDefaultAppServices services;
    services.SetHelpFolder(TOLVANE_HELP_DIR);
    ScopedAppServices serviceScope(services);
    CNewStudyDialog dialog("TolvanePSG", "TolvanePSG", false, "", "", nullptr);
    bool ran = false;
    QTimer::singleShot(0, &dialog,
                       [&]
                       {
                           // Whatever is found, the dialog ends: the test never waits on it.
                           const struct Ender
                           {
                               CBCGPDialog& dialog;
                               ~Ender() { dialog.EndDialog(IDCANCEL); }
                           } ender{dialog};
                           ran = true;
                           ASSERT_EQ(QApplication::activeModalWidget(), &dialog) << "the dialog runs modally";
                           PressKey(dialog.focusWidget() ? dialog.focusWidget() : &dialog, Qt::Key_F1);
                           HelpWindow* help = services.GetHelpWindow();
                           ASSERT_NE(help, nullptr);
                           ASSERT_TRUE(help->isVisible());
                           EXPECT_EQ(help->CurrentPage(), "40030.htm");
                           EXPECT_FALSE(help->frameGeometry().intersects(dialog.frameGeometry()))
                               << "the dialog's fields stay uncovered";
                           ClickThroughWindow(help->ContentsButton());
                           EXPECT_EQ(help->CurrentPage(), "index.htm") << "the help window takes the click";
                           ClickThroughWindow(help->CloseButton());
                           EXPECT_FALSE(help->isVisible()) << "the help window closes";
                       });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(ran);
    ASSERT_NE(services.GetHelpWindow(), nullptr);
    ASSERT_NE(services.GetHelpWindow()->windowHandle(), nullptr);
    EXPECT_EQ(services.GetHelpWindow()->windowHandle()->transientParent(), nullptr);
}

// Help asked for in a dialog that a modal dialog opened (Manage Observation Charts' name dialog): once the
// inner dialog closes, the help window passes to the outer one, which waits on, and still takes clicks.
TEST(HelpPages, HelpOverADialogOfADialogStaysUsableOnceTheInnerCloses)
{
    TempHome home;
    CDefaultAppServices services;
    services.SetHelpFolder(TOLVANE_HELP_DIR);
    ScopedAppServices serviceScope(services);
    CManageObsChartDlg outer("");
    CCopyPolyDialog inner(nullptr, &outer);
    inner.SetHelpID(CManageObsChartDlg::kHelpTopic);
    inner.m_strName = QStringLiteral("Night");
    std::string pageAfterClick;
    QWindow* ownerAfterClose = nullptr;
    QTimer::singleShot(0, &outer,
                       [&]
                       {
                           QTimer::singleShot(0, &inner,
                                              [&]
                                              {
                                                  PressKey(inner.focusWidget() ? inner.focusWidget() : &inner,
                                                           Qt::Key_F1);
                                                  inner.EndDialog(IDCANCEL);
                                              });
                           inner.DoModal();
                           // The outer dialog waits on, modal, with the help window open beside it.
                           if (HelpWindow* help = services.GetHelpWindow();
                               help && help->isVisible() && QApplication::activeModalWidget() == &outer)
                           {
                               ownerAfterClose = help->windowHandle()->transientParent();
                               ClickThroughWindow(help->ContentsButton());
                               pageAfterClick = help->CurrentPage();
                           }
                           outer.EndDialog(IDCANCEL);
                       });
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    ASSERT_NE(services.GetHelpWindow(), nullptr);
    EXPECT_EQ(ownerAfterClose, outer.windowHandle()) << "the help window belongs to the dialog still open";
    EXPECT_EQ(pageAfterClick, "index.htm") << "the outer dialog does not block the help window";
    EXPECT_EQ(services.GetHelpWindow()->windowHandle()->transientParent(), nullptr)
        << "with both closed it belongs to none";
}

// F1 on each bar, dock and window that the main window and its menus open asks for its topic, and the page
// that opens is about it.
TEST_F(RoadTest, F1OnEachBarAndWindowOfTheMainWindowOpensThePageAboutIt)
{
    const AcquisitionOn acquisition;
    helpFolder = TOLVANE_HELP_DIR;
    Start();
    frame->show();
    // Runs a command and presses F1 where the person's typing goes in the dialog of that class it opens.
    const auto pressF1InDialogOf = [&](unsigned command, const char* dialogClass)
    {
        bool pressed = false;
        boxes.dialogAnswer = [&](QDialog& dialog)
        {
            if (dialog.inherits(dialogClass))
            {
                PressKey(dialog.focusWidget() ? dialog.focusWidget() : &dialog, Qt::Key_F1);
                pressed = true;
            }
            return IDCANCEL;
        };
        frame->ExecuteCommand(command);
        boxes.dialogAnswer = nullptr;
        EXPECT_TRUE(pressed) << dialogClass;
    };
    struct Case
    {
        unsigned topic;
        const char* names; // what the page names
        std::function<void()> pressF1;
    };
    const Case cases[] = {
        {CPolygraphBar::kHelpTopic, "Pane 1",
         [&]
         {
             auto* pane = dynamic_cast<CTracePaneBar*>(frame->TracePane(0));
             ASSERT_NE(pane, nullptr);
             PressKey(pane->Form()->Grid(), Qt::Key_F1);
         }},
        {CUsrInputOnlineBar::kHelpTopic, "User Inputs",
         [&]
         {
             ASSERT_TRUE(frame->ExecuteCommand(ID_USER_INPUTS));
             auto* inputs = ChildOf<CUsrInputOnlineBar>(*frame);
             ASSERT_NE(inputs, nullptr);
             PressKey(&inputs->Grid(), Qt::Key_F1);
         }},
        {CMeterConfigBar::kHelpTopic, "Meters",
         [&]
         {
             auto* meters = dynamic_cast<CMeterDisplayBar*>(frame->Bar(BarSlot::MeterDisplay));
             ASSERT_NE(meters, nullptr);
             PressKey(meters->Control() ? static_cast<QWidget*>(meters->Control()) : meters, Qt::Key_F1);
         }},
        {CVideoWnd::kHelpTopic, "Video",
         [&]
         {
             ASSERT_TRUE(frame->ExecuteCommand(ID_VIDEO));
             auto* video = ChildOf<CVideoWnd>(*frame);
             ASSERT_NE(video, nullptr);
             PressKey(video, Qt::Key_F1);
         }},
        {CCustomizeDialog::kHelpTopic, "Customize",
         [&]
         {
             ASSERT_TRUE(frame->ExecuteCommand(ID_CUSTOMIZE));
             auto* customize = ChildOf<CCustomizeDialog>(*frame);
             ASSERT_NE(customize, nullptr);
             PressKey(customize->LabelsCheckBox(), Qt::Key_F1);
         }},
        {CNyxarView::kPrintHelpTopic, "Print",
         [&] { pressF1InDialogOf(ID_FILE_PRINT_DIRECT, "QPrintDialog"); }},
        {CNyxarView::kPrintHelpTopic, "Print Preview",
         [&] { pressF1InDialogOf(ID_FILE_PRINT_PREVIEW, "QPrintPreviewDialog"); }},
        {CSecurityPage::kHelpTopic, "Security Options",
         [&]
         {
             boxes.dialogAnswer = [](QDialog& dialog)
             {
                 if (auto* sheet = dynamic_cast<COptionsDialog*>(&dialog))
                     for (int index = 0; index < sheet->GetPageCount(); ++index)
                         if (sheet->GetPage(index) == sheet->SecurityPage() && sheet->SetActivePage(index))
                             PressKey(sheet->Tree(), Qt::Key_F1);
                 return IDCANCEL;
             };
             ASSERT_TRUE(frame->ExecuteCommand(ID_OPTIONS));
             boxes.dialogAnswer = nullptr;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.names);
        const std::size_t before = app.HelpCalls().size();
        c.pressF1();
        ASSERT_EQ(app.HelpCalls().size(), before + 1);
        EXPECT_EQ(app.HelpCalls().back().command, HH_HELP_CONTEXT);
        EXPECT_EQ(app.HelpCalls().back().data, c.topic);
        HelpWindow* help = app.GetHelpWindow();
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->CurrentPage(), std::to_string(c.topic) + ".htm");
        EXPECT_TRUE(PageNames(*help, QString::fromUtf8(c.names)));
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        help->hide();
    }
}

// F1 on the window opens the contents, F1 on a bar its own page, and Search finds pages by their words.
TEST_F(RoadTest, HelpOpensTheInstalledPagesInTheHelpWindow)
{
    helpFolder = TOLVANE_HELP_DIR;
    Start();
    QApplication::setActiveWindow(frame);
    PressKey(frame, Qt::Key_F1);
    HelpWindow* help = app.GetHelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->CurrentPage(), "index.htm");

    help->hide();
    PressKey(&Inputs(), Qt::Key_F1);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->CurrentPage(), "30070.htm") << "the bar's own page";
    SaveScreenshot(*help, "help-physical-inputs");

    ASSERT_TRUE(frame->ExecuteCommand(ID_HELP_SEARCH));
    EXPECT_TRUE(help->Results()->isVisible());
    help->ShowSearch(QStringLiteral("sample rate"));
    EXPECT_GT(help->Results()->count(), 1);
    EXPECT_TRUE(boxes.boxes.empty());

    // A topic without a page is named, and the page shown stays.
    const std::string shown = help->CurrentPage();
    app.ShowHtmlHelp(HH_HELP_CONTEXT, 99999);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("\"99999.htm\""), std::string::npos) << boxes.boxes[0].text;
    EXPECT_EQ(help->CurrentPage(), shown);
}

// File > Exit ends the program whatever else is open: the help window and a floating User Inputs window
// close with the main window, so no window is left to keep the event loop running.
TEST_F(RoadTest, ExitClosesTheHelpWindowAndEveryOtherWindowWithTheMainWindow)
{
    const AcquisitionOn acquisition;
    helpFolder = TOLVANE_HELP_DIR;
    Start();
    frame->show();
    ASSERT_TRUE(frame->ExecuteCommand(ID_HELP_CONTENTS));
    HelpWindow* help = app.GetHelpWindow();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(help->isVisible());
    ASSERT_TRUE(frame->ExecuteCommand(ID_USER_INPUTS));
    auto* inputs = frame->findChild<QDockWidget*>(QStringLiteral("userInputsOnline"));
    ASSERT_NE(inputs, nullptr);
    inputs->setFloating(true);
    ASSERT_TRUE(inputs->isVisible());

    ASSERT_TRUE(frame->ExecuteCommand(ID_APP_EXIT));
    FlushPosted();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(help->isVisible());
    EXPECT_FALSE(inputs->isVisible());
    // The event loop ends when no window is left on screen.
    for (const QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible())
            << FromQString(window->objectName()) << " keeps the program running";
}

// Layouts > Save Trace Layout under a new name: the toolbar lists the new file at once and shows it as the
// current layout, which the configuration's defaults name and the document holds with the panes shown.
TEST_F(RoadTest, ATraceLayoutSavedUnderANewNameBecomesTheCurrentOne)
{
    Start();
    QComboBox* combo = frame->ToolbarCombo(ID_TRACE_LAYOUT_COMBO);
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(frame->ExecuteCommand(ID_ADD_TRACE_PANE));
    for (const char* name : {"Evening", "Late"})
    {
        SaveLayoutAs(ID_SAVE_TRACE_LAYOUT, name);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_TRUE(FileExists(GetConfigurationPath() + name + ".pol.xml")) << name;
        EXPECT_NE(combo->findText(QString::fromUtf8(name)), -1) << name;
        EXPECT_EQ(combo->currentText(), QString::fromUtf8(name));
        EXPECT_EQ(document->GetTraceLayoutName(), name);
        EXPECT_EQ(Defaults().Label(CDefaultPolyBar::IDC_TRACE_LAYOUT)->text(), QString::fromUtf8(name));
        EXPECT_FALSE(frame->Saver().IsTraceLayoutModified()) << name;
        std::int32_t panes = 0;
        ComPtr<IQvCollection> paneList;
        ASSERT_TRUE(document->GetMontage() &&
                    SUCCEEDED(document->GetMontage()->GetTracePanes(paneList.Put())) &&
                    SUCCEEDED(paneList->Count(&panes)));
        EXPECT_EQ(panes, 3) << "the document holds the layout as saved, with the pane added";
    }
    EXPECT_TRUE(ProcessEventsUntil([this] { return frame->isWindowModified(); }))
        << "the configuration names another layout than its file";
}
} // namespace
