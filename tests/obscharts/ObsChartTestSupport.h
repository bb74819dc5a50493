#pragma once

#include "obscharts/ObsChartDocument.h"
#include "platform/Files.h"
#include "recording/ChannelInfo.h"
#include "recording/RecordingConfig.h"
#include "tests/shell/FrameTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <string>

inline std::string TemplateText(const std::string& inner)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><Observations>" + inner + "</Observations>";
}

inline std::string EntryText(const std::string& name, const std::string& type, int width)
{
    return "<Entry><Name>" + name + "</Name><Type>" + type + "</Type><ColWidth>" + std::to_string(width) +
           "</ColWidth></Entry>";
}

// A synchronous channel of a configuration: linear (1) with a unit, stepped (2) with steps, or plain (0).
inline CChannelInfo SyncChannel(std::int32_t type, const std::string& name, std::int32_t slot, std::string unit = {},
                                std::vector<std::string> steps = {})
{
    return CChannelInfo(type, name, 1, std::move(unit), 1.0f, 0.0f, slot, "", slot, kChannelSynchronous, 100.0f, 0.0f,
                        std::move(steps), 0.0f, false);
}

// The document as the observation chart bars see it, with a configuration a test builds.
class FakeObsChartDocument final : public IObsChartDocument
{
public:
    const CRecordingConfig* GetConfiguration() override { return config.get(); }
    std::string GetConfigurationFolder() const override { return folder; }
    std::string GetObsChartName() const override { return chartName; }
    ComPtr<IQvStudyStore> GetObservationStore() override { return study; }
    std::string GetStudyTitle() const override { return studyTitle; }

    // A configuration whose default chart is `chart`, with a linear SpO2 (slot 1), a stepped Position
    // (slot 2) and a plain EEG channel.
    void LoadConfiguration(const std::string& chart)
    {
        config = std::make_unique<CRecordingConfig>(8);
        config->AddChannel(SyncChannel(0, "EEG", 3, "uV"));
        config->AddChannel(SyncChannel(1, "SpO2", 1, "%"));
        config->AddChannel(SyncChannel(2, "Position", 2, {}, {"Left", "Back", "Right", "Prone"}));
        config->SetDefaults("", "", chart);
    }

    std::unique_ptr<CRecordingConfig> config;
    std::string folder;
    std::string chartName;
    ComPtr<IQvStudyStore> study;
    std::string studyTitle;
};

inline ObsChartDocumentResolver ResolverOf(FakeObsChartDocument& document)
{
    return [&document](CNyxarDoc*) -> IObsChartDocument* { return &document; };
}
