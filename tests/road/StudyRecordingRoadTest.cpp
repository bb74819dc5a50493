// A study recorded through the Acquisition menu of the real program: the document records while the data
// thread's study does, what it takes while recording reaches the study, and the live traces move on at
// every step.
#include "tests/road/LiveRoadFixture.h"

#include "acquisition/ConfigPromptSave.h"
#include "acquisition/NewStudyDialog.h"
#include "acquisition/TechNoteDialog.h"
#include "components/interfaces/StudyStore.h"
#include "components/studystore/StudyStoreClasses.h"
#include "editor/PhysInputCtrl.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "recording/DataThread.h"
#include "recording/TechNoteStore.h"
#include "shell/AcquisitionCommands.h"
#include "shell/InterruptedStudy.h"
#include "tests/testmain/ThreadedSuites.h"
#include "tests/testmain/UiInput.h"
#include "traces/PolyGridNotify.h"
#include "traces/PolygraphBar.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWindow>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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

    // New Study through the menu, for patient Ode, Ann with the configuration and trace layout named, else
    // the first ones listed. Edits not saved are not saved ("Save None").
    void NewStudy(const char* id, const std::string& configuration = {}, const std::string& traceLayout = {})
    {
        boxes.dialogAnswer = [=](QDialog& shown)
        {
            auto* dialog = dynamic_cast<CNewStudyDialog*>(&shown);
            QWidget* control = dialog ? dialog->Control().GetControlWindow() : nullptr;
            if (dynamic_cast<CConfigPromptSave*>(&shown))
                return PressButton(shown, CConfigPromptSave::IDC_SAVE_NONE);
            const int configurationItem = configuration.empty() || !dialog
                                              ? 0
                                              : dialog->Configurations()->findText(ToQString(configuration));
            const int layoutItem =
                traceLayout.empty() || !dialog ? 0 : dialog->TraceLayouts()->findText(ToQString(traceLayout));
            if (!control || dialog->Configurations()->count() <= configurationItem || configurationItem < 0 ||
                dialog->TraceLayouts()->count() <= layoutItem || layoutItem < 0)
            {
                ADD_FAILURE() << "New Study offers " << (dialog ? dialog->Configurations()->count() : 0)
                              << " configurations, " << (dialog ? dialog->TraceLayouts()->count() : 0)
                              << " trace layouts" << (control ? "" : ", no patient") << "; wanted \""
                              << configuration << "\", \"" << traceLayout << "\"";
                return IDCANCEL;
            }
            TypeText(control->findChild<QLineEdit*>(QStringLiteral("SURNAME")), QStringLiteral("Ode"));
            TypeText(control->findChild<QLineEdit*>(QStringLiteral("GIVENNAME")), QStringLiteral("Ann"));
            TypeText(control->findChild<QLineEdit*>(QStringLiteral("ID")), QString::fromLatin1(id));
            dialog->Configurations()->setCurrentIndex(configurationItem);
            emit dialog->Configurations()->activated(configurationItem);
            dialog->TraceLayouts()->setCurrentIndex(layoutItem);
            emit dialog->TraceLayouts()->activated(layoutItem);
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

TOLVANE_THREADED_SUITE(StudyRecordingRoadTest);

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

namespace
{
// The items of a stored list, each read through `read`.
template <class Read> void ForEachRecord(IQvStudyList* list, Read read)
{
    std::int32_t count = 0;
    list->Count(&count);
    for (std::int32_t i = 1; i <= count; ++i)
    {
        ComPtr<IUnknown> item;
        ComPtr<IQvStudyRecord> record;
        if (SUCCEEDED(list->Item(Variant(i), item.Put())) && SUCCEEDED(item.As(&record)))
            read(*record);
    }
}

} // namespace

// While a study records, what the technician does reaches it with its time: the trace layout changed by a
// command or by the toolbar, a note by its hot key, a note by the Technician Note dialog. The study's
// The panes of a trace layout's text.
int PaneCount(const std::string& layout)
{
    int count = 0;
    for (std::size_t at = layout.find("<PANE>"); at != std::string::npos; at = layout.find("<PANE>", at + 1))
        ++count;
    return count;
}
// folder holds the configuration and the trace layout it records with, and the device can reload it from
// there.
TEST_F(StudyRecordingRoadTest, ChangesAndNotesDuringAStudyReachItWithTheirTime)
{
    StartWithTraces();
    ASSERT_FALSE(HasFatalFailure());
    CTechNoteStore* notes = document->GetTechnicianNotes();
    ASSERT_NE(notes, nullptr);
    notes->LoadDefaultNotes();
    const std::string hotKeyNote = notes->GetHotKeyEntry(0)->GetText();
    EXPECT_FALSE(frame->IsCommandEnabled(ID_TECHNICIAN_NOTE)) << "nothing records";
    SaveWithTraceLayout("Night");
    ASSERT_FALSE(HasFatalFailure());
    NewStudy("R-2");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(
        ProcessEventsUntil([this] { return document->GetState() == CNyxarDoc::kStateRecording; }, 20000));
    CDataThread* thread = document->GetDataThread();
    const std::string folder = FolderText(thread->GetStudyName());
    ASSERT_NE(folder, "/");

    // The study's folder: the configuration and the trace layout it records with, no trend layout (none is
    // set); while it records it is noted for the next start.
    EXPECT_TRUE(FileText(folder + "ZelCfg.xml") == FileText(thread->GetStudyConfigurationPath()));
    EXPECT_TRUE(FileText(folder + "ZelLayout.pol.xml") == FileText(thread->GetStudyTraceLayoutPath()));
    EXPECT_FALSE(FileExists(folder + "ZelTrend.tnd.xml"));
    EXPECT_THAT(FileText(InterruptedStudy::NotePath()), ::testing::HasSubstr(thread->GetStudyName()));
    const int panes = frame->TracePaneCount();

    // Each step waits for the study's answer (DTN_MONTAGE_CHANGED, or the entered event).
    const auto step = [&](const std::string& what, const std::function<void()>& act)
    {
        heard.clear();
        act();
        EXPECT_TRUE(ProcessEventsUntil([&] { return Heard(DN_EVENT_ENTERED); }, 20000)) << what;
        EXPECT_TRUE(TracesMoveOn(what));
    };
    step("add-trace-pane", [&] { ASSERT_TRUE(frame->ExecuteCommand(ID_ADD_TRACE_PANE)); });
    EXPECT_EQ(frame->TracePaneCount(), panes + 1);
    step("toolbar-layout",
         [&]
         {
             QComboBox* combo = frame->ToolbarCombo(ID_TRACE_LAYOUT_COMBO);
             const int night = combo->findText(QStringLiteral("Night"));
             ASSERT_GT(night, 0);
             combo->setCurrentIndex(night);
             emit combo->activated(night);
         });
    EXPECT_EQ(frame->TracePaneCount(), panes);
    step("hot-key",
         [&]
         {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
             QCoreApplication::sendEvent(frame->windowHandle(), &press);
         });
    EXPECT_EQ(document->GetEventText(), hotKeyNote);
    EXPECT_TRUE(frame->IsCommandEnabled(ID_TECHNICIAN_NOTE));
    step("technician-note",
         [&]
         {
             boxes.dialogAnswer = [](QDialog& shown)
             {
                 auto* dialog = dynamic_cast<CTechNoteDialog*>(&shown);
                 if (!dialog)
                     return IDCANCEL;
                 dialog->Description()->setPlainText(QStringLiteral("Leg leads checked"));
                 SaveScreenshot(*dialog, "technician-note-dialog");
                 static_cast<QPushButton*>(dialog->GetDlgItem(IDOK))->click();
                 return shown.result();
             };
             ASSERT_TRUE(frame->ExecuteCommand(ID_TECHNICIAN_NOTE));
             boxes.dialogAnswer = nullptr;
         });
    const double lastTime = document->GetRecordingSeconds();

    // A file put there meanwhile is never replaced by a later copy.
    ASSERT_TRUE(WriteFileAtomic(folder + "ZelTrend.tnd.xml", "kept"));
    document->CopyConfigurationToStudy();
    EXPECT_EQ(FileText(folder + "ZelTrend.tnd.xml"), "kept");
    // A configuration that cannot be read (a folder in its place) leaves no copy, and the user is told which
    // file the study lacks and why.
    const std::string configuration = thread->GetStudyConfigurationPath();
    const std::string aside = configuration + ".aside";
    std::filesystem::rename(configuration, aside);
    std::filesystem::create_directory(configuration);
    std::filesystem::remove(folder + "ZelCfg.xml");
    const std::size_t told = boxes.boxes.size();
    document->CopyConfigurationToStudy();
    std::filesystem::remove(configuration);
    std::filesystem::rename(aside, configuration);
    EXPECT_FALSE(FileExists(folder + "ZelCfg.xml"));
    ASSERT_EQ(boxes.boxes.size(), told + 1);
    EXPECT_THAT(boxes.boxes.back().text, ::testing::HasSubstr("ZelCfg.xml: cannot read \"" + configuration));
    EXPECT_EQ(boxes.boxes.back().flags & MB_ICONMASK, MB_ICONWARNING);

    boxes.boxAnswers.push_back(IDYES); // Close Study asks first
    ASSERT_TRUE(frame->ExecuteCommand(ID_CLOSE_STUDY));
    ASSERT_TRUE(
        ProcessEventsUntil([this] { return document->GetState() == CNyxarDoc::kStateConfigured; }, 20000));
    EXPECT_FALSE(FileExists(InterruptedStudy::NotePath())) << "a study closed in order is no interrupted one";
    EXPECT_FALSE(frame->IsCommandEnabled(ID_TECHNICIAN_NOTE));

    ClassRegistry classes;
    ASSERT_EQ(RegisterStudyStoreClasses(&classes), S_OK);
    ComPtr<IQvStudyStore> store;
    ASSERT_EQ(classes.CreateInstance(kStudyStoreProgId, &store), S_OK);
    ASSERT_EQ(store->Open(folder), S_OK);
    // Two montage changes, each with the layout the panes showed and a time within the study.
    ComPtr<IQvStudyList> changes;
    ASSERT_EQ(store->GetMontageChanges(changes.Put()), S_OK);
    std::vector<int> paneCounts;
    ForEachRecord(changes.Get(),
                  [&](IQvStudyRecord& change)
                  {
                      Variant time, montage;
                      change.GetValue("Time", &time);
                      change.GetValue("Montage", &montage);
                      EXPECT_GE(time.ToDouble(), 0.0);
                      EXPECT_LE(time.ToDouble(), lastTime);
                      paneCounts.push_back(PaneCount(montage.ToText()));
                  });
    EXPECT_EQ(paneCounts, (std::vector<int>{panes + 1, panes}));
    // The user events: the montage changes by name (kind 15), then the notes (kind 1), in time order.
    ComPtr<IQvStudyList> events;
    ASSERT_EQ(store->GetUserEvents(events.Put()), S_OK);
    std::vector<std::pair<int, std::string>> entered;
    double previous = 0.0;
    ForEachRecord(events.Get(),
                  [&](IQvStudyRecord& event)
                  {
                      Variant type, time, text;
                      event.GetValue("Type", &type);
                      event.GetValue("Time", &time);
                      event.GetValue("Text", &text);
                      EXPECT_GE(time.ToDouble(), previous);
                      previous = time.ToDouble();
                      entered.emplace_back(static_cast<int>(type.ToDouble()), text.ToText());
                  });
    EXPECT_EQ(entered,
              (std::vector<std::pair<int, std::string>>{
                  {15, "Night (edited)"}, {15, "Night"}, {1, hotKeyNote}, {1, "Leg leads checked"}}));
    EXPECT_GT(previous, 0.0);
}

namespace
{
// New Study with a configuration that names no trace layout of its own (false), or one that names its own
// layout of two panes (true).
class ChosenLayoutRoadTest : public StudyRecordingRoadTest, public ::testing::WithParamInterface<bool>
{
protected:
    CPolygraphBar& Pane(int pane)
    {
        auto* bar = dynamic_cast<CTracePaneBar*>(frame->TracePane(pane));
        EXPECT_NE(bar, nullptr);
        return *bar->Form();
    }
};

TOLVANE_THREADED_SUITE(ChosenLayoutRoadTest);
} // namespace

// A third pane saved with Layouts > Save Trace Layout: the layout saved becomes the current one, and chosen
// for New Study it is recorded and drawn with all its panes for the whole study, whatever the configuration
// names as its own.
TEST_P(ChosenLayoutRoadTest, TheLayoutChosenIsRecordedAndDrawnWithEveryPane)
{
    const bool ownLayout = GetParam();
    const std::string configuration = ownLayout ? "Night" : "Plain";
    StartWithTraces();
    ASSERT_FALSE(HasFatalFailure());
    if (ownLayout)
        SaveWithTraceLayout(configuration);
    else
        SaveAs(configuration);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(frame->TracePaneCount(), 2);

    ASSERT_TRUE(frame->ExecuteCommand(ID_ADD_TRACE_PANE));
    ASSERT_EQ(frame->TracePaneCount(), 3);
    const std::string input = Pane(0).GetRow(0)->GetInputName();
    Pane(2).InsertRow();
    ChooseInCell(*Pane(2).Grid(), POLY_COLUMN_INPUT - kPolyFirstColumnId, 0, input);
    FlushPosted();
    ASSERT_EQ(view->GetPaneCount(), 3);
    ASSERT_EQ(view->GetPaneList(2)->GetCount(), 1);

    SaveLayoutAs(ID_SAVE_TRACE_LAYOUT, "LY");
    ASSERT_EQ(PaneCount(FileText(GetConfigurationPath() + "LY.pol.xml")), 3);

    NewStudy("R-3", configuration, "LY");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(
        ProcessEventsUntil([this] { return document->GetState() == CNyxarDoc::kStateRecording; }, 20000));
    // A second of the study's data: the view has been built again for the frames of the study's
    // configuration.
    EXPECT_TRUE(TracesMoveOn("chosen-layout-" + configuration));
    const std::string folder = FolderText(document->GetDataThread()->GetStudyName());
    EXPECT_EQ(PaneCount(FileText(folder + "ZelLayout.pol.xml")), 3);
    EXPECT_EQ(document->GetTraceLayoutName(), "LY");
    EXPECT_EQ(frame->ToolbarCombo(ID_TRACE_LAYOUT_COMBO)->currentText(), QStringLiteral("LY"));
    EXPECT_EQ(frame->TracePaneCount(), 3);
    ASSERT_EQ(view->GetPaneCount(), 3);
    ASSERT_EQ(view->GetPaneList(2)->GetCount(), 1);
    EXPECT_GT(display->GetPane(2)->GetRect().Height(), 0);
    EXPECT_TRUE(ProcessEventsUntil([this] { return HasSamples(2, 0); }, 20000))
        << "the third pane's trace is fed";

    boxes.boxAnswers.push_back(IDYES); // Close Study asks first
    ASSERT_TRUE(frame->ExecuteCommand(ID_CLOSE_STUDY));
    ASSERT_TRUE(
        ProcessEventsUntil([this] { return document->GetState() == CNyxarDoc::kStateConfigured; }, 20000));
}

INSTANTIATE_TEST_SUITE_P(Configurations, ChosenLayoutRoadTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "NamingItsOwnLayout" : "NamingNoLayout"; });

// A day in which everything was saved: a configuration with a raised rate and a hardware filter, saved; a
// third pane and a ticked Auto Scale box, saved with Save Trace Layout; New Study with both (its question
// about the configuration, which now names the layout, answered Save None), a technician note, Close Study.
// The ticked box fitted its trace meanwhile, as the layout asks. Exit then asks about nothing.
TEST_F(StudyRecordingRoadTest, ADayInWhichEverythingWasSavedEndsWithoutAQuestion)
{
    StartWithTraces();
    ASSERT_FALSE(HasFatalFailure());
    CPhysInputCtrl& inputs = Inputs().Grid();
    constexpr int kRateColumn = 3;
    constexpr int kFilterColumn = 5;
    for (const auto& [column, row] : {std::pair{kRateColumn, 1}, std::pair{kFilterColumn, 2}})
    {
        const std::vector<std::string> items = ListItems(inputs, column, row);
        const std::string shown = CellText(inputs, column, row);
        const auto other =
            std::find_if(items.begin(), items.end(), [&](const std::string& item) { return item != shown; });
        ASSERT_NE(other, items.end()) << "column " << column;
        ChooseInCell(inputs, column, row, *other);
    }
    FlushPosted();
    ASSERT_TRUE(frame->Saver().IsConfigurationModified());
    SaveAs("Raised");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(frame->IsAnyFileModified());

    ASSERT_TRUE(frame->ExecuteCommand(ID_ADD_TRACE_PANE));
    CPolygraphBar& first = *dynamic_cast<CTracePaneBar&>(*frame->TracePane(0)).Form();
    CPolygraphBar& third = *dynamic_cast<CTracePaneBar&>(*frame->TracePane(2)).Form();
    third.InsertRow();
    ChooseInCell(*third.Grid(), POLY_COLUMN_INPUT - kPolyFirstColumnId, 0, "C4");
    ClickBoxInCell(*first.Grid(), POLY_COLUMN_AUTO_SCALE - kPolyFirstColumnId, 0);
    FlushPosted();
    ASSERT_TRUE(first.GetRow(0)->GetAutoScale());
    SaveLayoutAs(ID_SAVE_TRACE_LAYOUT, "LY");
    ASSERT_FALSE(frame->Saver().IsTraceLayoutModified());

    NewStudy("R-9", "Raised", "LY");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(
        ProcessEventsUntil([this] { return document->GetState() == CNyxarDoc::kStateRecording; }, 20000));
    ASSERT_EQ(frame->TracePaneCount(), 3);
    // The fit comes four seconds into the study's data.
    ASSERT_TRUE(PassBlocks(6 * blocksPerSecond));
    EXPECT_NE(first.GetRow(0)->GetZoom(), 1.0) << "the ticked box fitted its trace";
    EXPECT_TRUE(TracesMoveOn("day-recording"));
    boxes.dialogAnswer = [](QDialog& shown)
    {
        auto* dialog = dynamic_cast<CTechNoteDialog*>(&shown);
        if (!dialog)
            return IDCANCEL;
        dialog->Description()->setPlainText(QStringLiteral("Leg leads checked"));
        static_cast<QPushButton*>(dialog->GetDlgItem(IDOK))->click();
        return shown.result();
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_TECHNICIAN_NOTE));
    boxes.boxAnswers.push_back(IDYES); // Close Study asks first
    ASSERT_TRUE(frame->ExecuteCommand(ID_CLOSE_STUDY));
    ASSERT_TRUE(
        ProcessEventsUntil([this] { return document->GetState() == CNyxarDoc::kStateConfigured; }, 20000));
    ASSERT_TRUE(PassBlocks(6 * blocksPerSecond));

    std::vector<std::string> asked;
    boxes.dialogAnswer = [&](QDialog& shown)
    {
        const auto* prompt = dynamic_cast<CConfigPromptSave*>(&shown);
        asked.push_back(prompt ? "the save prompt, mask " + std::to_string(prompt->m_nFileMask) : "a dialog");
        return IDCANCEL;
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_APP_EXIT));
    boxes.dialogAnswer = nullptr;
    EXPECT_THAT(asked, ::testing::IsEmpty());
    EXPECT_FALSE(frame->isVisible());
}
