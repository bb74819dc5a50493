// A study recorded through the Acquisition menu of the real program: the document records while the data
// thread's study does, what it takes while recording reaches the study, and the live traces move on at
// every step.
#include "tests/road/LiveRoadFixture.h"

#include "acquisition/NewStudyDialog.h"
#include "components/interfaces/StudyStore.h"
#include "components/studystore/StudyStoreClasses.h"
#include "recording/DataThread.h"
#include "recording/TechNoteStore.h"
#include "shell/AcquisitionCommands.h"
#include "tests/testmain/UiInput.h"

#include <QComboBox>
#include <QLineEdit>

#include <cstdlib>
#include <functional>

namespace
{
class StudyRecordingRoadTest : public LiveRoadTest
{
protected:
    StudyRecordingRoadTest() { setenv("TOLVANE_ACQUISITION", "1", 1); }
    ~StudyRecordingRoadTest() override
    {
        SetLostPktNotify(m_previousNotify);
        unsetenv("TOLVANE_ACQUISITION");
    }

    // New Study through the menu, for patient Ode, Ann with the first configuration and trace layout listed.
    void NewStudy(const char* id)
    {
        boxes.dialogAnswer = [id](QDialog& shown)
        {
            auto* dialog = dynamic_cast<CNewStudyDialog*>(&shown);
            QWidget* control = dialog ? dialog->Control().GetControlWindow() : nullptr;
            if (!control || dialog->Configurations()->count() == 0 || dialog->TraceLayouts()->count() == 0)
            {
                ADD_FAILURE() << "New Study offers " << dialog->Configurations()->count() << " configurations, "
                              << dialog->TraceLayouts()->count() << " trace layouts" << (control ? "" : ", no patient");
                return IDCANCEL;
            }
            TypeText(control->findChild<QLineEdit*>(QStringLiteral("SURNAME")), QStringLiteral("Ode"));
            TypeText(control->findChild<QLineEdit*>(QStringLiteral("GIVENNAME")), QStringLiteral("Ann"));
            TypeText(control->findChild<QLineEdit*>(QStringLiteral("ID")), QString::fromLatin1(id));
            dialog->Configurations()->setCurrentIndex(0);
            dialog->TraceLayouts()->setCurrentIndex(0);
            emit dialog->TraceLayouts()->activated(0);
            static_cast<QPushButton*>(dialog->GetDlgItem(IDOK))->click();
            return shown.result();
        };
        ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
        boxes.dialogAnswer = nullptr;
        ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    }

    int m_previousNotify = GetLostPktNotify();
};
} // namespace

TEST_F(StudyRecordingRoadTest, TheDocumentRecordsWhileItsStudyDoesAndTheTracesMoveOn)
{
    StartWithTraces();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(frame->AcquisitionCommands(), nullptr);
    EXPECT_FALSE(document->IsRecording());
    EXPECT_EQ(document->GetStatusText().text, "Not Recording");

    // Before the study: lost data is text only, a montage note is not kept.
    SetLostPktNotify(2);
    heard.clear();
    document->ReportLostData(2);
    EXPECT_EQ(document->GetEventText(), "Lost 2 Data Packets");
    EXPECT_FALSE(Heard(DN_EVENT_ENTERED));
    document->NoteMontageChange(true, "C3 moved");
    EXPECT_EQ(document->GetMontageChangeNote(), "");
    CTechNoteStore* notes = document->GetTechnicianNotes();
    ASSERT_NE(notes, nullptr);
    notes->LoadDefaultNotes();
    const std::string hotKeyNote = notes->GetHotKeyEntry(0)->GetText();
    const std::string otherNote = notes->GetEntryText(0);
    document->AddHotKeyEvent(0);
    EXPECT_EQ(document->GetEventText(), "Lost 2 Data Packets") << "a hot key enters nothing unless recording";

    SaveWithTraceLayout("Night");
    ASSERT_FALSE(HasFatalFailure());
    NewStudy("R-1");
    ASSERT_FALSE(HasFatalFailure());
    // The recording begins at the data thread's next frame; the document follows its report.
    ASSERT_TRUE(ProcessEventsUntil([this] { return document->GetState() == CNyxarDoc::kStateRecording; }, 20000))
        << "state " << document->GetState() << ", study "
        << static_cast<int>(frame->AcquisitionCommands()->GetStudyState()) << ", dialogs " << boxes.dialogs.size()
        << (boxes.boxes.empty() ? std::string() : ", " + boxes.boxes.front().text);
    EXPECT_TRUE(document->IsRecording());
    EXPECT_TRUE(document->HasStudy());
    EXPECT_TRUE(document->IsRecordingOrAmbulatory());
    EXPECT_FALSE(document->IsPatientCalibration());
    EXPECT_NE(document->GetStatusText().text, "Not Recording");
    EXPECT_TRUE(frame->IsCommandEnabled(ID_BILEVEL_PRESSURE));
    EXPECT_TRUE(frame->IsCommandEnabled(ID_CLOSE_STUDY));
    EXPECT_TRUE(TracesMoveOn("study-recording"));

    // While recording: lost data by the setting, a montage note kept once.
    struct LostCase
    {
        int setting;
        std::int32_t packets;
        bool eventEntered;
    };
    for (const LostCase& c : {LostCase{1, 4, false}, LostCase{2, 5, true}, LostCase{0, 9, false}})
    {
        SetLostPktNotify(c.setting);
        heard.clear();
        document->ReportLostData(c.packets);
        EXPECT_EQ(Heard(DN_EVENT_ENTERED), c.eventEntered) << c.setting;
    }
    EXPECT_EQ(document->GetEventText(), "Lost 5 Data Packets") << "the setting 0 changes nothing";
    // A technician note and a hot key's note, at the recording time.
    for (const auto& enter : std::vector<std::function<void()>>{[&] { document->AddTechNoteEvent(0); },
                                                                 [&] { document->AddHotKeyEvent(0); }})
    {
        heard.clear();
        const double before = document->GetRecordingSeconds();
        enter();
        EXPECT_TRUE(Heard(DN_EVENT_ENTERED));
        EXPECT_GE(document->GetEventTime(), before);
        EXPECT_GT(document->GetEventTime(), 0.0);
    }
    EXPECT_EQ(document->GetEventText(), hotKeyNote);
    heard.clear();
    document->AddTechNoteEvent(notes->GetEntryCount());
    EXPECT_FALSE(Heard(DN_EVENT_ENTERED)) << "no note there";
    document->NoteMontageChange(true, "C3 moved");
    document->NoteMontageChange(true, "C3 moved");
    document->NoteMontageChange(true, "O1 off");
    EXPECT_EQ(document->GetMontageChangeNote(), "C3 moved\nO1 off");
    document->SendMontageChange("<MONTAGE/>");
    EXPECT_EQ(document->GetMontageChangeNote(), "");
    document->NoteMontageChange(true, "F4");
    document->NoteMontageChange(false, "");
    EXPECT_EQ(document->GetMontageChangeNote(), "");
    EXPECT_TRUE(TracesMoveOn("study-events"));

    const std::string folder = document->GetDataThread()->GetStudyName();
    ASSERT_FALSE(folder.empty());
    // Close Study asks first; Yes ends the recording.
    boxes.boxAnswers.push_back(IDYES);
    ASSERT_TRUE(frame->ExecuteCommand(ID_CLOSE_STUDY));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Close the study of Ode, Ann? Recording stops.");
    ASSERT_TRUE(ProcessEventsUntil([this] { return document->GetState() == CNyxarDoc::kStateConfigured; }, 20000))
        << "state " << document->GetState();
    EXPECT_FALSE(document->IsRecording());
    EXPECT_FALSE(document->HasStudy());
    EXPECT_EQ(document->GetStatusText().text, "Not Recording");
    EXPECT_FALSE(frame->IsCommandEnabled(ID_BILEVEL_PRESSURE));
    EXPECT_TRUE(frame->IsCommandEnabled(ID_NEW_STUDY));
    EXPECT_TRUE(TracesMoveOn("study-closed"));

    // The study keeps the lost-data event: kind 6, the count as its value.
    ClassRegistry classes;
    ASSERT_EQ(RegisterStudyStoreClasses(&classes), S_OK);
    ComPtr<IQvStudyStore> store;
    ASSERT_EQ(classes.CreateInstance(kStudyStoreProgId, &store), S_OK);
    ASSERT_EQ(store->Open(folder), S_OK);
    ComPtr<IQvStudyList> events;
    ASSERT_EQ(store->GetUserEvents(events.Put()), S_OK);
    std::int32_t count = 0;
    events->Count(&count);
    std::vector<std::pair<double, double>> lost; // type, value
    std::vector<std::string> notesKept;
    for (std::int32_t i = 1; i <= count; ++i)
    {
        ComPtr<IUnknown> item;
        ComPtr<IQvStudyRecord> event;
        if (FAILED(events->Item(Variant(i), item.Put())) || FAILED(item.As(&event)))
            continue;
        Variant type, value;
        event->GetValue("Type", &type);
        event->GetValue("Value", &value);
        if (type.ToDouble() == 6)
            lost.emplace_back(type.ToDouble(), value.ToDouble());
        Variant text;
        if (type.ToDouble() == 1 && SUCCEEDED(event->GetValue("Text", &text)))
            notesKept.push_back(text.ToText());
    }
    EXPECT_EQ(lost, (std::vector<std::pair<double, double>>{{6, 5}}));
    EXPECT_EQ(notesKept, (std::vector<std::string>{otherNote, hotKeyNote}));
}
