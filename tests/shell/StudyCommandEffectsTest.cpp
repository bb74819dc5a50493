// What the commands around a study leave behind: a New Study whose file the document refuses, No to another
// device's configuration, a device connected anew under a study, and the pages' file while a study records.
#include "editor/EditorBars.h"
#include "platform/Files.h"
#include "platform/com/Apartment.h"
#include "recording/DataThreadNotify.h"
#include "shell/InterruptedStudy.h"
#include "shell/SelectConfigDialog.h"
#include "tests/shell/AcquisitionFlowFixture.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QListWidget>
#include <QStatusBar>

#include <filesystem>

namespace
{
class StudyCommandEffectsTest : public AcquisitionFlowTest
{
protected:
    StudyCommandEffectsTest()
    {
        InstallEditorBars();
        app.EnumerateDeviceDrivers();
        for (const char* name : {"A", "B"})
            home.WriteFile(std::string("configs/") + name + ".xml",
                           "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" +
                               DefaultChannelsXml(PsgDeviceModel()) + "</DEVICE></TOLVANE>");
    }
    ~StudyCommandEffectsTest() override
    {
        frame.reset();
        CMainFrame::SetBarFactory({});
        CMainFrame::SetUserInputsFactory({});
    }
    std::string Path(const char* name) const { return home.Path() + "configs/" + name + ".xml"; }

    // Returns once the data thread has run what was asked of it so far and its reports are handled. Its
    // requests and the calls posted to it wait in queues of their own: a call posted after a request can
    // run before it, so the wait goes through the requests' queue.
    void WaitForTheDataThread()
    {
        SettleDataThread(*document.GetDataThread());
        FlushPosted();
    }
};

// Run with a study that records (true) and without one.
class PagesLoadingSaveTest : public StudyCommandEffectsTest, public ::testing::WithParamInterface<bool>
{
};

TOLVANE_THREADED_SUITE(PagesLoadingSaveTest);

// A configuration opened before the data thread's report of its read is handled leaves the pages showing
// the file they held: Save and Save As write nothing then, and once the report is in Save writes the opened
// file. The report waits in the window's queue until the test handles events.
TEST_P(PagesLoadingSaveTest, NoSaveWritesTheFileHeldBeforeIntoTheOneStillLoading)
{
    Connect();
    if (GetParam())
        ASSERT_NO_FATAL_FAILURE(RecordStudy("P-40", "A"));
    else
        ASSERT_TRUE(document.OnOpenDocument(Path("A")));
    WaitForTheDataThread();
    const FileStamp a = StampFile(Path("A"));
    const FileStamp b = StampFile(Path("B"));
    ASSERT_TRUE(document.OnOpenDocument(Path("B")));
    frame->Bar(BarSlot::Alerts)->SetModified(true);
    const std::size_t dialogs = boxes.dialogs.size();
    EXPECT_FALSE(frame->ExecuteCommand(ID_FILE_SAVE));
    EXPECT_FALSE(frame->ExecuteCommand(ID_FILE_SAVE_AS));
    EXPECT_EQ(boxes.dialogs.size(), dialogs) << "Save As offered B's name for the pages of A";
    EXPECT_TRUE(StampFile(Path("B")).SameContent(b)) << "B.xml was written with the pages of A";

    ASSERT_TRUE(ProcessEventsUntil([&] { return frame->IsCommandEnabled(ID_FILE_SAVE_AS); }, 20000));
    frame->Bar(BarSlot::Alerts)->SetModified(true);
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    EXPECT_FALSE(StampFile(Path("B")).SameContent(b)) << "B.xml was written";
    EXPECT_TRUE(StampFile(Path("A")).SameContent(a)) << "A.xml was left as it was";
}

INSTANTIATE_TEST_SUITE_P(StudyOrNone, PagesLoadingSaveTest, ::testing::Bool());

TOLVANE_THREADED_SUITE(StudyCommandEffectsTest);

// A new configuration made before the data thread read the file opened last is the pages' own: Save As
// names it, and waits for no read of the file that was left.
TEST_F(StudyCommandEffectsTest, ANewConfigurationMadeWhileAFileLoadsCanBeSaved)
{
    Connect();
    ASSERT_TRUE(document.OnOpenDocument(Path("B")));
    ASSERT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE_AS));
    document.NewConfiguration();
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return document.GetState() == CNyxarDoc::kStateConfigured; }, 20000));
    WaitForTheDataThread();
    EXPECT_TRUE(frame->IsCommandEnabled(ID_FILE_SAVE_AS));
}

// A New Study whose configuration the document refuses as it opens (the file was spoiled after the dialog
// closed) makes no study, not even when a configuration is loaded later, and New Study is offered again.
TEST_F(StudyCommandEffectsTest, ANewStudyWhoseFileTheDocumentRefusesLeavesNoStudy)
{
    Connect();
    AnswerNewStudy("P-41", "A");
    const auto answer = boxes.dialogAnswer;
    boxes.dialogAnswer = [&](QDialog& dialog)
    {
        const int result = answer(dialog);
        home.WriteFile("configs/A.xml", "<TOLVANE><DEVICE>");
        return result;
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    boxes.dialogAnswer = nullptr;
    ASSERT_FALSE(document.GetOpenRefusal().empty());
    EXPECT_EQ(Commands().GetStudyState(), CAcquisitionCommands::StudyState::None);
    EXPECT_TRUE(frame->IsCommandEnabled(ID_NEW_STUDY));

    ASSERT_TRUE(document.OnOpenDocument(Path("B")));
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return document.GetConfigurationPlaces().device == Path("B"); }, 20000));
    WaitForTheDataThread();
    EXPECT_FALSE(document.GetDataThread()->HasStudy()) << "the load of B made the refused study";
    EXPECT_EQ(Commands().GetStudyState(), CAcquisitionCommands::StudyState::None);
}

// No to Close Study's question after another device's configuration was chosen keeps the program on the
// device it records from: a later New Configuration offers that device.
TEST_F(StudyCommandEffectsTest, NoToAnotherDevicesConfigurationKeepsTheProgramsDriver)
{
    home.WriteFile("configs/Home.xml",
                   "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvaneHST</ID></DEVICE></TOLVANE>");
    Connect();
    ASSERT_NO_FATAL_FAILURE(RecordStudy("P-40"));
    boxes.boxes.clear();
    boxes.boxAnswers = {IDNO};
    boxes.dialogAnswer = [](QDialog& shown)
    {
        auto* dialog = dynamic_cast<CSelectConfigDialog*>(&shown);
        if (!dialog)
            return IDCANCEL;
        dialog->DeviceCombo()->setCurrentIndex(
            dialog->DeviceCombo()->findText("Tolvane simulated home sleep-test recorder"));
        emit dialog->DeviceCombo()->activated(dialog->DeviceCombo()->currentIndex());
        const auto found = dialog->FileList()->findItems(QStringLiteral("Home.xml"), Qt::MatchExactly);
        if (found.isEmpty())
            return IDCANCEL;
        dialog->FileList()->setCurrentItem(found.front());
        static_cast<QPushButton*>(dialog->GetDlgItem(IDOK))->click();
        return shown.result();
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_OPEN_CONFIGURATION));
    boxes.dialogAnswer = nullptr;
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(app.GetDriverName(), kBuiltInDriverName);
    EXPECT_EQ(Commands().GetStudyState(), CAcquisitionCommands::StudyState::Recording);
}

// A device connected anew while a study exists (the document reconnects without Close Study) has no study:
// the acquisition commands offer New Study, the device holds no file of the document's, and no note tells
// the next start of a study this program left behind.
TEST_F(StudyCommandEffectsTest, ADeviceConnectedAnewUnderAStudyForgetsTheStudy)
{
    Connect();
    ASSERT_NO_FATAL_FAILURE(RecordStudy("P-40"));
    ASSERT_TRUE(std::filesystem::exists(InterruptedStudy::NotePath()));
    ASSERT_EQ(document.GetConfigurationPlaces().device, Path("Adult PSG"));

    document.NewConfiguration();
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return document.GetState() == CNyxarDoc::kStateConfigured; }, 20000));
    WaitForTheDataThread();
    EXPECT_NE(Commands().GetStudyState(), CAcquisitionCommands::StudyState::Recording);
    EXPECT_TRUE(frame->IsCommandEnabled(ID_NEW_STUDY));
    EXPECT_EQ(document.GetConfigurationPlaces().device, "");
    EXPECT_FALSE(std::filesystem::exists(InterruptedStudy::NotePath()));
}

// A configuration opened while a study records is the pages': its edits are saved to it, never to the
// study's file, and Close Study, which gives it to the device, leaves the pages' edits and their mark.
TEST_F(StudyCommandEffectsTest, ThePagesFileOpenedDuringAStudyTakesTheSaveAndKeepsItsEditsAtClose)
{
    Connect();
    ASSERT_NO_FATAL_FAILURE(RecordStudy("P-40", "A"));
    ASSERT_TRUE(document.OnOpenDocument(Path("B")));
    WaitForTheDataThread();
    ASSERT_EQ(Title(), "A - Ode, Ann - editing B[*] - Tolvane");

    const FileStamp a = StampFile(Path("A"));
    const FileStamp b = StampFile(Path("B"));
    frame->Bar(BarSlot::Alerts)->SetModified(true);
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    EXPECT_FALSE(StampFile(Path("B")).SameContent(b)) << "B.xml was written";
    EXPECT_TRUE(StampFile(Path("A")).SameContent(a)) << "A.xml was left as it was";

    frame->Bar(BarSlot::Alerts)->SetModified(true);
    frame->UpdateCommandUI();
    ASSERT_TRUE(frame->isWindowModified());
    CloseStudy();
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return document.GetConfigurationPlaces().device == Path("B"); }, 20000));
    FlushPosted();
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->Bar(BarSlot::Alerts)->IsModified());
    EXPECT_TRUE(frame->isWindowModified());
    EXPECT_EQ(Title(), "B[*] - Tolvane");
}

// A note entered through the menu during a patient calibration is an event of the calibration, timed by it:
// the status bar does not name it as a note stored in the study.
TEST_F(StudyCommandEffectsTest, AMenuNoteDuringAPatientCalibrationIsNotToldAsAStudysNote)
{
    Connect();
    ASSERT_NO_FATAL_FAILURE(RecordStudy("P-40"));
    document.GetDataThread()->PatientCalibrationRequest(true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return document.IsPatientCalibration(); }, 20000));
    const std::string before = FromQString(frame->statusBar()->currentMessage());
    AnswerTechnicianNote("Snoring loudly");
    ASSERT_TRUE(frame->ExecuteCommand(ID_TECHNICIAN_NOTE));
    boxes.dialogAnswer = nullptr;
    EXPECT_EQ(document.GetEventText(), "Snoring loudly");
    EXPECT_EQ(FromQString(frame->statusBar()->currentMessage()), before);
}
} // namespace
