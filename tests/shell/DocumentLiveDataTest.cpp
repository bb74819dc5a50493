// What the document tells the person about the live data: an opened configuration the device did not take,
// derived channels that no module computes, and blocks that no longer fit the frames. The real data thread
// and simulated amplifier, on the test's clock.
#include "tests/shell/DocumentFixture.h"

#include "components/interfaces/ZelPlugin.h"
#include "components/testplugin/PatternPlugin.h"
#include "platform/com/ComObject.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/testmain/LogCapture.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QtGlobal>
#include <gmock/gmock.h>

namespace
{
// The amplifier's inputs at the rates it starts with, some of them at another rate.
std::string ConfigurationWithRates(const std::vector<std::pair<std::string, int>>& rates)
{
    std::string channels = SimInputsXml();
    for (const auto& [name, rate] : rates)
    {
        const std::string tail = "</SAMPLERATE><NAME>" + name + "</NAME>";
        const std::size_t end = channels.find(tail);
        const std::size_t start = channels.rfind("<SAMPLERATE>", end) + std::string("<SAMPLERATE>").size();
        channels.replace(start, end - start, std::to_string(rate));
    }
    return "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" + channels + "</DEVICE></TOLVANE>";
}

// The amplifier's inputs and derived channels (name, module) of ids from 1000, each 20 samples a second.
std::string ConfigurationWithDerived(const std::vector<std::pair<std::string, std::string>>& derived)
{
    std::string channels;
    std::int32_t id = 1000;
    for (const auto& [name, module] : derived)
        channels += "<DERIVED><NAME>" + name + "</NAME><TYPE>1</TYPE><ID>" + std::to_string(id++) +
                    "</ID><MODULE>" + module +
                    "</MODULE><SAMPLERATE>20</SAMPLERATE><UPPER>10</UPPER><LOWER>-10</LOWER>"
                    "<ASYNCHRONOUS>No</ASYNCHRONOUS></DERIVED>";
    return "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" + SimInputsXml() +
           "</DEVICE><DERIVED_CHANNELS>" + channels + "</DERIVED_CHANNELS></TOLVANE>";
}

// A computing module whose class exists but that refuses to be set up.
class SetupRefusingPlugin final : public ComObject<IZelPlugin>
{
public:
    HRESULT ProcessBlock(std::int32_t) override { return S_OK; }
    HRESULT Setup(std::int32_t, const BSTR&, std::int32_t) override { return E_FAIL; }
    HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
    HRESULT Initialise(IZelNotify*, const BSTR&, std::int32_t) override { return S_OK; }
    HRESULT Reset() override { return S_OK; }
    HRESULT ShowSettings(HWND, std::int32_t) override { return S_OK; }
    HRESULT Tick(std::int32_t) override { return S_OK; }
    HRESULT UserInputPoint(std::int32_t, float) override { return S_OK; }
    HRESULT Notify(const BSTR&, Variant*) override { return S_OK; }
};

class DocumentLiveDataTest : public DocumentTest
{
protected:
    // Opens the configuration and lets the amplifier be configured and send a second of blocks.
    void OpenAndRun(const std::string& name, const std::string& text)
    {
        ASSERT_TRUE(doc.OnOpenDocument(Write(name, text)));
        SettleDocument();
        PumpDocument();
        RunSecond();
    }
    void RunSecond()
    {
        for (int i = 0; i < CSimDevice::kDefaultBlocksPerSecond; ++i)
        {
            clock->Advance(1000 / CSimDevice::kDefaultBlocksPerSecond);
            PumpDocument();
        }
    }
    std::int64_t CurrentCounter() const
    {
        const SDataFrame* frame = doc.GetCurrentFrame();
        return frame ? frame->m_sampleCounter : -1;
    }

    LogCapture capture;
};
} // namespace

TOLVANE_THREADED_SUITE(DocumentLiveDataTest);

TEST_F(DocumentLiveDataTest, AnOpenedConfigurationsRatesAreWhatTheLiveFramesCarryOrTheStatusBarSaysWhyNot)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, int>> rates;
        std::string shown; // empty: the device took the configuration
    };
    const Case cases[] = {
        {"the device's own rates", {}, ""},
        {"one input faster", {{"F3", 500}}, ""},
        {"a spare input switched on", {{"Spare 1", 100}}, ""},
        {"a rate the device does not offer",
         {{"F3", 300}},
         "The device did not take this configuration (input 1 \"F3\": configured 300/s, the device refused it "
         "and records 100/s); it records as before."},
    };
    const auto inputId = [](const std::string& name)
    {
        const std::vector<SimInputSpec>& inputs = PsgDeviceModel().inputs;
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i].name == name)
                return static_cast<std::int32_t>(i);
        return -1;
    };
    int configuration = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        frame.liveDataNotice = "left over";
        OpenAndRun("Rates" + std::to_string(++configuration) + ".xml", ConfigurationWithRates(c.rates));
        EXPECT_EQ(frame.liveDataNotice, c.shown);
        // The frames carry the configured rates, or, refused, the rates the device records as before.
        const SFrameLayout* layout = doc.GetCurrentFrameLayout();
        ASSERT_NE(layout, nullptr);
        for (const auto& [name, rate] : c.rates)
        {
            const CChannelInfo* input = layout->m_config->FindChannelById(inputId(name));
            ASSERT_NE(input, nullptr);
            EXPECT_EQ(input->GetSampleRate(), c.shown.empty() ? rate : 100) << name;
        }
        const std::int64_t before = CurrentCounter();
        RunSecond();
        EXPECT_GT(CurrentCounter(), before);
        doc.CloseConfiguration();
        EXPECT_EQ(frame.liveDataNotice, "");
    }
    EXPECT_THAT(boxes.boxes, ::testing::IsEmpty());
}

TEST_F(DocumentLiveDataTest, BlocksThatNoLongerFitStopTheFramesAndSaySoOnceUntilTheDeviceIsConfiguredAgain)
{
    OpenAndRun("Adult.xml", ConfigurationWithRates({}));
    ASSERT_GE(CurrentCounter(), 0);
    EXPECT_EQ(frame.liveDataNotice, "");

    // Reconfigured behind the program's back: every block is longer than the frames.
    ComPtr<IQvDeviceChannel> f3;
    ASSERT_TRUE(SUCCEEDED(Device().Sim().GetChannel(0, f3.Put())));
    ASSERT_TRUE(SUCCEEDED(f3->SetSampleRate(500)));
    ASSERT_TRUE(SUCCEEDED(Device().Sim().ConfigurationDone(kConfigurationApplied)));
    RunSecond();
    const std::int64_t stopped = CurrentCounter();
    RunSecond();
    RunSecond();
    EXPECT_EQ(CurrentCounter(), stopped);
    const std::string text = LoadString(IDS_LIVE_DATA_STOPPED);
    EXPECT_EQ(frame.liveDataNotice, text);
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, text), 1);

    // Configured with its channels again: the frames come and the notice goes.
    Device().Sim().RaiseEvent(DEVEVT_CHANNELS_READY, 0);
    PumpDocument();
    RunSecond();
    EXPECT_GT(CurrentCounter(), stopped);
    EXPECT_EQ(frame.liveDataNotice, "");
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, text), 1);
}

// A derived channel whose module is missing or does not start is recorded as zeros: as a configuration with
// it is opened, the status bar names the channel and its module; one the supplied module computes is not
// named.
TEST_F(DocumentLiveDataTest, DerivedChannelsThatNoModuleComputesAreNamedInTheStatusBarWithTheirModule)
{
    std::string error;
    ASSERT_TRUE(registry.LoadModule(TOLVANE_PATTERN_PLUGIN_MODULE, &error)) << error;
    registry.Register({MakeGuid("{6C2B9E14-3A7F-4D58-9E01-B4C7D2A85F36}"),
                       "Test.RefusesSetup",
                       {},
                       "refuses set-up",
                       {},
                       FactoryOf<SetupRefusingPlugin>()});
    const std::string prefix = "Derived channels not computed, shown and recorded as zeros: ";
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> derived;
        std::string shown;
    };
    const Case cases[] = {
        {"a module that is not installed",
         {{"Sum", "Pellora.QvAnalysis"}},
         prefix + "\"Sum\" (its module Pellora.QvAnalysis is not installed)."},
        {"the supplied module", {{"Sum", kPatternPluginProgId}}, ""},
        {"a module that does not start",
         {{"Sum", "Test.RefusesSetup"}},
         prefix + "\"Sum\" (its module Test.RefusesSetup did not start)."},
        {"some computed, some not",
         {{"PTT", kPatternPluginProgId}, {"Sum", "Pellora.QvAnalysis"}, {"Flow", "Pellora.QvAnalysis"}},
         prefix + "\"Sum\" (its module Pellora.QvAnalysis is not installed), \"Flow\" (its module "
                  "Pellora.QvAnalysis is not installed)."},
    };
    // The device is configured with its own inputs first; each configuration is then opened against it.
    OpenAndRun("Adult.xml", ConfigurationWithRates({}));
    EXPECT_EQ(frame.liveDataNotice, "");
    int configuration = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        frame.liveDataNotice = "left over";
        OpenAndRun("Derived" + std::to_string(++configuration) + ".xml", ConfigurationWithDerived(c.derived));
        EXPECT_EQ(frame.liveDataNotice, c.shown);
        // The live frames go on, the channels without their module among them.
        const std::int64_t before = CurrentCounter();
        RunSecond();
        EXPECT_GT(CurrentCounter(), before);
        doc.CloseConfiguration();
        EXPECT_EQ(frame.liveDataNotice, "");
    }

    // A configuration the device refuses leaves it computing what it had: both are said. The refusal stands
    // when the device reports its own channels again, which have no derived channels.
    const std::string missing = prefix + "\"Sum\" (its module Pellora.QvAnalysis is not installed).";
    OpenAndRun("Kept.xml", ConfigurationWithDerived({{"Sum", "Pellora.QvAnalysis"}}));
    EXPECT_EQ(frame.liveDataNotice, missing);
    OpenAndRun("Refused.xml", ConfigurationWithRates({{"F3", 300}}));
    const std::string refusal =
        "The device did not take this configuration (input 1 \"F3\": configured 300/s, the "
        "device refused it and records 100/s); it records as before.";
    EXPECT_EQ(frame.liveDataNotice, refusal + " " + missing);
    Device().Sim().RaiseEvent(DEVEVT_CHANNELS_READY, 0);
    PumpDocument();
    EXPECT_EQ(frame.liveDataNotice, refusal);
    EXPECT_THAT(boxes.boxes, ::testing::IsEmpty())
        << "a load says it in the status bar, not in a message box";
}
