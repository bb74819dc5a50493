// The acquisition menu of the main window: shown only on request, and its commands' rules.
#include "shell/AcquisitionCommands.h"
#include "acquisition/BipapDialog.h"
#include "acquisition/CloseOptionsDialog.h"
#include "acquisition/ConfigPromptSave.h"
#include "acquisition/ImpedanceWnd.h"
#include "acquisition/NewStudyDialog.h"
#include "acquisition/TechNoteDialog.h"
#include "acquisition/VideoWnd.h"
#include "components/interfaces/Montage.h"
#include "components/interfaces/StudyStore.h"
#include "components/montage/MontageClasses.h"
#include "components/simdevice/SimDevice.h"
#include "components/simdevice/SimInputs.h"
#include "components/studycontrols/StudyControls.h"
#include "components/studystore/StudyStoreClasses.h"
#include "components/video/VideoClasses.h"
#include "editor/EditorBars.h"
#include "editor/InputBoxBar.h"
#include "editor/UsrInputOnlineBar.h"
#include "editor/UsrInputOnlineCtrl.h"
#include "foundation/NumberFormat.h"
#include "foundation/SettingsAccessors.h"
#include "platform/Files.h"
#include "platform/TerminationSignals.h"
#include "platform/com/Apartment.h"
#include "platform/com/OnlineApplication.h"
#include "recording/DataThread.h"
#include "recording/DataThreadNotify.h"
#include "recording/DeviceEvents.h"
#include "recording/RecordingConfig.h"
#include "recording/Study.h"
#include "res/CommandIds.h"
#include "shell/AutomationHost.h"
#include "shell/FileSaver.h"
#include "shell/ImpedanceOwner.h"
#include "shell/OptionsDialog.h"
#include "shell/SelectConfigDialog.h"
#include "shell/TracePaneBar.h"
#include "tests/components/StoredStudy.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/shell/AcquisitionFlowFixture.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/testmain/FileSizeLimit.h"
#include "tests/testmain/LocaleGuard.h"
#include "tests/testmain/LogCapture.h"
#include "tests/testmain/ThreadedSuites.h"
#include "tests/testmain/UiInput.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

namespace
{
std::vector<std::string> TopMenus(QMenuBar* bar)
{
    std::vector<std::string> titles;
    for (QAction* top : bar->actions())
        titles.push_back(FromQString(top->text()));
    return titles;
}

class AcquisitionMenuTest : public FrameFixtureBase, public ::testing::TestWithParam<const char*>
{
};

TEST_P(AcquisitionMenuTest, TheMenuIsLoadedOnlyForTheValueOne)
{
    const ScopedAcquisitionVariable variable(GetParam());
    MakeFrame(true);
    const bool shown = GetParam() && std::string(GetParam()) == "1";
    EXPECT_EQ(frame->AcquisitionCommands() != nullptr, shown);
    std::vector<std::string> expected{"&File", "&View", "&Layouts", "&Tools", "&Help"};
    if (shown)
        expected.insert(expected.begin() + 3, "&Acquisition");
    EXPECT_EQ(TopMenus(frame->menuBar()), expected);
    // Without the menu New Study stays off as in the editor alone.
    if (!shown)
    {
        EXPECT_FALSE(frame->IsCommandEnabled(ID_NEW_STUDY));
    }
}

INSTANTIATE_TEST_SUITE_P(Values, AcquisitionMenuTest, ::testing::Values(nullptr, "0", "", "yes", "1"));

TOLVANE_THREADED_SUITE(AcquisitionCommandsTest);

TEST_F(AcquisitionCommandsTest, TheMenuListsItsCommandsInOrder)
{
    MakeFrame(true);
    QMenu* menu = nullptr;
    for (QAction* top : frame->menuBar()->actions())
        if (top->text() == QStringLiteral("&Acquisition"))
            menu = top->menu();
    ASSERT_NE(menu, nullptr);
    std::vector<std::pair<unsigned, std::string>> items;
    for (QAction* item : menu->actions())
        items.emplace_back(item->isSeparator() ? 0u : item->property("commandId").toUInt(),
                           FromQString(item->text()));
    const std::vector<std::pair<unsigned, std::string>> expected{
        {ID_NEW_STUDY, "&New Study..."},
        {ID_CLOSE_STUDY, "&Close Study..."},
        {0u, ""},
        {ID_PATIENT_DETAILS, "&Patient Details..."},
        {ID_IMPEDANCE, "&Impedance..."},
        {ID_BILEVEL_PRESSURE, "&Bi-level Pressure..."},
        {ID_TECHNICIAN_NOTE, "&Technician Note..."},
        {ID_VIDEO, "&Video..."},
        {0u, ""},
        {ID_USER_INPUTS, "&User Inputs"},
        {0u, ""},
        {ID_SAVE_WORKSPACE_DEFAULT, "Save workspace layout as default"}};
    EXPECT_EQ(items, expected);
    for (unsigned command : {ID_NEW_STUDY, ID_CLOSE_STUDY, ID_PATIENT_DETAILS, ID_IMPEDANCE,
                             ID_BILEVEL_PRESSURE, ID_TECHNICIAN_NOTE, ID_VIDEO})
        EXPECT_TRUE(CAcquisitionCommands::Handles(command)) << command;
    EXPECT_FALSE(CAcquisitionCommands::Handles(ID_OPTIONS));
}

// New Study waits for the device to be configured: a study's configuration loaded before the device first
// reports its channels would give way to the device's own.
TEST_F(AcquisitionCommandsTest, NewStudyIsOfferedOnceTheDeviceIsConfigured)
{
    MakeFrame(true);
    document.StartDataConnection();
    document.OnDataThreadMessage(DTN_CONNECTION, kConnectionConnected);
    EXPECT_FALSE(frame->IsCommandEnabled(ID_NEW_STUDY));
    EXPECT_FALSE(frame->ExecuteCommand(ID_NEW_STUDY));
    EXPECT_TRUE(boxes.dialogs.empty());
    document.OnDataThreadMessage(DTN_CONNECTION, kConnectionConfigured);
    EXPECT_TRUE(frame->IsCommandEnabled(ID_NEW_STUDY));
}

TOLVANE_THREADED_SUITE(AcquisitionFlowTest);

TEST_F(AcquisitionFlowTest, NewStudyRecordsAStudyTheStoreReopens)
{
    Connect();
    EXPECT_FALSE(frame->IsCommandEnabled(ID_CLOSE_STUDY));
    const std::string folder = home.Path() + "studies/P-1";
    AnswerNewStudy("P-1");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording))
        << (boxes.boxes.empty() ? std::string() : boxes.boxes.front().text);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(app.GetStudyTitle(), "Ode, Ann");
    // The document takes the study's patient and folder from the study it created.
    EXPECT_EQ(document.GetStudyTitle(), "Ode Ann");
    EXPECT_EQ(document.GetStudyFolder(), folder);
    EXPECT_FALSE(frame->IsCommandEnabled(ID_NEW_STUDY));
    EXPECT_TRUE(frame->IsCommandEnabled(ID_CLOSE_STUDY));
    // Recorded seconds, not data time: the study starts recording on the data thread some blocks after the
    // command's state says so, later still on a busy machine. They grow as the study hands its samples over.
    ASSERT_TRUE(ProcessEventsUntil([&] { return document.GetDataThread()->GetStudyDurationSeconds() >= 1; }, 60000))
        << "data seconds " << document.GetDataThread()->GetDataSeconds();

    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
    EXPECT_TRUE(frame->IsCommandEnabled(ID_NEW_STUDY));

    ComPtr<IQvStudyStore> store;
    ASSERT_EQ(registry.CreateInstance(kStudyStoreProgId, &store), S_OK);
    ASSERT_EQ(store->Open(folder), S_OK);
    ComPtr<IQvChannelList> channels;
    ASSERT_EQ(store->GetChannels(channels.Put()), S_OK);
    std::int32_t count = 0;
    channels->Count(&count);
    ASSERT_GT(count, 0);
    // The seconds recorded before the close are in the store.
    std::int64_t samples = 0;
    std::int32_t rate = 0;
    FirstChannelSamples(*store, &samples, &rate);
    EXPECT_GE(samples, rate) << "at least a second of " << rate << " samples per second";
}

// A configuration with a rate the device does not offer: New Study says which input and both rates, and
// nothing records.
TEST_F(AcquisitionFlowTest, ANewStudyWithARateTheDeviceRefusesDoesNotStartAndSaysWhy)
{
    home.WriteFile("configs/Fast F3.xml", "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" +
                                              ChannelsXml(PsgDeviceModel(), {300}) + "</DEVICE></TOLVANE>");
    Connect();
    AnswerNewStudy("P-9", "Fast F3");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.boxes.empty(); }, 20000));
    const std::string told = boxes.boxes.front().text;
    EXPECT_NE(told.find("the device did not take the configuration " + home.Path() + "configs/Fast F3.xml."),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("\ninput 1 \"F3\": configured 300/s, the device refused it and records 100/s.\n"),
              std::string::npos)
        << told;
    // The window names the configuration it has open, as the message says.
    EXPECT_NE(told.find("stays open"), std::string::npos) << told;
    EXPECT_EQ(Title(), "Fast F3[*] - Tolvane");
    EXPECT_EQ(Commands().GetStudyState(), CAcquisitionCommands::StudyState::None);
    EXPECT_FALSE(document.GetDataThread()->HasStudy());
    // The device is given back the configuration it had; the status line follows once it reports so.
    EXPECT_TRUE(ProcessEventsUntil([&] { return FromQString(frame->StatusLine()->text()) == "Not Recording"; },
                                   20000))
        << FromQString(frame->StatusLine()->text());
    EXPECT_TRUE(frame->IsCommandEnabled(ID_NEW_STUDY));
    EXPECT_TRUE(TracesMoveOn()) << "the device records as before";
}

TEST_F(AcquisitionFlowTest, BilevelPressureEntersItsValuesIntoTheStudyThatRecords)
{
    Connect();
    EXPECT_FALSE(frame->IsCommandEnabled(ID_BILEVEL_PRESSURE));
    AnswerNewStudy("P-2");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording));
    // Offered once the study records, which it does from the data thread's next frame.
    ASSERT_TRUE(ProcessEventsUntil([&] { return frame->IsCommandEnabled(ID_BILEVEL_PRESSURE); }, 20000));
    EXPECT_TRUE(document.IsRecording());

    // The oxygen is typed as the user writes numbers; text after the digits of a pressure is ignored.
    std::string oxygen;
    FormatLocaleNumber(2.5, 1, false, oxygen);
    const std::vector<std::pair<int, std::string>> typed{{CBipapDialog::IDC_IPAP, "12"},
                                                         {CBipapDialog::IDC_EPAP, "6 cm"},
                                                         {CBipapDialog::IDC_IPAP_MIN, "10"},
                                                         {CBipapDialog::IDC_IPAP_MAX, "20"},
                                                         {CBipapDialog::IDC_EPAP_MIN, "4"},
                                                         {CBipapDialog::IDC_EPAP_MAX, "9"},
                                                         {CBipapDialog::IDC_PRESSURE_SUPPORT, "5"},
                                                         {CBipapDialog::IDC_O2, oxygen},
                                                         {CBipapDialog::IDC_OTHER, "titration"}};
    // What the dialog shows when it opens, then the answer.
    std::vector<std::pair<int, std::string>> shownTexts;
    const auto answer = [&](bool enter)
    {
        boxes.dialogAnswer = [&, enter](QDialog& shown)
        {
            auto& dialog = dynamic_cast<CBipapDialog&>(shown);
            shownTexts.clear();
            // The second entry opens with the values of the first.
            if (!enter)
                SaveScreenshot(dialog, "bilevel-entry");
            for (const auto& [id, text] : typed)
            {
                shownTexts.emplace_back(id, FromQString(dialog.Edit(id)->text()));
                dialog.Edit(id)->setText(ToQString(text));
            }
            static_cast<QPushButton*>(dialog.GetDlgItem(enter ? IDOK : IDCANCEL))->click();
            return shown.result();
        };
    };
    answer(true);
    ASSERT_TRUE(frame->ExecuteCommand(ID_BILEVEL_PRESSURE));
    std::string zero;
    FormatLocaleNumber(0.0, 1, false, zero);
    EXPECT_EQ(shownTexts, (std::vector<std::pair<int, std::string>>{{CBipapDialog::IDC_IPAP, "0"},
                                                                    {CBipapDialog::IDC_EPAP, "0"},
                                                                    {CBipapDialog::IDC_IPAP_MIN, "0"},
                                                                    {CBipapDialog::IDC_IPAP_MAX, "0"},
                                                                    {CBipapDialog::IDC_EPAP_MIN, "0"},
                                                                    {CBipapDialog::IDC_EPAP_MAX, "0"},
                                                                    {CBipapDialog::IDC_PRESSURE_SUPPORT, "0"},
                                                                    {CBipapDialog::IDC_O2, zero},
                                                                    {CBipapDialog::IDC_OTHER, ""}}));
    const CNyxarDoc::SBilevelValues& values = document.GetBilevelValues();
    EXPECT_EQ(std::vector<int>({values.ipap, values.epap, values.ipapMin, values.ipapMax, values.epapMin,
                                values.epapMax, values.pressureSupport}),
              std::vector<int>({12, 6, 10, 20, 4, 9, 5}));
    EXPECT_DOUBLE_EQ(values.oxygen, 2.5);
    EXPECT_EQ(values.text, "titration");

    // The next entry starts from the last one; Cancel enters nothing.
    answer(false);
    ASSERT_TRUE(frame->ExecuteCommand(ID_BILEVEL_PRESSURE));
    std::vector<std::pair<int, std::string>> last = typed;
    last[1].second = "6";
    EXPECT_EQ(shownTexts, last);
    EXPECT_EQ(values.epap, 6);

    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
    EXPECT_FALSE(frame->IsCommandEnabled(ID_BILEVEL_PRESSURE));

    // The study keeps the one entry, in the order IPAP, EPAP, oxygen, the limits and the support.
    ComPtr<IQvStudyStore> store;
    ASSERT_EQ(registry.CreateInstance(kStudyStoreProgId, &store), S_OK);
    ASSERT_EQ(store->Open(home.Path() + "studies/P-2"), S_OK);
    ComPtr<IQvStudyList> entries;
    ASSERT_EQ(store->GetBilevelEntries(entries.Put()), S_OK);
    std::int32_t count = 0;
    entries->Count(&count);
    ASSERT_EQ(count, 1);
    ComPtr<IUnknown> item;
    ASSERT_EQ(entries->Item(Variant(std::int32_t{1}), item.Put()), S_OK);
    ComPtr<IQvStudyRecord> entry;
    ASSERT_EQ(item.As(&entry), S_OK);
    std::vector<double> stored;
    for (int i = 1; i <= 8; ++i)
    {
        Variant value;
        entry->GetValue("Value" + std::to_string(i), &value);
        stored.push_back(value.ToDouble());
    }
    EXPECT_EQ(stored, std::vector<double>({12, 6, 2.5, 10, 20, 4, 9, 5}));
    Variant text;
    entry->GetValue("Text", &text);
    EXPECT_EQ(text.ToText(), "titration");
}

TEST_F(AcquisitionFlowTest, VideoPreviewsAndRecordsFromTheStudysStartWhileTheTracesMoveOn)
{
    RegisterVideoClasses(&registry);
    Connect();
    AnswerNewStudy("P-4");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(ProcessEventsUntil([&] { return document.IsRecording(); }, 20000));
    const std::int64_t studyStart = LocalFileTimeOf(document.GetRecordingStartTime());

    ASSERT_TRUE(frame->IsCommandEnabled(ID_VIDEO));
    ASSERT_TRUE(frame->ExecuteCommand(ID_VIDEO));
    CVideoWnd* window = Commands().Video();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    window->OnPreview();
    ASSERT_TRUE(window->IsPreviewing()) << window->StatusText();
    const QImage first = window->Picture();
    window->OnRecord();
    ASSERT_TRUE(window->IsRecording()) << window->StatusText();
    const std::int64_t afterRecord = LocalFileTimeOf(std::chrono::system_clock::now());
    const double seconds = document.GetDataThread()->GetDataSeconds();
    ASSERT_TRUE(ProcessEventsUntil([&] { return document.GetDataThread()->GetDataSeconds() > seconds + 0.5; }, 20000))
        << "the traces keep moving beside the video";
    // The preview's own timer moves the picture; a busy machine may not have run it yet.
    EXPECT_TRUE(ProcessEventsUntil([&] { return window->Picture() != first; }, 20000)) << "the preview keeps moving";

    window->OnStopRecording();
    auto* server = dynamic_cast<CQvVideoServerObject*>(window->Server());
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(server->Recordings().size(), 1u);
    const CQvVideoServerObject::SRecording recording = server->Recordings()[0];
    // Timed from the study's start: not before it, and not after the command returned.
    EXPECT_GE(recording.start, studyStart);
    EXPECT_LE(recording.start, afterRecord);
    EXPECT_GT(recording.stop, recording.start);
    SaveScreenshot(*window, "video-window-study");
}

TEST_F(AcquisitionFlowTest, TheSavedWorkspaceLayoutComesBackWhenTheDeviceConnects)
{
    MakeFrame(true);
    frame->showNormal();
    frame->resize(1000, 720);
    ASSERT_TRUE(frame->IsCommandEnabled(ID_SAVE_WORKSPACE_DEFAULT));
    ASSERT_TRUE(frame->ExecuteCommand(ID_SAVE_WORKSPACE_DEFAULT));
    EXPECT_TRUE(boxes.boxes.empty());
    std::string name;
    ASSERT_TRUE(app.FindWorkspace(name));

    frame->resize(1100, 800);
    document.StartDataConnection();
    ASSERT_TRUE(ProcessEventsUntil([&] { return frame->IsCommandEnabled(ID_NEW_STUDY); }, 20000));
    EXPECT_EQ(frame->size(), QSize(1000, 720));
    const double seconds = document.GetDataThread()->GetDataSeconds();
    ASSERT_TRUE(ProcessEventsUntil([&] { return document.GetDataThread()->GetDataSeconds() > seconds + 0.5; }, 20000))
        << "the traces keep moving";

    // An index that cannot be read is kept as it is, and the user is told why nothing was saved.
    const std::string index = CNyxarApp::WorkspaceFolder() + "workspaces.xml";
    std::ofstream(index, std::ios::trunc) << "<Workspaces><Workspace>";
    ASSERT_TRUE(frame->ExecuteCommand(ID_SAVE_WORKSPACE_DEFAULT));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes.front().text.find("The workspace layout could not be saved."), std::string::npos);
    std::string kept;
    ASSERT_TRUE(ReadFileText(index, kept));
    EXPECT_EQ(kept, "<Workspaces><Workspace>");
}

TEST_F(AcquisitionFlowTest, TheImpedanceDisplayShowsTheDevicesReadings)
{
    Connect();
    // Impedance waits for the device to be configured: before that there are no electrodes to show.
    ASSERT_TRUE(ProcessEventsUntil([&] { return frame->IsCommandEnabled(ID_IMPEDANCE); }, 20000));
    ASSERT_TRUE(frame->ExecuteCommand(ID_IMPEDANCE));
    CImpedanceOwner* owner = Commands().Impedance();
    ASSERT_NE(owner, nullptr);
    CImpedanceWnd& window = owner->Window();
    ASSERT_FALSE(window.Bars().empty());
    EXPECT_FALSE(window.SaveButton()->isEnabled());
    // The first reading comes at once, then one a second.
    ASSERT_TRUE(ProcessEventsUntil([&] { return window.SaveButton()->isEnabled(); }, 20000));
    EXPECT_GT(window.Bars().front()->value, 0.0f);
    SaveScreenshot(*owner, "impedance-display");
}

// A long notice in the status bar ends where the status line begins, shortened there with the whole as the
// bar's tip, before a study and while it records, at any width of the window.
TEST_F(AcquisitionFlowTest, TheStatusBarsNoticeEndsBeforeTheStatusLine)
{
    Connect();
    // The device's configuration is told once it is taken: a notice shown before would be replaced then.
    ASSERT_TRUE(ProcessEventsUntil([&] { return CaughtUpWithTheDevice(); }, 20000));
    frame->showNormal();
    const std::string notice =
        "The device did not take this configuration (input 1 \"F3\": configured 300/s, the device refused it "
        "and records 100/s); it records as before. Live traces stopped: the device sends data blocks that do not "
        "fit the inputs it was configured with.";
    frame->ShowLiveDataNotice(notice);
    QStatusBar* bar = frame->statusBar();
    const QLabel* line = frame->StatusLine();
    // Room for the whole text shows it whole; a narrow window shortens it to the room there is.
    const auto check = [&](const char* state, int width)
    {
        SCOPED_TRACE(std::string(state) + " at " + std::to_string(width));
        frame->resize(width, frame->height());
        const bool whole = width >= 2400;
        const auto room = [&] { return line->x() - 8; };
        const auto advance = [&] { return bar->fontMetrics().horizontalAdvance(bar->currentMessage()); };
        ASSERT_TRUE(ProcessEventsUntil(
            [&]
            {
                const QString shown = bar->currentMessage();
                return line->isVisible() && advance() <= room() &&
                       (whole ? shown == ToQString(notice)
                              : shown.endsWith(QChar(0x2026)) && advance() > room() - 40);
            },
            20000))
            << FromQString(bar->currentMessage()) << " | " << FromQString(line->text()) << " | "
            << frame->width();
        if (whole)
            EXPECT_TRUE(bar->toolTip().isEmpty());
        else
        {
            EXPECT_EQ(FromQString(bar->currentMessage().left(20)), notice.substr(0, 20));
            EXPECT_EQ(FromQString(bar->toolTip()), notice);
        }
    };
    for (int width : {700, 1100, 2400})
        check("connected", width);
    EXPECT_EQ(FromQString(line->text()), "Not Recording");
    SaveScreenshot(*frame, "status-notice-connected");

    AnswerNewStudy("P-6");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return line->text() == QStringLiteral("Recording") && CaughtUpWithTheDevice(); }, 20000));
    // The study's configuration agrees with the device: the notice is told again, as a later one would be.
    frame->ShowLiveDataNotice(notice);
    for (int width : {2400, 900})
        check("recording", width);
    SaveScreenshot(*frame, "status-notice-recording");
    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
}

// What the status bar says of the note the document holds last: the note's clock time (the study's start
// and the note's time in it), its text and its time in the study.
std::string NoteStoredMessage(const CNyxarDoc& document, const char* text)
{
    const double seconds = document.GetEventTime();
    const auto noteTime =
        document.GetRecordingStartTime() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    const std::int64_t noteMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(noteTime.time_since_epoch()).count();
    const std::string clock =
        FromQString(QDateTime::fromMSecsSinceEpoch(noteMs).toString(QStringLiteral("HH:mm:ss")));
    return FormatString("%s Note \"%s\" stored at study time 0:00:%02d.", clock.c_str(), text,
                        static_cast<int>(seconds));
}

// A disk that fills while a study records: the status line and the status bar say so, with the free space
// against the thresholds of the options, and once space is freed that the recording resumed and after what
// gap; a write that failed, with its reason, stays told after the study closed. The log has each message,
// with its time, as the status bar shows it. Recording goes on under every message.
TEST_F(AcquisitionFlowTest, TheStatusBarAndTheLogTellAFullDiskTheResumeAndAFailedWrite)
{
    const LogCapture log;
    Connect();
    AnswerNewStudy("P-7");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    const QLabel* line = frame->StatusLine();
    ASSERT_TRUE(ProcessEventsUntil([&] { return line->text() == QStringLiteral("Recording"); }, 20000));
    CDataThread* thread = document.GetDataThread();
    const std::int32_t low = GetDiskLowThreshold();
    const std::int32_t full = GetDiskFullThreshold();

    struct Step
    {
        const char* what;
        std::int32_t freeMB;
        std::string indicator;
        std::string message;
    };
    const Step steps[] = {
        {"low", (low + full) / 2, "Recording - disk space low",
         FormatString(
             "Disk space low: %d MB free, below the threshold of %d MB in the options. Recording pauses "
             "below %d MB.",
             (low + full) / 2, low, full)},
        {"full", full / 2, "Disk full: recording paused",
         FormatString("Disk full: recording paused. %d MB free, below the threshold of %d MB in the options. "
                      "Recording resumes when space is freed on the study's disk.",
                      full / 2, full)},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        studyFreeMB = step.freeMB;
        EXPECT_TRUE(ProcessEventsUntil(
            [&]
            {
                return FromQString(line->text()) == step.indicator &&
                       AfterClockTime(StatusMessage(*frame)) == step.message;
            },
            20000))
            << FromQString(line->text()) << " | " << StatusMessage(*frame);
        EXPECT_EQ(LogCapture::Count(QtWarningMsg, StatusMessage(*frame)), 1);
        SaveScreenshot(*frame, std::string("write-status-") + step.what);
    }
    // Three seconds of data pass with the disk full: nothing is stored meanwhile (the stored seconds, as the
    // data thread publishes them, are read after its next passes), the traces move on.
    for (int half = 0; half < 2; ++half)
        ASSERT_TRUE(TracesMoveOn());
    const std::int32_t storedBefore = thread->GetStudyDurationSeconds();
    for (int half = 0; half < 4; ++half)
        ASSERT_TRUE(TracesMoveOn());
    EXPECT_EQ(thread->GetStudyDurationSeconds(), storedBefore);
    EXPECT_EQ(FromQString(line->text()), "Disk full: recording paused");

    studyFreeMB = low + 5000;
    const QRegularExpression resumed(QStringLiteral("^Recording resumed after a gap of (\\d+) s\\.$"));
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return resumed.match(ToQString(AfterClockTime(StatusMessage(*frame)))).hasMatch(); }, 20000))
        << StatusMessage(*frame);
    EXPECT_GE(resumed.match(ToQString(AfterClockTime(StatusMessage(*frame)))).captured(1).toInt(), 1);
    EXPECT_EQ(FromQString(line->text()), "Recording");
    EXPECT_EQ(LogCapture::Count(QtInfoMsg, StatusMessage(*frame)), 1);
    EXPECT_EQ(
        LogCapture::Count(QtInfoMsg, FormatString("Disk space sufficient again: %d MB free.", low + 5000)),
        1);
    SaveScreenshot(*frame, "write-status-resumed");
    EXPECT_TRUE(ProcessEventsUntil([&] { return thread->GetStudyDurationSeconds() > storedBefore; }, 20000))
        << "the study stores again";

    // A write that fails, as the data thread tells it.
    const auto at = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(QDateTime(QDate(2026, 3, 4), QTime(2, 14, 5)).toMSecsSinceEpoch()));
    SStudyWriteReport report;
    report.failure = "The study's journal could not be written: No space left on device";
    ASSERT_TRUE(PostMessage(frame->GetSafeHwnd(), WM_DATATHREAD_NOTIFY, DTN_WRITE_STATUS,
                            CStudy::kWriteFailed,
                            std::make_unique<SWriteReport>(CStudy::kWriteFailed, at, report)));
    FlushPosted();
    const std::string failed =
        "02:14:05 Writing failed: The study's journal could not be written: No space left "
        "on device. Nothing more of this study is stored.";
    EXPECT_EQ(FromQString(line->text()), "Writing failed");
    EXPECT_EQ(StatusMessage(*frame), failed);
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, failed), 1);
    SaveScreenshot(*frame, "write-status-failed");
    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
    ASSERT_TRUE(ProcessEventsUntil([&] { return line->text() == QStringLiteral("Not Recording"); }, 20000));
    EXPECT_EQ(StatusMessage(*frame), failed) << "a study no longer stored stays told";
}

// A disk that takes no more data at once, while its free space still reads plenty (writes beyond a file-size
// limit fail as on a full disk, also for root): the study pauses as for any full disk, which the status bar
// says once, never that writing failed; once the disk takes data again the recording resumes, and after
// Close Study every channel holds the study's seconds.
TEST_F(AcquisitionFlowTest, ADiskThatFillsAtOncePausesTheStudyAndFreedSpaceResumesIt)
{
    const LogCapture log;
    Connect();
    const std::string folder = home.Path() + "studies/P-8";
    AnswerNewStudy("P-8");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    const QLabel* line = frame->StatusLine();
    ASSERT_TRUE(ProcessEventsUntil([&] { return line->text() == QStringLiteral("Recording"); }, 20000));
    CDataThread* thread = document.GetDataThread();
    ASSERT_TRUE(ProcessEventsUntil([&] { return thread->GetStudyDurationSeconds() >= 5; }, 60000));
    std::uintmax_t largest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        largest = std::max(largest, std::filesystem::file_size(entry.path()));
    {
        // The study's largest file cannot grow: the next hand-over of samples finds no room.
        const ScopedFileSizeLimit fullDisk(static_cast<rlim_t>(largest + 1));
        ASSERT_TRUE(fullDisk.IsSet());
        EXPECT_TRUE(ProcessEventsUntil(
            [&] { return line->text() == QStringLiteral("Disk full: recording paused"); }, 20000))
            << FromQString(line->text()) << " | " << StatusMessage(*frame);
        // The journal may have refused the entry of the last hand-over: the pause then says what it counts.
        const QRegularExpression refused(QStringLiteral(
            "^Disk full: recording paused\\. The study's disk took no more data, though \\d+ MB read as free\\. "
            "Recording resumes when it takes data again\\.( The study's journal counts the recording up to "
            "\\d+:\\d\\d:\\d\\d: what was recorded after is counted when room is back, and cut off if the "
            "study is closed before\\.)?$"));
        EXPECT_TRUE(refused.match(ToQString(AfterClockTime(StatusMessage(*frame)))).hasMatch())
            << StatusMessage(*frame);
        // Two seconds of data pass, the free space read again twice: the disk still takes nothing.
        for (int half = 0; half < 4; ++half)
            ASSERT_TRUE(TracesMoveOn());
        EXPECT_EQ(FromQString(line->text()), "Disk full: recording paused");
    }
    const QRegularExpression resumed(QStringLiteral("^Recording resumed after a gap of (\\d+) s\\.$"));
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return resumed.match(ToQString(AfterClockTime(StatusMessage(*frame)))).hasMatch(); }, 20000))
        << StatusMessage(*frame);
    EXPECT_EQ(FromQString(line->text()), "Recording");
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, "Writing failed"), 0);
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, "Disk full: recording paused"), 1);
    const std::int32_t resumedAt = thread->GetStudyDurationSeconds();
    ASSERT_TRUE(ProcessEventsUntil([&] { return thread->GetStudyDurationSeconds() > resumedAt; }, 60000))
        << "the study stores again";
    CloseStudy("Ode, Ann");
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));

    ComPtr<IQvStudyStore> store;
    ASSERT_EQ(registry.CreateInstance(kStudyStoreProgId, &store), S_OK);
    ASSERT_EQ(store->Open(folder), S_OK);
    std::int32_t seconds = 0;
    store->GetRecordedSeconds(&seconds);
    EXPECT_GT(seconds, resumedAt);
    EXPECT_EQ(ChannelsOffTheStudysLength(store.Get()), "");
}

// Close Study, Yes: the program lets go of the study at once. None of its files stays open for writing, and
// another writer (a scorer, an archiver) opens it and writes it.
TEST_F(AcquisitionFlowTest, CloseStudyLetsAnotherWriterTakeTheStudyUp)
{
    Connect();
    const std::string folder = home.Path() + "studies/P-9";
    AnswerNewStudy("P-9");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording));
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return document.GetDataThread()->GetStudyDurationSeconds() >= 1; }, 60000));
    ASSERT_FALSE(FilesOpenForWriting(folder).empty());
    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !document.GetDataThread()->HasStudy(); }, 20000));

    EXPECT_EQ(FilesOpenForWriting(folder), std::vector<std::string>());
    // Another program's store (the study's lock keeps two stores of one program apart as it does two
    // programs).
    ComPtr<IQvStudyStore> other;
    ASSERT_EQ(registry.CreateInstance(kStudyStoreProgId, &other), S_OK);
    ASSERT_EQ(other->Open(folder), S_OK);
    ASSERT_EQ(other->AddRecordedSeconds(1), S_OK);
    std::string why;
    EXPECT_EQ(other->Commit(), S_OK) << (other->GetLastError(&why), why);
}

// F5 to F9 while a study records: the status bar names the note the key stored and its time, as a clock
// time and the time in the study. Before a study a hot key stores nothing and says nothing.
TEST_F(AcquisitionFlowTest, AHotKeysNoteIsNamedInTheStatusBarWithItsTime)
{
    app.LoadTechnicianNotes();
    Connect();
    ASSERT_TRUE(PostHotKey(frame->GetSafeHwnd(), Qt::Key_F5, false));
    FlushPosted();
    EXPECT_EQ(StatusMessage(*frame).find("Note"), std::string::npos) << StatusMessage(*frame);
    AnswerNewStudy("P-8");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return document.IsRecording() && document.GetRecordingSeconds() > 1.0; }, 20000));
    ASSERT_TRUE(PostHotKey(frame->GetSafeHwnd(), Qt::Key_F6, false));
    ASSERT_TRUE(ProcessEventsUntil([&] { return document.GetEventText() == "TECH OUT OF ROOM"; }, 20000));
    const double seconds = document.GetEventTime();
    ASSERT_LT(seconds, 60.0);
    // Said once the study stored it.
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return StatusMessage(*frame) == NoteStoredMessage(document, "TECH OUT OF ROOM"); }, 20000))
        << StatusMessage(*frame);
    EXPECT_EQ(FromQString(frame->StatusLine()->text()), "Recording");
    SaveScreenshot(*frame, "hot-key-note");
    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
}

// Technician Note from the menu while a study records: the status bar names the note and its time, as it
// does for a hot key's.
TEST_F(AcquisitionFlowTest, AMenuNoteIsNamedInTheStatusBarWithItsTimeAsAHotKeysIs)
{
    Connect();
    AnswerNewStudy("P-22");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return document.IsRecording() && document.GetRecordingSeconds() > 1.0; }, 20000));
    AnswerTechnicianNote("Snoring loudly");
    ASSERT_TRUE(frame->ExecuteCommand(ID_TECHNICIAN_NOTE));
    ASSERT_EQ(document.GetEventText(), "Snoring loudly");
    const double seconds = document.GetEventTime();
    ASSERT_LT(seconds, 60.0);
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return StatusMessage(*frame) == NoteStoredMessage(document, "Snoring loudly"); }, 20000))
        << StatusMessage(*frame);
    EXPECT_EQ(FromQString(frame->StatusLine()->text()), "Recording");
    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
}

// A derived channel whose module is not installed: from the load of the study's configuration the status bar
// names it and its module, and as the study starts a message box says so again. The study records it as it
// is, zeros, beside every other channel.
TEST_F(AcquisitionFlowTest, ADerivedChannelThatNoModuleComputesIsNamedAsTheStudyStarts)
{
    home.WriteFile(
        "configs/Sum PSG.xml",
        "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" + DefaultChannelsXml(PsgDeviceModel()) +
            "</DEVICE><DERIVED_CHANNELS><DERIVED><NAME>Sum</NAME><TYPE>1</TYPE><ID>1000</ID><MODULE>"
            "Pellora.QvAnalysis</MODULE><SAMPLERATE>20</SAMPLERATE><UNIT>V</UNIT><UPPER>2</UPPER>"
            "<LOWER>-2</LOWER><ASYNCHRONOUS>No</ASYNCHRONOUS></DERIVED></DERIVED_CHANNELS></TOLVANE>");
    Connect();
    const std::string entry = "\"Sum\" (its module Pellora.QvAnalysis is not installed)";
    EXPECT_EQ(StatusMessage(*frame).find("Sum"), std::string::npos) << "the device's own configuration";
    AnswerNewStudy("P-21", "Sum PSG");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.boxes.empty(); }, 20000))
        << "told as the study starts";
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "The study records, but these derived channels are not computed and are stored as zeros:\n" +
                  entry);
    EXPECT_EQ(boxes.boxes[0].flags & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_EQ(StatusMessage(*frame),
              "Derived channels not computed, shown and recorded as zeros: " + entry + ".");
    EXPECT_EQ(FromQString(frame->StatusLine()->text()), "Recording");
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return document.GetDataThread()->GetStudyDurationSeconds() >= 2; }, 60000));
    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));

    ComPtr<IQvStudyStore> store;
    ASSERT_EQ(registry.CreateInstance(kStudyStoreProgId, &store), S_OK);
    ASSERT_EQ(store->Open(home.Path() + "studies/P-21"), S_OK);
    std::int32_t seconds = 0;
    store->GetRecordedSeconds(&seconds);
    ComPtr<IQvChannelList> channels;
    ASSERT_EQ(store->GetChannels(channels.Put()), S_OK);
    std::int32_t count = 0;
    channels->Count(&count);
    std::vector<float> sum;
    for (std::int32_t number = 1; number <= count; ++number)
        if (ComPtr<IQvStoredChannel> channel = ChannelAt(store.Get(), number))
            if (std::string name; SUCCEEDED(channel->GetName(&name)) && name == "Sum")
                sum = ReadAll(channel.Get());
    EXPECT_GE(seconds, 2);
    EXPECT_GE(sum.size(), static_cast<std::size_t>(seconds) * 20u) << "the channel is stored whole";
    EXPECT_TRUE(std::all_of(sum.begin(), sum.end(), [](float value) { return value == 0.0f; }));
}

// The acquisition flow with the editor's windows, among them User Inputs.
class UserInputsFlowTest : public AcquisitionFlowTest
{
protected:
    UserInputsFlowTest()
    {
        InstallEditorBars();
        home.WriteFile("configs/Temp PSG.xml",
                       "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" +
                           DefaultChannelsXml(PsgDeviceModel()) +
                           "</DEVICE><USERINPUTS><INPUT><NAME>Temp</NAME><ID>400</ID><TYPE>1</TYPE><UPPER>40"
                           "</UPPER><LOWER>30</LOWER><UNIT>C</UNIT><INITIALVALUE>35</INITIALVALUE></INPUT>"
                           "</USERINPUTS></TOLVANE>");
    }
    ~UserInputsFlowTest() override
    {
        frame.reset();
        CMainFrame::SetBarFactory({});
        CMainFrame::SetUserInputsFactory({});
    }
    CUsrInputOnlineBar* Window() const { return dynamic_cast<CUsrInputOnlineBar*>(frame->UserInputsWindow()); }
    // The (time, value) pairs a stored study holds for its channel of that name, in order; none without it.
    std::vector<std::vector<double>> StoredPairs(const std::string& folder, const std::string& name)
    {
        std::vector<std::vector<double>> pairs;
        ComPtr<IQvStudyStore> store;
        EXPECT_EQ(registry.CreateInstance(kStudyStoreProgId, &store), S_OK);
        EXPECT_EQ(store->Open(folder), S_OK);
        ComPtr<IQvChannelList> channels;
        EXPECT_EQ(store->GetChannels(channels.Put()), S_OK);
        std::int32_t count = 0;
        channels->Count(&count);
        ComPtr<IQvStoredChannel> found;
        for (std::int32_t number = 1; number <= count && !found; ++number)
        {
            ComPtr<IQvStoredChannel> channel;
            std::string stored;
            if (SUCCEEDED(channels->Item(Variant(number), channel.Put())) && SUCCEEDED(channel->GetName(&stored)) &&
                stored == name)
                found = channel;
        }
        EXPECT_NE(found, nullptr) << "the study lists " << name;
        std::int32_t packets = 0;
        if (found)
            found->GetPacketCount(&packets);
        for (std::int32_t i = 0; i < packets; ++i)
        {
            Variant packet;
            EXPECT_EQ(found->ReadPacket(i, &packet), S_OK);
            SafeArray* array = packet.ArrayValue();
            if (!array || array->ElementCount() != 2u)
            {
                ADD_FAILURE() << "packet " << i << " of " << name << " is not a (time, value) pair";
                continue;
            }
            std::vector<double> pair(2);
            array->GetElement({0}, &pair[0]);
            array->GetElement({1}, &pair[1]);
            pairs.push_back(pair);
        }
        return pairs;
    }

    DisplayLocaleGuard shown{QLocale::c()};
};

TOLVANE_THREADED_SUITE(UserInputsFlowTest);

TEST_F(UserInputsFlowTest, TheWindowShowsTheStudysInputsAndEveryEntryIsStoredAtItsRecordingTime)
{
    Connect();
    // Open before the study, with the document's configuration, which has no user inputs.
    ASSERT_TRUE(frame->ExecuteCommand(ID_USER_INPUTS));
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(Window()->Grid().RowCount(), 0);

    AnswerNewStudy("P-5", "Temp PSG");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    // The window follows the study at once, without being chosen again.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Window()->Grid().RowCount() == 1; }, 20000));
    CUsrInputOnlineCtrl& grid = Window()->Grid();
    EXPECT_EQ(CellText(grid, 0, 0), "Temp");
    EXPECT_EQ(CellText(grid, 1, 0), "35.00 C");
    ASSERT_TRUE(ProcessEventsUntil([&] { return document.IsRecording(); }, 20000));
    CDataThread* thread = document.GetDataThread();
    ASSERT_TRUE(ProcessEventsUntil([&] { return thread->GetRecordingSeconds() > 0.5; }, 20000));

    // Two entries as a person types them, a data second apart.
    const auto enter = [&](const char* text)
    {
        const double before = thread->GetRecordingSeconds();
        TypeIntoCell(grid, 1, 0, text);
        FlushPosted();
        const double after = thread->GetRecordingSeconds();
        const double seconds = thread->GetDataSeconds();
        EXPECT_TRUE(ProcessEventsUntil([&] { return thread->GetDataSeconds() > seconds + 1.0; }, 20000));
        return std::make_pair(before, after);
    };
    const auto first = enter("35.5");
    const auto second = enter("36");
    EXPECT_EQ(CellText(grid, 1, 0), "36.00 C");
    // Chosen again while open, the window keeps what was entered.
    ASSERT_TRUE(frame->ExecuteCommand(ID_USER_INPUTS));
    EXPECT_EQ(CellText(grid, 1, 0), "36.00 C");

    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));

    // (time, value) pairs in the order entered, each at the recording time of its entry; a report of the
    // value standing may follow.
    const std::vector<std::vector<double>> pairs = StoredPairs(home.Path() + "studies/P-5", "Temp");
    ASSERT_GE(pairs.size(), 2u);
    std::vector<double> entered;
    for (const auto& pair : pairs)
        if (entered.empty() || entered.back() != pair[1])
            entered.push_back(pair[1]);
    // Reports of the initial value may come before the first entry.
    if (!entered.empty() && entered.front() == 35.0)
        entered.erase(entered.begin());
    EXPECT_EQ(entered, (std::vector<double>{35.5, 36.0}));
    const auto timeOf = [&](double value)
    {
        for (const auto& pair : pairs)
            if (pair[1] == value)
                return pair[0];
        return -1.0;
    };
    // The window's estimate of the recording time and the data thread's own differ by less than a block or
    // two; the time since the device was configured would be seconds off.
    constexpr double kSlack = 0.5;
    EXPECT_GE(timeOf(35.5), first.first - kSlack);
    EXPECT_LE(timeOf(35.5), first.second + kSlack);
    EXPECT_GE(timeOf(36.0), second.first - kSlack);
    EXPECT_LE(timeOf(36.0), second.second + kSlack);
}

// A study where nobody opens User Inputs holds every user input's initial value from its start: the linear
// input's initial value, the stepped input's initial step.
TEST_F(UserInputsFlowTest, EveryUserInputHoldsItsInitialValueFromTheStudysStart)
{
    home.WriteFile("configs/Inputs PSG.xml",
                   "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" + DefaultChannelsXml(PsgDeviceModel()) +
                       "</DEVICE><USERINPUTS><INPUT><NAME>Temp</NAME><ID>400</ID><TYPE>1</TYPE><UPPER>40</UPPER>"
                       "<LOWER>30</LOWER><UNIT>C</UNIT><INITIALVALUE>35.5</INITIALVALUE></INPUT><INPUT><NAME>Mask"
                       "</NAME><ID>401</ID><TYPE>2</TYPE><STEPS><STEP>Nasal</STEP><STEP>Full face</STEP><STEP>Oral"
                       "</STEP></STEPS><INITIALSTEP>2</INITIALSTEP></INPUT></USERINPUTS></TOLVANE>");
    Connect();
    AnswerNewStudy("P-15", "Inputs PSG");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording));
    ASSERT_TRUE(ProcessEventsUntil([&] { return document.GetDataThread()->GetStudyDurationSeconds() >= 1; }, 60000));
    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
    ASSERT_TRUE(!Window() || !Window()->isVisible()) << "User Inputs was never shown";

    for (const auto& [name, initial] : {std::pair{"Temp", 35.5}, std::pair{"Mask", 2.0}})
    {
        SCOPED_TRACE(name);
        const std::vector<std::vector<double>> pairs = StoredPairs(home.Path() + "studies/P-15", name);
        EXPECT_EQ(pairs, (std::vector<std::vector<double>>{{0.0, initial}}));
    }
}

TEST_F(UserInputsFlowTest, ASavedWorkspaceBringsTheUserInputsWindowBackWhereItWas)
{
    // User Inputs is offered while the device is connected.
    Connect();
    ASSERT_TRUE(frame->ExecuteCommand(ID_USER_INPUTS));
    ASSERT_NE(Window(), nullptr);
    const QRect where = Window()->geometry();
    ASSERT_TRUE(frame->ExecuteCommand(ID_SAVE_WORKSPACE_DEFAULT));
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;

    // The next start, before User Inputs is chosen.
    frame.reset();
    MakeFrame(true);
    ASSERT_EQ(frame->UserInputsWindow(), nullptr);
    ASSERT_TRUE(app.LoadWorkspace(false));
    ASSERT_NE(Window(), nullptr);
    FlushPosted();
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(frame->dockWidgetArea(Window()), Qt::BottomDockWidgetArea);
    EXPECT_FALSE(Window()->isFloating());
    EXPECT_NEAR(Window()->height(), where.height(), 10);
    SaveScreenshot(*frame, "workspace-user-inputs");
}
// User Inputs takes its room below the trace view beside the meter bar; closed by its close button or by the
// dock's menu item, it gives the view all of that room back.
TEST_F(UserInputsFlowTest, ClosingTheWindowGivesTheViewItsRoomBack)
{
    Connect();
    frame->resize(1280, 720);
    FlushPosted();
    const QWidget& view = *frame->centralWidget();
    const QRect alone = view.geometry();
    for (const bool byButton : {true, false})
    {
        SCOPED_TRACE(byButton ? "close button" : "menu item");
        ASSERT_TRUE(frame->ExecuteCommand(ID_USER_INPUTS));
        FlushPosted();
        ASSERT_TRUE(Window()->isVisible());
        ASSERT_LT(view.geometry().bottom(), alone.bottom()) << "User Inputs stands below the view";
        if (byButton)
        {
            auto* close = Window()->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"));
            ASSERT_NE(close, nullptr);
            close->click();
        }
        else
        {
            Window()->toggleViewAction()->trigger();
        }
        FlushPosted();
        EXPECT_FALSE(Window()->isVisible());
        EXPECT_EQ(view.geometry(), alone)
            << "the view ends at " << view.geometry().bottom() << ", not at " << alone.bottom();
    }
}

// Brought back by a saved workspace, User Inputs closed gives the view the room it has without it.
TEST_F(UserInputsFlowTest, AWindowTheWorkspaceBroughtBackGivesItsRoomBackToo)
{
    Connect();
    frame->resize(1280, 720);
    FlushPosted();
    const int alone = frame->centralWidget()->geometry().bottom();
    ASSERT_TRUE(frame->ExecuteCommand(ID_USER_INPUTS));
    ASSERT_TRUE(frame->ExecuteCommand(ID_SAVE_WORKSPACE_DEFAULT));

    frame.reset();
    MakeFrame(true);
    ASSERT_TRUE(app.LoadWorkspace(false));
    FlushPosted();
    ASSERT_TRUE(Window()->isVisible());
    ASSERT_LT(frame->centralWidget()->geometry().bottom(), alone);
    Window()->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"))->click();
    FlushPosted();
    EXPECT_EQ(frame->centralWidget()->geometry().bottom(), alone);
}

// A configuration opened while the window is open shows its inputs there, without User Inputs chosen again.
TEST_F(UserInputsFlowTest, TheOpenWindowFollowsAConfigurationOpened)
{
    Connect();
    ASSERT_TRUE(frame->ExecuteCommand(ID_USER_INPUTS));
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(Window()->Grid().RowCount(), 0);
    ASSERT_TRUE(document.OnOpenDocument(home.Path() + "configs/Temp PSG.xml"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Window()->Grid().RowCount() == 1; }, 20000));
    EXPECT_EQ(CellText(Window()->Grid(), 0, 0), "Temp");
}

// New Study replaces the configuration with the study's: edits not saved are asked about first, and Cancel
// ends New Study with the edits kept; Save None goes on to New Study.
TEST_F(UserInputsFlowTest, NewStudyAsksAboutUnsavedEditsFirst)
{
    Connect();
    frame->Bar(BarSlot::Alerts)->SetModified(true);
    ASSERT_TRUE(frame->IsAnyFileModified());
    std::vector<unsigned> shown;
    int promptButton = IDCANCEL;
    boxes.dialogAnswer = [&](QDialog& dialog)
    {
        auto& kit = dynamic_cast<CBCGPDialog&>(dialog);
        shown.push_back(kit.TemplateId());
        if (kit.TemplateId() != CConfigPromptSave::IDD)
            return IDCANCEL;
        static_cast<QPushButton*>(kit.GetDlgItem(promptButton))->click();
        return dialog.result();
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    EXPECT_EQ(shown, std::vector<unsigned>{CConfigPromptSave::IDD});
    EXPECT_TRUE(frame->IsAnyFileModified());
    EXPECT_EQ(Commands().GetStudyState(), CAcquisitionCommands::StudyState::None);

    shown.clear();
    promptButton = CConfigPromptSave::IDC_SAVE_NONE;
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    EXPECT_EQ(shown, (std::vector<unsigned>{CConfigPromptSave::IDD, CNewStudyDialog::IDD}));
    EXPECT_TRUE(TracesMoveOn());
}

// The configuration the window names, the one the pages hold and save, and the one the device records, while
// a study records and after it: configuration A has F3 at 500/s, B at the device's first rate.
class StudyConfigurationFlowTest : public UserInputsFlowTest
{
protected:
    StudyConfigurationFlowTest()
    {
        home.WriteFile("configs/A.xml", "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" +
                                            ChannelsXml(PsgDeviceModel(), {500}) + "</DEVICE></TOLVANE>");
        home.WriteFile("configs/B.xml", "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" +
                                            DefaultChannelsXml(PsgDeviceModel()) + "</DEVICE></TOLVANE>");
    }
    std::string Path(const char* name) const { return home.Path() + "configs/" + name + ".xml"; }
    // Opens a configuration as Open Configuration does and waits until the pages have it.
    void Open(const char* name)
    {
        ASSERT_TRUE(document.OnOpenDocument(Path(name)));
        ASSERT_TRUE(ProcessEventsUntil([&] { return F3RateShown().starts_with(F3RateOf(name)); }, 20000))
            << F3RateShown();
    }
    void RecordWith(const char* name)
    {
        AnswerNewStudy("P-30", name);
        ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
        ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording));
        // The document hears that the study records through the data thread's post.
        ASSERT_TRUE(
            ProcessEventsUntil([&] { return document.GetState() == CNyxarDoc::kStateRecording; }, 20000));
    }
    // F3's rate as the Physical Inputs page shows it.
    std::string F3RateShown()
    {
        return CellText(dynamic_cast<CInputBoxBar&>(*frame->Bar(BarSlot::PhysicalInputs)).Grid(), 3, 0);
    }
    static std::string F3RateOf(const char* name) { return std::string(name) == "A" ? "500" : "100"; }
    // F3's rate in the frames the device sends.
    std::int32_t DeviceF3Rate() const
    {
        const std::shared_ptr<const SFrameLayout> layout = document.GetFrameLayout();
        const CChannelInfo* f3 = layout && layout->m_config ? layout->m_config->FindChannel("F3") : nullptr;
        return f3 ? f3->GetSampleRate() : -1;
    }
};

TOLVANE_THREADED_SUITE(StudyConfigurationFlowTest);

// New Study with A: the pages show and save A, whatever they held before (B, or the device's own settings
// without a file), and the window names A; a save writes A and leaves B as it was.
class NewStudyPagesTest : public StudyConfigurationFlowTest, public ::testing::WithParamInterface<bool>
{
};

TOLVANE_THREADED_SUITE(NewStudyPagesTest);

TEST_P(NewStudyPagesTest, ThePagesShowAndSaveTheConfigurationThatRecords)
{
    Connect();
    if (GetParam())
        Open("B");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(F3RateShown().starts_with(F3RateOf("B"))) << F3RateShown();
    RecordWith("A");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(DeviceF3Rate(), 500);
    EXPECT_TRUE(ProcessEventsUntil([&] { return F3RateShown().starts_with("500"); }, 20000))
        << "the pages show " << F3RateShown();
    EXPECT_EQ(document.GetConfigurationPath(), Path("A"));
    EXPECT_EQ(Title(), "A[*] - Ode, Ann - Tolvane");

    // An edit of the pages, saved with Ctrl+S, goes to A, the file the window names, without a prompt.
    const FileStamp a = StampFile(Path("A"));
    const FileStamp b = StampFile(Path("B"));
    frame->Bar(BarSlot::Alerts)->SetModified(true);
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    EXPECT_TRUE(boxes.dialogs.size() == 1u) << "only New Study asked something: the save needed no name";
    EXPECT_FALSE(StampFile(Path("A")).SameContent(a)) << "A.xml was written";
    EXPECT_TRUE(StampFile(Path("B")).SameContent(b)) << "B.xml was left as it was";
    EXPECT_FALSE(frame->IsAnyFileModified());

    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
    EXPECT_TRUE(ProcessEventsUntil([&] { return Title() == "A[*] - Tolvane"; }, 20000)) << Title();
}

INSTANTIATE_TEST_SUITE_P(OpenedBefore, NewStudyPagesTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return std::string(info.param ? "AnotherConfiguration" : "Nothing"); });

// The layout New Study records with is shown, not written into the configuration: New Study leaves the
// configuration unchanged, also while an edit of the trace layout that it replaces was kept (Save None).
TEST_F(StudyConfigurationFlowTest, NewStudyLeavesItsConfigurationUnchangedBesideAnotherFilesEdit)
{
    Connect();
    Open("A");
    ASSERT_FALSE(HasFatalFailure());
    dynamic_cast<ITracePaneWriter&>(*frame->TracePane(0)).SetPaneModified(true);
    ASSERT_FALSE(frame->Saver().IsConfigurationModified());
    AnswerNewStudy("P-31", "A");
    const std::function<int(QDialog&)> newStudy = boxes.dialogAnswer;
    boxes.dialogAnswer = [&](QDialog& shown)
    {
        if (!dynamic_cast<CConfigPromptSave*>(&shown))
            return newStudy(shown);
        static_cast<QPushButton*>(
            dynamic_cast<CBCGPDialog&>(shown).GetDlgItem(CConfigPromptSave::IDC_SAVE_NONE))
            ->click();
        return shown.result();
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording));
    boxes.dialogAnswer = nullptr;
    EXPECT_EQ(document.GetTraceLayoutName(), "Night");
    EXPECT_FALSE(frame->Saver().IsConfigurationModified());
    // The layout's edit stays the layout's; the defaults, which heard of the layout shown, hold no change,
    // and a change of theirs would mark the configuration.
    EXPECT_TRUE(frame->Saver().IsTraceLayoutModified());
    EXPECT_FALSE(frame->Bar(BarSlot::Defaults)->IsModified());
    frame->Bar(BarSlot::Defaults)->SetModified(true);
    EXPECT_TRUE(frame->Saver().IsConfigurationModified());
}

// A configuration opened while a study records goes to the pages, and the window names it beside the one that
// records, with the mark of edits after the name it belongs to; the device records the study's until Close
// Study, which gives it the opened one, or says why the device did not take it.
class OpenedDuringStudyTest : public StudyConfigurationFlowTest,
                              public ::testing::WithParamInterface<std::pair<const char*, const char*>>
{
};

TOLVANE_THREADED_SUITE(OpenedDuringStudyTest);

TEST_P(OpenedDuringStudyTest, AConfigurationOpenedDuringAStudyReachesTheDeviceWhenTheStudyCloses)
{
    const char* const opened = GetParam().first;
    const char* const told = GetParam().second;
    home.WriteFile("configs/Refused.xml", "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" +
                                              ChannelsXml(PsgDeviceModel(), {300}) + "</DEVICE></TOLVANE>");
    const bool refused = *told != '\0';
    const std::string openedRate = F3RateOf("B");
    Connect();
    RecordWith("A");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Title(), "A[*] - Ode, Ann - Tolvane");
    ASSERT_TRUE(document.OnOpenDocument(Path(opened)));
    const std::string editing = "A - Ode, Ann - editing " + std::string(opened) + "[*] - Tolvane";
    EXPECT_TRUE(ProcessEventsUntil([&] { return Title() == editing; }, 20000)) << Title();
    if (!refused)
    {
        EXPECT_TRUE(ProcessEventsUntil([&] { return F3RateShown().starts_with(openedRate); }, 20000))
            << F3RateShown();
    }
    EXPECT_TRUE(document.IsRecording());
    EXPECT_EQ(DeviceF3Rate(), 500) << "the device records A while the study does";

    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
    const std::int32_t rateAfter = refused ? 500 : std::stoi(F3RateOf("B"));
    EXPECT_TRUE(ProcessEventsUntil([&] { return DeviceF3Rate() == rateAfter; }, 20000))
        << "F3 at " << DeviceF3Rate() << "/s";
    if (refused)
    {
        EXPECT_TRUE(ProcessEventsUntil(
            [&]
            {
                return FromQString(frame->statusBar()->toolTip() + frame->statusBar()->currentMessage())
                           .find(told) != std::string::npos;
            },
            20000))
            << FromQString(frame->statusBar()->currentMessage());
    }
    else
    {
        EXPECT_TRUE(ProcessEventsUntil([&] { return frame->IsCommandEnabled(ID_NEW_STUDY); }, 20000));
    }
    EXPECT_EQ(Title(), std::string(opened) + "[*] - Tolvane");
    if (!refused)
    {
        EXPECT_TRUE(F3RateShown().starts_with(openedRate)) << "the pages keep " << opened;
    }
    EXPECT_TRUE(ProcessEventsUntil([&] { return frame->IsCommandEnabled(ID_NEW_STUDY); }, 20000));
}

INSTANTIATE_TEST_SUITE_P(
    Opened, OpenedDuringStudyTest,
    ::testing::Values(
        std::pair{"B", ""},
        std::pair{"Refused", "The device did not take this configuration (input 1 \"F3\": configured 300/s"}),
    [](const auto& info) { return std::string(info.param.first); });

// The command line says the device is on a serial link (t) and brings the patient's record (x): New Study
// warns before the local recording, opens with the patient, and the study names the device with its link.
TEST_F(AcquisitionFlowTest, TheCommandLinesSerialLinkAndPatientReachNewStudyAndTheStudy)
{
    const std::string folder = home.Path() + "studies/P-6";
    CQvCommandLineInfo info;
    ASSERT_TRUE(app.ParseCommandLineAndDriver(
        info, {"/dTolvanePSG", "/t",
               "/x<PATIENT><SURNAME>Ode</SURNAME><GIVENNAME>Ann</GIVENNAME><ID>P-6</ID><ROOTPATH>" + folder +
                   "</ROOTPATH></PATIENT>"}));
    MakeFrame(false);
    document.StartDataConnection();
    ASSERT_TRUE(ProcessEventsUntil([&] { return frame->IsCommandEnabled(ID_NEW_STUDY); }, 20000));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !document.GetDataThread()->GetDeviceName().empty(); }, 20000));
    EXPECT_TRUE(document.GetDataThread()->GetDeviceName().ends_with(" (Irda)"))
        << document.GetDataThread()->GetDeviceName();

    AnswerNewStudy("");
    const auto answerNewStudy = boxes.dialogAnswer;
    std::vector<unsigned> shown;
    boxes.dialogAnswer = [&](QDialog& dialog)
    {
        if (auto* box = dynamic_cast<CBCGPDialog*>(&dialog))
            shown.push_back(box->TemplateId());
        return dynamic_cast<CSerialWarningDialog*>(&dialog) ? IDOK : answerNewStudy(dialog);
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    EXPECT_EQ(shown, (std::vector<unsigned>{CNewStudyDialog::IDD, CSerialWarningDialog::IDD}));
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording))
        << (boxes.boxes.empty() ? std::string() : boxes.boxes.front().text);
    EXPECT_EQ(app.GetStudyTitle(), "Ode, Ann");
    EXPECT_EQ(document.GetStudyFolder(), folder);
    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));

    ComPtr<IQvStudyStore> store;
    ASSERT_EQ(registry.CreateInstance(kStudyStoreProgId, &store), S_OK);
    ASSERT_EQ(store->Open(folder), S_OK);
    Variant device;
    ASSERT_EQ(store->GetValue("Device", &device), S_OK);
    EXPECT_TRUE(device.ToText().ends_with(" (Irda)")) << device.ToText();
}

// A summary of the patient on the command line (p) is what New Study shows of the patient.
TEST_F(AcquisitionFlowTest, TheCommandLinesPatientSummaryIsShownByNewStudy)
{
    CQvCommandLineInfo info;
    ASSERT_TRUE(app.ParseCommandLineAndDriver(info, {"/dTolvanePSG", "/pOde, Ann; born 1970"}));
    MakeFrame(false);
    document.StartDataConnection();
    ASSERT_TRUE(ProcessEventsUntil([&] { return frame->IsCommandEnabled(ID_NEW_STUDY); }, 20000));
    std::vector<std::string> labels;
    boxes.dialogAnswer = [&](QDialog& shown)
    {
        auto& dialog = dynamic_cast<CNewStudyDialog&>(shown);
        if (QWidget* control = dialog.Control().GetControlWindow())
            for (const QLabel* label : control->findChildren<QLabel*>())
                labels.push_back(FromQString(label->text()));
        return IDCANCEL;
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Ode, Ann; born 1970"), labels.end());
    EXPECT_EQ(Commands().GetStudyState(), CAcquisitionCommands::StudyState::None);
}

// "Ambulatory Recording Only" on the home recorder: the device records by itself, nothing is recorded
// here, and Close Study asks whether the device's recording ends too.
TEST_F(AcquisitionFlowTest, AnAmbulatoryChoiceRecordsOnTheDeviceAndCloseStudyAsksAboutIt)
{
    RecordOnTheHomeRecorderAlone("P-7");
    CDataThread* thread = document.GetDataThread();
    EXPECT_EQ(app.GetStudyMode(), CDataThread::kModeAmbulatory);
    EXPECT_EQ(thread->GetMode(), CDataThread::kModeAmbulatory);
    EXPECT_EQ(thread->GetStudy(), nullptr) << "nothing is recorded here";
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "studies/P-7"));

    int closeChoice = -1;
    AnswerCloseOptions(0, &closeChoice);
    ASSERT_TRUE(frame->ExecuteCommand(ID_CLOSE_STUDY));
    EXPECT_EQ(closeChoice, 0) << "Close Study asks how to close";
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
    EXPECT_TRUE(ProcessEventsUntil([&] { return !thread->IsAmbulatoryRecording(); }, 20000));
}
// A patient given on the command line (x) without a folder gets the folder of its id, as typing it does, so
// New Study can be taken at once. The study keeps the whole patient, the id as given, Patient Details shows
// it, and Close Study asks first: No keeps the study recording.
TEST_F(AcquisitionFlowTest, ThePatientOfTheCommandLineIsStoredWholeAndCloseStudyAsksFirst)
{
    ASSERT_NO_FATAL_FAILURE(RecordPatientOfCommandLine(
        "<PATIENT><SURNAME>Ode</SURNAME><GIVENNAME>Ann</GIVENNAME><ID>PT/0043</ID><BIRTHDATE>1970-02-28</BIRTHDATE>"
        "</PATIENT>"));
    const std::string folder = home.Path() + "studies/PT_0043";
    EXPECT_EQ(document.GetStudyFolder(), folder);
    EXPECT_TRUE(TracesMoveOn());

    std::map<std::string, std::pair<std::string, bool>> shown; // entry: text, read-only
    boxes.dialogAnswer = [&](QDialog& dialog)
    {
        SaveScreenshot(dialog, "patient-details");
        for (const QLineEdit* edit : dialog.findChildren<QLineEdit*>())
            shown[FromQString(edit->objectName())] = {FromQString(edit->text()), edit->isReadOnly()};
        return IDCANCEL;
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_PATIENT_DETAILS));
    EXPECT_EQ(shown["PatientID"], std::make_pair(std::string("PT/0043"), true));
    EXPECT_EQ(shown["BirthDate"], std::make_pair(std::string("1970-02-28"), false));
    EXPECT_EQ(shown["Surname"].first, "Ode");

    boxes.boxAnswers.push_back(IDNO);
    ASSERT_TRUE(frame->ExecuteCommand(ID_CLOSE_STUDY));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Close the study of Ode, Ann? Recording stops.");
    EXPECT_TRUE(TracesMoveOn());
    EXPECT_EQ(Commands().GetStudyState(), CAcquisitionCommands::StudyState::Recording);
    EXPECT_TRUE(document.GetDataThread()->IsRecording());
    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
    EXPECT_TRUE(TracesMoveOn());

    EXPECT_EQ(StoredPatient(folder), (std::vector<std::string>{"Ode", "Ann", "PT/0043", "1970-02-28"}));
}

// Patient Details during a study: what OK accepts is in the study's files at once (a reader opening the
// study while it records finds it), and the window, the study's title and Close Study's question name the
// corrected patient; what was not corrected stays.
TEST_F(AcquisitionFlowTest, PatientDetailsStoresItsCorrectionsInTheStudyAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(RecordPatientOfCommandLine(
        "<PATIENT><SURNAME>Typo</SURNAME><GIVENNAME>Ann</GIVENNAME><ID>P-11</ID><BIRTHDATE>1961-02-28</BIRTHDATE>"
        "</PATIENT>"));
    const std::string folder = home.Path() + "studies/P-11";
    ASSERT_EQ(document.GetStudyFolder(), folder);
    ASSERT_TRUE(ProcessEventsUntil([&] { return document.IsRecording(); }, 20000));

    boxes.dialogAnswer = [&](QDialog& dialog)
    {
        for (const auto& [name, text] : {std::pair{"Surname", "Corrected"}, std::pair{"BirthDate", "1961-02-27"}})
        {
            auto* edit = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
            if (!edit)
                return IDCANCEL;
            edit->selectAll();
            TypeText(edit, QString::fromLatin1(text));
        }
        static_cast<QPushButton*>(dynamic_cast<CBCGPDialog&>(dialog).GetDlgItem(IDOK))->click();
        return dialog.result();
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_PATIENT_DETAILS));
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    const std::vector<std::string> corrected{"Corrected", "Ann", "P-11", "1961-02-27"};
    EXPECT_EQ(StoredPatient(folder), corrected) << "stored while the study records";
    EXPECT_EQ(document.GetStudyTitle(), "Corrected Ann");
    EXPECT_EQ(Title(), "Adult PSG[*] - Corrected, Ann - Tolvane");
    EXPECT_TRUE(TracesMoveOn());

    CloseStudy("Corrected, Ann");
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
    EXPECT_EQ(StoredPatient(folder), corrected);
}

// While a study records the window names the configuration that records, which New Study opened for the
// pages, and the study's patient; after Close Study it names that configuration, which the pages still hold.
TEST_F(AcquisitionFlowTest, TheTitleNamesTheStudysConfigurationAndPatientWhileItRecords)
{
    home.WriteFile("configs/cfgRate.xml", "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" +
                                               DefaultChannelsXml(PsgDeviceModel()) + "</DEVICE></TOLVANE>");
    Connect();
    ASSERT_TRUE(document.OnOpenDocument(home.Path() + "configs/cfgRate.xml"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Title() == "cfgRate[*] - Tolvane"; }, 20000)) << Title();

    AnswerNewStudy("P-13");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording));
    // The document hears that the study records through the data thread's post, after the thread itself.
    EXPECT_TRUE(ProcessEventsUntil([&] { return Title() == "Adult PSG[*] - Ode, Ann - Tolvane"; }, 20000))
        << Title();
    SaveScreenshot(*frame, "title-while-recording");

    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !document.IsRecording(); }, 20000));
    EXPECT_EQ(Title(), "Adult PSG[*] - Tolvane");
}

// Exit (Ctrl+Q) and the window's close button while a study records ask Close Study's question; No keeps the
// program and the recording. A termination signal (the session ends) asks nothing: the event loop ends,
// and the document closed after it keeps the study whole.
TEST_F(AcquisitionFlowTest, ExitWhileAStudyRecordsAsksFirstAndATerminationSignalDoesNot)
{
    Connect();
    const std::string folder = home.Path() + "studies/P-12";
    AnswerNewStudy("P-12");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording));
    ASSERT_TRUE(ProcessEventsUntil([&] { return document.GetDataThread()->IsRecording(); }, 20000));
    for (const bool exitCommand : {true, false})
    {
        SCOPED_TRACE(exitCommand ? "File > Exit" : "the window's close");
        boxes.boxes.clear();
        boxes.boxAnswers.push_back(IDNO);
        if (exitCommand)
            ASSERT_TRUE(frame->ExecuteCommand(ID_APP_EXIT));
        else
            frame->close();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "Close the study of Ode, Ann? Recording stops.");
        EXPECT_EQ(boxes.boxes[0].flags & MB_TYPEMASK, MB_YESNO);
        EXPECT_TRUE(frame->isVisible());
        EXPECT_EQ(Commands().GetStudyState(), CAcquisitionCommands::StudyState::Recording);
        EXPECT_TRUE(TracesMoveOn());
        EXPECT_TRUE(document.GetDataThread()->IsRecording());
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return document.GetDataThread()->GetStudyDurationSeconds() >= 2; }, 60000));

    boxes.boxes.clear();
    {
        // As the program answers the signal.
        TerminationSignals watcher([&](int signal) { app.OnTerminationSignal(signal); });
        ASSERT_TRUE(watcher.IsInstalled());
        QTimer unanswered; // in case no one answers the signal
        unanswered.setSingleShot(true);
        QObject::connect(&unanswered, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        unanswered.start(60000);
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        EXPECT_EQ(QApplication::exec(), 0);
    }
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    document.OnCloseDocument();
    ExpectStudyKept(folder, 2);
}

// Yes to Exit's question closes the study and the program: the study is kept whole.
TEST_F(AcquisitionFlowTest, ExitAnsweredYesClosesTheStudyAndKeepsIt)
{
    Connect();
    const std::string folder = home.Path() + "studies/P-14";
    AnswerNewStudy("P-14");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording));
    ASSERT_TRUE(ProcessEventsUntil([&] { return document.GetDataThread()->GetStudyDurationSeconds() >= 2; }, 60000));
    boxes.boxes.clear();
    boxes.boxAnswers.push_back(IDYES);
    ASSERT_TRUE(frame->ExecuteCommand(ID_APP_EXIT));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Close the study of Ode, Ann? Recording stops.");
    ASSERT_TRUE(ProcessEventsUntil([&] { return !frame->isVisible() && !document.GetDataThread(); }, 60000));
    EXPECT_EQ(boxes.boxes.size(), 1u);
    ExpectStudyKept(folder, 2);
}

// Yes to Exit's question on the home recorder, with its recording chosen to end, ends the device's own
// recording as Close Study does.
TEST_F(AcquisitionFlowTest, ExitAnsweredYesStopsTheHomeRecordersOwnRecordingWhenChosen)
{
    // The home recorder under a driver name of its own, with its New Study control, so that the test holds
    // the devices made after the program has let them go.
    struct Made
    {
        std::mutex lock; // the data thread makes one, New Study another
        std::vector<ComPtr<CSimDevice>> devices;
    };
    // The registry's factory outlives the test's body.
    const auto made = std::make_shared<Made>();
    const std::string studies = home.Path() + "studies";
    const ClassRegistration watched[] = {
        {MakeGuid("{5D0C2E71-8A43-4B96-B1F7-3E6A90C4D215}"),
         "TolvaneHomeWatch.Simulated",
         {},
         "watched recorder",
         {CATID_DeviceDrivers},
         [made](const IID& iid, void** object)
         {
             const auto device = MakeComObject<CSimDevice>(HstDeviceModel());
             const std::lock_guard guard(made->lock);
             made->devices.push_back(device);
             return device->QueryInterface(iid, object);
         }},
        {MakeGuid("{9A61F0D3-2C57-4E18-8B4A-D07E35C92F86}"),
         std::string("TolvaneHomeWatch") + kNewStudyCtrlSuffix,
         {},
         "New Study control",
         {},
         [studies](const IID& iid, void** object)
         { return MakeComObject<CNewStudyControl>(studies)->QueryInterface(iid, object); }},
        {MakeGuid("{3F8B27C4-6E10-4D95-A2C3-71B4E08D5A19}"),
         std::string("TolvaneHomeWatch") + kPatientRecordsSuffix,
         {},
         "Patient records",
         {},
         FactoryOf<CPatientRecords>()},
    };
    for (const ClassRegistration& registration : watched)
        ASSERT_EQ(registry.Register(registration), S_OK) << registration.progId;
    home.WriteFile("configs/Home.xml", "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvaneHomeWatch</ID>" +
                                           DefaultChannelsXml(HstDeviceModel()) + "</DEVICE></TOLVANE>");
    app.SetDriverName("TolvaneHomeWatch");
    MakeFrame(false);
    document.StartDataConnection();
    ASSERT_TRUE(ProcessEventsUntil([&] { return frame->IsCommandEnabled(ID_NEW_STUDY); }, 20000));
    AnswerNewStudy("P-16", "Home", CDataThread::kModeAmbulatory);
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording));
    // Whether one of the devices records by itself.
    const auto recording = [&]
    {
        const std::lock_guard guard(made->lock);
        return std::any_of(made->devices.begin(), made->devices.end(),
                           [](const ComPtr<CSimDevice>& device)
                           {
                               Variant value;
                               return SUCCEEDED(device->GetProperty(kDevicePropAmbuRecording, &value)) &&
                                      value.BoolValue() != VARIANT_FALSE;
                           });
    };
    ASSERT_TRUE(ProcessEventsUntil(recording, 20000)) << "the device records by itself";

    int closeChoice = -1;
    AnswerCloseOptions(0, &closeChoice);
    // The radio is switched off at a close only for a device left recording by itself, not when both end.
    SetRadioDisableOnClose(1);
    ASSERT_TRUE(frame->ExecuteCommand(ID_APP_EXIT));
    EXPECT_EQ(closeChoice, 0) << "Exit asks how to close, as Close Study does";
    ASSERT_TRUE(ProcessEventsUntil([&] { return !frame->isVisible() && !document.GetDataThread(); }, 60000));
    EXPECT_FALSE(recording()) << "the device records on by itself";
    const std::lock_guard guard(made->lock);
    EXPECT_TRUE(std::none_of(made->devices.begin(), made->devices.end(),
                             [](const ComPtr<CSimDevice>& device) { return device->IsRadioDisabled(); }))
        << "the radio was switched off as for a recording left on the device";
}

// New Study for a patient whose folder holds a study says so while the dialog is open; one whose folder the
// store refuses only when it is asked says why after it; the next New Study records.
// A study whose files cannot be made (its trace layout went after the dialog closed) says why on the
// screen, leaves neither its folder nor its patient in the window's title, and the next New Study of the
// same patient records.
TEST_F(AcquisitionFlowTest, AStudyWhoseFilesCannotBeMadeSaysWhy)
{
    Connect();
    AnswerNewStudy("P-12");
    const auto answer = boxes.dialogAnswer;
    const std::string layout = home.Path() + "configs/Night.pol.xml";
    const std::string kept = ReadWholeFile(layout);
    boxes.dialogAnswer = [&](QDialog& dialog)
    {
        const int result = answer(dialog);
        std::filesystem::remove(layout);
        return result;
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.boxes.empty(); }, 20000));
    EXPECT_EQ(boxes.boxes[0].text,
              "The study's files could not be created.\nThe trace layout " + layout + " could not be read.");
    EXPECT_EQ(Commands().GetStudyState(), CAcquisitionCommands::StudyState::None);
    EXPECT_EQ(Title().find("Ode"), std::string::npos) << Title();
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "studies/P-12"));

    ASSERT_TRUE(WriteFileAtomic(layout, kept));
    boxes.boxes.clear();
    AnswerNewStudy("P-12");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording));
    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
}

TEST_F(AcquisitionFlowTest, ANewStudyThatCannotBeMadeSaysWhyAndTheNextOneRecords)
{
    Connect();
    AnswerNewStudy("P-8");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording));
    // A study that recorded something (one that recorded nothing is made anew by the next New Study).
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return document.GetDataThread()->GetStudyDurationSeconds() >= 5; }, 60000));
    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
    const std::string manifest = home.Path() + "studies/P-8/study.xml";
    const std::string before = ReadWholeFile(manifest);

    // The same patient again: the dialog stays open with the reason.
    AnswerNewStudy("P-8");
    const auto answer = boxes.dialogAnswer;
    int ended = -1;
    boxes.dialogAnswer = [&](QDialog& dialog)
    {
        answer(dialog);
        ended = dialog.result();
        return IDCANCEL;
    };
    boxes.boxes.clear();
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    EXPECT_EQ(ended, 0) << "the dialog stays open";
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "The folder \"" + home.Path() +
                                       "studies/P-8\" already holds a study of patient P-8. Choose another "
                                       "patient ID or study folder.");
    EXPECT_EQ(Commands().GetStudyState(), CAcquisitionCommands::StudyState::None);
    EXPECT_EQ(ReadWholeFile(manifest), before);

    // A study that never got channels (its patient and a note saved) holds a study all the same.
    const std::string bare = home.Path() + "studies/P-11/study.xml";
    {
        ComPtr<IQvStudyStore> store;
        ASSERT_EQ(registry.CreateInstance(kStudyStoreProgId, &store), S_OK);
        ASSERT_EQ(store->Create(home.Path() + "studies/P-11"), S_OK);
        ComPtr<IQvPatient> patient;
        ASSERT_EQ(store->GetPatient(patient.Put()), S_OK);
        patient->SetValue(kPatientIdValue, Variant("P-11"));
        store->SetSectionValue("NOTES", "Tech", "restless");
        ASSERT_EQ(store->Save(), S_OK);
        store->Close();
    }
    const std::string bareBefore = ReadWholeFile(bare);
    AnswerNewStudy("P-11");
    boxes.dialogAnswer = [&, enter = boxes.dialogAnswer](QDialog& dialog)
    {
        enter(dialog);
        ended = dialog.result();
        return IDCANCEL;
    };
    boxes.boxes.clear();
    ended = -1;
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    EXPECT_EQ(ended, 0) << "the dialog stays open";
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "The folder \"" + home.Path() +
                                       "studies/P-11\" already holds a study of patient P-11. Choose another "
                                       "patient ID or study folder.");
    EXPECT_EQ(ReadWholeFile(bare), bareBefore);

    // A creation cut short (its program died before anything of it was confirmed) wedges nothing: the next
    // New Study of that patient makes the study anew.
    {
        ComPtr<IQvStudyStore> store;
        ASSERT_EQ(registry.CreateInstance(kStudyStoreProgId, &store), S_OK);
        ASSERT_EQ(store->Create(home.Path() + "studies/P-10"), S_OK);
    }

    // A folder of other files: the store refuses it when the study is made, and its reason is told.
    home.WriteFile("studies/P-9/notes.txt", "mine");
    AnswerNewStudy("P-9");
    boxes.boxes.clear();
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.boxes.empty(); }, 20000));
    EXPECT_EQ(boxes.boxes[0].text, "The study could not be created.\nThe study folder \"" + home.Path() +
                                       "studies/P-9\" exists already.");
    EXPECT_EQ(Commands().GetStudyState(), CAcquisitionCommands::StudyState::None);
    // The patient of the study that could not be made is named nowhere.
    EXPECT_EQ(app.GetStudyTitle(), "");
    EXPECT_EQ(document.GetStudyTitle(), "");
    EXPECT_EQ(Title(), "Adult PSG[*] - Tolvane");
    EXPECT_EQ(ReadWholeFile(home.Path() + "studies/P-9/notes.txt"), "mine");
    EXPECT_TRUE(TracesMoveOn());

    AnswerNewStudy("P-10");
    boxes.boxes.clear();
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording))
        << (boxes.boxes.empty() ? std::string() : boxes.boxes.front().text);
    EXPECT_EQ(document.GetStudyFolder(), home.Path() + "studies/P-10");
    EXPECT_TRUE(TracesMoveOn());
    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
}

// A client's Quit while a study records: the window closes without asking, and the study is closed as
// Close Study closes it, so that what was recorded is all in the store and its journal reads whole.
TEST_F(AcquisitionFlowTest, AClientsQuitWhileAStudyRecordsKeepsWhatWasRecorded)
{
    Connect();
    const std::string folder = home.Path() + "studies/P-3";
    AnswerNewStudy("P-3");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording));
    CDataThread* thread = document.GetDataThread();
    ASSERT_TRUE(ProcessEventsUntil([&] { return thread->GetStudyDurationSeconds() >= 2; }, 60000));
    const std::size_t boxesBefore = boxes.boxes.size();
    const std::size_t dialogsBefore = boxes.dialogs.size();

    const auto application = MakeComObject<COnlineApplication>(
        std::static_pointer_cast<IApplicationHost>(std::make_shared<CAutomationHost>(app)));
    ASSERT_EQ(application->Quit(Variant()), S_OK);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !frame->isVisible() && !document.GetDataThread(); }, 60000));
    EXPECT_EQ(boxes.boxes.size(), boxesBefore) << "nobody was asked";
    EXPECT_EQ(boxes.dialogs.size(), dialogsBefore);

    ExpectStudyKept(folder, 2);
}
// Every command of the menus, the toolbar, the automation interface and the device that loads, replaces,
// closes or reconfigures the configuration or the device, taken while a study records: the recording goes
// on whole, or it is closed whole after Close Study's question (or with the program, for a client's Quit),
// and afterwards New Study is offered again.
enum class StudyCommand
{
    NewConfiguration,         // File > New Configuration (Ctrl+N, the toolbar's first button)
    OpenSameDevice,           // File > Open Configuration (Ctrl+O, the toolbar) of the device that records
    OpenAnotherDevice,        // File > Open Configuration, another device chosen in its list
    NewStudy,                 // Acquisition > New Study
    CloseStudy,               // Acquisition > Close Study
    Options,                  // Tools > Options, left with OK
    DeviceAsksForReload,      // the device asks for its configuration again
    Exit,                     // File > Exit (Ctrl+Q) and the window's close
    ClientOpensSameDevice,    // a client's OpenStudy of a configuration of the device that records
    ClientOpensAnotherDevice, // a client's OpenStudy after it chose another device
    ClientQuits,              // a client's Quit
};

enum class StudyOutcome
{
    GoesOn,  // the study records on; nothing is asked
    Refused, // the study records on; the command says why it was not done
    Kept,    // Close Study's question answered No: the study records on
    Closed,  // Close Study's question answered Yes: the study is closed whole, the command goes on
    NotOffered,
    ProgramEnds, // the program ends, and the study is closed whole with it
};

struct SStudyCommandCase
{
    const char* name;
    StudyCommand command;
    StudyOutcome outcome;
};

void PrintTo(const SStudyCommandCase& c, std::ostream* out)
{
    *out << c.name;
}

class StudyCommandTest : public AcquisitionFlowTest, public ::testing::WithParamInterface<SStudyCommandCase>
{
protected:
    StudyCommandTest()
    {
        app.EnumerateDeviceDrivers();
        home.WriteFile("configs/Other PSG.xml",
                       "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" +
                           DefaultChannelsXml(PsgDeviceModel()) + "</DEVICE></TOLVANE>");
        home.WriteFile("configs/Home.xml",
                       "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvaneHST</ID></DEVICE></TOLVANE>");
    }

    // Chooses the file in Open Configuration's list, after the device when one is named.
    void AnswerOpen(const char* file, const char* device = nullptr)
    {
        boxes.dialogAnswer = [=](QDialog& shown)
        {
            auto* dialog = dynamic_cast<CSelectConfigDialog*>(&shown);
            if (!dialog)
                return IDCANCEL;
            if (device)
            {
                dialog->DeviceCombo()->setCurrentIndex(dialog->DeviceCombo()->findText(device));
                emit dialog->DeviceCombo()->activated(dialog->DeviceCombo()->currentIndex());
            }
            const auto found = dialog->FileList()->findItems(QString::fromUtf8(file), Qt::MatchExactly);
            if (found.isEmpty())
                return IDCANCEL;
            dialog->FileList()->setCurrentItem(found.front());
            static_cast<QPushButton*>(dialog->GetDlgItem(IDOK))->click();
            return shown.result();
        };
    }

    // Takes the command as a person, a client or the device does; a refusal's reason goes to `refusal`.
    void Take(StudyCommand command, std::string* refusal)
    {
        CDataThread* thread = document.GetDataThread();
        const auto client = std::make_shared<CAutomationHost>(app);
        switch (command)
        {
        case StudyCommand::NewConfiguration:
            boxes.dialogAnswer = [](QDialog& shown)
            {
                if (!dynamic_cast<CSelectDeviceDlg*>(&shown))
                    return IDCANCEL;
                static_cast<QPushButton*>(static_cast<CSelectDeviceDlg&>(shown).GetDlgItem(IDOK))->click();
                return shown.result();
            };
            EXPECT_TRUE(frame->ExecuteCommand(ID_NEW_CONFIGURATION));
            break;
        case StudyCommand::OpenSameDevice:
            AnswerOpen("Other PSG.xml");
            EXPECT_TRUE(frame->ExecuteCommand(ID_OPEN_CONFIGURATION));
            break;
        case StudyCommand::OpenAnotherDevice:
            AnswerOpen("Home.xml", "Tolvane simulated home sleep-test recorder");
            EXPECT_TRUE(frame->ExecuteCommand(ID_OPEN_CONFIGURATION));
            break;
        case StudyCommand::NewStudy:
            EXPECT_FALSE(frame->ExecuteCommand(ID_NEW_STUDY));
            break;
        case StudyCommand::CloseStudy:
            EXPECT_TRUE(frame->ExecuteCommand(ID_CLOSE_STUDY));
            break;
        case StudyCommand::Options:
            boxes.dialogAnswer = [](QDialog& shown)
            {
                auto* sheet = dynamic_cast<COptionsDialog*>(&shown);
                if (!sheet)
                    return IDCANCEL;
                sheet->Button(IDOK)->click();
                return sheet->result();
            };
            EXPECT_TRUE(frame->ExecuteCommand(ID_OPTIONS));
            break;
        case StudyCommand::DeviceAsksForReload:
        {
            // As the device's event reaches the data thread: on that thread, through its queue.
            auto done = std::make_shared<std::atomic<bool>>(false);
            ASSERT_TRUE(thread->GetDispatcher()->Post(
                [thread, done]
                {
                    thread->OnDeviceEvent(DEVEVT_RELOAD_CONFIG, 0);
                    *done = true;
                }));
            ASSERT_TRUE(ProcessEventsUntil([&] { return done->load(); }, 20000));
            break;
        }
        case StudyCommand::Exit:
            EXPECT_TRUE(frame->ExecuteCommand(ID_APP_EXIT));
            break;
        case StudyCommand::ClientOpensSameDevice:
        case StudyCommand::ClientOpensAnotherDevice:
        {
            const char* file = "Other PSG.xml";
            if (command == StudyCommand::ClientOpensAnotherDevice)
            {
                client->SetDriverName("TolvaneHST");
                file = "Home.xml";
            }
            if (!client->OpenStudy(home.Path() + "configs/" + file, "", "", refusal))
            {
                EXPECT_FALSE(refusal->empty());
            }
            break;
        }
        case StudyCommand::ClientQuits:
        {
            const auto application =
                MakeComObject<COnlineApplication>(std::static_pointer_cast<IApplicationHost>(client));
            ASSERT_EQ(application->Quit(Variant()), S_OK);
            break;
        }
        }
        boxes.dialogAnswer = nullptr;
        FlushPosted();
    }
};

TOLVANE_THREADED_SUITE(StudyCommandTest);

TEST_P(StudyCommandTest, TheRecordingGoesOnWholeOrIsClosedWholeAfterTheQuestionAndNewStudyIsOfferedAfter)
{
    const SStudyCommandCase& c = GetParam();
    Connect();
    const std::string folder = home.Path() + "studies/P-20";
    AnswerNewStudy("P-20");
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording));
    CDataThread* thread = document.GetDataThread();
    ASSERT_TRUE(ProcessEventsUntil([&] { return thread->GetStudyDurationSeconds() >= 1; }, 60000));
    boxes.boxes.clear();
    boxes.boxAnswers = {c.outcome == StudyOutcome::Closed || c.outcome == StudyOutcome::ProgramEnds ? IDYES
                                                                                                    : IDNO};
    const std::int32_t before = thread->GetStudyDurationSeconds();

    std::string refusal;
    Take(c.command, &refusal);
    ASSERT_FALSE(HasFatalFailure());
    const std::string question = "Close the study of Ode, Ann? Recording stops.";
    const auto asked = std::count_if(boxes.boxes.begin(), boxes.boxes.end(),
                                     [&](const MessageBoxRequest& box) { return box.text == question; });
    const bool asks = c.outcome == StudyOutcome::Kept || c.outcome == StudyOutcome::Closed ||
                      (c.outcome == StudyOutcome::ProgramEnds && c.command != StudyCommand::ClientQuits);
    EXPECT_EQ(asked, asks ? 1 : 0) << "Close Study's question";
    EXPECT_EQ(refusal.empty(), c.outcome != StudyOutcome::Refused) << refusal;

    if (c.outcome == StudyOutcome::ProgramEnds)
    {
        ASSERT_TRUE(
            ProcessEventsUntil([&] { return !frame->isVisible() && !document.GetDataThread(); }, 60000));
        ExpectStudyKept(folder, before);
        return;
    }
    if (c.outcome == StudyOutcome::Closed)
    {
        // Closed whole with what it had recorded; the device, connected anew or not, takes a new study.
        EXPECT_TRUE(ProcessEventsUntil([&] { return !document.HasStudy(); }, 20000));
        EXPECT_TRUE(ProcessEventsUntil([&] { return frame->IsCommandEnabled(ID_NEW_STUDY); }, 20000))
            << "the study's state is " << static_cast<int>(Commands().GetStudyState()) << ", the document's "
            << document.GetState();
        ExpectStudyKept(folder, before);
        return;
    }
    // The same study records on, every second of it.
    EXPECT_EQ(document.GetDataThread(), thread);
    EXPECT_EQ(Commands().GetStudyState(), CAcquisitionCommands::StudyState::Recording);
    EXPECT_TRUE(ProcessEventsUntil([&] { return thread->GetStudyDurationSeconds() >= before + 2; }, 60000))
        << "recorded " << thread->GetStudyDurationSeconds() << " s after " << before << " s";
    EXPECT_TRUE(thread->IsRecording());
    const std::int32_t recorded = thread->GetStudyDurationSeconds();
    boxes.boxAnswers.clear();
    CloseStudy();
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
    EXPECT_TRUE(ProcessEventsUntil([&] { return frame->IsCommandEnabled(ID_NEW_STUDY); }, 20000));
    ExpectStudyKept(folder, recorded);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StudyCommandTest,
    ::testing::Values(
        SStudyCommandCase{"NewConfigurationAnsweredNo", StudyCommand::NewConfiguration, StudyOutcome::Kept},
        SStudyCommandCase{"NewConfigurationAnsweredYes", StudyCommand::NewConfiguration,
                          StudyOutcome::Closed},
        SStudyCommandCase{"OpenOfTheSameDevice", StudyCommand::OpenSameDevice, StudyOutcome::GoesOn},
        SStudyCommandCase{"OpenOfAnotherDeviceAnsweredNo", StudyCommand::OpenAnotherDevice,
                          StudyOutcome::Kept},
        SStudyCommandCase{"OpenOfAnotherDeviceAnsweredYes", StudyCommand::OpenAnotherDevice,
                          StudyOutcome::Closed},
        SStudyCommandCase{"NewStudy", StudyCommand::NewStudy, StudyOutcome::NotOffered},
        SStudyCommandCase{"CloseStudyAnsweredNo", StudyCommand::CloseStudy, StudyOutcome::Kept},
        SStudyCommandCase{"CloseStudyAnsweredYes", StudyCommand::CloseStudy, StudyOutcome::Closed},
        SStudyCommandCase{"Options", StudyCommand::Options, StudyOutcome::GoesOn},
        SStudyCommandCase{"TheDeviceAsksForAReload", StudyCommand::DeviceAsksForReload, StudyOutcome::GoesOn},
        SStudyCommandCase{"ExitAnsweredNo", StudyCommand::Exit, StudyOutcome::Kept},
        SStudyCommandCase{"ExitAnsweredYes", StudyCommand::Exit, StudyOutcome::ProgramEnds},
        SStudyCommandCase{"AClientOpensOfTheSameDevice", StudyCommand::ClientOpensSameDevice,
                          StudyOutcome::GoesOn},
        SStudyCommandCase{"AClientOpensOfAnotherDevice", StudyCommand::ClientOpensAnotherDevice,
                          StudyOutcome::Refused},
        SStudyCommandCase{"AClientQuits", StudyCommand::ClientQuits, StudyOutcome::ProgramEnds}),
    [](const ::testing::TestParamInfo<SStudyCommandCase>& info) { return std::string(info.param.name); });
} // namespace
