// What the document tells the person about the live data: inputs the device records at other rates than
// the opened configuration, and blocks that no longer fit the frames. The real data thread and simulated
// amplifier, on the test's clock.
#include "tests/shell/DocumentFixture.h"

#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/testmain/LogCapture.h"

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

TEST_F(DocumentLiveDataTest, InputsTheDeviceRecordsAtOtherRatesAreToldOnceAndItsFramesStillCome)
{
    const std::string told = "Live traces show the device's own rates: it records ";
    const std::string notSent = ". A configuration opened here is not sent to the device.";
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, int>> rates;
        std::string shown; // empty: nothing to tell
        std::string logged;
    };
    const std::string f3 = "F3 at 100/s (configured 500/s)";
    const std::string four = f3 + ", F4 at 100/s (configured 500/s), C3 at 100/s (configured 500/s)";
    const Case cases[] = {
        {"the device's own rates", {}, "", ""},
        {"one input faster", {{"F3", 500}}, told + f3 + notSent, told + f3 + notSent},
        {"an input the device does not record",
         {{"Spare 1", 100}},
         told + "Spare 1 at 0/s (configured 100/s)" + notSent,
         told + "Spare 1 at 0/s (configured 100/s)" + notSent},
        {"more than three inputs",
         {{"F3", 500}, {"F4", 500}, {"C3", 500}, {"C4", 500}},
         told + four + " and 1 more inputs" + notSent,
         told + four + ", C4 at 100/s (configured 500/s)" + notSent},
    };
    int configuration = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        frame.liveDataNotice = "left over";
        OpenAndRun("Rates" + std::to_string(++configuration) + ".xml", ConfigurationWithRates(c.rates));
        EXPECT_EQ(frame.liveDataNotice, c.shown);
        EXPECT_EQ(LogCapture::Count(QtInfoMsg, told), c.logged.empty() ? 0 : 1);
        if (!c.logged.empty())
        {
            EXPECT_EQ(LogCapture::Count(QtInfoMsg, c.logged), 1);
        }
        // The frames keep coming in the device's layout, and more of them tell nothing new.
        const std::int64_t before = CurrentCounter();
        RunSecond();
        EXPECT_GT(CurrentCounter(), before);
        EXPECT_NE(doc.GetCurrentFrameLayout(), nullptr);
        EXPECT_EQ(LogCapture::Count(QtInfoMsg, told), c.logged.empty() ? 0 : 1);
        // The next configuration is compared afresh.
        doc.CloseConfiguration();
        EXPECT_EQ(frame.liveDataNotice, "");
        LogCapture::Clear();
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
