// Opening, saving and reopening the simulated amplifier's full configuration through the program itself
// (its start-up, main window, configuration bars, document and data thread), next to a bare pugixml parse,
// save and parse of the same file in the same run. Goal: document / bare <= 4.
#include "editor/EditorBars.h"
#include "foundation/SettingsAccessors.h"
#include "platform/ModalService.h"
#include "platform/com/ClassRegistry.h"
#include "shell/BroadcastCodes.h"
#include "shell/FileSaver.h"
#include "shell/MainFrame.h"
#include "shell/NyxarApp.h"
#include "shell/NyxarDoc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <pugixml.hpp>
#include <unistd.h>

namespace
{
// The program on the simulated amplifier, its configuration saved once as the file the runs read.
class Program
{
public:
    bool Start()
    {
        InstallEditorBars();
        SStartupServices services;
        services.componentsFolder = TOLVANE_COMPONENTS_DIR;
        if (!m_app.InitInstance({}, services))
            return false;
        m_document = m_app.GetDocument();
        m_document->Notifiers().SetObserver(
            [this](const CToolBarNotifier*, int code)
            {
                if (code == DN_CONFIG_LOADED)
                    ++m_loads;
            });
        if (!WaitFor([this] { return m_document->GetState() == CNyxarDoc::kStateConnected; }))
            return false;
        path = GetConfigurationPath() + "Bench.xml";
        copy = GetConfigurationPath() + "Bench copy.xml";
        return Save(path);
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

private:
    template <class Done> static bool WaitFor(Done done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done())
        {
            if (clock.elapsed() > 20000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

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

BENCHMARK(DocumentOpenSaveReopen)->Unit(benchmark::kMillisecond);
BENCHMARK(BarePugixmlParseSaveParse)->Unit(benchmark::kMillisecond);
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
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            exitCode = 0;
        }
        program.reset();
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return exitCode;
}
