// Loading a configuration of N inputs (64, 256 and 1,024), 40 derived channels and 20 user inputs against a
// matching device, next to a bare pugixml parse of the same file. Goal: the load costs at most 2 times the
// parse at every size.
#include "bench/BenchRatio.h"
#include "platform/NumberText.h"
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
constexpr int kDerived = 40;
constexpr int kUserInputs = 20;
constexpr char kDriver[] = "Bench.Device";

std::string MakeConfiguration(int inputs)
{
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TOLVANE version=\"1\">\n<BASERATE>512</BASERATE>"
        << "<EPOCHLENGTH>30</EPOCHLENGTH>\n<DEFAULTCONFIG><POLYGRAPH>Night</POLYGRAPH><TREND1>Night</TREND1>"
        << "<OBSERVATIONCHART>None</OBSERVATIONCHART><SCORETYPE>ADULT</SCORETYPE><SCOREMODE>AASM</SCOREMODE>"
        << "<COMPRESSION>1</COMPRESSION></DEFAULTCONFIG>\n<DEVICE><ID>" << kDriver << "</ID><DATATYPES>";
    for (int i = 0; i < 8; ++i)
        xml << "<DATATYPE><NAME>Type " << i << "</NAME><SAMPLERATE>256</SAMPLERATE><RANGE>0.50</RANGE>"
            << "<HPFILTER>0.30</HPFILTER><GROUPID>1</GROUPID></DATATYPE>";
    xml << "</DATATYPES>\n<CHANNELS>\n";
    for (int i = 0; i < inputs; ++i)
        xml << " <CHANNEL><SAMPLERATE>256</SAMPLERATE><NAME>Input " << i << "</NAME><ID>" << i
            << "</ID><TYPE>0</TYPE><UNIT>V</UNIT><RANGE>" << FormatFixed(i * 0.37, 2)
            << "</RANGE><UPPER>0.00</UPPER><LOWER>0.00</LOWER><HPFILTER>0.30</HPFILTER><DATATYPE>Type "
            << i % 8 << "</DATATYPE></CHANNEL>\n";
    xml << "</CHANNELS></DEVICE>\n<DERIVED_CHANNELS>\n";
    for (int i = 0; i < kDerived; ++i)
        xml << " <DERIVED><NAME>Derived " << i << "</NAME><TYPE>1</TYPE><ID>" << 1000 + i
            << "</ID><MODULE>Pellora.QvAnalysis</MODULE><SAMPLERATE>" << (i % 2 ? 1 : 256)
            << "</SAMPLERATE><UNIT>%</UNIT><UPPER>100.00</UPPER><LOWER>0.00</LOWER><ASYNCHRONOUS>"
            << (i % 2 ? "Yes" : "No") << "</ASYNCHRONOUS><CONFIG><PARAM>1</PARAM></CONFIG></DERIVED>\n";
    xml << "</DERIVED_CHANNELS>\n<USERINPUTS>\n";
    for (int i = 0; i < kUserInputs; ++i)
        xml << " <INPUT><NAME>User " << i << "</NAME><ID>" << 400 + i << "</ID><TYPE>" << 1 + i % 2
            << "</TYPE><UNIT>cm</UNIT><UPPER>20.00</UPPER><LOWER>0.00</LOWER><INITIALVALUE>5.00</"
               "INITIALVALUE>"
            << "<INITIALSTEP>1</INITIALSTEP><STEPS><STEP>Low</STEP><STEP>Mid</STEP><STEP>High</STEP></STEPS>"
            << "</INPUT>\n";
    xml << "</USERINPUTS>\n<EPOCHDATAS><HYPNOGRAM><MODULE>Pellora.QvAnalysis</MODULE></HYPNOGRAM>"
        << "<EPOCHDATA><NAME>AHI</NAME><ID>4294901760</ID><MODULE>Pellora.QvAnalysis</MODULE></EPOCHDATA>"
        << "</EPOCHDATAS>\n</TOLVANE>\n";
    return xml.str();
}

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
        std::ofstream(path) << MakeConfiguration(inputs);
        device =
            MakeComObject<FakeQvDevice>(std::vector<FakeChannelSpec>(static_cast<std::size_t>(inputs)), 8);
    }
    ~Fixture()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Fixture& Files(int inputs)
{
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto& fixture = fixtures[inputs];
    if (!fixture)
        fixture = std::make_unique<Fixture>(inputs);
    return *fixture;
}

void LoadConfiguration(benchmark::State& state)
{
    Fixture& files = Files(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        CDeviceConfig config(kDriver, files.device.Get(), "");
        if (config.Load(files.path) != kConfigLoaded ||
            config.GetDerivedChannelCount() != kDerived + kUserInputs)
            state.SkipWithError("the configuration did not load");
        benchmark::DoNotOptimize(config.GetDeviceWordsPerBlock());
        files.device->Calls().ClearLog();
    }
}

void BarePugixmlParse(benchmark::State& state)
{
    const std::string& path = Files(static_cast<int>(state.range(0))).path;
    for (auto _ : state)
    {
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
    for (const int inputs : {64, 256, 1024})
        ratios.push_back({"configuration load, " + std::to_string(inputs) + " inputs / bare parse",
                          "LoadConfiguration/" + std::to_string(inputs),
                          "BarePugixmlParse/" + std::to_string(inputs)});
    return RunWithRatios(argc, argv, ratios);
}
