// The DOM layer against bare pugixml on a configuration-sized document (256 inputs). Goals: a load, with
// every check of the strict reader, costs at most 1.3 times bare pugixml's; a save at most 1.5 times.
#include "bench/BenchRatio.h"
#include "platform/NumberText.h"
#include "platform/XmlDom.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <unistd.h>

namespace
{
// Builds the document in memory with one CHANNEL element per input. The text depends on nothing
// but the count, so every run parses the same bytes. RANGE grows by 0.37 per input (input 100
// gives 37.00). COLOUR is written in decimal, as the sum is an int: 65280 for input 0, 65535 for
// input 255.
std::string MakeConfiguration(int inputs)
{
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TOLVANE version=\"2\">\n <DEVICE>\n";
    for (int i = 0; i < inputs; ++i)
        xml << "  <CHANNEL><CAPID>" << i << "</CAPID><NAME>Input " << i << "</NAME><DATATYPE>EEG</DATATYPE>"
            << "<SAMPLERATE>256</SAMPLERATE><RANGE>" << FormatFixed(i * 0.37, 2) << "</RANGE>"
            << "<HIGHPASS>0.30</HIGHPASS><IMPEDANCE>YES</IMPEDANCE><COLOUR>" << 0x00FF00 + i
            << "</COLOUR></CHANNEL>\n";
    xml << " </DEVICE>\n</TOLVANE>\n";
    return xml.str();
}

struct Fixture
{
    // A folder of this run's own, gone when the run ends.
    std::string folder =
        (std::filesystem::temp_directory_path() / ("tolvane-bench-xmldom-" + std::to_string(::getpid())))
            .string();
    // Both paths are built from folder, so folder must stay declared before them: members are
    // initialised in declaration order.
    std::string input = folder + "/config.xml";
    std::string output = folder + "/out.xml";
    Fixture()
    {
        std::filesystem::create_directories(folder);
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before a benchmark can load it.
        std::ofstream(input) << MakeConfiguration(256);
    }
    ~Fixture()
    {
        // With an error code remove_all reports failure instead of throwing, which would end the
        // program from inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// The first call writes the input file; the static's destructor removes the folder at normal exit.
// All benchmarks share these files.
const Fixture& Files()
{
    static const Fixture fixture;
    return fixture;
}

void LayerLoad(benchmark::State& state)
{
    for (auto _ : state)
    {
        // A new document each pass, so building and freeing the tree count towards the load.
        XmlDocument doc;
        benchmark::DoNotOptimize(doc.Load(Files().input));
    }
}

void PugiLoad(benchmark::State& state)
{
    for (auto _ : state)
    {
        // parse_default drops the declaration and comments, so both are asked for by flag.
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_file(
            Files().input.c_str(), pugi::parse_default | pugi::parse_declaration | pugi::parse_comments));
    }
}

// The load stays outside the loop; each timed pass replaces the same output file.
void LayerSave(benchmark::State& state)
{
    XmlDocument doc;
    doc.Load(Files().input);
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.Save(Files().output));
}

void PugiSave(benchmark::State& state)
{
    pugi::xml_document doc;
    doc.load_file(Files().input.c_str(), pugi::parse_default | pugi::parse_declaration);
    for (auto _ : state)
    {
        // Written as durably as the layer writes: temporary file, flushed to disk, renamed over the target.
        const std::string temp = Files().output + ".tmp";
        FILE* file = std::fopen(temp.c_str(), "wb");
        pugi::xml_writer_file writer(file);
        // format_no_declaration only stops pugixml from adding a declaration of its own; the one
        // parsed into the tree is still written.
        doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration);
        // fsync sees only what has left the stdio buffer, so the flush must come first.
        std::fflush(file);
        fsync(fileno(file));
        std::fclose(file);
        benchmark::DoNotOptimize(std::rename(temp.c_str(), Files().output.c_str()));
    }
}

void LayerSerialise(benchmark::State& state)
{
    XmlDocument doc;
    doc.Load(Files().input);
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.Xml());
}

void PugiSerialise(benchmark::State& state)
{
    pugi::xml_document doc;
    doc.load_file(Files().input.c_str(), pugi::parse_default | pugi::parse_declaration);
    for (auto _ : state)
    {
        // A fresh stream each pass, as text would otherwise pile up from one pass to the next.
        std::ostringstream out;
        doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
        benchmark::DoNotOptimize(out.str());
    }
}

void LayerSelect(benchmark::State& state)
{
    XmlDocument doc;
    doc.Load(Files().input);
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.SelectNodes("TOLVANE/DEVICE/CHANNEL").size());
}

void PugiSelect(benchmark::State& state)
{
    // Default parsing is enough here, since the path matches elements only. Given as text, the
    // path is compiled anew on every pass.
    pugi::xml_document doc;
    doc.load_file(Files().input.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.select_nodes("TOLVANE/DEVICE/CHANNEL").size());
}
} // namespace

BENCHMARK(LayerLoad);
BENCHMARK(PugiLoad);
BENCHMARK(LayerSave);
BENCHMARK(PugiSave);
BENCHMARK(LayerSerialise);
BENCHMARK(PugiSerialise);
BENCHMARK(LayerSelect);
BENCHMARK(PugiSelect);

int main(int argc, char** argv)
{
    // Each pair names its benchmarks by the function names that BENCHMARK registers, so renaming a
    // function means changing its string here too.
    return RunWithRatios(argc, argv,
                         {{"DOM layer load / pugixml load", "LayerLoad", "PugiLoad"},
                          {"DOM layer save / pugixml save", "LayerSave", "PugiSave"},
                          {"DOM layer serialise / pugixml serialise", "LayerSerialise", "PugiSerialise"},
                          {"DOM layer select / pugixml select", "LayerSelect", "PugiSelect"}});
}
