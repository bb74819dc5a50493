/*
 * Checks how the traces of a montage are matched by name with the channels of a recording
 * configuration, and that one trace without its channels makes the whole layout unfit. Config
 * supplies the channels, and Layout builds panes and traces through the montage interfaces from
 * the factories in a MontageKind, so the same tests run over the real objects and over the fakes.
 * The last test uses the fakes alone, because it makes single interface calls fail and puts a
 * wrong object into a list.
 */
#include "recording/LayoutCompatibility.h"

#include "components/montage/QvMontage.h"
#include "components/montage/QvTrace.h"
#include "components/montage/QvTracePane.h"
#include "recording/RecordingConfig.h"
#include "tests/fakes/FakeMontage.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
struct LayoutTrace
{
    // An empty name here makes the layout unfit.
    const char* input;
    // May be empty: the trace then has no reference to find and can still fit.
    const char* reference;
};
using PaneTraces = std::vector<LayoutTrace>;

// Only name, rate and mode differ between the test channels; the other arguments are fixed.
CChannelInfo Channel(const char* name, std::int32_t rate, std::int32_t asyncMode = kChannelSynchronous)
{
    return CChannelInfo(0, name, rate, "V", 1.0f, 0.0f, -1, "", 0, asyncMode, 0.0f, 0.0f, {}, 0.0f, false);
}

// Inputs C3, A1 and A2 at 256, EMG at 512, a switched-off input; an asynchronous SpO2 and a user input.
std::unique_ptr<CRecordingConfig> Config()
{
    // GetChannel counts the synchronous channels in the order added, so C3 is 0 and A1 is 1; a
    // test below compares against these positions.
    auto config = std::make_unique<CRecordingConfig>(8);
    for (const char* name : {"C3", "A1", "A2"})
        config->AddChannel(Channel(name, 256));
    config->AddChannel(Channel("EMG", 512));
    config->AddChannel(Channel("Off", 0));
    config->AddAsyncChannel(Channel("SpO2", 1, kChannelAsynchronous));
    config->AddAsyncChannel(Channel("Position", 0, kChannelDiscrete));
    return config;
}

// Makes the montage server's objects: the real ones or the fakes.
struct MontageKind
{
    const char* name;
    // Each call has to give a new object, since Layout calls the factories once for each montage,
    // pane or trace it needs.
    std::function<ComPtr<IQvMontage>()> montage;
    std::function<ComPtr<IQvTracePane>()> pane;
    std::function<ComPtr<IQvTrace>()> trace;
};

// Fills the collections that the montage and the panes hand out, so it relies on these being their
// own lists and not copies. A failing call throws, which ends the test before a half-built layout
// is judged.
ComPtr<IQvMontage> Layout(const MontageKind& kind, const std::vector<PaneTraces>& panes)
{
    ComPtr<IQvMontage> montage = kind.montage();
    ComPtr<IQvCollection> paneList;
    ThrowIfFailed(montage->GetTracePanes(paneList.Put()));
    for (const PaneTraces& paneTraces : panes)
    {
        ComPtr<IQvTracePane> pane = kind.pane();
        ComPtr<IQvCollection> traces;
        ThrowIfFailed(pane->GetTraces(traces.Put()));
        for (const LayoutTrace& wanted : paneTraces)
        {
            ComPtr<IQvTrace> trace = kind.trace();
            ThrowIfFailed(trace->SetInputName(wanted.input));
            ThrowIfFailed(trace->SetReferenceName(wanted.reference));
            ThrowIfFailed(traces->Add(trace.Get()));
        }
        ThrowIfFailed(paneList->Add(pane.Get()));
    }
    return montage;
}

struct LayoutCase
{
    const char* what;
    std::vector<PaneTraces> panes;
    bool compatible;
};

// Names match without regard to case. C3 with EMG fails on the rates, 256 against 512, and Off on
// its rate of 0, while SpO2 passes as an asynchronous channel. In the last case the fitting first
// pane must not hide Fp2 in the second.
const LayoutCase kLayoutCases[] = {
    {"no panes", {}, true},
    {"panes without traces", {{}, {}}, true},
    {"names in another case", {{{"c3", "a2"}, {"emg", ""}}}, true},
    {"asynchronous channel", {{{"SpO2", ""}}}, true},
    {"channel and reference both asynchronous", {{{"SpO2", "spo2"}}}, true},
    {"reference not configured", {{{"C3", "M2"}}}, false},
    {"channel not configured", {{{"Fp1", ""}}}, false},
    {"no channel name", {{{"", "A2"}}}, false},
    {"synchronous channel without samples", {{{"Off", ""}}}, false},
    {"reference of another rate", {{{"C3", "EMG"}}}, false},
    {"second pane does not fit", {{{"C3", "A2"}}, {{"A1", ""}, {"Fp2", ""}}}, false},
};

class LayoutCompatibilityTest : public ::testing::TestWithParam<MontageKind>
{
protected:
    // Runs after the test body, when its local pointers have let go, so a higher count means a
    // reference that was not released.
    void TearDown() override { EXPECT_EQ(LiveComObjectCount(), m_liveBefore) << "objects leaked"; }

    // Taken while the fixture is built, before the body makes its first object.
    long m_liveBefore = LiveComObjectCount();
};

TEST_P(LayoutCompatibilityTest, LayoutFitsWhenEveryTraceFindsItsChannels)
{
    const auto config = Config();
    for (const LayoutCase& c : kLayoutCases)
    {
        SCOPED_TRACE(c.what);
        const ComPtr<IQvMontage> montage = Layout(GetParam(), c.panes);
        EXPECT_EQ(IsTraceLayoutCompatible(config.get(), montage.Get()), c.compatible);
    }
    // A layout without panes fits in the table above, so only the null configuration can give
    // false here.
    EXPECT_FALSE(IsTraceLayoutCompatible(nullptr, Layout(GetParam(), {}).Get()));
}

// The added asynchronous c3 also matches the name C3 when case is ignored; comparing addresses
// shows which of the two was returned.
TEST_P(LayoutCompatibilityTest, TraceChannelsAreFoundSynchronousFirst)
{
    auto config = Config();
    config->AddAsyncChannel(Channel("c3", 1, kChannelAsynchronous));
    const ComPtr<IQvTrace> trace = GetParam().trace();
    ThrowIfFailed(trace->SetInputName("C3"));
    ThrowIfFailed(trace->SetReferenceName("A1"));
    const CChannelInfo* channel = nullptr;
    const CChannelInfo* reference = nullptr;
    ASSERT_TRUE(FindTraceChannels(config.get(), trace.Get(), channel, reference));
    EXPECT_EQ(channel, &config->GetChannel(0));
    EXPECT_EQ(reference, &config->GetChannel(1));

    // The result is false, yet both outputs are written: the channel that was found stays, and the
    // reference left from the call before is replaced by null.
    ThrowIfFailed(trace->SetReferenceName("Nowhere"));
    EXPECT_FALSE(FindTraceChannels(config.get(), trace.Get(), channel, reference));
    EXPECT_EQ(channel, &config->GetChannel(0));
    EXPECT_EQ(reference, nullptr);
}

// The last lambda ends the test names in Server or Fake; GoogleTest needs such names to be unique
// and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Montages, LayoutCompatibilityTest,
    ::testing::Values(
        MontageKind{"Server", [] { return ComPtr<IQvMontage>(MakeComObject<CQvMontage>()); },
                    [] { return ComPtr<IQvTracePane>(MakeComObject<CQvTracePane>()); },
                    [] { return ComPtr<IQvTrace>(MakeComObject<CQvTrace>()); }},
        MontageKind{
            "Fake",
            [] { return ComPtr<IQvMontage>(MakeComObject<FakeQvMontage>(std::make_shared<FakeCalls>())); },
            []
            { return ComPtr<IQvTracePane>(MakeComObject<FakeQvTracePane>(std::make_shared<FakeCalls>())); },
            [] { return ComPtr<IQvTrace>(MakeComObject<FakeQvTrace>(std::make_shared<FakeCalls>())); }}),
    [](const ::testing::TestParamInfo<MontageKind>& info) { return std::string(info.param.name); });

TEST(LayoutCompatibility, AnyFailingServerCallMakesTheLayoutUnfit)
{
    const auto config = Config();
    // One FakeCalls serves the montage, both panes and both traces, so an occurrence number counts
    // over all of them.
    auto calls = std::make_shared<FakeCalls>();
    const auto montage = MakeComObject<FakeQvMontage>(calls);
    for (int p = 0; p < 2; ++p)
    {
        const auto pane = MakeComObject<FakeQvTracePane>(calls);
        const auto trace = MakeComObject<FakeQvTrace>(calls);
        trace->m_inputName = "C3";
        trace->m_referenceName = "A2";
        pane->m_traces->Items().push_back(ComPtr<IUnknown>(static_cast<IQvTrace*>(trace.Get())));
        montage->Panes().Items().push_back(ComPtr<IUnknown>(static_cast<IQvTracePane*>(pane.Get())));
    }
    // Without this check a layout that never fitted would pass every round below.
    ASSERT_TRUE(IsTraceLayoutCompatible(config.get(), montage.Get()));

    // Two panes of one trace each: how often the test makes each call.
    const std::pair<const char*, int> counts[] = {
        {"IQvMontage::GetTracePanes", 1}, {"IQvCollection::Count", 3},   {"IQvCollection::Item", 4},
        {"IQvTracePane::GetTraces", 2},   {"IQvTrace::GetInputName", 2}, {"IQvTrace::GetReferenceName", 2}};
    // Count runs once on the pane list and once on each trace list, which makes 3; Item fetches
    // two panes and two traces, which makes 4. A walk that makes fewer calls would not reach the
    // last occurrence and would fail the test.
    for (const auto& [call, times] : counts)
    {
        for (int occurrence = 1; occurrence <= times; ++occurrence)
        {
            SCOPED_TRACE(std::string(call) + " #" + std::to_string(occurrence));
            // A failure kept from the round before could make the layout unfit in place of the one
            // under test.
            calls->ClearFailures();
            calls->Fail(call, E_FAIL, occurrence);
            EXPECT_FALSE(IsTraceLayoutCompatible(config.get(), montage.Get()));
        }
    }

    // An item of a trace list that is no trace.
    calls->ClearFailures();
    const auto pane = MakeComObject<FakeQvTracePane>(calls);
    // The two panes from before still fit, so only this pane standing where a trace belongs can
    // make the result false.
    pane->m_traces->Items().push_back(
        ComPtr<IUnknown>(static_cast<IQvTracePane*>(MakeComObject<FakeQvTracePane>(calls).Get())));
    montage->Panes().Items().push_back(ComPtr<IUnknown>(static_cast<IQvTracePane*>(pane.Get())));
    EXPECT_FALSE(IsTraceLayoutCompatible(config.get(), montage.Get()));
}
} // namespace
