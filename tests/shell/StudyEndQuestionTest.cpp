// A command that ends the study that records asks Close Study's question after every other question of the
// command: a Cancel anywhere leaves the study recording, and Yes always ends it.
#include "acquisition/ConfigPromptSave.h"
#include "editor/EditorBars.h"
#include "shell/SelectConfigDialog.h"
#include "tests/shell/AcquisitionFlowFixture.h"
#include "tests/testmain/ThreadedSuites.h"

namespace
{
enum class EndingCommand
{
    NewConfiguration,
    Exit,
    WindowClose
};

struct SEndingCase
{
    const char* name;
    EndingCommand command;
    bool edits;          // the pages hold edits not saved: the save prompt is asked
    const char* cancels; // the question answered Cancel; null: every question goes on
    std::vector<std::string> asked;
};

void PrintTo(const SEndingCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr char kSavePrompt[] = "the save prompt";
constexpr char kSelectDevice[] = "Select Device";
constexpr char kCloseQuestion[] = "Close the study of Ode, Ann? Recording stops.";

class StudyEndQuestionTest : public AcquisitionFlowTest, public ::testing::WithParamInterface<SEndingCase>
{
protected:
    StudyEndQuestionTest()
    {
        InstallEditorBars();
        app.EnumerateDeviceDrivers();
    }
    ~StudyEndQuestionTest() override
    {
        frame.reset();
        CMainFrame::SetBarFactory({});
        CMainFrame::SetUserInputsFactory({});
    }

    // The questions in the order they were asked: the dialogs by name, the message boxes by text. Cancel
    // goes to the question named `cancels`; the save prompt saves nothing otherwise, Select Device keeps its
    // device, and a message box is answered Yes.
    void AnswerAll(const char* cancels)
    {
        boxes.boxAnswers.clear();
        boxes.defaultBoxAnswer = IDYES;
        boxes.dialogAnswer = [this, cancels](QDialog& shown)
        {
            TakeBoxes();
            auto& dialog = dynamic_cast<CBCGPDialog&>(shown);
            const char* name = dynamic_cast<CConfigPromptSave*>(&dialog)  ? kSavePrompt
                               : dynamic_cast<CSelectDeviceDlg*>(&dialog) ? kSelectDevice
                                                                          : "another dialog";
            asked.emplace_back(name);
            if (cancels && std::string(cancels) == name)
                return IDCANCEL;
            const int button = name == kSavePrompt ? CConfigPromptSave::IDC_SAVE_NONE : IDOK;
            static_cast<QPushButton*>(dialog.GetDlgItem(button))->click();
            return shown.result();
        };
    }
    void TakeBoxes()
    {
        for (; boxesTaken < boxes.boxes.size(); ++boxesTaken)
            asked.push_back(boxes.boxes[boxesTaken].text);
    }

    std::vector<std::string> asked;
    std::size_t boxesTaken = 0;
};

TOLVANE_THREADED_SUITE(StudyEndQuestionTest);

TEST_P(StudyEndQuestionTest, TheQuestionComesLastAndACancelBeforeItLeavesTheStudyRecording)
{
    const SEndingCase& c = GetParam();
    Connect();
    const std::string folder = home.Path() + "studies/P-30";
    ASSERT_NO_FATAL_FAILURE(RecordStudy("P-30"));
    CDataThread* thread = document.GetDataThread();
    ASSERT_TRUE(ProcessEventsUntil([&] { return thread->IsRecording(); }, 20000));
    boxes.boxes.clear();
    if (c.edits)
        frame->Bar(BarSlot::Alerts)->SetModified(true);

    AnswerAll(c.cancels);
    switch (c.command)
    {
    case EndingCommand::NewConfiguration:
        ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_CONFIGURATION));
        break;
    case EndingCommand::Exit:
        ASSERT_TRUE(frame->ExecuteCommand(ID_APP_EXIT));
        break;
    case EndingCommand::WindowClose:
        frame->close();
        break;
    }
    TakeBoxes();
    boxes.dialogAnswer = nullptr;
    EXPECT_EQ(asked, c.asked);

    if (c.cancels)
    {
        // Nothing changed: the same study records on, with the edits and the device it had.
        EXPECT_TRUE(frame->isVisible());
        EXPECT_EQ(document.GetDataThread(), thread);
        EXPECT_EQ(Commands().GetStudyState(), CAcquisitionCommands::StudyState::Recording);
        EXPECT_TRUE(TracesMoveOn());
        EXPECT_TRUE(thread->IsRecording());
        EXPECT_EQ(frame->IsAnyFileModified(), c.edits);
        return;
    }
    if (c.command == EndingCommand::NewConfiguration)
    {
        // Closed as Close Study closes it, before the device is connected anew.
        EXPECT_TRUE(ProcessEventsUntil([&] { return !document.HasStudy(); }, 20000));
        EXPECT_EQ(document.GetDataThread(), thread);
        EXPECT_EQ(thread->GetLastStudyFolder(), folder);
    }
    else
        EXPECT_TRUE(
            ProcessEventsUntil([&] { return !frame->isVisible() && !document.GetDataThread(); }, 60000));
    ExpectStudyKept(folder, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StudyEndQuestionTest,
    ::testing::Values(
        SEndingCase{"NewConfigurationCancelledInSelectDevice",
                    EndingCommand::NewConfiguration,
                    false,
                    kSelectDevice,
                    {kSelectDevice}},
        SEndingCase{"NewConfigurationCancelledInTheSavePrompt",
                    EndingCommand::NewConfiguration,
                    true,
                    kSavePrompt,
                    {kSavePrompt}},
        SEndingCase{"NewConfigurationAnsweredYes",
                    EndingCommand::NewConfiguration,
                    true,
                    nullptr,
                    {kSavePrompt, kSelectDevice, kCloseQuestion}},
        SEndingCase{"ExitCancelledInTheSavePrompt", EndingCommand::Exit, true, kSavePrompt, {kSavePrompt}},
        SEndingCase{"WindowCloseCancelledInTheSavePrompt",
                    EndingCommand::WindowClose,
                    true,
                    kSavePrompt,
                    {kSavePrompt}},
        SEndingCase{"ExitAnsweredYes", EndingCommand::Exit, true, nullptr, {kSavePrompt, kCloseQuestion}}),
    [](const ::testing::TestParamInfo<SEndingCase>& info) { return std::string(info.param.name); });
} // namespace
