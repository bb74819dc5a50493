/*
 * Paints four kinds of trace, one below the other, into a surface and checks the resulting pixels.
 * PaintTraces sets up the page, gives each trace its layout and data, then draws grid and trace.
 * One case looks for expected colours at chosen columns; the other paints twice, once from kept
 * samples and once from a column summary, and requires identical images.
 */
#include "tests/traces/RecordingDC.h"
#include "traces/CtlLinearTrace.h"
#include "traces/CtlStepTrace.h"
#include "traces/DiscreteTraces.h"
#include "traces/DrawingSurface.h"
#include "traces/TracePixels.h"

#include <QCoreApplication>
#include <QImage>
#include <cmath>
#include <gtest/gtest.h>

namespace
{
constexpr ColourRef kBackground = MakeColourRef(247, 247, 221);
constexpr ColourRef kBlue = MakeColourRef(0, 0, 200);
constexpr ColourRef kGreen = MakeColourRef(0, 140, 0);
constexpr ColourRef kRed = MakeColourRef(200, 0, 0);

// Looks for an exact colour in one column, from row top up to but not including bottom.
bool ColumnHas(const QImage& image, int x, int top, int bottom, ColourRef colour)
{
    for (int y = top; y < bottom; ++y)
        if (ToColourRef(image.pixelColor(x, y)) == colour)
            return true;
    return false;
}

// Four kinds of trace painted onto a pane image the way the program paints them. Traces made while `pages`
// lives keep pages longer than it allows summarised by columns.
QImage PaintTraces(CDrawingSurface& surface, const SummariseLongerThan& pages)
{
    TestLinks links;
    links.m_pageStart = 0;
    links.m_lastTime = 9;
    links.m_cursorX = 900;
    QImage reference(1, 1, QImage::Format_RGB32);
    EXPECT_TRUE(surface.Create(&reference, {0, 0, 900, 400}));
    TraceDC& dc = *surface.GetDC();
    dc.FillRect({0, 0, 900, 400}, kBackground);

    CCtlACTrace eeg(0, 1.0f, 256, "C3-A2", "100 uV", kBlue, MakeColourRef(128, 0, 0), 0.0002f, true, false,
                    1.0f, 50.0, links.Links(), "C3", 0);
    CCtlLinearTrace spo2(1, 1.0f, 1, "SpO2", "%", kGreen, MakeColourRef(128, 0, 0), 100, 80, true, false,
                         1.0f, 5.0f, true, links.Links(), "SpO2");
    CCtlStepTrace position(2, 1.0f, 1, "Position", kRed, 5, {"Up", "Left", "Back", "Right", "Prone"}, false,
                           true, links.Links(), "Pos");
    CDiscreteLinearTrace pressure(3, 1.0f, "CPAP", "cmH2O", kBlue, MakeColourRef(128, 0, 0), 20, 0, true,
                                  1.0f, 5, links.Links());
    CCtlTraceBase* traces[] = {&eeg, &spo2, &position, &pressure};
    for (int i = 0; i < 4; ++i)
    {
        traces[i]->SetLabelWidth(100);
        traces[i]->SetTimebase(10);
        traces[i]->SetRect({0, 100 * i, 900, 100 * i + 100});
    }
    // Ten seconds at 256 a second, over 800 columns once the label has taken 100 of the 900: about
    // 3.2 samples share a column, which gives the summary something to reduce.
    std::vector<float> wave(2560);
    for (int i = 0; i < 2560; ++i)
        wave[i] = static_cast<float>(50e-6 * std::sin(i * 0.07) + 20e-6 * std::sin(i * 0.9));
    wave[1000] = std::nanf("");
    wave[1500] = 1.0f; // far outside the scale: clipped to the trace's rows
    eeg.AddSamples(wave.data(), 2560, 0);
    const float saturation[] = {97, 96, 95, 93, 90, 88, 91, 94, 96, 97};
    spo2.AddSamples(saturation, 10, 0);
    const float steps[] = {0, 0, 2, 2, 2, 3, 1, 1, 4, 4};
    position.AddSamples(steps, 10, 0);
    // Pairs of time in seconds and value; the count passed is 8 doubles for 4 pairs.
    const double pairs[] = {0.5, 5, 3, 7.5, 6, 10, 8.5, 12};
    int from = 0, to = 0;
    pressure.AddDiscreteSamples(pairs, 8, nullptr, &from, &to);

    for (CCtlTraceBase* trace : traces)
    {
        // The grid goes first so that the trace lies over it.
        trace->DrawGrid(&dc, 0, 900);
        trace->Draw(&dc, trace->GetRect());
    }
    // Confirms which path was taken: with a limit below 2,560 the trace must not keep its samples,
    // or comparing the two paths would prove nothing.
    EXPECT_EQ(eeg.KeepsSamples(), pages.Limit() >= 2560);
    return *surface.GetImage();
}

TEST(TraceRenderTest, TracesPaintOntoTheSurface)
{
    // Sets the number format explicitly, so that drawn numbers do not depend on what another test
    // has set.
    SetTraceNumberLocale(NumberLocale{});
    CDrawingSurface surface;
    // The limit object is a temporary that lives until PaintTraces returns, so it is there while
    // the traces are made and filled.
    const QImage image = PaintTraces(surface, SummariseLongerThan(CCtlACTrace::MaxRawSamples()));
    const TraceDC& dc = *surface.GetDC();
    const QString path = QCoreApplication::applicationDirPath() + "/traces-render.png";
    EXPECT_TRUE(image.save(path));

    EXPECT_EQ(ToColourRef(image.pixelColor(50, 20)), dc.Colours().m_buttonFace);
    EXPECT_EQ(ToColourRef(image.pixelColor(0, 50)), dc.Colours().m_buttonHighlight);
    for (int x : {150, 400, 600, 890})
        EXPECT_TRUE(ColumnHas(image, x, 0, 100, kBlue)) << "EEG at column " << x;
    // Rows 100 to 299 belong to the SpO2 and position traces, neither of which is blue, so blue
    // there would have come from the EEG.
    EXPECT_FALSE(ColumnHas(image, 500, 100, 300, kBlue)) << "the clipped EEG stays in its rows";
    EXPECT_TRUE(ColumnHas(image, 300, 100, 200, kGreen));
    EXPECT_TRUE(ColumnHas(image, 500, 100, 200, kTraceGridColour));
    EXPECT_TRUE(ColumnHas(image, 500, 200, 300, kRed));
    EXPECT_TRUE(ColumnHas(image, 700, 300, 400, kBlue));
}

// The EEG's page of 2,560 samples drawn from its column summary paints the same image, its missing value
// and its clipped spike included.
TEST(TraceRenderTest, ASummarisedPagePaintsTheSameImage)
{
    SetTraceNumberLocale(NumberLocale{});
    CDrawingSurface kept;
    CDrawingSurface summarised;
    const QImage samples = PaintTraces(kept, SummariseLongerThan(CCtlACTrace::MaxRawSamples()));
    const QImage columns = PaintTraces(summarised, SummariseLongerThan(100));
    EXPECT_EQ(samples, columns);
}
} // namespace
