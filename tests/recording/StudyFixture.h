/*
 * Gives study tests a CStudy whose surroundings they control: a fake store, registered fake
 * montage classes, a settable clock and a settable amount of free space. A test calls Make with a
 * configuration, creates the study files in the store, starts recording or calibration and then
 * sends numbered frames through Write. The sample values encode channel and block, so that a
 * stored sample shows where it came from.
 */
#pragma once

#include "recording/RecordingConfig.h"
#include "recording/Study.h"
#include "tests/fakes/FakeMontage.h"
#include "tests/fakes/FakeStudyStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A study over the fake study store, with a clock and a free space the test sets.
namespace
{
inline CChannelInfo SyncChannel(const std::string& name, std::int32_t rate, std::int32_t type = 0)
{
    return CChannelInfo(type, name, rate, "V", 0.001f, 0.3f, 0, "", 0, kChannelSynchronous, 100.0f, 0.0f,
                        {"Off", "On"}, 0.0f, false);
}

inline CChannelInfo AsyncChannel(const std::string& name, std::int32_t id, std::int32_t rate, std::int32_t mode,
                                 bool userInput)
{
    return CChannelInfo(0, name, rate, "V", 1.0f, 0.0f, -1, "", id, mode, 0.0f, 0.0f, {}, 0.0f, userInput);
}

// Names the channels from 1, so rates {256, 512} give Ch1 at 256 and Ch2 at 512.
inline std::unique_ptr<CRecordingConfig> Snapshot(std::int32_t blocksPerSecond,
                                                  const std::vector<std::int32_t>& rates)
{
    auto config = std::make_unique<CRecordingConfig>(blocksPerSecond);
    for (std::size_t i = 0; i < rates.size(); ++i)
        config->AddChannel(SyncChannel("Ch" + std::to_string(i + 1), rates[i]));
    return config;
}

// A frame whose every sample of channel c (0-based) in block n is c * 100000 + n.
inline std::vector<std::uint32_t> Frame(std::int32_t number, const std::vector<std::int32_t>& wordsPerChannel)
{
    // The block number leads as a plain integer and the samples follow as float bits: number 3
    // with {1, 2} gives 3, then 3.0, 100003.0 and 100003.0.
    std::vector<std::uint32_t> words{static_cast<std::uint32_t>(number)};
    for (std::size_t c = 0; c < wordsPerChannel.size(); ++c)
    {
        for (std::int32_t k = 0; k < wordsPerChannel[c]; ++k)
        {
            const float value = static_cast<float>(c * 100000 + static_cast<std::size_t>(number));
            std::uint32_t word;
            std::memcpy(&word, &value, sizeof word);
            words.push_back(word);
        }
    }
    return words;
}

// Includes both ends; a last below first gives an empty list.
inline std::vector<float> Range(int first, int last)
{
    std::vector<float> values;
    for (int v = first; v <= last; ++v)
        values.push_back(static_cast<float>(v));
    return values;
}

class StudyTest : public ::testing::Test
{
protected:
    StudyTest() : calls(std::make_shared<FakeCalls>()), store(MakeComObject<FakeQvStudyStore>(calls))
    {
        RegisterFakeMontageClasses(registry, calls);
    }

    SStudyServices Services()
    {
        SStudyServices services;
        services.registry = &registry;
        // Reads the fixture's members at each call, so a test can change the time or the free
        // space after the study is made.
        services.tick = [this] { return tick; };
        services.freeSpaceMB = [this](const std::string&) { return freeSpaceMB; };
        services.logonName = [] { return std::string("tech"); };
        return services;
    }

    void Make(std::unique_ptr<CRecordingConfig> config)
    {
        study = std::make_unique<CStudy>("<STUDY/>", std::move(config), "/layouts/night.pol.xml", Services());
    }

    // A started recording on a new study of one channel taking one sample per block.
    void StartOneSampleStudy(std::int32_t blocksPerSecond)
    {
        // A rate equal to the blocks per second gives one sample per block, which matches the
        // default of words.
        Make(Snapshot(blocksPerSecond, {blocksPerSecond}));
        // A failed ASSERT leaves only this helper; the calling test goes on unless it checks for
        // fatal failures.
        ASSERT_TRUE(study->CreateStudyFiles(store.Get()));
        ASSERT_TRUE(study->SetRecording(true, std::chrono::system_clock::now()));
    }

    bool Write(std::int32_t number, int* status = nullptr, bool* appended = nullptr)
    {
        int s = 0;
        bool a = false;
        // The clock moves on by one before each block, so no two writes share a tick.
        const bool result = study->WriteBlock(Frame(number, words), ++tick, &s, &a);
        if (status)
            *status = s;
        if (appended)
            *appended = a;
        return result;
    }

    std::shared_ptr<FakeCalls> calls;
    ComPtr<FakeQvStudyStore> store;
    ClassRegistry registry;
    std::int64_t tick = 1000;
    std::int32_t freeSpaceMB = 5000;
    // Samples per block for each channel; has to agree with the configuration given to Make.
    std::vector<std::int32_t> words{1};
    // Declared last and so destroyed first, while the registry, clock and store it uses still
    // exist.
    std::unique_ptr<CStudy> study;
};
} // namespace
