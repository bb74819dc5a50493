/*
 * Tests the helpers that supply trend graphs with values, using fake COM study objects in place of
 * a real study. Values leave a helper in three ways: GetNewValues continues from the next unread
 * epoch, GetValues reads a window of time, and RequestData posts a result to the target window,
 * which arrives once FlushPosted runs. The shared FakeCalls object logs calls and makes chosen
 * ones fail, while TrendResultLog collects the results. Pointers handed out mostly lead into the
 * helper's own memory, so values are checked before its next read. An epoch is 30 long throughout,
 * so time 600 is the start of epoch 20.
 */
#include "tests/fakes/FakeStudyStore.h"
#include "tests/trends/TrendTestSupport.h"
#include "trends/EpochTrendHelpers.h"
#include "trends/EventTrendHelper.h"
#include "trends/StageTrendHelpers.h"

#include <gmock/gmock.h>

#include <functional>

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{
// Markers for output pointers. The address is not null and is never read, so a test can tell an
// output left alone from one set to null.
const float* const kUntouched = reinterpret_cast<const float*>(0x1);
const double* const kUntouchedPairs = reinterpret_cast<const double*>(0x1);

// A summary list of `count` records; record field `position` of epoch e holds value(e, position).
ComPtr<FakeQvStudyList> Summaries(const std::shared_ptr<FakeCalls>& calls, int count,
                                  const std::function<std::int16_t(int, int)>& value)
{
    // The name becomes the prefix of the list's calls, which is how a later test can fail
    // SummaryRecords::Count.
    auto list = MakeComObject<FakeQvStudyList>(calls, "SummaryRecords");
    for (int epoch = 0; epoch < count; ++epoch)
    {
        auto record = MakeComObject<FakeQvSummaryRecord>(calls);
        // Fields sit at even positions, so 8 to 58 makes 26 values a record.
        for (int position = 8; position <= 58; position += 2)
            record->fields[position] = value(epoch, position);
        list->items.emplace_back(record.Get());
    }
    return list;
}

// Field value that tells epoch and field apart.
std::int16_t Coded(int epoch, int position)
{
    // Epoch 7 at position 24 gives 724. Positions stay below 100, so the two parts cannot mix, and
    // the result fits 16 bits up to epoch 327.
    return static_cast<std::int16_t>(epoch * 100 + position);
}

// Each test gets a call log and a result window of its own, so neither failures nor results carry
// over.
class TrendHelperTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeCalls> calls = std::make_shared<FakeCalls>();
    TrendResultLog window;
};
} // namespace

TEST_F(TrendHelperTest, AGraphWithoutASourceReadsNothingAndAnswersRequestsWithNoValues)
{
    struct Case
    {
        std::unique_ptr<CTrendHelper> helper;
        // Whether a request is answered by a posted result. The blank graph posts none, while
        // graphs with a null source post an empty one.
        bool posts;
    };
    std::vector<Case> cases;
    cases.push_back({std::make_unique<CTrendHelper>(TREND_KIND_BLANK, 2.5f), false});
    cases.push_back({std::make_unique<CEventTrendHelper>(12, 0x808080, 1, nullptr), true});
    cases.push_back({std::make_unique<CHypnogramTrendHelper>(nullptr, 1, 30, 0, 0, 0), true});
    cases.push_back({std::make_unique<CStageLightTrendHelper>(nullptr, 1, 30, 0xFF, 1), true});
    cases.push_back({std::make_unique<CSpectrumTrendHelper>(nullptr, 1, 30), true});
    cases.push_back({std::make_unique<CEMGTrendHelper>(nullptr, 1, 30, 20, 0xFF), true});
    cases.push_back({std::make_unique<CCPAPTrendHelper>(nullptr, 1, 30, 20, 0, 2, 0xFF), true});
    cases.push_back({std::make_unique<CPositionTrendHelper>(nullptr, 1, 30, 0xFF, 1), true});
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.helper->GetKind());
        CTrendHelper& helper = *c.helper;
        helper.SetTargetWindow(window.GetSafeHwnd());
        const float* values = kUntouched;
        const double* pairs = kUntouchedPairs;
        int first = -7;
        EXPECT_EQ(helper.GetNewValues(3600, &values, &first), 0);
        EXPECT_EQ(helper.GetValues(0, 3600, &values), 0);
        // With no source the output pointer has to stay as the caller set it, so callers must go
        // by the count and not by the pointer.
        EXPECT_EQ(values, kUntouched);
        EXPECT_EQ(helper.TakePendingEvents(0, &pairs) + helper.QueryEvents(0, 3600, &pairs), 0);
        // The request counts as successful even for the blank graph, which posts nothing.
        EXPECT_TRUE(helper.RequestData(4, true, 600, 9));
        FlushPosted();
        ASSERT_EQ(window.results.size(), c.posts ? 1u : 0u);
        if (c.posts)
        {
            EXPECT_EQ(window.results[0]->count, 0);
            EXPECT_EQ(window.results[0]->data, nullptr);
            EXPECT_EQ(window.results[0]->helper, &helper);
            EXPECT_EQ(window.results[0]->cookie, 9);
        }
        // Results point back to their helper and are counted per case, so they are dropped before
        // the next one.
        window.results.clear();
    }
    // The blank graph's first index says its (no) values continue the graph.
    int first = 5;
    CTrendHelper blank(TREND_KIND_BLANK, 1);
    EXPECT_EQ(blank.GetNewValues(60, nullptr, &first), 0);
    EXPECT_EQ(first, -1);
}

TEST_F(TrendHelperTest, ResultsCarryTheRequestAndSayWhoOwnsTheirValues)
{
    CTrendHelper helper(TREND_KIND_BLANK, 1);
    helper.SetTargetWindow(window.GetSafeHwnd());
    const float kept[] = {1.5f, 2.5f};
    auto owned = std::make_unique<float[]>(3);
    owned[2] = 7;
    const double pairs[] = {10, 30};
    // The cast names the overload that takes a plain pointer and leaves the values with the
    // sender. Passing the unique_ptr further down hands them to the receiver instead.
    helper.PostResult(11, 0, static_cast<const float*>(nullptr), 1);
    helper.PostResult(12, 2, kept, 2);
    helper.PostResult(13, 3, std::move(owned), 3);
    helper.PostEventResult(14, 2, pairs, 4);
    EXPECT_TRUE(window.results.empty()) << "results are posted, not sent";
    FlushPosted();
    ASSERT_EQ(window.results.size(), 4u);
    struct Expected
    {
        int code, count;
        bool owned, events;
    };
    const Expected expected[] = {
        {11, 0, false, false}, {12, 2, false, false}, {13, 3, true, false}, {14, 2, false, true}};
    for (std::size_t i = 0; i < 4; ++i)
    {
        const STrendDataResult& r = *window.results[i];
        EXPECT_EQ(r.code, expected[i].code);
        // Cookies were given as 1 to 4 in posting order, so this also checks that results arrive
        // in that order.
        EXPECT_EQ(r.cookie, static_cast<int>(i + 1));
        EXPECT_EQ(r.count, expected[i].count);
        EXPECT_EQ(r.receiverOwnsData, expected[i].owned);
        EXPECT_EQ(r.eventData, expected[i].events);
    }
    EXPECT_EQ(window.results[1]->data, kept);
    EXPECT_EQ(TrendResultLog::Values(*window.results[2])[2], 7.0f);
    // A fresh result is marked as event data, so a sender of plain values has to clear the mark.
    EXPECT_TRUE(STrendDataResult().eventData);
}

TEST_F(TrendHelperTest, AnEventGraphQueriesItsTypeOrItsGroupAndAcceptsTheSame)
{
    auto scoring = MakeComObject<FakeQvScoring>(calls);
    struct Case
    {
        int type;
        const char* queried;
        std::vector<int> accepted, refused;
    };
    // Types 60 to 63 stand for groups and are replaced by their members in the query. A group's
    // own number is then not accepted as a code: 60 takes 1, 2 and 3 but refuses 60. Other types,
    // such as 64 just above the groups and -1, stand for themselves.
    const Case cases[] = {
        {60, "1 2 3", {1, 2, 3}, {60, 4}},
        {61, "29 30 31", {29, 30, 31}, {61, 28, 32}},
        {62, "46 47 48", {46, 48}, {62, 49}},
        {63, "49 50 51", {49, 51}, {63, 48}},
        {12, "12", {12}, {13, 60}},
        {64, "64", {64}, {}},
        {-1, "-1", {-1}, {0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        CEventTrendHelper helper(c.type, 0, 1, scoring);
        calls->ClearLog();
        const double* pairs = nullptr;
        // The second argument is a length, while the study is asked with an end: 600 and 300
        // become 600 to 900.
        helper.QueryEvents(600, 300, &pairs);
        EXPECT_THAT(calls->Log(),
                    ElementsAre(std::string("IQvScoring::QueryEvents(600, 900, ") + c.queried + ")"));
        for (int code : c.accepted)
            EXPECT_TRUE(helper.AcceptsCode(code)) << code;
        for (int code : c.refused)
            EXPECT_FALSE(helper.AcceptsCode(code)) << code;
    }
    EXPECT_EQ(CEventTrendHelper(45, 0, 1, nullptr).GetDisplayName(), "Spindle");
    // Type 46 has no name of its own and gives a question mark, although it is a member of group
    // 62.
    EXPECT_EQ(CEventTrendHelper(46, 0, 1, nullptr).GetDisplayName(), "?");
    EXPECT_EQ(CEventTrendHelper(61, 0, 1, nullptr).GetDisplayName(), "General Hypopnea");
}

TEST_F(TrendHelperTest, AnEventGraphHandsOutTheStartAndDurationOfWholeEventRecords)
{
    auto scoring = MakeComObject<FakeQvScoring>(calls);
    CEventTrendHelper helper(12, 0, 1, scoring);
    helper.SetTargetWindow(window.GetSafeHwnd());
    // Two records of eight values (position, type, start, duration, ...) and one value too many.
    scoring->eventReply = {1, 12, 30.5, 10, 0, 0, 0, 0, 2, 12, 95, 4.25, 0, 0, 0, 0, 99};
    const double* pairs = nullptr;
    // The count is of values and not of events: two events give 4.
    ASSERT_EQ(helper.QueryEvents(0, 3600, &pairs), 4);
    EXPECT_THAT(std::vector<double>(pairs, pairs + 4), ElementsAre(30.5, 10, 95, 4.25));

    // A failed query hands out nothing and keeps the earlier array.
    const double* earlier = pairs;
    calls->Fail("IQvScoring::QueryEvents");
    EXPECT_EQ(helper.QueryEvents(0, 3600, &pairs), 0);
    EXPECT_EQ(pairs, nullptr);
    // The output is null after the failure, yet the array handed out before must still be
    // readable, so a failed query may not free or overwrite it.
    EXPECT_EQ(earlier[2], 95);
    calls->ClearFailures();

    // Requests ask for everything up to their time, then for what followed the previous one.
    calls->ClearLog();
    helper.RequestData(1, true, 600, 0);
    FlushPosted();
    ASSERT_EQ(window.results.size(), 1u);
    EXPECT_TRUE(window.results[0]->eventData);
    EXPECT_FALSE(window.results[0]->receiverOwnsData);
    EXPECT_EQ(window.results[0]->count, 4);
    EXPECT_EQ(static_cast<const double*>(window.results[0]->data)[3], 4.25);
    scoring->eventReply.clear();
    // Without a reset the query starts where the last request ended. The log below shows 0 to 600
    // and then 600 to 900.
    helper.RequestData(1, false, 900, 0);
    FlushPosted();
    ASSERT_EQ(window.results.size(), 2u);
    // An empty reply is still posted, with a count of 0 and no data, so the receiver gets an
    // answer to its request.
    EXPECT_EQ(window.results[1]->count, 0);
    EXPECT_EQ(window.results[1]->data, nullptr);
    EXPECT_THAT(calls->Log(),
                ElementsAre("IQvScoring::QueryEvents(0, 600, 12)", "IQvScoring::QueryEvents(600, 900, 12)"));
}

TEST_F(TrendHelperTest, EventsGivenAndQueuedCollectUntilTheyAreTakenWholeAndInOrder)
{
    CEventTrendHelper helper(12, 0, 1, nullptr);
    std::vector<double> taken;
    EXPECT_EQ(helper.TakeAddedEvents(&taken), 0);
    for (int i = 0; i < 151; ++i)
    {
        helper.AddEvent(i, 0.5);
        // The 150th event still fits the first capacity, and the 151st is the one that doubles it.
        if (i == 149)
        {
            EXPECT_EQ(helper.GetAddedCapacity(), CEventTrendHelper::kFirstAddedCapacity);
        }
    }
    EXPECT_EQ(helper.GetAddedCapacity(), 2 * CEventTrendHelper::kFirstAddedCapacity);
    // This count is of events, while the vector gets two values for each: 151 events and 302
    // values.
    ASSERT_EQ(helper.TakeAddedEvents(&taken), 151);
    ASSERT_EQ(taken.size(), 302u);
    for (int i = 0; i < 151; ++i)
        ASSERT_EQ(taken[2 * static_cast<std::size_t>(i)], i);
    EXPECT_EQ(helper.TakeAddedEvents(&taken), 0) << "the helper is empty after a take";
    helper.AddEvent(7, 1);
    // Taking the events also gives up the grown array, so collecting starts again at the first
    // capacity.
    EXPECT_EQ(helper.GetAddedCapacity(), CEventTrendHelper::kFirstAddedCapacity);

    const double* pairs = kUntouchedPairs;
    EXPECT_EQ(helper.TakePendingEvents(0, &pairs), 0);
    // With nothing pending the pointer is set to null and does not keep the marker.
    EXPECT_EQ(pairs, nullptr);
    helper.QueueLiveEvent(10, 5);  // 10 .. 15
    helper.QueueLiveEvent(20, 5);  // 20 .. 25
    helper.QueueLiveEvent(40, 10); // 40 .. 50
    // The span runs from 14 to 24. It overlaps 10 to 15 at its start and 20 to 25 at its end, and
    // an overlap is enough to remove an event whole. The one from 40 to 50 stays.
    helper.RemovePendingEvents(14, 10);
    ASSERT_EQ(helper.TakePendingEvents(0, &pairs), 2);
    EXPECT_THAT(std::vector<double>(pairs, pairs + 2), ElementsAre(40, 10));
    // Taking the pending events empties the queue, so the same event is not handed out twice.
    EXPECT_EQ(helper.TakePendingEvents(0, &pairs), 0);
}

TEST_F(TrendHelperTest, StageGraphsShowTheStageBitsAndTheLightBitOfEachEpoch)
{
    auto flags = MakeComObject<FakeQvEpochFlags>(calls);
    // Every epoch has stage 3 in the low bits, and the odd ones have the light bit 0x80 as well.
    // Each graph must pick out its own part of the byte.
    for (int epoch = 0; epoch < 100; ++epoch)
        flags->flags[epoch] = static_cast<std::uint8_t>(epoch % 2 ? 0x83 : 0x03);
    CHypnogramTrendHelper hypnogram(flags, 1, 30, 0, 0, 0);
    CStageLightTrendHelper light(flags, 1, 30, 0xFF, 1);
    const float* values = nullptr;
    ASSERT_EQ(hypnogram.GetValues(0, 3600, &values), 100) << "120 epochs asked, 100 scored";
    // Reading a window also moves the next epoch to just behind the last value read.
    EXPECT_EQ(hypnogram.GetNextEpoch(), 100);
    EXPECT_THAT(Floats(values, 2), ElementsAre(3, 3));
    // Start 30 is epoch 1 and a length of 90 covers three epochs, so the values are for 1, 2 and
    // 3.
    ASSERT_EQ(light.GetValues(30, 90, &values), 3);
    EXPECT_THAT(Floats(values, 3), ElementsAre(1, 0, 1));
    EXPECT_EQ(light.GetNextEpoch(), 4);

    // Excerpts belong to the caller and stop at the last scored epoch.
    std::vector<float> stages;
    // Five stages from epoch 98 are asked for, but 99 is the last one scored, which leaves two. A
    // start beyond the end gives 0.
    EXPECT_EQ(hypnogram.GetStageRange(98, 5, &stages), 2);
    EXPECT_THAT(stages, ElementsAre(3, 3));
    EXPECT_EQ(hypnogram.GetStageRange(120, 5, &stages), 0);

    // The last epoch is included: 10 to 12 are switched on and 13 alone is switched off. Epoch 11
    // had the light already and must keep it.
    light.SetStageLight(true, 10, 12);
    light.SetStageLight(false, 13, 13);
    // Epochs 9 and 14 lie just outside the ranges and keep their bytes. The stage 3 in the low
    // bits must survive every write.
    for (int epoch = 9; epoch <= 14; ++epoch)
        EXPECT_EQ(flags->flags[epoch], epoch == 9 || (epoch >= 10 && epoch <= 12) ? 0x83 : 0x03) << epoch;
}

TEST_F(TrendHelperTest, TheStageLightReadsNewEpochsUpToAFailedOneAndReportsWhereItWasMovedBack)
{
    auto flags = MakeComObject<FakeQvEpochFlags>(calls);
    flags->flags = {{0, 0x80}, {1, 0x01}, {2, 0x82}, {3, 0x80}};
    CStageLightTrendHelper light(flags, 1, 30, 0xFF, 0);
    const float* values = nullptr;
    int first = 0;
    // Time 95 covers three whole epochs, so the fourth is left for later. A first index of -1 says
    // that the values continue the earlier ones.
    ASSERT_EQ(light.GetNewValues(95, &values, &first), 3);
    EXPECT_THAT(Floats(values, 3), ElementsAre(1, 0, 1));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(light.GetNewValues(95, &values, &first), 0) << "nothing new";

    // This moves the next epoch back to 1, and the following read reports that index so the
    // receiver knows where to overwrite.
    light.NotifyEpochs(0, 1, 3);
    // The 2 makes the second call fail. Reading starts at epoch 1, so the failure hits epoch 2 and
    // one value is left.
    calls->Fail("IQvEpochFlags::GetFlag", E_FAIL, 2);
    ASSERT_EQ(light.GetNewValues(120, &values, &first), 1) << "epoch 2 cannot be read";
    EXPECT_EQ(first, 1);
    EXPECT_EQ(light.GetNextEpoch(), 2);
    // The rest, epochs 2 and 3, follows straight on from the last read, so the index is -1 again.
    ASSERT_EQ(light.GetNewValues(120, &values, &first), 2);
    EXPECT_EQ(first, -1);

    // A read that gives nothing keeps the mark for the values that come after it.
    light.NotifyEpochs(0, 0, 4);
    // The first call fails this time, so no value is read. The mark may be cleared only once
    // values are delivered, or the next read would look like a continuation.
    calls->Fail("IQvEpochFlags::GetFlag", E_FAIL, 1);
    EXPECT_EQ(light.GetNewValues(120, &values, &first), 0);
    ASSERT_EQ(light.GetNewValues(120, &values, &first), 4);
    EXPECT_EQ(first, 0);
}

TEST_F(TrendHelperTest, StageRequestsPostNewEpochsAndAMovedBackTimeAsANegativeCount)
{
    auto flags = MakeComObject<FakeQvEpochFlags>(calls);
    for (int epoch = 0; epoch < 40; ++epoch)
        flags->flags[epoch] = static_cast<std::uint8_t>(epoch % 6);
    CHypnogramTrendHelper hypnogram(flags, 1, 30, 0, 0, 0);
    hypnogram.SetTargetWindow(window.GetSafeHwnd());
    // A result's values are the helper's until its next read: each is looked at before the next request.
    const auto request = [&](bool reset, int upTo)
    {
        // Cleared first, so the result just posted is at index 0.
        window.results.clear();
        hypnogram.RequestData(1, reset, upTo, 0);
        FlushPosted();
        EXPECT_EQ(window.results.size(), 1u);
        return window.results.empty() ? std::vector<float>() : TrendResultLog::Values(*window.results[0]);
    };
    // Time 600 covers epochs 0 to 19. The next request goes on from 20 to 29 without asking for
    // the first ones again.
    EXPECT_EQ(request(true, 600).size(), 20u);
    const std::vector<float> next = request(false, 900);
    ASSERT_EQ(next.size(), 10u);
    // The stage is the epoch modulo 6, so epoch 20 has stage 2.
    EXPECT_EQ(next[0], 2.0f) << "epoch 20";
    EXPECT_EQ(request(false, 1500).size(), 10u) << "the study has no more";
    // The next epoch is 40 by now and time 600 is epoch 20. The result carries the difference, 20
    // minus 40, and no values.
    request(false, 600);
    EXPECT_EQ(window.results[0]->count, -20) << "back to epoch 20";
    EXPECT_EQ(window.results[0]->data, nullptr);
    calls->Fail("IQvEpochFlags::GetAllFlags");
    request(false, 900);
    // A failed read is still answered, with a count of 0, and the next epoch stays where it was so
    // that the read can be repeated.
    EXPECT_EQ(window.results[0]->count, 0);
    EXPECT_EQ(hypnogram.GetNextEpoch(), 20);
}

TEST_F(TrendHelperTest, SpectrumRowsHoldTheNineValuesInDisplayOrderAndZeroForAMissingRecord)
{
    auto list = Summaries(calls, 8, Coded);
    list->items[3] = nullptr; // a record the study does not give
    CSpectrumTrendHelper spectrum(list, 1, 30);
    const float* values = nullptr;
    EXPECT_EQ(spectrum.GetNewValues(0, &values, nullptr), 0) << "no epoch announced yet";
    SEpochValues record;
    record.m_epoch = 5;
    spectrum.SetLatestEpoch(record);
    // An older epoch arriving late must not lower the latest one, which stays at 5.
    record.m_epoch = 2;
    spectrum.SetLatestEpoch(record);
    EXPECT_EQ(spectrum.GetLatestEpoch(), 5);
    // Eight records of nine values make 72. The announcement only opens the read: records 6 and 7
    // come along although 5 was the latest, and the time of 0 sets no limit.
    ASSERT_EQ(spectrum.GetNewValues(0, &values, nullptr), 72) << "every record, not only those announced";
    // Epoch 0 codes to the bare position, so this row shows the order in which the fields are
    // placed.
    EXPECT_THAT(Floats(values, 9), ElementsAre(24, 22, 20, 18, 16, 10, 12, 14, 8));
    // Row 3 starts at index 27. The missing record keeps its place as zeros, so the rows after it
    // still match their epochs.
    EXPECT_THAT(Floats(values + 27, 9), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(values[9 * 7], 724);
    EXPECT_EQ(spectrum.GetNewValues(0, &values, nullptr), 0);

    // Time 150 is epoch 5. The length of 30 does not end the read, which gives three rows of nine
    // values.
    ASSERT_EQ(spectrum.GetValues(150, 30, &values), 27) << "epochs 5 to 7, to the last record";
    EXPECT_EQ(values[0], 524);
}

TEST_F(TrendHelperTest, SpectrumRequestsPostRowsUpToTheirTimeFromTheRowsOfTheWholeStudy)
{
    auto list = Summaries(calls, 50, Coded);
    CSpectrumTrendHelper spectrum(list, 1, 30);
    spectrum.SetTargetWindow(window.GetSafeHwnd());
    const auto request = [&](bool reset, int upTo)
    {
        window.results.clear();
        spectrum.RequestData(5, reset, upTo, 0);
        FlushPosted();
        // An empty vector means a result without values, and the single -1 means that nothing was
        // posted at all.
        return window.results.empty() ? std::vector<float>{-1} : TrendResultLog::Values(*window.results[0]);
    };
    // Twenty epochs of nine values make 180. The count is of values, so a receiver divides by nine
    // to get rows.
    EXPECT_EQ(request(true, 600).size(), 180u);
    const std::vector<float> next = request(false, 900);
    ASSERT_EQ(next.size(), 90u);
    EXPECT_EQ(next[0], 2024) << "row 20 starts with value 9";
    // Time 3000 would reach epoch 100, but the study ends after 50 records, which leaves 20 rows.
    EXPECT_EQ(request(false, 3000).size(), 180u) << "rows 30 to 49";
    EXPECT_TRUE(request(false, 3000).empty());
    // The reset makes the helper read the records again, so the failure reaches row 0. Four of its
    // values were already read, and they have to be dropped with the rest.
    calls->Fail("IQvSummaryRecord::GetField", E_FAIL, 5); // the first record's fifth value
    const std::vector<float> partly = request(true, 60);
    ASSERT_EQ(partly.size(), 18u);
    EXPECT_THAT(std::vector<float>(partly.begin(), partly.begin() + 9), Each(0.0f))
        << "nothing of a half-read row";
    EXPECT_EQ(partly[9], 124);
    calls->ClearFailures();
    window.results.clear();
    calls->Fail("SummaryRecords::Count");
    // Without a record count the request itself fails and posts nothing, unlike a stage request,
    // which answers a failed read with an empty result.
    EXPECT_FALSE(spectrum.RequestData(5, false, 3600, 0));
    FlushPosted();
    EXPECT_TRUE(window.results.empty());
}

TEST_F(TrendHelperTest, EachEpochGraphReadsItsOwnFieldOfTheSummaryRecords)
{
    auto list = Summaries(calls, 4, Coded);
    struct Case
    {
        std::unique_ptr<CSummaryTrendHelper> helper;
        int field;
    };
    // The cases are pushed one by one because a unique_ptr cannot be copied out of an initializer
    // list.
    std::vector<Case> cases;
    cases.push_back({std::make_unique<CREMTrendHelper>(list, 1, 30, 10, 0), 42});
    cases.push_back({std::make_unique<CEMGTrendHelper>(list, 1, 30, 20, 0), 44});
    cases.push_back({std::make_unique<CTcCO2TrendHelper>(list, 1, 30, 200, 0, 0, 0), 46});
    cases.push_back({std::make_unique<CCPAPTrendHelper>(list, 1, 30, 20, 0, 0, 0), 48});
    cases.push_back({std::make_unique<CHRTrendHelper>(list, 1, 30, 120, 20, 0, 0), 52});
    cases.push_back({std::make_unique<CAlphaTrendHelper>(list, 1, 30, 100, 0), 54});
    cases.push_back({std::make_unique<CDeltaTrendHelper>(list, 1, 30, 100, 0), 56});
    cases.push_back({std::make_unique<CPositionTrendHelper>(list, 1, 30, 0, 0), 58});
    for (const Case& c : cases)
    {
        const float* values = nullptr;
        // Start 30 with a length of 60 covers epochs 1 and 2, so field 42 gives 142 and 242.
        ASSERT_EQ(c.helper->GetValues(30, 60, &values), 2);
        EXPECT_THAT(Floats(values, 2), ElementsAre(100 + c.field, 200 + c.field)) << c.helper->GetKind();
        EXPECT_FALSE(c.helper->GetDisplayName().empty());
    }
}

TEST_F(TrendHelperTest, EpochAveragesReadOnlyAnnouncedEpochsAndReportWhereTheyWereMovedBack)
{
    auto list = Summaries(calls, 10, Coded);
    CEMGTrendHelper emg(list, 1, 30, 20, 0);
    const float* values = kUntouched;
    int first = 7;
    emg.NotifyEpochs(0, 0, 2);
    // Time 95 asks for epochs 0 to 2, but the announcement covers two epochs from 0. The helper
    // gives nothing and not the two it could read, and leaves both outputs alone.
    EXPECT_EQ(emg.GetNewValues(95, &values, &first), 0) << "epoch 2 not announced";
    EXPECT_EQ(values, kUntouched);
    EXPECT_EQ(first, 7);
    emg.NotifyEpochs(0, 0, 3);
    ASSERT_EQ(emg.GetNewValues(95, &values, &first), 3);
    EXPECT_THAT(Floats(values, 3), ElementsAre(44, 144, 244));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(emg.GetNextEpoch(), 3);

    emg.NotifyEpochs(0, 1, 5);
    EXPECT_EQ(emg.GetNextEpoch(), 1);
    // The limit is one past the last announced epoch: five epochs from 1 end at 5.
    EXPECT_EQ(emg.GetLimit(), 6);
    // Time 180 covers epochs 0 to 5, and reading starts again at 1, so five values come, the first
    // of them 144.
    ASSERT_EQ(emg.GetNewValues(180, &values, &first), 5);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(values[0], 144);
    // Epoch 6 is exactly the next one, so this extends the graph and does not move it back, and
    // the index is -1.
    emg.NotifyEpochs(0, 6, 2);
    ASSERT_EQ(emg.GetNewValues(240, &values, &first), 2);
    EXPECT_EQ(first, -1);

    // The position, TcCO2 and heart-rate graphs are never announced and read what the study holds.
    CPositionTrendHelper position(list, 3.5f, 30, 0xFF00, 1);
    CTcCO2TrendHelper tcco2(list, 1, 30, 200, 0, 0, 0);
    CHRTrendHelper heartRate(list, 1, 30, 120, 20, 0, 0);
    for (CSummaryTrendHelper* helper :
         std::initializer_list<CSummaryTrendHelper*>{&position, &tcco2, &heartRate})
    {
        // The call must have no effect on these three. The limit stays 0, and the read gives all
        // ten records although one epoch was named.
        helper->NotifyEpochs(0, 0, 1);
        EXPECT_EQ(helper->GetNewValues(3600, &values, &first), 10) << helper->GetKind();
        EXPECT_EQ(helper->GetLimit(), 0);
    }
    EXPECT_EQ(position.GetSummaryCount(), 10);
}

TEST_F(TrendHelperTest, EpochReadsStopAtAMissingRecordOrReadItAsZeroInAWindow)
{
    auto list = Summaries(calls, 8, Coded);
    list->items[4] = nullptr;
    CTcCO2TrendHelper tcco2(list, 1, 30, 200, 0, 0, 0);
    const float* values = nullptr;
    int first = 0;
    // Time 240 asks for eight epochs. Reading on stops before the missing record and leaves the
    // next epoch at 4, so it can be tried again.
    ASSERT_EQ(tcco2.GetNewValues(240, &values, &first), 4) << "epochs 0 to 3";
    EXPECT_EQ(tcco2.GetNextEpoch(), 4);
    ASSERT_EQ(tcco2.GetValues(60, 90, &values), 3) << "epochs 2 to 4";
    EXPECT_THAT(Floats(values, 3), ElementsAre(246, 346, 0));
    // The window read a zero for epoch 4 and moved past it, so the request below starts at 5 and
    // no longer stops at the gap.
    EXPECT_EQ(tcco2.GetNextEpoch(), 5);

    tcco2.SetTargetWindow(window.GetSafeHwnd());
    tcco2.RequestData(11, false, 300, 0);
    FlushPosted();
    ASSERT_EQ(window.results.size(), 1u);
    EXPECT_THAT(TrendResultLog::Values(*window.results[0]), ElementsAre(546, 646, 746)) << "epochs 5 to 7";
    tcco2.RequestData(11, false, 30, 0);
    FlushPosted();
    ASSERT_EQ(window.results.size(), 2u);
    // The request before left the next epoch at 8. Time 30 is epoch 1, and 1 minus 8 gives -7.
    EXPECT_EQ(window.results[1]->count, -7);
    EXPECT_EQ(window.results[1]->data, nullptr);
    EXPECT_EQ(tcco2.GetNextEpoch(), 1);
}

TEST_F(TrendHelperTest, ThePositionGraphWritesPositionsAndKeepsItsOwnSizeAndColour)
{
    auto list = MakeComObject<FakeQvStudyList>(calls, "SummaryRecords");
    std::vector<ComPtr<FakeQvSummaryRecord>> records;
    for (int epoch = 0; epoch < 6; ++epoch)
    {
        // The test holds on to the records itself so that it can look into their fields after the
        // write.
        records.push_back(MakeComObject<FakeQvSummaryRecord>(calls));
        list->items.emplace_back(records.back().Get());
    }
    CPositionTrendHelper position(list, 3.5f, 30, 0x00A000, 1);
    EXPECT_EQ(position.GetSize(), 3.5f);
    EXPECT_EQ(position.GetColour(), 0x00A000);
    EXPECT_EQ(position.GetGridFlag(), 1.0f);
    // Writes position 2 to epochs 4 to 7, the last one included. The list ends at epoch 5, and the
    // write has to stop there without touching other records.
    position.SetPosition(2, 4, 7);
    std::vector<int> written;
    for (const auto& record : records)
        written.push_back(record->fields[58]);
    EXPECT_THAT(written, ElementsAre(0, 0, 0, 0, 2, 2)) << "epoch 6 and 7 have no record";
}

TEST_F(TrendHelperTest, AGraphTakesOverTheSettingsItsKindKeepsAndOnlyFromItsOwnKindOrSource)
{
    CEMGTrendHelper emg(nullptr, 1, 30, 20, 0x01);
    // Settings can be copied between graphs without a source, since they belong to the helper and
    // not to the study.
    EXPECT_TRUE(emg.CopySettings(CEMGTrendHelper(nullptr, 4, 30, 50, 0x02)));
    EXPECT_EQ(emg.GetSize(), 4);
    EXPECT_EQ(emg.GetMax(), 50);
    EXPECT_EQ(emg.GetColour(), 0x02);
    EXPECT_FALSE(emg.CopySettings(CREMTrendHelper(nullptr, 9, 30, 10, 0x03)));
    // A refused copy must change nothing, so the size is still 4 and not the 9 of the other kind.
    EXPECT_EQ(emg.GetSize(), 4);

    CCPAPTrendHelper cpap(nullptr, 1, 30, 20, 0, 1, 0x01);
    cpap.CopySettings(CCPAPTrendHelper(nullptr, 2, 30, 25, 4, 5, 0x02));
    EXPECT_EQ(cpap.GetUpper(), 25);
    EXPECT_EQ(cpap.GetLower(), 4);
    EXPECT_EQ(cpap.GetGrid(), 5);
    CHRTrendHelper heartRate(nullptr, 1, 30, 120, 20, 1, 0x01);
    heartRate.CopySettings(CHRTrendHelper(nullptr, 2, 30, 150, 40, 5, 0x02));
    EXPECT_EQ(heartRate.GetUpper(), 150);
    EXPECT_EQ(heartRate.GetGrid(), 1) << "heart rate keeps its grid";

    CEventTrendHelper event(12, 0x01, 1, nullptr);
    // Two event graphs are of the same kind, but the type has to match as well: 12 refuses the
    // settings of 13.
    EXPECT_FALSE(event.CopySettings(CEventTrendHelper(13, 0x02, 2, nullptr)));
    EXPECT_TRUE(event.CopySettings(CEventTrendHelper(12, 0x03, 3, nullptr)));
    EXPECT_EQ(event.GetColour(), 0x03);
    EXPECT_EQ(event.GetSize(), 3);

    CStageLightTrendHelper light(nullptr, 1, 30, 0x01, 0);
    light.CopySettings(CStageLightTrendHelper(nullptr, 2, 30, 0x02, 1));
    EXPECT_EQ(light.GetGridFlag(), 1.0f);
    EXPECT_EQ(light.GetColour(), 0x02);
    CPositionTrendHelper position(nullptr, 1, 30, 0x01, 0);
    position.CopySettings(CPositionTrendHelper(nullptr, 6, 30, 0x02, 1));
    EXPECT_EQ(position.GetSize(), 6);
    EXPECT_EQ(position.GetGridFlag(), 1.0f);

    CTrendHelper blank(TREND_KIND_BLANK, 1);
    EXPECT_TRUE(blank.CopySettings(CTrendHelper(TREND_KIND_BLANK, 7)));
    EXPECT_EQ(blank.GetSize(), 7);
}
