#include "components/studystore/QvStudyStore.h"
#include "platform/Files.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

// A study's writer has the store hold the channels it names to the seconds every one of them holds.
// Named: the tests of this folder are built as one unit.
namespace study_take_back_seconds
{
// Three channels that take a sample per second's share, and an input whose samples come as they come.
constexpr std::int32_t kRates[] = {4, 2, 4, 1};
constexpr std::int32_t kRecorded = 3;
constexpr std::int32_t kCalibration = 1;
constexpr std::int64_t kAsyncSamples = 7;

float Sample(std::int32_t number, std::int64_t j)
{
    return static_cast<float>(number * 1000 + j);
}

std::vector<float> Samples(std::int32_t number, std::int64_t count)
{
    std::vector<float> samples;
    for (std::int64_t j = 0; j < count; ++j)
        samples.push_back(Sample(number, j));
    return samples;
}

Variant Numbers(const std::vector<std::int32_t>& numbers)
{
    SafeArray* array = SafeArray::CreateVector(VT_I4, 1, static_cast<unsigned long>(numbers.size()));
    for (std::size_t i = 0; i < numbers.size(); ++i)
        array->PutElement({static_cast<long>(i) + 1}, &numbers[i]);
    return Variant::Array(array);
}

class StudyTakeBackSecondsTest : public ::testing::Test
{
protected:
    // A saved study of kRecorded + kCalibration seconds, every channel as long as they are at its rate
    // (the input kAsyncSamples long). `counted`: the manifest stores what each channel held, as this store
    // writes it; without, as an older writer's does.
    void MakeStudy(bool counted)
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(folder), S_OK);
        ComPtr<IQvChannelList> list;
        store->GetChannels(list.Put());
        for (std::int32_t number = 1; number <= 4; ++number)
        {
            ComPtr<IQvStoredChannel> channel;
            ASSERT_EQ(list->CreateChannel(0, channel.Put()), S_OK);
            channel->SetSampleRate(kRates[number - 1]);
            const std::int64_t count =
                number == 4 ? kAsyncSamples : std::int64_t{kRecorded + kCalibration} * kRates[number - 1];
            ASSERT_EQ(WriteFloats(channel.Get(), Samples(number, count)), S_OK);
        }
        store->AddRecordedSeconds(kRecorded);
        store->AddCalibrationSeconds(kCalibration);
        ASSERT_EQ(store->Save(), S_OK);
        ASSERT_EQ(store->Close(), S_OK);
        if (counted)
            return;
        const std::string manifest = folder + "/" + CQvStudyStore::kManifestName;
        std::string text;
        ASSERT_TRUE(ReadFileText(manifest, text));
        const std::string older = std::regex_replace(text, std::regex(R"( samples="[^"]*")"), "");
        ASSERT_NE(older, text);
        ASSERT_TRUE(WriteFileAtomic(manifest, older));
    }

    // The channel's sample file made `count` samples long: cut, or grown by samples of what it holds.
    void SetLength(std::int32_t number, std::int64_t count)
    {
        const std::string path = folder + "/" + CQvStoredChannel::SampleFileName(number);
        const std::int64_t held = static_cast<std::int64_t>(std::filesystem::file_size(path) / sizeof(float));
        if (count <= held)
        {
            std::filesystem::resize_file(path, static_cast<std::uintmax_t>(count) * sizeof(float));
            return;
        }
        std::ofstream file(path, std::ios::binary | std::ios::app);
        for (std::int64_t j = held; j < count; ++j)
        {
            const float value = Sample(number, j);
            file.write(reinterpret_cast<const char*>(&value), sizeof value);
        }
    }

    TempHome home;
    std::string folder = home.Path() + "night";
};

TOLVANE_THREADED_SUITE(StudyTakeBackSecondsTest);

// A study that stores no per-channel counts is held by its writer as a study that does is by its open: to
// the last whole second every channel named holds, taken from the recorded seconds first; nothing is padded,
// what a longer channel holds beyond is kept aside by the first write, and the input is left as it is.
TEST_F(StudyTakeBackSecondsTest, TheChannelsNamedAreTakenBackToTheSecondsTheyAllHold)
{
    struct Case
    {
        const char* what;
        bool counted;
        std::vector<std::int64_t> lengths; // of channels 1 to 3 before the open
        HRESULT opened, held;
        std::int32_t recorded, calibration;
        std::map<std::string, std::int64_t>
            cut; // the copies kept beside once written, and where each cut fell
    };
    const Case cases[] = {
        {"every channel holds the seconds", false, {16, 8, 16}, S_OK, S_OK, 3, 1, {}},
        {"a channel short by part of a second",
         false,
         {16, 7, 16},
         S_OK,
         S_FALSE,
         2,
         1,
         {{"channel001.f32.cut", 48}, {"channel002.f32.cut", 24}, {"channel003.f32.cut", 48}}},
        {"a channel short of more than the recorded seconds",
         false,
         {3, 8, 16},
         S_OK,
         S_FALSE,
         0,
         0,
         {{"channel001.f32.cut", 0}, {"channel002.f32.cut", 0}, {"channel003.f32.cut", 0}}},
        {"a channel longer by a hand-over never counted",
         false,
         {16, 8, 20},
         S_OK,
         S_OK,
         3,
         1,
         {{"channel003.f32.cut", 64}}},
        {"counts stored: the open held them already",
         true,
         {16, 7, 16},
         S_FALSE,
         S_OK,
         2,
         1,
         {{"channel001.f32.cut", 48}, {"channel002.f32.cut", 24}, {"channel003.f32.cut", 48}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        MakeStudy(c.counted);
        ASSERT_FALSE(HasFatalFailure());
        for (std::int32_t number = 1; number <= 3; ++number)
            SetLength(number, c.lengths[static_cast<std::size_t>(number) - 1]);

        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Open(folder), c.opened) << LastError(store.Get());
        const ComPtr<IQvStudySync> sync = QueryAs<IQvStudySync>(static_cast<IQvStudyStore*>(store.Get()));
        ASSERT_TRUE(sync);
        EXPECT_EQ(sync->TakeBackSeconds(Numbers({1, 2, 3})), c.held) << LastError(store.Get());
        std::int32_t recorded = -1, calibration = -1;
        store->GetRecordedSeconds(&recorded);
        store->GetCalibrationSeconds(&calibration);
        EXPECT_EQ(recorded, c.recorded);
        EXPECT_EQ(calibration, c.calibration);
        const std::int64_t seconds = recorded + calibration;
        for (std::int32_t number = 1; number <= 3; ++number)
            EXPECT_EQ(ReadAll(ChannelAt(store.Get(), number).Get()),
                      Samples(number, seconds * kRates[number - 1]))
                << "channel " << number;
        EXPECT_EQ(ReadAll(ChannelAt(store.Get(), 4).Get()), Samples(4, kAsyncSamples)) << "the input";
        if (c.held == S_FALSE)
        {
            const std::string said = LastError(store.Get());
            EXPECT_NE(said.find("taken back to the " + std::to_string(seconds) + " s"), std::string::npos)
                << said;
            for (const auto& [name, from] : c.cut)
                EXPECT_NE(said.find(name + "\" as the bytes from offset " + std::to_string(from)),
                          std::string::npos)
                    << said;
        }

        // Its writer records on after what every channel holds, and finds the rest kept beside.
        for (std::int32_t number = 1; number <= 4; ++number)
            ASSERT_EQ(WriteFloats(ChannelAt(store.Get(), number).Get(), {-1.0f}), S_OK);
        ASSERT_EQ(store->Close(), S_OK);
        const std::vector<std::string> beside = FilesNamed(folder, "channel");
        std::map<std::string, std::int64_t> cut;
        for (const std::string& name : beside)
            if (name.ends_with(".cut"))
                for (const KeptPiece& piece : KeptPieces(folder + "/" + name))
                    cut[name] = piece.from;
        EXPECT_EQ(cut, c.cut);
    }
}

TEST_F(StudyTakeBackSecondsTest, AListThatNamesNoChannelOrAChannelWrittenAlreadyIsRefused)
{
    MakeStudy(false);
    ASSERT_FALSE(HasFatalFailure());
    auto unopened = MakeComObject<CQvStudyStore>();
    EXPECT_EQ(unopened->TakeBackSeconds(Numbers({1})), E_UNEXPECTED);

    auto store = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(store->Open(folder), S_OK);
    EXPECT_EQ(store->TakeBackSeconds(Variant(std::int32_t{1})), E_INVALIDARG);
    EXPECT_EQ(store->TakeBackSeconds(Numbers({1, 5})), E_INVALIDARG);
    EXPECT_EQ(LastError(store.Get()), "The study has no channel 5.");
    EXPECT_EQ(store->TakeBackSeconds(Numbers({0})), E_INVALIDARG);
    ASSERT_EQ(WriteFloats(ChannelAt(store.Get(), 2).Get(), {-1.0f}), S_OK);
    EXPECT_EQ(store->TakeBackSeconds(Numbers({1, 2})), E_UNEXPECTED);
    EXPECT_NE(LastError(store.Get()).find("Channel 2 was written"), std::string::npos)
        << LastError(store.Get());
    EXPECT_EQ(ReadAll(ChannelAt(store.Get(), 2).Get()).size(), 9u) << "nothing was held";
    ASSERT_EQ(store->Close(), S_OK);
    EXPECT_EQ(store->TakeBackSeconds(Numbers({1})), E_UNEXPECTED);
}
} // namespace study_take_back_seconds
