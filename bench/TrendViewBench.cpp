// The trend control drawing a night: 12 line graphs of 10 hours at one value per second into a 1,600-pixel
// image, against bare QPainter polylines of the same points (mapped beforehand) on the same kind of image.
// Goal: control / bare <= 2.
#include "BenchRatio.h"

#include "components/trendview/TrendViewControl.h"
#include "platform/com/ClassRegistry.h"
#include "trends/QvTrend.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Each benchmark builds a full night of trend graphs before its timed loop, so loading the values
// is not measured. The control paints itself into an image; the baseline asks the same control for
// its strip rectangles, maps the same values into them beforehand and times only the fill and the
// polylines. Both need the application object that main creates first, because the night holds a
// widget.
constexpr int kGraphs = 12;
constexpr int kSeconds = 10 * 3600;
constexpr int kWidth = 1600;
constexpr int kHeight = 960;
constexpr int kLabelWidth = 100;

std::vector<float> NightValues(int graph)
{
    std::vector<float> values(kSeconds);
    // The sines add up to at most 45 either way, so values stay between 5 and 95, inside the 0 to
    // 100 given to each graph.
    for (int i = 0; i < kSeconds; ++i)
        values[static_cast<std::size_t>(i)] = static_cast<float>(
            50 + 30 * std::sin(i * 0.0007 * (graph + 1)) + 10 * std::sin(i * 0.05) + 5 * std::sin(i * 1.3));
    return values;
}

struct Night
{
    // The trend is created with the host as its parent widget; declared last, it is destroyed
    // before the host and the registry.
    ClassRegistry registry;
    QWidget host;
    CQvTrend trend;

    Night()
    {
        RegisterTrendViewClass(&registry);
        host.resize(kWidth, kHeight);
        trend.Create(registry, &host, QRect(0, 0, kWidth, kHeight));
        trend.SetLabelWidth(kLabelWidth);
        trend.SetShowGrid(false);
        trend.SetTimeSpan(kSeconds);
        for (int graph = 0; graph < kGraphs; ++graph)
        {
            const std::vector<float> values = NightValues(graph);
            const std::int32_t handle = trend.AddLineGraph(graph, 1, "Graph " + std::to_string(graph), 0, 100, "",
                                                           false, 0x800000, 1.0f, 0.0f);
            trend.AppendValues(handle, values.data(), kSeconds);
        }
    }
    // The cast is unchecked: it holds only while the registry creates a CTrendViewControl for the
    // trend.
    CTrendViewControl& Control() const { return *static_cast<CTrendViewControl*>(trend.GetDispatch()); }
};

void BM_TrendControl(benchmark::State& state)
{
    Night night;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state)
    {
        QPainter painter(&image);
        night.Control().Paint(painter, image.size());
    }
    state.SetItemsProcessed(state.iterations() * kGraphs * kSeconds);
}

void BM_BarePolylines(benchmark::State& state)
{
    Night night;
    // The same points in the same strips, mapped once.
    const std::vector<QRect> strips = night.Control().StripRects(QSize(kWidth, kHeight));
    std::vector<QPolygonF> lines;
    for (int graph = 0; graph < kGraphs; ++graph)
    {
        const QRect strip = strips[static_cast<std::size_t>(graph)];
        const std::vector<float> values = NightValues(graph);
        // 1,499 pixels over 36,000 seconds is about 0.042 pixels a second, or 24 values to a
        // column. The first value lands at x = 101, the last just short of 1,600. In a strip 80
        // pixels high, a value of 50 lies 39.5 below its top.
        const double scale = (kWidth - kLabelWidth - 1) / static_cast<double>(kSeconds);
        QPolygonF line;
        for (int i = 0; i < kSeconds; ++i)
            line.append(QPointF(kLabelWidth + 1 + i * scale,
                                strip.top() + 1 + (1.0 - values[static_cast<std::size_t>(i)] / 100.0) * (strip.height() - 3)));
        lines.push_back(std::move(line));
    }
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state)
    {
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::white);
        painter.setPen(QPen(QColor(0, 0, 128), 0));
        for (const QPolygonF& line : lines)
            painter.drawPolyline(line);
    }
    state.SetItemsProcessed(state.iterations() * kGraphs * kSeconds);
}

BENCHMARK(BM_TrendControl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePolylines)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // Must be set before the application is constructed, which is when Qt picks its platform; the
    // final 0 keeps a value already in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return RunWithRatios(argc, argv,
                         {{"trend control, 12 graphs x 10 h at 1/s, 1,600 px", "BM_TrendControl", "BM_BarePolylines"}});
}
