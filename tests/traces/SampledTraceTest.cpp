/*
 * Checks how a sampled trace files blocks of samples in its ring by time, removes their offset,
 * and turns them into polylines, grid rows and texts. A test sets the pane values in m_links,
 * builds a trace over them and adds samples, then either reads the ring back or draws into a
 * RecordingDC and compares the recorded calls. The trace works on the pane values through
 * pointers, so later changes to m_links reach a trace already built. For a sweeping trace the last
 * time must be moved on before a block is added, or the block lies ahead of it and is dropped.
 */
#include "tests/traces/RecordingDC.h"
#include "traces/CtlACTrace.h"
#include "traces/TracePixels.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr ColourRef kBlue = MakeColourRef(0, 0, 255);

class SampledTraceTest : public ::testing::Test
{
protected:
    // The number locale is set by a free function and outlasts a test: PeakToPeakTexts ends with a
    // decimal comma, which would change the texts expected by tests run after it.
    void SetUp() override { SetTraceNumberLocale(NumberLocale{}); }

    // An AC trace in (0, 0, 250, 100) with a 50-pixel label column: sensitivity 100 maps value v to row
    // trunc(50.5 - v).
    std::unique_ptr<CCtlACTrace> Make(int rate, int timebase, bool sweeping, bool clip = false,
                                      int offsetWindow = 0, const QString& secondLine = "50 uV")
    {
        // The trace receives the addresses of the fields of m_links, so it must not outlive the
        // fixture. The tests hold it in a local pointer, which is destroyed first.
        auto trace = std::make_unique<CCtlACTrace>(1, 1.0f, rate, "EEG", secondLine, kBlue, 0, 100.0f, clip,
                                                   sweeping, 1.0f, 0.0, m_links.Links(), "C3", offsetWindow);
        // Leaves columns 50 to 249 for data. With a timebase of 10 that is 20 pixels per second,
        // the scale behind most x positions expected below.
        trace->SetLabelWidth(50);
        trace->SetTimebase(timebase);
        trace->SetRect({0, 0, 250, 100});
        return trace;
    }

    // Takes the time before the count, while AddSamples takes the count before the time. Both are
    // ints, so a swap would still compile.
    static void Add(CCtlACTrace& trace, int time, int count, float value)
    {
        const std::vector<float> block(count, value);
        trace.AddSamples(block.data(), count, time);
    }

    // GoogleTest builds a new fixture object for each test, so these values start from their
    // defaults and changes do not carry over to the next test.
    TestLinks m_links;
};

// A case's description as a test name.
template <class Case> std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    // GoogleTest accepts letters, digits and underscores in these names and needs them to be
    // unique within a suite. Two descriptions that differ in punctuation alone would end up with
    // the same name.
    std::string name = info.param.m_what;
    // The cast to unsigned char is needed because isalnum has undefined behaviour for negative
    // values, which a plain char can hold.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

// One block sent to an empty ring. The display rate stays at 1, so a time unit is one second of
// 256 samples and the page of 30 units holds 7680.
struct Placement
{
    const char* m_what;
    bool m_sweeping;
    int m_pageStart;
    int m_lastTime;
    int m_time;
    int m_count;
    // Counted from the page start, with a page added for a sweeping block that lies before it:
    // page start 10 and time 9 give (9 - 10 + 30) x 256 = 7424.
    int m_position; // -1: dropped
    // The trace can write the page start through its link. A block at time 3 moves a non-sweeping
    // page from 5 to 3 and so lands at position 0; the sweeping cases leave the page start at 10.
    int m_pageStartAfter;
};

class RingPlacementTest : public SampledTraceTest, public ::testing::WithParamInterface<Placement>
{
};

TEST_P(RingPlacementTest, BlockLandsAtItsTimeOrIsDropped)
{
    const Placement& c = GetParam();
    m_links.m_pageStart = c.m_pageStart;
    m_links.m_lastTime = c.m_lastTime;
    auto trace = Make(256, 30, c.m_sweeping);
    ASSERT_EQ(trace->RingLength(), 7680);
    Add(*trace, c.m_time, c.m_count, 7.0f);
    // The ring was empty before, so a dropped block must leave both the head and the filled count
    // at 0.
    if (c.m_position < 0)
    {
        EXPECT_EQ(trace->Head(), 0);
        EXPECT_EQ(trace->Filled(), 0);
    }
    else
    {
        EXPECT_EQ(trace->Head(), c.m_position + c.m_count);
        EXPECT_EQ(trace->Ring()[c.m_position], 7.0f);
        EXPECT_EQ(trace->Ring()[c.m_position + c.m_count - 1], 7.0f);
        // Position 0 has no sample before it to check. Elsewhere, a zero there shows that the
        // block did not start one sample early.
        if (c.m_position > 0)
        {
            EXPECT_EQ(trace->Ring()[c.m_position - 1], 0.0f);
        }
    }
    EXPECT_EQ(m_links.m_pageStart, c.m_pageStartAfter);
}

// The end of the block decides whether it fits. At position 7424, 256 samples end exactly at 7680
// and are kept, while 257 would end at 7681 and the whole block is dropped, not cut short.
INSTANTIATE_TEST_SUITE_P(
    Blocks, RingPlacementTest,
    ::testing::Values(Placement{"two units into the page", false, 0, 5, 2, 256, 512, 0},
                      Placement{"last unit of the page", false, 0, 5, 29, 256, 7424, 0},
                      Placement{"running past the page end", false, 0, 5, 29, 257, -1, 0},
                      Placement{"before the page start moves it back", false, 5, 5, 3, 256, 0, 3},
                      Placement{"sweeping, ahead of the last time", true, 10, 12, 13, 256, -1, 10},
                      Placement{"sweeping, at the last time", true, 10, 12, 12, 256, 512, 10},
                      Placement{"sweeping, end of the previous page", true, 10, 12, 9, 256, 7424, 10},
                      Placement{"sweeping, previous page past its end", true, 10, 12, 9, 512, -1, 10},
                      Placement{"sweeping, older than a page", true, 10, 50, -30, 256, -1, 10}),
    CaseName<Placement>);

// Blocks of samples at a rate, with the display's time units per second; each sample of block b holds
// 10 x b + its index + 1.
struct RateCase
{
    const char* m_what;
    int m_rate;
    int m_unitRate;
    std::vector<std::pair<int, int>> m_blocks; // time, count
    // Below the display rate the position is rounded down: time 39 at 10 samples and 200 units per
    // second gives 39 x 10 / 200 = 1. At higher rates a unit counts as a whole number of samples:
    // 500 against 200 gives 2, so times 10 and 11 start at 20 and 22, and the second block of
    // three overwrites the last sample of the first.
    std::vector<int> m_positions;              // ring position of each block's first sample
    int m_head;
    // Time of the last block plus its duration in display units: one sample at 10 per second lasts
    // 20 of 200 units, so a block at 41 ends at 61.
    int m_endTime;
    // The defaults suit a non-sweeping page from 0. Such a trace stores blocks later than the last
    // time, so -1 does not get them dropped.
    bool m_sweeping = false;
    int m_pageStart = 0;
    int m_lastTime = -1;
};

// Lets GoogleTest show the description of a failing case instead of its raw bytes. It has to stay
// in the namespace of RateCase to be found.
void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.m_what;
}

class RateTimeTest : public SampledTraceTest, public ::testing::WithParamInterface<RateCase>
{
};

TEST_P(RateTimeTest, SamplesLandAtTheirTimeAtAnyRate)
{
    const RateCase& c = GetParam();
    m_links.m_rate = c.m_unitRate;
    m_links.m_pageStart = c.m_pageStart;
    m_links.m_lastTime = c.m_lastTime;
    auto trace = Make(c.m_rate, 30, c.m_sweeping);
    ASSERT_EQ(trace->RingLength(), 30 * c.m_rate);
    // Later blocks overwrite what they cover of earlier ones; every other position up to the head is a gap.
    std::vector<float> expected(static_cast<std::size_t>(c.m_head), 0.0f);
    // Replays the blocks in the order they are sent, so that where two cover the same position the
    // later value is expected, as in the ring.
    for (std::size_t b = 0; b < c.m_blocks.size(); ++b)
    {
        const auto [time, count] = c.m_blocks[b];
        std::vector<float> block(static_cast<std::size_t>(count));
        // The values are never 0, so a stored sample cannot be mistaken for a zeroed gap. With at
        // most ten samples to a block, no two blocks share a value either.
        for (int j = 0; j < count; ++j)
            block[static_cast<std::size_t>(j)] = static_cast<float>(10 * b + j + 1);
        trace->AddSamples(block.data(), count, time);
        // The expected vector ends at the head, so the test on the position keeps a block that
        // reaches past it from writing out of bounds.
        for (int j = 0; j < count; ++j)
            if (c.m_positions[b] + j < c.m_head)
                expected[static_cast<std::size_t>(c.m_positions[b] + j)] = block[static_cast<std::size_t>(j)];
    }
    EXPECT_EQ(trace->Head(), c.m_head);
    // Gaps count as filled: a single sample at position 28 gives a filled count of 29.
    EXPECT_EQ(trace->Filled(), c.m_head);
    EXPECT_EQ(trace->EndTime(), c.m_endTime);
    // The smaller of head and ring length keeps the copied range inside the ring even if a case
    // names too large a head.
    EXPECT_EQ(std::vector<float>(trace->Ring().begin(),
                                 trace->Ring().begin() + std::min(c.m_head, trace->RingLength())),
              expected);
}

// Ten time units per second as blocks come from the device; 200 when the paced feed plays each block out in
// 20 steps, one resampled sample per step below 200 per second.
INSTANTIATE_TEST_SUITE_P(
    Rates, RateTimeTest,
    ::testing::Values(
        RateCase{"one a second", 1, 10, {{20, 1}, {30, 1}}, {2, 3}, 4, 40},
        RateCase{"one a second within its second", 1, 10, {{25, 1}}, {2}, 3, 35},
        RateCase{"one a second from the previous page", 1, 10, {{285, 1}}, {28}, 29, 295, true, 300, 305},
        RateCase{"five a second, a second at a time", 5, 10, {{10, 5}, {20, 5}}, {5, 10}, 15, 30},
        RateCase{"five a second within its second", 5, 10, {{13, 1}}, {6}, 7, 15},
        RateCase{"ten a second", 10, 10, {{3, 1}, {4, 1}}, {3, 4}, 5, 5},
        RateCase{"a hundred a second", 100, 10, {{5, 10}, {6, 10}}, {50, 60}, 70, 7},
        RateCase{"paced, ten a second", 10, 200, {{38, 1}, {39, 1}, {40, 1}, {41, 1}}, {1, 1, 2, 2}, 3, 61},
        RateCase{"paced, a hundred a second", 100, 200, {{10, 1}, {11, 1}, {12, 1}}, {5, 5, 6}, 7, 14},
        RateCase{"paced, four hundred a second", 400, 200, {{10, 2}, {11, 2}}, {20, 22}, 24, 12},
        RateCase{
            "paced, five hundred a second, three a step", 500, 200, {{10, 3}, {11, 3}}, {20, 22}, 25, 12}),
    CaseName<RateCase>);

// ClearData leaves old samples in the ring, so the gap between two blocks has to be zeroed when
// the second arrives. Here positions 10 to 19 still hold 1 from the first block until the one at
// time 2 lands on 20 to 29.
TEST_F(SampledTraceTest, GapAfterTheHeadIsZeroedOverStaleData)
{
    auto trace = Make(10, 30, false);
    Add(*trace, 0, 30, 1.0f);
    trace->ClearData();
    Add(*trace, 0, 10, 2.0f);
    Add(*trace, 2, 10, 3.0f);
    EXPECT_EQ(trace->Head(), 30);
    for (int i = 10; i < 20; ++i)
        EXPECT_EQ(trace->Ring()[i], 0.0f) << i;
    EXPECT_EQ(trace->Ring()[20], 3.0f);
    EXPECT_EQ(trace->EndTime(), 3);
}

// Time 1 is ahead of the last time 0, so nothing is stored, yet the mean of the 256 samples still
// gives an offset of -5.
TEST_F(SampledTraceTest, DroppedSweepingBlockStillFeedsTheOffset)
{
    m_links.m_lastTime = 0;
    auto trace = Make(256, 30, true, false, 1);
    Add(*trace, 1, 256, 5.0f);
    EXPECT_EQ(trace->Head(), 0);
    trace->AdjustOffset();
    EXPECT_FLOAT_EQ(trace->Offset(), -5.0f);
}

TEST_F(SampledTraceTest, OffsetRemovesTheMeanAndFollowsWindowChanges)
{
    auto trace = Make(10, 30, false, false, 90);
    EXPECT_EQ(trace->OffsetWindow(), 600); // limited to 60 s
    ASSERT_TRUE(trace->CanAdjustOffset());
    Add(*trace, 0, 20, 3.0f);
    // The offset is the negated mean, and it is applied to samples already in the ring as well as
    // to later ones: 3 - 3 = 0 here, and 4 - 3 = 1 for the next block.
    trace->AdjustOffset();
    EXPECT_FLOAT_EQ(trace->Offset(), -3.0f);
    EXPECT_FLOAT_EQ(trace->Ring()[5], 0.0f);
    Add(*trace, 2, 10, 4.0f); // stored with the offset added
    EXPECT_FLOAT_EQ(trace->Ring()[25], 1.0f);

    trace->SetOffsetWindow(20); // a new window first restores the raw samples
    EXPECT_FLOAT_EQ(trace->Offset(), 0.0f);
    EXPECT_FLOAT_EQ(trace->Ring()[5], 3.0f);
    EXPECT_FLOAT_EQ(trace->Ring()[25], 4.0f);

    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         6.0f};
    // Values that are not finite must stay out of the mean, or a single one would spoil the
    // offset. Just the 6 counts, since the change of window also discarded the earlier 3s and 4s,
    // and the stored 3 becomes 3 - 6 = -3.
    trace->AddSamples(bad, 3, 4);
    trace->AdjustOffset();
    EXPECT_FLOAT_EQ(trace->Offset(), -6.0f);
    EXPECT_FLOAT_EQ(trace->Ring()[5], -3.0f);

    // A window of 0 turns the correction off and again puts the raw samples back.
    trace->SetOffsetWindow(0);
    EXPECT_FALSE(trace->CanAdjustOffset());
    EXPECT_FLOAT_EQ(trace->Ring()[5], 3.0f);
}

TEST_F(SampledTraceTest, ColumnModeDrawsFirstMaximumMinimumLastPerColumn)
{
    // 1000 samples over 200 columns: five samples per column.
    m_links.m_cursorX = 250;
    // A cursor at the right edge, set above, lets the whole page be drawn as the part left of it.
    auto trace = Make(100, 10, false);
    std::vector<float> page(1000);
    for (int i = 0; i < 1000; ++i)
        page[i] = static_cast<float>((i * 7) % 11) * 4 - 20; // values -20..20 in a scrambled order
    trace->AddSamples(page.data(), 1000, 0);
    ASSERT_EQ(trace->Head(), 1000);

    RecordingDC dc;
    trace->Draw(&dc, {50, 0, 250, 100});
    const auto lines = dc.Of(RecordingDC::Kind::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<QPoint>& points = lines[0].m_points;
    ASSERT_EQ(points.size(), 800u);
    // Repeats the rounding of the trace at sensitivity 100: a value of 20 gives 50.5 - 20 = 30.5,
    // so row 30.
    auto row = [](float v) { return static_cast<int>(50.5 - v); };
    for (int column = 0; column < 200; ++column)
    {
        const float* s = &page[5 * column];
        const float first =
            column == 0 ? page[999] : s[0]; // the first column joins from the page's last value
        const float high = *std::max_element(s, s + 5);
        const float low = *std::min_element(s, s + 5);
        const std::vector<QPoint> expected{QPoint(50 + column, row(first)), QPoint(50 + column, row(high)),
                                           QPoint(50 + column, row(low)), QPoint(50 + column, row(s[4]))};
        ASSERT_EQ(std::vector<QPoint>(points.begin() + 4 * column, points.begin() + 4 * column + 4), expected)
            << "column " << column;
    }
}

// Columns 120 to 129 are redrawn, the right edge being exclusive, and the line starts one column
// earlier so that it connects to what is already on screen. That makes at most 11 columns of four
// points.
TEST_F(SampledTraceTest, ColumnStripRedrawsOnlyItsColumnsAndJoinsTheColumnBefore)
{
    m_links.m_cursorX = 250;
    auto trace = Make(100, 10, false);
    Add(*trace, 0, 1000, 1.0f);
    RecordingDC dc;
    trace->Draw(&dc, {120, 0, 130, 100});
    const auto lines = dc.Of(RecordingDC::Kind::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].m_points.front().x(), 119);
    EXPECT_EQ(lines[0].m_points.back().x(), 129);
    EXPECT_LE(lines[0].m_points.size(), 4u * 11);
    EXPECT_TRUE(dc.Of(RecordingDC::Kind::Fill).empty())
        << "a strip right of the label column leaves the label alone";
}

TEST_F(SampledTraceTest, SampleModeDrawsOnePointPerSampleFromTheJoinValue)
{
    // 100 samples over 200 columns: two pixels per sample.
    m_links.m_cursorX = 250;
    auto trace = Make(10, 10, false);
    std::vector<float> block(50);
    for (int i = 0; i < 50; ++i)
        block[i] = static_cast<float>(i % 7);
    trace->AddSamples(block.data(), 50, 0);
    RecordingDC dc;
    trace->Draw(&dc, {50, 0, 250, 100});
    const auto lines = dc.Of(RecordingDC::Kind::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    // The join value is 0 here, which falls on row 50 at the left edge of the data. Sample i then
    // ends its own two-pixel step, so the first one is at 52, not 50.
    std::vector<QPoint> expected{QPoint(50, 50)};
    for (int i = 0; i < 50; ++i)
        expected.emplace_back(52 + 2 * i, static_cast<int>(50.5 - i % 7));
    EXPECT_EQ(lines[0].m_points, expected);
    EXPECT_TRUE(dc.Of(RecordingDC::Kind::Clip).empty());
}

// Old samples of 20 lie on row 30 and new ones of 10 on row 40, so the row of a point tells which
// page it came from.
TEST_F(SampledTraceTest, SweepingTraceShowsTheNewPageLeftOfTheCursorAndTheOldOneRightOfIt)
{
    m_links.m_lastTime = 9;
    auto trace = Make(10, 10, true);
    std::vector<float> old(100, 20.0f);
    trace->AddSamples(old.data(), 100, 0);
    m_links.m_pageStart = 10; // the pane turns the page
    for (int t = 10; t <= 12; ++t)
    {
        // Has to come before the block is added, because a sweeping trace drops blocks later than
        // the last time.
        m_links.m_lastTime = t;
        Add(*trace, t, 10, 10.0f);
    }
    m_links.m_cursorX = 110; // three seconds into the 20-pixel-per-second page
    RecordingDC dc;
    trace->Draw(&dc, {50, 0, 250, 100});
    const auto lines = dc.Of(RecordingDC::Kind::Polyline);
    ASSERT_EQ(lines.size(), 2u);
    // New page: joined from the old page's last value, then the 30 new samples.
    ASSERT_EQ(lines[0].m_points.size(), 31u);
    EXPECT_EQ(lines[0].m_points[0], QPoint(50, 30));
    EXPECT_EQ(lines[0].m_points[30], QPoint(110, 40));
    // Old page from the cursor on, starting from zero at the cursor and clipped there.
    ASSERT_EQ(lines[1].m_points.size(), 71u);
    EXPECT_EQ(lines[1].m_points[0], QPoint(110, 50));
    EXPECT_EQ(lines[1].m_points[1], QPoint(112, 30));
    EXPECT_EQ(lines[1].m_points[70], QPoint(250, 30));
    const auto clips = dc.Of(RecordingDC::Kind::Clip);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].m_rect, (TraceRect{110, 0, 250, 20000}));

    // Data that ended more than a page ago is not drawn at all.
    m_links.m_pageStart = 40;
    m_links.m_lastTime = 40;
    dc.Clear();
    trace->Draw(&dc, {50, 0, 250, 100});
    EXPECT_TRUE(dc.Of(RecordingDC::Kind::Polyline).empty());
}

TEST_F(SampledTraceTest, ClippedTraceKeepsWildSamplesInsideItsRows)
{
    m_links.m_cursorX = 250;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first four would overflow the conversion from float to int, which is undefined, so the
    // trace has to limit rows before converting them.
    const float samples[] = {1e30f, -1e30f, inf, -inf, nan, 10.0f};
    for (bool clip : {true, false})
    {
        auto trace = Make(10, 10, false, clip);
        trace->AddSamples(samples, 6, 0);
        RecordingDC dc;
        trace->Draw(&dc, {50, 0, 250, 100});
        const auto lines = dc.Of(RecordingDC::Kind::Polyline);
        ASSERT_EQ(lines.size(), 1u);
        // The NaN leaves no point: join, five samples.
        ASSERT_EQ(lines[0].m_points.size(), 6u);
        const std::vector<int> rows{lines[0].m_points[1].y(), lines[0].m_points[2].y(),
                                    lines[0].m_points[3].y(), lines[0].m_points[4].y(),
                                    lines[0].m_points[5].y()};
        if (clip)
        {
            // The bottom edge is exclusive, so the lowest row is 99. The clip rectangle begins at
            // 50, which protects the label column.
            EXPECT_EQ(rows, (std::vector<int>{0, 99, 0, 99, 40}));
            const auto clips = dc.Of(RecordingDC::Kind::Clip);
            ASSERT_EQ(clips.size(), 1u);
            EXPECT_EQ(clips[0].m_rect, (TraceRect{50, 0, 250, 100}));
        }
        else
        {
            const int far = static_cast<int>(kPixelLimit);
            // Without clipping the rows may leave the rectangle but still stop at the pixel limit;
            // the ordinary sample of 10 stays on row 40 either way.
            EXPECT_EQ(rows, (std::vector<int>{-far, far, -far, far, 40}));
        }
    }
}

TEST_F(SampledTraceTest, BadScalesAndPagesDrawNothingOrFlat)
{
    m_links.m_cursorX = 250;
    struct Case
    {
        const char* m_what;
        int m_rate;
        int m_timebase;
        float m_sensitivity;
        TraceRect m_rect;
        // Drawing and keeping data are separate: a page without width draws no line but still
        // stores its samples, while an unusable rate or timebase leaves nothing to scan.
        bool m_drawsLine;
        bool m_keepsData;
    };
    const Case cases[] = {
        {"zero sensitivity draws on the mid line", 10, 10, 0.0f, {0, 0, 250, 100}, true, true},
        {"NaN sensitivity draws on the mid line", 10, 10, std::nanf(""), {0, 0, 250, 100}, true, true},
        {"page of zero width", 10, 10, 100.0f, {0, 0, 50, 100}, false, true},
        {"data area narrower than the label", 10, 10, 100.0f, {0, 0, 20, 100}, false, true},
        {"timebase 0", 10, 0, 100.0f, {0, 0, 250, 100}, false, false},
        {"negative timebase", 10, -30, 100.0f, {0, 0, 250, 100}, false, false},
        {"rate 0", 0, 10, 100.0f, {0, 0, 250, 100}, false, false},
        {"page too long to keep", 1000000, 3600, 100.0f, {0, 0, 250, 100}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        // Built directly because Make fixes the sensitivity at 100. The grid spacing of 10 also
        // sends the bad scales through DrawGrid, whose lines are not counted as polylines.
        CCtlACTrace trace(1, 1.0f, c.m_rate, "X", "1 V", kBlue, 0, c.m_sensitivity, false, false, 1.0f, 10.0,
                          m_links.Links(), "", 0);
        trace.SetLabelWidth(50);
        trace.SetTimebase(c.m_timebase);
        trace.SetRect(c.m_rect);
        Add(trace, 0, 10, 25.0f);
        RecordingDC dc;
        trace.Draw(&dc, c.m_rect);
        trace.DrawGrid(&dc, c.m_rect.left, c.m_rect.right);
        const auto lines = dc.Of(RecordingDC::Kind::Polyline);
        ASSERT_EQ(lines.size(), c.m_drawsLine ? 1u : 0u);
        // At a sensitivity of 100 the value 25 would lie on row 25, so row 50 shows that the bad
        // scale flattened the line.
        for (const auto& line : lines)
            for (const QPoint& p : line.m_points)
                EXPECT_EQ(p.y(), 50);
        float low = 0, high = 0;
        EXPECT_EQ(trace.GetMinMax(5, &low, &high), c.m_keepsData);
    }
}

TEST_F(SampledTraceTest, MinMaxScansOnlyWhatWasStored)
{
    auto trace = Make(10, 30, false);
    float low = 0, high = 0;
    EXPECT_FALSE(trace->GetMinMax(5, &low, &high)) << "nothing stored yet";
    Add(*trace, 0, 100, -4.0f);
    Add(*trace, 10, 10, 2.0f);
    Add(*trace, 11, 10, 3.0f);
    // Two seconds are the last 20 samples, which are the blocks of 2 and 3; the -4s before them
    // must not count.
    ASSERT_TRUE(trace->GetMinMax(2, &low, &high));
    EXPECT_EQ(low, 2.0f);
    EXPECT_EQ(high, 3.0f);
    // Asks for 300 samples when 120 are stored, so the scan has to stop at what is there.
    ASSERT_TRUE(trace->GetMinMax(30, &low, &high));
    EXPECT_EQ(low, -4.0f);
    EXPECT_DOUBLE_EQ(trace->GetLastValue(), 3.0);

    trace->ClearData();
    EXPECT_FALSE(trace->GetMinMax(30, &low, &high)) << "stale ring contents are not data";
    EXPECT_TRUE(trace->GetValueText().isEmpty());
}

// The second line supplies the unit. Volts get a prefix chosen by the size of the value, not by
// the one in that line: 0.005 with "1 V" reads 5.0 mVpp. Other units lose their leading number and
// the value is not scaled, so "5 cm H2O" gives cm H2Opp. A value that is not finite gives an empty
// text.
struct PeakCase
{
    double m_pp;
    const char* m_secondLine;
    const char* m_text;
};

TEST_F(SampledTraceTest, PeakToPeakTexts)
{
    const PeakCase cases[] = {
        {1.5, "1 V", "1.5  Vpp"},         {12.34, "1 V", "12  Vpp"},
        {0.0523, "50 mV", "52 mVpp"},     {0.005, "1 V", "5.0 mVpp"},
        {0.0000123, "100 uV", "12 uVpp"}, {0.0000005, "100 uV", "0.50 uVpp"},
        {0.8, "50 %", "0.8 %pp"},         {2.5, "100 %", "2.5 %pp"},
        {12.0, "mmHg", "12 mmHgpp"},      {0.125, "5 cm H2O", "0.125 cm H2Opp"},
        {std::nan(""), "1 V", ""},        {std::numeric_limits<double>::infinity(), "50 %", ""},
    };
    for (const PeakCase& c : cases)
        EXPECT_EQ(FormatPeakToPeak(c.m_pp, c.m_secondLine).toStdString(), c.m_text)
            << c.m_pp << " " << c.m_secondLine;

    // The separator has to reach both the volt texts and those of other units, hence one check of
    // each.
    NumberLocale comma;
    comma.m_decimalSeparator = ",";
    SetTraceNumberLocale(comma);
    EXPECT_EQ(FormatPeakToPeak(1.5, "1 V"), "1,5  Vpp");
    EXPECT_EQ(FormatPeakToPeak(0.8, "50 %"), "0,8 %pp");
}

TEST_F(SampledTraceTest, ValueTextCoversTheLastFiveSeconds)
{
    auto trace = std::make_unique<CCtlACTrace>(1, 1.0f, 10, "Flow", "50 %", kBlue, 0, 100.0f, false, false,
                                               1.0f, 0.0, m_links.Links(), "", 0);
    trace->SetTimebase(30);
    std::vector<float> samples(100);
    // The first five seconds swing by 200 and the last five by 2, so a window even one sample too
    // long would change the text.
    for (int i = 0; i < 100; ++i)
        samples[i] = i < 50 ? (i % 2 ? 100.0f : -100.0f) : (i % 2 ? 1.0f : -1.0f);
    trace->AddSamples(samples.data(), 100, 0);
    EXPECT_EQ(trace->GetValueText(), "2 %pp");
}

TEST_F(SampledTraceTest, TimebaseStartsAnEmptyRingJoinedToTheOldPage)
{
    // Makes 2 the time after the last one. At 10 samples per second that is position 20, where the
    // ramp holds 20.
    m_links.m_lastTime = 1;
    auto trace = Make(10, 30, false);
    std::vector<float> ramp(30);
    for (int i = 0; i < 30; ++i)
        ramp[i] = static_cast<float>(i);
    trace->AddSamples(ramp.data(), 30, 0);
    // Picks the join value out of the old ring before its contents are replaced by a zeroed ring
    // of 10 x 10 samples.
    trace->SetTimebase(10);
    EXPECT_EQ(trace->RingLength(), 100);
    EXPECT_EQ(trace->Head(), 0);
    EXPECT_EQ(trace->Filled(), 0);
    EXPECT_EQ(trace->JoinValue(), 20.0f) << "the sample of the time after the last one";
    EXPECT_TRUE(std::all_of(trace->Ring().begin(), trace->Ring().end(), [](float v) { return v == 0.0f; }));
}

TEST_F(SampledTraceTest, SpacingGridRowsAroundTheMidLine)
{
    struct Case
    {
        // A spacing is in thousandths of a unit, so 25000 is 25 units or 25 rows at this scale. As
        // divisions it is the number of parts: 4 gives 100 / 4 = 25 rows, while 60 gives under two
        // rows and draws nothing.
        double m_grid;
        bool m_byDivisions;
        std::vector<int> m_rows;
    };
    const Case cases[] = {
        // 25 units of 100 over 100 rows: 25-row spacing from row 50, up to top - 1 and down to the bottom
        // row.
        {25000, false, {50, 25, 0, 75, 100}}, {1000, false, {}}, // one-pixel spacing is not drawn
        {4, true, {0, 25, 50, 75, 100}},      {60, true, {}},    {-4, true, {}},
    };
    for (const Case& c : cases)
    {
        m_links.m_byDivisions = c.m_byDivisions;
        CCtlACTrace trace(1, 1.0f, 10, "X", "1 V", kBlue, 0, 100.0f, false, false, 1.0f, c.m_grid,
                          m_links.Links(), "", 0);
        trace.SetLabelWidth(50);
        trace.SetTimebase(10);
        trace.SetRect({0, 0, 250, 100});
        RecordingDC dc;
        // The requested range is wider than the data area on both sides, so the lines must be cut
        // back to 50 and 250.
        trace.DrawGrid(&dc, 0, 400);
        EXPECT_EQ(dc.LineRows(kTraceGridColour), c.m_rows) << c.m_grid;
        for (const auto& line : dc.Of(RecordingDC::Kind::Line))
        {
            EXPECT_EQ(line.m_points[0].x(), 50);
            EXPECT_EQ(line.m_points[1].x(), 250);
        }
    }
}
} // namespace
