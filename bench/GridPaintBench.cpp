// Painting one screen of a grid must cost the same whatever the number of rows: one screen of a grid of a
// million rows against one screen of a grid of a hundred. Goal: a ratio of 1, within the run's noise.
#include "bench/BenchRatio.h"
#include "grid/ALXGrid.h"
#include "grid/GridMessages.h"
#include "tests/grid/FakeGridHost.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace
{
QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_grid";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

class BenchGrid : public CALXGrid
{
public:
    BenchGrid()
    {
        AttachHost(&host);
        host.width = 800;
        host.height = 600;
    }
    void GetCellText(SGridCellText* cell, int column, int row) const override
    {
        // Texts of one length, so that only the row count differs between the runs.
        cell->m_text = QStringLiteral("%1.%2").arg(row % 100000, 5, 10, QLatin1Char('0')).arg(column);
        cell->m_value = column == 2 ? row % 2 : static_cast<int>(MakeColourRef(row % 256, 100, 200));
    }
    FakeGridHost host;
};

void PaintScreen(benchmark::State& state)
{
    App();
    BenchGrid grid;
    grid.AppendColumn(120, "Name", 0x804, 0x8024, 0, 0, 0);
    grid.AppendColumn(60, "Colour", 0x804, 0x8025, 14, 0, 0);
    grid.AppendColumn(50, "On", 0x805, 0x8025, 4, 0x4000, 0);
    for (int i = 0; i < 6; ++i)
        grid.AppendColumn(90, "Value", 0x806, 0x8024, 0, 0, 0);
    grid.SetRowCount(static_cast<int>(state.range(0)), false);
    grid.RecalcLayout();
    // Half-way down, where a long grid is most often looked at.
    const int middle = grid.GetTotalSize().height() / 2;
    grid.OnScroll(ScrollRequest::ThumbTrack << 8 | 0xFF, static_cast<int>(middle / grid.GetVerticalScale()),
                  true);
    QImage image(800, 600, QImage::Format_RGB32);
    for (auto _ : state)
    {
        QPainter painter(&image);
        grid.Draw(painter, grid.host.ClientRect());
    }
}
BENCHMARK(PaintScreen)->Arg(100)->Arg(1000000)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return RunWithRatios(argc, argv,
                         {{"one screen, 1,000,000 rows / 100 rows (goal: 1)", "PaintScreen/1000000",
                           "PaintScreen/100"}});
}
