#pragma once

#include "recording/ChannelList.h"

#include <cstdint>
#include <string>
#include <vector>

// Stands in for the configuration bars: fills a channel list in the order and with the values the
// main frame's rebuild gets from the physical-inputs, user-inputs, defaults and analysis bars.
struct FakeInput
{
    std::int32_t id;
    std::string name;
    int sampleRate; // physical inputs only
    int type;
    float range;
    float upper;
    float lower;
    std::string unit;
    std::string dataType;
    std::vector<std::string> steps;
};

struct FakeBars
{
    std::vector<FakeInput> physical;
    std::vector<FakeInput> userInputs;
    int scoringMode = 0;
    int scoringType = 0;
    std::vector<std::string> derived;

    void Fill(CChannelList& list) const
    {
        for (const FakeInput& input : physical)
        {
            if (input.sampleRate <= 0)
                continue;
            SChannelListEntry* entry =
                list.AddChannel(input.id, input.name, input.sampleRate, input.type, input.range, input.upper,
                                input.lower, input.unit, input.dataType, 0, 0);
            for (const std::string& step : input.steps)
                entry->AddStep(step);
        }
        for (const FakeInput& input : userInputs)
        {
            SChannelListEntry* entry = list.AddChannel(input.id, input.name, -1, input.type, 0, input.upper,
                                                       input.lower, input.unit, "", 1, 0);
            for (const std::string& step : input.steps)
                entry->AddStep(step);
        }
        list.m_scoringMode = scoringMode == 1 ? 1 : 0;
        list.m_scoringType = scoringType >= 0 && scoringType <= 2 ? scoringType : 0;
        std::int32_t nextId = 1000;
        for (const std::string& name : derived)
            list.AddChannel(nextId++, name, -1, 1, 0, 0, 0, "", "", 0, 1);
        for (const char* name : {"AI (Last hour)", "AI (Total)", "AHI (Last hour)", "AHI (Total)",
                                 "RDI (Last hour)", "RDI (Total)"})
            list.AddEpochValue(static_cast<std::int32_t>(0xFFFF0000u), name, 1, 0, 20, 0, "");
    }
};

// A small laboratory set-up: EEG and position inputs (one not sampled), a CPAP user input, and a derived
// channel that reuses a physical input's name.
inline FakeBars SampleBars()
{
    FakeBars bars;
    bars.physical = {
        {0, "C3", 256, 0, 0.5f, 0, 0, "V", "EEG", {}},
        {4, "Position", 1, 2, 0, 0, 0, "", "Pos", {"Right", "Back", "Left", "Front", "Upright"}},
        {2, "SpO2", 1, 1, 0, 100, 50, "%", "Sat", {}},
        {3, "Unused", 0, 0, 1, 0, 0, "V", "EEG", {}},
    };
    bars.userInputs = {{7, "CPAP", 0, 1, 0, 20, 0, "cmH2O", "", {}}};
    bars.derived = {"C3"};
    return bars;
}
