/*
 * Tests a trace that stores samples as a flat list of alternating times and values and draws them
 * as a staircase. The fixture builds the trace and holds the links that carry page start, last
 * time and cursor position to it, so a test sets those before the add or draw that depends on
 * them. Results are read back from the stored list, or from the clips and polylines a recording
 * device context has collected. The cases cover storage growth, replacement by older pairs,
 * unusable input, drawing on both pages of a sweep, and zero scales.
 */
#include "tests/traces/RecordingDC.h"
#include "traces/DiscreteTraces.h"
#include "traces/TracePixels.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace
{
constexpr ColourRef kRed = MakeColourRef(255, 0, 0);

class DiscreteTraceTest : public ::testing::Test
{
protected:
    // Data area x 50..350 over a 30-s page: 10 pixels per second. Sensitivity 10 maps value v to row
    // trunc(50.5 - 10 v).
    std::unique_ptr<CDiscreteACTrace> Make()
    {
        // On a page starting at 0, the pair (5, 2) lands at x = 50 + 5 * 10 = 100 and y =
        // trunc(50.5 - 20) = 30; the expected points in the drawing tests follow this sum.
        auto trace = std::make_unique<CDiscreteACTrace>(1, 1.0f, "SpO2", "1 %", kRed, 0, 10.0, false, 1.0f,
                                                        0.0, m_links.Links(), 0);
        trace->SetLabelWidth(50);
        trace->SetTimebase(30);
        trace->SetRect({0, 0, 350, 100});
        return trace;
    }

    // Pairs at the given times, each with value 1.
    static bool AddTimes(CDiscreteACTrace& trace, double from, double step, int pairs, TraceDC* dc = nullptr)
    {
        std::vector<double> list;
        for (int i = 0; i < pairs; ++i)
        {
            list.push_back(from + i * step);
            list.push_back(1.0);
        }
        int x0 = 0, x1 = 0;
        return trace.AddDiscreteSamples(list.data(), static_cast<int>(list.size()), dc, &x0, &x1);
    }

    std::vector<double> Times(const CDiscreteACTrace& trace)
    {
        std::vector<double> times;
        // Times sit at the even indices, each followed by its value, and Count() counts doubles
        // rather than pairs.
        for (int i = 0; i < trace.Count(); i += 2)
            times.push_back(trace.Pairs()[i]);
        return times;
    }

    // The trace sees later changes made here, so a test may move the page or the cursor after
    // Make().
    TestLinks m_links;
};

TEST_F(DiscreteTraceTest, FirstCallSizesTheList)
{
    struct Case
    {
        int m_doubles;
        int m_capacity;
        int m_count;
    };
    // Capacity starts at 256 doubles and doubles until the batch fits, so 300 gives 512. A first
    // batch may reach 131072; 200000 would need 262144 and leaves the list empty. An odd last
    // double has no partner and is dropped, so 3 stores 2.
    const Case cases[] = {
        {2, 256, 2}, {300, 512, 300}, {131072, 131072, 131072}, {200000, 0, 0}, {3, 256, 2}};
    for (const Case& c : cases)
    {
        auto trace = Make();
        std::vector<double> pairs(c.m_doubles);
        for (int i = 0; i < c.m_doubles; i += 2)
            pairs[i] = i;
        int from = 0, to = 0;
        EXPECT_FALSE(trace->AddDiscreteSamples(pairs.data(), c.m_doubles, nullptr, &from, &to));
        EXPECT_EQ(trace->Capacity(), c.m_capacity) << c.m_doubles;
        EXPECT_EQ(trace->Count(), c.m_count) << c.m_doubles;
    }
}

TEST_F(DiscreteTraceTest, FullListShedsHiddenPairsElseDoubles)
{
    auto trace = Make();
    m_links.m_pageStart = 100;
    m_links.m_lastTime = 110;
    AddTimes(*trace, 0, 1, 128); // 256 doubles: full
    ASSERT_EQ(trace->Capacity(), 256);
    ASSERT_TRUE(trace->PreviousPageVisible());

    // Visible from 110 - 30 = 80 on: pairs before 80 go, one of them stays for the staircase.
    AddTimes(*trace, 128, 1, 1);
    EXPECT_EQ(trace->Capacity(), 256);
    // Times 80 to 127 remain and 128 joins them: 49 pairs, 98 doubles.
    EXPECT_EQ(trace->Count(), 2 * (128 - 80 + 1));
    EXPECT_EQ(Times(*trace).front(), 80.0);
    EXPECT_EQ(Times(*trace).back(), 128.0);

    // Everything stored is visible: the list doubles instead.
    auto visible = Make();
    m_links.m_pageStart = 100;
    m_links.m_lastTime = 110;
    // These times run from 90 to 102.7, all later than the visible limit of 80, so nothing can be
    // shed.
    AddTimes(*visible, 90, 0.1, 128);
    AddTimes(*visible, 110, 1, 1);
    EXPECT_EQ(visible->Capacity(), 512);
    EXPECT_EQ(visible->Count(), 258);

    // Up to eleven doublings in one call, else nothing is stored.
    EXPECT_FALSE(AddTimes(*visible, 200, 0.0001, 1024 * 1024));
    // The refused batch holds 2097152 doubles, more than 512 << 11 = 1048576. Refusal returns
    // false just as a plain append does, so only count and capacity reveal it.
    EXPECT_EQ(visible->Count(), 258);
    EXPECT_EQ(visible->Capacity(), 512);
    // With the 258 already stored this makes 262402 doubles, just over 512 << 9 = 262144, hence
    // the tenth doubling.
    AddTimes(*visible, 200, 0.001, 128 * 1024);
    EXPECT_EQ(visible->Capacity(), 512 << 10);
    EXPECT_EQ(visible->Count(), 258 + 256 * 1024);
}

// The call returns true when new pairs cut into the stored ones. Stored pairs at or after the
// first new time go: 1.5 removes 2, then 1 removes both 1 and 1.5, and -1 removes everything.
TEST_F(DiscreteTraceTest, OlderPairsReplaceTheStoredOnesFromTheirTime)
{
    auto trace = Make();
    const double first[] = {0, 1, 1, 2, 2, 3};
    int from = 0, to = 0;
    EXPECT_FALSE(trace->AddDiscreteSamples(first, 6, nullptr, &from, &to));
    const double back[] = {1.5, 9};
    EXPECT_TRUE(trace->AddDiscreteSamples(back, 2, nullptr, &from, &to));
    EXPECT_EQ(Times(*trace), (std::vector<double>{0, 1, 1.5}));
    const double again[] = {1, 5, 3, 6};
    EXPECT_TRUE(trace->AddDiscreteSamples(again, 4, nullptr, &from, &to));
    EXPECT_EQ(Times(*trace), (std::vector<double>{0, 1, 3}));
    const double none[] = {-1, 5};
    EXPECT_TRUE(trace->AddDiscreteSamples(none, 2, nullptr, &from, &to));
    EXPECT_EQ(Times(*trace), (std::vector<double>{-1}));
}

TEST_F(DiscreteTraceTest, BadPairsAreSkipped)
{
    auto trace = Make();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A pair is dropped if its time is not finite or its value is NaN. The infinite value at time
    // 2 is kept, and the unpaired 5 at the end is ignored.
    const double pairs[] = {nan, 1, 1, nan, inf, 2, 2, inf, 3, 4, 5};
    int from = 0, to = 0;
    EXPECT_FALSE(trace->AddDiscreteSamples(pairs, 11, nullptr, &from, &to));
    EXPECT_EQ(Times(*trace), (std::vector<double>{2, 3}));
    m_links.m_lastTime = 10;
    m_links.m_cursorX = 150;
    RecordingDC dc;
    trace->Draw(&dc, trace->GetRect());
    const auto lines = dc.Of(RecordingDC::Kind::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].m_points[0].y(), -static_cast<int>(kPixelLimit))
        << "an infinite value runs off the top";
}

TEST_F(DiscreteTraceTest, SinglePairIsALineFromTheDataAreaEdge)
{
    m_links.m_lastTime = 10;
    m_links.m_cursorX = 150;
    auto trace = Make();
    const double pair[] = {5.0, 2.0};
    RecordingDC dc;
    int from = 0, to = 0;
    EXPECT_FALSE(trace->AddDiscreteSamples(pair, 2, &dc, &from, &to));
    const auto lines = dc.Of(RecordingDC::Kind::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    // A pair's level runs back to the time of the pair before it. The first pair has none, so its
    // level starts at the data area's edge and the opening point appears twice.
    EXPECT_EQ(lines[0].m_points, (std::vector<QPoint>{QPoint(50, 30), QPoint(50, 30), QPoint(100, 30)}));
    EXPECT_EQ(lines[0].m_colour, kRed);
    const auto clips = dc.Of(RecordingDC::Kind::Clip);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].m_rect, (TraceRect{50, 0, 150, 20000}));
    EXPECT_EQ(from, 50);
    EXPECT_EQ(to, 100);

    // Each new pair is drawn joined to the pair before it.
    dc.Clear();
    const double next[] = {8.0, 4.0};
    EXPECT_FALSE(trace->AddDiscreteSamples(next, 2, &dc, &from, &to));
    auto more = dc.Of(RecordingDC::Kind::Polyline);
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more[0].m_points, (std::vector<QPoint>{QPoint(50, 30), QPoint(50, 30), QPoint(100, 30),
                                                     QPoint(100, 10), QPoint(130, 10)}));
    dc.Clear();
    const double last[] = {9.0, 1.0};
    EXPECT_FALSE(trace->AddDiscreteSamples(last, 2, &dc, &from, &to));
    more = dc.Of(RecordingDC::Kind::Polyline);
    ASSERT_EQ(more.size(), 1u);
    // Only the pair at time 8 is needed as the starting point, so the reported range shrinks to x
    // 130 to 140.
    EXPECT_EQ(more[0].m_points, (std::vector<QPoint>{QPoint(130, 10), QPoint(130, 40), QPoint(140, 40)}));
    EXPECT_EQ(from, 130);
    EXPECT_EQ(to, 140);
}

TEST_F(DiscreteTraceTest, PreviousPageIsDrawnRightOfTheCursor)
{
    m_links.m_pageStart = 30;
    m_links.m_lastTime = 40;
    m_links.m_cursorX = 160;
    auto trace = Make();
    const double pairs[] = {5, 1, 15, 2, 25, 3, 35, 4};
    int from = 0, to = 0;
    trace->AddDiscreteSamples(pairs, 8, nullptr, &from, &to);
    ASSERT_TRUE(trace->PreviousPageVisible());

    RecordingDC dc;
    trace->Draw(&dc, {50, 0, 350, 100});
    const auto lines = dc.Of(RecordingDC::Kind::Polyline);
    const auto clips = dc.Of(RecordingDC::Kind::Clip);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(clips.size(), 2u);
    // Previous page: times 10..30 shifted one page right, from the first pair on.
    EXPECT_EQ(clips[0].m_rect, (TraceRect{160, 0, 350, 20000}));
    // The pair at time 35 ends this line at x = 50 + 35 * 10 = 400; the clip cuts it at 350.
    EXPECT_EQ(lines[0].m_points, (std::vector<QPoint>{QPoint(50, 40), QPoint(50, 40), QPoint(100, 40),
                                                      QPoint(100, 30), QPoint(200, 30), QPoint(200, 20),
                                                      QPoint(300, 20), QPoint(300, 10), QPoint(400, 10)}));
    // Current page: from the last pair before the page start.
    EXPECT_EQ(clips[1].m_rect, (TraceRect{50, 0, 160, 20000}));
    // Time 25 lies 5 seconds before the page start, so x = 50 - 50 = 0, left of the clip.
    EXPECT_EQ(lines[1].m_points, (std::vector<QPoint>{QPoint(0, 20), QPoint(0, 10), QPoint(100, 10)}));
}

TEST_F(DiscreteTraceTest, ZeroScalesDoNotFail)
{
    m_links.m_lastTime = 10;
    m_links.m_cursorX = 150;
    m_links.m_rate = 0;
    // Sensitivity, timebase and rate are all zero, and the 50-pixel label fills the whole width,
    // leaving no data area to scale into.
    CDiscreteACTrace trace(1, 1.0f, "X", "", kRed, 0, 0.0, true, 1.0f, 5.0, m_links.Links(), 0);
    trace.SetLabelWidth(50);
    trace.SetTimebase(0);
    trace.SetRect({0, 0, 50, 100});
    const double pairs[] = {1, 1, 2, 2};
    int from = 0, to = 0;
    RecordingDC dc;
    trace.AddDiscreteSamples(pairs, 4, &dc, &from, &to);
    trace.Draw(&dc, {0, 0, 50, 100});
    trace.DrawGrid(&dc, 0, 50);
    EXPECT_EQ(trace.Count(), 4);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 0);
    // Every recorded point must fall on the data area's left edge; recording no polyline would
    // also pass.
    for (const auto& line : dc.Of(RecordingDC::Kind::Polyline))
        for (const QPoint& p : line.m_points)
            EXPECT_EQ(p.x(), 50);
}
} // namespace
