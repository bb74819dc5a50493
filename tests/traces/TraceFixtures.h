#pragma once

#include "recording/ChannelList.h"
#include "tests/fakes/FakeMontage.h"
#include "traces/PolyTraceCommonInfo.h"

#include <gtest/gtest.h>

#include <memory>

// Indexes of the channels of SampleChannels().
enum SampleChannel
{
    kC3,       // AC, 256/s, range 0.5
    kA2,       // AC, 256/s, range 0.5: the reference that fits C3
    kEog,      // AC, 256/s, range 1.0: same rate, other range
    kEcg,      // AC, 512/s
    kSpo2,     // linear 50 .. 100
    kStage,    // stepped
    kSnore,    // type 3, AC-like, 256/s, range 0.5
    kPressure, // type 4, linear-like -20 .. 20
};

inline std::unique_ptr<CChannelList> SampleChannels()
{
    auto list = std::make_unique<CChannelList>();
    list->AddChannel(10, "C3", 256, 0, 0.5f, 0, 0, "V", "EEG", 0, 0);
    list->AddChannel(11, "A2", 256, 0, 0.5f, 0, 0, "V", "EEG", 0, 0);
    list->AddChannel(12, "EOG", 256, 0, 1.0f, 0, 0, "V", "EOG", 0, 0);
    list->AddChannel(13, "ECG", 512, 0, 0.5f, 0, 0, "V", "ECG", 0, 0);
    list->AddChannel(20, "SpO2", 1, 1, 0, 100, 50, "%", "SpO2", 0, 0);
    list->AddChannel(21, "Stage", 1, 2, 0, 0, 0, "", "", 1, 0);
    list->AddChannel(22, "Snore", 256, 3, 0.5f, 0, 0, "V", "Snore", 0, 0);
    list->AddChannel(23, "Pressure", 10, 4, 0, 20, -20, "cmH2O", "Pressure", 0, 0);
    return list;
}

// A fake Trace of the shared call log, for a test to fill and hand to a record.
inline ComPtr<FakeQvTrace> NewFakeTrace(const std::shared_ptr<FakeMontageCalls>& calls)
{
    return MakeComObject<FakeQvTrace>(calls);
}

// Rows against the sample channels.
class TraceRowTest : public ::testing::Test
{
protected:
    CPolyTraceCommonInfo RowOf(const char* input) const
    {
        CPolyTraceCommonInfo row(m_list.get());
        row.SetInputName(input);
        return row;
    }

    std::unique_ptr<CChannelList> m_list = SampleChannels();
};
