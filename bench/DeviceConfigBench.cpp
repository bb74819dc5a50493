// Loading a configuration of N inputs (64, 256 and 1,024), 40 derived channels and 20 user inputs against a
// matching device, next to a bare pugixml parse of the same file. Goal: the load costs at most 2 times the
// parse at every size.
#include "bench/BenchConfiguration.h"
#include "bench/BenchRatio.h"
#include "recording/DeviceConfig.h"
#include "tests/fakes/FakeDevice.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <sstream>
#include <unistd.h>

namespace
{
// Written into the file as the device's ID and also given to CDeviceConfig, so that the two agree.
constexpr char kDriver[] = "Bench.Device";

// One configuration file on disk and a fake device with as many channels as the file has inputs.
// The folder must stay declared before the path, whose initializer reads it; the process id in its
// name keeps programs running at once apart.
struct Fixture
{
    std::string folder =
        (std::filesystem::temp_directory_path() / ("tolvane-bench-config-" + std::to_string(getpid())))
            .string();
    std::string path;
    ComPtr<FakeQvDevice> device;
    explicit Fixture(int inputs) : path(folder + "/config-" + std::to_string(inputs) + ".xml")
    {
        std::filesystem::create_directories(folder);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // anything reads it.
        std::ofstream(path) << MakeBenchConfiguration(kDriver, inputs);
        device =
            MakeComObject<FakeQvDevice>(std::vector<FakeChannelSpec>(static_cast<std::size_t>(inputs)), 8);
    }
    ~Fixture()
    {
        // The folder is shared by all sizes, so the first fixture destroyed removes every file.
        // That happens only at exit, with the static map; the error code keeps remove_all from
        // throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Fixture& Files(int inputs)
{
    // Made once per input count and kept: the library may call a benchmark function several times,
    // and both benchmarks read the same file.
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto& fixture = fixtures[inputs];
    if (!fixture)
        fixture = std::make_unique<Fixture>(inputs);
    return *fixture;
}

void LoadConfiguration(benchmark::State& state)
{
    // Fetched before the loop, so that writing the file is not timed.
    Fixture& files = Files(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        CDeviceConfig config(kDriver, files.device.Get(), "");
        // User inputs count as derived channels here, hence the sum. A load that fails would look
        // fast, so it is turned into an error.
        if (config.Load(files.path) != kConfigLoaded ||
            config.GetDerivedChannelCount() != kBenchDerived + kBenchUserInputs)
            state.SkipWithError("the configuration did not load");
        benchmark::DoNotOptimize(config.GetDeviceWordsPerBlock());
        // Emptied on each pass, so that the log does not grow with the number of iterations.
        files.device->Calls().ClearLog();
    }
}

void BarePugixmlParse(benchmark::State& state)
{
    const std::string& path = Files(static_cast<int>(state.range(0))).path;
    for (auto _ : state)
    {
        // Made inside the loop, as the configuration is above, so both sides pay for building and
        // freeing their data.
        pugi::xml_document document;
        benchmark::DoNotOptimize(document.load_file(path.c_str()));
    }
}
} // namespace

// The input count is each benchmark's argument.
BENCHMARK(LoadConfiguration)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BarePugixmlParse)->Arg(64)->Arg(256)->Arg(1024);

int main(int argc, char** argv)
{
    std::vector<BenchRatio> ratios;
    // The names must match function and argument as registered above. A new size belongs in both
    // registrations and in this list; a name without a figure is printed as not measured.
    for (const int inputs : {64, 256, 1024})
        ratios.push_back({"configuration load, " + std::to_string(inputs) + " inputs / bare parse",
                          "LoadConfiguration/" + std::to_string(inputs),
                          "BarePugixmlParse/" + std::to_string(inputs)});
    return RunWithRatios(argc, argv, ratios);
}
