/*
 * Drives a whole pane of traces through time and checks the strips it reports for repainting, its
 * cursor, its page start and the layout of its rows, texts, time grid and event markers. The
 * fixture owns the settings the pane reads through pointers, as well as the traces, which the pane
 * merely lists. Tests set a timebase, add traces, then alternate advancing the time with adding
 * sample blocks, because a block is accepted only once the time has reached it. Some tests look at
 * the pane's image itself to prove what was or was not painted. The last ones cover the event list
 * and text fitting without a pane.
 */
#include "traces/MultiPolyPane.h"
#include "tests/traces/RecordingDC.h"
#include "traces/CtlACTrace.h"
#include "traces/UsrEvent.h"

#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <vector>

namespace
{
// One pane 700 x 300 with a 100-pixel label column: a data width of 600.
class PaneTest : public ::testing::Test
{
protected:
    PaneTest() { m_pane.SetRect({0, 0, 700, 300}, &m_reference); }

    // Creates a trace, puts it into the pane and keeps ownership here. The index 99 lies beyond
    // the existing traces and so appends, which makes a trace's index equal to the order of the
    // calls.
    CCtlACTrace* AddAC(int handle, float weight = 1, int rate = 256, bool clip = false)
    {
        SACTraceArgs args;
        args.m_sampleRate = rate;
        args.m_name = QStringLiteral("EEG");
        args.m_clip = clip;
        std::unique_ptr<CCtlTraceBase> trace(m_pane.CreateACTrace(handle, weight, args, &m_byDivisions));
        auto* raw = static_cast<CCtlACTrace*>(trace.get());
        m_pane.InsertTrace(99, raw, true);
        m_owned.push_back(std::move(trace));
        return raw;
    }
    // Steps through the times one by one, both ends included, as a running recording would; a
    // single AdvanceTime over the same span can count as a jump and clear data.
    void Advance(int from, int to)
    {
        for (int t = from; t <= to; ++t)
            m_pane.AdvanceTime(t);
    }

    // Stands in for the device the pane's surface is made for; its own size of 8 x 8 does not
    // limit the pane.
    QImage m_reference{8, 8, QImage::Format_RGB32};
    // The pane gets the addresses of this and the next fields, so they are declared before m_pane
    // and are destroyed after it. Tests change them directly and the pane sees it.
    int m_labelWidth = 100;
    int m_rate = 1;
    int m_byDivisions = 0;
    bool m_frozen = false;
    CUsrEventList m_events;
    CMultiPolyPane m_pane{1.0f, &m_labelWidth, &m_rate, &m_events, &m_frozen, 0};
    // The pane keeps plain pointers to these traces, so a trace has to be removed from the pane
    // before it is released here.
    std::vector<std::unique_ptr<CCtlTraceBase>> m_owned;
};
} // namespace

TEST_F(PaneTest, EachSecondSweepsTwentyPixelsAndThePageTurnsAtItsLastSecond)
{
    // 600 data pixels for 30 seconds make 20 pixels a second, the unit behind most of the columns
    // expected in this and later tests.
    m_pane.SetTimebase(30, true);
    AddAC(0);
    // A strip starts one pixel left of the old cursor and ends five right of the new one: at time
    // 1 the cursor goes from 120 to 140, giving 119..145. At time 29 it reaches 700, the strip
    // still covers that last second, and the cursor is put back to 100 with the page starting at
    // 30.
    const struct
    {
        int time;
        TraceRect strip;
        int cursor;
        int pageStart;
    } steps[] = {
        {0, {99, 0, 125, 300}, 120, 0},    {1, {119, 0, 145, 300}, 140, 0},
        {28, {139, 0, 685, 300}, 680, 0}, // a jump from 1 sweeps the columns in between at once
        {29, {679, 0, 705, 300}, 100, 30}, {30, {99, 0, 125, 300}, 120, 30},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.time);
        EXPECT_EQ(m_pane.AdvanceTime(s.time), s.strip);
        EXPECT_EQ(m_pane.GetCursorX(), s.cursor);
        EXPECT_EQ(m_pane.GetPageStart(), s.pageStart);
    }
    EXPECT_TRUE(m_pane.IsPageTurned());
}

// Time 35 lies beyond the page 0..29, so the samples held no longer belong to the columns shown.
// The new page begins at the next second, 36, with the cursor at the left edge.
TEST_F(PaneTest, AJumpOverThePageEndClearsTheTracesAndRedrawsTheDataArea)
{
    m_pane.SetTimebase(30, true);
    CCtlACTrace* trace = AddAC(0);
    Advance(0, 20);
    const std::vector<float> block(256, 0.5f);
    m_pane.AddTraceSamples(trace, block.data(), 256, 20);
    EXPECT_GT(trace->Filled(), 0);
    EXPECT_EQ(m_pane.AdvanceTime(35), (TraceRect{100, 0, 705, 300}));
    EXPECT_EQ(trace->Filled(), 0);
    EXPECT_EQ(m_pane.GetPageStart(), 36);
    EXPECT_EQ(m_pane.GetCursorX(), 100);
}

TEST_F(PaneTest, LateBlocksAreDrawnInTheirColumnsAndEarlyOnesDropped)
{
    m_pane.SetTimebase(30, true);
    CCtlACTrace* ac = AddAC(0);
    const std::vector<float> block(256, 0.25f);
    // A block is one second, 20 pixels wide. Started at 5 it covers 200..220, and its strip takes
    // 20 pixels more on both sides so the line joins its neighbours. Started at 10 with the time
    // at 10, the strip ends at the cursor, 320.
    const struct
    {
        const char* what;
        int now;
        int start;
        TraceRect strip;
        bool stored;
    } cases[] = {
        {"ends after the current time", 9, 10, {}, false},
        {"ends at the current time", 10, 10, {280, 0, 320, 300}, true},
        {"ends before the cursor", 12, 5, {180, 0, 241, 300}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cases run on one pane whose time only goes forward, so their order matters: each
        // continues from the last time of the one before.
        Advance(m_pane.GetLastTime() + 1, c.now);
        ac->ClearData();
        EXPECT_EQ(m_pane.AddTraceSamples(ac, block.data(), 256, c.start), c.strip);
        EXPECT_EQ(ac->Filled() > 0, c.stored);
    }
    // On the next page a block of the previous page shows right of the cursor; an older one is gone.
    Advance(13, 35);
    ASSERT_EQ(m_pane.GetPageStart(), 30);
    ASSERT_EQ(m_pane.GetCursorX(), 220);
    // Second 10 of the old page is at 300, right of the cursor at 220, and is still visible.
    // Second 2 would be at 140, where the new page has already been drawn, so its block is
    // refused.
    EXPECT_EQ(m_pane.AddTraceSamples(ac, block.data(), 256, 10), (TraceRect{280, 0, 341, 300}));
    EXPECT_EQ(m_pane.AddTraceSamples(ac, block.data(), 256, 2), (TraceRect{}));
    // A row without a sample rate takes no blocks.
    std::unique_ptr<CCtlTraceBase> blank(m_pane.CreateBlankTrace(9, 1, &m_byDivisions));
    EXPECT_EQ(m_pane.AddTraceSamples(blank.get(), block.data(), 256, 30), (TraceRect{}));
}

// A trace that clips itself to its rows must leave the strip clip of the redraw in force for the traces
// after it: a line of a later trace reaching beyond the strip (here one sample either side) stays inside it.
TEST_F(PaneTest, AClippedTraceKeepsTheStripClipForTheTracesAfterIt)
{
    m_pane.SetTimebase(10, true);
    // The clipping trace has to be added first: it is drawn first, and only a trace drawn after it
    // can show that the strip clip was lost.
    CCtlACTrace* clipped = AddAC(0, 1, 16, true);
    CCtlACTrace* open = AddAC(1, 1, 16, false);
    Advance(0, 9);
    std::vector<float> page(160);
    for (int i = 0; i < 160; ++i)
        page[i] = (i % 2 ? 0.4f : -0.4f);
    // Time 9 has already turned the page, so these blocks belong to the previous page and fill the
    // whole area right of the cursor at 100.
    for (CCtlACTrace* trace : {clipped, open})
        for (int second = 0; second < 10; ++second)
            m_pane.AddTraceSamples(trace, page.data() + 16 * second, 16, second);
    const QRgb white = qRgb(255, 255, 255);
    // White serves as a marker: after the redraw, a pixel that is no longer white was painted. At
    // 60 pixels a second and 16 samples, a line from a neighbouring sample could reach nearly 4
    // pixels out of the strip.
    m_pane.GetSurfaceDC()->FillRect({0, 0, 700, 300}, MakeColourRef(255, 255, 255));
    m_pane.RedrawColumns(300, 400);
    const QImage& image = *m_pane.GetImage();
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 700; ++x)
            if (image.pixel(x, y) != white)
                ++(x >= 300 && x < 400 ? inside : outside);
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}

TEST_F(PaneTest, FrozenPanesKeepTimeButDrawNothing)
{
    m_pane.SetTimebase(30, true);
    CCtlACTrace* ac = AddAC(0);
    m_frozen = true;
    EXPECT_EQ(m_pane.AdvanceTime(0), (TraceRect{}));
    EXPECT_EQ(m_pane.AdvanceTime(1), (TraceRect{}));
    EXPECT_EQ(m_pane.GetLastTime(), 1);
    const std::vector<float> block(256, 0.25f);
    // The empty strip tells the caller there is nothing to repaint, yet the samples are stored, so
    // they are there once the pane is released.
    EXPECT_EQ(m_pane.AddTraceSamples(ac, block.data(), 256, 0), (TraceRect{}));
    EXPECT_GT(ac->Filled(), 0);
}

// A frozen pane holds its picture whatever the time does: a jump over the page's end and a time that starts
// again behind the page clear the traces' data, yet neither redraws the pane nor draws its cursor.
TEST_F(PaneTest, AFrozenPaneKeepsItsPictureAcrossAJumpAndDrawsNoCursor)
{
    m_pane.SetTimebase(30, true);
    CCtlACTrace* ac = AddAC(0);
    const std::vector<float> block(256, 0.5f);
    // The second case starts where the first jump ended: time 35 began a page at 36, the loop
    // fills it up to 50, and 5 then lies behind its start.
    const struct
    {
        const char* what;
        int drawnTo;
        int jumpTo;
    } cases[] = {
        {"a jump over the page's end", 20, 35},
        {"a time behind the page", 50, 5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_frozen = false;
        for (int t = m_pane.GetLastTime() + 1; t <= c.drawnTo; ++t)
        {
            m_pane.AdvanceTime(t);
            m_pane.AddTraceSamples(ac, block.data(), 256, t);
        }
        ASSERT_GT(ac->Filled(), 0);
        // A deep copy is taken, so later painting on the pane's surface cannot change the picture
        // it is compared with.
        const QImage held = m_pane.GetImage()->copy();
        m_frozen = true;
        EXPECT_EQ(m_pane.AdvanceTime(c.jumpTo), (TraceRect{}));
        EXPECT_EQ(m_pane.GetLastTime(), c.jumpTo);
        EXPECT_EQ(ac->Filled(), 0) << "the data the time left behind is gone";
        EXPECT_TRUE(*m_pane.GetImage() == held) << "the frozen picture changed";
    }
}

// No width per second can be worked out from a timebase of 0 or less, so both the sweep and the
// event metrics have to give up before dividing.
TEST_F(PaneTest, WithoutAUsableTimebaseNothingSweeps)
{
    AddAC(0);
    for (int timebase : {-1, 0})
    {
        SCOPED_TRACE(timebase);
        m_pane.SetTimebase(timebase, true);
        EXPECT_EQ(m_pane.AdvanceTime(5), (TraceRect{}));
        EXPECT_FALSE(m_pane.PrepareEventMetrics());
    }
}

TEST_F(PaneTest, ARestartWaitsForTheNextWholeSecond)
{
    // Four time steps make a second, so whole seconds fall on multiples of 4.
    m_rate = 4;
    m_pane.SetTimebase(10, true);
    AddAC(0, 1, 256);
    Advance(0, 5);
    // With false the new timebase is only noted, and the old one stays in use until
    // ApplyPendingRestart succeeds.
    m_pane.SetTimebase(20, false);
    EXPECT_FALSE(m_pane.ApplyPendingRestart()); // time 6 of 4 per second
    Advance(6, 7);
    // After time 7 the next step is 8, a multiple of 4, so the restart goes through and the new
    // page begins there.
    EXPECT_TRUE(m_pane.ApplyPendingRestart());
    EXPECT_EQ(m_pane.m_nTimebase, 20);
    EXPECT_EQ(m_pane.GetPageStart(), 8);
    EXPECT_EQ(m_pane.GetCursorX(), 100);
    EXPECT_FALSE(m_pane.IsRestartPending());
}

TEST_F(PaneTest, WeightsChangeOnlyBeyondASmallTolerance)
{
    // The cases build on each other. From 1.0, a step of 0.01 is ignored and one of 0.03 is taken;
    // 150 and -5 are limited to 100 and 0, and 0.01 is then too close to 0 to count.
    const struct
    {
        float weight;
        bool changed;
        float result;
    } cases[] = {
        {1.01f, false, 1.0f}, {1.03f, true, 1.03f}, {150, true, 100}, {-5, true, 0}, {0.01f, false, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.weight);
        EXPECT_EQ(m_pane.SetWeight(c.weight), c.changed);
        EXPECT_FLOAT_EQ(m_pane.GetWeight(), c.result);
    }
}

// With weights 1, 2 and 1 the first two traces get a quarter and a half of the height, rounded.
// The last one takes what is left down to 300, so rounding leaves no gap at the bottom.
TEST_F(PaneTest, TracesShareTheHeightBelowTheTopLineByWeight)
{
    AddAC(0, 1);
    AddAC(1, 2);
    AddAC(2, 1);
    const int top = m_pane.TopLineHeight();
    const int available = 300 - top;
    const int h0 = static_cast<int>(available * 0.25 + 0.5);
    const int h1 = static_cast<int>(available * 0.5 + 0.5);
    EXPECT_EQ(m_pane.GetTrace(0)->GetRect(), (TraceRect{0, top, 700, top + h0}));
    EXPECT_EQ(m_pane.GetTrace(1)->GetRect(), (TraceRect{0, top + h0, 700, top + h0 + h1}));
    EXPECT_EQ(m_pane.GetTrace(2)->GetRect(), (TraceRect{0, top + h0 + h1, 700, 300}));

    int position = -1;
    EXPECT_EQ(m_pane.HitTestTrace(top + h0, &position), 1);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(m_pane.HitTestTrace(top - 1, &position), -1);
    // A boundary is caught one pixel away but not two. It is named by the index of the trace above
    // it.
    EXPECT_EQ(m_pane.HitTestTraceBoundary(QPoint(10, top + h0 + 1)), 0);
    EXPECT_EQ(m_pane.HitTestTraceBoundary(QPoint(10, top + h0 + 2)), -1);
    EXPECT_EQ(m_pane.HitTestTraceBoundary(QPoint(10, 299)), -1) << "the last trace has no boundary";

    // Every trace keeps 10 pixels when a boundary is dragged.
    EXPECT_EQ(m_pane.ClampTraceBoundary(1, 0), top + h0 + 10);
    EXPECT_EQ(m_pane.ClampTraceBoundary(1, 1000), 290);
    EXPECT_EQ(m_pane.ClampTraceBoundary(0, 150), 150);

    // The order 0, 1, 2 becomes 1, 2, 0, so handles and indexes part ways here. Removal goes by
    // handle and returns the number of traces left, or -1 for a handle no longer in the pane.
    m_pane.MoveTrace(0, 2);
    EXPECT_EQ(m_pane.GetTrace(2)->GetHandle(), 0);
    EXPECT_EQ(m_pane.IndexOfTrace(1), 0);
    EXPECT_EQ(m_pane.RemoveTraceByHandle(1), 2);
    EXPECT_EQ(m_pane.RemoveTraceByHandle(1), -1);
}

// However short the pane, rounding never pushes a trace out of it: every trace keeps its share but a
// pixel, the last one too. At the height the pane says it needs, every trace is readable; a pixel less and
// one is not, unless one trace is so light that the need is capped.
TEST_F(PaneTest, ShortPanesKeepEveryTracesShareAndSayWhatTheyNeed)
{
    struct Case
    {
        int traces;
        int height;
        float lastWeight;
    };
    const Case cases[] = {{18, 120, 1}, {18, 150, 1}, {18, 209, 1}, {7, 60, 1}, {5, 100, 0.2f}, {3, 300, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.traces << " traces in " << c.height << " px");
        // The pane has to let go of its traces before m_owned is cleared, or it would be left with
        // pointers to destroyed ones.
        while (m_pane.GetTraceCount() > 0)
            m_pane.RemoveTraceByHandle(m_pane.GetTrace(0)->GetHandle());
        m_owned.clear();
        for (int i = 0; i < c.traces; ++i)
            AddAC(i, i + 1 == c.traces ? c.lastWeight : 1.0f);
        // Both heights are worked out before the first SetRect of the loop, so the needed height
        // must follow from the traces and weights, not from the pane's present size.
        for (const int height : {c.height, m_pane.GetNeededHeight(24)})
        {
            m_pane.SetRect({0, 0, 700, height}, &m_reference);
            const int available = height - m_pane.TopLineHeight();
            const double total = c.traces - 1 + c.lastWeight;
            int y = m_pane.TopLineHeight();
            for (int i = 0; i < c.traces; ++i)
            {
                const TraceRect r = m_pane.GetTrace(i)->GetRect();
                const double share = available * (i + 1 == c.traces ? c.lastWeight : 1.0) / total;
                // Each trace has to start exactly where the one above ended; with the check after
                // the loop this proves the rows cover the pane without gaps or overlaps.
                EXPECT_EQ(r.top, y) << i;
                EXPECT_GE(r.bottom - r.top, static_cast<int>(share) - 1) << i;
                EXPECT_LE(r.bottom, height) << i;
                if (height != c.height)
                {
                    EXPECT_GE(r.bottom - r.top, 24) << i;
                }
                y = r.bottom;
            }
            EXPECT_EQ(y, height);
        }
        if (c.lastWeight < 1)
            continue;
        m_pane.SetRect({0, 0, 700, m_pane.GetNeededHeight(24) - 1}, &m_reference);
        // Starting at 24 means the check below passes only if some trace really falls short of
        // that height.
        int shortest = 24;
        for (int i = 0; i < c.traces; ++i)
            shortest = std::min(shortest, m_pane.GetTrace(i)->GetRect().Height());
        EXPECT_LT(shortest, 24) << "the pane asks for more than its traces need";
    }
}

// Moving the boundary to a quarter of the height gives the upper trace 0.25 of the total weight 2,
// so 0.5. The other 1.5 goes to the trace below, and the total stays the same.
TEST_F(PaneTest, ATraceBoundaryMovesWeightFromTheTracesBelow)
{
    AddAC(0, 1);
    AddAC(1, 1);
    const int top = m_pane.TopLineHeight();
    const int available = 300 - top;
    m_pane.MoveTraceBoundary(0, top + available / 4);
    EXPECT_NEAR(m_pane.GetTrace(0)->GetSizeWeight(), 0.5, 0.01);
    EXPECT_NEAR(m_pane.GetTrace(1)->GetSizeWeight(), 1.5, 0.01);

    // Traces below without weight have nothing to share: the weights stay.
    m_pane.GetTrace(1)->SetSizeWeight(0);
    m_pane.MoveTraceBoundary(0, top + 10);
    EXPECT_NEAR(m_pane.GetTrace(0)->GetSizeWeight(), 0.5, 0.01);
    EXPECT_EQ(m_pane.GetTrace(1)->GetSizeWeight(), 0);
}

TEST_F(PaneTest, APaneSqueezedToNothingLosesItsSurfaceAndTakesNoPlace)
{
    AddAC(0);
    // A height of 0 leaves no surface to paint on, so redrawing and advancing must return empty
    // strips instead of using the missing image. A later rectangle with a height brings the
    // surface back.
    m_pane.SetRect({0, 0, 700, 0}, &m_reference);
    EXPECT_EQ(m_pane.GetImage(), nullptr);
    EXPECT_TRUE(m_pane.GetRect().IsEmpty());
    EXPECT_EQ(m_pane.HitTestTraceBoundary(QPoint(10, 50)), -1);
    EXPECT_EQ(m_pane.RedrawColumns(100, 200), (TraceRect{}));
    m_pane.SetTimebase(30, true);
    EXPECT_EQ(m_pane.AdvanceTime(0), (TraceRect{}));
    m_pane.SetRect({0, 50, 700, 250}, &m_reference);
    ASSERT_NE(m_pane.GetImage(), nullptr);
    EXPECT_EQ(m_pane.GetImage()->height(), 200);
    // Without a device to draw for, the pane keeps its place without a surface: the display paints it black.
    m_pane.SetRect({0, 60, 700, 250}, nullptr);
    EXPECT_EQ(m_pane.GetImage(), nullptr);
    EXPECT_EQ(m_pane.GetRect(), (TraceRect{0, 50, 700, 250}));
}

// Without a minor interval the lines fall on 30-second epochs for long pages and on half seconds
// for short ones. On a 60-second page from 45, 10 pixels a second put the epoch at 60 in column
// 100 + 150 = 250 and the next in 550. On a 10-second page half a second is 30 pixels.
TEST(TimeGrid, LinesFollowTheMinorIntervalTheEpochsOrHalfSeconds)
{
    using L = STimeGridLine;
    const struct
    {
        const char* what;
        int timebase, pageStart;
        double minor;
        int major, from, to, dataWidth;
        std::vector<STimeGridLine> lines;
    } cases[] = {
        {"epochs of a 60 s page from 45 s", 60, 45, -1, -1, 0, 700, 600, {L{250, true}, L{550, true}}},
        {"epochs of a 60 s page from 60 s", 60, 60, -1, -1, 0, 700, 600, {L{100, true}, L{400, true}}},
        {"minor 5 s, major 2",
         30,
         0,
         5,
         2,
         0,
         700,
         600,
         {L{100, true}, L{200, false}, L{300, true}, L{400, false}, L{500, true}, L{600, false}}},
        {"half seconds, columns 200..300",
         10,
         0,
         -1,
         -1,
         200,
         300,
         600,
         {L{220, false}, L{250, true}, L{280, false}}},
        {"a data area under 10 pixels", 10, 0, -1, -1, 0, 700, 9, {}},
        {"epochs of an hour on a narrow pane", 3600, 0, -1, -1, 0, 700, 600, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<STimeGridLine> lines =
            TimeGridLines(100, c.dataWidth, c.timebase, c.pageStart, 1, c.minor, c.major, c.from, c.to);
        // This case is checked apart from the table. 600 pixels over 3600 seconds are less than
        // one pixel a second, so a width rounded to whole pixels would be 0 and put all lines into
        // column 100.
        if (c.timebase == 3600)
        {
            // 600 pixels for 120 epochs: lines every 5 pixels, not all at the label column.
            ASSERT_EQ(lines.size(), 120u);
            EXPECT_EQ(lines[1].m_x, 105);
            continue;
        }
        EXPECT_EQ(lines, c.lines);
    }
    const auto tenSeconds = TimeGridLines(100, 600, 10, 0, 1, -1, -1, 0, 700);
    ASSERT_EQ(tenSeconds.size(), 20u);
    EXPECT_EQ(std::count_if(tenSeconds.begin(), tenSeconds.end(), [](const L& l) { return l.m_solid; }), 4);
}

TEST_F(PaneTest, TopLineTextsAreLaidOutLeftCentredAndRight)
{
    RecordingDC dc;
    const QString left = QStringLiteral("Left"), centre = QStringLiteral("Centre text"),
                  right = QStringLiteral("30 s");
    m_pane.SetText(0, &left, 0, false);
    m_pane.SetText(1, &centre, 0, true);
    m_pane.SetText(2, &right, 0xFF, true);
    // Lays out for a width of 1000 rather than the pane's 700, which leaves 900 pixels after the
    // label column. Left and right texts keep 2 pixels from their edges, hence 102 and 998.
    m_pane.LayoutTexts(&dc, 1000);
    const TraceRect r0 = m_pane.GetTextRect(0), r1 = m_pane.GetTextRect(1), r2 = m_pane.GetTextRect(2);
    EXPECT_EQ(r0.left, 102);
    EXPECT_EQ(r0.top, 1);
    EXPECT_EQ(r1.left, 100 + (900 - r1.Width()) / 2);
    EXPECT_EQ(r2.right, 998);

    int field = -1;
    EXPECT_TRUE(m_pane.HitTestText(QPoint(r2.left + 1, 2), &field));
    EXPECT_EQ(field, 2);
    EXPECT_FALSE(m_pane.HitTestText(QPoint(r0.left + 1, 2), &field)) << "field 0 is not clickable";

    // A null text removes the field, and the clickable flag passed with it is not taken over, so
    // an empty field cannot be hit.
    m_pane.SetText(1, nullptr, 0, true);
    EXPECT_TRUE(m_pane.GetTextRect(1).IsEmpty());
    EXPECT_FALSE(m_pane.GetText(1).m_clickable);
    EXPECT_TRUE(m_pane.GetTextRect(3).IsEmpty());
}

// The timebase text in the top line stays readable while the sweep passes under it: neither the cursor bar
// nor a trace whose line runs into the top line covers its letters.
TEST_F(PaneTest, TracesAndTheCursorPassUnderTheTopLineTexts)
{
    const QString text = QStringLiteral("2 min");
    const ColourRef green = MakeColourRef(0, 64, 0);
    m_pane.SetText(2, &text, green, true);
    m_pane.SetTimebase(30, true);
    CCtlACTrace* trace = AddAC(0, 1, 16);
    const TraceRect r = m_pane.GetTextRect(2);
    // Collects the pixels that have exactly the text colour, leaving out blended edges, before any
    // sweep has passed; these must never change afterwards.
    std::vector<QPoint> letters;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (m_pane.GetImage()->pixelColor(x, y) == ToQColor(green))
                letters.emplace_back(x, y);
    ASSERT_FALSE(letters.empty());
    std::vector<float> block(16);
    // Thirty seconds take the sweep across the whole page, under the right-aligned text and
    // through the page turn at time 29.
    for (int t = 0; t < 30; ++t)
    {
        for (int i = 0; i < 16; ++i)
            block[i] = i % 2 ? 50.0f : -50.0f; // far beyond the trace's rows, through the top line
        m_pane.AdvanceTime(t);
        m_pane.AddTraceSamples(trace, block.data(), 16, t);
        for (const QPoint& p : letters)
            ASSERT_EQ(m_pane.GetImage()->pixelColor(p), ToQColor(green)) << "time " << t << " at " << p.x();
    }
    m_pane.Redraw(true);
    for (const QPoint& p : letters)
        ASSERT_EQ(m_pane.GetImage()->pixelColor(p), ToQColor(green)) << "full redraw at " << p.x();
}

// Without a surface there is nothing to measure on, so SetText returns an empty rectangle. The
// text is kept and laid out by the first SetRect, ending at 600 - 2 = 598.
TEST(Pane, TextsSetBeforeThePaneHasASurfaceAreKept)
{
    int labelWidth = 100, rate = 1;
    bool frozen = false;
    CMultiPolyPane pane(1.0f, &labelWidth, &rate, nullptr, &frozen, 0);
    const QString text = QStringLiteral("30 sec");
    EXPECT_TRUE(pane.SetText(2, &text, 0, true).IsEmpty());
    QImage reference(8, 8, QImage::Format_RGB32);
    pane.SetRect({0, 0, 600, 200}, &reference);
    const TraceRect r = pane.GetTextRect(2);
    EXPECT_FALSE(r.IsEmpty());
    EXPECT_EQ(r.right, 598);
}

TEST_F(PaneTest, BackgroundTextHeightIsKeptBetween6And200)
{
    EXPECT_TRUE(m_pane.SetBackgroundText(QStringLiteral("DEMO"), 0x808080, 300));
    EXPECT_EQ(m_pane.GetBackgroundTextHeight(), 200);
    // 250 is limited to 200 first and then compared, so it equals what is already set and reports
    // no change.
    EXPECT_FALSE(m_pane.SetBackgroundText(QStringLiteral("DEMO"), 0x808080, 250));
    EXPECT_TRUE(m_pane.SetBackgroundText(QStringLiteral("DEMO"), 0x808080, 2));
    EXPECT_EQ(m_pane.GetBackgroundTextHeight(), 6);
    EXPECT_TRUE(m_pane.SetBackgroundText(QString(), 0x808080, 20));
    EXPECT_FALSE(m_pane.HasBackgroundFont());
}

TEST_F(PaneTest, EventTimesMapToColumnsOnBothPages)
{
    m_pane.SetTimebase(30, true);
    AddAC(0);
    Advance(0, 9); // cursor at 300
    ASSERT_TRUE(m_pane.PrepareEventMetrics());
    // Column 200 is left of the cursor, 100 pixels or 5 seconds into the page. Column 400 is right
    // of it and still shows the page before, so its 15 seconds become 15 - 30 = -15. The oldest
    // visible time is at the cursor itself, 10 - 30 = -20.
    EXPECT_DOUBLE_EQ(m_pane.XToTime(200), 5.0);
    EXPECT_DOUBLE_EQ(m_pane.XToTime(400), -15.0);
    EXPECT_EQ(m_pane.TimeToX(5.0, false), 200);
    EXPECT_EQ(m_pane.TimeToX(-15.0, true), 400);
    EXPECT_DOUBLE_EQ(m_pane.GetOldestTime(), -20.0);
}

TEST_F(PaneTest, AMarkerIsDrawnOnTheCurrentPage)
{
    m_pane.SetTimebase(30, true);
    AddAC(0);
    Advance(0, 9);
    const int id = m_events.Add(5.0, QStringLiteral("Lights off"), MakeColourRef(0, 0, 255));
    TraceRect changed;
    // DrawEvent reports the area it changed through the second argument: 20 pixels from the
    // event's column, below the top line down to the pane's end. An event it does not draw sets
    // the area empty.
    m_pane.DrawEvent(id, &changed);
    const int top = m_pane.TopLineHeight();
    EXPECT_EQ(changed, (TraceRect{200, top, 220, 300}));
    const QImage& image = *m_pane.GetImage();
    EXPECT_EQ(image.pixelColor(200, 150), QColor(0, 0, 255));
    // The strip is blended over the trace area near the pane's lower end.
    EXPECT_NE(image.pixelColor(210, 295), ToQColor(CMultiPolyPane::kDefaultBackColour));

    // An event beyond both pages is not drawn.
    const int far = m_events.Add(500.0, QStringLiteral("later"), 0);
    m_pane.DrawEvent(far, &changed);
    EXPECT_TRUE(changed.IsEmpty());
}

// Ids are given in the order of adding, whatever the event's time, and start at 0. They go on
// after RemoveAll, so an id kept from before cannot pick out a newer event.
TEST(UsrEventList, IdsCountOnAndOldEventsGo)
{
    CUsrEventList list;
    EXPECT_EQ(list.Add(10, QStringLiteral("a"), 0), 0);
    EXPECT_EQ(list.Add(20, QStringLiteral("b"), 0), 1);
    EXPECT_EQ(list.Add(5, QStringLiteral("c"), 0), 2);
    list.RemoveOlderThan(10);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetAt(0).m_nId, 0) << "an event at exactly the time stays";
    EXPECT_EQ(list.GetAt(1).m_nId, 1);
    list.RemoveAll();
    EXPECT_EQ(list.Add(1, QStringLiteral("d"), 0), 3);
}

// At least one character is dropped even when the text would fit, as "AB" gives "A...", so a text
// that has room should not be passed through here. At 5 pixels a character, 30 pixels hold three
// letters and the three dots; the dots stay even where they are wider than the space.
TEST(UsrEvent, FitTextDropsCharactersUntilTheEllipsisFits)
{
    RecordingDC dc;
    QFont font;
    font.setPixelSize(10); // 5 pixels a character
    const struct
    {
        const char* text;
        int width;
        const char* fitted;
    } cases[] = {
        {"ABCDEFGHIJ", 30, "ABC..."}, {"ABCDEFGHIJ", 5, "..."}, {"AB", 100, "A..."}, {"", 100, "..."}};
    for (const auto& c : cases)
        EXPECT_EQ(CUsrEvent::FitText(&dc, font, QString::fromLatin1(c.text), c.width),
                  QString::fromLatin1(c.fitted))
            << c.text << " in " << c.width;
}
