// Close Study on a home recorder that records by itself, answered "leave the ambulatory study recording".
#include "tests/shell/AcquisitionFlowFixture.h"

namespace
{
// The study here ends, and the device goes on recording by itself.
TEST_F(AcquisitionFlowTest, CloseStudyLeavingTheAmbulatoryStudyKeepsTheDeviceRecording)
{
    RecordOnTheHomeRecorderAlone("P-21");
    CDataThread* thread = document.GetDataThread();
    int offered = -1;
    AnswerCloseOptions(1, &offered);
    ASSERT_TRUE(frame->ExecuteCommand(ID_CLOSE_STUDY));
    EXPECT_EQ(offered, 0) << "Close Study asks how to close";
    ASSERT_TRUE(WaitForState(CAcquisitionCommands::StudyState::None));
    // The data thread reads the device's state with each pass of data.
    ASSERT_TRUE(TracesMoveOn());
    EXPECT_TRUE(thread->IsAmbulatoryRecording()) << "the device records on by itself";
}
} // namespace
