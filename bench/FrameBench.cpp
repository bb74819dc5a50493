// One data block of the simulated amplifier's 32 inputs taken the way the data thread takes it, next to a
// bare memcpy of the same words into a frame. Goal: the block costs at most 20 times the copy.
//
// BlockProcessing: at 25 blocks per second, with every input at the highest rate the amplifier offers, the
// rate check, the pattern plug-in's shared block and the frame ring alone. WholeBlockPath: at 10 blocks per second (every rate of the amplifier divides into it),
// the data thread's whole path for each block of its data event: the driver's array taken and accessed, the
// rate check, the plug-in, the frame ring and the frame-ready post to the main window. RecordingBlockPath:
// the same while a study records, which adds the study's writing of the frame (its five-second hand-overs
// to the disk and journal commits included); the study's writing has its own goal (bench_studystore).
// WindowlessBlockPath: the whole path with no main window, so that the frame-ready post fails at once: the
// difference to WholeBlockPath is what the post to the user-interface thread costs (queueing the message,
// and waking that thread, which waits in its event loop, for the first post of a burst). FloorWholePath and FloorWindowlessPath: the bare
// minimum of the same second in the same conditions (FloorThreads), which no implementation avoids; the
// paths are printed against them too.
#include "bench/BenchRatio.h"
#include "components/interfaces/Montage.h"
#include "components/montage/MontageClasses.h"
#include "components/simdevice/SimClock.h"
#include "components/simdevice/SimDevice.h"
#include "components/simdevice/SimInputs.h"
#include "components/studystore/StudyStoreClasses.h"
#include "components/testplugin/PatternPlugin.h"
#include "foundation/Thread.h"
#include "platform/Files.h"
#include "platform/Window.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassRegistry.h"
#include "recording/DataFrame.h"
#include "recording/DataRateCheck.h"
#include "recording/DataThread.h"
#include "recording/DataThreadNotify.h"
#include "recording/DeviceEvents.h"
#include "recording/PluginHost.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <string>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr std::int32_t kBlocksPerSecond = 25;
constexpr std::int32_t kPluginRate = 50; // two words a block
constexpr std::int32_t kPluginWords = kPluginRate / kBlocksPerSecond;

// A full amplifier's block: every input at the highest rate it offers (the spares switched on), an input
// slower than the block rate taking its one word.
std::int32_t DeviceWords()
{
    std::int32_t words = 0;
    for (const SimInputSpec& input : PsgDeviceModel().inputs)
    {
        const std::int32_t highest = *std::max_element(input.sampleRates.begin(), input.sampleRates.end());
        words += (highest + kBlocksPerSecond - 1) / kBlocksPerSecond;
    }
    return words;
}

std::vector<std::uint32_t> Block(std::int32_t deviceWords)
{
    std::vector<std::uint32_t> block(1 + static_cast<std::size_t>(deviceWords));
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint32_t>(i * 2654435761u);
    return block;
}

void BlockProcessing(benchmark::State& state)
{
    const std::int32_t deviceWords = DeviceWords();
    const std::int32_t count = 1 + deviceWords + kPluginWords;
    ClassRegistry registry;
    RegisterPatternPlugin(&registry);
    CPluginHost host(registry, SteadyTickMs);
    const std::string configuration = "<TOLVANE><DERIVED_CHANNELS><DERIVED><ID>1000</ID><SAMPLERATE>" +
                                      std::to_string(kPluginRate) +
                                      "</SAMPLERATE></DERIVED></DERIVED_CHANNELS></TOLVANE>";
    if (!host.Map("FrameBench#" + std::to_string(::getpid()), count, nullptr) ||
        !host.LoadPlugin(kPatternPluginProgId, 1000, configuration, kBlocksPerSecond))
    {
        state.SkipWithError("the pattern plug-in did not load");
        return;
    }
    CFrameRing ring;
    ring.Allocate(kBlocksPerSecond, count);
    CDataRateCheck rate;
    std::vector<std::uint32_t> block = Block(deviceWords);
    std::int64_t counter = 0;
    std::int64_t tick = 0;
    for (auto _ : state)
    {
        block[0] = static_cast<std::uint32_t>(counter);
        benchmark::DoNotOptimize(rate.Check(static_cast<std::int32_t>(counter), tick, kBlocksPerSecond));
        SDataFrame* frame = ring.GetWriteFrame();
        host.RunBlock(block, 1 + static_cast<std::size_t>(deviceWords), frame->Data(), counter, 40);
        frame->m_sampleCounter = counter;
        ring.Advance();
        benchmark::ClobberMemory();
        ++counter;
        tick += 1000 / kBlocksPerSecond;
    }
    state.counters["words"] = count;
    if (!host.Plugins()[0].IsLive())
        state.SkipWithError("the pattern plug-in failed");
}
BENCHMARK(BlockProcessing);

void BareCopy(benchmark::State& state)
{
    const std::int32_t deviceWords = DeviceWords();
    const std::int32_t count = 1 + deviceWords + kPluginWords;
    std::vector<std::uint32_t> block = Block(deviceWords);
    block.resize(static_cast<std::size_t>(count));
    std::vector<std::uint32_t> frame(block.size());
    for (auto _ : state)
    {
        std::memcpy(frame.data(), block.data(), block.size() * sizeof(std::uint32_t));
        benchmark::ClobberMemory();
    }
    state.counters["words"] = count;
}
BENCHMARK(BareCopy);
} // namespace

namespace
{
constexpr std::int32_t kPathBlocksPerSecond = 10;
constexpr char kDeviceProgId[] = "TolvanePSG.Simulated";

// Stands in for the main window: takes the data thread's notifications and drops them.
class DroppingWindow : public QObject, public MessageWindow
{
public:
    DroppingWindow()
    {
        CreateHandle(this);
        OnMessage(WM_DATATHREAD_NOTIFY, [](Message&) { return LRESULT{0}; });
    }
};

// The dropping window on a thread of its own that waits in its event loop between the data thread's posts,
// as the program's user-interface thread does between frames: the first post of a burst wakes it from its
// poll, as in the program and as in the floor below.
class WindowThread
{
public:
    WindowThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(&m_context, [this] { m_window = std::make_unique<DroppingWindow>(); },
                                  Qt::BlockingQueuedConnection);
    }
    ~WindowThread()
    {
        QMetaObject::invokeMethod(&m_context, [this] { m_window.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    HWND GetSafeHwnd() const { return m_window->GetSafeHwnd(); }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<DroppingWindow> m_window;
};

class Marker final : public TCommand
{
public:
    explicit Marker(std::atomic<int>* deleted) : TCommand(999), m_deleted(deleted) {}
    ~Marker() override { ++*m_deleted; }

private:
    std::atomic<int>* m_deleted;
};

// A data thread recording a study from the simulated amplifier on a clock of the bench's; the amplifier runs
// no timer of its own, so its blocks come when the bench pumps it.
struct RecordingThread
{
    std::string root;
    std::shared_ptr<ManualSimClock> clock = std::make_shared<ManualSimClock>();
    ClassRegistry registry;
    ComPtr<CSimDevice> device;
    WindowThread window;
    std::unique_ptr<CDataThread> thread;
    bool ready = false;

    RecordingThread(bool record, bool withWindow)
        : root((std::filesystem::temp_directory_path() /
                ("tolvane-bench-path-" + std::to_string(::getpid()) + (record ? "-recording" : "") +
                 (withWindow ? "" : "-windowless")))
                   .string())
    {
        std::filesystem::create_directories(root);
        setenv("TOLVANE_HOME", root.c_str(), 1);
        clock->Set(100000);
        RegisterPatternPlugin(&registry);
        RegisterStudyStoreClasses(&registry);
        RegisterMontageClasses(&registry);
        registry.Register({CLSID_SimulatedPsg,
                           kDeviceProgId,
                           {},
                           "simulated",
                           {CATID_DeviceDrivers},
                           [this](const IID& iid, void** object)
                           {
                               device = MakeComObject<CSimDevice>(PsgDeviceModel());
                               device->SetTimerThread(false);
                               device->SetClock(clock);
                               return device->QueryInterface(iid, object);
                           }});
        const std::string layout = root + "/night.pol.xml";
        ComPtr<IQvMontage> montage;
        registry.CreateInstance(kMontageProgId, &montage);
        montage->Save(layout);
        const std::string configPath = root + "/config.xml";
        WriteFileAtomic(configPath, "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>" + std::string(kDeviceProgId) +
                                        "</ID>" + DefaultChannelsXml(PsgDeviceModel()) +
                                        "</DEVICE><DERIVED_CHANNELS><DERIVED><NAME>Pattern</NAME>"
                                        "<TYPE>0</TYPE><ID>1000</ID><MODULE>" +
                                        kPatternPluginProgId +
                                        "</MODULE><SAMPLERATE>20</SAMPLERATE></DERIVED></DERIVED_CHANNELS></TOLVANE>");
        SDataThreadServices services;
        services.registry = &registry;
        services.tick = [clock = clock] { return clock->NowMs(); };
        thread = std::make_unique<CDataThread>(withWindow ? window.GetSafeHwnd() : HWND{}, nullptr,
                                               CDataThread::kModeLocal,
                                               std::string(), false, std::move(services));
        if (!thread->Start() || !Until([&] { return thread->GetDispatcher() != nullptr; }))
            return;
        thread->Connect(kDeviceProgId, "Bench", configPath);
        Settle();
        if (!device)
            return;
        device->SetBlocksPerSecond(kPathBlocksPerSecond);
        Pump(0);
        device->RaiseEvent(DEVEVT_RELOAD_CONFIG, 0);
        Pump(0);
        if (!record)
        {
            Pump(1000);
            ready = thread->GetFrameRingSize() > 0;
            return;
        }
        thread->NewStudy(configPath, "<PATIENT><ROOTPATH>" + root + "/night</ROOTPATH></PATIENT>", layout);
        Settle();
        ComPtr<IQvStudyStore> store;
        ComPtr<IQvStudyServer> server;
        ComPtr<IQvStudySettings> settings;
        registry.CreateInstance(kStudyServerProgId, &server);
        registry.CreateInstance(kStudySettingsProgId, &settings);
        if (!thread->GetStudy() || FAILED(thread->GetStudyObject(&store)) ||
            !thread->GetStudy()->ApplyStudySettings(server.Get(), store.Get(), settings.Get(), 0))
            return;
        thread->CreateStudyFilesRequest();
        Settle();
        thread->StartRecording();
        Settle();
        Pump(1000);
        Pump(1000);
        ready = thread->GetStudy() && thread->GetStudy()->IsRecording();
    }
    ~RecordingThread()
    {
        if (thread)
            thread->Stop();
        thread.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    template <class F> static bool Until(F done)
    {
        for (int i = 0; i < 100000 && !done(); ++i)
        {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return done();
    }
    // Everything queued for the data thread done, and its notifications taken.
    void Settle()
    {
        for (int i = 0; i < 2; ++i)
        {
            std::atomic<int> deleted{0};
            thread->PostCommand(std::make_unique<Marker>(&deleted));
            Until([&] { return deleted.load() == 1; });
        }
        std::atomic<bool> ran{false};
        thread->GetDispatcher()->Post([&] { ran = true; });
        Until([&] { return ran.load(); });
        QCoreApplication::sendPostedEvents();
    }
    void Pump(std::int64_t ms)
    {
        clock->Advance(ms);
        device->Pump();
        Settle();
    }

    // One second of blocks: the data thread is held while the amplifier makes them, then takes them all on
    // one data event; the seconds that took on the data thread.
    double TakeOneSecond()
    {
        std::mutex lock;
        std::condition_variable changed;
        bool holding = false, released = false;
        std::atomic<double> seconds{0.0};
        std::atomic<bool> done{false};
        thread->GetDispatcher()->Post(
            [&]
            {
                {
                    std::unique_lock guard(lock);
                    holding = true;
                    changed.notify_all();
                    changed.wait(guard, [&] { return released; });
                }
                const auto start = std::chrono::steady_clock::now();
                thread->OnDeviceEvent(DEVEVT_DATA, 0);
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                done = true;
            });
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return holding; });
        }
        clock->Advance(1000);
        device->Pump();
        {
            std::lock_guard guard(lock);
            released = true;
        }
        changed.notify_all();
        Until([&] { return done.load(); });
        Settle();
        return seconds;
    }
};

void TakeSeconds(benchmark::State& state, RecordingThread& recording, bool record)
{
    if (!recording.ready)
    {
        state.SkipWithError("the data thread could not be set up");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(recording.TakeOneSecond());
    if (record && (!recording.thread->GetStudy() || !recording.thread->GetStudy()->IsWritingHealthy()))
        state.SkipWithError("the study stopped writing");
    state.counters["blocks"] = kPathBlocksPerSecond;
}

void WholeBlockPath(benchmark::State& state)
{
    static RecordingThread streaming(false, true);
    TakeSeconds(state, streaming, false);
}
BENCHMARK(WholeBlockPath)->UseManualTime()->Iterations(2000);

void WindowlessBlockPath(benchmark::State& state)
{
    static RecordingThread streaming(false, false);
    TakeSeconds(state, streaming, false);
}
BENCHMARK(WindowlessBlockPath)->UseManualTime()->Iterations(2000);

void RecordingBlockPath(benchmark::State& state)
{
    static RecordingThread recording(true, true);
    TakeSeconds(state, recording, true);
}
BENCHMARK(RecordingBlockPath)->UseManualTime()->Iterations(2000);

std::int32_t PathWords()
{
    std::int32_t words = 1 + 1; // sequence number and the pattern plug-in's two words
    for (const SimInputSpec& input : PsgDeviceModel().inputs)
        words += input.sampleRates.front() / kPathBlocksPerSecond;
    return words;
}

// The least any implementation of the path pays on this machine in the bench's conditions: a thread that
// has just woken from a wait takes the second's arrays, which another thread allocated and filled, copies
// each into a slot of a ring as long as the data thread's, frees it, and (for the whole path) wakes a
// third thread that waits in poll() on an event descriptor once, at the first block, as the first post
// of a burst does. No sequence check, no plug-in block, no locks beyond the hand-over itself.
class FloorThreads
{
public:
    explicit FloorThreads(bool wake)
        : m_wake(wake), m_words(static_cast<std::size_t>(PathWords())),
          m_ring(static_cast<std::size_t>(kPathBlocksPerSecond) * 10 * m_words), m_eventFd(::eventfd(0, 0))
    {
        m_worker = std::thread([this] { Work(); });
        if (m_wake)
            m_poller = std::thread([this] { Poll(); });
    }
    ~FloorThreads()
    {
        {
            std::lock_guard guard(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        m_worker.join();
        if (m_wake)
        {
            m_stopPolling = true;
            const std::uint64_t one = 1;
            (void)!::write(m_eventFd, &one, sizeof one);
            m_poller.join();
        }
        ::close(m_eventFd);
    }

    double TakeOneSecond()
    {
        // As the amplifier's pump does: the arrays are allocated and filled on this thread.
        for (std::int32_t i = 0; i < kPathBlocksPerSecond; ++i)
        {
            auto* array = static_cast<std::uint32_t*>(std::malloc(m_words * sizeof(std::uint32_t)));
            for (std::size_t k = 0; k < m_words; ++k)
                array[k] = static_cast<std::uint32_t>(k * 2654435761u) + m_sequence;
            m_arrays[static_cast<std::size_t>(i)] = array;
            ++m_sequence;
        }
        m_done = false;
        {
            std::lock_guard guard(m_lock);
            m_go = true;
        }
        m_changed.notify_all();
        RecordingThread::Until([&] { return m_done.load(); });
        return m_seconds;
    }

private:
    void Work()
    {
        std::unique_lock guard(m_lock);
        for (;;)
        {
            m_changed.wait(guard, [&] { return m_go || m_stop; });
            if (m_stop)
                return;
            m_go = false;
            const auto start = std::chrono::steady_clock::now();
            for (std::int32_t i = 0; i < kPathBlocksPerSecond; ++i)
            {
                std::uint32_t* array = m_arrays[static_cast<std::size_t>(i)];
                std::memcpy(m_ring.data() + m_slot * m_words, array, m_words * sizeof(std::uint32_t));
                std::free(array);
                m_slot = (m_slot + 1) % (m_ring.size() / m_words);
                if (m_wake && i == 0)
                {
                    const std::uint64_t one = 1;
                    (void)!::write(m_eventFd, &one, sizeof one);
                }
            }
            benchmark::ClobberMemory();
            m_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            m_done = true;
        }
    }
    void Poll()
    {
        pollfd descriptor{m_eventFd, POLLIN, 0};
        while (!m_stopPolling)
        {
            if (::poll(&descriptor, 1, -1) > 0)
            {
                std::uint64_t count = 0;
                (void)!::read(m_eventFd, &count, sizeof count);
            }
        }
    }

    const bool m_wake;
    const std::size_t m_words;
    std::vector<std::uint32_t> m_ring;
    std::size_t m_slot = 0;
    std::uint32_t m_sequence = 0;
    std::uint32_t* m_arrays[kPathBlocksPerSecond] = {};
    const int m_eventFd;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_go = false;
    bool m_stop = false;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_stopPolling{false};
    double m_seconds = 0.0;
    std::thread m_worker;
    std::thread m_poller;
};

void FloorPath(benchmark::State& state, bool wake)
{
    FloorThreads floor(wake);
    for (auto _ : state)
        state.SetIterationTime(floor.TakeOneSecond());
    state.counters["blocks"] = kPathBlocksPerSecond;
}

void FloorWholePath(benchmark::State& state)
{
    FloorPath(state, true);
}
BENCHMARK(FloorWholePath)->UseManualTime()->Iterations(2000);

void FloorWindowlessPath(benchmark::State& state)
{
    FloorPath(state, false);
}
BENCHMARK(FloorWindowlessPath)->UseManualTime()->Iterations(2000);

// The same second of blocks copied into frames.
void BareCopies(benchmark::State& state)
{
    const std::int32_t words = PathWords();
    std::vector<std::uint32_t> block = Block(words - 1);
    std::vector<std::vector<std::uint32_t>> frames(kPathBlocksPerSecond, std::vector<std::uint32_t>(block.size()));
    for (auto _ : state)
    {
        for (auto& frame : frames)
            std::memcpy(frame.data(), block.data(), block.size() * sizeof(std::uint32_t));
        benchmark::ClobberMemory();
    }
    state.counters["words"] = words;
}
BENCHMARK(BareCopies);
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    return RunWithRatios(argc, argv,
                         {{"block processing / bare copy (goal <= 20)", "BlockProcessing", "BareCopy"},
                          {"whole block path, 10 blocks / bare copies (goal <= 20)", "WholeBlockPath/iterations:2000/manual_time",
                           "BareCopies"},
                          {"windowless block path, 10 blocks / bare copies", "WindowlessBlockPath/iterations:2000/manual_time",
                           "BareCopies"},
                          {"recording block path, 10 blocks / bare copies", "RecordingBlockPath/iterations:2000/manual_time",
                           "BareCopies"},
                          {"floor of the whole path / bare copies", "FloorWholePath/iterations:2000/manual_time",
                           "BareCopies"},
                          {"floor of the windowless path / bare copies",
                           "FloorWindowlessPath/iterations:2000/manual_time", "BareCopies"},
                          {"whole block path / its floor", "WholeBlockPath/iterations:2000/manual_time",
                           "FloorWholePath/iterations:2000/manual_time"},
                          {"windowless block path / its floor", "WindowlessBlockPath/iterations:2000/manual_time",
                           "FloorWindowlessPath/iterations:2000/manual_time"}});
}
