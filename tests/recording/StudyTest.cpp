/*
 * Drives a study with numbered sample blocks and checks what reaches a fake study store, whose
 * calls are logged and can be made to fail. A study is made from a recording configuration, its
 * files are created or opened in the store, and then recording or patient calibration is switched
 * on before blocks are written. Samples collect per channel and go to the store as hand-overs of
 * five seconds, or as whole seconds when writing is interrupted. The call log is shared by the
 * stores a test makes one after another, so armed failures and logged calls last until they are
 * cleared.
 */
#include "recording/Study.h"
#include "platform/Files.h"
#include "platform/XmlDom.h"
#include "recording/RecordingConfig.h"
#include "tests/fakes/FakeMontage.h"
#include "tests/fakes/FakeStudyStore.h"
#include "tests/recording/StudyFixture.h"
#include "tests/testmain/TempHome.h"

#include <QFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace
{
TEST_F(StudyTest, CreatingFilesDescribesEveryRecordedChannelAndLaysOutTheFrame)
{
    // Ten blocks a second is the base of the sizes expected below: C3 at 200 Hz brings 200 / 10 =
    // 20 samples per block and needs 200 * 5 = 1000 places for five seconds, while SpO2 and Light
    // at 10 Hz need 1 and 50.
    auto config = std::make_unique<CRecordingConfig>(10);
    config->AddChannel(SyncChannel("C3", 200));
    // A rate of 0 keeps the channel out of the study: it gets no writer, no stored channel and no
    // place in the frame, so six configured channels give five writers.
    config->AddChannel(SyncChannel("Spare", 0));
    config->AddChannel(SyncChannel("SpO2", 10, kChannelTypeLinear));
    config->AddChannel(SyncChannel("Light", 10, kChannelTypeStepped));
    config->AddAsyncChannel(AsyncChannel("Marker", 1001, 1, kChannelDiscrete, false));
    config->AddAsyncChannel(AsyncChannel("Lights off", 1002, 2, kChannelAsynchronous, true));
    config->SetCompression(3);
    Make(std::move(config));

    ASSERT_TRUE(study->CreateStudyFiles(store.Get()));

    EXPECT_TRUE(study->IsOpen());
    ASSERT_EQ(study->GetWriterCount(), 5);
    EXPECT_EQ(study->GetSyncWriterCount(), 3);
    struct Expected
    {
        std::int32_t slot, perWrite, capacity, kind, type, rate;
        VARIANT_BOOL userInput;
    };
    // A synchronous channel's slot is its place in the frame, counted from 1 and moved on by the
    // samples per block of the channels before it: 1, then 1 + 20 = 21, then 22. An asynchronous
    // channel's slot is its id. The discrete Marker, configured with 1, gets 64 values per write
    // and 64 * 5 = 320 places, while Lights off keeps its 2 and gets 10. The -1 is VARIANT_TRUE.
    const Expected expected[] = {{1, 20, 1000, 0, 1, 200, 0},
                                 {21, 1, 50, 0, 2, 10, 0},
                                 {22, 1, 50, 0, 3, 10, 0},
                                 {1001, 64, 320, 1, 1, 64, 0},
                                 {1002, 2, 10, 0, 1, 2, -1}};
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(i);
        const SChannelWriter& writer = study->GetWriter(static_cast<std::int32_t>(i));
        EXPECT_EQ(writer.slot, expected[i].slot);
        EXPECT_EQ(writer.perWrite, expected[i].perWrite);
        EXPECT_EQ(writer.capacity, expected[i].capacity);
        // Writers count from 0 and stored channels from 1, so writer i belongs to stored channel i
        // + 1. Both run in the same order, with the synchronous channels first.
        const FakeQvStoredChannel& channel = store->Channel(i + 1);
        EXPECT_EQ(channel.kind, expected[i].kind);
        EXPECT_EQ(channel.type, expected[i].type);
        EXPECT_EQ(channel.rate, expected[i].rate);
        EXPECT_EQ(channel.userInput, expected[i].userInput);
    }
    EXPECT_EQ(store->Channel(1).unit, "V");
    EXPECT_FLOAT_EQ(store->Channel(1).range, 0.001);
    EXPECT_DOUBLE_EQ(store->Channel(2).upper, 100.0);
    ASSERT_NE(store->Channel(3).stepNames.ArrayValue(), nullptr);
    EXPECT_EQ(store->Channel(3).stepNames.ArrayValue()->ElementCount(), 2u);
    EXPECT_EQ(store->values["COMPRESSION"], Variant(std::int32_t{3}));
    EXPECT_EQ(calls->LogOf("IQvMontage::Load"),
              std::vector<std::string>{"IQvMontage::Load(\"/layouts/night.pol.xml\")"});
    EXPECT_TRUE(store->montage);
    EXPECT_EQ(store->scorings->scoring->texts["Author"], "tech");
    EXPECT_FALSE(store->scorings->scoring->texts["CreatedOn"].empty());
    // Save has to be the last call, after the montage and the scoring have been set; anything put
    // into the store later would not be covered by it.
    EXPECT_EQ(calls->Log().back(), "IQvStudyStore::Save");
    EXPECT_TRUE(calls->LogOf("IQvStudyStore::GetDataTypes").empty()) << "data types without names";
}

TEST_F(StudyTest, DataTypesAreStoredInOrderAndChannelsReferToThem)
{
    auto config = std::make_unique<CRecordingConfig>(10);
    config->SetDataTypeNames({"EEG", "Respiration"});
    XmlDocument document;
    ASSERT_TRUE(document.LoadXml("<CHANNEL><NAME>Flow</NAME><SAMPLERATE>10</SAMPLERATE>"
                                 "<DATATYPE>Respiration</DATATYPE></CHANNEL>"));
    config->AddChannel(CChannelInfo(document.DocumentElement()));
    Make(std::move(config));

    ASSERT_TRUE(study->CreateStudyFiles(store.Get()));

    ASSERT_EQ(store->dataTypes->items.size(), 2u);
    for (std::int32_t i = 0; i < 2; ++i)
    {
        auto* item =
            dynamic_cast<FakeQvDataType*>(store->dataTypes->items[static_cast<std::size_t>(i)].Get());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->name, i == 0 ? "EEG" : "Respiration");
        EXPECT_EQ(item->index, i);
    }
    // The channel names its type by text and the study turns that into an index counted from 0, so
    // Respiration, second in the list, gives 1.
    EXPECT_EQ(store->Channel(1).dataTypeIndex, 1);
}

TEST_F(StudyTest, ScoreTypeAndStagingMode)
{
    struct Case
    {
        std::int32_t type, mode;
        const char* scoreType;
        const char* staging; // null: none stored
    };
    // Types 0 to 2 have names of their own, and 5 and -1, outside that range, fall back to ADULT.
    // Mode 0 gives AASM and mode 1 RAK, while mode 2 leaves the value out of the store altogether.
    const Case cases[] = {{0, 0, "ADULT", "AASM"},
                          {1, 1, "CHILD", "RAK"},
                          {2, 0, "INFANT", "AASM"},
                          {5, 2, "ADULT", nullptr},
                          {-1, 1, "ADULT", "RAK"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        // Each case needs a new store, or the StagingMode of an earlier case would still be there
        // when mode 2 is checked to store none.
        store = MakeComObject<FakeQvStudyStore>(calls);
        auto config = Snapshot(10, {10});
        config->SetScoring(c.type, c.mode);
        Make(std::move(config));
        ASSERT_TRUE(study->CreateStudyFiles(store.Get()));
        EXPECT_EQ(store->scoreType, c.scoreType);
        if (c.staging)
        {
            EXPECT_EQ(store->values["StagingMode"], Variant(c.staging));
        }
        else
        {
            EXPECT_EQ(store->values.count("StagingMode"), 0u);
        }
    }
}

TEST_F(StudyTest, AnyFailingTestedCallLeavesTheStudyClosed)
{
    const char* tested[] = {"IQvStudyStore::GetDataTypes",
                            "DataTypes::CreateItem",
                            "IQvDataType::SetName",
                            "DataTypes::Add",
                            "IQvStudyStore::GetChannels",
                            "IQvChannelList::CreateChannel",
                            "IQvStoredChannel::SetUserInput",
                            "IQvStoredChannel::SetType",
                            "IQvStoredChannel::SetUnit",
                            "IQvStoredChannel::SetName",
                            "IQvStoredChannel::SetSampleRate",
                            "IQvStudyStore::SetValue",
                            "new ZuDaviruv2.Montage",
                            "IQvMontage::Load",
                            "IQvStudyStore::SetMontage",
                            "IQvStudyStore::SetScoreType",
                            "IQvStudyStore::GetScorings",
                            "IQvScoringList::Item",
                            "IQvScoring::SetText",
                            "IQvScoring::GetScoredEvents",
                            "IQvScoring::GetEpochFlags",
                            "IQvStudyStore::GetSummaryRecords",
                            "IQvStudyStore::GetEpochDefinitions",
                            "IQvStudyStore::Save"};
    for (const char* call : tested)
    {
        SCOPED_TRACE(call);
        // The failure of the round before is cleared first, because it is kept with the call log
        // and not with the store; otherwise two calls would be failing at once.
        calls->ClearFailures();
        store = MakeComObject<FakeQvStudyStore>(calls);
        auto config = Snapshot(10, {10});
        // One data type name is needed for the first four entries of the list: without names the
        // store is not asked for its data types, and a call that is not made cannot fail.
        config->SetDataTypeNames({"EEG"});
        Make(std::move(config));
        calls->Fail(call);
        EXPECT_FALSE(study->CreateStudyFiles(store.Get()));
        EXPECT_FALSE(study->IsOpen());
        // Writers set up before the failing call have to be gone as well. When Save fails, for
        // example, the channel has long been created, and still none may be left.
        EXPECT_EQ(study->GetWriterCount(), 0);
        int status = -1;
        // Starts as true, so the check below shows that WriteBlock itself sets it to false on a
        // closed study.
        bool appended = true;
        EXPECT_FALSE(study->WriteBlock(Frame(0, {1}), 1, &status, &appended));
        EXPECT_FALSE(appended);
    }
    // Calls whose result is ignored do not stop the creation.
    calls->ClearFailures();
    store = MakeComObject<FakeQvStudyStore>(calls);
    Make(Snapshot(10, {10}));
    calls->Fail("IQvStoredChannel::SetDataTypeIndex");
    EXPECT_TRUE(study->CreateStudyFiles(store.Get()));
}

// Each frame holds one sample per block, its frame number; hand-overs show what was stored.
struct GapCase
{
    const char* name;
    std::vector<std::int32_t> frames;
    std::vector<std::vector<float>> handOvers;
    // Blocks still waiting for a hand-over are not counted, but the time passed over by a restart
    // is: 12 s up to the new start and 5 s handed over make 17.
    std::int32_t recordedSeconds;
};

std::vector<float> Concat(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(StudyTest, GapsAreZeroFilledRepeatsDroppedAndLongGapsRestartTheTimeLine)
{
    const std::vector<float> zeros(10, 0.0f);
    // At two blocks a second ten samples make a hand-over. In the first case frame 9 brings the
    // tenth, with a zero standing in for frame 4, and frame 10 is left waiting.
    const GapCase cases[] = {
        {"a missing block becomes zeros",
         {0, 1, 2, 3, 5, 6, 7, 8, 9, 10},
         {{0, 1, 2, 3, 0, 5, 6, 7, 8, 9}},
         5},
        {"a repeated block is dropped", {0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {Range(0, 9)}, 5},
        {"ten seconds missing are zero-filled",
         {1, 22},
         {Concat({{1}, std::vector<float>(9, 0.0f)}), zeros},
         10},
        // The time line counts from the recording's first frame: frame 24 stands 11.5 s after frame 1.
        {"one block more restarts on the next whole second",
         {1, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34},
         {Range(25, 34)},
         17},
    };
    for (const GapCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        store = MakeComObject<FakeQvStudyStore>(calls);
        StartOneSampleStudy(2);
        for (const std::int32_t frame : c.frames)
            Write(frame);
        // In the third case frames 2 to 21 are missing, twenty blocks: nine zeros complete the
        // first hand-over, ten make the second, and the last zero waits with frame 22. In the
        // fourth the next whole second after 11.5 is 12, which is frame 25, so frame 24 is
        // skipped. The sample of frame 1, only half a second, appears in no hand-over.
        EXPECT_EQ(store->Channel(1).handOvers, c.handOvers);
        EXPECT_EQ(study->GetRecordedSeconds(), c.recordedSeconds);
    }
}

TEST_F(StudyTest, ARepeatedFrameReturnsTrueAndIsNotAppended)
{
    StartOneSampleStudy(2);
    bool appended = false;
    // The return value does not say whether the block was taken: the new block gives false and the
    // repeated one true. Only the appended flag tells the two apart.
    EXPECT_FALSE(Write(7, nullptr, &appended));
    EXPECT_TRUE(appended);
    EXPECT_TRUE(Write(7, nullptr, &appended));
    EXPECT_FALSE(appended);
}

TEST_F(StudyTest, TheTwentiethBlockAtFourBlocksPerSecondHandsOverFiveSeconds)
{
    // Five seconds at four blocks a second are 20 blocks. Frame 19 is the twentieth, counted from
    // 0, so nothing may arrive up to frame 18.
    StartOneSampleStudy(4);
    for (std::int32_t n = 0; n < 19; ++n)
        Write(n);
    EXPECT_TRUE(store->Channel(1).handOvers.empty());
    Write(19);
    EXPECT_EQ(store->Channel(1).handOvers, std::vector<std::vector<float>>{Range(0, 19)});
    EXPECT_EQ(calls->LogOf("IQvStudyStore::AddRecordedSeconds"),
              std::vector<std::string>{"IQvStudyStore::AddRecordedSeconds(5)"});
    EXPECT_EQ(study->GetLastWriteTick(), static_cast<std::uint32_t>(tick));
}

// Pausing 7.5 s into a recording hands over the two whole seconds after the first five; after resuming,
// the next hand-over holds only samples collected since, five seconds of them.
TEST_F(StudyTest, AfterAPartialCommitTheNextHandOverHoldsOnlyFreshSamples)
{
    // Both ways end in a commit of the whole seconds collected so far. Pause asks for it with
    // CommitPartialSeconds while recording stays on; the other switches patient calibration off,
    // which commits by itself, and on again.
    enum class Interruption
    {
        Pause,
        CalibrationOffAndOn
    };
    for (const Interruption interruption : {Interruption::Pause, Interruption::CalibrationOffAndOn})
    {
        SCOPED_TRACE(static_cast<int>(interruption));
        store = MakeComObject<FakeQvStudyStore>(calls);
        Make(Snapshot(10, {10}));
        ASSERT_TRUE(study->CreateStudyFiles(store.Get()));
        if (interruption == Interruption::Pause)
            ASSERT_TRUE(study->SetRecording(true, std::chrono::system_clock::now()));
        else
            study->SetPatientCalibration(true);
        // At ten blocks a second frames 0 to 49 go as the first hand-over and 25 samples remain.
        // The commit takes the two whole seconds, 50 to 69, and drops 70 to 74, which are only
        // half a second.
        for (std::int32_t n = 0; n < 75; ++n)
            Write(n);
        if (interruption == Interruption::Pause)
            study->CommitPartialSeconds();
        else
        {
            study->SetPatientCalibration(false);
            study->SetPatientCalibration(true);
        }
        // Held by reference, so the hand-overs that arrive in the loop below show up here too.
        const auto& handOvers = store->Channel(1).handOvers;
        ASSERT_EQ(handOvers.size(), 2u);
        EXPECT_EQ(handOvers[1], Range(50, 69));
        for (std::int32_t n = 75; n < 125; ++n)
        {
            Write(n);
            // Samples left behind by the commit would bring the next hand-over too early: with 70
            // to 74 still in the array it would be full at frame 119 instead of 124.
            if (n < 124)
            {
                ASSERT_EQ(handOvers.size(), 2u) << "handed over early at frame " << n;
            }
        }
        ASSERT_EQ(handOvers.size(), 3u);
        EXPECT_EQ(handOvers[2], Range(75, 124));
        const std::int32_t seconds = interruption == Interruption::Pause ? study->GetRecordedSeconds()
                                                                         : study->GetCalibrationSeconds();
        // Five seconds, the two of the partial commit and five more make 12. The dropped half
        // second is not counted, and switching calibration off and on does not set its count back.
        EXPECT_EQ(seconds, 12);
    }
}

// A rate that blocks do not divide fills less than the five-second array; only what was filled goes.
TEST_F(StudyTest, AHandOverHoldsExactlyTheSamplesCollected)
{
    // 15 / 10 is cut to one sample per block, but the array is sized by the rate, 15 * 5 = 75. The
    // hand-over is due after 50 blocks, so 25 places are unused and must not be passed on as
    // samples.
    Make(Snapshot(10, {15}));
    ASSERT_TRUE(study->CreateStudyFiles(store.Get()));
    ASSERT_TRUE(study->SetRecording(true, std::chrono::system_clock::now()));
    ASSERT_EQ(study->GetWriter(0).capacity, 75);
    for (std::int32_t n = 0; n < 50; ++n)
        Write(n);
    EXPECT_EQ(store->Channel(1).handOvers, std::vector<std::vector<float>>{Range(0, 49)});
}

TEST_F(StudyTest, AFailedHandOverStopsWritingForGood)
{
    words = {1, 1, 1};
    Make(Snapshot(1, {1, 1, 1}));
    ASSERT_TRUE(study->CreateStudyFiles(store.Get()));
    ASSERT_TRUE(study->SetRecording(true, std::chrono::system_clock::now()));
    // The 2 makes the second call fail. At one block a second the fifth block starts the
    // hand-over, and channel 1 has already taken its samples when channel 2 is refused.
    calls->Fail("IQvStoredChannel::WriteSamples", E_FAIL, 2);
    int status = -1;
    for (std::int32_t n = 0; n < 4; ++n)
        EXPECT_FALSE(Write(n, &status));
    // The block that starts the hand-over returns true even though the hand-over fails; the
    // failure shows in the status alone.
    EXPECT_TRUE(Write(4, &status));
    EXPECT_EQ(status, CStudy::kWriteFailed);
    // The first channel gives back the hand-over that the second did not get: both stay empty.
    EXPECT_TRUE(store->Channel(1).AllSamples().empty());
    EXPECT_TRUE(store->Channel(2).handOvers.empty());
    EXPECT_EQ(calls->LogOf("IQvStoredChannel::WriteSamples").size(), 2u) << "the third channel was flushed";
    EXPECT_EQ(study->GetRecordedSeconds(), 0);
    // Emptied here so that the last check covers just what follows: once writing has stopped,
    // neither another block nor a partial commit calls the store.
    calls->ClearLog();
    EXPECT_TRUE(Write(5, &status));
    EXPECT_EQ(status, CStudy::kWriteFailed);
    study->CommitPartialSeconds();
    EXPECT_TRUE(calls->Log().empty());
}

// A hand-over the disk has no room for is a full disk: writing pauses, the channels it reached keep it and
// the others keep theirs, and once a reading finds room it is completed whole, each channel getting it once.
TEST_F(StudyTest, AHandOverWithoutRoomPausesWritingAndIsCompletedWholeWhenRoomIsBack)
{
    words = {1, 1, 1};
    Make(Snapshot(1, {1, 1, 1}));
    ASSERT_TRUE(study->CreateStudyFiles(store.Get()));
    ASSERT_TRUE(study->SetRecording(true, std::chrono::system_clock::now()));
    // Only the second call is refused, so the later attempt goes through without the failure being
    // cleared. The result code makes the difference to the test before, where the same call fails
    // with E_FAIL and writing ends for good.
    calls->Fail("IQvStoredChannel::WriteSamples", STG_E_MEDIUMFULL, 2);
    int status = -1;
    for (std::int32_t n = 0; n < 5; ++n)
        Write(n, &status);
    EXPECT_EQ(status, CStudy::kDiskFull);
    EXPECT_TRUE(study->IsWritingHealthy());
    EXPECT_EQ(study->GetWriteReport().failure, "");
    EXPECT_EQ(store->Channel(1).AllSamples().size(), 5u);
    EXPECT_TRUE(store->Channel(2).handOvers.empty());
    // The seconds are counted when every channel has its samples, not when the first has taken
    // them, so a half-done hand-over adds nothing.
    EXPECT_EQ(study->GetRecordedSeconds(), 0);
    calls->ClearLog();
    bool appended = false;
    Write(5, &status, &appended);
    EXPECT_EQ(status, CStudy::kDiskOk);
    EXPECT_EQ(calls->LogOf("IQvStoredChannel::WriteSamples").size(), 2u) << "the second and third channel";
    // Each channel holds the five blocks before the pause, once.
    for (std::int32_t channel = 1; channel <= 3; ++channel)
    {
        std::vector<float> expected;
        // The value tells channel and block apart: channel 2 at block 3 gives 100003. Whole
        // numbers of this size are exact in a float, so the lists can be compared for equality.
        for (std::int32_t n = 0; n < 5; ++n)
            expected.push_back(static_cast<float>((channel - 1) * 100000 + n));
        EXPECT_EQ(store->Channel(channel).AllSamples(), expected) << channel;
    }
}

// Writing that stops for good tells why, for the person who is told that it stopped.
TEST_F(StudyTest, WritingThatStopsForGoodTellsWhy)
{
    struct Case
    {
        const char* call;
        HRESULT result;
        std::string why;
    };
    const Case cases[] = {
        {"IQvStoredChannel::WriteSamples", E_FAIL,
         "The samples of channel 1 could not be written: 0x80004005."},
        {"IQvStudyStore::Commit", E_FAIL, "The study store refused the data."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.call) + " " + HResultText(c.result));
        // Has to come before the new study is started, or the failure armed for the case before
        // would still be in force while its files are created.
        calls->ClearFailures();
        store = MakeComObject<FakeQvStudyStore>(calls);
        StartOneSampleStudy(1);
        EXPECT_EQ(study->GetWriteReport().failure, "");
        calls->Fail(c.call, c.result);
        int status = -1;
        // One block a second, so the fifth one starts the hand-over in which the failing call is
        // reached.
        for (std::int32_t n = 0; n < 5; ++n)
            Write(n, &status);
        EXPECT_EQ(status, CStudy::kWriteFailed);
        EXPECT_EQ(study->GetWriteReport().failure, c.why);
    }
    // A start the store refuses.
    calls->ClearFailures();
    store = MakeComObject<FakeQvStudyStore>(calls);
    Make(Snapshot(10, {10}));
    ASSERT_TRUE(study->CreateStudyFiles(store.Get()));
    calls->Fail("Segments::Add");
    EXPECT_FALSE(study->SetRecording(true, std::chrono::system_clock::now()));
    // A search backwards from position 0 can match only at the start, so this checks the beginning
    // of the text and leaves open what the store's reason adds after it.
    EXPECT_EQ(study->GetWriteReport().failure.rfind("The recording could not start: ", 0), 0u)
        << study->GetWriteReport().failure;
}

// A note the study cannot take is said lost, never waiting: one its event list refuses, and one whose commit
// stops writing for good (nothing takes it later). Only a disk without room keeps a note waiting for it.
TEST_F(StudyTest, ANoteTheStudyCannotTakeIsSaidLostAndOnlyAFullDiskKeepsOneWaiting)
{
    struct Case
    {
        const char* call;
        HRESULT result;
        SNoteFate::Fate fate;
    };
    const Case cases[] = {
        {"UserEvents::Add", E_FAIL, SNoteFate::kLost},
        {"IQvStudyStore::Commit", E_FAIL, SNoteFate::kLost},
        {"IQvStudyStore::Commit", STG_E_MEDIUMFULL, SNoteFate::kWaiting},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.call) + " " + HResultText(c.result));
        calls->ClearFailures();
        store = MakeComObject<FakeQvStudyStore>(calls);
        StartOneSampleStudy(1);
        // Takes away whatever news the start may have left, so that the single entry expected
        // below is the note's own. The failure is armed after the start for the same reason: it
        // should hit the note.
        study->TakeNoteNews();
        calls->Fail(c.call, c.result);
        study->AddUserEvent(CStudy::kNoteEvent, 2.0, "TECH IN ROOM", 0);
        const std::vector<SNoteFate> news = study->TakeNoteNews();
        ASSERT_EQ(news.size(), 1u);
        EXPECT_EQ(news[0].text, "TECH IN ROOM");
        EXPECT_EQ(news[0].time, 2.0);
        EXPECT_EQ(news[0].fate, c.fate);
    }
}

TEST_F(StudyTest, DiskStatusFollowsTheFreeSpaceReadOnceASecond)
{
    // The limits are 300 and 800 MB, each belonging to the better side: 299 is still full and 300
    // only low, 799 is low and 800 enough. A reading of -1 counts as full.
    const std::pair<std::int32_t, int> cases[] = {{-1, 2}, {0, 2}, {299, 2}, {300, 1}, {799, 1}, {800, 0}};
    for (const auto& [free, expected] : cases)
    {
        SCOPED_TRACE(free);
        store = MakeComObject<FakeQvStudyStore>(calls);
        freeSpaceMB = 5000;
        StartOneSampleStudy(4);
        int status = -1;
        Write(0, &status);
        EXPECT_EQ(status, CStudy::kDiskOk);
        // The change shows at the next whole second of data, not before.
        freeSpaceMB = free;
        // At four blocks a second frames 1 to 3 belong to the same second as frame 0 and go by its
        // reading of 5000 MB. Frame 4 opens the next second and brings the new reading.
        for (std::int32_t n = 1; n < 4; ++n)
        {
            Write(n, &status);
            EXPECT_EQ(status, CStudy::kDiskOk) << "frame " << n;
        }
        Write(4, &status);
        EXPECT_EQ(status, expected);
        // What the status rests on, for the person who is told it.
        const SStudyWriteReport& report = study->GetWriteReport();
        EXPECT_EQ(std::vector<std::int32_t>({report.freeMB, report.lowThresholdMB, report.fullThresholdMB}),
                  std::vector<std::int32_t>({free, 800, 300}));
    }
}

TEST_F(StudyTest, OpeningNumbersTheChannelsAsCreatingDidAndKeepsTheWriterLimit)
{
    // Creation stops at 500 writers; opening must stop there as well, for synchronous channels too.
    Make(Snapshot(1, std::vector<std::int32_t>(501, 1)));
    ASSERT_TRUE(study->CreateStudyFiles(store.Get()));
    EXPECT_EQ(study->GetWriterCount(), 500);
    ASSERT_EQ(store->channels->channels.size(), 500u);

    // The store holds 500 channels, so an opening that went on to the 501st would find no stored
    // channel for it and fail as in the next test. The Marker gets no writer either, because the
    // synchronous channels have used up the limit.
    auto config = Snapshot(1, std::vector<std::int32_t>(501, 1));
    config->AddAsyncChannel(AsyncChannel("Marker", 1001, 1, kChannelDiscrete, false));
    CStudy reopened("", std::move(config), "", Services());
    ASSERT_TRUE(reopened.OpenStudyFiles(store.Get()));
    EXPECT_EQ(reopened.GetWriterCount(), 500);
    EXPECT_EQ(reopened.GetSyncWriterCount(), 500);
    // With one sample per block in each channel the slots run on by one from 1, so writer 499, the
    // last, has slot 500.
    EXPECT_EQ(reopened.GetWriter(499).slot, 500);
    // The one Save in the log is from creating the files; opening must not add a second.
    EXPECT_EQ(calls->LogOf("IQvStudyStore::Save").size(), 1u) << "opening saved the study";
}

TEST_F(StudyTest, OpeningAStudyWithTooFewStoredChannelsFails)
{
    Make(Snapshot(10, {10, 10}));
    ASSERT_TRUE(study->CreateStudyFiles(store.Get()));
    // Three channels are configured against two stored ones. The first two would match, yet no
    // writer may be left for them when the opening fails.
    CStudy reopened("", Snapshot(10, {10, 10, 10}), "", Services());
    EXPECT_FALSE(reopened.OpenStudyFiles(store.Get()));
    EXPECT_FALSE(reopened.IsOpen());
    EXPECT_EQ(reopened.GetWriterCount(), 0);
}

TEST_F(StudyTest, ApplyingSettingsReadsTheFolderNotchAndPatientName)
{
    struct Case
    {
        Variant surname, givenName;
        const char* expected;
    };
    // The name is put together only when both parts are text. An empty variant or a number in
    // either place gives an empty name, not half of one.
    const Case cases[] = {{Variant("Doe"), Variant("Jane"), "Doe Jane"},
                          {Variant("Doe"), Variant(), ""},
                          {Variant(std::int32_t{4}), Variant("Jane"), ""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        store = MakeComObject<FakeQvStudyStore>(calls);
        store->patient->values["Surname"] = c.surname;
        store->patient->values["GivenName"] = c.givenName;
        auto server = MakeComObject<FakeQvStudyServer>(calls, "/studies/night1");
        auto settings = MakeComObject<FakeQvStudySettings>(calls);
        Make(Snapshot(10, {10}));
        ASSERT_TRUE(study->ApplyStudySettings(server.Get(), store.Get(), settings.Get(), 7));
        EXPECT_EQ(study->GetPatientName(), c.expected);
        EXPECT_EQ(study->GetStudyFolder(), "/studies/night1");
        EXPECT_EQ(settings->values["StudySettingsXMLString"], Variant("<STUDY/>"));
        EXPECT_EQ(store->values["NOTCHVALUE"], Variant(std::int32_t{50}));
    }
    calls->Fail("IQvStudyServer::CreateStudy");
    auto server = MakeComObject<FakeQvStudyServer>(calls, "/studies/night2");
    auto settings = MakeComObject<FakeQvStudySettings>(calls);
    EXPECT_FALSE(study->ApplyStudySettings(server.Get(), store.Get(), settings.Get(), 0));
}

TEST_F(StudyTest, AsynchronousSamplesAndPacketsGoToTheWriterOfTheirId)
{
    auto config = Snapshot(10, {10});
    config->AddAsyncChannel(AsyncChannel("Marker", 1001, 2, kChannelAsynchronous, false));
    Make(std::move(config));
    ASSERT_TRUE(study->CreateStudyFiles(store.Get()));
    // Two values are one write of a channel set up with 2, and five writes make the 2 * 5 = 10
    // values of a hand-over.
    const float block[] = {1.5f, 2.5f};
    // The call reports success but keeps nothing: the hand-over checked below holds just the five
    // blocks written after recording was switched on.
    EXPECT_TRUE(study->WriteAsyncSamples(1001, block)) << "not recording: nothing to do";
    ASSERT_TRUE(study->SetRecording(true, std::chrono::system_clock::now()));
    EXPECT_FALSE(study->WriteAsyncSamples(999, block));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(study->WriteAsyncSamples(1001, block));
    EXPECT_EQ(store->Channel(2).handOvers, (std::vector<std::vector<float>>{{1.5f, 2.5f, 1.5f, 2.5f, 1.5f,
                                                                             2.5f, 1.5f, 2.5f, 1.5f, 2.5f}}));
    study->WriteAsyncPacket(1001, Variant(3.0));
    study->WriteAsyncPacket(999, Variant(4.0));
    // A packet reaches the store at once, without waiting for five seconds to collect. The one for
    // the unknown id 999 must not end up in this channel.
    ASSERT_EQ(store->Channel(2).packets.size(), 1u);
    EXPECT_EQ(store->Channel(2).packets[0], Variant(3.0));
}
} // namespace

namespace
{
// Read as bytes because the log is UTF-16 and contains zeros. A file that cannot be opened gives
// an empty array, which then fails the comparison with the expected log.
QByteArray ReadAllBytes(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Adds a zero after each byte, which is right for ASCII text only. Lines end in a bare line feed,
// and the byte-order mark is left to the caller because it stands once per file, not once per
// block of lines.
QByteArray Utf16LeLines(const std::vector<std::string>& lines)
{
    QByteArray bytes;
    for (const std::string& line : lines)
        for (const char c : line + "\n")
            bytes.append(c).append('\0');
    return bytes;
}
} // namespace

TEST_F(StudyTest, TheTickLogOfANewStudyStartsAfreshAndOfAReopenedOneGoesOn)
{
    TempHome home;
    const std::string log = home.Path() + "DataTick.log";
    // What an earlier study left in the folder is not this study's.
    ASSERT_TRUE(WriteFileAtomic(log, std::string(400, 'x')));
    auto server = MakeComObject<FakeQvStudyServer>(calls, home.Path());
    auto settings = MakeComObject<FakeQvStudySettings>(calls);
    SStudyServices services = Services();
    // Each number packs two 16-bit halves. The first is printed as high.low, 3.2, and the second
    // as one decimal number: 7 * 65536 + 1 = 458753.
    services.fileVersion = [](std::uint32_t* most, std::uint32_t* least)
    {
        *most = 0x00030002u;
        *least = 0x00070001u;
        return true;
    };
    services.localTime = [] { return std::string("22:05:09 04/03/2026"); };
    study = std::make_unique<CStudy>("<STUDY/>", Snapshot(10, {10}), "/layouts/night.pol.xml", services);
    // Has to come before the files are created: it gives the study its folder, and the log is
    // started there during creation.
    ASSERT_TRUE(study->ApplyStudySettings(server.Get(), store.Get(), settings.Get(), 0));
    ASSERT_TRUE(study->CreateStudyFiles(store.Get()));
    EXPECT_EQ(ReadAllBytes(log), QByteArray("\xFF\xFE", 2) + Utf16LeLines({"version=3.2 Build 458753",
                                                                           "Study create time = 22:05:09 "
                                                                           "04/03/2026, PC Tick = 1000"}));

    ASSERT_TRUE(study->SetRecording(true, std::chrono::system_clock::now()));
    Write(5);
    Write(6);
    // Frames 7 and 8 are missing, so this block logs a skip from 6 to 9, while frame 6, which
    // followed 5 directly, logged nothing.
    Write(9);
    // The tick is above 2147483647, the largest signed 32-bit value, and has to be printed as an
    // unsigned number.
    study->LogRawSkip(12, 10, 4000000000u);
    ASSERT_TRUE(study->SetRecording(false, {}));
    Write(10); // the log closed with the recording
    const QByteArray head =
        QByteArray("\xFF\xFE", 2) +
        Utf16LeLines({"version=3.2 Build 458753", "Study create time = 22:05:09 04/03/2026, PC Tick = 1000"});
    // The fake tick stood at 1000 at creation and moves on by one with each written block, so
    // frame 5 is logged at 1001 and frame 9, the third block, at 1003.
    const QByteArray recorded = Utf16LeLines({"Recording Start: Data Tick=5, PC Tick=1001",
                                              "Recording skip: Data Tick=9, Last=6, PC Tick=1003",
                                              "Raw data skip: Raw Tick=12, Last=10, PC Tick=4000000000"});
    EXPECT_EQ(ReadAllBytes(log), head + recorded);

    // Reopened: no second byte-order mark, the head again after what was there.
    store->folder = home.Path();
    // When the version cannot be read, the head line says so and the log is written all the same.
    services.fileVersion = [](std::uint32_t*, std::uint32_t*) { return false; };
    CStudy reopened("", Snapshot(10, {10}), "", services);
    ASSERT_TRUE(reopened.OpenStudyFiles(store.Get()));
    // The tick is 1004 because frame 10 moved it on too, although that block left no line in the
    // log.
    EXPECT_EQ(
        ReadAllBytes(log),
        head + recorded +
            Utf16LeLines({"unknown version", "Study create time = 22:05:09 04/03/2026, PC Tick = 1004"}));
}

TEST_F(StudyTest, ARecordingThatCannotStartReportsAFailedWriteForEveryBlock)
{
    Make(Snapshot(10, {10}));
    ASSERT_TRUE(study->CreateStudyFiles(store.Get()));
    calls->Fail("Segments::Add");
    EXPECT_FALSE(study->SetRecording(true, std::chrono::system_clock::now()));
    EXPECT_FALSE(study->IsRecording());
    // Starts as the good status, so the failure checked below can only come from the write.
    int status = CStudy::kDiskOk;
    Write(0, &status);
    EXPECT_EQ(status, CStudy::kWriteFailed);
}

TEST_F(StudyTest, AfterARestartTheRunningTimeCountsFromTheWholeSecondTheSkippedBlocksReach)
{
    StartOneSampleStudy(10);
    Write(0);
    // Frame 1001: nine blocks are skipped to reach second 101, which is 0.9 s away.
    study->RestartTimeLine(1001);
    EXPECT_EQ(study->GetRecordedSeconds(), 101);
    EXPECT_DOUBLE_EQ(study->GetRecordingTime(), 101.0);
    // The restart put the time at second 101, 0.9 s ahead of the block that caused it. While the
    // clock catches up over these 900 ms the time stands still instead of running past 101.
    tick += 900;
    EXPECT_DOUBLE_EQ(study->GetRecordingTime(), 101.0);
    // 1400 ms have passed since the restart, of which the first 900 went into waiting, so the time
    // has moved on by 0.5 s.
    tick += 500;
    EXPECT_DOUBLE_EQ(study->GetRecordingTime(), 101.5);
    // At ten blocks a second frame 2000 is exactly second 200, so no block has to be skipped and
    // no waiting time is added.
    study->RestartTimeLine(2000);
    EXPECT_DOUBLE_EQ(study->GetRecordingTime(), 200.0);
}

// The study's time line counts from the recording's first frame, not from the device's first block: a
// device that streamed for 300 s before the recording, then lost 30 s, goes on at 90 s; a device that numbers
// its blocks afresh after 120 s goes on at 120 s in a new segment instead of being dropped.
TEST_F(StudyTest, TheTimeLineCountsFromTheRecordingsFirstFrameThroughOutagesAndDeviceRestarts)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::int32_t, std::int32_t>> runs; // consecutive frames from .. to
        std::vector<std::int32_t> segments;
        std::vector<float> lastHandOver;
        std::int32_t recordedSeconds;
    };
    // At two blocks a second frame 780 stands (780 - 600) / 2 = 90 s after the first frame. In the
    // second case 240 blocks make 120 s, and a frame number below the last one opens a new segment
    // there. The same number again, 9 after 9, is a repeat: it is dropped and the single segment
    // goes on.
    const Case cases[] = {
        {"a 30-s outage after 300 s of streaming", {{600, 719}, {780, 791}}, {0, 90}, Range(780, 789), 95},
        {"a device that starts again after 120 s", {{0, 239}, {0, 11}}, {0, 120}, Range(0, 9), 125},
        {"the last block again", {{0, 9}, {9, 9}, {10, 11}}, {0}, Range(0, 9), 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        store = MakeComObject<FakeQvStudyStore>(calls);
        StartOneSampleStudy(2);
        for (const auto& [first, last] : c.runs)
            for (std::int32_t n = first; n <= last; ++n)
                Write(n);
        std::vector<std::int32_t> starts;
        for (const ComPtr<IUnknown>& segment : store->segments->items)
            starts.push_back(static_cast<FakeQvStudyRecord*>(QueryAs<IQvStudyRecord>(segment.Get()).Get())
                                 ->values.at("Start")
                                 .ToInt32());
        EXPECT_EQ(starts, c.segments);
        ASSERT_FALSE(store->Channel(1).handOvers.empty());
        EXPECT_EQ(store->Channel(1).handOvers.back(), c.lastHandOver);
        // Two blocks are left over after each last hand-over. They move the fake tick by a few
        // thousandths of a second, not by real block time, which is why the recording time checked
        // next may be compared so closely.
        EXPECT_EQ(study->GetRecordedSeconds(), c.recordedSeconds);
        // Events are timed on the same line: one block after the hand-over.
        EXPECT_NEAR(study->GetRecordingTime(), c.recordedSeconds, 0.1);
    }
}

TEST_F(StudyTest, RecordingGoesOnInAReopenedStudyAfterTheSecondsItHoldsWhateverTheClockSays)
{
    struct Case
    {
        const char* clock;
        double secondsSinceStart; // by the computer's clock when recording starts again
        std::int32_t expected;    // where the new segment starts
    };
    // The study holds 1000 seconds already.
    const Case cases[] = {{"on", 3600.7, 3600},
                          {"set back after the start", 500.0, 1000},
                          {"set back before the start", -100.0, 1000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.clock);
        const auto studyStart = std::chrono::system_clock::now() - std::chrono::hours(5);
        Make(Snapshot(10, {10}));
        ASSERT_TRUE(study->CreateStudyFiles(store.Get()));
        ASSERT_TRUE(study->SetRecording(true, studyStart));
        // Set behind the study's back, as if 1000 s had been recorded, so that the reopened study
        // finds them in the store.
        store->recordedSeconds = 1000;
        CStudy reopened("", Snapshot(10, {10}), "", Services());
        ASSERT_TRUE(reopened.OpenStudyFiles(store.Get()));
        // Drops the segment start logged by the first recording; the check at the end must see
        // only the one made after reopening.
        calls->ClearLog();
        const auto now = studyStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                          std::chrono::duration<double>(c.secondsSinceStart));
        ASSERT_TRUE(reopened.SetRecording(true, now));
        // The new segment starts at the later of two times: the clock's distance from the study
        // start, cut to whole seconds (3600.7 gives 3600), and the seconds already stored. At 500
        // or -100 the clock would lead back into recorded data, so 1000 is used.
        EXPECT_EQ(reopened.GetRecordedSeconds(), c.expected);
        EXPECT_DOUBLE_EQ(reopened.GetRecordingTime(), c.expected);
        // The study keeps its first start time when recording goes on. The difference is cut to
        // whole seconds, so a deviation of less than one second is accepted.
        EXPECT_EQ(
            std::chrono::duration_cast<std::chrono::seconds>(reopened.GetRecordingStartTime() - studyStart)
                .count(),
            0);
        EXPECT_THAT(calls->LogOf("IQvStudyRecord::SetValue(\"Start\""),
                    ::testing::ElementsAre("IQvStudyRecord::SetValue(\"Start\", " +
                                           std::to_string(c.expected) + ")"));
    }
}
