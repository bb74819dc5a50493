// A hand-over the disk had no room for, met again where the study stops, commits its partial seconds or
// switches from calibration to recording; and a journal commit that finds the disk full.
#include "tests/recording/StudyFixture.h"

namespace
{
// Three channels of one sample a block at one block a second: the fifth block hands five seconds over, and
// the second channel's hand-over finds no room.
class StudyHandOverTest : public StudyTest
{
protected:
    void PendAHandOver(bool calibration)
    {
        words = {1, 1, 1};
        Make(Snapshot(1, {1, 1, 1}));
        ASSERT_TRUE(study->CreateStudyFiles(store.Get()));
        if (calibration)
            study->SetPatientCalibration(true);
        else
            ASSERT_TRUE(study->SetRecording(true, std::chrono::system_clock::now()));
        calls->Fail("IQvStoredChannel::WriteSamples", STG_E_MEDIUMFULL, 2);
        int status = -1;
        for (std::int32_t n = 0; n < 5; ++n)
            Write(n, &status);
        ASSERT_EQ(status, CStudy::kDiskFull);
        ASSERT_EQ(store->Channel(1).AllSamples().size(), 5u);
        ASSERT_TRUE(store->Channel(2).AllSamples().empty());
    }
    // The samples each channel holds.
    std::vector<std::size_t> Lengths()
    {
        std::vector<std::size_t> lengths;
        for (std::int32_t channel = 1; channel <= 3; ++channel)
            lengths.push_back(store->Channel(channel).AllSamples().size());
        return lengths;
    }
};

// Room is back at the commit of the partial seconds: the hand-over waiting comes first, whole.
TEST_F(StudyHandOverTest, APartialSecondsCommitCompletesTheHandOverWaitingFirst)
{
    ASSERT_NO_FATAL_FAILURE(PendAHandOver(false));
    study->CommitPartialSeconds();
    EXPECT_EQ(Lengths(), (std::vector<std::size_t>{5, 5, 5}));
    EXPECT_EQ(study->GetRecordedSeconds(), 5);
}

// Still no room at the stop: the channel the hand-over reached gives it back, so that all keep one length.
TEST_F(StudyHandOverTest, AStopWithoutRoomStillGivesTheHandOverBack)
{
    ASSERT_NO_FATAL_FAILURE(PendAHandOver(false));
    calls->Fail("IQvStoredChannel::WriteSamples", STG_E_MEDIUMFULL);
    study->SetRecording(false, std::chrono::system_clock::now());
    EXPECT_EQ(Lengths(), (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(study->GetRecordedSeconds(), 0);
}

// A calibration's hand-over waiting for room is completed as the recording starts, as calibration seconds,
// before the writers start afresh.
TEST_F(StudyHandOverTest, TheSwitchFromCalibrationToRecordingSettlesTheCalibrationsHandOver)
{
    ASSERT_NO_FATAL_FAILURE(PendAHandOver(true));
    ASSERT_TRUE(study->SetRecording(true, std::chrono::system_clock::now()));
    EXPECT_EQ(Lengths(), (std::vector<std::size_t>{5, 5, 5}));
    EXPECT_EQ(study->GetCalibrationSeconds(), 5);
    EXPECT_EQ(study->GetRecordedSeconds(), 0);
}

// The write whose journal commit found the disk full says so: writing waits for room, unharmed.
TEST_F(StudyHandOverTest, AWriteWhoseJournalCommitFindsTheDiskFullSaysSo)
{
    StartOneSampleStudy(1);
    calls->Fail("IQvStudyStore::Commit", STG_E_MEDIUMFULL);
    int status = -1;
    for (std::int32_t n = 0; n < 5; ++n)
        Write(n, &status);
    EXPECT_EQ(status, CStudy::kDiskFull);
    EXPECT_TRUE(study->IsWritingHealthy());
}
} // namespace
