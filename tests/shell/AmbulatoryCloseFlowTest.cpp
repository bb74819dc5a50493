// Close Study on a home recorder that records by itself, answered "leave the ambulatory study recording".
#include "acquisition/CloseOptionsDialog.h"
#include "tests/shell/AcquisitionFlowFixture.h"

#include <QRadioButton>

namespace
{
// The study here ends, and the device goes on recording by itself.
TEST_F(AcquisitionFlowTest, CloseStudyLeavingTheAmbulatoryStudyKeepsTheDeviceRecording)
{
    home.WriteFile("configs/Home.xml", "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvaneHST</ID>" +
                                           DefaultChannelsXml(HstDeviceModel()) + "</DEVICE></TOLVANE>");
    app.SetDriverName("TolvaneHST");
    MakeFrame(false);
    document.StartDataConnection();
    ASSERT_TRUE(ProcessEventsUntil([&] { return frame->IsCommandEnabled(ID_NEW_STUDY); }, 20000));
    AnswerNewStudy("P-21", "Home", CDataThread::kModeAmbulatory);
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_STUDY));
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::Recording));
    CDataThread* thread = document.GetDataThread();
    ASSERT_TRUE(ProcessEventsUntil([&] { return thread->IsAmbulatoryRecording(); }, 20000));

    bool asked = false;
    boxes.dialogAnswer = [&](QDialog& shown)
    {
        auto* dialog = dynamic_cast<CCloseOptionsDialog*>(&shown);
        if (!dialog)
            return IDCANCEL;
        asked = true;
        dialog->Button(1)->click();
        static_cast<QPushButton*>(dialog->GetDlgItem(IDOK))->click();
        return shown.result();
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_CLOSE_STUDY));
    EXPECT_TRUE(asked);
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
    // The data thread reads the device's state with each pass of data.
    ASSERT_TRUE(TracesMoveOn());
    EXPECT_TRUE(thread->IsAmbulatoryRecording()) << "the device records on by itself";
}
} // namespace
