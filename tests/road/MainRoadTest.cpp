// The editor's main road, end to end, in the real program: first start, open and save, failed saves and
// the order in which the bars hear the document.
#include "tests/road/RoadFixture.h"

#include "shell/InstanceChecker.h"
#include "tests/testmain/FileSizeLimit.h"
#include "tests/testmain/LogCapture.h"

#include "grid/DragInfo.h"
#include "grid/GridMessages.h"
#include "platform/ui/ColourButton.h"
#include "platform/ui/PropertyGrid.h"
#include "recording/ChannelList.h"
#include "shell/NyxarView.h"
#include "shell/SaveErrorDialog.h"
#include "shell/SavePolygraphDialog.h"
#include "shell/SelectConfigDialog.h"
#include "shell/TrendConfigPageBar.h"
#include "shell/ViewDisplay.h"
#include "trends/TrendConfigBar.h"
#include "trends/TrendCtrl.h"
#include "trends/TrendLayout.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <QStatusBar>
#include <QStatusTipEvent>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int kInputNameColumn = 1;
constexpr int kInputRateColumn = 3;
constexpr int kInputRange = 4;
constexpr int kDataTypeRate = 2;
constexpr int kAlertInput = 0;
constexpr int kAlertText = 2;

// An entry of a cell's list other than the one the cell shows.
std::string OtherChoice(CALXGridCtrl& grid, int column, int row)
{
    const std::vector<std::string> items = ListItems(grid, column, row);
    const std::string shown = CellText(grid, column, row);
    for (const std::string& item : items)
        if (item != shown)
            return item;
    ADD_FAILURE() << "only \"" << shown << "\" to choose in column " << column << ", row " << row;
    return shown;
}

// Sets a row of the user-inputs bar's properties as the person's edit does.
void SetProperty(CUsrInputConfigBar& bar, int row, const std::string& value)
{
    PropertyItem* item = bar.Properties().GetProperty(row);
    ASSERT_NE(item, nullptr) << row;
    item->SetValue(ToQString(value));
    bar.OnPropertyChanged(bar.Properties(), *item);
    FlushPosted();
}

std::vector<SHeard> OnlyCodes(const std::vector<SHeard>& heard, std::initializer_list<int> codes)
{
    std::vector<SHeard> kept;
    for (const SHeard& h : heard)
        if (std::find(codes.begin(), codes.end(), h.code) != codes.end())
            kept.push_back(h);
    return kept;
}

// One pass of a code over every registered notifier but the sender, in registration order.
std::vector<SHeard> Pass(int code, std::size_t count, std::size_t sender = SIZE_MAX)
{
    std::vector<SHeard> pass;
    for (std::size_t position = 0; position < count; ++position)
        if (position != sender)
            pass.push_back({position, code});
    return pass;
}

std::string Printed(const std::vector<SHeard>& heard)
{
    std::string text;
    for (const SHeard& h : heard)
        text += std::to_string(h.code) + "@" + std::to_string(h.position) + " ";
    return text;
}

TEST_F(RoadTest, AFirstStartOnAnEmptyDataFolderIsConnectedToTheAmplifierWithTheDefaultConfiguration)
{
    ASSERT_FALSE(std::filesystem::exists(GetConfigurationPath())) << "a fresh data folder";
    Start();
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    EXPECT_EQ(app.GetDriverName(), kBuiltInDriverName);
    EXPECT_TRUE(document->IsConnected());
    EXPECT_EQ(document->GetConfigurationPath(), "");
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(frame->Group(0)->isVisible());
    EXPECT_EQ(frame->GetToolbarState(), document->GetState());
    // No file: the device's own inputs and no data types yet; nothing to save.
    EXPECT_EQ(DataTypes().Grid().RowCount(), 0);
    EXPECT_FALSE(CellText(Inputs().Grid(), kInputNameColumn, 0).empty());
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));
    EXPECT_TRUE(std::filesystem::is_directory(GetConfigurationPath())) << GetConfigurationPath();
    // The device reports itself connected, then configured once its channels are ready: the title names
    // the device after either report, the status line follows the state.
    ASSERT_TRUE(
        ProcessEventsUntil([this] { return document->GetState() == CNyxarDoc::kStateConfigured; }, 20000))
        << "state " << document->GetState();
    EXPECT_EQ(FromQString(frame->windowTitle()), "Tolvane simulated sleep-study amplifier[*] - Tolvane");
    EXPECT_EQ(frame->GetToolbarState(), CNyxarDoc::kStateConfigured);
    EXPECT_EQ(frame->GetToolbarText(0), "Patient: ");
    EXPECT_EQ(FromQString(frame->statusBar()->currentMessage()), "Ready");
    // A command's tip shows while the pointer is on it; leaving it brings the idle message back.
    for (const char* tip : {"Open an existing configuration", ""})
    {
        QStatusTipEvent shown{QString::fromUtf8(tip)};
        QApplication::sendEvent(frame, &shown);
        EXPECT_EQ(FromQString(frame->statusBar()->currentMessage()), *tip ? tip : "Ready");
    }
    const QLabel& statusLine = *frame->StatusLine();
    EXPECT_TRUE(statusLine.isVisible());
    EXPECT_EQ(FromQString(statusLine.text()), "Not Recording");
    EXPECT_EQ(statusLine.palette().color(QPalette::Window), QColor(255, 164, 164));
    Screenshot("first-start");

    // The first program on the data home can be found by a later start (which is not refused), until it ends.
    EXPECT_TRUE(CInstanceChecker().PreviousInstanceRunning());
    app.ExitInstance();
    EXPECT_FALSE(CInstanceChecker().PreviousInstanceRunning());
}

TEST_F(RoadTest, AComponentsFolderWithoutADeviceDriverIsNamedOnceInTheStatusBarAndTheLog)
{
    // The folder holds the other modules but no driver: what a program built without its driver finds.
    const std::string folder = home.Path() + "components/";
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(TOLVANE_COMPONENTS_DIR))
        if (entry.path().filename() != std::filesystem::path(TOLVANE_SIMDEVICE_MODULE).filename())
            std::filesystem::copy_file(entry.path(), folder + entry.path().filename().string());
    LogCapture log;
    SStartupServices services;
    services.componentsFolder = folder;
    services.helpFolder = home.Path() + "help/";
    ASSERT_TRUE(app.InitInstance({}, services));
    frame = app.GetMainFrame();
    ASSERT_NE(frame, nullptr);
    FlushPosted();

    const std::string told = "No device driver was found in the components folder \"" + folder +
                             "\": Tolvane runs without a device.";
    // The bar shows the notice whole, or, where the folder's path is too long for it, shortened with its
    // whole text as the bar's tip.
    const auto shown = [&]
    {
        const std::string message = FromQString(frame->statusBar()->currentMessage());
        const std::string tip = FromQString(frame->statusBar()->toolTip());
        if (tip.empty())
            return message;
        EXPECT_TRUE(message.ends_with("\u2026")) << message;
        EXPECT_EQ(tip.rfind(message.substr(0, message.size() - 3), 0), 0u) << message;
        return tip;
    };
    EXPECT_EQ(shown(), told);
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, told), 1);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    // A command's tip passes; the notice comes back as the idle message.
    QStatusTipEvent tip{QStringLiteral("Open an existing configuration")};
    QApplication::sendEvent(frame, &tip);
    QStatusTipEvent left{QString()};
    QApplication::sendEvent(frame, &left);
    EXPECT_EQ(shown(), told);
}

TEST_F(RoadTest, ANewConfigurationForTheHomeRecorderIsEditedSavedAndReopenedAsSaved)
{
    Start();
    const std::string recorder = "Tolvane simulated home sleep-test recorder";
    boxes.dialogAnswer = [&](QDialog& shown)
    {
        auto* device = dynamic_cast<CSelectDeviceDlg*>(&shown);
        if (!device)
            return IDCANCEL;
        QComboBox& combo = *device->DeviceCombo();
        combo.setCurrentIndex(combo.findText(ToQString(recorder)));
        emit combo.activated(combo.currentIndex());
        SaveScreenshot(shown, "road-new-pick-device");
        static_cast<QPushButton*>(device->GetDlgItem(IDOK))->click();
        return shown.result();
    };
    heard.clear();
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_CONFIGURATION));
    boxes.dialogAnswer = nullptr;
    EXPECT_EQ(app.GetDriverName(), "TolvaneHST");
    ASSERT_TRUE(ProcessEventsUntil([this] { return Heard(DN_DEVICE_CONNECTED); }, 20000));
    FlushPosted();
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    // The storage rates follow the recorder's inputs at once, before any edit.
    for (int format = 0; format < 3; ++format)
        EXPECT_NE(FromQString(Defaults().Label(CDefaultPolyBar::IDC_RATE_FIRST + format)->text()),
                  "0 Mb per Hour")
            << format;

    // A data type at a rate of its own; the first input renamed, at another rate and range.
    DataTypes().Grid().OnAddDataType();
    const std::string rate = OtherChoice(DataTypes().Grid(), kDataTypeRate, 0);
    ChooseInCell(DataTypes().Grid(), kDataTypeRate, 0, rate);
    const std::string dataTypeName = CellText(DataTypes().Grid(), 0, 0);
    Screenshot("new-recorder-data-type", BarSlot::DataTypes);
    CPhysInputCtrl& inputs = Inputs().Grid();
    TypeIntoCell(inputs, kInputNameColumn, 0, "Nasal flow");
    const std::string inputRate = OtherChoice(inputs, kInputRateColumn, 0);
    ChooseInCell(inputs, kInputRateColumn, 0, inputRate);
    const std::string inputRange = OtherChoice(inputs, kInputRange, 0);
    ChooseInCell(inputs, kInputRange, 0, inputRange);
    ASSERT_EQ(CellText(inputs, kInputRateColumn, 0), inputRate);
    ASSERT_EQ(CellText(inputs, kInputRange, 0), inputRange);
    Screenshot("new-recorder-inputs");

    // A user input with its limits, and an alert on the oxygen saturation.
    CUsrInputConfigCtrl& userInputs = UserInputs().Grid();
    userInputs.InsertUserInput(0);
    TypeIntoCell(userInputs, 0, 0, "Mask pressure");
    ASSERT_TRUE(userInputs.SetCurrentDataCell(1, 0));
    FlushPosted();
    ASSERT_EQ(UserInputs().ShownInput(), userInputs.GetUserInput(0));
    SetProperty(UserInputs(), 0, "20"); // upper limit
    SetProperty(UserInputs(), 3, "cmH2O");
    ASSERT_TRUE(userInputs.GetUserInput(0)->IsValid());
    Screenshot("new-recorder-user-input", BarSlot::UserInputs);
    CAlertGridCtrl& alerts = Alerts().Grid();
    alerts.SetContextRow(0);
    alerts.OnCommand(CAlertGridCtrl::ID_INSERT_ALERT);
    ASSERT_EQ(alerts.GetAlertCount(), 1);
    ChooseInCell(alerts, kAlertInput, 0, "SpO2");
    TypeIntoCell(alerts, kAlertText, 0, "Desaturation");
    Screenshot("new-recorder-alert", BarSlot::Alerts);

    // The other scoring mode.
    QComboBox& mode = *Defaults().Combo(CDefaultPolyBar::IDC_SCORING_MODE);
    const int scoring = mode.currentIndex() == 0 ? 1 : 0;
    mode.setCurrentIndex(scoring);
    const std::string scoringText = FromQString(mode.currentText());
    Screenshot("new-recorder-scoring", BarSlot::Defaults);

    SaveAs("Home");
    const std::string path = GetConfigurationPath() + "Home.xml";
    const std::string saved = ReadWholeFile(path);
    EXPECT_NE(saved.find("<ID>TolvaneHST</ID>"), std::string::npos) << saved;
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));

    document->NewConfiguration();
    FlushPosted();
    EXPECT_EQ(DataTypes().Grid().RowCount(), 0);
    EXPECT_EQ(userInputs.RowCount(), 0);
    EXPECT_EQ(alerts.GetAlertCount(), 0);
    EXPECT_NE(CellText(inputs, kInputNameColumn, 0), "Nasal flow");
    EXPECT_NE(mode.currentIndex(), scoring);
    Screenshot("new-recorder-closed");
    Open(path);
    ASSERT_EQ(DataTypes().Grid().RowCount(), 1);
    EXPECT_EQ(CellText(DataTypes().Grid(), 0, 0), dataTypeName);
    EXPECT_EQ(CellText(DataTypes().Grid(), kDataTypeRate, 0), rate);
    EXPECT_EQ(CellText(inputs, kInputNameColumn, 0), "Nasal flow");
    EXPECT_EQ(CellText(inputs, kInputRateColumn, 0), inputRate);
    EXPECT_EQ(CellText(inputs, kInputRange, 0), inputRange);
    ASSERT_EQ(userInputs.RowCount(), 1);
    const CUsrInpSetting& userInput = *userInputs.GetUserInput(0);
    EXPECT_EQ(userInput.GetName(), "Mask pressure");
    EXPECT_EQ(userInput.GetUpper(), 20.0f);
    EXPECT_EQ(userInput.GetUnit(), "cmH2O");
    ASSERT_EQ(alerts.GetAlertCount(), 1);
    EXPECT_EQ(CellText(alerts, kAlertInput, 0), "SpO2");
    EXPECT_EQ(CellText(alerts, kAlertText, 0), "Desaturation");
    EXPECT_EQ(FromQString(mode.currentText()), scoringText);
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));
    Screenshot("new-recorder-reopened", BarSlot::DataTypes);
}

TEST_F(RoadTest, AnInputDroppedOnATracePaneBecomesATraceSavedWithTheTraceLayout)
{
    Start();
    SaveAs("Adult");
    Open(GetConfigurationPath() + "Adult.xml");
    const std::string input = CellText(Inputs().Grid(), kInputNameColumn, 0);
    ASSERT_FALSE(input.empty());
    // The drag as the inputs grid fills it, dropped on the first row of pane 1.
    SDragInfo drag;
    drag.m_kind = 0;
    drag.m_keyFlags = MouseKey::LeftButton;
    drag.m_sourceHandle = 0; // the first input's id
    drag.m_text = ToQString(input);
    drag.m_paneIndex = 0;
    drag.m_rowIndex = 0;
    frame->ApplyPaneEdit(&drag);
    FlushPosted();
    ASSERT_TRUE(frame->IsCommandEnabled(ID_FILE_SAVE)) << "the trace layout is modified";
    Screenshot("input-dropped-on-pane", BarSlot::PhysicalInputs);

    boxes.dialogAnswer = [](QDialog& dialog)
    {
        if (!dynamic_cast<CConfigPromptSave*>(&dialog))
            return IDCANCEL;
        SetPromptKind(dialog, 0, false, "");
        SetPromptKind(dialog, 1, true, "Night");
        SetPromptKind(dialog, 2, false, "");
        SetPromptKind(dialog, 3, false, "");
        return PressButton(dialog, CConfigPromptSave::IDC_SAVE_SELECTED);
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE_AS));
    boxes.dialogAnswer = nullptr;
    Screenshot("trace-layout-saved");
    std::string layout;
    std::string files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path()))
    {
        files += entry.path().string() + "\n";
        if (entry.path().filename().string().starts_with("Night"))
            layout = ReadWholeFile(entry.path().string());
    }
    ASSERT_FALSE(layout.empty()) << "no trace layout was written; dialogs " << boxes.dialogs.size() << "\n"
                                 << files;
    EXPECT_NE(layout.find(input), std::string::npos) << layout;
}

TEST_F(RoadTest, AnOpenedConfigurationSavesByteForByteAndOneEditChangesOnlyItsElement)
{
    Start();
    SaveAs("Adult");
    const std::string path = GetConfigurationPath() + "Adult.xml";
    const std::string original = ReadWholeFile(path);
    ASSERT_FALSE(original.empty()) << path;

    Open(path);
    Screenshot("opened");
    boxes.boxAnswers = {IDYES}; // "A file with that name already exists.  Continue anyway?"
    SaveAs("Adult");
    EXPECT_EQ(ReadWholeFile(path), original);
    Screenshot("saved-unchanged");

    const std::string oldName = CellText(Inputs().Grid(), kInputNameColumn, 0);
    TypeIntoCell(Inputs().Grid(), kInputNameColumn, 0, "Frontal");
    ASSERT_TRUE(frame->IsCommandEnabled(ID_FILE_SAVE));
    Screenshot("edited");
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));
    std::string expected = original;
    const std::size_t name = expected.find("<NAME>" + oldName + "</NAME>", expected.find("<CHANNELS>"));
    ASSERT_NE(name, std::string::npos);
    expected.replace(name + 6, oldName.size(), "Frontal");
    EXPECT_EQ(ReadWholeFile(path), expected);

    Open(path);
    EXPECT_EQ(CellText(Inputs().Grid(), kInputNameColumn, 0), "Frontal");
    Screenshot("reopened-after-edit");
}

// The alerts slot's section writer, which writes the section as the file held it until it is made to
// fail.
class CFailingSectionBar : public CDockingBar, public IConfigSectionWriter
{
public:
    CFailingSectionBar(CMainFrame& frame, const bool& fail, int id, const std::string& caption, BarKind kind,
                       QSize size)
        : CDockingBar(id, caption, kind, size), m_frame(frame), m_fail(fail)
    {
    }
    HRESULT SaveSection(ConfigSection section, XmlDocument& document, XmlNode element) override
    {
        return m_fail ? E_FAIL
                      : m_frame.Saver().ConfigWriter().PassThrough().SaveSection(section, document, element);
    }
    bool IsSectionModified() const override { return false; }
    void SetSectionModified(bool) override {}

private:
    CMainFrame& m_frame;
    const bool& m_fail;
};

// Makes a folder refuse new files while it lives: read-only for an ordinary user; immutable for root, whom
// permissions do not stop.
class CReadOnlyFolder
{
public:
    explicit CReadOnlyFolder(const std::string& folder) : m_folder(folder)
    {
        if (::geteuid() != 0)
        {
            m_made = ::chmod(folder.c_str(), 0555) == 0;
            return;
        }
        m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        m_made = m_fd >= 0 && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                 ::ioctl(m_fd, FS_IOC_SETFLAGS, &(flags |= FS_IMMUTABLE_FL)) == 0;
    }
    ~CReadOnlyFolder()
    {
        if (m_fd >= 0)
        {
            int flags = 0;
            if (::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0)
            {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
            }
            ::close(m_fd);
        }
        else
            ::chmod(m_folder.c_str(), 0755);
    }
    bool Made() const { return m_made; }

private:
    std::string m_folder;
    int m_fd = -1;
    bool m_made = false;
};

TEST_F(RoadTest, AFailedSaveKeepsTheOldFileTellsThePersonAndKeepsTheEdits)
{
    bool failAlerts = false;
    const CMainFrame::BarFactory editorBars = CMainFrame::GetBarFactory();
    CMainFrame::SetBarFactory(
        [&](CMainFrame& frame, BarSlot slot, int id, const std::string& caption, BarKind kind,
            QSize size) -> CDockingBar*
        {
            if (slot == BarSlot::Alerts)
                return new CFailingSectionBar(frame, failAlerts, id, caption, kind, size);
            return editorBars(frame, slot, id, caption, kind, size);
        });
    Start();
    SaveAs("Adult");
    const std::string folder = GetConfigurationPath();
    const std::string path = folder + "Adult.xml";
    Open(path);
    const std::string original = ReadWholeFile(path);
    ASSERT_FALSE(original.empty());
    TypeIntoCell(Inputs().Grid(), kInputNameColumn, 0, "Frontal");
    ASSERT_TRUE(frame->IsCommandEnabled(ID_FILE_SAVE));

    const auto saveInProcess = [&](const std::string& screenshot)
    {
        // The list of files not saved, then the prompt to try again under another name: cancelled.
        bool told = false;
        boxes.dialogAnswer = [&](QDialog& dialog)
        {
            if (dynamic_cast<CConfigPromptSave*>(&dialog))
                return IDCANCEL;
            told = dynamic_cast<CSaveErrorDialog*>(&dialog) != nullptr;
            if (!screenshot.empty())
                SaveScreenshot(dialog, screenshot);
            return IDOK;
        };
        frame->ExecuteCommand(ID_FILE_SAVE);
        boxes.dialogAnswer = nullptr;
        EXPECT_TRUE(told) << "the person is told";
        EXPECT_TRUE(frame->IsCommandEnabled(ID_FILE_SAVE));
        EXPECT_TRUE(Inputs().IsModified());
        EXPECT_EQ(ReadWholeFile(path), original);
        EXPECT_EQ(CellText(Inputs().Grid(), kInputNameColumn, 0), "Frontal");
    };
    {
        SCOPED_TRACE("a section writer fails");
        failAlerts = true;
        saveInProcess("road-save-failed-section");
        failAlerts = false;
    }
    {
        SCOPED_TRACE("read-only folder");
        CReadOnlyFolder readOnly(folder);
        ASSERT_TRUE(readOnly.Made()) << "the file system cannot make a folder read-only for this user";
        saveInProcess("road-save-failed-read-only");
    }
    {
        SCOPED_TRACE("full disk: writes beyond a file-size limit fail, also for root");
        const ScopedFileSizeLimit fullDisk(64);
        ASSERT_TRUE(fullDisk.IsSet());
        saveInProcess(""); // no picture: it could not be written either
    }
    {
        SCOPED_TRACE("after all that the save goes through");
        frame->ExecuteCommand(ID_FILE_SAVE);
        EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));
        EXPECT_NE(ReadWholeFile(path).find("<NAME>Frontal</NAME>"), std::string::npos);
    }
}

// View Configuration > Trend: graphs inserted through the grid's menu, their inputs, sizes, settings and
// the view's colours chosen, the layout saved under a name, listed, changed and chosen again, a save into
// a folder that takes no files refused with the edits kept, and the close offering the layout. The live
// traces keep moving all along.
TEST_F(RoadTest, ATrendLayoutIsBuiltOnItsPageSavedListedAndChosenAgain)
{
    // The device's own configuration, saved: its default trace layout shows the live data.
    Start();
    SaveAs("Adult");
    const std::string folder = GetConfigurationPath();
    auto* view = dynamic_cast<CNyxarView*>(frame->centralWidget());
    ASSERT_NE(view, nullptr);
    auto* display = dynamic_cast<CViewDisplay*>(&view->Display());
    ASSERT_NE(display, nullptr);
    const auto tracesMove = [display]
    {
        const int until = display->GetCurrentTime() + 4;
        return ProcessEventsUntil([&] { return display->GetCurrentTime() >= until; }, 20000);
    };
    frame->Group(1)->show();
    frame->Group(1)->GetOutlookBar()->SetCurrentPage(frame->Bar(BarSlot::TrendConfig));
    CTrendConfigBar& page = *dynamic_cast<CTrendConfigPageBar&>(*frame->Bar(BarSlot::TrendConfig)).Page();
    CTrendCtrl& grid = *page.Grid();
    ASSERT_TRUE(page.isVisible());

    // Three graphs through the grid's menu, each below the last row.
    AddTrendRows(grid, 3);
    ASSERT_EQ(grid.GetGraphCount(), 3);
    ChooseInCell(grid, 0, 0, "Hypnogram");
    const std::vector<std::string> offered = grid.InputCandidates(1);
    ASSERT_FALSE(offered.empty());
    const std::string channel = offered.front();
    ASSERT_NE(channel, "Hypnogram") << "the amplifier offers a channel";
    ChooseInCell(grid, 0, 1, channel);
    ChooseInCell(grid, 0, 2, "Obstructive Apnea");
    TypeIntoCell(grid, 1, 0, "2.5");
    ASSERT_TRUE(grid.SetCurrentDataCell(1, 1));
    FlushPosted();
    PropertyItem* upper = page.Properties()->GetProperty(1);
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->GetName(), QStringLiteral("Upper"));
    upper->SetValue(QStringLiteral("42"));
    emit page.Properties()->propertyChanged(upper);
    FlushPosted();
    ColourButton* background = page.ColourButtonOf(CTrendConfigBar::kBackgroundColourId);
    background->ShowPopup();
    background->Popup()->Swatches().back()->click();
    FlushPosted();
    EXPECT_TRUE(frame->IsAnyFileModified());
    EXPECT_TRUE(tracesMove());
    // View > Recording Configuration closes that group: the Trend page takes the window's left side.
    const auto pageScreenshot = [&](const std::string& name)
    {
        EXPECT_TRUE(frame->ExecuteCommand(ID_VIEW_RECORDING_CONFIGURATION));
        FlushPosted();
        SaveScreenshot(*frame, name);
        EXPECT_TRUE(frame->ExecuteCommand(ID_VIEW_RECORDING_CONFIGURATION));
    };
    pageScreenshot("road-trend-page");

    // Layouts > Save Trend Layout as "Night".
    const auto saveAs = [&](const std::string& name) { SaveTrendLayoutAs(name); };
    saveAs("Night");
    const std::string saved = ReadWholeFile(folder + "Night.tnd.xml");
    EXPECT_NE(saved.find("<GRAPH><TYPE>HYP</TYPE><SIZE>2.5</SIZE></GRAPH><GRAPH><TYPE>CHN</TYPE>"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("<ID>" + channel + "</ID><UPPER>42.00</UPPER>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<TYPE>EVT</TYPE><SIZE>1</SIZE><COLOUR>8421504</COLOUR><ID>2</ID>"),
              std::string::npos);
    EXPECT_NE(saved.find("<BACKGROUNDCOLOUR>" + std::to_string(background->GetColour()) + "<"),
              std::string::npos);
    EXPECT_FALSE(frame->IsAnyFileModified());
    QComboBox* combo = frame->ToolbarCombo(ID_TREND_LAYOUT_COMBO);
    ASSERT_NE(combo, nullptr);
    const int listed = combo->findText(QStringLiteral("Night"));
    ASSERT_NE(listed, -1);

    // An edit, then the layout chosen in the combo box: the page shows the file again.
    grid.SetMenuRunner([](QMenu& menu, QPoint) { return menu.actions().back(); });
    int firstRow = 0;
    while (firstRow < grid.height() && grid.DataRowAt(QPoint(5, firstRow)) != 0)
        ++firstRow;
    grid.OnContextMenu(QPoint(5, firstRow + 2), QPoint());
    FlushPosted();
    ASSERT_EQ(grid.GetGraphCount(), 2);
    combo->setCurrentIndex(listed);
    emit combo->activated(listed);
    FlushPosted();
    ASSERT_EQ(grid.GetGraphCount(), 3);
    EXPECT_EQ(grid.GetGraph(0)->GetName(), "Hypnogram");
    EXPECT_FLOAT_EQ(grid.GetGraph(0)->GetSize(), 2.5f);
    EXPECT_EQ(grid.GetGraph(1)->GetName(), channel);
    EXPECT_FLOAT_EQ(grid.GetGraph(1)->GetUpper(), 42);
    EXPECT_FALSE(page.IsModified()) << "the configuration, which names its trend layout, is what changed";
    EXPECT_TRUE(tracesMove());
    pageScreenshot("road-trend-chosen-again");

    // The document holds the chosen layout as the trend view uses it: a graph per row, and the label column's
    // width, which the first save did not write, at its default; the next save writes it.
    const std::shared_ptr<CTrendLayout> layout = document->GetTrendLayout();
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->GetGraphCount(), 3);
    EXPECT_EQ(layout->GetGraph(0)->GetKind(), TREND_KIND_HYPNOGRAM);
    EXPECT_EQ(layout->GetGraph(0)->GetSize(), 2.5f);
    EXPECT_EQ(layout->GetGraph(2)->GetKind(), TREND_KIND_EVENT);
    EXPECT_EQ(layout->GetLabelWidth(), 85);
    EXPECT_EQ(saved.find("LABELWIDTH"), std::string::npos);
    boxes.boxAnswers.push_back(IDYES); // "A file with that name already exists.  Continue anyway?"
    saveAs("Night");
    EXPECT_EQ(boxes.boxes.back().text, "A file with that name already exists.  Continue anyway?");
    EXPECT_NE(ReadWholeFile(folder + "Night.tnd.xml").find("<LABELWIDTH>85</LABELWIDTH><GRAPHS>"),
              std::string::npos);
    EXPECT_TRUE(tracesMove());

    // A folder that takes no files: the person is told and the edit stays.
    page.GridMarkersCheck()->click();
    {
        CReadOnlyFolder readOnly(folder);
        ASSERT_TRUE(readOnly.Made());
        const std::size_t before = boxes.boxes.size();
        saveAs("Day");
        ASSERT_EQ(boxes.boxes.size(), before + 1);
        EXPECT_EQ(boxes.boxes.back().text, "Failed to save the trend configuration.");
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "Day.tnd.xml"));
    EXPECT_TRUE(page.IsModified());
    EXPECT_TRUE(tracesMove());

    // Closing offers the trend layout; cancelling keeps the window.
    std::vector<bool> offered_;
    boxes.dialogAnswer = [&offered_](QDialog& dialog)
    {
        if (auto* prompt = dynamic_cast<CConfigPromptSave*>(&dialog))
            for (int kind = 0; kind < 4; ++kind)
                offered_.push_back(
                    static_cast<QCheckBox*>(prompt->GetDlgItem(CConfigPromptSave::IDC_CHECK_FIRST + kind))
                        ->isChecked());
        return IDCANCEL;
    };
    frame->close();
    boxes.dialogAnswer = nullptr;
    ASSERT_EQ(offered_.size(), 4u);
    EXPECT_TRUE(offered_[2]) << "the trend layout";
    EXPECT_TRUE(frame->isVisible());
}

TEST_F(RoadTest, OpenNewDataTypeEditsAndScoringChangesReachEveryBarInRegistrationOrder)
{
    Start();
    const CNotifierRegistry& registry = document->Notifiers();
    const std::vector<CToolBarNotifier*> expectedOrder = {
        frame->Bar(BarSlot::AnalysisSettings), frame->Bar(BarSlot::UserInputs),
        frame->Bar(BarSlot::Defaults),         frame->Bar(BarSlot::DecisionAssist),
        frame->Bar(BarSlot::Alerts),           frame->Bar(BarSlot::ObsChartConfig),
        frame->Bar(BarSlot::TrendBar),         frame->Bar(BarSlot::PhysicalInputs),
        frame->Bar(BarSlot::DataTypes),        frame->Group(1),
        frame->Bar(BarSlot::TrendConfig),      frame->Bar(BarSlot::MeterConfig),
        frame->TracePane(0)->Notifier(),       frame->Bar(BarSlot::MeterDisplay),
        frame->Bar(BarSlot::ObsChart)};
    // The bars, the sections kept from the file, then the second pane of the default trace layout.
    ASSERT_EQ(registry.Count(), expectedOrder.size() + 2);
    for (std::size_t i = 0; i < expectedOrder.size(); ++i)
        EXPECT_EQ(registry.At(i), expectedOrder[i]) << i;
    ASSERT_NE(frame->TracePane(1), nullptr);
    EXPECT_EQ(registry.At(registry.Count() - 1), frame->TracePane(1)->Notifier());
    std::size_t count = registry.Count();
    const std::size_t dataTypes = 8;
    const std::size_t defaults = 2;

    SaveAs("Adult");
    Open(GetConfigurationPath() + "Adult.xml");
    {
        SCOPED_TRACE("Open: loading, answered by the data types at their turn, then loaded");
        std::vector<SHeard> expected;
        for (std::size_t p = 0; p <= dataTypes; ++p)
            expected.push_back({p, DN_CONFIG_LOADING});
        const std::vector<SHeard> typesLoaded = Pass(DN_DATA_TYPES_LOADED, count);
        expected.insert(expected.end(), typesLoaded.begin(), typesLoaded.end());
        for (std::size_t p = dataTypes + 1; p < count; ++p)
            expected.push_back({p, DN_CONFIG_LOADING});
        const std::vector<SHeard> loaded = Pass(DN_CONFIG_LOADED, count);
        expected.insert(expected.end(), loaded.begin(), loaded.end());
        const std::vector<SHeard> got =
            OnlyCodes(heard, {DN_CONFIG_LOADING, DN_DATA_TYPES_LOADED, DN_CONFIG_LOADED});
        EXPECT_EQ(got, expected) << Printed(got);
        Screenshot("order-opened", BarSlot::DataTypes);
    }
    {
        SCOPED_TRACE("data-type edits: every bar hears each, the data types too");
        heard.clear();
        DataTypes().Grid().OnAddDataType();
        FlushPosted();
        std::vector<SHeard> got = OnlyCodes(heard, {DN_DATA_TYPES_EDITED});
        EXPECT_EQ(got, Pass(DN_DATA_TYPES_EDITED, count)) << Printed(got);

        heard.clear();
        const std::vector<std::string> rates = ListItems(DataTypes().Grid(), kDataTypeRate, 0);
        const std::string rate = CellText(DataTypes().Grid(), kDataTypeRate, 0);
        ASSERT_GE(rates.size(), 2u);
        ChooseInCell(DataTypes().Grid(), kDataTypeRate, 0, rates[0] == rate ? rates[1] : rates[0]);
        FlushPosted();
        got = OnlyCodes(heard, {DN_DATA_TYPES_EDITED});
        EXPECT_EQ(got, Pass(DN_DATA_TYPES_EDITED, count)) << Printed(got);
        EXPECT_TRUE(frame->IsCommandEnabled(ID_FILE_SAVE));
        Screenshot("order-data-types-edited", BarSlot::DataTypes);
    }
    {
        SCOPED_TRACE(
            "scoring change: every bar but the defaults hears it, after the channel list has the mode");
        heard.clear();
        QComboBox& mode = *Defaults().Combo(CDefaultPolyBar::IDC_SCORING_MODE);
        const int next = mode.currentIndex() == 0 ? 1 : 0;
        int modeHeard = -1;
        whenHeard = [&](int code)
        {
            // What the bars find in the shared channel list when they hear of the change.
            if (code == DN_SCORING_MODE_CHANGED && modeHeard < 0)
                modeHeard = document->GetChannelList()->m_scoringMode;
        };
        ASSERT_NE(document->GetChannelList()->m_scoringMode, next)
            << "the list is up to date before the change";
        mode.setCurrentIndex(next);
        FlushPosted();
        const std::vector<SHeard> got = OnlyCodes(heard, {DN_SCORING_MODE_CHANGED});
        EXPECT_EQ(got, Pass(DN_SCORING_MODE_CHANGED, count, defaults)) << Printed(got);
        whenHeard = nullptr;
        EXPECT_EQ(modeHeard, next);
        EXPECT_TRUE(frame->IsCommandEnabled(ID_FILE_SAVE));
        Screenshot("order-scoring-changed", BarSlot::Defaults);
    }
    {
        SCOPED_TRACE("New: the configuration is closed for every bar");
        heard.clear();
        boxes.boxAnswers = {IDNO}; // do not save the edit
        // The default layout's further pane goes before the broadcast, and comes back when the device
        // reports itself configured again, at its own pace: the pass is over what was registered then.
        count = 0;
        whenHeard = [&](int code)
        {
            if (code == DN_CONFIG_CLOSED && count == 0)
                count = registry.Count();
        };
        document->NewConfiguration();
        FlushPosted();
        whenHeard = nullptr;
        const std::vector<SHeard> got = OnlyCodes(heard, {DN_CONFIG_CLOSED});
        EXPECT_EQ(got, Pass(DN_CONFIG_CLOSED, count)) << Printed(got);
        EXPECT_EQ(DataTypes().Grid().RowCount(), 0);
        Screenshot("order-new", BarSlot::DataTypes);
    }
}
} // namespace
