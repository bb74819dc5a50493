/*
 * Checks that trend graphs read back, request and edit what a study on disk holds. The fixture
 * writes a night of 600 seconds through one store object, saves it, and opens the folder again
 * through a second one; the tests then load a layout or look up channels against that second
 * object. The recorded values are formulas of their sample or epoch number, so a wrong offset,
 * field or rate shows up as a wrong number. The order matters: save before open, and open before a
 * layout is loaded.
 */
#include "components/studystore/QvStudyStore.h"
#include "platform/com/ClassRegistry.h"
#include "recording/Study.h"
#include "tests/components/StoredStudy.h"
#include "tests/testmain/TempHome.h"
#include "tests/trends/TrendTestSupport.h"
#include "trends/ChannelTrendHelpers.h"
#include "trends/EpochTrendHelpers.h"
#include "trends/EventTrendHelper.h"
#include "trends/StageTrendHelpers.h"
#include "trends/TrendBar.h"
#include "trends/TrendLayout.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace
{
constexpr int kEpochs = 20;
constexpr int kSeconds = kEpochs * 30;

// A summary field's value that tells epoch and field apart.
std::int16_t FieldValue(int epoch, int position)
{
    // Unique as long as positions stay below 100: epoch 18, position 24 gives 1824. The last
    // epoch, 19, gives values from 1900 up, well inside 16 bits.
    return static_cast<std::int16_t>(epoch * 100 + position);
}

// One night recorded into the real study store, saved, and opened again as the trend view would find it:
// a line channel "Flow" (2 Hz, sample i is i / 2), a stepped channel "Position" (1 Hz, steps 0 to 4 in
// turn), scored events, a stage byte per epoch (stage e % 5, light on in even epochs) and an epoch summary
// record per epoch as the study writer fills them.
class RecordedStudyTrendTest : public ::testing::Test
{
protected:
    RecordedStudyTrendTest()
    {
        RegisterStudyStore(registry);
        Record();
        EXPECT_EQ(study->Open(folder), S_OK);
    }

    // A separate void function because ASSERT_EQ returns from the function it stands in, which a
    // constructor does not allow. A failed assertion ends only Record; the constructor still goes
    // on to Open.
    void Record()
    {
        auto store = MakeComObject<CQvStudyStore>();
        ASSERT_EQ(store->Create(folder), S_OK);
        store->SetScoreType("CHILD");
        store->SetValue("StagingMode", Variant("RAK"));
        ComPtr<IQvChannelList> channels;
        store->GetChannels(channels.Put());
        AddStoredChannel(channels.Get(), "Flow", 2, 2, kSeconds, [](int i) { return i / 2.0f; });
        AddStoredChannel(channels.Get(), "Position", 3, 1, kSeconds,
                         [](int i) { return static_cast<float>(i % 5); });
        SafeArray* names = SafeArray::CreateVector(VT_BSTR, 0, 5);
        long at = 0;
        for (const std::string name : {"Right", "Back", "Left", "Front", "Upright"})
            names->PutElement({at++}, &name);
        // Position was added second and 2 selects it. A name's place in the array is its step
        // number, so step 4 is Upright.
        ChannelAt(store.Get(), 2)->SetStepNames(Variant::Array(names));

        const ComPtr<IQvScoring> scoring = FirstScoring(store.Get());
        ComPtr<IQvStudyList> events;
        scoring->GetScoredEvents(events.Put());
        // Type, start and end in seconds. Types 1 and 3 are found by the layout's event graph 60
        // and type 30 by its graph 30, while type 12 must show up in neither. The last event runs
        // 20 seconds past the end of the night.
        for (const auto& [type, start, end] : {std::tuple{1, 35.0, 45.0}, std::tuple{30, 100.0, 110.5},
                                               std::tuple{12, 200.0, 203.0}, std::tuple{3, 590.0, 620.0}})
        {
            ComPtr<IUnknown> item;
            events->CreateItem(item.Put());
            const ComPtr<IQvStudyRecord> event = QueryAs<IQvStudyRecord>(item.Get());
            event->SetValue("Type", Variant(std::int32_t{type}));
            event->SetValue("Start", Variant(start));
            event->SetValue("End", Variant(end));
            events->Add(item.Get());
        }
        ComPtr<IQvEpochFlags> stages;
        scoring->GetEpochFlags(stages.Put());
        // One byte holds both facts: the stage, 0 to 4, and the light flag. Epoch 2 gets stage 2
        // with the flag, epoch 3 gets stage 3 alone.
        for (int epoch = 0; epoch < kEpochs; ++epoch)
            stages->SetFlag(epoch,
                            static_cast<std::uint8_t>(epoch % 5 | (epoch % 2 ? 0 : CStudy::kLightFlag)));

        ComPtr<IQvStudyList> summaries;
        store->GetSummaryRecords(2, summaries.Put());
        for (int epoch = 0; epoch < kEpochs; ++epoch)
        {
            auto record = MakeComObject<CQvSummaryRecord>();
            for (const std::int32_t position : CStudy::kSummaryPositions)
                record->SetField(position, FieldValue(epoch, position));
            summaries->Add(record.Get());
        }
        ASSERT_EQ(store->Save(), S_OK);
    }

    // The cast to a reference throws std::bad_cast if the graph at this index is of another kind,
    // so it also checks what the layout made of the XML.
    template <class T> T& Graph(CTrendLayout& layout, int index)
    {
        return dynamic_cast<T&>(*layout.GetGraph(index));
    }

    // Declaration order counts: folder is built from home, and on destruction study is released
    // before registry and home go.
    TempHome home;
    const std::string folder = home.Path() + "studies/night";
    ClassRegistry registry;
    ComPtr<CQvStudyStore> study = MakeComObject<CQvStudyStore>();
};

// The tests address these graphs by index, from 0 for Flow to 14 for POS, so a graph inserted here
// shifts every index after it.
const char kEveryGraph[] = "<QVTREND><GRAPHS>"
                           "<GRAPH><TYPE>CHN</TYPE><ID>Flow</ID><UPPER>100</UPPER></GRAPH>"
                           "<GRAPH><TYPE>CHN</TYPE><ID>Position</ID></GRAPH>"
                           "<GRAPH><TYPE>EVT</TYPE><ID>60</ID></GRAPH>"
                           "<GRAPH><TYPE>EVT</TYPE><ID>30</ID></GRAPH>"
                           "<GRAPH><TYPE>HYP</TYPE></GRAPH>"
                           "<GRAPH><TYPE>LIGHT</TYPE></GRAPH>"
                           "<GRAPH><TYPE>EEG</TYPE></GRAPH>"
                           "<GRAPH><TYPE>EMG</TYPE></GRAPH>"
                           "<GRAPH><TYPE>REM</TYPE></GRAPH>"
                           "<GRAPH><TYPE>ALPHA_OCCIPITAL</TYPE></GRAPH>"
                           "<GRAPH><TYPE>DELTA_FRONTAL</TYPE></GRAPH>"
                           "<GRAPH><TYPE>CPAP</TYPE></GRAPH>"
                           "<GRAPH><TYPE>TCCO2</TYPE></GRAPH>"
                           "<GRAPH><TYPE>HR</TYPE></GRAPH>"
                           "<GRAPH><TYPE>POS</TYPE></GRAPH>"
                           "</GRAPHS></QVTREND>";
} // namespace

TOLVANE_THREADED_SUITE(RecordedStudyTrendTest);

TEST_F(RecordedStudyTrendTest, EveryGraphOfALayoutReadsWhatTheNightRecorded)
{
    CTrendLayout layout(nullptr, &registry);
    ASSERT_TRUE(layout.LoadFromXml(kEveryGraph, study, false, 1));
    ASSERT_EQ(layout.GetGraphCount(), 15);
    const float* values = nullptr;

    auto& flow = Graph<CLinearTrendHelper>(layout, 0);
    EXPECT_EQ(flow.GetSampleRate(), 2);
    EXPECT_EQ(flow.GetUnit(), "L/min");
    ASSERT_EQ(flow.GetValues(10, 2, &values), 4);
    EXPECT_THAT(Floats(values, 4), ElementsAre(10, 10.5, 11, 11.5));
    // Goes on at second 12, where the last read ended, and stops at second 600 although 700 is
    // asked for: 2 * 588 = 1176 values, the first being sample 24.
    ASSERT_EQ(flow.GetNewValues(kSeconds + 100, &values, nullptr), 2 * (kSeconds - 12))
        << "to the end of the night";
    EXPECT_EQ(values[0], 12);
    auto& position = Graph<CStepTrendHelper>(layout, 1);
    EXPECT_EQ(position.GetStepLabelCount(), 5);
    EXPECT_EQ(position.GetStepLabel(4), "Upright");
    ASSERT_EQ(position.GetValues(3, 4, &values), 4);
    EXPECT_THAT(Floats(values, 4), ElementsAre(3, 4, 0, 1));

    const double* pairs = nullptr;
    // The count is of numbers, two per event: start and length. The event from 590 to 620 keeps
    // its full 30 seconds.
    ASSERT_EQ(layout.GetGraph(2)->QueryEvents(0, kSeconds, &pairs), 4) << "types 1 and 3 of the apnea group";
    EXPECT_THAT(std::vector<double>(pairs, pairs + 4), ElementsAre(35, 10, 590, 30));
    ASSERT_EQ(layout.GetGraph(3)->QueryEvents(0, 60, &pairs), 0);
    ASSERT_EQ(layout.GetGraph(3)->QueryEvents(60, 60, &pairs), 2);
    EXPECT_THAT(std::vector<double>(pairs, pairs + 2), ElementsAre(100, 10.5));

    auto& hypnogram = Graph<CHypnogramTrendHelper>(layout, 4);
    EXPECT_EQ(hypnogram.GetAgeClass(), 1);
    EXPECT_EQ(hypnogram.GetStagingFlag(), 1);
    ASSERT_EQ(hypnogram.GetValues(0, 3600, &values), kEpochs);
    EXPECT_THAT(Floats(values, 6), ElementsAre(0, 1, 2, 3, 4, 0));
    ASSERT_EQ(layout.GetGraph(5)->GetValues(0, 120, &values), 4);
    EXPECT_THAT(Floats(values, 4), ElementsAre(1, 0, 1, 0));

    // Nine values per epoch, in field order 24, 22, 20, 18, 16, 10, 12, 14, 8; the first nine
    // belong to epoch 18.
    ASSERT_EQ(layout.GetGraph(6)->GetValues(30 * 18, 60, &values), 18) << "epochs 18 and 19";
    EXPECT_THAT(Floats(values, 9), ElementsAre(1824, 1822, 1820, 1818, 1816, 1810, 1812, 1814, 1808));

    struct Average
    {
        int index;
        int field;
    };
    for (const Average& a : {Average{7, 44}, Average{8, 42}, Average{9, 54}, Average{10, 56}, Average{11, 48},
                             Average{12, 46}, Average{13, 52}, Average{14, 58}})
    {
        // Seconds 60 to 119 are epochs 2 and 3; for graph 7, field 44, that means 244 and 344.
        ASSERT_EQ(layout.GetGraph(a.index)->GetValues(60, 60, &values), 2) << a.index;
        EXPECT_THAT(Floats(values, 2), ElementsAre(FieldValue(2, a.field), FieldValue(3, a.field)))
            << a.index;
    }
}

TEST_F(RecordedStudyTrendTest, AStoredChannelIsFoundByItsExactName)
{
    struct Case
    {
        const char* name;
        bool found;
    } cases[] = {{"Flow", true}, {"Position", true}, {"position", false}, {"Flo", false}, {"", false}};
    for (const Case& c : cases)
    {
        const ComPtr<IQvStoredChannel> channel = CTrendBar::FindStoredChannel(c.name, study.Get());
        ASSERT_EQ(channel != nullptr, c.found) << c.name;
        if (!channel)
            continue;
        BSTR name;
        channel->GetName(&name);
        EXPECT_EQ(name, c.name);
    }
    EXPECT_EQ(CTrendBar::FindStoredChannel("Flow", nullptr), nullptr);
}

TEST_F(RecordedStudyTrendTest, EditsOfTheViewReachTheStoredStudy)
{
    CTrendLayout layout(nullptr, &registry);
    ASSERT_TRUE(layout.LoadFromXml(kEveryGraph, study, false, 1));
    // Both ends are included: epochs 1 and 3 were dark, so the first five epochs are all lit
    // afterwards.
    Graph<CStageLightTrendHelper>(layout, 5).SetStageLight(true, 1, 3);
    // The range runs past the last epoch, 19, so only 18 and 19 change and 17 keeps 1758.
    Graph<CPositionTrendHelper>(layout, 14).SetPosition(4, 18, 25);
    ASSERT_EQ(study->Save(), S_OK);

    // A fresh store object proves that the edits were saved and not just held in memory.
    auto reopened = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(reopened->Open(folder), S_OK);
    CTrendLayout again(nullptr, &registry);
    ASSERT_TRUE(again.LoadFromXml(kEveryGraph, reopened, false, 1));
    const float* values = nullptr;
    ASSERT_EQ(again.GetGraph(5)->GetValues(0, 150, &values), 5);
    EXPECT_THAT(Floats(values, 5), ElementsAre(1, 1, 1, 1, 1));
    ASSERT_EQ(again.GetGraph(4)->GetValues(0, 150, &values), 5);
    EXPECT_THAT(Floats(values, 5), ElementsAre(0, 1, 2, 3, 4)) << "the stages stay";
    ASSERT_EQ(again.GetGraph(14)->GetValues(30 * 17, 90, &values), 3);
    EXPECT_THAT(Floats(values, 3), ElementsAre(FieldValue(17, 58), 4, 4));
}

TEST_F(RecordedStudyTrendTest, AReaderThreadOpensTheStudyAgainAndPostsTheSamples)
{
    // Declared before the layout so that it outlives the graphs that post to it.
    TrendResultLog window;
    CTrendLayout layout(nullptr, &registry);
    ASSERT_TRUE(layout.LoadFromXml(kEveryGraph, study, false, 1));
    for (int i = 0; i < 2; ++i)
        layout.GetGraph(i)->SetTargetWindow(window.GetSafeHwnd());
    layout.GetGraph(0)->RequestData(1, true, 300, 0);
    layout.GetGraph(1)->RequestData(2, true, kSeconds + 30, 0);
    ASSERT_TRUE(window.WaitFor(2));
    // Two readers run at once and may finish in either order, so the code of the request tells the
    // results apart.
    for (const auto& result : window.results)
    {
        const std::vector<float> samples = TrendResultLog::Values(*result);
        if (result->code == 1)
        {
            ASSERT_EQ(samples.size(), 600u);
            EXPECT_EQ(samples.back(), 299.5f);
        }
        else
        {
            ASSERT_EQ(samples.size(), static_cast<std::size_t>(kSeconds)) << "as far as the night goes";
            EXPECT_EQ(samples[7], 2);
        }
    }
}
