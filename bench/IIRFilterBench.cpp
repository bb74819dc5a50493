// IIRFilter::ProcessSample against a plain direct-form-II-transposed biquad cascade of the same Butterworth
// low-pass. Goal: the filter runs at least half as fast as the cascade (trace filtering runs on every
// displayed sample).
#include "bench/BenchRatio.h"
#include "foundation/IIRFilter.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr int kBlock = 4096;

std::vector<double> Signal()
{
    std::vector<double> signal(kBlock);
    for (int n = 0; n < kBlock; ++n)
        signal[std::size_t(n)] = std::sin(0.05 * n) + 0.3 * std::sin(1.7 * n);
    return signal;
}

// Sections built from the conjugate pole pairs of an even-order low-pass (all zeros at -1).
struct Cascade
{
    struct Section
    {
        double a1, a2, z1 = 0, z2 = 0;
    };
    std::vector<Section> sections;
    double gain = 1;

    explicit Cascade(const IIRFilter& filter)
    {
        double dc = 1;
        for (IIRFilter::Complex pole : filter.ZPlanePoles())
            if (pole.imag() > 0)
            {
                sections.push_back({-2 * pole.real(), std::norm(pole)});
                dc *= 4 / (1 + sections.back().a1 + sections.back().a2);
            }
        gain = 1 / dc;
    }

    double Process(double x)
    {
        x *= gain;
        for (Section& s : sections)
        {
            const double y = x + s.z1;
            s.z1 = 2 * x - s.a1 * y + s.z2;
            s.z2 = x - s.a2 * y;
            x = y;
        }
        return x;
    }
};

void BM_IIRFilter(benchmark::State& state)
{
    IIRFilter filter;
    filter.DesignLowpass(0.1, int(state.range(0)), IIRFilter::kButterworth);
    const std::vector<double> signal = Signal();
    for (auto _ : state)
        for (double x : signal)
            benchmark::DoNotOptimize(filter.ProcessSample(x));
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_BiquadCascade(benchmark::State& state)
{
    IIRFilter filter;
    filter.DesignLowpass(0.1, int(state.range(0)), IIRFilter::kButterworth);
    Cascade cascade(filter);
    const std::vector<double> signal = Signal();
    for (auto _ : state)
        for (double x : signal)
            benchmark::DoNotOptimize(cascade.Process(x));
    state.SetItemsProcessed(state.iterations() * kBlock);
}
} // namespace

BENCHMARK(BM_IIRFilter)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_BiquadCascade)->Arg(2)->Arg(4)->Arg(8);

int main(int argc, char** argv)
{
    // The goal as a ratio of times: at least half as fast is at most twice the cascade's time.
    std::vector<BenchRatio> ratios;
    for (const int order : {2, 4, 8})
        ratios.push_back({"filter, order " + std::to_string(order) + " / biquad cascade (goal <= 2)",
                          "BM_IIRFilter/" + std::to_string(order), "BM_BiquadCascade/" + std::to_string(order)});
    return RunWithRatios(argc, argv, ratios);
}
