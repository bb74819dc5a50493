// Opening, saving and reopening a configuration of 256 inputs through the program itself (its start-up,
// main window, configuration bars, document and data thread, on a simulated device of 256 inputs), next to a
// bare pugixml parse, save and parse of the same file in the same run. Every save of the program syncs its
// file to the disk, renames it into place and syncs the folder, so the goal (document / bare <= 3) is held
// against a bare run that takes the same durable steps; the bare run with a plain save is printed beside it
// for comparison.
#include "bench/BenchConfiguration.h"
#include "bench/BenchRatio.h"
#include "components/simdevice/SimDevice.h"
#include "components/simdevice/SimInputs.h"
#include "editor/EditorBars.h"
#include "editor/InputBoxBar.h"
#include "foundation/SettingsAccessors.h"
#include "platform/ModalService.h"
#include "platform/com/ClassRegistry.h"
#include "res/BroadcastCodes.h"
#include "shell/FileSaver.h"
#include "shell/MainFrame.h"
#include "shell/NyxarApp.h"
#include "shell/NyxarDoc.h"
#include "tests/platform/gui/WindowTestSupport.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <unistd.h>

namespace
{
constexpr int kInputs = 256;

// The simulated amplifier with 256 like inputs, each offering the rate, range and filter the configuration
// gives it.
const SimDeviceModel& BenchDeviceModel()
{
    static const SimDeviceModel model = []
    {
        SimDeviceModel bench = PsgDeviceModel();
        bench.clsid = MakeGuid("{3C8E51A7-9B02-4D6F-8E14-A5D27C90B3E6}");
        bench.progId = "TolvaneBench.Simulated";
        bench.displayName = "Tolvane simulated 256-input amplifier";
        bench.groups.clear();
        bench.inputs.clear();
        for (int i = 0; i < kInputs; ++i)
        {
            SimInputSpec input;
            input.name = "Input " + std::to_string(i);
            input.kind = SimSignalKind::Eeg;
            input.unit = "V";
            input.sampleRates = {256};
            input.ranges = {i * 0.37};
            input.highPassFilters = {0.3};
            bench.inputs.push_back(input);
        }
        return bench;
    }();
    return model;
}

// The program on the simulated amplifier, its configuration saved once as the file the runs read.
class Program
{
public:
    bool Start()
    {
        InstallEditorBars();
        const SimDeviceModel& model = BenchDeviceModel();
        if (FAILED(m_registry.Register({model.clsid,
                                        model.progId,
                                        {},
                                        model.displayName,
                                        {CATID_DeviceDrivers},
                                        [&model](const IID& iid, void** object) {
                                            return MakeComObject<CSimDevice>(model)->QueryInterface(iid,
                                                                                                    object);
                                        }})))
            return false;
        SStartupServices services;
        services.componentsFolder = TOLVANE_COMPONENTS_DIR;
        if (!m_app.InitInstance({"/dTolvaneBench"}, services))
            return false;
        m_document = m_app.GetDocument();
        m_document->Notifiers().SetObserver(
            [this](const CToolBarNotifier*, int code)
            {
                if (code == DN_CONFIG_LOADED)
                    ++m_loads;
            });
        // Connected lasts only until the device reports itself configured, which may come before this
        // wait looks: the state it keeps is awaited, and no measured open meets the device's report.
        if (!WaitFor([this] { return m_document->GetState() == CNyxarDoc::kStateConfigured; }))
        {
            std::fprintf(stderr, "the device was not configured within 20 s (document state %d)\n",
                         m_document->GetState());
            return false;
        }
        path = GetConfigurationPath() + "Bench.xml";
        copy = GetConfigurationPath() + "Bench copy.xml";
        folder = GetConfigurationPath();
        std::ofstream(path) << MakeBenchConfiguration(m_app.GetDriverName(), kInputs);
        if (!Open(path))
        {
            std::fprintf(stderr, "%s did not open\n", path.c_str());
            return false;
        }
        if (ShownInputs() != kInputs)
        {
            std::fprintf(stderr, "%s shows %d inputs, not %d\n", path.c_str(), ShownInputs(), kInputs);
            return false;
        }
        return true;
    }

    int ShownInputs() const
    {
        auto* inputs = dynamic_cast<CInputBoxBar*>(m_app.GetMainFrame()->Bar(BarSlot::PhysicalInputs));
        return inputs ? inputs->Grid().RowCount() : -1;
    }

    ~Program() { m_app.ExitInstance(); }

    bool Open(const std::string& file)
    {
        const int before = m_loads;
        return m_document->OnOpenDocument(file) && WaitFor([&] { return m_loads > before; });
    }
    bool Save(const std::string& file) { return m_app.GetMainFrame()->Saver().WriteConfigurationFile(file); }

    std::string path;
    std::string copy;
    std::string folder;

private:
    static bool WaitFor(const std::function<bool()>& done) { return ProcessEventsUntil(done, 20000); }

    ClassRegistry m_registry;
    ScriptedModalHandler m_boxes;
    ScopedModalHandler m_scope{m_boxes};
    CNyxarApp m_app{m_registry};
    CNyxarDoc* m_document = nullptr;
    int m_loads = 0;
};

Program* g_program = nullptr;

void DocumentOpenSaveReopen(benchmark::State& state)
{
    for (auto _ : state)
        if (!g_program->Open(g_program->path) || !g_program->Save(g_program->copy) ||
            !g_program->Open(g_program->copy))
            state.SkipWithError("the configuration did not open or save");
}

void BarePugixmlParseSaveParse(benchmark::State& state)
{
    for (auto _ : state)
    {
        pugi::xml_document document;
        if (!document.load_file(g_program->path.c_str()) ||
            !document.save_file(g_program->copy.c_str(), "", pugi::format_raw))
            state.SkipWithError("pugixml failed");
        pugi::xml_document again;
        benchmark::DoNotOptimize(again.load_file(g_program->copy.c_str()));
    }
}

// The same, with the file written as the program writes every file: beside it, synced to the disk, renamed
// over it, and the folder synced so that the rename itself survives a power cut. The goal's baseline.
void BarePugixmlParseDurableSaveParse(benchmark::State& state)
{
    const std::string temp = g_program->copy + ".bench";
    for (auto _ : state)
    {
        pugi::xml_document document;
        bool saved = document.load_file(g_program->path.c_str()) &&
                     document.save_file(temp.c_str(), "", pugi::format_raw);
        const int fd = saved ? ::open(temp.c_str(), O_WRONLY | O_CLOEXEC) : -1;
        saved = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        saved = saved && std::rename(temp.c_str(), g_program->copy.c_str()) == 0;
        const int folder = saved ? ::open(g_program->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        saved = folder >= 0 && ::fsync(folder) == 0;
        if (folder >= 0)
            ::close(folder);
        if (!saved)
            state.SkipWithError("pugixml failed");
        pugi::xml_document again;
        benchmark::DoNotOptimize(again.load_file(g_program->copy.c_str()));
    }
}

BENCHMARK(DocumentOpenSaveReopen)->Unit(benchmark::kMillisecond);
BENCHMARK(BarePugixmlParseSaveParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BarePugixmlParseDurableSaveParse)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("tolvane-bench-document-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("TOLVANE_HOME", home.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int exitCode = 1;
    {
        QApplication application(argc, argv);
        auto program = std::make_unique<Program>();
        if (program->Start())
        {
            g_program = program.get();
            exitCode = RunWithRatios(argc, argv,
                                     {{"open, save and reopen / bare pugixml with a synced save (goal <= 3)",
                                       "DocumentOpenSaveReopen", "BarePugixmlParseDurableSaveParse"},
                                      {"the same / bare pugixml with a plain save (no goal)",
                                       "DocumentOpenSaveReopen", "BarePugixmlParseSaveParse"}});
        }
        program.reset();
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return exitCode;
}
