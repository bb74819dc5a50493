// The default trace layout: the configuration's channels in a 30-second pane (faster than 64 samples per
// second) and a 2-minute pane (the others), shown only where the document has nothing else to show.
#include "tests/shell/DocumentFixture.h"

#include "components/interfaces/MontageAccess.h"
#include "platform/ui/ColourRef.h"
#include "recording/DataThreadNotify.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace
{
struct STraceSummary
{
    std::string input;
    double upper = 0;
    double lower = 0;
    bool operator==(const STraceSummary&) const = default;
};

struct SPaneSummary
{
    std::int32_t timebase = 0;
    std::int32_t cursor = 0;
    std::int32_t background = 0;
    std::vector<STraceSummary> traces;
    bool operator==(const SPaneSummary&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SPaneSummary& pane)
{
    out << pane.timebase << "s cursor " << pane.cursor << " background " << pane.background << ":";
    for (const STraceSummary& trace : pane.traces)
        out << " " << trace.input << "[" << trace.lower << "," << trace.upper << "]";
    return out;
}

std::vector<SPaneSummary> Summarise(IQvMontage* montage)
{
    std::vector<SPaneSummary> summary;
    if (!montage)
        return summary;
    ComPtr<IQvCollection> panes;
    EXPECT_TRUE(SUCCEEDED(montage->GetTracePanes(panes.Put())));
    for (std::int32_t i = 1; i <= MontageCount(panes.Get()); ++i)
    {
        const ComPtr<IQvTracePane> pane = MontageItem<IQvTracePane>(panes.Get(), i);
        SPaneSummary entry;
        pane->GetTimebase(&entry.timebase);
        pane->GetCursorColour(&entry.cursor);
        pane->GetBackgroundColour(&entry.background);
        ComPtr<IQvCollection> traces;
        pane->GetTraces(traces.Put());
        for (std::int32_t j = 1; j <= MontageCount(traces.Get()); ++j)
        {
            const ComPtr<IQvTrace> trace = MontageItem<IQvTrace>(traces.Get(), j);
            STraceSummary row;
            trace->GetInputName(&row.input);
            trace->GetUpper(&row.upper);
            trace->GetLower(&row.lower);
            entry.traces.push_back(row);
        }
        summary.push_back(entry);
    }
    return summary;
}

constexpr std::int32_t kCursor = MakeColourRef(32, 32, 144);
constexpr std::int32_t kBackground = MakeColourRef(240, 255, 232);

// A trace the server made without limits of its own.
STraceSummary Plain(const std::string& input)
{
    return {input, -1.0, -1.0};
}
} // namespace

TOLVANE_THREADED_SUITE(DocumentTest);

TEST_F(DocumentTest, TheDefaultLayoutSplitsTheChannelsAtSixtyFourSamplesAndKeepsLinearLimits)
{
    // The amplifier's inputs as it starts, Airflow slower, Spare 1 switched on fast, SpO2 with limits of its
    // own; Spare 2 to 4 stay off.
    const std::vector<SimInputSpec>& inputs = PsgDeviceModel().inputs;
    std::vector<std::int32_t> rates;
    for (const SimInputSpec& input : inputs)
        rates.push_back(input.name == "Airflow" ? 50 : input.name == "Spare 1" ? 200 : input.sampleRates.front());
    std::string channels = ChannelsXml(PsgDeviceModel(), rates);
    const std::string spo2 = "<NAME>SpO2</NAME>";
    channels.replace(channels.find(spo2), spo2.size(), spo2 + "<UPPER>100</UPPER><LOWER>50</LOWER>");
    ASSERT_TRUE(
        doc.OnOpenDocument(Write("Rates.xml", "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" +
                                                  channels + "</DEVICE></TOLVANE>")));
    SettleDocument();
    ASSERT_NE(doc.GetConfiguration(), nullptr);
    // Above 64 samples a second in the first pane, the others in the second; linear inputs keep their limits.
    SPaneSummary fast{30, kCursor, kBackground, {}};
    SPaneSummary slow{120, kCursor, kBackground, {}};
    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        if (rates[i] == 0)
            continue;
        const bool linear = inputs[i].type == 1;
        const double upper = inputs[i].name == "SpO2" ? 100.0 : 0.0;
        const double lower = inputs[i].name == "SpO2" ? 50.0 : 0.0;
        (rates[i] > 64 ? fast : slow)
            .traces.push_back(linear ? STraceSummary{inputs[i].name, upper, lower} : Plain(inputs[i].name));
    }
    ASSERT_FALSE(fast.traces.empty());
    ASSERT_FALSE(slow.traces.empty());
    doc.SetTraceLayoutName("Night", false);
    const std::string layoutPath = doc.GetTraceLayoutPath();
    log.clear();

    doc.BuildDefaultTraceLayout();
    EXPECT_THAT(Summarise(doc.GetMontage().Get()), ElementsAre(fast, slow));
    // The frame's panes first, then the view; the layout has no file of its own.
    EXPECT_THAT(Filtered({"LoadTracePanes", "hint:"}), ElementsAre("LoadTracePanes", "hint:3"));
    EXPECT_EQ(doc.GetTraceLayoutPath(), layoutPath);
}

TEST_F(DocumentTest, TheDefaultLayoutShowsOnlyTheDevicesOwnConfigurationAndOnlyWhereNoLayoutIs)
{
    const auto paneCount = [this] { return Summarise(doc.GetMontage().Get()).size(); };

    // A new configuration on the device: its own configuration, in the default layout, built once although
    // the device reports itself connected and then configured; showing it is no edit.
    doc.NewConfiguration();
    SettleDocument();
    PumpDocument();
    ASSERT_THAT(frame.codes, ElementsAre("1:2", "1:1", "54"));
    EXPECT_EQ(paneCount(), 2u);
    EXPECT_THAT(Filtered({"LoadTracePanes", "hint:3", "ClearDefaultsModified"}),
                ElementsAre("LoadTracePanes:none", "LoadTracePanes", "hint:3", "ClearDefaultsModified"));
    EXPECT_EQ(doc.GetTraceLayoutPath(), "");

    // A layout the person has stays whatever the device reports again.
    ComPtr<IQvMontage> own;
    ASSERT_TRUE(SUCCEEDED(registry.CreateInstance(kMontageProgId, &own)));
    doc.SetMontage(own.Get(), "");
    log.clear();
    for (const LPARAM report : {kConnectionConnected, kConnectionConfigured})
        doc.OnDataThreadMessage(DTN_CONNECTION, report);
    EXPECT_EQ(doc.GetMontage().Get(), own.Get());
    EXPECT_THAT(Filtered({"LoadTracePanes", "hint:3"}), ElementsAre());

    // A change the defaults bar held before stays; edits of other files have no part in it.
    for (const bool defaultsChanged : {true, false})
    {
        SCOPED_TRACE(defaultsChanged ? "the defaults changed" : "another file changed");
        frame.modified = true;
        frame.defaultsModified = defaultsChanged;
        log.clear();
        doc.NewConfiguration();
        SettleDocument();
        PumpDocument();
        EXPECT_EQ(paneCount(), 2u);
        EXPECT_EQ(Filtered({"ClearDefaultsModified"}).size(), defaultsChanged ? 0u : 1u);
    }
    frame.modified = false;
    frame.defaultsModified = false;

    // A configuration file brings its own layout or none; the device's default is not put in its place.
    doc.ClearTraceLayout();
    ASSERT_TRUE(doc.OnOpenDocument(Write("Adult.xml", ConfigurationText("TolvanePSG"))));
    SettleDocument();
    for (const LPARAM report : {kConnectionConnected, kConnectionConfigured})
        doc.OnDataThreadMessage(DTN_CONNECTION, report);
    ASSERT_NE(doc.GetConfiguration(), nullptr);
    EXPECT_EQ(doc.GetMontage(), nullptr);
}
