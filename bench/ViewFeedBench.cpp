// The trace view fed 60 s of 32 channels at 512 Hz of the simulated amplifier's signals, offscreen, as
// fast as it goes, against a bare QPainter loop that draws the same new samples as polylines onto an image
// of the view's size. An iteration is one minute of data; its time is the process's CPU time for it (Qt's
// worker threads included), so the figures are CPU time per minute of data. Goal: view (painting after every
// frame) / bare <= 1.5, then <= 1.3. The view's feed without painting is measured too, to tell the two costs
// apart, and so is the bare drawing shown in a plain window repainted after every frame, to tell what the
// window's repaint costs whatever draws the image.
#include "bench/BenchRatio.h"
#include "components/interfaces/Montage.h"
#include "components/montage/MontageClasses.h"
#include "components/simdevice/SimInputs.h"
#include "components/simdevice/SimSignals.h"
#include "platform/com/ClassRegistry.h"
#include "recording/ChannelList.h"
#include "shell/NyxarView.h"
#include "shell/ViewHints.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr int kChannels = 32;
constexpr int kPanes = 4;
constexpr int kRate = 512;
constexpr int kBlocksPerSecond = 16;
constexpr int kPerBlock = kRate / kBlocksPerSecond;
constexpr int kFrameWords = 1 + kChannels * kPerBlock;
constexpr int kSeconds = 60;
constexpr int kBlocks = kSeconds * kBlocksPerSecond;
constexpr int kWidth = 1280;
constexpr int kHeight = 860;
constexpr float kRange = 0.0005f;

// Every frame of the run: the block's sequence number, then channel after channel (slot 1 + channel x
// samples per block), from the simulated amplifier's voltage inputs.
const std::vector<float>& Frames()
{
    static const std::vector<float> frames = []
    {
        std::vector<const SimInputSpec*> inputs;
        for (const SimInputSpec& input : PsgDeviceModel().inputs)
            if (input.unit == "V")
                inputs.push_back(&input);
        std::vector<float> words(static_cast<std::size_t>(kBlocks) * kFrameWords);
        for (int b = 0; b < kBlocks; ++b)
        {
            words[static_cast<std::size_t>(b) * kFrameWords] = static_cast<float>(b);
            for (int c = 0; c < kChannels; ++c)
                for (int i = 0; i < kPerBlock; ++i)
                {
                    const std::int64_t sample = static_cast<std::int64_t>(b) * kPerBlock + i;
                    words[static_cast<std::size_t>(b) * kFrameWords + 1 + c * kPerBlock + i] =
                        static_cast<float>(CSimSignals::Value(*inputs[c % inputs.size()], c, kRange,
                                                              static_cast<double>(sample) / kRate, sample,
                                                              false));
                }
        }
        return words;
    }();
    return frames;
}

double CpuSeconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// state.range(0): 1 paints after every frame, 0 leaves the painting out (the feed alone).
void BM_ViewFeed(benchmark::State& state)
{
    const bool paint = state.range(0) != 0;
    const std::vector<float>& frames = Frames();
    ClassRegistry registry;
    RegisterMontageClasses(&registry);
    CChannelList channels;
    for (int c = 0; c < kChannels; ++c)
        channels.AddChannel(c + 1, "EEG" + std::to_string(c + 1), kRate, 0, kRange, 0, 0, "V", "EEG", 0, 0);

    CNyxarView view(nullptr);
    view.resize(kWidth, kHeight);
    view.OnInitialUpdate();
    view.show();
    for (int c = 0; c < kChannels; ++c)
    {
        ComPtr<IQvTrace> trace;
        registry.CreateInstance(kTraceProgId, &trace);
        trace->SetInputName("EEG" + std::to_string(c + 1));
        trace->SetColour(0x800000);
        view.InsertTraceFromMontage(trace.Get(), c % kPanes, c / kPanes, &channels);
    }
    // Bound as a configuration would bind them: channel c at slot 1 + c * samples per block.
    for (int p = 0; p < kPanes; ++p)
    {
        view.Display().SetPaneTimebase(p, 30);
        CTraceHelperList& list = *view.GetPaneList(p);
        for (int r = 0; r < list.GetCount(); ++r)
        {
            CTraceHelper& buffer = *list.GetAt(r);
            const int c = r * kPanes + p;
            buffer.Setup(1 + c * kPerBlock, -1, 0, kPerBlock, false, -1, 1, 0, kRange, buffer.m_nTraceHandle,
                         0);
        }
    }
    view.Display().SetTimeUnitRate(kBlocksPerSecond);
    QApplication::processEvents();

    // The time goes on from one iteration to the next: the sweep runs on over its pages.
    int time = 0;
    for (auto _ : state)
    {
        const double start = CpuSeconds();
        for (int b = 0; b < kBlocks; ++b)
        {
            SViewFrame frame;
            frame.words = frames.data() + static_cast<std::size_t>(b) * kFrameWords;
            frame.count = kFrameWords;
            frame.time = time++;
            view.FeedFrame(frame);
            // What the event loop does between two feeds: paint what changed.
            if (paint)
                QApplication::processEvents();
        }
        state.SetIterationTime(CpuSeconds() - start);
    }
}

// The bare drawing: each channel's new samples as one polyline in its row of an image of the view's size,
// after the strip ahead of the sweep is cleared.
class CBareSweep
{
public:
    static constexpr int kLabels = 100;
    static constexpr int kDataWidth = kWidth - kLabels;
    static constexpr int kRowHeight = kHeight / kChannels;
    static constexpr long long kPage = 30LL * kRate;

    CBareSweep()
        : m_image(kWidth, kHeight, QImage::Format_RGB32), m_points(kPerBlock + 1),
          m_last(kChannels, QPoint(-1, -1))
    {
        m_image.fill(Qt::white);
        m_pen.setCosmetic(true);
    }

    QImage& Image() { return m_image; }

    // Draws block b of the run as the `block`th block of the sweep; with `changed`, adds the rectangle it
    // changed to it (the bare drawing alone does not spend the time).
    void DrawBlock(QPainter& painter, const std::vector<float>& frames, int b, long long block,
                   QRect* changed)
    {
        for (int c = 0; c < kChannels; ++c)
        {
            const float* samples =
                frames.data() + static_cast<std::size_t>(b) * kFrameWords + 1 + c * kPerBlock;
            const int top = c * kRowHeight;
            const int mid = top + kRowHeight / 2;
            int n = 0;
            if (m_last[c].x() >= 0)
                m_points[n++] = m_last[c];
            for (int i = 0; i < kPerBlock; ++i)
            {
                const long long s = (block * kPerBlock + i) % kPage;
                const int x = kLabels + static_cast<int>(s * kDataWidth / kPage);
                const int y = mid - static_cast<int>(samples[i] / kRange * kRowHeight / 2);
                m_points[n++] = QPoint(x, y);
            }
            // The strip ahead of the sweep is cleared, then the new samples drawn.
            painter.fillRect(m_points[0].x() + 1, top, m_points[n - 1].x() - m_points[0].x() + 2, kRowHeight,
                             Qt::white);
            painter.setPen(m_pen);
            painter.drawPolyline(m_points.data(), n);
            if (changed)
            {
                // All its points: a block that wraps to the left edge draws its line back across the page.
                const auto [left, right] =
                    std::minmax_element(m_points.begin(), m_points.begin() + n,
                                        [](const QPoint& p, const QPoint& q) { return p.x() < q.x(); });
                *changed |= QRect(left->x(), top, right->x() - left->x() + 3, kRowHeight);
            }
            m_last[c] = m_points[n - 1].x() < m_last[c].x() ? QPoint(-1, -1) : m_points[n - 1];
        }
    }

private:
    QImage m_image;
    QPen m_pen{QColor(0, 0, 0x80), 0};
    std::vector<QPoint> m_points;
    std::vector<QPoint> m_last;
};

// A plain window showing an image: a repaint copies the parts asked for.
class CImageWindow : public QWidget
{
public:
    explicit CImageWindow(const QImage& image) : m_image(image)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        resize(image.size());
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        for (const QRect& rect : event->region())
            painter.drawImage(rect.topLeft(), m_image, rect);
    }

private:
    const QImage& m_image;
};

// The bare drawing, and with `shown` in a window the way the view is shown: after each frame the window is
// asked to repaint the strip the frame changed, and the event loop paints it. Beside the view the shown
// drawing tells what the window's repaint costs by itself, Qt's event loop round trip and the copy of the
// strip included.
void RunBareSweep(benchmark::State& state, bool shown)
{
    const std::vector<float>& frames = Frames();
    CBareSweep sweep;
    std::optional<CImageWindow> window;
    if (shown)
    {
        window.emplace(sweep.Image());
        window->show();
        QApplication::processEvents();
    }
    long long block = 0;
    for (auto _ : state)
    {
        const double start = CpuSeconds();
        QPainter painter(&sweep.Image());
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (int b = 0; b < kBlocks; ++b, ++block)
        {
            if (!window)
            {
                sweep.DrawBlock(painter, frames, b, block, nullptr);
                continue;
            }
            QRect changed;
            sweep.DrawBlock(painter, frames, b, block, &changed);
            window->update(changed);
            QApplication::processEvents();
        }
        painter.end();
        benchmark::DoNotOptimize(sweep.Image().bits());
        state.SetIterationTime(CpuSeconds() - start);
    }
}

void BM_BarePolylines(benchmark::State& state)
{
    RunBareSweep(state, false);
}

void BM_BarePolylinesShown(benchmark::State& state)
{
    RunBareSweep(state, true);
}

BENCHMARK(BM_ViewFeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_BarePolylines)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_BarePolylinesShown)->Unit(benchmark::kMillisecond)->UseManualTime();
} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The application lives in main's scope, so it is gone before the process's static objects are.
    QApplication app(argc, argv);
    return RunWithRatios(
        argc, argv,
        {{"view feed and paint / bare polylines, per minute of data", "BM_ViewFeed/1/manual_time",
          "BM_BarePolylines/manual_time"},
         {"view feed alone / bare polylines", "BM_ViewFeed/0/manual_time", "BM_BarePolylines/manual_time"},
         {"view feed and paint / bare polylines in a window", "BM_ViewFeed/1/manual_time",
          "BM_BarePolylinesShown/manual_time"},
         {"bare polylines in a window / bare polylines", "BM_BarePolylinesShown/manual_time",
          "BM_BarePolylines/manual_time"}});
}
