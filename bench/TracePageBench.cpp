// A full redraw of every pane must cost what its pixels cost, not what its samples do: traces of 512 Hz in
// panes 1,280 pixels wide, each page full of data, redrawn whole with a page of 30 minutes against the same
// with a page of 10 seconds, in the same run. Goal: 30 min / 10 s <= 1.5 at 128 and at 640 traces. Before the
// runs it builds 640 traces with a full 30-minute page and prints the resident memory: goal under 400 MB.
#include "bench/BenchRatio.h"
#include "traces/CtlACTrace.h"
#include "traces/MultiPolyPane.h"
#include "traces/UsrEvent.h"

#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kRate = 512;
constexpr int kWidth = 1280;
constexpr int kHeight = 860;
constexpr int kTracesPerPane = 64;
constexpr float kRange = 0.0005f;

// A minute of an EEG-like signal, which every trace plays from its own place.
const std::vector<float>& Signal()
{
    static const std::vector<float> signal = []
    {
        std::vector<float> samples(60 * kRate);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(60e-6 * std::sin(i * 0.021) + 25e-6 * std::sin(i * 0.61) +
                                            8e-6 * std::sin(i * 2.3));
        return samples;
    }();
    return signal;
}

// Panes of up to 64 traces sharing the height, every trace fed a whole page of one-second blocks while the
// display is frozen, then one time step that turns the page: the page's data fill the whole data area.
struct Scene
{
    int m_labelWidth = 100;
    int m_unitRate = 1;
    int m_byDivisions = 0;
    bool m_frozen = true;
    CUsrEventList m_events;
    QImage m_reference{8, 8, QImage::Format_RGB32};
    std::vector<std::unique_ptr<CMultiPolyPane>> m_panes;
    std::vector<std::unique_ptr<CCtlTraceBase>> m_traces;

    Scene(int traces, int seconds)
    {
        const int panes = (traces + kTracesPerPane - 1) / kTracesPerPane;
        for (int p = 0; p < panes; ++p)
        {
            auto pane =
                std::make_unique<CMultiPolyPane>(1.0f, &m_labelWidth, &m_unitRate, &m_events, &m_frozen, p);
            pane->SetRect({0, p * kHeight / panes, kWidth, (p + 1) * kHeight / panes}, &m_reference);
            pane->SetTimebase(seconds, true);
            m_panes.push_back(std::move(pane));
        }
        for (int t = 0; t < traces; ++t)
        {
            SACTraceArgs args;
            args.m_sampleRate = kRate;
            args.m_name = QStringLiteral("EEG %1").arg(t + 1);
            args.m_secondLine = QStringLiteral("500 uV");
            args.m_colour = MakeColourRef(0, 0, 128);
            args.m_sensitivity = kRange;
            CMultiPolyPane& pane = *m_panes[t / kTracesPerPane];
            m_traces.emplace_back(pane.CreateACTrace(t, 1.0f, args, &m_byDivisions));
            pane.InsertTrace(kTracesPerPane, m_traces.back().get(), true);
        }
        const std::vector<float>& signal = Signal();
        for (int second = 0; second < seconds; ++second)
            for (std::size_t p = 0; p < m_panes.size(); ++p)
            {
                m_panes[p]->AdvanceTime(second);
                for (int t = 0; t < m_panes[p]->GetTraceCount(); ++t)
                {
                    const std::size_t from = static_cast<std::size_t>((second + 7 * t) % 60) * kRate;
                    m_panes[p]->AddTraceSamples(m_panes[p]->GetTrace(t), signal.data() + from, kRate, second);
                }
            }
        m_frozen = false;
        for (auto& pane : m_panes)
            pane->AdvanceTime(seconds);
    }
};

// state.range(0) traces, state.range(1) seconds a page.
void BM_FullRedraw(benchmark::State& state)
{
    Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        for (auto& pane : scene.m_panes)
            pane->Redraw(true);
}

// The resident memory of the process, in megabytes.
double ResidentMegabytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

BENCHMARK(BM_FullRedraw)
    ->ArgsProduct({{8, 128, 640}, {10, 1800}})
    ->ArgNames({"traces", "seconds"})
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The application lives in main's scope, so it is gone before the process's static objects are.
    QGuiApplication app(argc, argv);
    {
        const double before = ResidentMegabytes();
        const Scene scene(640, 1800);
        std::printf(
            "resident with 640 traces x 30 min at 512 Hz: %.0f MB (%.0f MB before them); goal < 400 MB\n",
            ResidentMegabytes(), before);
    }
    std::vector<BenchRatio> ratios;
    for (const int traces : {8, 128, 640})
    {
        const std::string name = "BM_FullRedraw/traces:" + std::to_string(traces) + "/seconds:";
        ratios.push_back({"full redraw, " + std::to_string(traces) + " traces: 30 min / 10 s page",
                          name + "1800", name + "10"});
    }
    return RunWithRatios(argc, argv, ratios);
}
