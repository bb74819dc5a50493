#pragma once

#include "acquisition/CloseOptionsDialog.h"
#include "acquisition/NewStudyDialog.h"
#include "acquisition/TechNoteDialog.h"
#include "components/interfaces/StudyStore.h"
#include "components/montage/MontageClasses.h"
#include "components/simdevice/SimInputs.h"
#include "components/studycontrols/StudyControls.h"
#include "components/studystore/StudyFiles.h"
#include "components/studystore/StudyStoreClasses.h"
#include "foundation/SettingsAccessors.h"
#include "platform/ModalService.h"
#include "recording/DataThread.h"
#include "res/CommandIds.h"
#include "shell/AcquisitionCommands.h"
#include "shell/QvCommandLineInfo.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/UiInput.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// The status bar's whole message: its text, or its tip when the text had to be shortened.
inline std::string StatusMessage(const CMainFrame& frame)
{
    const QStatusBar* bar = frame.statusBar();
    return FromQString(bar->toolTip().isEmpty() ? bar->currentMessage() : bar->toolTip());
}

// The message after its leading clock time ("02:14:05 "); empty when it does not start with one.
inline std::string AfterClockTime(const std::string& message)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d (.*)$")).match(ToQString(message));
    return match.hasMatch() ? FromQString(match.captured(1)) : std::string();
}

// Sets TOLVANE_ACQUISITION (or removes it) while it lives.
class ScopedAcquisitionVariable : public ScopedVariable
{
public:
    explicit ScopedAcquisitionVariable(const char* value) : ScopedVariable("TOLVANE_ACQUISITION", value) {}
};

// The acquisition commands on: the program runs with TOLVANE_ACQUISITION=1.
class AcquisitionCommandsTest : public FrameFixtureBase, public ::testing::Test
{
protected:
    ScopedAcquisitionVariable variable{"1"};
};

// A main frame over the simulated amplifier, which records studies of the configuration "Adult PSG" with
// the trace layout "Night".
class AcquisitionFlowTest : public AcquisitionCommandsTest
{
protected:
    AcquisitionFlowTest() : AcquisitionFlowTest(DefaultStudyFiles()) {}
    // The program's studies are written through `files` (a test's disk).
    explicit AcquisitionFlowTest(std::shared_ptr<StudyFiles> files) : studyFiles(std::move(files))
    {
        RegisterMontageClasses(&registry);
        RegisterStudyStoreClasses(&registry, studyFiles);
        RegisterStudyControlClasses(&registry, home.Path() + "studies");
        ResetAllSettingsCachesForTest();
        SetConfigurationPath(home.Path() + "configs/");
        home.WriteFile("configs/Adult PSG.xml",
                       "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" +
                           DefaultChannelsXml(PsgDeviceModel()) + "</DEVICE></TOLVANE>");
        ComPtr<IQvMontage> montage;
        registry.CreateInstance(kMontageProgId, &montage);
        montage->Save(home.Path() + "configs/Night.pol.xml");
    }
    ~AcquisitionFlowTest() override { ResetAllSettingsCachesForTest(); }

    void Connect()
    {
        MakeFrame(true);
        document.StartDataConnection();
        ASSERT_TRUE(ProcessEventsUntil([&] { return frame->IsCommandEnabled(ID_NEW_STUDY); }, 20000));
    }
    CAcquisitionCommands& Commands() { return *frame->AcquisitionCommands(); }
    // Whether the window has taken a data frame of the device's present configuration, and so every report
    // the data thread sent before that frame: the device configured with it, and what the window then tells
    // of it (the live-data notice among them).
    bool CaughtUpWithTheDevice() const
    {
        const CDataThread* thread = document.GetDataThread();
        const std::shared_ptr<const SFrameLayout> present = thread ? thread->GetFrameLayout() : nullptr;
        const SFrameLayout* taken = document.GetCurrentFrameLayout();
        return present && taken && taken->m_id == present->m_id;
    }
    // The samples and the rate of a stored study's first channel.
    static void FirstChannelSamples(IQvStudyStore& store, std::int64_t* samples, std::int32_t* rate)
    {
        ComPtr<IQvChannelList> channels;
        ASSERT_EQ(store.GetChannels(channels.Put()), S_OK);
        ComPtr<IQvStoredChannel> first;
        ASSERT_EQ(channels->Item(Variant(std::int32_t{1}), first.Put()), S_OK);
        first->GetSampleCount(samples);
        first->GetSampleRate(rate);
    }
    // The study's patient as its files hold it: surname, given name, patient id and birth date.
    std::vector<std::string> StoredPatient(const std::string& folder)
    {
        ComPtr<IQvStudyStore> store;
        std::vector<std::string> kept;
        if (FAILED(registry.CreateInstance(kStudyStoreProgId, &store)) || FAILED(store->Open(folder)))
            return kept;
        ComPtr<IQvPatient> patient;
        if (FAILED(store->GetPatient(patient.Put())))
            return kept;
        for (const char* name : {"Surname", "GivenName", "PatientID", "BirthDate"})
        {
            Variant value;
            patient->GetValue(name, &value);
            kept.push_back(value.ToText());
        }
        return kept;
    }
    // The study in the folder opens whole (its journal and files read) and holds at least that many recorded
    // seconds of samples.
    void ExpectStudyKept(const std::string& folder, std::int32_t atLeastSeconds)
    {
        ComPtr<IQvStudyStore> store;
        ASSERT_EQ(registry.CreateInstance(kStudyStoreProgId, &store), S_OK);
        std::string problem;
        const HRESULT opened = store->Open(folder);
        store->GetLastError(&problem);
        EXPECT_EQ(opened, S_OK) << "the journal and the files read whole: " << problem;
        std::int32_t seconds = 0;
        store->GetRecordedSeconds(&seconds);
        EXPECT_GE(seconds, atLeastSeconds) << "the recorded seconds were kept";
        std::int64_t samples = 0;
        std::int32_t rate = 0;
        FirstChannelSamples(*store, &samples, &rate);
        EXPECT_GE(samples, atLeastSeconds * static_cast<std::int64_t>(rate)) << rate << " samples per second";
    }
    std::string Title() const { return FromQString(frame->windowTitle()); }
    // The program started with the patient's record on its command line (x), New Study taken at once as it
    // opens with that patient; returns once the study records.
    void RecordPatientOfCommandLine(const std::string& patientXml)
    {
        CQvCommandLineInfo info;
        ASSERT_TRUE(app.ParseCommandLineAndDriver(info, {"/dTolvanePSG", "/x" + patientXml}));
        MakeFrame(false);
        document.StartDataConnection();
        ASSERT_TRUE(ProcessEventsUntil([&] { return frame->IsCommandEnabled(ID_NEW_STUDY); }, 20000));
        AnswerNewStudy("");
        ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
        ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording))
            << (boxes.boxes.empty() ? std::string() : boxes.boxes.front().text);
    }
    // Fails with what the commands, the document and the boxes say when the state is not reached.
    ::testing::AssertionResult WaitForState(CAcquisitionCommands::StudyState state)
    {
        if (ProcessEventsUntil([&] { return Commands().GetStudyState() == state; }, 20000))
            return ::testing::AssertionSuccess();
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << "the study's state is " << static_cast<int>(Commands().GetStudyState())
                << ", the document's " << document.GetState() << "; boxes:";
        for (const auto& box : boxes.boxes)
            failure << " [" << box.text << "]";
        return failure;
    }
    // Close Study as a person answers its question with Yes; the question names the study's patient.
    void CloseStudy(const char* patient = "Ode, Ann")
    {
        const std::size_t asked = boxes.boxes.size();
        boxes.boxAnswers.push_back(IDYES);
        ASSERT_TRUE(frame->ExecuteCommand(ID_CLOSE_STUDY));
        ASSERT_EQ(boxes.boxes.size(), asked + 1);
        EXPECT_EQ(boxes.boxes.back().text,
                  "Close the study of " + std::string(patient) + "? Recording stops.");
        EXPECT_EQ(boxes.boxes.back().flags & MB_TYPEMASK, MB_YESNO);
    }
    // True once the data thread has taken more than half a second of data: the live traces move.
    bool TracesMoveOn()
    {
        const double seconds = document.GetDataThread()->GetDataSeconds();
        return ProcessEventsUntil([&] { return document.GetDataThread()->GetDataSeconds() > seconds + 0.5; },
                                  20000);
    }
    // New Study for Ode, Ann of that id with the configuration; returns once the document records.
    void RecordStudy(const char* id, const char* configuration = "Adult PSG")
    {
        AnswerNewStudy(id, configuration);
        ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
        ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording));
        ASSERT_TRUE(
            ProcessEventsUntil([&] { return document.GetState() == CNyxarDoc::kStateRecording; }, 20000));
        boxes.dialogAnswer = nullptr;
    }
    // New Study for Ode, Ann of that id with "Ambulatory Recording Only" on the home recorder; returns once
    // the device records by itself.
    void RecordOnTheHomeRecorderAlone(const char* id)
    {
        home.WriteFile("configs/Home.xml", "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvaneHST</ID>" +
                                               DefaultChannelsXml(HstDeviceModel()) + "</DEVICE></TOLVANE>");
        app.SetDriverName("TolvaneHST");
        MakeFrame(false);
        document.StartDataConnection();
        ASSERT_TRUE(ProcessEventsUntil([&] { return frame->IsCommandEnabled(ID_NEW_STUDY); }, 20000));
        AnswerNewStudy(id, "Home", CDataThread::kModeAmbulatory);
        ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
        ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording))
            << (boxes.boxes.empty() ? std::string() : boxes.boxes.front().text);
        ASSERT_TRUE(
            ProcessEventsUntil([&] { return document.GetDataThread()->IsAmbulatoryRecording(); }, 20000));
    }
    // Answers the question how to close a study the device records by itself with that choice; `offered` gets
    // the choice the question came with (-1 while it is not asked).
    void AnswerCloseOptions(int choice, int* offered)
    {
        *offered = -1;
        boxes.dialogAnswer = [choice, offered](QDialog& shown)
        {
            auto* dialog = dynamic_cast<CCloseOptionsDialog*>(&shown);
            if (!dialog)
                return IDCANCEL;
            *offered = dialog->GetChoice();
            dialog->Button(choice)->click();
            static_cast<QPushButton*>(dialog->GetDlgItem(IDOK))->click();
            return shown.result();
        };
    }
    // Answers Technician Note with that text.
    void AnswerTechnicianNote(const char* text)
    {
        boxes.dialogAnswer = [text](QDialog& shown)
        {
            auto& dialog = dynamic_cast<CTechNoteDialog&>(shown);
            dialog.Description()->setPlainText(QString::fromUtf8(text));
            static_cast<QPushButton*>(dialog.GetDlgItem(IDOK))->click();
            return shown.result();
        };
    }
    // Answers New Study with a patient Ode, Ann of that id (none typed for an empty id), the configuration
    // (by default "Adult PSG"), the layout "Night" and the ambulatory mode.
    void AnswerNewStudy(const char* id, const char* configuration = "Adult PSG", int ambulatoryMode = 0)
    {
        boxes.dialogAnswer = [=](QDialog& shown)
        {
            auto& dialog = dynamic_cast<CNewStudyDialog&>(shown);
            QWidget* control = dialog.Control().GetControlWindow();
            if (!control)
                return IDCANCEL;
            if (*id)
            {
                TypeText(control->findChild<QLineEdit*>(QStringLiteral("SURNAME")), QStringLiteral("Ode"));
                TypeText(control->findChild<QLineEdit*>(QStringLiteral("GIVENNAME")), QStringLiteral("Ann"));
                TypeText(control->findChild<QLineEdit*>(QStringLiteral("ID")), QString::fromLatin1(id));
            }
            dialog.AmbulatoryModes()->setCurrentIndex(ambulatoryMode);
            dialog.Configurations()->setCurrentIndex(
                dialog.Configurations()->findText(QString::fromUtf8(configuration)));
            dialog.TraceLayouts()->setCurrentIndex(dialog.TraceLayouts()->findText(QStringLiteral("Night")));
            emit dialog.TraceLayouts()->activated(dialog.TraceLayouts()->currentIndex());
            static_cast<QPushButton*>(dialog.GetDlgItem(IDOK))->click();
            return shown.result();
        };
    }

    std::shared_ptr<StudyFiles> studyFiles;
};
