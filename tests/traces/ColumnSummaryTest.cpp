#include "traces/ColumnSummary.h"
#include "tests/traces/RecordingDC.h"
#include "traces/CtlACTrace.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

static bool operator==(const SColumnSamples& a, const SColumnSamples& b)
{
    auto same = [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    return same(a.m_first, b.m_first) && same(a.m_last, b.m_last) && a.m_low == b.m_low &&
           a.m_high == b.m_high;
}

static void PrintTo(const SColumnSamples& s, std::ostream* os)
{
    *os << "{first " << s.m_first << ", last " << s.m_last << ", low " << s.m_low << ", high " << s.m_high
        << "}";
}

namespace
{

// The same trace twice, one keeping its samples and one summarising them by columns, fed and drawn alike.
class SummaryPair
{
public:
    SummaryPair(int rate, int seconds, bool sweeping, const TraceRect& rect)
    {
        for (int i = 0; i < 2; ++i)
        {
            const SummariseLongerThan pages(i == 0 ? 1LL << 40 : 0);
            m_traces[i] =
                std::make_unique<CCtlACTrace>(0, 1.0f, rate, "C3", "50 uV", MakeColourRef(0, 0, 128), 0, 1.0f,
                                              false, sweeping, 1.0f, 0.0, m_links.Links(), "C3", 0);
            m_traces[i]->SetLabelWidth(100);
            m_traces[i]->SetTimebase(seconds);
            m_traces[i]->SetRect(rect);
        }
    }
    void Add(const std::vector<float>& samples, int start)
    {
        for (auto& trace : m_traces)
            trace->AddSamples(samples.data(), static_cast<int>(samples.size()), start);
    }
    // The drawing calls of both for the columns.
    std::vector<RecordingDC::Op> Draw(int which, const TraceRect& columns)
    {
        RecordingDC dc;
        m_traces[which]->Draw(&dc, columns);
        return dc.Of(RecordingDC::Kind::Polyline);
    }
    CCtlACTrace& operator[](int which) { return *m_traces[which]; }

    TestLinks m_links;

private:
    std::unique_ptr<CCtlACTrace> m_traces[2];
};

std::vector<float> Wave(int count, int phase)
{
    std::vector<float> samples(count);
    for (int i = 0; i < count; ++i)
        samples[i] =
            static_cast<float>(0.3 * std::sin((phase + i) * 0.37) + 0.1 * std::sin((phase + i) * 2.9));
    return samples;
}
} // namespace

// A page drawn from its columns gives the same points as the page drawn from its samples, on both pages of a
// sweep, in whole redraws and in strips, with more samples than pixels and with fewer.
TEST(ColumnSummaryTest, ColumnsDrawTheSamePointsAsTheSamples)
{
    const struct
    {
        const char* what;
        int rate;
        bool sweeping;
    } cases[] = {
        {"640 samples in 300 columns, sweeping", 64, true},
        {"160 samples in 300 columns, sweeping", 16, true},
        {"640 samples in 300 columns, not sweeping", 64, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SummaryPair pair(c.rate, 10, c.sweeping, {0, 0, 400, 100});
        ASSERT_TRUE(pair[0].KeepsSamples());
        ASSERT_FALSE(pair[1].KeepsSamples());
        EXPECT_TRUE(pair[1].Ring().empty());
        for (int t = 0; t < 14; ++t)
        {
            pair.m_links.m_lastTime = t;
            if (t == 10)
                pair.m_links.m_pageStart = 10;
            pair.m_links.m_cursorX = 100 + 300 * (t + 1 - pair.m_links.m_pageStart) / 10;
            pair.Add(Wave(c.rate, c.rate * t), t);
            for (const TraceRect columns : {TraceRect{0, 0, 400, 100}, TraceRect{150, 0, 230, 100}})
            {
                SCOPED_TRACE(testing::Message() << "time " << t << ", columns from " << columns.left);
                const auto samples = pair.Draw(0, columns);
                const auto summarised = pair.Draw(1, columns);
                ASSERT_EQ(samples.size(), summarised.size());
                for (std::size_t i = 0; i < samples.size(); ++i)
                    EXPECT_EQ(samples[i].m_points, summarised[i].m_points);
            }
            EXPECT_EQ(pair[0].GetValueText(), pair[1].GetValueText());
            EXPECT_EQ(pair[0].GetLastValue(), pair[1].GetLastValue());
            float low[2] = {};
            float high[2] = {};
            for (int i = 0; i < 2; ++i)
                ASSERT_TRUE(pair[i].GetMinMax(2, &low[i], &high[i]));
            EXPECT_EQ(low[0], low[1]);
            EXPECT_EQ(high[0], high[1]);
            // Further back than its last seconds a summarised page answers by whole columns: never less.
            for (int i = 0; i < 2; ++i)
                ASSERT_TRUE(pair[i].GetMinMax(9, &low[i], &high[i]));
            EXPECT_LE(low[1], low[0]);
            EXPECT_GE(high[1], high[0]);
            if (t == 11)
                for (int i = 0; i < 2; ++i)
                    pair[i].SetOffset(0.05f); // the stored page shifts with the offset
        }
    }
}

// After a resize the columns are laid out anew from the old ones; the next page is drawn from the samples
// again exactly.
TEST(ColumnSummaryTest, AResizedTraceDrawsItsNextPageExactly)
{
    SummaryPair pair(64, 10, true, {0, 0, 400, 100});
    for (int t = 0; t < 25; ++t)
    {
        if (t == 5)
            for (int i = 0; i < 2; ++i)
                pair[i].SetRect({0, 0, 537, 100});
        if (t % 10 == 0)
            pair.m_links.m_pageStart = t;
        pair.m_links.m_lastTime = t;
        pair.m_links.m_cursorX = 100 + 437 * (t + 1 - pair.m_links.m_pageStart) / 10;
        pair.Add(Wave(64, 64 * t), t);
    }
    const auto samples = pair.Draw(0, {0, 0, 537, 100});
    const auto summarised = pair.Draw(1, {0, 0, 537, 100});
    ASSERT_EQ(samples.size(), summarised.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(samples[i].m_points, summarised[i].m_points);
}

// Ten positions in four columns (from 0, 2, 5 and 7): what ranges and values read back, before and after a
// new page starts overwriting them.
TEST(ColumnSummaryTest, ColumnsHoldFirstLastLowestAndHighest)
{
    CColumnSummary summary;
    summary.Reset(10, 4);
    std::vector<float> page(10);
    for (int i = 0; i < 10; ++i)
        page[i] = static_cast<float>(i % 2 ? -i : i);
    summary.Write(0, page.data(), 10, 0.5f);
    const int full = 10;
    const struct
    {
        int from, to, head;
        SColumnSamples range;
    } reads[] = {
        {2, 5, full, {2.5f, 4.5f, -2.5f, 4.5f}},
        {0, 10, full, {0.5f, -8.5f, -8.5f, 8.5f}},
        {5, 7, full, {-4.5f, 6.5f, -4.5f, 6.5f}},
    };
    for (const auto& r : reads)
        EXPECT_EQ(summary.Range(r.from, r.to, r.head), r.range) << r.from << ".." << r.to;
    EXPECT_EQ(summary.ValueAt(5, full), -4.5f) << "the first of its column";
    EXPECT_EQ(summary.ValueAt(9, full), -8.5f) << "the last of its column";

    // A new page has reached position 3: column 1 holds its new part, and keeps its older one for the
    // positions from the head on.
    const float fresh[] = {10, 11, 12};
    summary.Write(0, fresh, 3, 0);
    EXPECT_EQ(summary.Range(0, 3, 3), (SColumnSamples{10, 12, 10, 12}));
    EXPECT_EQ(summary.ValueAt(2, 3), 12);
    EXPECT_EQ(summary.ValueAt(4, 3), 4.5f);
    EXPECT_EQ(summary.Range(5, 10, 3), (SColumnSamples{-4.5f, -8.5f, -8.5f, 8.5f}));

    summary.Shift(1);
    EXPECT_EQ(summary.Range(5, 7, 3), (SColumnSamples{-3.5f, 7.5f, -3.5f, 7.5f}));
    summary.Relayout(2); // columns from 0 and 5
    EXPECT_EQ(summary.Columns(), 2);
    EXPECT_EQ(summary.Range(5, 10, 3), (SColumnSamples{-3.5f, -7.5f, -7.5f, 9.5f}));
    EXPECT_EQ(summary.Range(0, 5, 10), (SColumnSamples{11, 13, 11, 13}));

    // Samples that are not numbers are left out of the lowest and highest, as the drawing leaves them out.
    const float none[] = {std::nanf(""), std::nanf("")};
    summary.Write(5, none, 2, 0);
    const SColumnSamples missing = summary.Range(5, 7, 10);
    EXPECT_TRUE(std::isnan(missing.m_first));
    EXPECT_GT(missing.m_low, missing.m_high);
}
