// A night recorded through the study object into the study store as fast as frames come, next to fwrite of
// the same bytes into one file per channel doing the same durable work:
// - "Night": 10 hours of the simulated amplifier's 32 inputs (EEG at 512 Hz, the others at the device's own
//   rates, spares off) at 2 blocks per second. Goal: store / fwrite synced at each hand-over <= 1.1.
// - "Night16": 2 hours of 64 channels (48 at 256 Hz, 16 at 32 Hz) at 16 blocks per second, where what a
//   frame costs counts. Goal: store / fwrite synced at each hand-over <= 1.3.
// The store's writing includes its journal commit at every five-second hand-over and the syncing of its
// files to the disk, which runs on a thread of its own; the study is closed (its files synced) inside the
// timing. The baselines take the store's durable steps at the moments the store does: after every five-second
// unit they append an entry of a journal's size to a file of its own and look at the folder, and a thread of
// its own is asked to sync every file that changed, the journal last; requests that come while it syncs are
// served by one more pass; the files are synced again before they are closed. The store against them is the
// cost of the store's own work. Plain buffered fwrite, which leaves the night in the page cache, is printed
// beside them with no goal.
#include "bench/BenchRatio.h"
#include "components/interfaces/Montage.h"
#include "components/montage/MontageClasses.h"
#include "components/simdevice/SimInputs.h"
#include "components/studystore/QvStudyStore.h"
#include "components/studystore/StudyStoreClasses.h"
#include "platform/com/ClassRegistry.h"
#include "recording/RecordingConfig.h"
#include "recording/Study.h"
#include "tests/components/NamedStudyFiles.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr std::int32_t kEegRate = 512;
// About what the store's journal takes at a hand-over that counts five more seconds.
constexpr std::size_t kJournalEntryBytes = 340;

struct NightShape
{
    const char* name;
    std::int32_t blocksPerSecond;
    std::int32_t seconds;
    std::vector<std::int32_t> rates; // a rate of 0 is a spare input, not recorded
    std::vector<std::string> names;
};

NightShape PsgNight()
{
    // The short form records ten minutes of it.
    NightShape shape{"night", 2, BenchShortRun() ? 600 : 10 * 3600, {}, {}};
    for (const SimInputSpec& input : PsgDeviceModel().inputs)
    {
        shape.rates.push_back(input.kind == SimSignalKind::Eeg ? kEegRate : input.sampleRates.front());
        shape.names.push_back(input.name);
    }
    return shape;
}

NightShape WideNight()
{
    NightShape shape{"night16", 16, BenchShortRun() ? 120 : 2 * 3600, {}, {}};
    for (int i = 0; i < 64; ++i)
    {
        shape.rates.push_back(i < 48 ? 256 : 32);
        shape.names.push_back("Channel " + std::to_string(i + 1));
    }
    return shape;
}

struct Bench
{
    NightShape shape;
    std::string root;
    std::string layout;
    ClassRegistry registry;
    std::vector<std::uint32_t> frame;
    std::int64_t bytesPerNight = 0;

    explicit Bench(NightShape night)
        : shape(std::move(night)),
          root((std::filesystem::temp_directory_path() /
                ("tolvane-bench-study-" + std::to_string(getpid()) + "-" + shape.name))
                   .string()),
          layout(root + "/night.pol.xml")
    {
        std::filesystem::create_directories(root);
        setenv("TOLVANE_HOME", root.c_str(), 1);
        RegisterMontageClasses(&registry);
        RegisterStudyStoreClasses(&registry);
        ComPtr<IQvMontage> montage;
        registry.CreateInstance(kMontageProgId, &montage);
        montage->Save(layout);
        frame.push_back(0);
        for (const std::int32_t rate : shape.rates)
        {
            for (std::int32_t k = 0; k < rate / shape.blocksPerSecond; ++k)
            {
                const float value = static_cast<float>(frame.size()) * 0.001f;
                std::uint32_t word;
                std::memcpy(&word, &value, sizeof word);
                frame.push_back(word);
            }
            bytesPerNight += static_cast<std::int64_t>(rate) * shape.seconds * 4;
        }
    }
    ~Bench()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::unique_ptr<CRecordingConfig> Config() const
    {
        auto config = std::make_unique<CRecordingConfig>(shape.blocksPerSecond);
        for (std::size_t i = 0; i < shape.rates.size(); ++i)
            config->AddChannel(CChannelInfo(0, shape.names[i], shape.rates[i], "V", 0.001f, 0.3f, 0, "",
                                            static_cast<std::int32_t>(i), kChannelSynchronous, 0, 0, {}, 0,
                                            false));
        return config;
    }
    std::string Folder() const { return root + "/night"; }
    void Clear() const
    {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    }
};

Bench& Night(bool wide)
{
    static Bench psg(PsgNight());
    static Bench widened(WideNight());
    return wide ? widened : psg;
}

void StoreNight(benchmark::State& state, Bench& bench)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        bench.Clear();
        ComPtr<IQvStudyServer> server;
        ComPtr<IQvStudySettings> settings;
        ComPtr<IQvStudyStore> store;
        bench.registry.CreateInstance(kStudyServerProgId, &server);
        bench.registry.CreateInstance(kStudySettingsProgId, &settings);
        bench.registry.CreateInstance(kStudyStoreProgId, &store);
        SStudyServices services;
        services.registry = &bench.registry;
        auto study =
            std::make_unique<CStudy>("<PATIENT><ROOTPATH>" + bench.Folder() + "</ROOTPATH></PATIENT>",
                                     bench.Config(), bench.layout, services);
        if (!study->ApplyStudySettings(server.Get(), store.Get(), settings.Get(), 0) ||
            !study->CreateStudyFiles(store.Get()) ||
            !study->SetRecording(true, std::chrono::system_clock::now()))
        {
            state.SkipWithError("the study could not be created");
            return;
        }
        std::vector<std::uint32_t> frame = bench.frame;
        state.ResumeTiming();
        int status = 0;
        bool appended = false;
        for (std::int32_t n = 0; n < bench.shape.seconds * bench.shape.blocksPerSecond; ++n)
        {
            frame[0] = static_cast<std::uint32_t>(n);
            study->WriteBlock(frame, static_cast<std::uint32_t>(n), &status, &appended);
        }
        study->SetRecording(false, {});
        study.reset();
        store.Reset();
        if (status != CStudy::kDiskOk && status != CStudy::kDiskLow)
            state.SkipWithError("writing failed");
    }
    state.SetBytesProcessed(state.iterations() * bench.bytesPerNight);
    bench.Clear();
}

enum class FwriteSync
{
    None,
    EachHandOver,
};

// Syncs a set of files on a thread of its own whenever asked; asks made during a pass make one more pass.
class HandOverSyncer
{
public:
    explicit HandOverSyncer(const std::vector<std::FILE*>& files)
        : m_files(files), m_thread([this] { Run(); })
    {
    }
    ~HandOverSyncer()
    {
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    void Request()
    {
        {
            std::lock_guard lock(m_lock);
            m_requested = true;
        }
        m_changed.notify_all();
    }

private:
    void Run()
    {
        std::unique_lock lock(m_lock);
        for (;;)
        {
            m_changed.wait(lock, [this] { return m_requested || m_stopping; });
            if (!m_requested)
                return;
            m_requested = false;
            lock.unlock();
            for (std::FILE* file : m_files)
                if (file)
                    ::fdatasync(::fileno(file));
            lock.lock();
        }
    }

    const std::vector<std::FILE*>& m_files;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_requested = false;
    bool m_stopping = false;
    std::thread m_thread;
};

void FwriteNight(benchmark::State& state, Bench& bench, FwriteSync sync)
{
    std::vector<std::vector<float>> blocks;
    for (const std::int32_t rate : bench.shape.rates)
        blocks.emplace_back(static_cast<std::size_t>(rate) * 5, 0.5f);
    for (auto _ : state)
    {
        state.PauseTiming();
        bench.Clear();
        std::filesystem::create_directories(bench.Folder());
        state.ResumeTiming();
        std::vector<std::FILE*> files;
        for (std::size_t c = 0; c < bench.shape.rates.size(); ++c)
            files.push_back(
                bench.shape.rates[c]
                    ? std::fopen((bench.Folder() + "/" + std::to_string(c) + ".f32").c_str(), "wb")
                    : nullptr);
        // The journal comes last, as the store syncs it after the channels.
        std::FILE* journal =
            sync == FwriteSync::None ? nullptr : std::fopen((bench.Folder() + "/journal").c_str(), "wb");
        files.push_back(journal);
        const std::string entry(kJournalEntryBytes, 'j');
        {
            std::optional<HandOverSyncer> syncer;
            if (sync == FwriteSync::EachHandOver)
                syncer.emplace(files);
            for (std::int32_t unit = 0; unit < bench.shape.seconds / 5; ++unit)
            {
                for (std::size_t c = 0; c < blocks.size(); ++c)
                    if (files[c])
                        std::fwrite(blocks[c].data(), sizeof(float), blocks[c].size(), files[c]);
                if (syncer)
                {
                    std::fwrite(entry.data(), 1, entry.size(), journal);
                    struct stat folder
                    {
                    };
                    benchmark::DoNotOptimize(::stat(bench.Folder().c_str(), &folder));
                    // What fwrite holds goes to the files before the syncing thread is asked, as the store
                    // hands its samples to the files before it commits.
                    for (std::FILE* file : files)
                        if (file)
                            std::fflush(file);
                    syncer->Request();
                }
            }
        }
        for (std::FILE* file : files)
        {
            if (!file)
                continue;
            if (sync != FwriteSync::None)
            {
                std::fflush(file);
                ::fdatasync(::fileno(file));
            }
            std::fclose(file);
        }
    }
    state.SetBytesProcessed(state.iterations() * bench.bytesPerNight);
    bench.Clear();
}

void BM_StudyStoreNight(benchmark::State& state)
{
    StoreNight(state, Night(false));
}
void BM_FwriteNight(benchmark::State& state)
{
    FwriteNight(state, Night(false), FwriteSync::None);
}
void BM_FwriteHandOverSyncNight(benchmark::State& state)
{
    FwriteNight(state, Night(false), FwriteSync::EachHandOver);
}
void BM_StudyStoreNight16(benchmark::State& state)
{
    StoreNight(state, Night(true));
}
void BM_FwriteNight16(benchmark::State& state)
{
    FwriteNight(state, Night(true), FwriteSync::None);
}
void BM_FwriteHandOverSyncNight16(benchmark::State& state)
{
    FwriteNight(state, Night(true), FwriteSync::EachHandOver);
}

// A disk whose sample files' syncs fail while `failing` is set, and that counts the bytes read from them.
class OutageFiles final : public NamedStudyFiles
{
public:
    int Sync(int handle) override
    {
        return failing && NameOf(handle).ends_with(".f32") ? EIO : StudyFiles::Sync(handle);
    }
    int Read(int handle, std::int64_t offset, void* data, std::size_t size) override
    {
        if (NameOf(handle).ends_with(".f32"))
            sampleBytes += static_cast<std::int64_t>(size);
        return StudyFiles::Read(handle, offset, data, size);
    }

    std::atomic<bool> failing{false};
    std::atomic<std::int64_t> sampleBytes{0};
};

// The open of a study after an outage of its disk: range(0) channels at 512/s recorded for range(1) s, each
// second committed, while no sync of their samples succeeded, and the disk lost a sample of channel 1 in its
// second second, so that the open checks every entry back to the first. Counts the sample bytes the open
// reads: each sample the entries vouch for once (checking each entry's range on its own read 3.8 GB for 64
// channels and four minutes).
void BM_OpenAfterOutage(benchmark::State& state)
{
    const auto channels = static_cast<std::int32_t>(state.range(0));
    // The short form records a minute at most.
    const auto seconds = static_cast<std::int32_t>(
        BenchShortRun() ? std::min<std::int64_t>(state.range(1), 60) : state.range(1));
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("tolvane-bench-outage-" + std::to_string(getpid())))
            .string();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    {
        auto files = std::make_shared<OutageFiles>();
        auto store = MakeComObject<CQvStudyStore>(files);
        ComPtr<IQvChannelList> list;
        if (store->Create(folder) != S_OK || store->GetChannels(list.Put()) != S_OK)
        {
            state.SkipWithError("the study could not be created");
            return;
        }
        for (std::int32_t c = 0; c < channels; ++c)
        {
            ComPtr<IQvStoredChannel> channel;
            list->CreateChannel(0, channel.Put());
            channel->SetSampleRate(kEegRate);
        }
        store->Save();
        files->failing = true;
        SafeArray* second = SafeArray::CreateVector(VT_R4, 0, kEegRate);
        for (std::int32_t s = 0; s < seconds; ++s)
        {
            for (std::int32_t c = 0; c < channels; ++c)
            {
                for (long j = 0; j < kEegRate; ++j)
                {
                    const auto value = static_cast<float>(s * kEegRate + j + c);
                    second->PutElement({j}, &value);
                }
                ComPtr<IQvStoredChannel> channel;
                list->Item(Variant(c + 1), channel.Put());
                channel->WriteSamples(second);
            }
            store->AddRecordedSeconds(1);
            store->Commit();
        }
        SafeArray::Destroy(second);
        store->Close();
    }
    {
        std::fstream file(folder + "/" + CQvStoredChannel::SampleFileName(1),
                          std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(kEegRate * 4 + 8);
        const float zero = 0;
        file.write(reinterpret_cast<const char*>(&zero), sizeof zero);
    }
    std::int64_t bytes = 0;
    for (auto _ : state)
    {
        auto files = std::make_shared<OutageFiles>();
        auto store = MakeComObject<CQvStudyStore>(files);
        if (store->Open(folder) != S_FALSE)
            state.SkipWithError("the open did not find the sample the disk lost");
        bytes = files->sampleBytes;
    }
    state.counters["MB_read"] = static_cast<double>(bytes) / 1e6;
    std::filesystem::remove_all(folder, ignored);
}
} // namespace

BENCHMARK(BM_OpenAfterOutage)
    ->Args({1, 60})
    ->Args({1, 120})
    ->Args({1, 240})
    ->Args({64, 240})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FwriteNight)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FwriteHandOverSyncNight)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StudyStoreNight)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FwriteNight16)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FwriteHandOverSyncNight16)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StudyStoreNight16)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return RunWithRatios(
        argc, argv,
        {{"study store / fwrite synced at each hand-over, 2 blocks/s, 32 inputs (goal <= 1.1)",
          "BM_StudyStoreNight/iterations:2/real_time", "BM_FwriteHandOverSyncNight/iterations:2/real_time"},
         {"study store / fwrite synced at each hand-over, 16 blocks/s, 64 channels (goal <= 1.3)",
          "BM_StudyStoreNight16/iterations:2/real_time",
          "BM_FwriteHandOverSyncNight16/iterations:2/real_time"},
         {"study store / plain fwrite, 2 blocks/s, 32 inputs (no goal)",
          "BM_StudyStoreNight/iterations:2/real_time", "BM_FwriteNight/iterations:2/real_time"},
         {"study store / plain fwrite, 16 blocks/s, 64 channels (no goal)",
          "BM_StudyStoreNight16/iterations:2/real_time", "BM_FwriteNight16/iterations:2/real_time"}});
}
