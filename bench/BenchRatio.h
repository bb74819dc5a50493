// A main for benches whose goal is a ratio: it runs the benchmarks as usual and then prints, for each pair,
// our figure beside its bare baseline's from the same run and the ratio of the two. Unless the command line
// says otherwise, each benchmark runs five times, interleaved at random with the others, and the medians are
// compared: a neighbour's load on the machine then weighs on both sides of a ratio alike. With
// --benchmark_repetitions=1 the single runs' times are compared.
//
// What a run frees stays with the process for the next: left to itself the allocator hands large blocks back
// to the system and moves its threshold for them as it goes, and the page faults that follow (dear on a
// virtual machine) fall on one side of a ratio or the other with the order the runs happen to take; a bare
// baseline, which frees everything it made each time, took up to three times as long that way.
//
// A ratio that could not be measured (a benchmark failed, or a name no longer matches) says so on its line,
// and a benchmark that failed makes the program exit 1. In the short form (TOLVANE_BENCH_SHORT set, as CI
// runs every bench) each benchmark runs once for the least time and a bench with a long fixed workload takes
// a small part of it: that shows the bench still runs and prints its ratios; its figures mean nothing.
#pragma once

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <map>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kBenchShortVariable[] = "TOLVANE_BENCH_SHORT";

inline bool BenchShortRun()
{
    const char* value = std::getenv(kBenchShortVariable);
    return value && *value && std::string_view(value) != "0";
}

struct BenchRatio
{
    std::string label;
    std::string ours; // benchmark names as the table prints them, "LoadConfiguration/64"
    std::string baseline;
};

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (run.error_occurred)
            {
                m_failed = true;
                continue;
            }
            const double ns =
                run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Iteration)
                m_single[run.run_name.str()] = ns;
            else if (run.aggregate_name == "median")
                m_median[run.run_name.str()] = ns;
        }
    }

    // 0 when the benchmark did not run (filtered out or failed).
    double Figure(const std::string& name) const
    {
        if (const auto median = m_median.find(name); median != m_median.end())
            return median->second;
        const auto single = m_single.find(name);
        return single != m_single.end() ? single->second : 0.0;
    }
    bool AnyFailed() const { return m_failed; }

private:
    bool m_failed = false;
    std::map<std::string, double> m_median;
    std::map<std::string, double> m_single;
};

inline int RunWithRatios(int argc, char** argv, const std::vector<BenchRatio>& ratios)
{
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    // The defaults go first, so that the same flags given on the command line override them.
    const bool brief = BenchShortRun();
    std::string repetitions = brief ? "--benchmark_repetitions=1" : "--benchmark_repetitions=5";
    std::string interleaving = brief ? "--benchmark_enable_random_interleaving=false"
                                     : "--benchmark_enable_random_interleaving=true";
    std::string minTime = "--benchmark_min_time=0.01";
    std::vector<char*> arguments{argv[0], repetitions.data(), interleaving.data()};
    if (brief)
        arguments.push_back(minTime.data());
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    arguments.push_back(nullptr);
    argc = static_cast<int>(arguments.size()) - 1;
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-52s %12s %12s %7s\n", "ratio (real time)", "ours us", "baseline us", "ratio");
    for (const BenchRatio& ratio : ratios)
    {
        const double ours = reporter.Figure(ratio.ours);
        const double baseline = reporter.Figure(ratio.baseline);
        if (ours > 0.0 && baseline > 0.0)
            std::printf("%-52s %12.3f %12.3f %7.2f\n", ratio.label.c_str(), ours / 1000.0, baseline / 1000.0,
                        ours / baseline);
        else
            std::printf("%-52s not measured (%s: %s, %s: %s)\n", ratio.label.c_str(), ratio.ours.c_str(),
                        ours > 0.0 ? "ran" : "no figure", ratio.baseline.c_str(),
                        baseline > 0.0 ? "ran" : "no figure");
    }
    benchmark::Shutdown();
    if (reporter.AnyFailed())
    {
        std::fprintf(stderr, "A benchmark failed: see ERROR OCCURRED above.\n");
        return 1;
    }
    return 0;
}
