// One data block of the simulated amplifier's 32 inputs at 25 blocks per second taken the way the data
// thread takes it (rate check, through the pattern plug-in's shared block, into the frame ring), next to
// a bare memcpy of the same words into a frame. Goal: the block costs at most 20 times the copy.
#include "bench/BenchRatio.h"
#include "components/simdevice/SimInputs.h"
#include "components/testplugin/PatternPlugin.h"
#include "platform/com/ClassRegistry.h"
#include "recording/DataFrame.h"
#include "recording/DataRateCheck.h"
#include "recording/DataThread.h"
#include "recording/PluginHost.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr std::int32_t kBlocksPerSecond = 25;
constexpr std::int32_t kPluginRate = 50; // two words a block
constexpr std::int32_t kPluginWords = kPluginRate / kBlocksPerSecond;

std::int32_t DeviceWords()
{
    std::int32_t words = 0;
    for (const SimInputSpec& input : PsgDeviceModel().inputs)
        words += input.sampleRates[static_cast<std::size_t>(input.defaultRate)] / kBlocksPerSecond;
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

int main(int argc, char** argv)
{
    return RunWithRatios(argc, argv,
                         {{"block processing / bare copy (goal <= 20)", "BlockProcessing", "BareCopy"}});
}
