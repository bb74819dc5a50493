#include "components/studystore/QvStudyStore.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/components/WritebackFiles.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <filesystem>

// What a writer's own changes and a study taken up again leave proven: a cut the writer made is no power
// cut, and what one writer proved is all the next one believes.
// Named: the tests of this folder are built as one unit.
namespace study_writer_proof
{
std::vector<float> Ramp(float first, std::int64_t count)
{
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (std::size_t j = 0; j < samples.size(); ++j)
        samples[j] = first + static_cast<float>(j);
    return samples;
}

std::int64_t CountOf(IQvStudyStore* store, std::int32_t number)
{
    std::int64_t count = -1;
    ChannelAt(store, number)->GetSampleCount(&count);
    return count;
}

class StudyWriterProofTest : public ::testing::Test
{
protected:
    TempHome home;
    std::string folder = home.Path() + "night";
};

TOLVANE_THREADED_SUITE(StudyWriterProofTest);

// Samples the writer cut after a commit counted them are its own change: the study reopens with what each
// channel holds, whole, nothing said of a power cut; the samples committed and not cut are all there. Cut
// before the close, and cut before a later commit.
TEST_F(StudyWriterProofTest, ACutAfterACommitIsNoPowerCut)
{
    for (const bool commitAfterCut : {false, true})
    {
        SCOPED_TRACE(commitAfterCut ? "committed after the cut" : "closed after the cut");
        std::filesystem::remove_all(folder);
        {
            auto store = MakeComObject<CQvStudyStore>();
            ASSERT_EQ(store->Create(folder), S_OK);
            ComPtr<IQvChannelList> list;
            store->GetChannels(list.Put());
            for (int c = 0; c < 2; ++c)
            {
                ComPtr<IQvStoredChannel> channel;
                ASSERT_EQ(list->CreateChannel(0, channel.Put()), S_OK);
                channel->SetSampleRate(100);
                ASSERT_EQ(WriteFloats(channel.Get(), Ramp(1000.0f * c, 2000)), S_OK);
            }
            ASSERT_EQ(store->Save(), S_OK);
            for (std::int32_t number = 1; number <= 2; ++number)
                ASSERT_EQ(WriteFloats(ChannelAt(store.Get(), number).Get(),
                                      Ramp(1000.0f * (number - 1) + 2000.0f, 200)),
                          S_OK);
            ASSERT_EQ(store->SetValue("Technician", Variant("A")), S_OK);
            ASSERT_EQ(store->Commit(), S_OK);
            ASSERT_EQ(ChannelAt(store.Get(), 1)->SetSampleCount(2100), S_OK);
            if (commitAfterCut)
            {
                ASSERT_EQ(store->Commit(), S_OK);
            }
            ASSERT_EQ(store->Close(), S_OK) << LastError(store.Get());
        }
        auto reader = MakeComObject<CQvStudyStore>();
        EXPECT_EQ(reader->Open(folder), S_OK) << LastError(reader.Get());
        EXPECT_EQ(CountOf(reader.Get(), 1), 2100);
        EXPECT_EQ(CountOf(reader.Get(), 2), 2200);
        EXPECT_EQ(ReadAll(ChannelAt(reader.Get(), 2).Get()).back(), 1000.0f + 2199.0f);
        Variant technician;
        reader->GetValue("Technician", &technician);
        EXPECT_EQ(technician.Text(), "A");
    }
}
// A study whose writer's disk failed the syncs of channel 1's samples and of channel 2's packets from 0:00:02
// on, taken up again by a second writer (the program started again over the same files): it believes proven
// only what the first one proved. On a disk that keeps failing it says so as far as 0:00:02 and no further;
// on a healthy one it writes again what the first could not prove, samples and packets, and the disk then
// holds all of it.
TEST_F(StudyWriterProofTest, AStudyTakenUpAgainIsProvenOnlyAsFarAsItsWriterProvedIt)
{
    constexpr std::int32_t kRate = 100;
    const auto second = [&](IQvStudyStore* store, std::int32_t s)
    {
        for (std::int32_t number = 1; number <= 2; ++number)
            ASSERT_EQ(WriteFloats(ChannelAt(store, number).Get(), Ramp(1000.0f * number + s * kRate, kRate)),
                      S_OK);
        ASSERT_EQ(ChannelAt(store, 2)->WritePacket(Variant(static_cast<double>(s))), S_OK);
        store->AddRecordedSeconds(1);
        ASSERT_EQ(store->Commit(), S_OK);
    };
    for (const bool healthy : {true, false})
    {
        SCOPED_TRACE(healthy ? "taken up on a healthy disk" : "taken up on a disk that keeps failing");
        std::filesystem::remove_all(folder);
        auto first = std::make_shared<WritebackFiles>();
        {
            auto store = MakeComObject<CQvStudyStore>(first);
            ASSERT_EQ(store->Create(folder), S_OK);
            ComPtr<IQvChannelList> list;
            store->GetChannels(list.Put());
            for (int c = 0; c < 2; ++c)
            {
                ComPtr<IQvStoredChannel> channel;
                ASSERT_EQ(list->CreateChannel(0, channel.Put()), S_OK);
                channel->SetSampleRate(kRate);
            }
            ASSERT_EQ(store->Save(), S_OK);
            const ComPtr<IQvStudySync> sync = QueryAs<IQvStudySync>(static_cast<IQvStudyStore*>(store.Get()));
            std::int32_t recorded = -1, calibration = -1;
            for (std::int32_t s = 0; s < 8; ++s)
            {
                if (s == 2)
                {
                    ASSERT_EQ(sync->SyncNow(&recorded, &calibration), S_OK);
                    first->FailSyncs(CQvStoredChannel::SampleFileName(1), -1);
                    first->FailSyncs(CQvStoredChannel::PacketFileName(2), -1);
                }
                second(store.Get(), s);
            }
            EXPECT_EQ(sync->SyncNow(&recorded, &calibration), S_FALSE);
            EXPECT_EQ(recorded, 2);
            EXPECT_EQ(store->Close(), E_FAIL);
        }
        auto files = std::make_shared<WritebackFiles>();
        files->StartFromDiskOf(*first);
        if (!healthy)
            files->FailSyncs(CQvStoredChannel::SampleFileName(1), -1);
        auto store = MakeComObject<CQvStudyStore>(files);
        ASSERT_EQ(store->Open(folder), S_OK) << LastError(store.Get());
        const ComPtr<IQvStudySync> sync = QueryAs<IQvStudySync>(static_cast<IQvStudyStore*>(store.Get()));
        std::int32_t recorded = -1, calibration = -1;
        EXPECT_EQ(sync->SyncNow(&recorded, &calibration), S_FALSE);
        EXPECT_EQ(recorded, 2) << "proven as the first writer left it";
        second(store.Get(), 8);
        EXPECT_EQ(sync->SyncNow(&recorded, &calibration), healthy ? S_OK : S_FALSE);
        EXPECT_EQ(recorded, healthy ? 9 : 2);
        EXPECT_EQ(store->Close(), healthy ? S_OK : E_FAIL);
        if (!healthy)
        {
            EXPECT_NE(LastError(store.Get()).find("as it stood at 0:00:02 of recording"), std::string::npos)
                << LastError(store.Get());
        }
        // The disk read back holds what was said proven, samples and packets, as they were written.
        files->WriteImage(home.Path() + "image");
        auto reader = MakeComObject<CQvStudyStore>();
        ASSERT_TRUE(SUCCEEDED(reader->Open(home.Path() + "image"))) << LastError(reader.Get());
        std::int32_t held = 0;
        reader->GetRecordedSeconds(&held);
        EXPECT_GE(held, recorded);
        for (std::int32_t number = 1; number <= 2; ++number)
        {
            const std::vector<float> samples = ReadAll(ChannelAt(reader.Get(), number).Get());
            ASSERT_GE(samples.size(), static_cast<std::size_t>(recorded * kRate)) << "channel " << number;
            for (std::size_t j = 0; j < static_cast<std::size_t>(recorded * kRate); ++j)
                ASSERT_EQ(samples[j], 1000.0f * number + static_cast<float>(j)) << "channel " << number;
        }
        std::int32_t packets = 0;
        ChannelAt(reader.Get(), 2)->GetPacketCount(&packets);
        EXPECT_GE(packets, recorded);
        std::filesystem::remove_all(home.Path() + "image");
    }
}
} // namespace study_writer_proof
