// A 10-hour night of the simulated amplifier's 32 inputs (EEG at 512 Hz, the others at the device's own
// rates, spares off) recorded through the study object into the study store as fast as frames come,
// next to plain buffered fwrite of the same bytes into one file per channel. Goal: store / fwrite <= 2.
#include "components/interfaces/Montage.h"
#include "components/montage/MontageClasses.h"
#include "components/simdevice/SimInputs.h"
#include "components/studystore/StudyStoreClasses.h"
#include "platform/com/ClassRegistry.h"
#include "recording/RecordingConfig.h"
#include "recording/Study.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace
{
constexpr std::int32_t kBlocksPerSecond = 2; // every rate of the night divides into whole blocks
constexpr std::int32_t kSeconds = 10 * 3600;
constexpr std::int32_t kEegRate = 512;

std::vector<std::int32_t> NightRates()
{
    std::vector<std::int32_t> rates;
    for (const SimInputSpec& input : PsgDeviceModel().inputs)
        rates.push_back(input.kind == SimSignalKind::Eeg
                            ? kEegRate
                            : input.sampleRates[static_cast<std::size_t>(input.defaultRate)]);
    return rates;
}

std::unique_ptr<CRecordingConfig> NightConfig()
{
    auto config = std::make_unique<CRecordingConfig>(kBlocksPerSecond);
    const auto& inputs = PsgDeviceModel().inputs;
    const std::vector<std::int32_t> rates = NightRates();
    for (std::size_t i = 0; i < inputs.size(); ++i)
        config->AddChannel(CChannelInfo(0, inputs[i].name, rates[i], "V", 0.001f, 0.3f, 0, "",
                                        static_cast<std::int32_t>(i), kChannelSynchronous, 0, 0, {}, 0,
                                        false));
    return config;
}

struct Bench
{
    std::string root =
        (std::filesystem::temp_directory_path() / ("tolvane-bench-study-" + std::to_string(getpid())))
            .string();
    std::string layout = root + "/night.pol.xml";
    ClassRegistry registry;
    std::vector<std::int32_t> rates = NightRates();
    std::vector<std::uint32_t> frame;
    std::int64_t bytesPerNight = 0;

    Bench()
    {
        std::filesystem::create_directories(root);
        setenv("TOLVANE_HOME", root.c_str(), 1);
        RegisterMontageClasses(&registry);
        RegisterStudyStoreClasses(&registry);
        ComPtr<IQvMontage> montage;
        registry.CreateInstance(kMontageProgId, &montage);
        montage->Save(layout);
        frame.push_back(0);
        for (const std::int32_t rate : rates)
        {
            for (std::int32_t k = 0; k < rate / kBlocksPerSecond; ++k)
            {
                const float value = static_cast<float>(frame.size()) * 0.001f;
                std::uint32_t word;
                std::memcpy(&word, &value, sizeof word);
                frame.push_back(word);
            }
            bytesPerNight += static_cast<std::int64_t>(rate) * kSeconds * 4;
        }
    }
    ~Bench()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string Folder() const { return root + "/night"; }
    void Clear() const
    {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    }
};

Bench& Night()
{
    static Bench bench;
    return bench;
}

void BM_StudyStoreNight(benchmark::State& state)
{
    Bench& bench = Night();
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
        CStudy study("<PATIENT><ROOTPATH>" + bench.Folder() + "</ROOTPATH></PATIENT>", NightConfig(),
                     bench.layout, services);
        if (!study.ApplyStudySettings(server.Get(), store.Get(), settings.Get(), 0) ||
            !study.CreateStudyFiles(store.Get()) ||
            !study.SetRecording(true, std::chrono::system_clock::now()))
        {
            state.SkipWithError("the study could not be created");
            return;
        }
        std::vector<std::uint32_t> frame = bench.frame;
        state.ResumeTiming();
        int status = 0;
        bool appended = false;
        for (std::int32_t n = 0; n < kSeconds * kBlocksPerSecond; ++n)
        {
            frame[0] = static_cast<std::uint32_t>(n);
            study.WriteBlock(frame, static_cast<std::uint32_t>(n), &status, &appended);
        }
        study.SetRecording(false, {});
        if (status != CStudy::kDiskOk && status != CStudy::kDiskLow)
            state.SkipWithError("writing failed");
    }
    state.SetBytesProcessed(state.iterations() * bench.bytesPerNight);
    bench.Clear();
}

void BM_FwriteNight(benchmark::State& state)
{
    Bench& bench = Night();
    std::vector<std::vector<float>> blocks;
    for (const std::int32_t rate : bench.rates)
        blocks.emplace_back(static_cast<std::size_t>(rate) * 5, 0.5f);
    for (auto _ : state)
    {
        state.PauseTiming();
        bench.Clear();
        std::filesystem::create_directories(bench.Folder());
        state.ResumeTiming();
        std::vector<std::FILE*> files;
        for (std::size_t c = 0; c < bench.rates.size(); ++c)
            files.push_back(
                bench.rates[c] ? std::fopen((bench.Folder() + "/" + std::to_string(c) + ".f32").c_str(), "wb")
                               : nullptr);
        for (std::int32_t unit = 0; unit < kSeconds / 5; ++unit)
            for (std::size_t c = 0; c < files.size(); ++c)
                if (files[c])
                    std::fwrite(blocks[c].data(), sizeof(float), blocks[c].size(), files[c]);
        for (std::FILE* file : files)
            if (file)
                std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * bench.bytesPerNight);
    bench.Clear();
}
} // namespace

BENCHMARK(BM_FwriteNight)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StudyStoreNight)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
