#include "components/montage/QvMontage.h"
#include "components/studystore/QvStudyStore.h"
#include "components/studystore/StudyStoreClasses.h"
#include "platform/AddressSanitizer.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/com/ClassRegistry.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
Variant RealArray(std::initializer_list<double> values)
{
    SafeArray* array = SafeArray::CreateVector(VT_R8, 1, static_cast<unsigned long>(values.size()));
    long i = 1;
    for (double v : values)
        array->PutElement({i++}, &v);
    return Variant::Array(array);
}

// Bit-exact comparison, also for arrays, whose identity differs after a reopen.
bool SameValue(const Variant& a, const Variant& b)
{
    if (a.Type() != b.Type())
        return false;
    if (!(a.Type() & VT_ARRAY))
        return a == b;
    const SafeArray& x = *a.ArrayValue();
    const SafeArray& y = *b.ArrayValue();
    if (x.Bounds()[0].lowerBound != y.Bounds()[0].lowerBound || x.ElementCount() != y.ElementCount())
        return false;
    for (long i = 0; i < static_cast<long>(x.ElementCount()); ++i)
    {
        Variant ex, ey;
        const long index = x.Bounds()[0].lowerBound + i;
        if ((x.ElementType() & VT_TYPEMASK) == VT_BSTR)
        {
            std::string sx, sy;
            x.GetElement({index}, &sx);
            y.GetElement({index}, &sy);
            if (sx != sy)
                return false;
        }
        else
        {
            double dx = 0, dy = 0;
            x.GetElement({index}, &dx);
            y.GetElement({index}, &dy);
            if (std::memcmp(&dx, &dy, sizeof dx) != 0)
                return false;
        }
    }
    return true;
}

std::vector<std::pair<std::string, Variant>> StoredValues()
{
    return {{"NOTCHVALUE", Variant(std::int32_t{60})},
            {"Short", Variant::Integer(VT_I2, -12)},
            {"Byte", Variant::Integer(VT_UI1, 255)},
            {"Real4", Variant(0.1f)},
            {"Real8", Variant(1.0 / 3.0)},
            {"Tiny", Variant(std::numeric_limits<double>::denorm_min())},
            {"Date", Variant::Date(46000.123456789)},
            {"Switch", Variant::Bool(true)},
            {"Text", Variant("  spaced <&> \"quoted\"\nline  ")},
            {"Empty", Variant("")},
            {"Reals", RealArray({-1.5, 1e300, 0.2})}};
}

class StudyStoreTest : public ::testing::Test
{
protected:
    std::string Folder(const char* name = "night") const { return home.Path() + "studies/" + name; }

    TempHome home;
};

TOLVANE_THREADED_SUITE(StudyStoreTest);

TEST_F(StudyStoreTest, AStudyReopensWithEveryValueRecordAndSampleExactlyAsStored)
{
    const std::vector<float> first = {0.1f, -0.0f, 3.4e38f, -1.17549435e-38f, 1.0f};
    const std::vector<float> second = {std::numeric_limits<float>::denorm_min(), 42.0f};
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(Folder()), S_OK);
        for (const auto& [name, value] : StoredValues())
            ASSERT_EQ(store->SetValue(name, value), S_OK) << name;
        store->SetStartTime(46000.5);
        store->SetScoreType("CHILD");
        store->AddRecordedSeconds(35);
        store->AddCalibrationSeconds(5);
        store->SetSectionValue("PLM", "MIN_DURATION", "0.5");
        ComPtr<IQvPatient> patient;
        store->GetPatient(patient.Put());
        patient->SetValue("Surname", Variant("Doe"));

        ComPtr<IQvChannelList> channels;
        ASSERT_EQ(store->GetChannels(channels.Put()), S_OK);
        ComPtr<IQvStoredChannel> eeg, marker;
        ASSERT_EQ(channels->CreateChannel(0, eeg.Put()), S_OK);
        ASSERT_EQ(channels->CreateChannel(1, marker.Put()), S_OK);
        eeg->SetName("C3-M2");
        eeg->SetType(1);
        eeg->SetSampleRate(512);
        eeg->SetUnit("V");
        eeg->SetRange(0.0005);
        eeg->SetDataTypeIndex(2);
        marker->SetName("Position");
        marker->SetType(3);
        marker->SetSampleRate(64);
        marker->SetUserInput(VARIANT_TRUE);
        SafeArray* steps = SafeArray::CreateVector(VT_BSTR, 0, 2);
        const std::string left = "Left", right = "Right";
        steps->PutElement({0}, &left);
        steps->PutElement({1}, &right);
        ASSERT_EQ(marker->SetStepNames(Variant::Array(steps)), S_OK);
        ASSERT_EQ(WriteFloats(eeg.Get(), first), S_OK);
        ASSERT_EQ(marker->WritePacket(RealArray({95.0, 1.0})), S_OK);

        ComPtr<IQvStudyList> events, summaries;
        store->GetUserEvents(events.Put());
        AddRecord(events.Get())->SetValue("Text", Variant("Lights out"));
        AddRecord(events.Get())->SetValue("Value", Variant(std::int32_t{7}));
        store->GetSummaryRecords(2, summaries.Put());
        ComPtr<IUnknown> summary;
        summaries->CreateItem(summary.Put());
        ASSERT_EQ(QueryAs<IQvSummaryRecord>(summary.Get())->SetField(58, -3), S_OK);
        EXPECT_EQ(QueryAs<IQvSummaryRecord>(summary.Get())->SetField(59, 1), E_INVALIDARG);
        ASSERT_EQ(summaries->Add(summary.Get()), S_OK);
        ComPtr<IQvEpochDefinitionList> definitions;
        store->GetEpochDefinitions(definitions.Put());
        ComPtr<IQvEpochDefinition> definition;
        ASSERT_EQ(definitions->CreateDefinition(definition.Put()), S_OK);
        definition->SetName("AHI");
        definition->SetIdText("4294901760");
        definition->SetConfiguration("<PARAM>1</PARAM>");
        definition->SetEpochValue(2, 0.1f);
        ComPtr<IQvScoringList> scorings;
        store->GetScorings(scorings.Put());
        ComPtr<IQvScoring> scoring;
        ASSERT_EQ(scorings->Item(1, scoring.Put()), S_OK);
        scoring->SetText("Author", "tech");
        ComPtr<IQvEpochFlags> flags;
        scoring->GetEpochFlags(flags.Put());
        SafeArray* stages = SafeArray::CreateVector(VT_UI1, 0, 2);
        const std::uint8_t stage = 5;
        stages->PutElement({1}, &stage);
        ASSERT_EQ(flags->SetAllFlags(stages), S_OK);
        SafeArray::Destroy(stages);
        flags->SetFlag(3, 0x80);
        ASSERT_EQ(store->Save(), S_OK);
        // Samples handed over after the save are kept without another save.
        ASSERT_EQ(WriteFloats(eeg.Get(), second), S_OK);
    }

    auto store = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(store->Open(Folder()), S_OK);
    for (const auto& [name, value] : StoredValues())
    {
        Variant read;
        EXPECT_EQ(store->GetValue(name, &read), S_OK) << name;
        EXPECT_TRUE(SameValue(read, value)) << name;
    }
    double start = 0;
    store->GetStartTime(&start);
    EXPECT_EQ(start, 46000.5);
    std::string text;
    store->GetScoreType(&text);
    EXPECT_EQ(text, "CHILD");
    std::int32_t seconds = 0;
    store->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, 35);
    store->GetSectionValue("PLM", "MIN_DURATION", &text);
    EXPECT_EQ(text, "0.5");

    const ComPtr<IQvStoredChannel> eeg = ChannelAt(store.Get(), 1);
    const ComPtr<IQvStoredChannel> marker = ChannelAt(store.Get(), 2);
    ASSERT_TRUE(eeg && marker);
    std::vector<float> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    const std::vector<float> read = ReadAll(eeg.Get());
    ASSERT_EQ(read.size(), expected.size());
    EXPECT_EQ(std::memcmp(read.data(), expected.data(), read.size() * sizeof(float)), 0);
    eeg->GetName(&text);
    EXPECT_EQ(text, "C3-M2");
    std::int32_t value = 0;
    eeg->GetSampleRate(&value);
    EXPECT_EQ(value, 512);
    std::int16_t dataType = 0;
    eeg->GetDataTypeIndex(&dataType);
    EXPECT_EQ(dataType, 2);
    marker->GetKind(&value);
    EXPECT_EQ(value, 1);
    VARIANT_BOOL userInput = 0;
    marker->GetUserInput(&userInput);
    EXPECT_EQ(userInput, VARIANT_TRUE);
    Variant steps, packet;
    marker->GetStepNames(&steps);
    ASSERT_EQ(steps.ArrayValue()->ElementCount(), 2u);
    ASSERT_EQ(marker->ReadPacket(0, &packet), S_OK);
    double time = 0;
    packet.ArrayValue()->GetElement({0}, &time);
    EXPECT_EQ(time, 95.0);

    ComPtr<IQvStudyList> events;
    store->GetUserEvents(events.Put());
    std::int32_t count = 0;
    events->Count(&count);
    ASSERT_EQ(count, 2);
    ComPtr<IUnknown> item;
    events->Item(Variant(std::int32_t{1}), item.Put());
    Variant eventText;
    QueryAs<IQvStudyRecord>(item.Get())->GetValue("Text", &eventText);
    EXPECT_EQ(eventText, Variant("Lights out"));
    ComPtr<IQvScoringList> scorings;
    store->GetScorings(scorings.Put());
    ComPtr<IQvScoring> scoring;
    scorings->Item(1, scoring.Put());
    scoring->GetText("Author", &text);
    EXPECT_EQ(text, "tech");
    ComPtr<IQvEpochFlags> flags;
    scoring->GetEpochFlags(flags.Put());
    std::uint8_t flag = 0;
    flags->GetFlag(3, &flag);
    EXPECT_EQ(flag, 0x80);
    flags->GetFlag(1, &flag);
    EXPECT_EQ(flag, 5);

    ComPtr<IQvStudyList> summaries;
    store->GetSummaryRecords(2, summaries.Put());
    ComPtr<IUnknown> summary;
    ASSERT_EQ(summaries->Item(Variant(std::int32_t{1}), summary.Put()), S_OK);
    std::int16_t field = 0;
    QueryAs<IQvSummaryRecord>(summary.Get())->GetField(58, &field);
    EXPECT_EQ(field, -3);
    ComPtr<IQvEpochDefinitionList> definitions;
    store->GetEpochDefinitions(definitions.Put());
    ComPtr<IQvEpochDefinition> definition;
    ASSERT_EQ(definitions->Item(Variant(std::int32_t{0}), definition.Put()), S_OK);
    definition->GetIdText(&text);
    EXPECT_EQ(text, "4294901760");
    definition->GetConfiguration(&text);
    EXPECT_EQ(text, "<PARAM>1</PARAM>");
    float epochValue = 0;
    definition->GetEpochValue(2, &epochValue);
    EXPECT_EQ(epochValue, 0.1f);
    EXPECT_EQ(definition->GetEpochValue(0, &epochValue), S_OK);
    EXPECT_EQ(definition->GetEpochValue(3, &epochValue), S_FALSE);
}

TEST_F(StudyStoreTest, AFolderThatExistsIsNotMadeIntoANewStudy)
{
    std::filesystem::create_directories(Folder());
    ASSERT_TRUE(WriteFileAtomic(Folder() + "/study.journal", "3\n<A/>\n"));
    auto store = MakeComObject<CQvStudyStore>();
    EXPECT_EQ(store->Create(Folder()), STG_E_FILEALREADYEXISTS);
    std::string error;
    store->GetLastError(&error);
    EXPECT_NE(error.find("exists already"), std::string::npos) << error;
    std::string folder = "unchanged";
    store->GetFolder(&folder);
    EXPECT_TRUE(folder.empty());
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/study.xml"));
}

// A saved study with one channel, whose manifest a case then edits.
std::string SavedManifest(const std::string& folder)
{
    auto store = MakeComObject<CQvStudyStore>();
    store->Create(folder);
    ComPtr<IQvChannelList> channels;
    store->GetChannels(channels.Put());
    ComPtr<IQvStoredChannel> channel;
    channels->CreateChannel(0, channel.Put());
    store->SetValue("NOTCHVALUE", Variant(std::int32_t{50}));
    store->Save();
    return ReadWholeFile(folder + "/study.xml");
}

TEST_F(StudyStoreTest, AManifestEditedIntoNonsenseIsRefusedAndADamagedPartCostsOnlyItself)
{
    struct Case
    {
        // A pattern whose first match in the saved manifest becomes `to`; null: the whole text does.
        const char* from;
        const char* to;
        const char* reason;
        // A damaged part, value or record costs only itself: the study opens and says what was not read.
        HRESULT opens = STG_E_INVALIDHEADER;
    };
    const Case cases[] = {
        {nullptr, "not xml at all", "not well-formed XML"},
        {nullptr, "<PATIENT/>", "not a study manifest"},
        {"version=\"1\"", "version=\"7\"", "not a study manifest"},
        {"<CHANNELS>(.*)</CHANNELS>", "<CHANNELLIST>$1</CHANNELLIST>", "<CHANNELS> is missing"},
        {"<VALUE name=\"NOTCHVALUE\" type=\"3\">50", "<VALUE name=\"NOTCHVALUE\" type=\"3\">fifty",
         "\"fifty\" does not read", S_FALSE},
        {"type=\"3\">50", "type=\"999\">50", "does not read as type", S_FALSE},
        {"<VALUE name=\"NOTCHVALUE\"", "<VALUE", "unexpected element", S_FALSE},
        {"rate=\"0\"", "rate=\"-5\"", "impossible", S_FALSE},
        {"number=\"1\"", "number=\"2\"", "out of order", S_FALSE},
        {"recordedSeconds=\"0\"", "recordedSeconds=\"-1\"", "impossible", S_FALSE},
        {"<SCORINGS><SCORING>", "<SCORINGS><FOO/><SCORING>", "unexpected element <FOO>", S_FALSE},
        {"<FLAGS/>", "<FLAGS>zz</FLAGS>", "not hexadecimal", S_FALSE},
        {"<SEGMENTS/>", "", "<SEGMENTS> is missing", S_FALSE},
        {"<EPOCHDEFINITIONS/>",
         "<EPOCHDEFINITIONS><ITEM name=\"AHI\"><CONFIG/><EPOCHVALUES>1 "
         "x</EPOCHVALUES></ITEM></EPOCHDEFINITIONS>",
         "are not numbers", S_FALSE},
        {"<VALUES>", "<SUMMARYRECORDS kind=\"2\"><ITEM>1 2 3</ITEM></SUMMARYRECORDS><VALUES>",
         "16-bit fields", S_FALSE},
        // Beyond a float's range: never read as infinity, which a save would write as a text no reader takes.
        {"<VALUE name=\"NOTCHVALUE\" type=\"3\">50", "<VALUE name=\"Gain\" type=\"4\">1e39",
         "the value \"Gain\" of <VALUES> is skipped", S_FALSE},
        {"<VALUE name=\"NOTCHVALUE\" type=\"3\">50</VALUE>",
         "<VALUE name=\"Gains\" type=\"8196\" lower=\"0\"><E>1</E><E>-1e39</E></VALUE>",
         "the value \"Gains\" of <VALUES> is skipped", S_FALSE},
        {"<EPOCHDEFINITIONS/>",
         "<EPOCHDEFINITIONS><ITEM name=\"SpO2\"><CONFIG/><EPOCHVALUES>1 "
         "1e39</EPOCHVALUES></ITEM></EPOCHDEFINITIONS>",
         "\"SpO2\" are not numbers", S_FALSE},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reason);
        const std::string folder = Folder(("case" + std::to_string(index++)).c_str());
        std::string manifest = SavedManifest(folder);
        if (c.from)
        {
            ASSERT_TRUE(std::regex_search(manifest, std::regex(c.from))) << manifest;
            manifest = std::regex_replace(manifest, std::regex(c.from), c.to,
                                          std::regex_constants::format_first_only);
        }
        else
            manifest = c.to;
        home.WriteFile("studies/case" + std::to_string(index - 1) + "/study.xml", manifest);
        auto store = MakeComObject<CQvStudyStore>();
        EXPECT_EQ(store->Open(folder), c.opens);
        std::string error;
        store->GetLastError(&error);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find("study.xml"), std::string::npos) << error;
    }
}

// A missing study is refused; a missing sample file costs its channel (ADamagedManifestPartCostsOnlyItself).
TEST_F(StudyStoreTest, AMissingStudyIsRefusedAndAMissingSampleFileNamed)
{
    auto store = MakeComObject<CQvStudyStore>();
    EXPECT_EQ(store->Open(Folder("nowhere")), STG_E_INVALIDHEADER);
    SavedManifest(Folder());
    std::filesystem::remove(Folder() + "/channel001.f32");
    store = MakeComObject<CQvStudyStore>();
    EXPECT_EQ(store->Open(Folder()), S_FALSE);
    std::string error;
    store->GetLastError(&error);
    EXPECT_NE(error.find("channel001.f32"), std::string::npos) << error;
}

TEST_F(StudyStoreTest, AChannelAddedAfterTheLastSaveStartsEmptyWhenMadeAgain)
{
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(Folder()), S_OK);
        ComPtr<IQvChannelList> channels;
        store->GetChannels(channels.Put());
        ComPtr<IQvStoredChannel> kept, lost;
        channels->CreateChannel(0, kept.Put());
        ASSERT_EQ(store->Save(), S_OK);
        channels->CreateChannel(0, lost.Put());
        ASSERT_EQ(WriteFloats(lost.Get(), {9, 9, 9}), S_OK);
        ASSERT_EQ(lost->WritePacket(Variant(9.0)), S_OK);
    }
    auto store = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(store->Open(Folder()), S_FALSE) << "the lost channel's files are named";
    ComPtr<IQvChannelList> channels;
    store->GetChannels(channels.Put());
    std::int32_t count = 0;
    channels->Count(&count);
    ASSERT_EQ(count, 1);
    ComPtr<IQvStoredChannel> made;
    ASSERT_EQ(channels->CreateChannel(0, made.Put()), S_OK);
    std::int64_t samples = -1;
    std::int32_t packets = -1;
    made->GetSampleCount(&samples);
    made->GetPacketCount(&packets);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(packets, 0);
}

// Files whose writes fail once a byte budget is spent, as a disk that fills up; the write that does not
// fit stops part-way, as the system does.
class ManifestFillingFiles final : public StudyFiles
{
public:
    int Append(int handle, const void* data, std::size_t size) override
    {
        if (size > budget)
        {
            StudyFiles::Append(handle, data, budget);
            budget = 0;
            return ENOSPC;
        }
        budget -= size;
        return StudyFiles::Append(handle, data, size);
    }
    bool WriteAtomic(const StudyFolder& folder, const std::string& name, std::string_view text,
                     std::string* error) override
    {
        if (manifestFails)
        {
            *error = "No space left on device";
            errno = ENOSPC;
            return false;
        }
        return StudyFiles::WriteAtomic(folder, name, text, error);
    }

    std::size_t budget = std::numeric_limits<std::size_t>::max();
    bool manifestFails = false;
};

TEST_F(StudyStoreTest, AFullDiskFailsTheWriteAndKeepsWhatWasStoredReadable)
{
    auto files = std::make_shared<ManifestFillingFiles>();
    auto store = MakeComObject<CQvStudyStore>(files);
    ASSERT_EQ(store->Create(Folder()), S_OK);
    ComPtr<IQvChannelList> channels;
    store->GetChannels(channels.Put());
    ComPtr<IQvStoredChannel> channel;
    ASSERT_EQ(channels->CreateChannel(0, channel.Put()), S_OK);
    channel->SetSampleRate(2);
    store->SetValue("Marker", Variant("before"));
    ASSERT_EQ(store->Save(), S_OK);
    ASSERT_EQ(WriteFloats(channel.Get(), {1, 2, 3, 4}), S_OK);
    store->AddRecordedSeconds(2);
    ASSERT_EQ(store->Commit(), S_OK);
    files->budget = 10;
    EXPECT_EQ(WriteFloats(channel.Get(), {5, 6, 7, 8}), STG_E_MEDIUMFULL);
    EXPECT_EQ(ReadAll(channel.Get()), (std::vector<float>{1, 2, 3, 4}));
    store->SetValue("Marker", Variant("after"));
    files->manifestFails = true;
    EXPECT_EQ(store->Save(), STG_E_MEDIUMFULL);
    std::string error;
    store->GetLastError(&error);
    EXPECT_NE(error.find("No space"), std::string::npos) << error;

    auto reopened = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reopened->Open(Folder()), S_OK);
    EXPECT_EQ(ReadAll(ChannelAt(reopened.Get(), 1).Get()), (std::vector<float>{1, 2, 3, 4}));
    Variant marker;
    reopened->GetValue("Marker", &marker);
    EXPECT_EQ(marker, Variant("before"));
}

// The data thread hands samples over while the user-interface thread adds events and saves.
TEST_F(StudyStoreTest, SamplesRecordsAndSavesFromTwoThreadsAtOnce)
{
    constexpr int kBlocks = 200;
    constexpr int kEvents = 12;
    auto store = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(store->Create(Folder()), S_OK);
    ComPtr<IQvChannelList> channels;
    store->GetChannels(channels.Put());
    ComPtr<IQvStoredChannel> channel;
    channels->CreateChannel(0, channel.Put());
    std::thread data(
        [&]
        {
            for (int b = 0; b < kBlocks; ++b)
            {
                EXPECT_EQ(WriteFloats(channel.Get(), {static_cast<float>(b), static_cast<float>(b) + 0.5f}),
                          S_OK);
                store->AddRecordedSeconds(1);
            }
        });
    ComPtr<IQvStudyList> events;
    store->GetUserEvents(events.Put());
    for (int e = 0; e < kEvents; ++e)
    {
        AddRecord(events.Get())->SetValue("Value", Variant(std::int32_t{e}));
        EXPECT_EQ(store->Save(), S_OK);
    }
    data.join();
    ASSERT_EQ(store->Save(), S_OK);

    auto reopened = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reopened->Open(Folder()), S_OK);
    const std::vector<float> samples = ReadAll(ChannelAt(reopened.Get(), 1).Get());
    ASSERT_EQ(samples.size(), 2u * kBlocks);
    for (int b = 0; b < kBlocks; ++b)
        ASSERT_EQ(samples[2 * static_cast<std::size_t>(b) + 1], static_cast<float>(b) + 0.5f);
    std::int32_t seconds = 0, count = 0;
    reopened->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, kBlocks);
    reopened->GetUserEvents(events.Put());
    events->Count(&count);
    EXPECT_EQ(count, kEvents);
}

// The readers of a stored study that the trend view uses: samples by whole seconds, channels by name, every
// stage byte at once and the scored events of a window.
TEST_F(StudyStoreTest, SecondsFlagsAndEventsOfAWindowReadAsStored)
{
    auto store = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(store->Create(Folder()), S_OK);
    ComPtr<IQvChannelList> channels;
    store->GetChannels(channels.Put());
    ComPtr<IQvStoredChannel> flow, body;
    channels->CreateChannel(0, flow.Put());
    flow->SetName("Flow");
    flow->SetType(2);
    flow->SetSampleRate(4);
    std::vector<float> quarters(40);
    for (std::size_t i = 0; i < quarters.size(); ++i)
        quarters[i] = static_cast<float>(i) / 4;
    ASSERT_EQ(WriteFloats(flow.Get(), quarters), S_OK);
    channels->CreateChannel(0, body.Put());
    body->SetName("Body");
    body->SetType(3);
    body->SetSampleRate(2);
    ASSERT_EQ(WriteFloats(body.Get(), {0.4f, 0.6f, 2.5f, -1.2f, 70000.0f}), S_OK);

    struct Case
    {
        IQvStoredChannel* channel;
        std::int32_t start, length;
        HRESULT hr;
        VARTYPE type;
        std::vector<double> values;
    };
    const Case cases[] = {
        {flow.Get(), 1, 1, S_OK, VT_R4, {1, 1.25, 1.5, 1.75}},
        {flow.Get(), 9, 5, S_OK, VT_R4, {9, 9.25, 9.5, 9.75}},
        {flow.Get(), 10, 1, S_OK, VT_R4, {}},
        {flow.Get(), 400, 1, S_OK, VT_R4, {}},
        {flow.Get(), -1, 1, E_INVALIDARG, VT_EMPTY, {}},
        {flow.Get(), 0, -1, E_INVALIDARG, VT_EMPTY, {}},
        {body.Get(), 0, 3, S_OK, VT_I2, {0, 1, 3, -1, 32767}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.length);
        Variant samples = Variant(1.0);
        ASSERT_EQ(c.channel->ReadSeconds(c.start, c.length, &samples), c.hr);
        if (FAILED(c.hr))
        {
            EXPECT_TRUE(samples.IsEmpty());
            continue;
        }
        const SafeArray* array = samples.ArrayOrArrayRef();
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->ElementType(), c.type);
        std::vector<double> values(array->ElementCount());
        for (long i = 0; i < static_cast<long>(values.size()); ++i)
        {
            Variant element;
            if (c.type == VT_I2)
            {
                std::int16_t step = 0;
                array->GetElement({i}, &step);
                values[static_cast<std::size_t>(i)] = step;
            }
            else
            {
                float sample = 0;
                array->GetElement({i}, &sample);
                values[static_cast<std::size_t>(i)] = sample;
            }
        }
        EXPECT_EQ(values, c.values);
    }

    ComPtr<IQvStoredChannel> found;
    EXPECT_EQ(channels->Item(Variant("Body"), found.Put()), S_OK);
    EXPECT_EQ(found.Get(), body.Get());
    EXPECT_EQ(channels->Item(Variant("body"), found.Put()), DISP_E_BADINDEX);
    EXPECT_EQ(channels->Item(Variant(std::int32_t{1}), found.Put()), S_OK);
    EXPECT_EQ(found.Get(), flow.Get());

    const ComPtr<IQvScoring> scoring = FirstScoring(store.Get());
    ComPtr<IQvEpochFlags> flags;
    scoring->GetEpochFlags(flags.Put());
    flags->SetFlag(0, 0x83);
    flags->SetFlag(3, 0x02);
    SafeArray* all = nullptr;
    ASSERT_EQ(flags->GetAllFlags(&all), S_OK);
    std::vector<std::uint8_t> bytes(all->ElementCount());
    for (long i = 0; i < static_cast<long>(bytes.size()); ++i)
        all->GetElement({i}, &bytes[static_cast<std::size_t>(i)]);
    SafeArray::Destroy(all);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x83, 0, 0, 0x02}));

    ComPtr<IQvStudyList> events;
    scoring->GetScoredEvents(events.Put());
    for (const auto& [type, start, end] :
         {std::tuple{1, 10.0, 20.0}, std::tuple{2, 30.0, 30.0}, std::tuple{1, 50.0, 70.0}})
    {
        const ComPtr<IQvStudyRecord> event = AddRecord(events.Get());
        event->SetValue("Type", Variant(std::int32_t{type}));
        event->SetValue("Start", Variant(start));
        event->SetValue("End", Variant(end));
        event->SetValue("Value", Variant(2.5));
        event->SetValue("FirstCode", Variant::Integer(VT_I2, 7));
    }
    const auto query = [&](double start, double end, const Variant& types)
    {
        SafeArray* found = nullptr;
        EXPECT_EQ(scoring->QueryEvents(start, end, types, &found), S_OK);
        std::vector<double> values(found ? found->ElementCount() : 0);
        for (long i = 0; i < static_cast<long>(values.size()); ++i)
            found->GetElement({i}, &values[static_cast<std::size_t>(i)]);
        SafeArray::Destroy(found);
        return values;
    };
    SafeArray* onlyOne = SafeArray::CreateVector(VT_I4, 0, 1);
    const std::int32_t one = 1;
    onlyOne->PutElement({0}, &one);
    const Variant typeOne = Variant::Array(onlyOne);
    EXPECT_EQ(query(0, 25, Variant()), (std::vector<double>{1, 1, 10, 10, 2.5, 7, 0, 0}));
    EXPECT_TRUE(query(20, 30, Variant()).empty()) << "an event that ended as the window starts is not in it";
    EXPECT_EQ(query(20, 31, Variant()).size(), 8u) << "an event without duration in the window";
    EXPECT_EQ(query(0, 100, Variant()).size(), 24u);
    EXPECT_EQ(query(0, 100, typeOne).size(), 16u);
    EXPECT_EQ(query(65, 66, typeOne)[0], 3) << "the event's position in the list";
    SafeArray* refused = nullptr;
    EXPECT_EQ(scoring->QueryEvents(0, 100, Variant("1"), &refused), E_INVALIDARG);
    EXPECT_EQ(scoring->QueryEvents(100, 0, Variant(), &refused), E_INVALIDARG);
    EXPECT_EQ(refused, nullptr);
}

TEST_F(StudyStoreTest, AClosedStudyIsLetGoAndNotUsedAgain)
{
    auto store = MakeComObject<CQvStudyStore>();
    EXPECT_EQ(store->Close(), S_FALSE) << "nothing open";
    store = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(store->Create(Folder()), S_OK);
    ComPtr<IQvChannelList> channels;
    store->GetChannels(channels.Put());
    ComPtr<IQvStoredChannel> flow;
    channels->CreateChannel(0, flow.Put());
    flow->SetSampleRate(1);
    ASSERT_EQ(WriteFloats(flow.Get(), {1, 2}), S_OK);
    ASSERT_EQ(store->Save(), S_OK);

    EXPECT_EQ(store->Close(), S_OK);
    EXPECT_EQ(store->Close(), S_FALSE);
    std::string folder = "x";
    store->GetFolder(&folder);
    EXPECT_EQ(folder, "");
    EXPECT_EQ(store->Save(), E_UNEXPECTED);
    EXPECT_EQ(store->Open(Folder()), E_UNEXPECTED);
    std::int32_t count = -1;
    channels->Count(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ReadAll(flow.Get()), (std::vector<float>{1, 2})) << "a channel still held reads on";
    // ... and writes nothing, before and after the study has its next writer, whose file it would be.
    EXPECT_EQ(WriteFloats(flow.Get(), {8}), STG_E_REVERTED);
    EXPECT_EQ(store->AddRecordedSeconds(60), E_UNEXPECTED);
    EXPECT_EQ(store->Commit(), E_UNEXPECTED);
    EXPECT_NE(LastError(store.Get()).find("was closed"), std::string::npos) << LastError(store.Get());
    EXPECT_EQ(store->SetValue("Device", Variant("late")), E_UNEXPECTED);
    EXPECT_EQ(store->SetSectionValue("NOTES", "Tech", "late"), E_UNEXPECTED);
    EXPECT_EQ(store->SetMontage(MakeComObject<CQvMontage>().Get()), E_UNEXPECTED);

    auto reopened = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reopened->Open(Folder()), S_OK);
    EXPECT_EQ(ReadAll(ChannelAt(reopened.Get(), 1).Get()), (std::vector<float>{1, 2}));
    ASSERT_EQ(WriteFloats(ChannelAt(reopened.Get(), 1).Get(), {3}), S_OK);
    EXPECT_EQ(WriteFloats(flow.Get(), {9}), STG_E_REVERTED);
    EXPECT_EQ(flow->WritePacket(Variant(1.0)), STG_E_REVERTED);
    EXPECT_EQ(flow->SetSampleCount(0), STG_E_REVERTED);
    EXPECT_EQ(ReadAll(ChannelAt(reopened.Get(), 1).Get()), (std::vector<float>{1, 2, 3}));
}

TEST_F(StudyStoreTest, TheModuleRegistersTheStudyClassesByClassIdAndProgId)
{
    ClassRegistry registry;
    std::string error;
    ASSERT_TRUE(registry.LoadModule(TOLVANE_STUDYSTORE_MODULE, &error)) << error;
    ComPtr<IQvStudyStore> byId, byName;
    EXPECT_EQ(registry.CreateInstance(CLSID_QvStudyStore, &byId), S_OK);
    EXPECT_EQ(registry.CreateInstance(kStudyStoreProgId, &byName), S_OK);
    ComPtr<IQvSummaryRecord> summary;
    ASSERT_EQ(registry.CreateInstance(kSummaryRecordProgId, &summary), S_OK);
    ComPtr<IQvStudyServer> server;
    ComPtr<IQvStudySettings> settings;
    ASSERT_EQ(registry.CreateInstance(kStudyServerProgId, &server), S_OK);
    ASSERT_EQ(registry.CreateInstance(kStudySettingsProgId, &settings), S_OK);

    // The server makes the study in the patient's root path; a text naming none is refused.
    settings->SetValue("StudySettingsXMLString",
                       Variant("<PATIENT><ROOTPATH>" + Folder() + "</ROOTPATH></PATIENT>"), nullptr);
    ASSERT_EQ(server->CreateStudy(settings.Get(), byId.Get(), 0), S_OK);
    std::string folder;
    byId->GetFolder(&folder);
    EXPECT_EQ(folder, Folder());
    ComPtr<IQvStudyList> summaries;
    byId->GetSummaryRecords(2, summaries.Put());
    EXPECT_EQ(summaries->Add(summary.Get()), S_OK);
    settings->SetValue("StudySettingsXMLString", Variant("<PATIENT/>"), nullptr);
    EXPECT_EQ(server->CreateStudy(settings.Get(), byName.Get(), 0), E_INVALIDARG);
}

// The study keeps the whole patient the settings give, the id as typed (its folder's name is an altered
// copy), and gives it back when it is opened again; a value the settings lack stays unset.
TEST_F(StudyStoreTest, TheServerKeepsTheWholePatientAndTheStudyGivesItBackWhenOpened)
{
    ClassRegistry registry;
    ASSERT_EQ(RegisterStudyStoreClasses(&registry), S_OK);
    ComPtr<IQvStudyServer> server;
    ComPtr<IQvStudySettings> settings;
    ASSERT_EQ(registry.CreateInstance(kStudyServerProgId, &server), S_OK);
    ASSERT_EQ(registry.CreateInstance(kStudySettingsProgId, &settings), S_OK);
    settings->SetValue("StudySettingsXMLString",
                       Variant("<PATIENT><SURNAME>Ode</SURNAME><GIVENNAME>Ann</GIVENNAME><ID>PT/0043</ID>"
                               "<BIRTHDATE>1970-02-28</BIRTHDATE><ROOTPATH>" +
                               Folder() + "</ROOTPATH><SCORETYPE>ADULT</SCORETYPE></PATIENT>"),
                       nullptr);
    {
        ComPtr<IQvStudyStore> store;
        ASSERT_EQ(registry.CreateInstance(kStudyStoreProgId, &store), S_OK);
        ASSERT_EQ(server->CreateStudy(settings.Get(), store.Get(), 0), S_OK);
        ASSERT_EQ(store->Save(), S_OK);
    }
    ComPtr<IQvStudyStore> reopened;
    ASSERT_EQ(registry.CreateInstance(kStudyStoreProgId, &reopened), S_OK);
    ASSERT_EQ(reopened->Open(Folder()), S_OK);
    ComPtr<IQvPatient> patient;
    ASSERT_EQ(reopened->GetPatient(patient.Put()), S_OK);
    const auto value = [&](const char* name)
    {
        Variant v;
        patient->GetValue(name, &v);
        return v.Type() == VT_BSTR ? v.Text() : std::string("(unset)");
    };
    EXPECT_EQ(value("Surname"), "Ode");
    EXPECT_EQ(value("GivenName"), "Ann");
    EXPECT_EQ(value(kPatientIdValue), "PT/0043");
    EXPECT_EQ(value("BirthDate"), "1970-02-28");
    EXPECT_EQ(value("ROOTPATH"), "(unset)");
    EXPECT_EQ(value("SCORETYPE"), "(unset)");
}
} // namespace

namespace
{
// What a night changes after the study was saved: a value, the recorded seconds, a new channel with
// samples, a user event added and a summary record rewritten in place, epoch flags, an epoch value and a
// scoring text. `round` 1 and 2 differ in every one of them.
void ChangeAfterSave(IQvStudyStore* store, int round)
{
    store->SetValue("Device", Variant("amp " + std::to_string(round)));
    store->AddRecordedSeconds(5);
    ComPtr<IQvStudyList> events;
    store->GetUserEvents(events.Put());
    AddRecord(events.Get())->SetValue("Text", Variant("event " + std::to_string(round)));
    ComPtr<IQvStudyList> summaries;
    store->GetSummaryRecords(2, summaries.Put());
    std::int32_t records = 0;
    summaries->Count(&records);
    if (records == 0)
    {
        ComPtr<IUnknown> item;
        summaries->CreateItem(item.Put());
        QueryAs<IQvSummaryRecord>(item.Get())->SetField(8, 11);
        summaries->Add(item.Get());
    }
    else
    {
        ComPtr<IUnknown> item;
        summaries->Item(Variant(std::int32_t{1}), item.Put());
        QueryAs<IQvSummaryRecord>(item.Get())->SetField(8, 22);
    }
    const ComPtr<IQvScoring> scoring = FirstScoring(store);
    ComPtr<IQvEpochFlags> flags;
    scoring->GetEpochFlags(flags.Put());
    flags->SetFlag(round, static_cast<std::uint8_t>(0x80 | round));
    scoring->SetText("Note", "round " + std::to_string(round));
    ComPtr<IQvEpochDefinitionList> definitions;
    store->GetEpochDefinitions(definitions.Put());
    ComPtr<IQvEpochDefinition> definition;
    definitions->Item(Variant(std::int32_t{0}), definition.Put());
    definition->SetEpochValue(round, static_cast<float>(round) + 0.5f);
    ComPtr<IQvChannelList> channels;
    store->GetChannels(channels.Put());
    ComPtr<IQvStoredChannel> channel;
    channels->CreateChannel(0, channel.Put());
    channel->SetName("added " + std::to_string(round));
    WriteFloats(channel.Get(), {static_cast<float>(round)});
}

// What the reopened study holds of ChangeAfterSave, as one line per part.
std::vector<std::string> ChangedParts(IQvStudyStore* store)
{
    std::vector<std::string> parts;
    Variant device;
    store->GetValue("Device", &device);
    std::int32_t seconds = -1;
    store->GetRecordedSeconds(&seconds);
    parts.push_back(device.ToText() + ", " + std::to_string(seconds) + " s");
    ComPtr<IQvStudyList> events;
    store->GetUserEvents(events.Put());
    std::int32_t count = 0;
    events->Count(&count);
    std::string texts;
    for (std::int32_t i = 1; i <= count; ++i)
    {
        ComPtr<IUnknown> item;
        events->Item(Variant(i), item.Put());
        Variant text;
        QueryAs<IQvStudyRecord>(item.Get())->GetValue("Text", &text);
        texts += text.ToText() + ";";
    }
    parts.push_back(texts);
    ComPtr<IQvStudyList> summaries;
    store->GetSummaryRecords(2, summaries.Put());
    summaries->Count(&count);
    std::int16_t field = -1;
    if (count > 0)
    {
        ComPtr<IUnknown> item;
        summaries->Item(Variant(std::int32_t{1}), item.Put());
        QueryAs<IQvSummaryRecord>(item.Get())->GetField(8, &field);
    }
    parts.push_back(std::to_string(count) + " summaries, field " + std::to_string(field));
    const ComPtr<IQvScoring> scoring = FirstScoring(store);
    ComPtr<IQvEpochFlags> flags;
    scoring->GetEpochFlags(flags.Put());
    std::string flagText;
    flags->GetCount(&count);
    for (std::int32_t epoch = 0; epoch < count; ++epoch)
    {
        std::uint8_t flag = 0;
        flags->GetFlag(epoch, &flag);
        flagText += std::to_string(flag) + " ";
    }
    std::string note;
    scoring->GetText("Note", &note);
    parts.push_back(flagText + note);
    ComPtr<IQvEpochDefinitionList> definitions;
    store->GetEpochDefinitions(definitions.Put());
    ComPtr<IQvEpochDefinition> definition;
    definitions->Item(Variant(std::int32_t{0}), definition.Put());
    std::int32_t epochs = 0;
    definition->GetEpochCount(&epochs);
    float last = 0;
    definition->GetEpochValue(epochs - 1, &last);
    parts.push_back(std::to_string(epochs) + " epochs, last " + FormatShortest(last));
    ComPtr<IQvChannelList> channels;
    store->GetChannels(channels.Put());
    channels->Count(&count);
    std::string names;
    for (std::int32_t i = 1; i <= count; ++i)
    {
        ComPtr<IQvStoredChannel> channel;
        channels->Item(Variant(i), channel.Put());
        std::string name;
        channel->GetName(&name);
        names += name + "(" + std::to_string(ReadAll(channel.Get()).size()) + ");";
    }
    parts.push_back(names);
    return parts;
}
} // namespace

// The program dies after commits and before any save: the reopened study has every change the commits
// took, and a journal cut short or left from before the last save changes nothing it should not.
TEST_F(StudyStoreTest, ChangesCommittedAfterTheLastSaveAreThereWhenTheStudyIsOpenedAgain)
{
    const std::string journal = Folder() + "/" + CQvStudyStore::kJournalName;
    const std::vector<std::string> afterFirst = {"amp 1, 5 s", "event 1;", "1 summaries, field 11", "0 129 round 1",
                                                 "2 epochs, last 1.5", "added 1(1);"};
    const std::vector<std::string> afterSecond = {"amp 2, 10 s",       "event 1;event 2;", "1 summaries, field 22",
                                                  "0 129 130 round 2", "3 epochs, last 2.5", "added 1(1);added 2(1);"};
    struct Case
    {
        const char* what;
        std::function<void()> damage;
        std::vector<std::string> expected;
        HRESULT opens = S_OK; // S_FALSE: opened, and the damage named
        HRESULT opensAgain = S_OK;
    };
    std::uintmax_t firstEntryEnd = 0;
    const Case cases[] = {
        {"both commits", [] {}, afterSecond},
        // The channel the lost entry added keeps its samples, named until a channel is made in its place.
        {"the second entry cut short", [&] { std::filesystem::resize_file(journal, firstEntryEnd + 7); },
         afterFirst, S_FALSE},
        {"the length of the first entry damaged",
         [&]
         {
             std::FILE* file = std::fopen(journal.c_str(), "r+b");
             std::fputc('x', file);
             std::fclose(file);
         },
         // The first entry costs itself; of the second only the event that followed the first's is refused
         // (put first, it would take the lost event's place).
         {"amp 2, 10 s", "", "1 summaries, field 22", "0 129 130 round 2", "3 epochs, last 2.5",
          "added 1(1);added 2(1);"},
         S_FALSE,
         S_FALSE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Folder());
        {
            auto store = MakeComObject<CQvStudyStore>();
            ASSERT_EQ(store->Create(Folder()), S_OK);
            store->SetValue("Device", Variant("NOTCHVALUE only"));
            ComPtr<IQvEpochDefinitionList> definitions;
            store->GetEpochDefinitions(definitions.Put());
            ComPtr<IQvEpochDefinition> definition;
            definitions->CreateDefinition(definition.Put());
            definition->SetEpochValue(0, 0.0f);
            ASSERT_EQ(store->Save(), S_OK);
            ChangeAfterSave(store.Get(), 1);
            ASSERT_EQ(store->Commit(), S_OK);
            firstEntryEnd = std::filesystem::file_size(journal);
            ChangeAfterSave(store.Get(), 2);
            ASSERT_EQ(store->Commit(), S_OK);
            const std::uintmax_t both = std::filesystem::file_size(journal);
            EXPECT_EQ(store->Commit(), S_OK);
            EXPECT_EQ(std::filesystem::file_size(journal), both) << "a commit of nothing writes nothing";
        }
        c.damage();
        const std::uintmax_t damaged = std::filesystem::file_size(journal);
        auto reopened = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(reopened->Open(Folder()), c.opens);
        EXPECT_EQ(ChangedParts(reopened.Get()), c.expected);
        // A reader may open the study while its writer is still appending an entry: opening changes nothing.
        EXPECT_EQ(std::filesystem::file_size(journal), damaged);
        // The journal goes on after its last good entry.
        ChangeAfterSave(reopened.Get(), 3);
        ASSERT_EQ(reopened->Commit(), S_OK);
        reopened.Reset();
        auto again = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(again->Open(Folder()), c.opensAgain);
        EXPECT_EQ(ChangedParts(again.Get())[1], c.expected[1] + "event 3;");
    }
}

// A save starts a new generation: the journal's earlier entries are in the manifest and are never replayed
// over it, even when emptying the journal did not happen.
TEST_F(StudyStoreTest, AJournalLeftFromBeforeTheLastSaveIsNotReplayed)
{
    const std::string journal = Folder() + "/" + CQvStudyStore::kJournalName;
    std::string stale;
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(Folder()), S_OK);
        store->AddRecordedSeconds(5);
        ASSERT_EQ(store->Commit(), S_OK);
        ReadFileText(journal, stale);
        store->AddRecordedSeconds(5);
        ASSERT_EQ(store->Save(), S_OK);
        EXPECT_EQ(std::filesystem::file_size(journal), 0u);
    }
    ASSERT_FALSE(stale.empty());
    ASSERT_TRUE(WriteFileAtomic(journal, stale));
    auto reopened = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reopened->Open(Folder()), S_OK);
    std::int32_t seconds = 0;
    reopened->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, 10);
}

TEST_F(StudyStoreTest, AChannelIsCutOrPaddedToASampleCountThatItKeeps)
{
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(Folder()), S_OK);
        ComPtr<IQvChannelList> channels;
        store->GetChannels(channels.Put());
        for (int i = 0; i < 3; ++i)
        {
            ComPtr<IQvStoredChannel> channel;
            channels->CreateChannel(0, channel.Put());
            WriteFloats(channel.Get(), {1, 2, 3, 4});
        }
        ASSERT_EQ(store->Save(), S_OK);
        const std::int64_t counts[] = {2, 4, 6};
        for (std::int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(ChannelAt(store.Get(), i + 1)->SetSampleCount(counts[i]), S_OK);
        EXPECT_EQ(ChannelAt(store.Get(), 1)->SetSampleCount(-1), E_INVALIDARG);
        WriteFloats(ChannelAt(store.Get(), 1).Get(), {9});
    }
    // What was cut is kept beside the channel's file, from the byte where the cut fell.
    const float cut[] = {3, 4};
    EXPECT_EQ(KeptPieces(Folder() + "/channel001.f32.cut"),
              (std::vector<KeptPiece>{{8, std::string(reinterpret_cast<const char*>(cut), sizeof cut)}}));
    auto reopened = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reopened->Open(Folder()), S_OK);
    EXPECT_EQ(ReadAll(ChannelAt(reopened.Get(), 1).Get()), (std::vector<float>{1, 2, 9}));
    EXPECT_EQ(ReadAll(ChannelAt(reopened.Get(), 2).Get()), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(ReadAll(ChannelAt(reopened.Get(), 3).Get()), (std::vector<float>{1, 2, 3, 4, 0, 0}));
}

// A program killed while it created the study, before anything of it was confirmed, leaves a folder that a
// new creation takes: empty, or the lock, an empty journal, the manifest's temporary file, the empty study's
// manifest and empty channel files. A folder with anything else in it (a manifest that holds something, a
// journal entry, a sample, a file of someone else's) is not made anew.
TEST_F(StudyStoreTest, AFolderThatHoldsNoFinishedStudyIsMadeAgainAndNothingElseIs)
{
    const auto emptyManifest = [&]
    {
        auto store = MakeComObject<CQvStudyStore>();
        store->Create(Folder("first"));
        std::string text;
        ReadFileText(Folder("first") + "/study.xml", text);
        return text;
    }();
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        HRESULT expected;
    };
    const Case cases[] = {
        {"only the manifest's temporary file", {{"study.xml.tmp-Ab12Cd", "<STU"}}, S_OK},
        {"the lock, an empty journal and the manifest's temporary file",
         {{"study.lock", "process 1"}, {"study.journal", ""}, {"study.xml.tmp-Ab12Cd", "<STU"}},
         S_OK},
        {"the first manifest, an empty journal and a channel's files",
         {{"study.xml", emptyManifest},
          {"study.journal", ""},
          {"channel001.f32", "abcd"},
          {"channel001.packets", ""}},
         STG_E_FILEALREADYEXISTS},
        {"the first manifest, an empty journal and a channel's empty files",
         {{"study.lock", "process 1"},
          {"study.xml", emptyManifest},
          {"study.journal", ""},
          {"channel001.f32", ""},
          {"channel001.packets", ""}},
         S_OK},
        {"the first manifest alone", {{"study.xml", emptyManifest}}, S_OK},
        {"a channel's empty files", {{"channel001.f32", ""}, {"channel001.packets", ""}}, S_OK},
        {"an empty folder", {}, S_OK},
        {"a journal entry", {{"study.lock", ""}, {"study.journal", "3\n<A/>\n"}}, STG_E_FILEALREADYEXISTS},
        {"the first manifest and a packet",
         {{"study.xml", emptyManifest}, {"channel001.f32", ""}, {"channel001.packets", "x"}},
         STG_E_FILEALREADYEXISTS},
        {"the first manifest cut short",
         {{"study.xml", emptyManifest.substr(0, 20)}},
         STG_E_FILEALREADYEXISTS},
        {"a file of someone else's",
         {{"study.xml.tmp-Ab12Cd", ""}, {"notes.txt", "mine"}},
         STG_E_FILEALREADYEXISTS},
        {"a manifest with seconds",
         {{"study.xml",
           std::regex_replace(emptyManifest, std::regex("recordedSeconds=\"0\""), "recordedSeconds=\"5\"")}},
         STG_E_FILEALREADYEXISTS},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Folder());
        std::filesystem::create_directories(Folder());
        for (const auto& [name, text] : c.files)
            ASSERT_TRUE(WriteFileAtomic(Folder() + "/" + name, text));
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(Folder()), c.expected);
        if (c.expected != S_OK)
        {
            std::string error;
            store->GetLastError(&error);
            EXPECT_NE(error.find("\"" + Folder() + "\""), std::string::npos) << error;
            for (const auto& [name, text] : c.files)
                EXPECT_EQ(ReadWholeFile(Folder() + "/" + name), text) << name;
            continue;
        }
        ComPtr<IQvChannelList> channels;
        store->GetChannels(channels.Put());
        ComPtr<IQvStoredChannel> channel;
        ASSERT_EQ(channels->CreateChannel(0, channel.Put()), S_OK);
        EXPECT_TRUE(ReadAll(channel.Get()).empty()) << "a channel left by the first creation is emptied";
        ASSERT_EQ(store->Save(), S_OK);
        auto reopened = MakeComObject<CQvStudyStore>();
        EXPECT_EQ(reopened->Open(Folder()), S_OK);
    }
}

namespace
{
// Files as read-only media give them: every way of writing or making something fails, and is counted.
class ReadOnlyFiles final : public StudyFiles
{
public:
    int Open(const StudyFolder&, const std::string&) override { return Refuse(-1); }
    int ReopenForWriting(int*, const StudyFolder&, const std::string&) override { return Refuse(EROFS); }
    int Append(int, const void*, std::size_t) override { return Refuse(EROFS); }
    int Truncate(int, std::int64_t) override { return Refuse(EROFS); }
    bool WriteAtomic(const StudyFolder&, const std::string&, std::string_view, std::string* error) override
    {
        *error = "read-only";
        return Refuse(false);
    }
    int MakeFolder(const std::string&) override { return Refuse(EROFS); }

    int writes = 0;

private:
    template <class T> T Refuse(T result)
    {
        ++writes;
        errno = EROFS;
        return result;
    }
};

// Plain files that note the largest single read, and the single reads of each file opened for reading, by
// the file's name.
class MeasuredFiles final : public StudyFiles
{
public:
    int OpenForReading(const StudyFolder& folder, const std::string& name) override
    {
        const int handle = StudyFiles::OpenForReading(folder, name);
        if (handle >= 0)
            m_names[handle] = name;
        return handle;
    }
    void Close(int handle) override
    {
        m_names.erase(handle);
        StudyFiles::Close(handle);
    }
    int Read(int handle, std::int64_t offset, void* data, std::size_t size) override
    {
        largestRead = std::max(largestRead, size);
        if (const auto name = m_names.find(handle); name != m_names.end())
            ++readsOf[name->second];
        return StudyFiles::Read(handle, offset, data, size);
    }
    std::size_t largestRead = 0;
    std::map<std::string, int> readsOf;

private:
    std::map<int, std::string> m_names;
};

// Every file of the folder with its bytes.
std::map<std::string, std::string> FolderContent(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        ReadFileText(entry.path().string(), files[entry.path().filename().string()]);
    return files;
}

// Every file of the folder with its size and a hash of its bytes, read a piece at a time into one buffer:
// for folders of files too large to hold (a journal with a hole of hundreds of MB), where reading each
// whole into memory of its own costs seconds.
std::map<std::string, std::pair<std::uintmax_t, std::size_t>> FolderFingerprint(const std::string& folder)
{
    std::map<std::string, std::pair<std::uintmax_t, std::size_t>> files;
    std::string piece(std::size_t{1} << 20, '\0');
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        auto& [size, hash] = files[entry.path().filename().string()];
        std::FILE* file = std::fopen(entry.path().c_str(), "rb");
        if (!file)
            continue;
        for (std::size_t got = 0; (got = std::fread(piece.data(), 1, piece.size(), file)) > 0;)
        {
            size += got;
            hash = hash * 1099511628211u ^ std::hash<std::string_view>{}(std::string_view(piece.data(), got));
        }
        std::fclose(file);
    }
    return files;
}

std::string ObservationText(IQvStudyStore* store, std::int32_t index)
{
    ComPtr<IQvStudyList> observations;
    store->GetObservations(observations.Put());
    ComPtr<IUnknown> item;
    if (FAILED(observations->Item(Variant(index), item.Put())))
        return "(none)";
    Variant values;
    QueryAs<IQvStudyRecord>(item.Get())->GetValue("VALUES", &values);
    std::string text;
    values.ArrayValue()->GetElement({0}, &text);
    return text;
}

std::int32_t Count(IQvStudyList* list)
{
    std::int32_t count = -1;
    list->Count(&count);
    return count;
}
} // namespace

// The manifest is read whole in one call, never through the single reads a file access watches: a reader
// whose sample reads are held (a trend reader's) is not held at the manifest of another study object.
TEST_F(StudyStoreTest, TheManifestIsReadWholeApartFromTheWatchedSingleReads)
{
    {
        auto writer = MakeComObject<CQvStudyStore>();
        const ComPtr<IQvStoredChannel> channel = CreateWithChannel(writer.Get(), Folder());
        ASSERT_TRUE(channel);
        ASSERT_EQ(WriteFloats(channel.Get(), {1, 2, 3}), S_OK);
        ASSERT_EQ(writer->Save(), S_OK);
    }
    auto files = std::make_shared<MeasuredFiles>();
    auto reader = MakeComObject<CQvStudyStore>(files);
    ASSERT_EQ(reader->Open(Folder()), S_OK);
    EXPECT_EQ(ReadAll(ChannelAt(reader.Get(), 1).Get()), (std::vector<float>{1, 2, 3}));
    EXPECT_FALSE(files->readsOf.empty()) << "the samples are read through the watched reads";
    EXPECT_EQ(files->readsOf.count(CQvStudyStore::kManifestName), 0u);
}

// A study that never got channels (a patient, a note and events, saved and committed) is a study: a second
// creation in its folder is refused, naming it, and changes no file.
TEST_F(StudyStoreTest, ASavedStudyWithoutChannelsIsNotMadeAnew)
{
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(Folder()), S_OK);
        ComPtr<IQvPatient> patient;
        store->GetPatient(patient.Put());
        patient->SetValue("Surname", Variant("Ode"));
        ComPtr<IQvStudyList> events;
        store->GetUserEvents(events.Put());
        AddRecord(events.Get())->SetValue("Text", Variant("Lights off"));
        ASSERT_EQ(store->Save(), S_OK);
        store->SetSectionValue("NOTES", "Tech", "restless");
        ASSERT_EQ(store->Commit(), S_OK);
    }
    const auto before = FolderContent(Folder());
    auto again = MakeComObject<CQvStudyStore>();
    EXPECT_EQ(again->Create(Folder()), STG_E_FILEALREADYEXISTS);
    std::string error;
    again->GetLastError(&error);
    EXPECT_NE(error.find("\"" + Folder() + "\""), std::string::npos) << error;
    EXPECT_EQ(FolderContent(Folder()), before);
}

// A copy of what is cut that does not fit on the disk is removed and said to be a full disk, and nothing is
// cut; the next try keeps the whole copy under the plain name. So for the samples a channel is cut to, for
// the journal's bytes that a save keeps before it empties the journal, and for the damaged manifest that a
// save keeps before it replaces it.
TEST_F(StudyStoreTest, ACutCopyThatDoesNotFitLeavesNoPartAndSaysTheDiskIsFull)
{
    const std::vector<float> samples(1000, 2.5f);
    const std::string sampleBytes(reinterpret_cast<const char*>(samples.data()),
                                  samples.size() * sizeof(float));
    struct Case
    {
        const char* what;
        const char* file;
        std::function<HRESULT(CQvStudyStore*)> cut;
        HRESULT done;
        bool samples; // the copy holds the samples, else the file that is damaged
        const char* damaged = CQvStudyStore::kJournalName;
    };
    const Case cases[] = {
        {"a channel cut to nothing", "channel001.f32",
         [](CQvStudyStore* store) { return ChannelAt(store, 1)->SetSampleCount(0); }, S_OK, true},
        {"a save that keeps a damaged journal entry", CQvStudyStore::kJournalName,
         [](CQvStudyStore* store) { return store->Save(); }, S_FALSE, false},
        {"a save that keeps a damaged manifest", CQvStudyStore::kManifestName,
         [](CQvStudyStore* store) { return store->Save(); }, S_FALSE, false, CQvStudyStore::kManifestName},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Folder());
        const bool manifest = std::string_view(c.damaged) == CQvStudyStore::kManifestName;
        const std::string damagedPath = Folder() + "/" + c.damaged;
        std::string damaged;
        {
            auto store = MakeComObject<CQvStudyStore>();
            const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), Folder());
            ASSERT_TRUE(channel);
            ASSERT_EQ(WriteFloats(channel.Get(), samples), S_OK);
            ASSERT_EQ(store->Save(), S_OK);
            store->SetValue("Text", Variant(std::string(3000, 'x')));
            ASSERT_EQ(manifest ? store->Save() : store->Commit(), S_OK);
            damaged = ReadWholeFile(damagedPath);
            // A value beyond a float's range is skipped by the open; a journal entry so changed is not read.
            damaged.replace(damaged.find("<VALUES>"), 8,
                            manifest ? "<VALUES><VALUE name=\"Gain\" type=\"4\">1e39</VALUE>" : "<VALU#S>");
        }
        ASSERT_TRUE(WriteFileAtomic(damagedPath, damaged));
        auto files = std::make_shared<ManifestFillingFiles>();
        auto store = MakeComObject<CQvStudyStore>(files);
        ASSERT_EQ(store->Open(Folder()), S_FALSE);
        ASSERT_EQ(ReadAll(ChannelAt(store.Get(), 1).Get()).size(), samples.size());
        const std::string cut = c.file + std::string(".cut");
        // Not a byte of the copy under any name beside the file, not even a temporary one.
        files->budget = 1000;
        EXPECT_EQ(c.cut(store.Get()), STG_E_MEDIUMFULL);
        EXPECT_EQ(FilesNamed(Folder(), c.file + std::string(".")), std::vector<std::string>{});
        EXPECT_EQ(ReadAll(ChannelAt(store.Get(), 1).Get()).size(), samples.size());
        EXPECT_EQ(ReadWholeFile(damagedPath), damaged);
        files->budget = std::numeric_limits<std::size_t>::max();
        EXPECT_EQ(c.cut(store.Get()), c.done);
        EXPECT_EQ(FilesNamed(Folder(), c.file + std::string(".")), std::vector<std::string>{cut});
        EXPECT_TRUE(KeptPieces(Folder() + "/" + cut) ==
                    (std::vector<KeptPiece>{{0, c.samples ? sampleBytes : damaged}}));
    }
}

// One study object writes a study at a time, in this program or another; any number read it. A second
// opener reads what the writer wrote, and each of its writes is refused, naming the writer, with no file
// changed; the writer's commits all count. Once the writer has closed, the next one may write.
TEST_F(StudyStoreTest, AStudyHasOneWriterAndAnyNumberOfReaders)
{
    auto writer = MakeComObject<CQvStudyStore>();
    const ComPtr<IQvStoredChannel> channel = CreateWithChannel(writer.Get(), Folder());
    ASSERT_TRUE(channel);
    ASSERT_EQ(WriteFloats(channel.Get(), {1, 2, 3, 4}), S_OK);
    ASSERT_EQ(writer->Save(), S_OK);

    auto second = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(second->Open(Folder()), S_OK);
    EXPECT_EQ(ReadAll(ChannelAt(second.Get(), 1).Get()), (std::vector<float>{1, 2, 3, 4}));
    const auto before = FolderContent(Folder());
    const std::string holder = "process " + std::to_string(::getpid());
    const std::pair<const char*, std::function<HRESULT()>> writes[] = {
        {"Save", [&] { return second->Save(); }},
        {"Commit",
         [&]
         {
             second->AddRecordedSeconds(60);
             return second->Commit();
         }},
        {"WriteSamples", [&] { return WriteFloats(ChannelAt(second.Get(), 1).Get(), {9}); }},
        {"SetSampleCount", [&] { return ChannelAt(second.Get(), 1)->SetSampleCount(1); }},
        {"WritePacket", [&] { return ChannelAt(second.Get(), 1)->WritePacket(Variant(1.0)); }},
        {"CreateChannel",
         [&]
         {
             ComPtr<IQvChannelList> list;
             second->GetChannels(list.Put());
             ComPtr<IQvStoredChannel> made;
             return list->CreateChannel(0, made.Put());
         }},
    };
    for (const auto& [what, write] : writes)
        EXPECT_EQ(write(), STG_E_LOCKVIOLATION) << what;
    std::string error;
    second->GetLastError(&error);
    EXPECT_NE(error.find(holder), std::string::npos) << error;
    EXPECT_EQ(FolderContent(Folder()), before) << "a refused write changes no file";

    writer->AddRecordedSeconds(3600);
    ASSERT_EQ(writer->Commit(), S_OK);
    ASSERT_EQ(WriteFloats(channel.Get(), {5}), S_OK);
    second.Reset();
    {
        auto reader = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(reader->Open(Folder()), S_OK);
        std::int32_t seconds = 0;
        reader->GetRecordedSeconds(&seconds);
        EXPECT_EQ(seconds, 3600);
        EXPECT_EQ(ReadAll(ChannelAt(reader.Get(), 1).Get()), (std::vector<float>{1, 2, 3, 4, 5}));
    }
    ASSERT_EQ(writer->Close(), S_OK);
    auto next = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(next->Open(Folder()), S_OK);
    next->AddRecordedSeconds(1);
    EXPECT_EQ(next->Commit(), S_OK);
    EXPECT_EQ(WriteFloats(ChannelAt(next.Get(), 1).Get(), {6}), S_OK);
}

// The lock is on the study itself, not on a file name: when "study.lock" is removed while the study is
// written (taken for a leftover), another program that opens the study still only reads it, and the
// writer's commits go on counting.
TEST_F(StudyStoreTest, RemovingTheLockFileLetsNoSecondWriterIn)
{
    auto writer = MakeComObject<CQvStudyStore>();
    const ComPtr<IQvStoredChannel> channel = CreateWithChannel(writer.Get(), Folder());
    ASSERT_TRUE(channel);
    ASSERT_EQ(WriteFloats(channel.Get(), {1, 2}), S_OK);
    ASSERT_EQ(writer->Save(), S_OK);
    ASSERT_TRUE(std::filesystem::remove(Folder() + "/study.lock"));
    const auto before = FolderContent(Folder());

    TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
    SecondProcess other(
        [&](SecondProcess& child)
        {
            auto second = MakeComObject<CQvStudyStore>();
            if (FAILED(second->Open(Folder())))
                ::_exit(2);
            second->AddRecordedSeconds(60);
            child.Report(second->Commit());
            child.Report(WriteFloats(ChannelAt(second.Get(), 1).Get(), {9}));
            child.Report(second->Save());
        });
    for (const char* write : {"Commit", "WriteSamples", "Save"})
    {
        std::int32_t result = 0;
        ASSERT_TRUE(other.Next(&result)) << "the second program stopped or hangs";
        EXPECT_EQ(result, STG_E_LOCKVIOLATION) << write;
    }
    EXPECT_TRUE(other.Finish());
    EXPECT_EQ(FolderContent(Folder()), before) << "the second program changed the study";

    writer->AddRecordedSeconds(3600);
    ASSERT_EQ(writer->Commit(), S_OK);
    ASSERT_EQ(WriteFloats(channel.Get(), {3}), S_OK);
    auto reader = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reader->Open(Folder()), S_OK);
    std::int32_t seconds = 0;
    reader->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, 3600);
    EXPECT_EQ(ReadAll(ChannelAt(reader.Get(), 1).Get()), (std::vector<float>{1, 2, 3}));
}

// A writer writes only into the folder it locked. Its folder is moved aside (an archiver) and another
// program makes a new study at the old path: every write of the first is refused, saying why, and the new
// study keeps its own manifest, values and samples, as the moved one keeps the first's.
TEST_F(StudyStoreTest, AWriterWhoseFolderWasMovedWritesNothingIntoTheStudyInItsPlace)
{
    auto first = MakeComObject<CQvStudyStore>();
    const ComPtr<IQvStoredChannel> channel = CreateWithChannel(first.Get(), Folder());
    ASSERT_TRUE(channel);
    ASSERT_EQ(WriteFloats(channel.Get(), {1, 2}), S_OK);
    first->SetValue("Owner", Variant("first"));
    ASSERT_EQ(first->Save(), S_OK);
    std::filesystem::rename(Folder(), Folder("aside"));

    TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
    SecondProcess other(
        [&](SecondProcess& child)
        {
            auto second = MakeComObject<CQvStudyStore>();
            const ComPtr<IQvStoredChannel> own = CreateWithChannel(second.Get(), Folder());
            if (!own)
                ::_exit(2);
            second->SetValue("Owner", Variant("second"));
            WriteFloats(own.Get(), {7});
            child.Report(second->Save());
            child.AwaitGo();
            second->AddRecordedSeconds(60);
            child.Report(second->Commit());
        });
    std::int32_t result = 0;
    ASSERT_TRUE(other.Next(&result)) << "the other program stopped or hangs";
    ASSERT_EQ(result, S_OK);

    first->SetValue("Owner", Variant("first, later"));
    const std::pair<const char*, std::function<HRESULT()>> writes[] = {
        {"Save", [&] { return first->Save(); }},
        {"Commit", [&] { return first->Commit(); }},
        {"WriteSamples", [&] { return WriteFloats(channel.Get(), {3}); }},
        {"CreateChannel",
         [&]
         {
             ComPtr<IQvChannelList> list;
             first->GetChannels(list.Put());
             ComPtr<IQvStoredChannel> made;
             return list->CreateChannel(0, made.Put());
         }},
    };
    for (const auto& [what, write] : writes)
        EXPECT_EQ(write(), STG_E_NOTCURRENT) << what;
    EXPECT_NE(LastError(first.Get()).find("was moved"), std::string::npos) << LastError(first.Get());
    other.Go();
    ASSERT_TRUE(other.Next(&result)) << "the other program stopped or hangs";
    EXPECT_EQ(result, S_OK) << "the new study's commit";
    EXPECT_TRUE(other.Finish());

    const std::pair<std::string, std::tuple<std::string, std::int32_t, std::vector<float>>> studies[] = {
        {Folder(), {"second", 60, {7}}}, {Folder("aside"), {"first", 0, {1, 2}}}};
    for (const auto& [folder, expected] : studies)
    {
        auto reader = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(reader->Open(folder), S_OK) << folder << ": " << LastError(reader.Get());
        Variant owner;
        reader->GetValue("Owner", &owner);
        std::int32_t seconds = -1;
        reader->GetRecordedSeconds(&seconds);
        const ComPtr<IQvStoredChannel> channel = ChannelAt(reader.Get(), 1);
        ASSERT_TRUE(channel) << folder;
        EXPECT_EQ(std::make_tuple(owner.ToText(), seconds, ReadAll(channel.Get())), expected) << folder;
    }
}

namespace
{
// Plain files that let something happen after a new study's folder was looked at, before it is made.
class RacedFolderFiles final : public StudyFiles
{
public:
    int MakeFolder(const std::string& path) override
    {
        if (meanwhile)
            std::exchange(meanwhile, nullptr)();
        return StudyFiles::MakeFolder(path);
    }

    std::function<void()> meanwhile;
};
} // namespace

// Two programs create one new study at once: the one that looked before the other made, wrote and closed
// the study finds it there under the lock, and leaves it as it is.
TEST_F(StudyStoreTest, OfTwoCreatesOfOneNewFolderTheLaterIsRefusedUnderTheLock)
{
    TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
    auto files = std::make_shared<RacedFolderFiles>();
    files->meanwhile = [&] { CreateInAnotherProgram(Folder(), "other", {4, 5}, 30); };
    auto late = MakeComObject<CQvStudyStore>(files);
    EXPECT_EQ(late->Create(Folder()), STG_E_FILEALREADYEXISTS);
    EXPECT_NE(LastError(late.Get()).find("exists already"), std::string::npos) << LastError(late.Get());
    ASSERT_FALSE(files->meanwhile) << "the other program ran";
    late.Reset();

    auto reader = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reader->Open(Folder()), S_OK) << LastError(reader.Get());
    Variant owner;
    reader->GetValue("Owner", &owner);
    std::int32_t seconds = 0;
    reader->GetRecordedSeconds(&seconds);
    EXPECT_EQ(owner.ToText(), "other");
    EXPECT_EQ(seconds, 30);
    const ComPtr<IQvStoredChannel> channel = ChannelAt(reader.Get(), 1);
    ASSERT_TRUE(channel) << "the other program's channel";
    EXPECT_EQ(ReadAll(channel.Get()), (std::vector<float>{4, 5}));
}

namespace
{
// Plain files that kill the program in the middle of the next append once `killAtAppend` is set.
class KilledAppendFiles final : public StudyFiles
{
public:
    int Append(int handle, const void* data, std::size_t size) override
    {
        if (killAtAppend)
        {
            StudyFiles::Append(handle, data, size / 2);
            ::kill(::getpid(), SIGKILL);
        }
        return StudyFiles::Append(handle, data, size);
    }

    bool killAtAppend = false;
};

std::vector<float> Ramp(std::size_t count)
{
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = static_cast<float>(i) + 0.5f;
    return values;
}
} // namespace

// Samples handed over are never emptied: a channel made and written after the last commit, whose program
// is killed before the next, is named when the study is opened again, and the channel made next in its
// place keeps them beside its files before it starts empty.
TEST_F(StudyStoreTest, AChannelMadeAfterTheLastCommitKeepsItsSamplesAfterAKill)
{
    const std::vector<float> samples = Ramp(1000);
    TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
    SecondProcess recorder(
        [&](SecondProcess& child)
        {
            auto store = MakeComObject<CQvStudyStore>();
            const ComPtr<IQvStoredChannel> first = CreateWithChannel(store.Get(), Folder());
            if (!first || FAILED(WriteFloats(first.Get(), {1})) || FAILED(store->Commit()))
                ::_exit(2);
            ComPtr<IQvChannelList> channels;
            store->GetChannels(channels.Put());
            ComPtr<IQvStoredChannel> second;
            channels->CreateChannel(0, second.Put());
            child.Report(second ? WriteFloats(second.Get(), samples) : E_FAIL);
            ::kill(::getpid(), SIGKILL);
        });
    std::int32_t result = 0;
    ASSERT_TRUE(recorder.Next(&result)) << "the recorder stopped early";
    ASSERT_EQ(result, S_OK);
    EXPECT_FALSE(recorder.Finish()) << "killed";

    auto store = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(store->Open(Folder()), S_FALSE);
    EXPECT_NE(LastError(store.Get()).find("channel002.f32\" holds 4000 bytes"), std::string::npos)
        << LastError(store.Get());
    ComPtr<IQvChannelList> channels;
    store->GetChannels(channels.Put());
    ComPtr<IQvStoredChannel> made;
    ASSERT_EQ(channels->CreateChannel(0, made.Put()), S_OK);
    EXPECT_EQ(ReadAll(made.Get()), std::vector<float>());
    EXPECT_EQ(FilesNamed(Folder(), "channel002.f32.cut"), std::vector<std::string>{"channel002.f32.cut"});
    const std::vector<KeptPiece> kept = KeptPieces(Folder() + "/channel002.f32.cut");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].from, 0);
    ASSERT_EQ(kept[0].bytes.size(), samples.size() * sizeof(float));
    EXPECT_EQ(std::memcmp(kept[0].bytes.data(), samples.data(), kept[0].bytes.size()), 0);
}

// A cut killed while it copies leaves its temporary copy; the next writer of the study removes it when it
// takes the study, once nobody has written it for a while, and leaves one that a live writer holds.
TEST_F(StudyStoreTest, AKilledCutsTemporaryCopyIsRemovedByTheNextWriter)
{
    TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
    SecondProcess recorder(
        [&](SecondProcess& child)
        {
            auto files = std::make_shared<KilledAppendFiles>();
            auto store = MakeComObject<CQvStudyStore>(files);
            const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), Folder());
            if (!channel || FAILED(WriteFloats(channel.Get(), Ramp(1000))) || FAILED(store->Save()))
                ::_exit(2);
            child.Report(S_OK);
            files->killAtAppend = true;
            channel->SetSampleCount(10);
            ::_exit(3);
        });
    std::int32_t result = 0;
    ASSERT_TRUE(recorder.Next(&result)) << "the recorder stopped early";
    EXPECT_FALSE(recorder.Finish()) << "killed";
    const std::vector<std::string> left = FilesNamed(Folder(), "channel001.f32.cut.tmp-");
    ASSERT_EQ(left.size(), 1u) << "the killed cut left its copy";
    const std::string held = Folder() + "/channel001.f32.cut.tmp-Live01";
    ASSERT_TRUE(home.WriteFile("studies/night/channel001.f32.cut.tmp-Live01", "being written").size());
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const std::string& name : {Folder() + "/" + left[0], held})
        std::filesystem::last_write_time(name, anHourAgo);

    auto store = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(store->Open(Folder()), S_OK) << LastError(store.Get());
    EXPECT_EQ(FilesNamed(Folder(), "channel001.f32.cut.tmp-").size(), 2u) << "a reader removes nothing";
    store->AddRecordedSeconds(1);
    ASSERT_EQ(store->Commit(), S_OK);
    EXPECT_EQ(FilesNamed(Folder(), "channel001.f32.cut.tmp-"),
              std::vector<std::string>{"channel001.f32.cut.tmp-Live01"});
    EXPECT_TRUE(std::filesystem::exists(held)) << "a copy a live writer holds stays";
    ::close(holder);
    EXPECT_EQ(ReadAll(ChannelAt(store.Get(), 1).Get()), Ramp(1000)) << "the cut did not happen";
}

// The code of a manifest that cannot be written follows the system's error: only want of room is a full
// disk. A refused link, a folder or a read-only file in the manifest's place are denied, and stay.
TEST_F(StudyStoreTest, AManifestThatCannotBeWrittenIsAFullDiskOnlyWhenTheDiskIsFull)
{
    struct Case
    {
        const char* what;
        std::function<void(const std::string& manifest)> spoil;
        HRESULT saves;
    };
    const Case cases[] = {
        {"a folder in its place",
         [](const std::string& manifest)
         {
             std::filesystem::remove(manifest);
             std::filesystem::create_directory(manifest);
         },
         E_ACCESSDENIED},
        {"a link to itself",
         [](const std::string& manifest)
         {
             std::filesystem::remove(manifest);
             std::filesystem::create_symlink(manifest, manifest);
         },
         E_ACCESSDENIED},
        {"a read-only file",
         [](const std::string& manifest)
         { std::filesystem::permissions(manifest, std::filesystem::perms::owner_read); },
         E_ACCESSDENIED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string folder = Folder(c.what);
        std::map<std::string, std::pair<std::uintmax_t, std::size_t>> before;
        std::string error;
        EXPECT_EQ(SaveOverSpoiledManifest(folder, c.spoil, &error, [&] { before = FolderFingerprint(folder); }),
                  c.saves)
            << error;
        EXPECT_NE(error.find("could not be saved"), std::string::npos);
        EXPECT_EQ(FolderFingerprint(folder), before);
    }
    // A full disk still is one.
    auto files = std::make_shared<ManifestFillingFiles>();
    auto store = MakeComObject<CQvStudyStore>(files);
    ASSERT_EQ(store->Create(Folder()), S_OK);
    files->manifestFails = true;
    EXPECT_EQ(store->Save(), STG_E_MEDIUMFULL);
}

// "study.lock" is only ever written as the study's own file: one with a second name (a hard link to some
// other file) is refused, the other file unchanged; and a second writer refused while a link stands in its
// place shows nothing read through that link.
TEST_F(StudyStoreTest, ALockFileWithAnotherNameIsNotWrittenNorReadThrough)
{
    const std::string other = home.WriteFile("other.txt", "kept as it is");
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(Folder()), S_OK);
        store->AddRecordedSeconds(1);
        ASSERT_EQ(store->Commit(), S_OK);
        ASSERT_EQ(store->Close(), S_OK);
    }
    const std::string lock = Folder() + "/" + StudyWriteLock::kFileName;
    std::filesystem::remove(lock);
    std::filesystem::create_hard_link(other, lock);
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Open(Folder()), S_OK);
        store->AddRecordedSeconds(1);
        EXPECT_EQ(store->Commit(), E_ACCESSDENIED);
        EXPECT_NE(LastError(store.Get()).find("hard link"), std::string::npos) << LastError(store.Get());
    }
    std::string text;
    ASSERT_TRUE(ReadFileText(other, text));
    EXPECT_EQ(text, "kept as it is");

    std::filesystem::remove(lock);
    auto writer = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(writer->Open(Folder()), S_OK);
    writer->AddRecordedSeconds(1);
    ASSERT_EQ(writer->Commit(), S_OK);
    const std::string secret = home.WriteFile("secret.txt", "SECRET-TEXT");
    std::filesystem::remove(lock);
    std::filesystem::create_symlink(secret, lock);
    TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
    SecondProcess second(
        [&](SecondProcess& child)
        {
            auto store = MakeComObject<CQvStudyStore>();
            if (FAILED(store->Open(Folder())))
                ::_exit(2);
            store->AddRecordedSeconds(1);
            child.Report(store->Commit());
            child.Report(LastError(store.Get()).find("SECRET") == std::string::npos ? 0 : 1);
        });
    std::int32_t result = 0, shown = -1;
    ASSERT_TRUE(second.Next(&result));
    ASSERT_TRUE(second.Next(&shown));
    EXPECT_EQ(result, STG_E_LOCKVIOLATION);
    EXPECT_EQ(shown, 0) << "the holder's message showed what the link leads to";
    EXPECT_TRUE(second.Finish());
}

// A reviewer opens the study while it is recorded; the recording goes on, and closes. What the reviewer
// holds is then older than the study: none of its writes is taken, so that it never puts back what it read
// over what the recording wrote, whichever of the study's files that changed.
TEST_F(StudyStoreTest, AStudyObjectThatReadAStudyBeforeAnotherWroteItWritesNothing)
{
    struct Case
    {
        const char* recording;
        std::function<HRESULT(IQvStudyStore*, IQvStoredChannel*)> lastWrite;
        std::int32_t seconds;
        std::vector<float> samples;
    };
    const Case cases[] = {
        {"saves",
         [](IQvStudyStore* store, IQvStoredChannel*)
         { return SUCCEEDED(store->AddRecordedSeconds(3600)) ? store->Save() : E_FAIL; },
         3600,
         {1, 2}},
        {"commits",
         [](IQvStudyStore* store, IQvStoredChannel*)
         { return SUCCEEDED(store->AddRecordedSeconds(3600)) ? store->Commit() : E_FAIL; },
         3600,
         {1, 2}},
        {"writes samples",
         [](IQvStudyStore*, IQvStoredChannel* channel) { return WriteFloats(channel, {3}); },
         0,
         {1, 2, 3}},
        {"cuts samples",
         [](IQvStudyStore*, IQvStoredChannel* channel) { return channel->SetSampleCount(1); },
         0,
         {1}},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.recording);
        const std::string folder = Folder(("night" + std::to_string(++n)).c_str());
        TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
        SecondProcess recording(
            [&](SecondProcess& child)
            {
                auto store = MakeComObject<CQvStudyStore>();
                const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), folder);
                if (!channel || FAILED(WriteFloats(channel.Get(), {1, 2})) || FAILED(store->Save()))
                    ::_exit(2);
                child.Report(0);
                child.AwaitGo();
                child.Report(c.lastWrite(store.Get(), channel.Get()));
                child.Report(store->Close());
            });
        std::int32_t report = -1;
        ASSERT_TRUE(recording.Next(&report)) << "the recording stopped or hangs";
        auto reviewer = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(reviewer->Open(folder), S_OK);
        recording.Go();
        ASSERT_TRUE(recording.Next(&report));
        ASSERT_EQ(report, S_OK);
        ASSERT_TRUE(recording.Next(&report));
        ASSERT_TRUE(recording.Finish());

        const auto before = FolderContent(folder);
        EXPECT_EQ(reviewer->Save(), STG_E_NOTCURRENT);
        EXPECT_NE(LastError(reviewer.Get()).find("the study changed since it was opened; open it again"),
                  std::string::npos)
            << LastError(reviewer.Get());
        reviewer->AddRecordedSeconds(60);
        EXPECT_EQ(reviewer->Commit(), STG_E_NOTCURRENT);
        const ComPtr<IQvStoredChannel> reviewed = ChannelAt(reviewer.Get(), 1);
        EXPECT_EQ(WriteFloats(reviewed.Get(), {9}), STG_E_NOTCURRENT);
        EXPECT_EQ(reviewed->SetSampleCount(0), STG_E_NOTCURRENT);
        EXPECT_EQ(FolderContent(folder), before) << "a refused write changes no file";
        reviewer->Close();

        auto reopened = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(reopened->Open(folder), S_OK);
        std::int32_t seconds = -1;
        reopened->GetRecordedSeconds(&seconds);
        EXPECT_EQ(seconds, c.seconds);
        EXPECT_EQ(ReadAll(ChannelAt(reopened.Get(), 1).Get()), c.samples);
        reopened->AddRecordedSeconds(60);
        EXPECT_EQ(reopened->Commit(), S_OK) << "a study opened after the change is written";
    }
}

// "study.lock" is written by whoever takes the lock: a link in its place, made by this user or another, is
// never followed, so its target is never emptied or written.
TEST_F(StudyStoreTest, TheLockFileFollowsNoLink)
{
    const std::string target = home.Path() + "ours.txt";
    std::vector<std::pair<const char*, uid_t>> owners = {{"a link of this user", ::geteuid()}};
    if (::geteuid() == 0)
        owners.emplace_back("a link of another user", 65534);
    for (const auto& [what, owner] : owners)
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(WriteFileAtomic(target, "our data"));
        std::filesystem::remove_all(Folder());
        {
            auto store = MakeComObject<CQvStudyStore>();
            ASSERT_TRUE(CreateWithChannel(store.Get(), Folder()));
            ASSERT_EQ(store->Save(), S_OK);
        }
        const std::string lock = Folder() + "/study.lock";
        std::filesystem::remove(lock);
        std::filesystem::create_symlink(target, lock);
        ASSERT_EQ(::lchown(lock.c_str(), owner, owner), 0);

        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Open(Folder()), S_OK);
        store->AddRecordedSeconds(60);
        EXPECT_TRUE(FAILED(store->Commit()));
        EXPECT_TRUE(FAILED(WriteFloats(ChannelAt(store.Get(), 1).Get(), {1})));
        EXPECT_EQ(ReadWholeFile(target), "our data");
        EXPECT_TRUE(std::filesystem::is_symlink(lock));
    }
}

// A manifest larger than a reader takes is never written: the save fails, the manifest stays as it was,
// and the journal keeps what was committed, so that the study opens with it.
TEST_F(StudyStoreTest, ASaveLargerThanAManifestMayBeChangesNothing)
{
    constexpr std::size_t kLimit = 8192;
    auto store = MakeComObject<CQvStudyStore>(DefaultStudyFiles(), kLimit);
    ASSERT_EQ(store->Create(Folder()), S_OK);
    ComPtr<IQvStudyList> events;
    store->GetUserEvents(events.Put());
    for (int i = 0; i < 4; ++i)
    {
        AddRecord(events.Get())->SetValue("Note", Variant(std::string(kLimit / 3, 'a' + i)));
        // Two notes are committed; with the other two the study is larger than its manifest may be.
        if (i == 1)
        {
            ASSERT_EQ(store->Commit(), S_OK);
        }
    }
    const auto before = FolderContent(Folder());

    EXPECT_EQ(store->Save(), E_FAIL);
    EXPECT_NE(LastError(store.Get()).find("larger than a manifest may be"), std::string::npos)
        << LastError(store.Get());
    EXPECT_EQ(FolderContent(Folder()), before);
    store->Close();
    auto reopened = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reopened->Open(Folder()), S_OK);
    ComPtr<IQvStudyList> kept;
    reopened->GetUserEvents(kept.Put());
    EXPECT_EQ(Count(kept.Get()), 2);
}

// A study is made only in a folder of its own user, also where this test is not root (the user the study
// takes for its own is set by its file access): a folder of another user is refused unchanged, even one
// that holds what a creation cut short leaves.
TEST_F(StudyStoreTest, AStudyIsMadeOnlyInAFolderOfItsOwnUser)
{
    class OtherUserFiles final : public StudyFiles
    {
    public:
        unsigned User() override { return ::geteuid() + 1; }
    };
    struct Case
    {
        const char* user;
        std::shared_ptr<StudyFiles> files;
        HRESULT created;
    };
    for (const Case& c : {Case{"the folder's own", DefaultStudyFiles(), S_OK},
                          Case{"another", std::make_shared<OtherUserFiles>(), E_ACCESSDENIED}})
    {
        SCOPED_TRACE(c.user);
        std::filesystem::remove_all(Folder());
        std::filesystem::create_directories(Folder());
        ASSERT_TRUE(WriteFileAtomic(Folder() + "/study.journal", ""));
        const auto before = FolderContent(Folder());
        auto store = MakeComObject<CQvStudyStore>(c.files);
        ASSERT_EQ(store->Create(Folder()), c.created);
        if (c.created == S_OK)
            continue;
        EXPECT_NE(LastError(store.Get()).find("belongs to another user"), std::string::npos)
            << LastError(store.Get());
        EXPECT_EQ(FolderContent(Folder()), before);
    }
}

// Creating a study never lets another user choose where its data goes: a folder of theirs is refused, a
// link of theirs among the files is not followed, and the files the study keeps what it cuts in are new
// ones, never made through a link that is there already.
TEST_F(StudyStoreTest, AStudyFollowsNoLinkOfAnotherUserAndNoLinkWhereItMakesAFile)
{
    const std::string victim = home.Path() + "ours.txt";
    ASSERT_TRUE(WriteFileAtomic(victim, "our data"));
    if (::geteuid() == 0)
    {
        constexpr uid_t kOther = 65534;
        struct Case
        {
            const char* what;
            uid_t folderOwner;
            HRESULT created;
        };
        for (const Case& c : {Case{"a folder of another user", kOther, E_ACCESSDENIED},
                              Case{"our folder open to everybody", 0, S_OK}})
        {
            SCOPED_TRACE(c.what);
            std::filesystem::remove_all(Folder());
            std::filesystem::create_directories(Folder());
            ASSERT_TRUE(WriteFileAtomic(Folder() + "/study.journal", ""));
            ASSERT_EQ(::chown(Folder().c_str(), c.folderOwner, c.folderOwner), 0);
            ASSERT_EQ(::chmod(Folder().c_str(), 01777), 0);
            // Another user puts a link where the study makes a file, before or after it was created.
            const std::string link = Folder() + "/channel001.f32";
            const auto plantLink = [&]
            {
                std::filesystem::create_symlink(victim, link);
                ASSERT_EQ(::lchown(link.c_str(), kOther, kOther), 0);
            };
            if (c.created != S_OK)
                plantLink();
            auto store = MakeComObject<CQvStudyStore>();
            ASSERT_EQ(store->Create(Folder()), c.created);
            if (c.created == S_OK)
            {
                plantLink();
                ComPtr<IQvChannelList> channels;
                store->GetChannels(channels.Put());
                ComPtr<IQvStoredChannel> channel;
                EXPECT_TRUE(FAILED(channels->CreateChannel(0, channel.Put())));
            }
            else
            {
                std::string error;
                store->GetLastError(&error);
                EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
            }
            std::string text;
            ReadFileText(victim, text);
            EXPECT_EQ(text, "our data");
        }
    }

    // A link, even one that leads nowhere, where the cut samples would be kept: they go to a file of their
    // own, which later cuts add to.
    std::filesystem::remove_all(Folder());
    auto store = MakeComObject<CQvStudyStore>();
    const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), Folder());
    ASSERT_TRUE(channel);
    ASSERT_EQ(WriteFloats(channel.Get(), {1, 2, 3}), S_OK);
    // Committed: the cut keeps them.
    ASSERT_EQ(store->Commit(), S_OK);
    const std::string nowhere = home.Path() + "elsewhere.f32";
    std::filesystem::create_symlink(nowhere, Folder() + "/channel001.f32.cut");
    ASSERT_EQ(channel->SetSampleCount(2), S_OK);
    ASSERT_EQ(channel->SetSampleCount(1), S_OK);
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    EXPECT_TRUE(std::filesystem::is_symlink(Folder() + "/channel001.f32.cut"));
    const float second = 2, third = 3;
    EXPECT_EQ(
        KeptPieces(Folder() + "/channel001.f32.cut.2"),
        (std::vector<KeptPiece>{{8, std::string(reinterpret_cast<const char*>(&third), sizeof third)},
                                {4, std::string(reinterpret_cast<const char*>(&second), sizeof second)}}));
    if (::geteuid() != 0)
        GTEST_SKIP() << "the links and folders of another user need root to be made";
}

// A study file that cannot be one is refused by its name, unread: a pipe or a folder in the place of a
// file never blocks the open, and a manifest beyond the size a manifest may have is not read. A channel
// file in that state costs its channel; the study's own files cost the study.
TEST_F(StudyStoreTest, AStudyFileThatCannotBeOneIsRefusedUnreadByItsName)
{
    struct Case
    {
        const char* file;
        bool pipe; // else too large
        HRESULT opens;
        const char* reason;
    };
    const Case cases[] = {
        {"study.xml", true, STG_E_INVALIDHEADER, "not a regular file"},
        {"study.journal", true, STG_E_INVALIDHEADER, "not a regular file"},
        {"channel001.f32", true, S_FALSE, "not a regular file"},
        {"channel001.packets", true, S_FALSE, "not a regular file"},
        {"study.xml", false, STG_E_INVALIDHEADER, "bytes are not read"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.file) + (c.pipe ? " as a pipe" : " too large"));
        std::filesystem::remove_all(Folder());
        {
            auto store = MakeComObject<CQvStudyStore>();
            const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), Folder());
            ASSERT_TRUE(channel);
            ASSERT_EQ(WriteFloats(channel.Get(), {1, 2}), S_OK);
            ASSERT_EQ(channel->WritePacket(Variant(1.0)), S_OK);
            ASSERT_EQ(store->Save(), S_OK);
        }
        const std::string path = Folder() + "/" + c.file;
        if (c.pipe)
        {
            std::filesystem::remove(path);
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        }
        else
            std::filesystem::resize_file(path, CQvStudyStore::kMaxManifestBytes + 1);
        auto measured = std::make_shared<MeasuredFiles>();
        auto store = MakeComObject<CQvStudyStore>(measured);
        EXPECT_EQ(store->Open(Folder()), c.opens);
        std::string error;
        store->GetLastError(&error);
        EXPECT_NE(error.find(std::string(c.file) + "\""), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_LE(measured->largestRead, std::size_t{1} << 20);
    }
}

// Texts a person typed (a cell of the observation chart, a note, a field of the new study) may hold control
// characters or bytes that are not UTF-8. Each kind of text reaches the manifest and the journal, and the
// study reads back whole: what XML cannot hold is stored by its rule, everything else as it was.
TEST_F(StudyStoreTest, ControlCharactersAndBrokenBytesInEveryKindOfTextReadBack)
{
    const std::string typed = std::string("a\x1b") + "b\x01" + "c\xff" + "d\t\r\n<&>\xC3\xA9";
    const std::string stored = "a\xE2\x90\x9B"
                               "b\xE2\x90\x81"
                               "c\xEF\xBF\xBD"
                               "d\t\r\n<&>\xC3\xA9";
    struct Kind
    {
        const char* what;
        std::function<void(IQvStudyStore*, const std::string&)> put;
        std::function<std::string(IQvStudyStore*)> get;
    };
    const Kind kinds[] = {
        {"an observation cell",
         [](IQvStudyStore* s, const std::string& t)
         {
             ComPtr<IQvObservationRecord> record;
             s->NewObservation(record.Put());
             record->SetValue("Notes", t);
             record->Commit(1);
         },
         [](IQvStudyStore* s) { return ObservationText(s, 1); }},
        {"a study value", [](IQvStudyStore* s, const std::string& t) { s->SetValue("Comment", Variant(t)); },
         [](IQvStudyStore* s)
         {
             Variant v;
             s->GetValue("Comment", &v);
             return v.Text();
         }},
        {"a section value",
         [](IQvStudyStore* s, const std::string& t) { s->SetSectionValue("NOTES", "Tech", t); },
         [](IQvStudyStore* s)
         {
             std::string v;
             s->GetSectionValue("NOTES", "Tech", &v);
             return v;
         }},
        {"a patient's name",
         [](IQvStudyStore* s, const std::string& t)
         {
             ComPtr<IQvPatient> patient;
             s->GetPatient(patient.Put());
             patient->SetValue("Surname", Variant(t));
         },
         [](IQvStudyStore* s)
         {
             ComPtr<IQvPatient> patient;
             s->GetPatient(patient.Put());
             Variant v;
             patient->GetValue("Surname", &v);
             return v.Text();
         }},
        {"a technician's note",
         [](IQvStudyStore* s, const std::string& t)
         {
             ComPtr<IQvStudyList> events;
             s->GetUserEvents(events.Put());
             AddRecord(events.Get())->SetValue("Text", Variant(t));
         },
         [](IQvStudyStore* s)
         {
             ComPtr<IQvStudyList> events;
             s->GetUserEvents(events.Put());
             ComPtr<IUnknown> item;
             events->Item(Variant(std::int32_t{1}), item.Put());
             Variant v;
             if (item)
                 QueryAs<IQvStudyRecord>(item.Get())->GetValue("Text", &v);
             return v.Type() == VT_BSTR ? v.Text() : std::string("(none)");
         }},
        {"a channel's unit", [](IQvStudyStore* s, const std::string& t) { ChannelAt(s, 1)->SetUnit(t); },
         [](IQvStudyStore* s)
         {
             std::string v;
             ChannelAt(s, 1)->GetUnit(&v);
             return v;
         }},
    };
    for (const bool save : {false, true})
        for (const Kind& kind : kinds)
        {
            SCOPED_TRACE(std::string(kind.what) + (save ? ", saved" : ", committed"));
            std::filesystem::remove_all(Folder());
            {
                auto store = MakeComObject<CQvStudyStore>();
                ASSERT_EQ(store->Create(Folder()), S_OK);
                ComPtr<IQvChannelList> channels;
                store->GetChannels(channels.Put());
                ComPtr<IQvStoredChannel> channel;
                channels->CreateChannel(0, channel.Put());
                ASSERT_EQ(store->Save(), S_OK);
                kind.put(store.Get(), typed);
                ASSERT_EQ(store->Commit(), S_OK);
                if (save)
                {
                    ASSERT_EQ(store->Save(), S_OK);
                }
                // An observation committed after it is not lost with it.
                ComPtr<IQvObservationRecord> record;
                store->NewObservation(record.Put());
                record->SetValue("Notes", "after");
                ASSERT_EQ(record->Commit(2), S_OK);
            }
            // The files themselves hold the pictures: a reader repairs what a writer let through, so the
            // value read back alone would not tell.
            const std::string written = ReadWholeFile(Folder() + "/" + CQvStudyStore::kManifestName) +
                                        ReadWholeFile(Folder() + "/" + CQvStudyStore::kJournalName);
            EXPECT_NE(written.find("a\xE2\x90\x9B"
                                   "b\xE2\x90\x81"
                                   "c"),
                      std::string::npos);
            for (const char* raw : {"a\x1b", "b\x01", "&#1;", "&#x1;", "&#27;", "&#x1B;", "&#x1b;"})
                EXPECT_EQ(written.find(raw), std::string::npos) << raw;
            auto reopened = MakeComObject<CQvStudyStore>();
            ASSERT_EQ(reopened->Open(Folder()), S_OK) << [&]
            {
                std::string e;
                reopened->GetLastError(&e);
                return e;
            }();
            EXPECT_EQ(kind.get(reopened.Get()), stored);
            ComPtr<IQvStudyList> observations;
            reopened->GetObservations(observations.Put());
            EXPECT_EQ(ObservationText(reopened.Get(), Count(observations.Get())), "after");
        }
}

// A study written by a version that let control characters through as references ("&#1;"), or raw bytes
// that are not UTF-8, opens with those characters read by the rule; one damaged journal entry costs itself.
TEST_F(StudyStoreTest, ADamagedManifestOrJournalEntryCostsOnlyWhatIsDamaged)
{
    const std::string manifest = Folder() + "/" + CQvStudyStore::kManifestName;
    const std::string journal = Folder() + "/" + CQvStudyStore::kJournalName;
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(Folder()), S_OK);
        store->SetValue("Comment", Variant("plain"));
        ASSERT_EQ(store->Save(), S_OK);
        for (const char* text : {"first", "second", "third"})
        {
            ComPtr<IQvObservationRecord> record;
            store->NewObservation(record.Put());
            record->SetValue("Notes", text);
            ASSERT_EQ(record->Commit(1), S_OK);
        }
    }
    std::string text, entries;
    ASSERT_TRUE(ReadFileText(manifest, text));
    ASSERT_TRUE(ReadFileText(journal, entries));
    // As an earlier writer left it: a reference XML does not allow, and a raw byte that is not UTF-8.
    ASSERT_TRUE(
        WriteFileAtomic(manifest, std::regex_replace(text, std::regex(">plain<"), ">pl&#1;ai\xfen<")));
    // The second entry's XML is broken, its length line still right.
    const std::size_t second = entries.find("second");
    ASSERT_NE(second, std::string::npos);
    entries.replace(entries.rfind("<ITEM", second), 5, "<IT#M");
    ASSERT_TRUE(WriteFileAtomic(journal, entries));
    const auto before = FolderContent(Folder());

    auto reopened = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reopened->Open(Folder()), S_FALSE);
    std::string error;
    reopened->GetLastError(&error);
    EXPECT_NE(error.find(journal + "\": the entry at offset "), std::string::npos) << error;
    Variant comment;
    reopened->GetValue("Comment", &comment);
    EXPECT_EQ(comment, Variant("pl\xE2\x90\x81"
                               "ai\xEF\xBF\xBDn"));
    // The third row followed the lost second one: it is refused, never put in the second's place.
    EXPECT_NE(error.find("names item 3 of a list of 1"), std::string::npos) << error;
    ComPtr<IQvStudyList> observations;
    reopened->GetObservations(observations.Put());
    ASSERT_EQ(Count(observations.Get()), 1);
    EXPECT_EQ(ObservationText(reopened.Get(), 1), "first");
    EXPECT_EQ(FolderContent(Folder()), before) << "opening changes no file";
}

// Opening reads: a damaged packet file, a huge or damaged journal, and read-only files each open with what
// can be read, and no file is changed or made. Only the writer, before it writes again, moves what a reader
// skipped to a file of its own.
TEST_F(StudyStoreTest, OpeningAStudyReadsWhatItCanAndChangesNoFile)
{
    const std::string packets = Folder() + "/channel001.packets";
    const std::string journal = Folder() + "/" + CQvStudyStore::kJournalName;
    const auto makeStudy = [&]
    {
        std::filesystem::remove_all(Folder());
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(Folder()), S_OK);
        ComPtr<IQvChannelList> channels;
        store->GetChannels(channels.Put());
        ComPtr<IQvStoredChannel> channel;
        channels->CreateChannel(0, channel.Put());
        ASSERT_EQ(WriteFloats(channel.Get(), {1, 2, 3}), S_OK);
        for (int p = 0; p < 10; ++p)
            ASSERT_EQ(channel->WritePacket(RealArray({double(p), 0.5})), S_OK);
        ASSERT_EQ(store->Save(), S_OK);
        store->AddRecordedSeconds(7);
        ASSERT_EQ(store->Commit(), S_OK);
    };
    struct Case
    {
        const char* what;
        std::function<void()> damage;
        HRESULT opens;
        const char* reason; // in GetLastError
        std::int32_t packets;
        std::int32_t seconds;
    };
    const Case cases[] = {
        {"nothing damaged", [] {}, S_OK, "", 10, 7},
        {"a count word in packet 4 of 10",
         [&]
         {
             std::FILE* file = std::fopen(packets.c_str(), "r+b");
             std::fseek(file, 60, SEEK_SET);
             const std::uint32_t count = 0x40000002;
             std::fwrite(&count, sizeof count, 1, file);
             std::fclose(file);
         },
         S_FALSE, "channel001.packets\" cannot be read from offset 60 on (140 bytes", 3, 7},
        {"4 MB of zeros after the last packet",
         [&] { std::filesystem::resize_file(packets, std::filesystem::file_size(packets) + (4u << 20)); },
         S_FALSE, "channel001.packets\" cannot be read from offset 200 on (4194304 bytes", 10, 7},
        {"a journal with a hole of 256 MB and an entry after it",
         [&]
         {
             std::string entry;
             ReadFileText(journal, entry);
             const auto size = std::filesystem::file_size(journal);
             std::filesystem::resize_file(journal, size + (256u << 20));
             std::FILE* file = std::fopen(journal.c_str(), "ab");
             const std::string later =
                 std::regex_replace(entry, std::regex("recordedSeconds=\"7\""), "recordedSeconds=\"9\"");
             std::fwrite(later.data(), 1, later.size(), file);
             std::fclose(file);
         },
         S_FALSE, "bytes at offset", 10, 9},
        {"a journal entry that claims 4 GB",
         [&]
         {
             std::string entry;
             ReadFileText(journal, entry);
             WriteFileAtomic(journal, "4294967296" + entry.substr(entry.find('\n')));
         },
         S_FALSE, "cannot be read from offset 0 on", 10, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        makeStudy();
        c.damage();
        const auto before = FolderFingerprint(Folder());
        for (const bool readOnly : {false, true})
        {
            SCOPED_TRACE(readOnly ? "read-only media" : "plain files");
            auto files = std::make_shared<ReadOnlyFiles>();
            auto measured = std::make_shared<MeasuredFiles>();
            auto store =
                MakeComObject<CQvStudyStore>(readOnly ? std::shared_ptr<StudyFiles>(files) : measured);
            EXPECT_EQ(store->Open(Folder()), c.opens);
            std::string error;
            store->GetLastError(&error);
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            std::int32_t count = -1, seconds = -1;
            ChannelAt(store.Get(), 1)->GetPacketCount(&count);
            store->GetRecordedSeconds(&seconds);
            EXPECT_EQ(count, c.packets);
            EXPECT_EQ(seconds, c.seconds);
            EXPECT_EQ(ReadAll(ChannelAt(store.Get(), 1).Get()), (std::vector<float>{1, 2, 3}));
            EXPECT_EQ(files->writes, 0);
            EXPECT_LE(measured->largestRead, std::size_t{2} << 20) << "the journal is read in pieces";
            if (readOnly)
            {
                // Writing to read-only media fails and says so; nothing was made meanwhile.
                store->AddRecordedSeconds(1);
                EXPECT_EQ(store->Commit(), E_ACCESSDENIED);
                EXPECT_EQ(ChannelAt(store.Get(), 1)->WritePacket(Variant(1.0)), E_ACCESSDENIED);
            }
        }
        EXPECT_EQ(FolderFingerprint(Folder()), before) << "opening changes no file";

        // The writer goes on after the last whole packet and entry; what it cut is in files beside them.
        {
            auto writer = MakeComObject<CQvStudyStore>();
            ASSERT_TRUE(SUCCEEDED(writer->Open(Folder())));
            ASSERT_EQ(ChannelAt(writer.Get(), 1)->WritePacket(Variant(42.0)), S_OK);
            writer->AddRecordedSeconds(1);
            ASSERT_EQ(writer->Commit(), S_OK);
        }
        std::uintmax_t cut = 0;
        for (const auto& entry : std::filesystem::directory_iterator(Folder()))
            if (entry.path().filename().string().ends_with(".cut"))
                for (const KeptPiece& piece : KeptPieces(entry.path().string()))
                    cut += piece.bytes.size();
        const std::uintmax_t skipped = before.at("channel001.packets").first - 20u * c.packets +
                                       (c.seconds == 0 ? before.at("study.journal").first : 0);
        EXPECT_EQ(cut, skipped) << "every byte cut is kept";
        auto reader = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(reader->Open(Folder()), c.seconds == 9 ? S_FALSE : S_OK);
        std::int32_t count = -1, seconds = -1;
        ChannelAt(reader.Get(), 1)->GetPacketCount(&count);
        reader->GetRecordedSeconds(&seconds);
        EXPECT_EQ(count, c.packets + 1);
        EXPECT_EQ(seconds, c.seconds + 1);
    }
}

namespace
{
std::vector<std::string> DefinitionNames(IQvStudyStore* store)
{
    ComPtr<IQvEpochDefinitionList> definitions;
    store->GetEpochDefinitions(definitions.Put());
    std::int32_t count = 0;
    definitions->Count(&count);
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < count; ++i)
    {
        ComPtr<IQvEpochDefinition> definition;
        definitions->Item(Variant(i), definition.Put());
        names.emplace_back();
        definition->GetName(&names.back());
    }
    return names;
}

// The first scoring's text "Scorer", flag of epoch 2 and number of scored events, as one line.
std::string ScoringSummary(IQvStudyStore* store)
{
    const ComPtr<IQvScoring> scoring = FirstScoring(store);
    std::string scorer;
    scoring->GetText("Scorer", &scorer);
    ComPtr<IQvEpochFlags> flags;
    scoring->GetEpochFlags(flags.Put());
    std::uint8_t flag = 0;
    flags->GetFlag(2, &flag);
    ComPtr<IQvStudyList> events;
    scoring->GetScoredEvents(events.Put());
    return scorer + " " + std::to_string(flag) + " " + std::to_string(Count(events.Get()));
}
} // namespace

// A damaged part of the manifest (a channel's description, a scoring's texts or flags, an epoch-data
// definition, the journal's generation) costs only itself: the study opens with everything else, says
// what it skipped, and changes no file. A channel that is not read keeps its place, so the channels after
// it read their own files and a channel made later takes a number of its own; the first save keeps the
// manifest as it was.
TEST_F(StudyStoreTest, ADamagedManifestPartCostsOnlyItself)
{
    const std::string manifest = Folder() + "/" + CQvStudyStore::kManifestName;
    const auto samples = [](std::int32_t number) { return std::vector<float>{1.0f * number, 2.0f, 3.5f}; };
    const auto makeStudy = [&]
    {
        std::filesystem::remove_all(Folder());
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(Folder()), S_OK);
        ComPtr<IQvChannelList> channels;
        store->GetChannels(channels.Put());
        for (std::int32_t number = 1; number <= 3; ++number)
        {
            ComPtr<IQvStoredChannel> channel;
            ASSERT_EQ(channels->CreateChannel(0, channel.Put()), S_OK);
            channel->SetName("C" + std::to_string(number));
            channel->SetSampleRate(100 * number);
            ASSERT_EQ(WriteFloats(channel.Get(), samples(number)), S_OK);
            ASSERT_EQ(channel->WritePacket(Variant(1.0 * number)), S_OK);
        }
        const ComPtr<IQvScoring> scoring = FirstScoring(store.Get());
        scoring->SetText("Scorer", "ab");
        ComPtr<IQvEpochFlags> flags;
        scoring->GetEpochFlags(flags.Put());
        flags->SetFlag(2, 0x81);
        ComPtr<IQvStudyList> events;
        scoring->GetScoredEvents(events.Put());
        AddRecord(events.Get())->SetValue("Type", Variant(std::int32_t{4}));
        ComPtr<IQvEpochDefinitionList> definitions;
        store->GetEpochDefinitions(definitions.Put());
        for (const auto& [name, value] : {std::pair{"AHI", 2.5f}, {"ODI", 4.5f}})
        {
            ComPtr<IQvEpochDefinition> definition;
            definitions->CreateDefinition(definition.Put());
            definition->SetName(name);
            definition->SetEpochValue(1, value);
        }
        ASSERT_EQ(store->Save(), S_OK);
        // Committed after the save: the journal's entry follows the manifest.
        store->AddRecordedSeconds(30);
        ASSERT_EQ(store->Commit(), S_OK);
    };
    const auto edit = [&](const char* pattern, const char* replacement)
    {
        return [&manifest, pattern, replacement]
        {
            const std::string text = ReadWholeFile(manifest);
            const std::string edited = std::regex_replace(text, std::regex(pattern), replacement);
            ASSERT_NE(edited, text) << pattern;
            ASSERT_TRUE(WriteFileAtomic(manifest, edited));
        };
    };
    struct Case
    {
        const char* what;
        std::function<void()> damage;
        const char* reason;  // in GetLastError
        std::int32_t unread; // the channel that is not read, 0 for none
        std::string scoring; // ScoringSummary
        std::vector<std::string> definitions;
        std::int32_t seconds;
        HRESULT afterSave; // opening again after a writer saved
    };
    const std::string whole = "ab 129 1";
    const std::vector<std::string> both = {"AHI", "ODI"};
    const Case cases[] = {
        {"a channel's sample rate that is no number", edit("rate=\"200\"", "rate=\"2O0\""),
         "channel 2 is not read (<CHANNEL> has no valid \"rate\")", 2, whole, both, 30, S_FALSE},
        {"a channel out of order", edit("number=\"2\"", "number=\"5\""), "channel 2 is not read (channel 5",
         2, whole, both, 30, S_FALSE},
        {"a channel that is not one", edit("<CHANNEL (number=\"2\")", "<CHANNLE $1"),
         "unexpected element <CHANNLE> in <CHANNELS>", 2, whole, both, 30, S_FALSE},
        {"a channel's sample file missing", [&] { std::filesystem::remove(Folder() + "/channel002.f32"); },
         "channel002.f32\" is missing); its files channel002.f32 and channel002.packets are kept", 2, whole,
         both, 30, S_FALSE},
        {"a scoring's texts", edit("<TEXTS>(.*?)</TEXTS>", "<TEXT>$1</TEXT>"),
         "scoring 1: its texts are missing", 0, " 129 1", both, 30, S_OK},
        {"a scoring's flags", edit("<FLAGS>[0-9A-F]*</FLAGS>", "<FLAGS>0z81</FLAGS>"),
         "scoring 1: the epoch flags are not hexadecimal bytes", 0, "ab 0 1", both, 30, S_OK},
        {"an epoch-data definition", edit("<EPOCHVALUES>0 2.5<", "<EPOCHVALUES>0 x<"),
         "epoch-data definition 1 (\"AHI\") is skipped", 0, whole, std::vector<std::string>{"ODI"}, 30, S_OK},
        {"the journal's generation", edit("journal=\"([0-9]+)\"", "journal=\"#$1\""),
         "\"study.journal\" is not replayed", 0, whole, both, 0, S_OK},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        makeStudy();
        c.damage();
        const auto before = FolderContent(Folder());
        {
            auto store = MakeComObject<CQvStudyStore>();
            ASSERT_EQ(store->Open(Folder()), S_FALSE);
            std::string error;
            store->GetLastError(&error);
            EXPECT_NE(error.find(manifest + "\": "), std::string::npos) << error;
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            ComPtr<IQvChannelList> channels;
            store->GetChannels(channels.Put());
            std::int32_t count = 0;
            channels->Count(&count);
            ASSERT_EQ(count, 3);
            for (std::int32_t number = 1; number <= 3; ++number)
            {
                SCOPED_TRACE(number);
                const ComPtr<IQvStoredChannel> channel = ChannelAt(store.Get(), number);
                std::int32_t rate = 0, packets = 0;
                channel->GetSampleRate(&rate);
                channel->GetPacketCount(&packets);
                const bool read = number != c.unread;
                EXPECT_EQ(ReadAll(channel.Get()), read ? samples(number) : std::vector<float>());
                EXPECT_EQ(rate, read ? 100 * number : 0);
                EXPECT_EQ(packets, read ? 1 : 0);
            }
            EXPECT_EQ(ScoringSummary(store.Get()), c.scoring);
            EXPECT_EQ(DefinitionNames(store.Get()), c.definitions);
            std::int32_t seconds = -1;
            store->GetRecordedSeconds(&seconds);
            EXPECT_EQ(seconds, c.seconds);
            if (c.unread)
            {
                EXPECT_EQ(ChannelAt(store.Get(), c.unread)->WritePacket(Variant(1.0)), E_UNEXPECTED)
                    << "a channel that is not read takes no write";
            }
        }
        EXPECT_EQ(FolderContent(Folder()), before) << "opening changes no file";

        // A writer goes on: a new channel takes the next number, and the first save keeps the manifest.
        {
            auto writer = MakeComObject<CQvStudyStore>();
            ASSERT_EQ(writer->Open(Folder()), S_FALSE);
            ComPtr<IQvChannelList> channels;
            writer->GetChannels(channels.Put());
            ComPtr<IQvStoredChannel> added;
            ASSERT_EQ(channels->CreateChannel(0, added.Put()), S_OK);
            ASSERT_EQ(WriteFloats(added.Get(), {7}), S_OK);
            ASSERT_EQ(writer->Save(), S_FALSE);
            std::string error;
            writer->GetLastError(&error);
            EXPECT_NE(error.find("\"" + manifest + ".cut\""), std::string::npos) << error;
        }
        EXPECT_EQ(KeptPieces(manifest + ".cut"),
                  (std::vector<KeptPiece>{{0, before.at(CQvStudyStore::kManifestName)}}));
        if (c.seconds == 0)
        {
            EXPECT_EQ(KeptPieces(Folder() + "/study.journal.cut"),
                      (std::vector<KeptPiece>{{0, before.at(CQvStudyStore::kJournalName)}}))
                << "a journal that was not replayed is kept whole";
        }
        auto reopened = MakeComObject<CQvStudyStore>();
        const HRESULT opened = reopened->Open(Folder());
        std::string error;
        reopened->GetLastError(&error);
        EXPECT_EQ(opened, c.afterSave) << error;
        if (c.afterSave == S_FALSE)
        {
            EXPECT_NE(error.find(c.reason), std::string::npos)
                << "a stand-in is saved as it was read: " << error;
        }
        for (std::int32_t number = 1; number <= 3; ++number)
        {
            if (number != c.unread)
            {
                EXPECT_EQ(ReadAll(ChannelAt(reopened.Get(), number).Get()), samples(number)) << number;
            }
        }
        EXPECT_EQ(ReadAll(ChannelAt(reopened.Get(), 4).Get()), std::vector<float>{7});
        if (c.unread)
        {
            EXPECT_EQ(ReadWholeFile(Folder() + "/" + CQvStoredChannel::SampleFileName(c.unread)),
                      before.count(CQvStoredChannel::SampleFileName(c.unread))
                          ? before.at(CQvStoredChannel::SampleFileName(c.unread))
                          : std::string())
                << "the files of a channel that is not read are not touched";
        }
    }
}

// A value the open skipped (a float beyond a float's range) is not dropped without a word by the next save:
// the save keeps the manifest as it was read and names the copy, which holds the value.
TEST_F(StudyStoreTest, AValueTheOpenSkippedIsKeptAndNamedByTheNextSave)
{
    const std::string manifest = Folder() + "/" + CQvStudyStore::kManifestName;
    const std::string saved = SavedManifest(Folder());
    const std::string value = "<VALUE name=\"Gain\" type=\"4\">1e39</VALUE>";
    const std::string edited = std::regex_replace(saved, std::regex("<VALUES>"), "<VALUES>" + value);
    ASSERT_NE(edited, saved);
    ASSERT_TRUE(WriteFileAtomic(manifest, edited));
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Open(Folder()), S_FALSE);
        std::string error;
        store->GetLastError(&error);
        EXPECT_NE(error.find("does not read as type 4"), std::string::npos) << error;
        EXPECT_EQ(store->Save(), S_FALSE);
        store->GetLastError(&error);
        EXPECT_NE(error.find("\"" + manifest + ".cut\""), std::string::npos) << error;
    }
    EXPECT_NE(ReadWholeFile(manifest + ".cut").find(value), std::string::npos);
    auto reopened = MakeComObject<CQvStudyStore>();
    EXPECT_EQ(reopened->Open(Folder()), S_OK);
    Variant notch;
    reopened->GetValue("NOTCHVALUE", &notch);
    EXPECT_EQ(notch, Variant(std::int32_t{50}));
}

namespace
{
// A size of this process's memory now, in KiB, by its name in /proc/self/status ("VmRSS:" resident,
// "VmSize:" address space); 0 when it cannot be read.
long MemoryKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(field.size()));
    return 0;
}

long ResidentKiB()
{
    return MemoryKiB("VmRSS:");
}
} // namespace

// A manifest at the size limit that is all zero bytes is refused as damaged without being expanded (each
// zero would become a three-byte picture): the refusal's peak memory, measured in a child process above
// what the child held from its parent when it began (the suite's earlier tests, a sanitizer's quarantine),
// stays far below what expanding it takes.
TEST_F(StudyStoreTest, ADamagedManifestAtTheSizeLimitIsRefusedInLittleMemory)
{
    std::filesystem::create_directories(Folder());
    std::filesystem::resize_file(home.WriteFile("studies/night/study.xml", ""),
                                 CQvStudyStore::kMaxManifestBytes);
    // The child hands back its resident memory before the open and what the open answered: the result code
    // and the reason, each after a line feed.
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(answer[0]);
        const long before = ResidentKiB();
        auto store = MakeComObject<CQvStudyStore>();
        const HRESULT opened = store->Open(Folder());
        std::string error;
        store->GetLastError(&error);
        const std::string told =
            std::to_string(before) + "\n" + std::to_string(static_cast<std::uint32_t>(opened)) + "\n" + error;
        const bool sent = ::write(answer[1], told.data(), told.size()) == static_cast<ssize_t>(told.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(answer[1]);
    std::string told;
    char piece[4096];
    for (ssize_t got; (got = ::read(answer[0], piece, sizeof piece)) != 0;)
        if (got > 0)
            told.append(piece, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    ::close(answer[0]);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not answer: " << status;
    const std::size_t first = told.find('\n');
    const std::size_t second = first == std::string::npos ? first : told.find('\n', first + 1);
    ASSERT_NE(second, std::string::npos) << told;
    const long before = std::stol(told.substr(0, first));
    const auto opened = static_cast<HRESULT>(std::stoul(told.substr(first + 1, second - first - 1)));
    const std::string error = told.substr(second + 1);
    EXPECT_EQ(opened, STG_E_INVALIDHEADER)
        << std::hex << "0x" << static_cast<std::uint32_t>(opened) << ": " << error;
    EXPECT_NE(error.find("is damaged"), std::string::npos) << error;
    EXPECT_GT(before, 0) << "the child's resident memory could not be read";
#if !TOLVANE_THREAD_SANITIZER
    // The thread sanitizer gives every byte the open touches shadow memory of its own, several times its
    // size, so its peak says nothing of the store's; the refusal above is still judged there.
    EXPECT_LT(usage.ru_maxrss - before, 384L * 1024)
        << "peak resident memory in KiB: " << usage.ru_maxrss << ", of which " << before << " before the open";
#endif
}

namespace
{
// A manifest of exactly `size` bytes: `head`, then `unit` as often as it fits, then `tail`, padded with
// spaces before the tail. Written in pieces, so that the test itself stays small.
void WriteRepeated(const std::string& path, const std::string& head, const std::string& unit,
                   const std::string& tail, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(head.data(), 1, head.size(), file);
    std::string piece;
    while (piece.size() + unit.size() <= (std::size_t{1} << 16))
        piece += unit;
    std::size_t left = size - head.size() - tail.size();
    for (; left >= piece.size(); left -= piece.size())
        std::fwrite(piece.data(), 1, piece.size(), file);
    for (; left >= unit.size(); left -= unit.size())
        std::fwrite(unit.data(), 1, unit.size(), file);
    std::fwrite(std::string(left, ' ').data(), 1, left, file);
    std::fwrite(tail.data(), 1, tail.size(), file);
    std::fclose(file);
}
} // namespace

// Every shape of damage at the size limit is refused, or read with what is skipped named, in little memory:
// the tree and the notes of what was skipped are bounded before they grow with the text. Each shape is
// opened in a child with an address-space limit, which reports the result, the message and its peak; the
// limit and the peak count above what the child held from its parent when it began (the earlier tests of
// the process).
TEST_F(StudyStoreTest, EveryShapeOfADamagedManifestAtTheSizeLimitIsReadInLittleMemory)
{
#if TOLVANE_ADDRESS_SANITIZER || TOLVANE_THREAD_SANITIZER
    GTEST_SKIP() << "an address-space limit cannot be tried under the sanitizers";
#endif
    struct Case
    {
        const char* shape;
        std::string head, unit, tail;
        HRESULT opens;
        const char* reason;
    };
    const std::string name(176, 'n');
    const Case cases[] = {
        {"empty elements cut short", "<STUDY version=\"1\">", "<a/>", "", STG_E_INVALIDHEADER, "is damaged"},
        {"well formed, another version", "<STUDY version=\"2\">", "<a/>", "</STUDY>", STG_E_INVALIDHEADER,
         "is damaged"},
        {"skipped elements in the section values", "<STUDY version=\"1\"><CHANNELS/><SECTIONVALUES>", "<x/>",
         "</SECTIONVALUES></STUDY>", STG_E_INVALIDHEADER, "is damaged"},
        {"long skipped elements in the section values", "<STUDY version=\"1\"><CHANNELS/><SECTIONVALUES>",
         "<" + name + "/>", "</SECTIONVALUES></STUDY>", S_FALSE, "in <SECTIONVALUES> is skipped"},
        {"attributes cut short", "<STUDY version=\"1\"><CHANNELS/><a", " b=\"\"", "", STG_E_INVALIDHEADER,
         "is damaged"},
        {"channels that cannot be read", "<STUDY version=\"1\"><CHANNELS>", "<CHANNEL/>",
         "</CHANNELS></STUDY>", STG_E_INVALIDHEADER, "is damaged"},
        // Just within the bounds of the tree: as many elements and attributes as a manifest may have.
        {"skipped elements with attributes in the section values",
         "<STUDY version=\"1\"><CHANNELS/><SECTIONVALUES>", "<x a=\"" + std::string(271, 'v') + "\"/>",
         "</SECTIONVALUES></STUDY>", S_FALSE, "in <SECTIONVALUES> is skipped"},
        {"many channels that cannot be read", "<STUDY version=\"1\"><CHANNELS>",
         "<CHANNEL a=\"" + std::string(264, 'v') + "\"/>", "</CHANNELS></STUDY>", STG_E_INVALIDHEADER,
         "is damaged"},
    };
    std::filesystem::create_directories(Folder());
    const std::string manifest = Folder() + "/" + CQvStudyStore::kManifestName;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shape);
        WriteRepeated(manifest, c.head, c.unit, c.tail, CQvStudyStore::kMaxManifestBytes);
        ASSERT_EQ(std::filesystem::file_size(manifest), CQvStudyStore::kMaxManifestBytes);
        int report[2] = {-1, -1};
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::close(report[0]);
            const long before = ResidentKiB();
            const rlim_t room = (static_cast<rlim_t>(MemoryKiB("VmSize:")) << 10) + (rlim_t{2} << 30);
            const rlimit limit = {room, room};
            ::setrlimit(RLIMIT_AS, &limit);
            auto store = MakeComObject<CQvStudyStore>();
            const HRESULT opened = store->Open(Folder());
            std::string text = std::to_string(before) + "\n" +
                               std::to_string(static_cast<std::uint32_t>(opened)) + "\n" +
                               LastError(store.Get());
            text.resize(std::min<std::size_t>(text.size(), 4096));
            const bool written =
                ::write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::_exit(written ? 0 : 1);
        }
        ::close(report[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t got = 0; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        ::close(report[0]);
        int status = 0;
        rusage usage{};
        ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
        const std::size_t first = text.find('\n');
        const std::size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
        ASSERT_NE(second, std::string::npos) << text;
        const long before = std::stol(text.substr(0, first));
        const std::string result = text.substr(first + 1, second - first - 1);
        const std::string message = text.substr(second + 1);
        EXPECT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
        EXPECT_EQ(result, std::to_string(static_cast<std::uint32_t>(c.opens))) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_GT(before, 0) << "the child's resident memory could not be read";
        EXPECT_LT(usage.ru_maxrss - before, 384L * 1024)
            << "peak resident memory in KiB: " << usage.ru_maxrss << ", of which " << before
            << " before the open; " << message;
    }
}

// Infinity and NaN have no text a reader takes: they are refused when set, never written.
TEST_F(StudyStoreTest, ANumberNoReaderTakesIsRefusedWhenSet)
{
    auto store = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(store->Create(Folder()), S_OK);
    const float infinity = std::numeric_limits<float>::infinity();
    EXPECT_EQ(store->SetValue("Gain", Variant(infinity)), E_INVALIDARG);
    EXPECT_EQ(store->SetValue("Gain", Variant(std::nan(""))), E_INVALIDARG);
    EXPECT_EQ(store->SetValue("Gains", RealArray({1.0, -HUGE_VAL})), E_INVALIDARG);
    ComPtr<IQvPatient> patient;
    store->GetPatient(patient.Put());
    EXPECT_EQ(patient->SetValue("Weight", Variant(infinity)), E_INVALIDARG);
    ComPtr<IQvEpochDefinitionList> definitions;
    store->GetEpochDefinitions(definitions.Put());
    ComPtr<IQvEpochDefinition> definition;
    definitions->CreateDefinition(definition.Put());
    EXPECT_EQ(definition->SetEpochValue(0, infinity), E_INVALIDARG);
    EXPECT_EQ(store->SetValue("Gain", Variant(std::numeric_limits<float>::max())), S_OK);
    ASSERT_EQ(store->Save(), S_OK);
    store.Reset();
    auto reopened = MakeComObject<CQvStudyStore>();
    EXPECT_EQ(reopened->Open(Folder()), S_OK);
}

namespace
{
// Of the study that JournalDamageCase makes: its values, channel, scorer and user events, as one line.
std::string JournalSummary(IQvStudyStore* store)
{
    std::string line;
    for (const char* name : {"Device", "Later"})
    {
        Variant value;
        store->GetValue(name, &value);
        line += std::string(name) + "=" + (value.Type() == VT_BSTR ? value.Text() : "") + " ";
    }
    const ComPtr<IQvStoredChannel> channel = ChannelAt(store, 1);
    std::string name, scorer;
    channel->GetName(&name);
    FirstScoring(store)->GetText("Scorer", &scorer);
    line += name + "(" + std::to_string(ReadAll(channel.Get()).size()) + ") " + scorer + " events:";
    ComPtr<IQvStudyList> events;
    store->GetUserEvents(events.Put());
    for (std::int32_t i = 1; i <= Count(events.Get()); ++i)
    {
        ComPtr<IUnknown> item;
        events->Item(Variant(i), item.Put());
        Variant text;
        QueryAs<IQvStudyRecord>(item.Get())->GetValue("Text", &text);
        line += " " + text.ToText();
    }
    return line;
}

// What of the journal is kept in its copy, in the order of the offsets the pieces were cut at.
std::string KeptJournalBytes(const std::string& folder)
{
    std::map<long long, std::string> kept;
    for (const KeptPiece& piece : KeptPieces(folder + "/" + CQvStudyStore::kJournalName + ".cut"))
        kept[piece.from] = piece.bytes;
    std::string all;
    for (const auto& [offset, bytes] : kept)
        all += bytes;
    return all;
}
} // namespace

// One damaged journal entry, damaged part of an entry or run of stray bytes costs only itself: an intact
// entry after it replays, the entry's other parts are taken, and the next save keeps the bytes that were
// not replayed beside the journal before it empties it, so that save and reopen lose nothing readable.
TEST_F(StudyStoreTest, JournalDamageCostsOnlyItselfAndASaveKeepsWhatWasNotReplayed)
{
    const std::string journal = Folder() + "/" + CQvStudyStore::kJournalName;
    const std::string all = "Device=amp Later=yes C3(4) ab events: A";
    // The second entry holds the study's values whole, the first's among them.
    const std::string lost = "Device=amp Later=yes EEG(4)  events:";
    struct Case
    {
        const char* what;
        // The damaged journal and the bytes of it that are not replayed, from its two entries.
        std::function<std::pair<std::string, std::string>(const std::string&, const std::string&)> damage;
        std::string expected; // JournalSummary
    };
    const auto inFirst = [](const char* from, const char* to)
    {
        return [from, to](const std::string& first, const std::string& second)
        {
            const std::string damaged = std::regex_replace(first, std::regex(from), to);
            EXPECT_NE(damaged, first) << from;
            return std::pair{damaged + second, damaged};
        };
    };
    const Case cases[] = {
        {"an entry that is not well-formed", inFirst("<USEREVENTS>", "<USER#EVENTS>"), lost},
        {"stray bytes between entries",
         [](const std::string& first, const std::string& second) {
             return std::pair{first + "12 stray\n" + second, std::string("12 stray\n")};
         },
         all},
        {"a scoring the entry names that is not there", inFirst("<SCORING at=\"1\"", "<SCORING at=\"9\""),
         "Device=amp Later=yes C3(4)  events: A"},
        {"a channel's description", inFirst("rate=\"200\"", "rate=\"2O0\""),
         "Device=amp Later=yes EEG(4) ab events: A"},
        {"a length that takes in the next entry",
         [](const std::string& first, const std::string& second)
         {
             // The first entry's frame ends exactly on the second's last line feed.
             const std::string body = first.substr(first.find('\n'));
             const std::string length = std::to_string(body.size() + second.size() - 2);
             const std::string damaged = length + body;
             EXPECT_EQ(std::stoul(length) + length.size() + 2, damaged.size() + second.size());
             return std::pair{damaged + second, damaged};
         },
         lost},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Folder());
        std::string first, second;
        {
            auto store = MakeComObject<CQvStudyStore>();
            const ComPtr<IQvStoredChannel> channel = CreateWithChannel(store.Get(), Folder());
            ASSERT_TRUE(channel);
            channel->SetName("EEG");
            channel->SetSampleRate(200);
            ASSERT_EQ(WriteFloats(channel.Get(), {1, 2, 3, 4}), S_OK);
            ASSERT_EQ(store->Save(), S_OK);
            // One entry of several parts, then one of a single value.
            store->SetValue("Device", Variant("amp"));
            channel->SetName("C3");
            FirstScoring(store.Get())->SetText("Scorer", "ab");
            ComPtr<IQvStudyList> events;
            store->GetUserEvents(events.Put());
            AddRecord(events.Get())->SetValue("Text", Variant("A"));
            ASSERT_EQ(store->Commit(), S_OK);
            first = ReadWholeFile(journal);
            store->SetValue("Later", Variant("yes"));
            ASSERT_EQ(store->Commit(), S_OK);
            second = ReadWholeFile(journal).substr(first.size());
        }
        const auto [damaged, unread] = c.damage(first, second);
        ASSERT_TRUE(WriteFileAtomic(journal, damaged));
        const auto before = FolderContent(Folder());
        {
            auto store = MakeComObject<CQvStudyStore>();
            ASSERT_EQ(store->Open(Folder()), S_FALSE);
            EXPECT_EQ(JournalSummary(store.Get()), c.expected);
            EXPECT_EQ(FolderContent(Folder()), before) << "opening changes no file";
            EXPECT_EQ(store->Save(), S_FALSE) << "the save says it kept what was not replayed";
            std::string error;
            store->GetLastError(&error);
            EXPECT_NE(error.find(journal + ".cut\""), std::string::npos) << error;
        }
        EXPECT_EQ(KeptJournalBytes(Folder()), unread);
        EXPECT_EQ(std::filesystem::file_size(journal), 0u);
        auto reopened = MakeComObject<CQvStudyStore>();
        std::string error;
        const HRESULT opened = reopened->Open(Folder());
        reopened->GetLastError(&error);
        EXPECT_EQ(opened, S_OK) << error;
        EXPECT_EQ(JournalSummary(reopened.Get()), c.expected);
    }
}

// Whatever single byte of the journal is damaged, and wherever a damaged length ends, every entry whose own
// bytes (length line, entry and line feed) are intact replays: resynchronisation finds each of them. An entry
// whose line feed is damaged does not (it may have been cut there), and the bytes skipped up to the next
// entry are skipped in one piece: a damaged line feed that reads as a digit ("7219") starts no entry.
TEST_F(StudyStoreTest, EveryIntactJournalEntryAfterADamagedOneReplays)
{
    const std::string journal = Folder() + "/" + CQvStudyStore::kJournalName;
    // Four entries, each of one part of its own: which of them replayed is seen part by part.
    std::vector<std::size_t> ends;
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(Folder()), S_OK);
        const auto commit = [&]
        {
            ASSERT_EQ(store->Commit(), S_OK);
            ends.push_back(std::filesystem::file_size(journal));
        };
        store->SetValue("Device", Variant("amp"));
        commit();
        ComPtr<IQvPatient> patient;
        store->GetPatient(patient.Put());
        patient->SetValue("Surname", Variant("Ode"));
        commit();
        FirstScoring(store.Get())->SetText("Scorer", "ab");
        commit();
        ComPtr<IQvStudyList> events;
        store->GetUserEvents(events.Put());
        AddRecord(events.Get())->SetValue("Text", Variant("Arousal"));
        commit();
    }
    const std::string intact = ReadWholeFile(journal);
    ASSERT_EQ(intact.size(), ends.back());
    // Of each entry, whether what it wrote is there.
    const auto replayed = [](IQvStudyStore* store)
    {
        Variant device, surname, text;
        store->GetValue("Device", &device);
        ComPtr<IQvPatient> patient;
        store->GetPatient(patient.Put());
        patient->GetValue("Surname", &surname);
        std::string scorer;
        FirstScoring(store)->GetText("Scorer", &scorer);
        ComPtr<IQvStudyList> events;
        store->GetUserEvents(events.Put());
        ComPtr<IUnknown> item;
        if (Count(events.Get()) == 1 && SUCCEEDED(events->Item(Variant(std::int32_t{1}), item.Put())))
            QueryAs<IQvStudyRecord>(item.Get())->GetValue("Text", &text);
        return std::vector<bool>{device == Variant("amp"), surname == Variant("Ode"), scorer == "ab",
                                 text == Variant("Arousal")};
    };
    // Each damaged journal with the entry whose bytes were damaged, and whether that was its line feed.
    struct Damaged
    {
        std::string bytes;
        std::size_t lost;
        bool lineFeed;
    };
    std::vector<Damaged> journals;
    for (std::size_t at = 0; at < intact.size(); ++at)
        for (const char by : {'7', '\n', static_cast<char>(intact[at] ^ 0x01)})
            if (by != intact[at])
            {
                std::string damaged = intact;
                damaged[at] = by;
                const auto lost =
                    static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), at) - ends.begin());
                journals.push_back({damaged, lost, at + 1 == ends[lost]});
            }
    // The first entry's length made to end exactly on the line feed after the second's or the third's length.
    const std::size_t firstLine = intact.find('\n');
    for (const std::size_t next : {ends[0], ends[1]})
    {
        const std::size_t line = intact.find('\n', next);
        journals.push_back({std::to_string(line - firstLine - 1) + intact.substr(firstLine), 0, false});
    }
    int failures = 0;
    int lineFeeds = 0;
    for (const auto& [damaged, lost, lineFeed] : journals)
    {
        home.WriteFile("studies/night/" + std::string(CQvStudyStore::kJournalName), damaged);
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_TRUE(SUCCEEDED(store->Open(Folder())));
        const std::vector<bool> shown = replayed(store.Get());
        for (std::size_t entry = 0; entry < ends.size(); ++entry)
            if (entry != lost && !shown[entry] && ++failures <= 5)
                ADD_FAILURE() << "entry " << entry + 1 << " is intact and not replayed from:\n" << damaged;
        if (!lineFeed)
            continue;
        ++lineFeeds;
        if (shown[lost] && ++failures <= 5)
            ADD_FAILURE() << "entry " << lost + 1 << " replayed without its line feed from:\n" << damaged;
        if (lost + 1 == ends.size())
            continue;
        const std::size_t start = lost == 0 ? 0 : ends[lost - 1];
        const std::string error = LastError(store.Get());
        const std::string skipped = "the " + std::to_string(ends[lost] - start) + " bytes at offset " +
                                    std::to_string(start) + " are not an entry and are skipped";
        const bool onePiece = error.find(skipped) != std::string::npos &&
                              error.find("are skipped") == error.rfind("are skipped");
        if (!onePiece && ++failures <= 5)
            ADD_FAILURE() << "entry " << lost + 1 << " is not skipped in one piece up to the next:\n"
                          << error << "\nfrom:\n"
                          << damaged;
    }
    EXPECT_EQ(lineFeeds, 2 * static_cast<int>(ends.size())) << "each entry's line feed, damaged two ways";
    EXPECT_EQ(failures, 0);
}

// After a lost entry, a later entry's list item that followed the lost one's is refused, never put in
// another item's place: neither the user events nor a scoring's events are doubled.
TEST_F(StudyStoreTest, AListItemAfterALostEntryNeverTakesAnotherItemsPlace)
{
    const std::string journal = Folder() + "/" + CQvStudyStore::kJournalName;
    const std::function<ComPtr<IQvStudyList>(IQvStudyStore*)> lists[] = {[](IQvStudyStore* s)
                                                                         {
                                                                             ComPtr<IQvStudyList> events;
                                                                             s->GetUserEvents(events.Put());
                                                                             return events;
                                                                         },
                                                                         [](IQvStudyStore* s)
                                                                         {
                                                                             ComPtr<IQvStudyList> events;
                                                                             FirstScoring(s)->GetScoredEvents(
                                                                                 events.Put());
                                                                             return events;
                                                                         }};
    const auto texts = [](IQvStudyList* list)
    {
        std::string line;
        for (std::int32_t i = 1; i <= Count(list); ++i)
        {
            ComPtr<IUnknown> item;
            list->Item(Variant(i), item.Put());
            Variant text;
            QueryAs<IQvStudyRecord>(item.Get())->GetValue("Text", &text);
            line += text.ToText() + ";";
        }
        return line;
    };
    for (const auto& listOf : lists)
    {
        std::filesystem::remove_all(Folder());
        std::string lost;
        {
            auto store = MakeComObject<CQvStudyStore>();
            ASSERT_EQ(store->Create(Folder()), S_OK);
            const ComPtr<IQvStudyList> list = listOf(store.Get());
            AddRecord(list.Get())->SetValue("Text", Variant("Arousal 00:40"));
            ASSERT_EQ(store->Save(), S_OK);
            AddRecord(list.Get())->SetValue("Text", Variant("Apnea 01:10"));
            ASSERT_EQ(store->Commit(), S_OK);
            lost = ReadWholeFile(journal);
            const ComPtr<IQvStudyRecord> later = AddRecord(list.Get());
            later->SetValue("Text", Variant("Apnea 01:12"));
            ASSERT_EQ(store->Commit(), S_OK);
            later->SetValue("Text", Variant("Apnea 01:12 edited"));
            ASSERT_EQ(store->Commit(), S_OK);
        }
        // The first entry is lost.
        std::string entries = ReadWholeFile(journal);
        entries.replace(entries.find("<ITEM"), 5, "<IT#M");
        ASSERT_TRUE(WriteFileAtomic(journal, entries));
        auto reopened = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(reopened->Open(Folder()), S_FALSE);
        std::string error;
        reopened->GetLastError(&error);
        EXPECT_NE(error.find("names item 3 of a list of 1"), std::string::npos) << error;
        EXPECT_EQ(texts(listOf(reopened.Get()).Get()), "Arousal 00:40;");
    }
}

// An entry larger than the reader takes is refused at Commit, and nothing is written.
TEST_F(StudyStoreTest, ACommitLargerThanTheReaderTakesIsRefusedAndWritesNothing)
{
    const std::string journal = Folder() + "/" + CQvStudyStore::kJournalName;
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(Folder()), S_OK);
        store->AddRecordedSeconds(30);
        ASSERT_EQ(store->Commit(), S_OK);
        const std::string before = ReadWholeFile(journal);
        store->SetValue("Trace", Variant(std::string((64u << 20) + 1, 'a')));
        EXPECT_EQ(store->Commit(), E_FAIL);
        std::string error;
        store->GetLastError(&error);
        EXPECT_NE(error.find("larger than the 67108864 bytes a journal entry may hold"), std::string::npos)
            << error.substr(0, 300);
        EXPECT_EQ(ReadWholeFile(journal), before);
    }
    auto reopened = MakeComObject<CQvStudyStore>();
    EXPECT_EQ(reopened->Open(Folder()), S_OK);
    std::int32_t seconds = 0;
    reopened->GetRecordedSeconds(&seconds);
    EXPECT_EQ(seconds, 30);
}
