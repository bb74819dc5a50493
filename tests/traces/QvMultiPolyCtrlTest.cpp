/*
 * Drives the trace display through its public calls and checks handles, pane layout, invalidated
 * rectangles and the drawn pixels. Naming a pane index in a setter creates the panes up to it, and
 * adding a trace returns the handle that later calls use. Data flows in by time: SetCurrentTime
 * moves the sweep, then AddSamples brings the block for that time, and a block beyond the current
 * time is not drawn. Several tests feed two or three displays alike and compare their images,
 * while those with timers replace the clock so that waiting takes no real time.
 */
#include "platform/WindowTimer.h"
#include "tests/traces/DisplayFixture.h"
#include "tests/traces/RecordingDC.h"
#include "traces/CtlACTrace.h"
#include "traces/TraceHelper.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <cmath>
#include <numbers>

namespace
{
// Returns the new trace's handle, or -1 once the display is full. Rate and weight are the settings
// the tests vary; a weight counts against those of the other traces in the pane.
int AddAC(CQvMultiPolyCtrl& display, int pane, int rate = 256, float weight = 1)
{
    return display.AddACTrace(pane, 99, rate, QStringLiteral("C3-A2"), QStringLiteral("50 uV"), 0, 0x800000,
                              1.0f, false, weight, 1.0f, QStringLiteral("EEG"), true, 0, 0);
}

// Whether column x of the pane's data rows holds a black pixel.
bool Inked(const CMultiPolyPane& pane, int x)
{
    // The pane must have an image, and x must lie inside it. The rows of the top line are skipped
    // so that black there cannot pass for a trace.
    const QImage& image = *pane.GetImage();
    for (int y = pane.TopLineHeight(); y < image.height(); ++y)
        if (image.pixel(x, y) == QColor(Qt::black).rgb())
            return true;
    return false;
}
} // namespace

TEST(TraceDisplay, ANewDisplayHasOnePaneWithoutTimebase)
{
    CQvMultiPolyCtrl display;
    EXPECT_EQ(display.GetPaneCount(), 1);
    EXPECT_EQ(display.GetPaneTimebase(0), -1);
    // Pane 1 does not exist: the getters answer with -1, 0 or null instead of creating it. Pane 0
    // exists and gives the same -1 for a timebase that is not set.
    EXPECT_EQ(display.GetPaneTimebase(1), -1);
    EXPECT_EQ(display.GetPaneBackColour(1), -1);
    EXPECT_EQ(display.GetPaneHeight(1), 0.0f);
    EXPECT_EQ(display.GetPaneTraceHeights(1), nullptr);
    EXPECT_EQ(display.GetCurrentTime(), -1);
}

TEST(TraceDisplay, HandlesAreReusedOnlyAfter500AndCappedThere)
{
    CQvMultiPolyCtrl display;
    EXPECT_EQ(display.AddBlankTrace(0, 0, 1), 0);
    EXPECT_EQ(display.AddBlankTrace(0, 0, 1), 1);
    display.RemoveTrace(0);
    EXPECT_EQ(display.AddBlankTrace(0, 0, 1), 2) << "a removed handle waits until 500 were handed out";
    // The index h % 10 spreads the traces over panes 0 to 9, while the handles keep counting
    // across panes.
    for (int h = 3; h < 500; ++h)
        ASSERT_EQ(display.AddBlankTrace(h % 10, 0, 1), h);
    // Handles 0 to 499 have now been handed out and 499 traces are alive, so the next one takes
    // the freed 0 and fills the display. After that an AC trace in another pane is refused too:
    // the limit counts for the whole display.
    EXPECT_EQ(display.AddBlankTrace(0, 0, 1), 0) << "the free handle 0 comes back";
    EXPECT_EQ(display.AddBlankTrace(0, 0, 1), -1);
    EXPECT_EQ(AddAC(display, 3), -1);
    EXPECT_EQ(display.GetTraceCount(), 500);
    // The handle was used in pane 0 and comes back in pane 2, so a handle says nothing about the
    // pane.
    display.RemoveTrace(250);
    EXPECT_EQ(display.AddBlankTrace(2, 0, 1), 250);
    // Clearing also starts the handles again at 0 and reduces the ten panes to the first one.
    display.RemoveAllTraces();
    EXPECT_EQ(display.GetPaneCount(), 1);
    EXPECT_EQ(display.AddBlankTrace(0, 0, 1), 0);
}

TEST(TraceDisplay, RemovingATraceKeepsTheOtherHandlesValid)
{
    CQvMultiPolyCtrl display;
    for (int i = 0; i < 10; ++i)
        display.AddBlankTrace(i % 2, 0, 1);
    // Odd handles went to pane 1, so removing 3 leaves 1, 5, 7 and 9 there. Later traces move down
    // one index, as handle 4 to index 3, while their handles stay.
    display.RemoveTrace(3);
    for (int h = 0; h < 10; ++h)
    {
        SCOPED_TRACE(h);
        if (h == 3)
        {
            EXPECT_EQ(display.GetTrace(h), nullptr);
            continue;
        }
        EXPECT_EQ(display.HandleIndex(h), h < 3 ? h : h - 1);
        ASSERT_NE(display.GetTrace(h), nullptr);
        EXPECT_EQ(display.GetTrace(h)->GetHandle(), h);
    }
    EXPECT_EQ(display.GetPane(1)->GetTraceCount(), 4);
    // Bad handles change nothing and answer neutrally.
    for (int bad : {-1, 3, 500, 12})
    {
        display.RemoveTrace(bad);
        EXPECT_EQ(display.GetTraceType(bad), -1);
        EXPECT_EQ(display.GetTraceLastValue(bad), 0);
        float lo = 0, hi = 0;
        EXPECT_FALSE(display.GetTraceMinMax(bad, 5, &lo, &hi));
        const float block[4] = {};
        display.AddSamples(bad, block, 4, 0);
    }
    EXPECT_EQ(display.GetTraceCount(), 9);
}

TEST(TraceDisplay, PanesShareTheHeightLessTheSeparators)
{
    DisplayHost host(QSize(600, 400));
    RecordingDisplay& display = host.display;
    // Creates panes 1 to 3 beside the first. Three separators of 4 rows leave 388 of 400 rows, or
    // 97 for each pane, so the tops lie 101 apart.
    display.SetPaneBackColour(3, 0xFFFFFF);
    ASSERT_EQ(display.GetPaneCount(), 4);
    const int tops[] = {0, 101, 202, 303};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(display.GetPane(i)->GetRect(), (TraceRect{0, tops[i], 600, tops[i] + 97})) << i;

    display.invalidated.clear();
    // Pane 4 comes into being on the way to pane 5 and gets the default weight 1.
    display.SetPaneHeight(5, 2.0f);
    EXPECT_EQ(display.GetPaneCount(), 6);
    EXPECT_FLOAT_EQ(display.GetPaneHeight(4), 1.0f);
    EXPECT_FLOAT_EQ(display.GetPaneHeight(5), 2.0f);
    EXPECT_TRUE(display.InvalidatedWhole());

    // Outside 0..9 nothing happens.
    display.SetPaneHeight(10, 3.0f);
    display.SetPaneTimebase(-1, 30);
    EXPECT_EQ(display.GetPaneCount(), 6);

    // The panes behind the removed one move down, so the former pane 5 with weight 2 is now pane 4
    // and knows its new index.
    display.RemovePane(1);
    EXPECT_EQ(display.GetPaneCount(), 5);
    EXPECT_EQ(display.GetPane(4)->GetIndex(), 4);
    EXPECT_FLOAT_EQ(display.GetPaneHeight(4), 2.0f);
}

TEST(TraceDisplay, PanesSqueezedToNothingHaveNoSurfaceAndPaintBlack)
{
    DisplayHost host(QSize(300, 200));
    RecordingDisplay& display = host.display;
    display.SetPaneBackColour(1, MakeColourRef(255, 255, 255));
    AddAC(display, 1);
    // Three rows are fewer than the separator of 4 needs, so neither pane gets a row and both must
    // do without an image.
    host.resize(300, 3);
    display.resize(300, 3);
    EXPECT_EQ(display.GetPane(0)->GetImage(), nullptr);
    EXPECT_EQ(display.GetPane(1)->GetImage(), nullptr);
    // Timebase and time are set while the pane has no image, which must work, and the image
    // appears once there is room again.
    display.SetPaneTimebase(1, 30);
    display.SetCurrentTime(0);
    display.resize(300, 200);
    ASSERT_NE(display.GetPane(1)->GetImage(), nullptr);
    // A pane weighted to 0 below another gets no height and paints nothing over its neighbour.
    display.SetPaneHeight(1, 0.0f);
    // Pane 0 takes what the separator leaves: 200 - 4 = 196 rows.
    EXPECT_EQ(display.GetPane(1)->GetImage(), nullptr);
    EXPECT_TRUE(display.GetPane(1)->GetRect().IsEmpty());
    EXPECT_EQ(display.GetPane(0)->GetRect(), (TraceRect{0, 0, 300, 196}));
    const QImage shot = display.grab().toImage();
    EXPECT_EQ(shot.pixelColor(150, 150), ToQColor(CMultiPolyPane::kDefaultBackColour));
    EXPECT_EQ(display.HitTestTrace(150, nullptr, nullptr), -1) << "the squeezed pane's trace is nowhere";
}

TEST(TraceDisplay, UpdatesReachOnlyTracesOfTheirKind)
{
    DisplayHost host(QSize(600, 300));
    RecordingDisplay& display = host.display;
    const int ac = AddAC(display, 0);
    const int linear = display.AddLinearTrace(0, 1, 0, QStringLiteral("SpO2"), QStringLiteral("%"), 0, 0, 100,
                                              50, false, 1, 1, 10, false, QStringLiteral("SpO2"), true);
    EXPECT_TRUE(display.GetTrace(linear)->IsDiscrete()) << "a sample rate of 0 makes the discrete variant";
    const TraceRect before = display.GetTrace(ac)->GetRect();
    // The update asks for weight 3, so had it been applied the AC trace's rectangle would have
    // grown, as it does with the AC update below.
    display.UpdateLinearTrace(ac, QStringLiteral("x"), QString(), 0, 0, 1, 0, false, 3, 1, 0, false);
    EXPECT_EQ(display.GetTrace(ac)->GetRect(), before) << "an AC trace ignores a linear update";
    display.invalidated.clear();
    // The weight goes from 1 to 3 against the other trace's 1. The layout of the whole pane
    // shifts, hence one invalidated rectangle covering the pane instead of the trace's rows.
    display.UpdateACTrace(ac, QStringLiteral("C4-A1"), QStringLiteral("50 uV"), 0, 0, 1, false, 3, 1, 0, 0);
    EXPECT_EQ(static_cast<CCtlACTrace*>(display.GetTrace(ac))->GetName(), QStringLiteral("C4-A1"));
    EXPECT_GT(display.GetTrace(ac)->GetRect().Height(), before.Height());
    EXPECT_EQ(display.invalidated, (std::vector<TraceRect>{display.GetPane(0)->GetRect()}));
    display.UpdateLinearTrace(linear, QStringLiteral("SaO2"), QStringLiteral("%"), 0, 0, 100, 60, false, 1, 1,
                              10, false);
    EXPECT_EQ(display.GetTraceType(linear), 1);
}

TEST(TraceDisplay, TraceHeightsListTheWeightsUpTo120)
{
    CQvMultiPolyCtrl display;
    for (float w : {1.0f, 2.5f, 0.5f})
        display.AddBlankTrace(0, 99, w);
    const float* heights = display.GetPaneTraceHeights(0);
    ASSERT_NE(heights, nullptr);
    // The list ends with -1 behind the last weight, so three traces give four entries to read.
    EXPECT_EQ(std::vector<float>(heights, heights + 4), (std::vector<float>{1.0f, 2.5f, 0.5f, -1.0f}));
    for (int i = 0; i < 125; ++i)
        display.AddBlankTrace(1, 1000, static_cast<float>(i));
    heights = display.GetPaneTraceHeights(1);
    EXPECT_EQ(heights[0], 0.0f);
    // Of the 125 weights 0 to 124 the list takes the first 120, which makes 119 the last one at
    // index 119.
    EXPECT_EQ(heights[119], 119.0f);
}

TEST(TraceDisplay, TimeStartsOnlyWithTracesAndTimebasesWaitForIt)
{
    DisplayHost host;
    RecordingDisplay& display = host.display;
    // Without a trace the time is not taken and stays -1, so no data counts as running and the
    // timebase below applies at once.
    display.SetCurrentTime(5);
    EXPECT_EQ(display.GetCurrentTime(), -1);
    display.SetPaneTimebase(0, 30);
    EXPECT_EQ(display.GetPaneTimebase(0), 30);

    // With data running a change of timebase waits for the next whole second; panes that share a timebase
    // restart together.
    display.SetTimeUnitRate(2);
    display.SetPaneTimebase(1, 30);
    AddAC(display, 0);
    AddAC(display, 1);
    display.SetCurrentTime(0);
    EXPECT_EQ(display.GetCurrentTime(), 0);
    AddAC(display, 0); // at time 0 of 2 per second: waits
    EXPECT_TRUE(display.GetPane(0)->IsRestartPending());
    // Pane 1 got no new trace, but it shares the timebase 30 with pane 0 and has to restart with
    // it.
    EXPECT_TRUE(display.GetPane(1)->IsRestartPending());
    // Unit 1 completes the first second, so the waiting restart is carried out and both pages
    // begin at unit 2.
    display.SetCurrentTime(1);
    EXPECT_FALSE(display.GetPane(0)->IsRestartPending());
    EXPECT_FALSE(display.GetPane(1)->IsRestartPending());
    EXPECT_EQ(display.GetPane(0)->GetPageStart(), 2);
    EXPECT_EQ(display.GetPane(1)->GetPageStart(), 2);
    EXPECT_EQ(display.GetPane(0)->GetTraceCount(), 2);

    display.SetCurrentTime(2);
    // Asked for within the second second, the change waits until unit 3 completes it. Pane 1 keeps
    // its own 30.
    display.SetPaneTimebase(0, 10);
    EXPECT_EQ(display.GetPaneTimebase(0), 30);
    display.SetCurrentTime(3);
    EXPECT_EQ(display.GetPaneTimebase(0), 10);
    EXPECT_EQ(display.GetPaneTimebase(1), 30);
}

TEST(TraceDisplay, SamplesAndTimeInvalidateOnlyTheirStrips)
{
    DisplayHost host(QSize(700, 300));
    RecordingDisplay& display = host.display;
    display.SetPaneTimebase(0, 30);
    const int h = AddAC(display, 0);
    display.invalidated.clear();
    display.SetCurrentTime(0);
    display.SetCurrentTime(1);
    ASSERT_EQ(display.invalidated.size(), 2u);
    // The data area of 600 columns shows 30 seconds, 20 columns each, from column 100. Second 1
    // covers 120 to 140, and the strip reaches from one column before it to five after it.
    EXPECT_EQ(display.invalidated[1], (TraceRect{119, 0, 145, 300}));
    const std::vector<float> block(256, 0.1f);
    display.invalidated.clear();
    display.AddSamples(h, block.data(), 256, 1);
    ASSERT_EQ(display.invalidated.size(), 1u);
    // The samples of second 1 end at column 140, and so does their strip: it leaves out the
    // columns after the sweep's position.
    EXPECT_EQ(display.invalidated[0], (TraceRect{100, 0, 140, 300}));
    display.AddSamples(h, block.data(), 256, 5); // beyond the current time
    EXPECT_EQ(display.invalidated.size(), 1u);

    display.ToggleFreeze();
    display.invalidated.clear();
    // The time moves on while frozen but nothing is invalidated; what was missed is made good by
    // one redraw of the whole display on resuming.
    display.SetCurrentTime(2);
    EXPECT_TRUE(display.invalidated.empty());
    display.ToggleFreeze();
    EXPECT_TRUE(display.InvalidatedWhole());
    EXPECT_FALSE(display.IsFrozen());
}

// Freezing holds the picture, not the sweep: the picture stays while frozen, also over page turns that
// adjust offsets, and once resumed the display shows every page as a display never frozen does, for traces
// with more samples than columns and with fewer, and for a derived trace (a channel less its reference) as
// for a plain one.
TEST(TraceDisplay, AResumedDisplayShowsWhatAnUnfrozenOneShows)
{
    const struct
    {
        const char* name;
        int freezeAt;
        int resumeAt;
        int end;
    } cases[] = {
        {"resumed on the same page", 40, 45, 47},
        {"resumed on the next page", 50, 62, 64},
        {"frozen over two page turns", 40, 105, 107},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DisplayHost still(QSize(845, 400));
        DisplayHost frozen(QSize(845, 400), QPoint(0, 420));
        // One set of handles serves both displays: each hands them out from 0, and the traces are
        // added in the same order.
        int plain = -1, derived = -1, slow = -1, offset = -1;
        for (DisplayHost* host : {&still, &frozen})
        {
            host->display.SetPaneTimebase(0, 30);
            plain = AddAC(host->display, 0, 256);
            derived = AddAC(host->display, 0, 256);
            slow = AddAC(host->display, 0, 16);
            offset = host->display.AddACTrace(0, 99, 256, QStringLiteral("E1"), QStringLiteral("50 uV"), 0, 0,
                                              1.0f, false, 1.0f, 1.0f, QStringLiteral("EOG"), true, 0, 2);
        }
        // The helpers stand outside the displays and process each second once, so both displays
        // receive the same samples.
        CTraceHelper plainBuffer;
        CTraceHelper derivedBuffer;
        plainBuffer.Setup(1, -1, 0, 256, false, -1, 1, 0, 1.0f, plain, 0);
        derivedBuffer.Setup(1, 257, 0, 256, false, -1, 1, -1, 1.0f, derived, 0);
        std::vector<float> channel(256), reference(256), drifting(256), slowBlock(16);
        QImage held;
        for (int t = 0; t <= c.end; ++t)
        {
            for (int i = 0; i < 256; ++i)
            {
                // The phase runs on with t, so the waves continue across block borders without a
                // jump.
                channel[i] = 0.3f * static_cast<float>(std::sin((t * 256 + i) * 0.05));
                reference[i] = 0.1f * static_cast<float>(std::sin((t * 256 + i) * 0.013));
                // The level rises with each second, which gives the trace an offset to adjust at
                // the page turns.
                drifting[i] = channel[i] + 0.01f * static_cast<float>(t);
            }
            for (int i = 0; i < 16; ++i)
                slowBlock[i] = 0.3f * static_cast<float>(std::cos((t * 16 + i) * 0.4));
            const float* plainSamples = plainBuffer.Process(channel.data(), nullptr);
            const float* derivedSamples = derivedBuffer.Process(channel.data(), reference.data());
            if (t == c.resumeAt)
            {
                // This must come before the toggle below, because resuming redraws the picture.
                EXPECT_TRUE(*frozen.display.GetPane(0)->GetImage() == held) << "the frozen picture changed";
            }
            // The toggle precedes the time step, so the second named freezeAt is already missing
            // from the picture and the one named resumeAt is drawn normally.
            if (t == c.freezeAt || t == c.resumeAt)
                frozen.display.ToggleFreeze();
            for (DisplayHost* host : {&still, &frozen})
            {
                host->display.SetCurrentTime(t);
                host->display.AddSamples(plain, plainSamples, 256, t);
                host->display.AddSamples(derived, derivedSamples, 256, t);
                host->display.AddSamples(slow, slowBlock.data(), 16, t);
                host->display.AddSamples(offset, drifting.data(), 256, t);
            }
            if (t == c.freezeAt)
                held = frozen.display.GetPane(0)->GetImage()->copy();
        }
        ASSERT_FALSE(frozen.display.IsFrozen());
        const CMultiPolyPane& pane = *frozen.display.GetPane(0);
        const CMultiPolyPane& unfrozen = *still.display.GetPane(0);
        EXPECT_EQ(pane.GetCursorX(), unfrozen.GetCursorX());
        EXPECT_EQ(pane.GetPageStart(), unfrozen.GetPageStart());
        const QImage& image = *pane.GetImage();
        // The trace with offset adjustment is left out of the column count and is covered by the
        // comparison of the whole images.
        for (const int handle : {plain, derived, slow})
        {
            const TraceRect rows = frozen.display.GetTrace(handle)->GetRect();
            int inked = 0;
            // Counts columns, not pixels, within the trace's own rows. The slow trace has 16 * 30
            // = 480 samples for 745 columns, so it passes only when its samples are joined by
            // lines.
            for (int x = 100; x < image.width(); ++x)
                for (int y = rows.top; y < rows.bottom; ++y)
                    if (image.pixel(x, y) == QColor(Qt::black).rgb())
                    {
                        ++inked;
                        break;
                    }
            // A full screen: only the cursor bar covers columns.
            EXPECT_GE(inked, 745 - CMultiPolyPane::kCursorWidth) << "trace " << handle;
        }
        EXPECT_TRUE(image == *unfrozen.GetImage()) << "the resumed picture differs from the unfrozen one";
    }
}

// A recording started after a minute of monitoring restarts the data time at 0, behind the page the display
// was on: its first seconds sweep from the left edge at once, whether the display was cleared for the new
// start or the time merely ran back.
TEST(TraceDisplay, ATimeThatRestartsSweepsFromTheLeftEdgeAtOnce)
{
    for (const bool cleared : {true, false})
    {
        SCOPED_TRACE(cleared ? "cleared for the new start" : "time ran back");
        DisplayHost host(QSize(700, 300));
        RecordingDisplay& display = host.display;
        display.SetPaneTimebase(0, 30);
        const int h = AddAC(display, 0, 16);
        std::vector<float> block(16);
        // The time step has to come before the block of the same second, since a block beyond the
        // current time is not drawn.
        auto feed = [&](int from, int to)
        {
            for (int t = from; t <= to; ++t)
            {
                for (int i = 0; i < 16; ++i)
                    block[i] = 0.4f * static_cast<float>(std::sin((t * 16 + i) * 0.5));
                display.SetCurrentTime(t);
                display.AddSamples(h, block.data(), 16, t);
            }
        };
        // Fills two pages of 30 seconds, so the whole width carries ink before the restart.
        feed(0, 59);
        if (cleared)
            display.ClearData();
        // Emptied after the clearing, so that what is recorded stems from the new start alone.
        display.invalidated.clear();
        feed(0, 4);
        const CMultiPolyPane& pane = *display.GetPane(0);
        EXPECT_EQ(pane.GetPageStart(), 0);
        // Five seconds of 20 columns each put the cursor at column 200; the columns tested for ink
        // lie between the edge and there.
        EXPECT_EQ(pane.GetCursorX(), 100 + 600 * 5 / 30);
        EXPECT_FALSE(display.invalidated.empty());
        for (int x : {101, 150, 195})
            EXPECT_TRUE(Inked(pane, x)) << "column " << x;
        EXPECT_FALSE(Inked(pane, 300)) << "the minute before is gone";
    }
}

// A value once a second on a display counting ten time units a second: each sample, handed over once its
// second has passed, is drawn across the columns of its second.
TEST(TraceDisplay, ASlowTracesSamplesAreDrawnAcrossTheUnitsTheySpan)
{
    DisplayHost host(QSize(700, 300));
    RecordingDisplay& display = host.display;
    display.SetTimeUnitRate(10);
    // The timebase is in seconds, not units: 30 seconds are 300 units over 600 columns, or 2
    // columns a unit.
    display.SetPaneTimebase(0, 30);
    const int h = AddAC(display, 0, 1);
    for (int t = 0; t < 60; ++t)
    {
        display.SetCurrentTime(t);
        // Unit 9 ends the first second, 19 the next. The sample is stamped t - 9, the unit at
        // which its second began, and the values alternate between 0.3 and -0.3.
        if (t % 10 == 9)
        {
            const float value = t % 20 == 9 ? 0.3f : -0.3f;
            display.AddSamples(h, &value, 1, t - 9);
        }
    }
    const auto* trace = static_cast<const CCtlACTrace*>(display.GetTrace(h));
    // Sixty units brought six samples, and the end time is counted in units: the last sample
    // starts at 50 and lasts until 60.
    EXPECT_EQ(trace->Head(), 6);
    EXPECT_EQ(trace->EndTime(), 60);
    // Six of the page's 30 seconds, 20 columns each, from the label column at 100 up to the cursor.
    const CMultiPolyPane& pane = *display.GetPane(0);
    ASSERT_EQ(pane.GetCursorX(), 100 + 600 * 60 / 300);
    // The columns lie in different seconds: 110 in the first, 130 in the second, 170 in the fourth
    // and 215 in the sixth.
    for (int x : {110, 130, 170, 215})
        EXPECT_TRUE(Inked(pane, x)) << "column " << x;
    EXPECT_FALSE(Inked(pane, 300)) << "no second after the current one";
}

TEST(TraceDisplay, DiscretePairsRedrawTheirColumnsOrTheDataArea)
{
    DisplayHost host(QSize(700, 300));
    RecordingDisplay& display = host.display;
    display.SetPaneTimebase(0, 30);
    const int h = display.AddLinearTrace(0, 0, 0, QStringLiteral("SpO2"), QStringLiteral("%"), 0x008000, 0,
                                         100, 50, false, 1, 1, 10, false, QStringLiteral("SpO2"), true);
    // Time has to run first, so that the pairs lie behind the current time.
    for (int t = 0; t <= 5; ++t)
        display.SetCurrentTime(t);
    display.invalidated.clear();
    // Times and values alternate: 90 at second 1, 95 at second 2, and a closing time of 3 without
    // a value. The strip is checked by bounds, well short of the right edge at 700.
    const double newer[] = {1.0, 90, 2.0, 95, 3.0};
    display.AddDiscreteSamples(h, newer, 5);
    ASSERT_EQ(display.invalidated.size(), 1u);
    const TraceRect strip = display.invalidated[0];
    EXPECT_GE(strip.left, 100);
    EXPECT_LE(strip.right, 240);
    EXPECT_EQ(strip.top, 0);
    EXPECT_EQ(strip.bottom, 300);
    // Pairs older than the newest replace the list from there on: the data area is redrawn.
    const double older[] = {1.5, 80};
    display.AddDiscreteSamples(h, older, 2);
    ASSERT_EQ(display.invalidated.size(), 2u);
    EXPECT_EQ(display.invalidated[1], (TraceRect{100, 0, 700, 300}));
}

TEST(TraceDisplay, BackgroundTextIsRememberedForNewPanes)
{
    DisplayHost host(QSize(500, 300));
    RecordingDisplay& display = host.display;
    // Index -1 addresses the existing panes and also sets the text that panes created later start
    // with.
    display.SetPaneBackgroundText(-1, QStringLiteral("REVIEW"), 0xC0C0C0, 40);
    EXPECT_EQ(display.GetPane(0)->GetBackgroundText(), QStringLiteral("REVIEW"));
    display.SetPaneBackColour(2, 0xFFFFFF);
    EXPECT_EQ(display.GetPane(2)->GetBackgroundText(), QStringLiteral("REVIEW"));
    EXPECT_EQ(display.GetPane(2)->GetBackgroundTextHeight(), 40);
    // An empty text for one pane takes its font away and leaves the other panes as they are.
    display.SetPaneBackgroundText(1, QString(), 0, 0);
    EXPECT_FALSE(display.GetPane(1)->HasBackgroundFont());
    // Clears the remembered text too, so pane 3, created next, starts without one.
    display.SetPaneBackgroundText(-1, QString(), 0, 0);
    display.SetPaneBackColour(3, 0xFFFFFF);
    EXPECT_TRUE(display.GetPane(3)->GetBackgroundText().isEmpty());
    // Unlike the background colour, a text for a pane that does not exist creates none, and the
    // count stays 4.
    display.SetPaneBackgroundText(7, QStringLiteral("x"), 0, 20); // no such pane: nothing happens
    EXPECT_EQ(display.GetPaneCount(), 4);
}

TEST(TraceDisplay, OldUserEventsGoOnThe31stTick)
{
    ManualTimerClock clock;
    // Clock and guard are declared before the host, so they are in place when the display starts
    // its timers and outlive it at the end of the test.
    ScopedTimerClock useClock(clock);
    DisplayHost host(QSize(700, 300));
    RecordingDisplay& display = host.display;
    display.SetPaneTimebase(0, 30);
    AddAC(display, 0);
    for (int t = 0; t <= 40; ++t)
        display.SetCurrentTime(t);
    // The current time is 40 and a page holds 30 seconds, so an event at -100 is long past while
    // one at 35 is still recent.
    display.AddUserEvent(-100, QStringLiteral("old"), kNoColour);
    const int recent = display.AddUserEvent(35, QStringLiteral("recent"), kNoColour);
    // The colour kNoColour is replaced by the default when the event is stored.
    EXPECT_EQ(display.GetUserEvents().GetAt(1).m_colour, CQvMultiPolyCtrl::kDefaultEventColour);
    // Thirty seconds leave both events in place; the one more second below brings the tick that
    // removes the old one.
    clock.Advance(30 * 1000);
    EXPECT_EQ(display.GetUserEvents().GetCount(), 2);
    clock.Advance(1000);
    ASSERT_EQ(display.GetUserEvents().GetCount(), 1);
    EXPECT_EQ(display.GetUserEvents().GetAt(0).m_nId, recent);
    display.ClearData();
    EXPECT_EQ(display.GetUserEvents().GetCount(), 0);
    EXPECT_EQ(display.GetCurrentTime(), -1);
}

TEST(TraceDisplay, ARestingMouseShowsTheTraceValue)
{
    ManualTimerClock clock;
    ScopedTimerClock useClock(clock);
    DisplayHost host(QSize(700, 300));
    RecordingDisplay& display = host.display;
    display.SetPaneTimebase(0, 30);
    const int h = AddAC(display, 0);
    std::vector<float> wave(256 * 6);
    // A sine of 10 Hz with a peak of 50 microvolts swings 100 from bottom to top, which is the
    // text expected below. The value is in volts.
    for (std::size_t i = 0; i < wave.size(); ++i)
        wave[i] = static_cast<float>(50e-6 * std::sin(2 * std::numbers::pi * 10 * i / 256.0));
    for (int t = 0; t < 6; ++t)
    {
        display.SetCurrentTime(t);
        display.AddSamples(h, wave.data() + 256 * t, 256, t);
    }
    // Six seconds of 20 columns take the sweep to column 220. The mouse rests to the right of it
    // and still gets a value.
    const QPoint rest(400, 150);
    // The handler is called directly and does not move the cursor, so the cursor is put at the
    // same point separately.
    QCursor::setPos(display.mapToGlobal(rest));
    display.OnMouseMove(0, rest);
    // One millisecond short of the second of rest: nothing may show yet.
    clock.Advance(999);
    EXPECT_FALSE(display.GetInfoWnd().IsShowing());
    clock.Advance(1);
    ASSERT_TRUE(display.GetInfoWnd().IsShowing());
    EXPECT_EQ(display.GetInfoWnd().GetText(), QStringLiteral("100 uVpp"));
    EXPECT_EQ(display.GetInfoWnd().GetPosition(), rest);
    // A move by a single pixel hides the value, and leaving the display ends the wait, so nothing
    // appears later.
    display.OnMouseMove(0, rest + QPoint(1, 0));
    EXPECT_FALSE(display.GetInfoWnd().IsShowing());
    display.OnMouseLeave();
    clock.Advance(5000);
    EXPECT_FALSE(display.GetInfoWnd().IsShowing());

    // A right-click ends the value, shown or about to be, and leaves its menu to the view around.
    for (const int wait : {1000, 0})
    {
        display.OnMouseMove(0, rest);
        clock.Advance(wait);
        EXPECT_EQ(display.GetInfoWnd().IsShowing(), wait > 0);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, rest, display.mapToGlobal(rest));
        QCoreApplication::sendEvent(&display, &menu);
        // An event left unaccepted is passed on by Qt to the parent widget, which can then open
        // its menu.
        EXPECT_FALSE(menu.isAccepted());
        clock.Advance(5000);
        EXPECT_FALSE(display.GetInfoWnd().IsShowing()) << wait;
    }
}

TEST(InfoWindow, StaysOnTheScreenNextToTheCursor)
{
    const QRect screen(0, 0, 1000, 800);
    const QSize size(80, 20);
    const struct
    {
        QPoint cursor;
        QPoint at;
    } cases[] = {
        {{100, 100}, {110, 115}},
        {{950, 100}, {920, 115}}, // flush with the right edge
        {{100, 775}, {110, 750}}, // above the cursor: 790 - (20 + 20)
        {{990, 790}, {920, 765}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceInfoWindow(c.cursor, size, screen), c.at) << c.cursor.x() << ", " << c.cursor.y();

    QWidget owner;
    owner.setGeometry(0, 0, 200, 100);
    CInfoWnd window;
    window.SetOwner(&owner);
    window.SetAutoHide(false);
    window.SetScreenArea(screen);
    const QPoint point(10, 10);
    // Shown before it has a text, to obtain the width of the blank window for comparison.
    window.Show(true, &point);
    EXPECT_TRUE(window.IsShowing());
    const QSize blank = window.size();
    EXPECT_GT(blank.width(), 0) << "an empty text is as wide as five blanks";
    window.SetText(QStringLiteral("52 mVpp"));
    EXPECT_GT(window.width(), blank.width());
    const QImage shot = window.grab().toImage();
    // The picture is written beside the test program for looking at; no check reads it back.
    shot.save(QCoreApplication::applicationDirPath() + "/value-window.png");
    // The middle of the top row belongs to the border, drawn in the text colour. Column 2 at half
    // height lies inside the border but before the text, so it shows the background.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 0), QApplication::palette().color(QPalette::ToolTipText));
    EXPECT_EQ(shot.pixelColor(2, shot.height() / 2), QApplication::palette().color(QPalette::ToolTipBase));
    window.Show(false, nullptr);
    EXPECT_FALSE(window.IsShowing());
}

// A frame's time step and blocks drawn in one go leave every pane's image as drawing them one by one does,
// and so do traces that keep their pages summarised by columns rather than as samples.
TEST(TraceDisplay, DeferredStripsDrawTheSamePixels)
{
    const struct
    {
        const char* name;
        std::vector<int> times;
        // An index into times, not a time; the same goes for frozenFrame.
        int lateFrame;   // this frame also brings the previous unit's block again, -1 none
        int frozenFrame; // the display is frozen for this frame, -1 never
        int offsetWindow;
    } cases[] = {
        {"steady sweep over three pages", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, -1, -1, 0},
        {"a late block on a page turn", {0, 1, 2, 3, 4, 5, 6}, 3, -1, 0},
        {"a time jump", {0, 1, 2, 5, 6, 7, 8, 9}, -1, -1, 0},
        {"frozen for a frame", {0, 1, 2, 3, 4}, -1, 2, 0},
        {"offsets adjusted at page turns", {0, 1, 2, 3, 4, 5, 6, 7}, -1, -1, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DisplayHost direct(QSize(500, 300));
        DisplayHost deferred(QSize(500, 300), QPoint(0, 320));
        DisplayHost summarised(QSize(500, 300), QPoint(0, 640));
        std::vector<int> handles[3];
        int index = 0;
        for (DisplayHost* host : {&direct, &deferred, &summarised})
        {
            // Has to be in force while the traces are added. A page takes 3 * 256 = 768 or 3 * 128
            // = 384 samples, both above 100, so both traces of the third display summarise; the
            // other two keep the usual limit.
            const SummariseLongerThan pages(host == &summarised ? 100 : CCtlACTrace::MaxRawSamples());
            for (int pane = 0; pane < 2; ++pane)
            {
                host->display.SetPaneTimebase(pane, 3);
                for (const int rate : {256, 128})
                    handles[index].push_back(host->display.AddACTrace(
                        pane, 99, rate, QStringLiteral("C3-A2"), QStringLiteral("50 uV"), 0, 0x800000, 1.0f,
                        false, 1.0f, 1.0f, QStringLiteral("EEG"), true, 0, c.offsetWindow));
            }
            ++index;
        }
        std::vector<float> block(256);
        for (std::size_t f = 0; f < c.times.size(); ++f)
        {
            const int t = c.times[f];
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<float>(40e-6 * std::sin(0.07 * (t * 256.0 + i)) + 20e-6 * (t % 3));
            for (int d = 0; d < 3; ++d)
            {
                CQvMultiPolyCtrl& display = (d == 0 ? direct : d == 1 ? deferred : summarised).display;
                if (c.frozenFrame >= 0 &&
                    (static_cast<int>(f) == c.frozenFrame || static_cast<int>(f) == c.frozenFrame + 1))
                    display.ToggleFreeze();
                if (d == 1)
                    display.DeferStripDrawing(true);
                display.SetCurrentTime(t);
                for (std::size_t k = 0; k < handles[d].size(); ++k)
                {
                    // Each pane got the rate 256 first and 128 second, so even places in the
                    // handle list take the full block and odd ones its first half.
                    const int count = k % 2 == 0 ? 256 : 128;
                    if (static_cast<int>(f) == c.lateFrame && k == 0)
                        display.AddSamples(handles[d][k], block.data(), count, t - 1);
                    display.AddSamples(handles[d][k], block.data(), count, t);
                }
                if (d == 1)
                    display.DeferStripDrawing(false);
            }
            for (int pane = 0; pane < 2; ++pane)
            {
                const QImage* a = direct.display.GetPane(pane)->GetImage();
                const QImage* b = deferred.display.GetPane(pane)->GetImage();
                // This c hides the test case of the same name until the end of the loop body.
                const QImage* c = summarised.display.GetPane(pane)->GetImage();
                ASSERT_TRUE(a && b && c);
                // Compared after every frame and ended at the first difference, so the message
                // names the frame where the images part.
                ASSERT_EQ(*a, *b) << "frame " << f << ", pane " << pane;
                ASSERT_EQ(*a, *c) << "summarised, frame " << f << ", pane " << pane;
            }
        }
        // Deferring and summarising change how strips are drawn, not which are announced: the
        // lists match in content and order over the whole run.
        EXPECT_EQ(direct.display.invalidated, deferred.display.invalidated);
        EXPECT_EQ(direct.display.invalidated, summarised.display.invalidated);
        EXPECT_FALSE(summarised.display.GetTrace(handles[2][0])->IsDiscrete());
        EXPECT_FALSE(static_cast<CCtlACTrace*>(summarised.display.GetTrace(handles[2][0]))->KeepsSamples());
        const QImage& image = *deferred.display.GetPane(0)->GetImage();
        // Equal images could also be equally empty, so the traces' black pixels are counted,
        // starting to the right of the labels.
        int traced = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 110; x < image.width(); ++x)
                traced += image.pixel(x, y) == QColor(Qt::black).rgb();
        EXPECT_GT(traced, 100) << "the traces were drawn";
    }
}
