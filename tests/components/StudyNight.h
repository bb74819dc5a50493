#pragma once

// A night recorded through the program's study writer into a study store: the configuration of its inputs,
// its blocks, and the study that records them.
#include "components/interfaces/Montage.h"
#include "components/montage/MontageClasses.h"
#include "components/studystore/StudyStoreClasses.h"
#include "platform/com/ClassRegistry.h"
#include "recording/RecordingConfig.h"
#include "recording/Study.h"
#include "tests/testmain/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class StudyNightTest : public ::testing::Test
{
protected:
    StudyNightTest(std::int32_t blocksPerSecond, std::vector<std::int32_t> rates)
        : m_blocksPerSecond(blocksPerSecond), m_rates(std::move(rates))
    {
        RegisterMontageClasses(&registry);
        RegisterStudyStoreClasses(&registry);
        ComPtr<IQvMontage> montage;
        registry.CreateInstance(kMontageProgId, &montage);
        montage->Save(layout);
    }

    // Synchronous inputs at the night's rates.
    std::unique_ptr<CRecordingConfig> NightConfig() const
    {
        auto config = std::make_unique<CRecordingConfig>(m_blocksPerSecond);
        for (std::size_t c = 0; c < m_rates.size(); ++c)
            config->AddChannel(CChannelInfo(static_cast<std::int32_t>(c), "E" + std::to_string(c), m_rates[c],
                                            "V", 0.0005f, 0.3f, 0, "", static_cast<std::int32_t>(c),
                                            kChannelSynchronous, 0, 0, {}, 0, false));
        config->SetScoring(0, 0);
        return config;
    }

    // Block `number`: its sample k of each input is number * 100 + k.
    std::vector<std::uint32_t> Frame(std::int32_t number) const
    {
        std::vector<std::uint32_t> words{static_cast<std::uint32_t>(number)};
        for (const std::int32_t rate : m_rates)
            for (std::int32_t k = 0; k < rate / m_blocksPerSecond; ++k)
            {
                const auto value = static_cast<float>(number * 100 + k);
                std::uint32_t word;
                std::memcpy(&word, &value, sizeof word);
                words.push_back(word);
            }
        return words;
    }

    // A new study of the night in `folder`, recording into `store`; null when it cannot start. `tick` is the
    // study's clock (empty: the computer's).
    std::unique_ptr<CStudy> StartRecording(IQvStudyStore* store, std::function<std::int64_t()> tick = {})
    {
        ComPtr<IQvStudyServer> server;
        ComPtr<IQvStudySettings> settings;
        registry.CreateInstance(kStudyServerProgId, &server);
        registry.CreateInstance(kStudySettingsProgId, &settings);
        SStudyServices services;
        services.registry = &registry;
        services.freeSpaceMB = [](const std::string&) { return 100000; };
        services.tick = std::move(tick);
        auto study = std::make_unique<CStudy>("<PATIENT><ROOTPATH>" + folder + "</ROOTPATH></PATIENT>",
                                              NightConfig(), layout, services);
        if (!study->ApplyStudySettings(server.Get(), store, settings.Get(), 0) ||
            !study->CreateStudyFiles(store) || !study->SetRecording(true, std::chrono::system_clock::now()))
            return nullptr;
        return study;
    }

    TempHome home;
    std::string layout = home.Path() + "night.pol.xml";
    std::string folder = home.Path() + "studies/night";
    ClassRegistry registry;

private:
    std::int32_t m_blocksPerSecond;
    std::vector<std::int32_t> m_rates;
};
