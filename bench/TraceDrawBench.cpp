// Drawing 10 s of 512 Hz data into a 1,600-pixel strip through the sampled trace's column engine, against a
// bare QPainter polyline of the same column points on the same kind of image. Goal: engine / bare <= 1.3.
#include "bench/BenchRatio.h"
#include "tests/traces/RecordingDC.h"
#include "traces/CtlACTrace.h"
#include "traces/DrawingSurface.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
// Both benchmarks build the same trace fixture, a page of synthetic samples already loaded, so
// their times differ only in how the pixels get drawn. One draws the trace through a drawing
// surface on each pass. The other draws it once into a recording device, takes the polyline that
// comes out and times QPainter on those points alone. Main then sets the two times against each
// other by benchmark name.
constexpr int kRate = 512;
constexpr int kSeconds = 10;
constexpr int kLabelWidth = 100;
constexpr int kStrip = 1600;
constexpr int kHeight = 120;
constexpr ColourRef kColour = MakeColourRef(0, 0, 160);

QGuiApplication& App()
{
    // QGuiApplication keeps references to argc and argv, so they are static and live as long as
    // the application.
    static int argc = 1;
    static char name[] = "bench_traces";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(argc, argv);
    return app;
}

struct Fixture
{
    TestLinks links;
    std::unique_ptr<CCtlACTrace> trace;
    const TraceRect strip{kLabelWidth, 0, kLabelWidth + kStrip, kHeight};

    Fixture()
    {
        links.m_lastTime = kSeconds - 1;
        links.m_cursorX = kLabelWidth + kStrip;
        trace = std::make_unique<CCtlACTrace>(0, 1.0f, kRate, "C3-A2", "100 uV", kColour, 0, 200e-6f, false,
                                              false, 1.0f, 0.0, links.Links(), "C3", 0);
        trace->SetLabelWidth(kLabelWidth);
        trace->SetTimebase(kSeconds);
        trace->SetRect({0, 0, kLabelWidth + kStrip, kHeight});
        std::vector<float> page(kRate * kSeconds);
        // The 5,120 samples fall on 1,600 columns, 3.2 to a column. The fastest sine repeats about
        // every 2.7 samples, so it swings through a whole cycle within one column.
        for (size_t i = 0; i < page.size(); ++i)
            page[i] = static_cast<float>(60e-6 * std::sin(i * 0.021) + 25e-6 * std::sin(i * 0.61) +
                                         8e-6 * std::sin(i * 2.3));
        trace->AddSamples(page.data(), static_cast<int>(page.size()), 0);
    }
};

void BM_TraceEngine(benchmark::State& state)
{
    App();
    Fixture fixture;
    QImage reference(1, 1, QImage::Format_RGB32);
    CDrawingSurface surface;
    surface.Create(&reference, {0, 0, kLabelWidth + kStrip, kHeight});
    TraceDC* dc = surface.GetDC();
    for (auto _ : state)
        fixture.trace->Draw(dc, fixture.strip);
    state.SetItemsProcessed(state.iterations() * kRate * kSeconds);
}

void BM_BarePolyline(benchmark::State& state)
{
    App();
    Fixture fixture;
    RecordingDC recorder;
    fixture.trace->Draw(&recorder, fixture.strip);
    const auto lines = recorder.Of(RecordingDC::Kind::Polyline);
    // The baseline stands for the engine's output only if that output is one polyline; with none
    // or several the run ends as an error instead of giving a misleading ratio.
    if (lines.size() != 1)
    {
        state.SkipWithError("the engine drew no single polyline");
        return;
    }
    const std::vector<QPoint> points = lines[0].m_points;
    QImage image(kLabelWidth + kStrip, kHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(ToQColor(kColour), 0);
    pen.setCosmetic(true);
    painter.setPen(pen);
    for (auto _ : state)
        painter.drawPolyline(points.data(), static_cast<int>(points.size()));
    // Counts the samples behind the points, not the points drawn, so the items per second compare
    // directly with the engine's.
    state.SetItemsProcessed(state.iterations() * kRate * kSeconds);
    state.counters["points"] = static_cast<double>(points.size());
}

BENCHMARK(BM_TraceEngine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarePolyline)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return RunWithRatios(argc, argv,
                         {{"sampled trace, 10 s at 512 Hz in 1,600 px / bare polyline (goal <= 1.3)",
                           "BM_TraceEngine", "BM_BarePolyline"}});
}
