#include "tests/recording/DataThreadFixture.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "recording/ImpedanceData.h"
#include "recording/RecordingConfig.h"
#include "tests/testmain/LogCapture.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>

#include <bit>
#include <latch>
#include <limits>
#include <thread>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{
std::string ConfigurationFor(const std::string& deviceId)
{
    return "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>" + deviceId + "</ID></DEVICE></TOLVANE>";
}

std::string WriteConfiguration(const std::string& folder, const std::string& name,
                               const std::string& deviceId)
{
    const std::string path = JoinPath(folder, name);
    EXPECT_TRUE(WriteFileAtomic(path, ConfigurationFor(deviceId)));
    return path;
}
} // namespace

TOLVANE_THREADED_SUITE(DataThreadTest);

TEST_F(DataThreadTest, ConnectPostsConnectedThenChannelsEventBuildsTheConfiguration)
{
    StartThread();
    thread->Connect(kProgId, "Bedside 3", "");
    Settle();
    EXPECT_THAT(window.Codes(), ElementsAre("1:2"));
    EXPECT_EQ(thread->CreateRecordingConfig(), nullptr);
    EXPECT_NE(thread->GetCapabilitiesXml().find("PSGCAPABILITIES"), std::string::npos);

    Pump();
    EXPECT_THAT(window.Codes(), ElementsAre("1:2", "1:1", "54"));
    EXPECT_EQ(Device().CountOf("ConfigurationDone(-1)"), 1);
    const std::unique_ptr<CRecordingConfig> snapshot = thread->CreateRecordingConfig();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->GetBlocksPerSecond(), CSimDevice::kDefaultBlocksPerSecond);
    EXPECT_EQ(thread->GetDriverName(), PsgDeviceModel().driverName);
    EXPECT_EQ(thread->GetDeviceName(), PsgDeviceModel().deviceName);
}

TEST_F(DataThreadTest, AFailedConnectionStepPostsZero)
{
    struct Case
    {
        HRESULT create;
        const char* failing;
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {E_FAIL, "", {"1:0"}},
        {S_OK, "Advise", {"1:0"}},
        {S_OK, "GetCapabilities", {"1:0"}},
        // Connected, but the channels cannot be read when the device reports them.
        {S_OK, "GetChannel", {"1:2", "1:0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failing);
        window.notices.clear();
        createResult = c.create;
        failCall = c.failing;
        StartThread();
        thread->Connect(kProgId, "Bedside 3", "");
        Settle();
        if (!Devices().empty())
            Pump();
        EXPECT_THAT(window.Codes(), ElementsAreArray(c.codes));
        EXPECT_EQ(window.CountOf(DTN_DEVICE_CONFIGURED), 0);
        if (!Devices().empty() && c.codes.size() == 1)
        {
            EXPECT_EQ(Device().Connections(), 0u); // the sink is not left behind
        }
        StopThread();
        ForgetDevices();
    }
}

TEST_F(DataThreadTest, ConnectsByDriverNameAndFailsCleanlyForAnUnknownOne)
{
    // A configuration records the driver name (the ProgID up to its first full stop), in any case; a name
    // no driver answers to is a failed connection.
    StartThread();
    for (const char* unknown : {"TolvanePSGG", "TolvanePSG.Simulate", ""})
    {
        thread->Connect(unknown, "Bedside 3", "");
        Settle();
    }
    EXPECT_THAT(window.Codes(), ElementsAre("1:0", "1:0", "1:0"));
    EXPECT_TRUE(Devices().empty());
    window.notices.clear();
    thread->Connect("tolvanepsg", "Bedside 3", "");
    Settle();
    EXPECT_THAT(window.Codes(), ElementsAre("1:2"));
    EXPECT_EQ(Devices().size(), 1u);
}

TEST_F(DataThreadTest, NamesFallBackToTheConnectionAndMarkASerialLink)
{
    failCall = "GetProperty";
    StartThread(CDataThread::kModeLocal, true);
    thread->Connect(kProgId, "Bedside 3", "");
    Settle();
    EXPECT_EQ(thread->GetDriverName(), kProgId);
    EXPECT_EQ(thread->GetDeviceName(), "Bedside 3 (Irda)");
}

TEST_F(DataThreadTest, CapabilityFlagsComeOnlyFromReadingTheCapabilities)
{
    struct Case
    {
        const char* text;
        bool ambulatory, calSignal, customConfig, internalCal;
        const char* description;
    };
    const Case cases[] = {
        {"<PSGCAPABILITIES><AMBULATORY>yes</AMBULATORY><CALSIGNAL>NO</CALSIGNAL><CUSTOMCONFIG>Yes</"
         "CUSTOMCONFIG>"
         "<CUSTOMDESCRIPTION>Night set</CUSTOMDESCRIPTION></PSGCAPABILITIES>",
         true, false, true, false, "Night set"},
        {"<PSGCAPABILITIES><CALSIGNAL>YES</CALSIGNAL><INTERNALCAL>YES</INTERNALCAL><AMBULATORY>Y</AMBULATORY>"
         "</PSGCAPABILITIES>",
         false, true, false, true, ""},
        {"<OTHER><AMBULATORY>YES</AMBULATORY></OTHER>", false, false, false, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        capabilities = c.text;
        StartThread();
        thread->Connect(kProgId, "Bedside 3", "");
        Settle();
        // A connection leaves them as they were.
        EXPECT_FALSE(thread->IsAmbulatoryCapable() || thread->IsCalSignalCapable() ||
                     thread->IsCustomConfigCapable() || thread->IsInternalCalCapable());
        // Read on the data thread, as its owner asks for it.
        ASSERT_TRUE(thread->GetDispatcher()->Post([this] { thread->ReadCapabilities(); }));
        Settle();
        EXPECT_EQ(thread->IsAmbulatoryCapable(), c.ambulatory);
        EXPECT_EQ(thread->IsCalSignalCapable(), c.calSignal);
        EXPECT_EQ(thread->IsCustomConfigCapable(), c.customConfig);
        EXPECT_EQ(thread->IsInternalCalCapable(), c.internalCal);
        EXPECT_EQ(thread->GetCustomDescription(), c.description);
        StopThread();
    }
}

TEST_F(DataThreadTest, ConfigurationFilesAgainstTheDevice)
{
    TempHome home;
    const std::string fits = WriteConfiguration(home.Path(), "fits.xml", kProgId);
    const std::string other = WriteConfiguration(home.Path(), "other.xml", "Someone.Else");
    StartThread();
    ConnectAndConfigure();

    struct Case
    {
        const std::string& path;
        LPARAM loaded;
    };
    // The file that fits is written to the device, which is configured with it as after a reload; the
    // other is not sent.
    for (const Case& c : {Case{fits, 1}, Case{other, 0}})
    {
        window.notices.clear();
        thread->LoadConfiguration(c.path);
        Settle();
        if (c.loaded == 1)
            EXPECT_THAT(window.Codes(), ElementsAre("1:1", "54", "4"));
        else
            EXPECT_THAT(window.Codes(), ElementsAre("4"));
        EXPECT_EQ(window.notices.back().value, c.loaded == 1 ? kConfigLoadOnDevice : kConfigLoadFailed);
    }
    EXPECT_EQ(Device().CountOf("ConfigurationDone(-1)"), 2);

    // A reload event with the connection's own file.
    for (const Case& c : {Case{fits, 1}, Case{other, 3}})
    {
        thread->Connect(kProgId, "Bedside 3", c.path);
        Settle();
        Pump();
        window.notices.clear();
        Device().Sim().RaiseEvent(DEVEVT_RELOAD_CONFIG, 0);
        Pump();
        if (c.loaded == 1)
            EXPECT_THAT(window.Codes(), ElementsAre("1:1", "54"));
        else
            EXPECT_THAT(window.Codes(), ElementsAre("1:3"));
    }
}

TEST_F(DataThreadTest, APreparedFileIsTakenOnlyOnceAccepted)
{
    TempHome home;
    const std::string fits = WriteConfiguration(home.Path(), "fits.xml", kProgId);
    const std::string other = WriteConfiguration(home.Path(), "other.xml", "Someone.Else");
    StartThread();
    ConnectAndConfigure();
    (void)thread->TakeLoadedConfig();

    // Accepted: taken as a load request takes it, and the connection's file from then on.
    window.notices.clear();
    thread->PrepareConfiguration(fits)->Accept();
    Settle();
    EXPECT_THAT(window.Codes(), ElementsAre("1:1", "54", "4"));
    EXPECT_EQ(window.notices.back().value, kConfigLoadOnDevice);
    EXPECT_NE(thread->TakeLoadedConfig(), nullptr);

    // Refused, or dropped undecided: read and let go; nothing is told and the file stays the connection's.
    window.notices.clear();
    thread->PrepareConfiguration(other)->Reject();
    thread->PrepareConfiguration(fits + ".missing");
    Settle();
    EXPECT_TRUE(window.notices.empty());
    EXPECT_EQ(thread->TakeLoadedConfig(), nullptr);
    Device().Sim().RaiseEvent(DEVEVT_RELOAD_CONFIG, 0);
    Pump();
    EXPECT_THAT(window.Codes(), ElementsAre("1:1", "54"));
}

TEST_F(DataThreadTest, TheBytesTheDocumentReadAreLoadedInPlaceOfReadingTheFileAgain)
{
    TempHome home;
    const std::string fits = WriteConfiguration(home.Path(), "fits.xml", kProgId);
    // On the disk the file is another device's by now; the bytes read before are what counts.
    const std::string other = WriteConfiguration(home.Path(), "other.xml", "Someone.Else");
    const auto bytes = std::make_shared<const std::string>(ReadWholeFile(fits));
    StartThread();
    ConnectAndConfigure();
    (void)thread->TakeLoadedConfig();

    for (const bool prepared : {true, false})
    {
        SCOPED_TRACE(prepared ? "prepared while checked" : "loaded");
        window.notices.clear();
        if (prepared)
            thread->PrepareConfiguration(other, bytes)->Accept();
        else
            thread->LoadConfiguration(other, bytes);
        Settle();
        ASSERT_FALSE(window.notices.empty());
        EXPECT_EQ(window.notices.back().code, DTN_CONFIG_LOADED);
        EXPECT_EQ(window.notices.back().value, kConfigLoadOnDevice);
    }
    // The bytes serve that one load: the next request reads the file.
    window.notices.clear();
    thread->LoadConfiguration(other);
    Settle();
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].value, 0);
}

TEST_F(DataThreadTest, TheLoadedFileOutlivesTheDevicesLateReportOfItsChannels)
{
    TempHome home;
    const std::string path = JoinPath(home.Path(), "aasm.xml");
    ASSERT_TRUE(WriteFileAtomic(
        path, "<?xml version=\"1.0\"?><TOLVANE><DEFAULTCONFIG><SCOREMODE>AASM</SCOREMODE>"
              "<POLYGRAPH>Adult</POLYGRAPH><TREND1>Night</TREND1></DEFAULTCONFIG><DEVICE><ID>" +
                  std::string(kProgId) + "</ID></DEVICE></TOLVANE>"));
    StartThread();
    thread->Connect(kProgId, "Bedside 3", "");
    thread->LoadConfiguration(path);
    Settle();
    EXPECT_EQ(thread->GetDefaultPolygraph(), "Adult.pol.xml");
    EXPECT_EQ(thread->GetDefaultTrend(), "Night.tnd.xml");
    Pump(); // the device reports its channels after the load: its own configuration replaces the file's
    EXPECT_THAT(window.Codes(), ElementsAre("1:2", "4", "1:1", "54"));
    EXPECT_EQ(thread->CreateRecordingConfig()->GetScoreMode(), 1);
    // The load's notification still finds the file as it was read, once.
    const std::unique_ptr<CRecordingConfig> loaded = thread->TakeLoadedConfig();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetScoreMode(), 0);
    EXPECT_EQ(thread->TakeLoadedConfig(), nullptr);
}

TEST_F(DataThreadTest, AStopRunsOnlyTheRequestUnderWay)
{
    StartThread();
    ConnectAndConfigure();
    window.notices.clear();
    std::latch release(1);
    std::atomic<int> deleted{0};
    thread->PostCommand(std::make_unique<MarkerCommand>(&deleted, [&] { release.wait(); }));
    for (int i = 0; i < 3; ++i)
        thread->RequestCalibration(0, kCalRequestReadText);
    thread->PostCommand(std::make_unique<MarkerCommand>(&deleted));

    std::thread stopper([&] { thread->Stop(); });
    while (!thread->IsStopRequested())
        std::this_thread::yield();
    release.count_down();
    stopper.join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window.CountOf(DTN_CAL_INFO), 0);
    EXPECT_EQ(thread->GetExitCode(), 0);
    EXPECT_EQ(deleted.load(), 1);
    thread.reset(); // the queue frees what was left
    EXPECT_EQ(deleted.load(), 2);
}

TEST_F(DataThreadTest, AQuitMessageStopsTheThreadAndReleasesTheDevice)
{
    StartThread();
    ConnectAndConfigure();
    ASSERT_TRUE(thread->GetDispatcher()->PostThreadMessage(WM_QUIT, 0, 0));
    EXPECT_EQ(thread->Wait(5000), TThread::kWaitEnded);
    EXPECT_EQ(thread->GetExitCode(), 0);
    EXPECT_EQ(Device().Connections(), 0u);
}

TEST_F(DataThreadTest, TheCalibrationPollRunsAtMostEveryHalfSecond)
{
    StartThread();
    ConnectAndConfigure();
    thread->RequestCalibration(2, kCalRequestCalibrate);
    Settle();
    EXPECT_EQ(Device().CountOf("CalibrateChannel(2)"), 1);
    const auto readings = [&]
    {
        int count = 0;
        for (const Notice& notice : window.notices)
            if (const auto* info = dynamic_cast<const SCalInfo*>(notice.record.get()))
                count += info->m_kind == SCalInfo::kReading && info->m_channel == 0 ? 1 : 0;
        return count;
    };
    const int before = readings();
    struct Step
    {
        std::int64_t advance;
        int wakes;
        int newReadings;
    };
    const Step steps[] = {{0, 3, 0}, {499, 2, 0}, {1, 3, 1}, {0, 2, 1}, {2000, 3, 2}};
    for (const Step& step : steps)
    {
        clock->Advance(step.advance);
        for (int i = 0; i < step.wakes; ++i)
            Settle();
        EXPECT_EQ(readings() - before, step.newReadings) << "after advancing " << step.advance;
    }
    thread->RequestCalibration(2, kCalRequestStop);
    Settle();
    const int stopped = readings();
    clock->Advance(1000);
    Settle();
    EXPECT_EQ(readings(), stopped);
}

TEST_F(DataThreadTest, CalibrationTextsGoToTheChannelAndBack)
{
    TempHome home; // the device keeps the text there
    StartThread();
    ConnectAndConfigure();
    thread->RequestCalibration(1, kCalRequestReadText);
    Settle();
    ASSERT_EQ(window.CountOf(DTN_CAL_INFO), 1);
    const auto* original = dynamic_cast<const SCalInfo*>(window.notices.back().record.get());
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->m_kind, SCalInfo::kChannelText);
    EXPECT_EQ(original->m_channel, 1);
    EXPECT_EQ(window.notices.back().value, reinterpret_cast<LPARAM>(original));

    thread->RequestCalibrationText(1, "<CALIBRATION><GAIN>2.5</GAIN></CALIBRATION>");
    thread->RequestCalibration(1, kCalRequestReadText);
    thread->RequestCalibration(99, kCalRequestReadText); // no such channel: ends quietly
    Settle();
    ASSERT_EQ(window.CountOf(DTN_CAL_INFO), 2);
    const auto* written = dynamic_cast<const SCalInfo*>(window.notices.back().record.get());
    ASSERT_NE(written, nullptr);
    EXPECT_NE(written->m_text.find("2.5"), std::string::npos);
}

TEST_F(DataThreadTest, ACalibrationOverrideIsKeptAcrossRunsAndShapesTheSamples)
{
    TempHome home;
    const std::vector<SimInputSpec>& inputs = PsgDeviceModel().inputs;
    std::int32_t position = 0;
    std::size_t word = 1; // after the block's sequence number
    for (; inputs[static_cast<std::size_t>(position)].name != "Position"; ++position)
        word += static_cast<std::size_t>(inputs[static_cast<std::size_t>(position)].sampleRates.front() /
                                         CSimDevice::kDefaultBlocksPerSecond);
    // The patient lies supine for the first twenty minutes, which the sensor reads as 2.1 V; this
    // calibration takes that reading for the first step.
    const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?><CALIBRATION><CHANNEL>" +
                             std::to_string(position) +
                             "</CHANNEL><TYPE>2</TYPE><RANGE>5.000000</RANGE><STEPS><STEP>2.100000</STEP>"
                             "<STEP>0.500000</STEP><STEP>1.300000</STEP><STEP>2.900000</STEP><STEP>3.700000</STEP>"
                             "</STEPS><LABELS><LABEL>Right</LABEL><LABEL>Left</LABEL><LABEL>Supine</LABEL>"
                             "<LABEL>Prone</LABEL><LABEL>Upright</LABEL></LABELS></CALIBRATION>";
    // The position the newest frame of the next second holds.
    const auto positionNow = [&]
    {
        clock->Advance(1000);
        Pump();
        const SDataFrame* newest = nullptr;
        while (const SDataFrame* frame = thread->GetNextFrame())
            newest = frame;
        return newest ? std::bit_cast<float>(newest->GetSamples()[word]) : -1.0f;
    };
    const auto deviceText = [&]
    {
        window.notices.clear();
        thread->RequestCalibration(position, kCalRequestReadText);
        Settle();
        const auto* info = window.notices.empty()
                               ? nullptr
                               : dynamic_cast<const SCalInfo*>(window.notices.back().record.get());
        return info ? info->m_text : std::string("no answer");
    };
    const auto nextRun = [&]
    {
        StopThread();
        ForgetDevices();
        StartThread();
        ConnectAndConfigure();
    };

    StartThread();
    ConnectAndConfigure();
    EXPECT_EQ(positionNow(), 2.0f); // supine by the device's own calibration
    thread->RequestCalibrationText(position, text);
    Settle();
    EXPECT_EQ(positionNow(), 0.0f);

    // A new run, a new device: the override is still there and still applied.
    nextRun();
    EXPECT_EQ(deviceText(), text);
    EXPECT_EQ(positionNow(), 0.0f);

    // Deleted, it stays deleted in the run after.
    thread->RequestCalibrationText(position, "");
    Settle();
    EXPECT_EQ(positionNow(), 2.0f);
    nextRun();
    EXPECT_EQ(deviceText(), "");
    EXPECT_EQ(positionNow(), 2.0f);
}

TEST_F(DataThreadTest, TheCustomConfigurationWaitEndsAfterFourSeconds)
{
    TempHome home;
    WriteConfiguration(home.Path(), CDataThread::kStudyConfigFile, kProgId);
    StartThread();
    thread->ConnectToStudy(kProgId, "Bedside 3", home.Path());
    Settle();
    Pump();
    window.notices.clear();
    Device().Sim().RaiseEvent(DEVEVT_RELOAD_CONFIG, 0);
    Pump();
    EXPECT_THAT(window.Codes(), ElementsAre("1:1", "54"));
    EXPECT_EQ(Device().CountOf("ConfigurationDone(-1)"), 1); // only the channels event's

    struct Step
    {
        std::int64_t advance;
        int done;
    };
    for (const Step& step : {Step{4000, 1}, Step{1, 2}, Step{5000, 2}})
    {
        clock->Advance(step.advance);
        Settle();
        EXPECT_EQ(Device().CountOf("ConfigurationDone(-1)"), step.done) << "after " << step.advance;
    }
}

TEST_F(DataThreadTest, DeviceSettingRequestsReachTheDriver)
{
    StartThread();
    ConnectAndConfigure();
    thread->SetCalSignal(true);
    thread->SetCustomConfig(false);
    thread->SetDeviceFlag(true);
    thread->SetImpedanceThreshold(5.0f);
    thread->SetCustomSettings("mode=7");
    thread->SendToDevice("HELLO");
    Settle();
    const std::vector<std::string> calls = Device().Calls();
    for (const char* expected :
         {"SetProperty(CalSignal=True)", "SetProperty(CustomConfig=False)", "SetOptionFlag(1)",
          "SetProperty(ImpedanceThreshold=5000)", "SetProperty(CustomSettings=mode=7)", "SendText(HELLO)"})
        EXPECT_THAT(calls, ::testing::Contains(std::string(expected)));

    Device().Sim().RaiseEvent(DEVEVT_CUSTOM_SETTINGS, 0);
    Pump();
    EXPECT_EQ(window.CountOf(DTN_CUSTOM_SETTINGS), 1);
    EXPECT_EQ(thread->GetCustomSettingsText(), "mode=7");
}

TEST_F(DataThreadTest, DeviceEventsBecomeNotifications)
{
    StartThread();
    ConnectAndConfigure();
    struct Case
    {
        std::int32_t event;
        WPARAM code;
        LPARAM value;
    };
    const Case cases[] = {
        {DEVEVT_NOTIFY_5, DTN_DEVICE_NOTIFY_5, 17},   {DEVEVT_AMBULATORY_ENDED, DTN_AMBULATORY_ENDED, 0},
        {DEVEVT_NOTIFY_7, DTN_DEVICE_NOTIFY_7, 0},    {DEVEVT_NOTIFY_8, DTN_DEVICE_NOTIFY_8, 17},
        {DEVEVT_NOTIFY_14, DTN_DEVICE_NOTIFY_14, 17}, {DEVEVT_NOTIFY_15, DTN_DEVICE_NOTIFY_15, 17}};
    for (const Case& c : cases)
    {
        window.notices.clear();
        Device().Sim().RaiseEvent(c.event, 17);
        Pump();
        ASSERT_EQ(window.notices.size(), 1u) << c.event;
        EXPECT_EQ(window.notices[0].code, c.code);
        EXPECT_EQ(window.notices[0].value, c.value);
    }
    window.notices.clear();
    Device().Sim().SendText(kSimCommandImpedance);
    Pump();
    ASSERT_EQ(window.CountOf(DTN_IMPEDANCE), 1);
    const auto* impedances = dynamic_cast<const CImpedanceData*>(window.notices.back().record.get());
    ASSERT_NE(impedances, nullptr);
    EXPECT_EQ(impedances->GetChannelCount(), static_cast<std::int32_t>(PsgDeviceModel().inputs.size()));
    EXPECT_GT(impedances->GetMeasuredCount(), 0);
}

TEST_F(DataThreadTest, DataEventsTakeEveryBlockAndReadTheDelayOnce)
{
    StartThread();
    ConnectAndConfigure();
    for (int i = 0; i < 20; ++i)
    {
        clock->Advance(100);
        Pump();
    }
    EXPECT_DOUBLE_EQ(thread->GetDataSeconds(), 2.0);
    EXPECT_EQ(Device().CountOf("GetProperty(Delay)"), 1);
}

TEST_F(DataThreadTest, CreateStudyInAmbulatoryModeOnlyReportsSuccess)
{
    for (const int mode : {CDataThread::kModeAmbulatory, CDataThread::kModeLocal})
    {
        window.notices.clear();
        StartThread(mode);
        thread->NewStudy("config.xml", "<STUDY/>", "layout.pol.xml");
        Settle();
        ASSERT_EQ(window.notices.size(), 1u);
        if (mode == CDataThread::kModeAmbulatory)
        {
            EXPECT_EQ(window.notices[0].code, DTN_STUDY_FILES_CREATED);
            EXPECT_EQ(window.notices[0].value, 1);
        }
        else
        {
            // Without a device configuration there is nothing to describe the study with.
            EXPECT_EQ(window.notices[0].code, DTN_STUDY_CREATED);
            EXPECT_EQ(window.notices[0].value, 0);
        }
        StopThread();
    }
}

TEST_F(DataThreadTest, AFullQueueDropsAndFreesTheNewestRequest)
{
    StartThread();
    std::latch release(1);
    std::atomic<int> busy{0};
    std::atomic<bool> running{false};
    thread->PostCommand(std::make_unique<MarkerCommand>(&busy,
                                                        [&]
                                                        {
                                                            running = true;
                                                            release.wait();
                                                        }));
    while (!running)
        std::this_thread::yield();
    std::atomic<int> deleted{0};
    for (int i = 0; i < TCommandQueue::kMaxCommands; ++i)
        thread->PostCommand(std::make_unique<MarkerCommand>(&deleted));
    EXPECT_EQ(deleted.load(), 0);
    thread->PostCommand(std::make_unique<MarkerCommand>(&deleted));
    EXPECT_EQ(deleted.load(), 1);
    release.count_down();
    ASSERT_TRUE(ProcessEventsUntil([&] { return deleted.load() == TCommandQueue::kMaxCommands + 1; }));
}

TEST_F(DataThreadTest, ReconnectingLeavesNoObjectBehind)
{
    const long before = LiveComObjectCount();
    StartThread();
    for (int i = 0; i < 3; ++i)
    {
        ConnectAndConfigure();
        ASSERT_EQ(Device().Connections(), 1u);
    }
    // Each reconnection disconnected the previous sink.
    {
        const std::vector<ComPtr<LoggedDevice>> made = Devices();
        ASSERT_EQ(made.size(), 3u);
        for (std::size_t i = 0; i + 1 < made.size(); ++i)
            EXPECT_EQ(made[i]->Connections(), 0u);
    }
    EXPECT_EQ(window.CountOf(DTN_DEVICE_CONFIGURED), 3);
    StopThread();
    ForgetDevices();
    EXPECT_EQ(LiveComObjectCount(), before);
}

TEST_F(DataThreadTest, SnapshotsFromAnotherThreadWhileBlocksFlow)
{
    StartThread();
    ConnectAndConfigure();
    std::atomic<bool> done{false};
    std::atomic<int> snapshots{0};
    std::atomic<int> passes{0};
    std::thread reader(
        [&]
        {
            while (!done)
            {
                if (thread->CreateRecordingConfig())
                    ++snapshots;
                (void)thread->GetCapabilitiesXml();
                (void)thread->GetDeviceName();
                (void)thread->GetDataSeconds();
                (void)thread->GetDefaultPolygraph();
                ++passes;
            }
        });
    // The blocks start only once the reader is under way, however late the system runs it.
    while (passes.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 100; ++i)
    {
        clock->Advance(100);
        Device().Sim().Pump();
        if (i == 49)
        {
            // A reconfiguration while the reader takes snapshots; the driver starts over when the
            // thread has applied it, so the test waits for that to keep the block count exact.
            Device().Sim().RaiseEvent(DEVEVT_CHANNELS_READY, 0);
            Device().Sim().Pump();
            Settle();
        }
    }
    Settle();
    done = true;
    reader.join();
    EXPECT_GT(snapshots.load(), 0);
    EXPECT_DOUBLE_EQ(thread->GetDataSeconds(), 10.0);
}

TEST_F(DataThreadTest, AConfigurationLoadedLaterGivesTheDeviceAndItsFramesItsLayout)
{
    TempHome home;
    // F3 at 500 samples a second: 40 words more in every block.
    const std::string faster = JoinPath(home.Path(), "faster.xml");
    ASSERT_TRUE(WriteFileAtomic(faster, "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>" + std::string(kProgId) +
                                            "</ID>" + ChannelsXml(PsgDeviceModel(), {500}) + "</DEVICE></TOLVANE>"));
    // No CHANNELS: the file leaves the inputs as the device has them.
    const std::string silent = WriteConfiguration(home.Path(), "silent.xml", kProgId);
    // The first two inputs only, F3 at 200 and F4 at 500 samples a second.
    const std::string firstTwo = JoinPath(home.Path(), "first-two.xml");
    ASSERT_TRUE(
        WriteFileAtomic(firstTwo, "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>" + std::string(kProgId) +
                                      "</ID><CHANNELS><CHANNEL><NAME>F3</NAME><SAMPLERATE>200</SAMPLERATE>"
                                      "</CHANNEL><CHANNEL><NAME>F4</NAME><SAMPLERATE>500</SAMPLERATE>"
                                      "</CHANNEL></CHANNELS></DEVICE></TOLVANE>"));
    StartThread();
    ConnectAndConfigure();
    const std::shared_ptr<const SFrameLayout> first = thread->GetFrameLayout();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->m_config, nullptr);
    const std::int32_t words = first->m_config->GetFrameWords();
    EXPECT_EQ(words, thread->CreateRecordingConfig()->GetFrameWords());
    thread->LoadConfiguration(faster);
    Settle();
    ASSERT_EQ(thread->CreateRecordingConfig()->GetFrameWords(), words + 40);
    window.notices.clear();
    clock->Advance(1000);
    Pump();
    // The device was configured with the file: its blocks fill frames of the file's layout.
    EXPECT_EQ(window.CountOf(DTN_LOST_DATA), 0);
    EXPECT_EQ(window.CountOf(DTN_FRAME_READY), CSimDevice::kDefaultBlocksPerSecond);
    const std::shared_ptr<const SFrameLayout> layout = thread->GetFrameLayout();
    ASSERT_NE(layout, nullptr);
    EXPECT_NE(layout->m_id, first->m_id);
    EXPECT_EQ(layout->m_config->GetFrameWords(), words + 40);
    const SDataFrame* frame = thread->GetNextFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->m_layout, layout->m_id);
    EXPECT_EQ(frame->m_count, words + 40);
    // A file without inputs takes them as the device has them now.
    thread->LoadConfiguration(silent);
    Settle();
    EXPECT_EQ(thread->GetConfigurationError(), "");
    EXPECT_EQ(thread->CreateRecordingConfig()->GetFrameWords(), words + 40);
    EXPECT_EQ(thread->CreateRecordingConfig()->GetChannel(0).GetSampleRate(), 500);
    // So does a file of fewer inputs than the device has, also in the snapshot the document takes of it.
    (void)thread->TakeLoadedConfig();
    thread->LoadConfiguration(firstTwo);
    Settle();
    EXPECT_EQ(thread->GetConfigurationError(), "");
    const std::unique_ptr<CRecordingConfig> taken = thread->TakeLoadedConfig();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->GetFrameWords(), words + 10 + 40);
    EXPECT_EQ(taken->GetChannel(1).GetSampleRate(), 500);
    EXPECT_EQ(taken->GetChannel(2).GetName(), "C3");
    EXPECT_EQ(taken->GetChannel(2).GetSampleRate(), 100);

    // The device's channels again: a new ring, and a new layout its frames carry.
    Device().Sim().RaiseEvent(DEVEVT_CHANNELS_READY, 0);
    Pump();
    const std::shared_ptr<const SFrameLayout> next = thread->GetFrameLayout();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next->m_id, layout->m_id);
    clock->Advance(100);
    Pump();
    frame = thread->GetNextFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->m_layout, next->m_id);
}

TEST_F(DataThreadTest, BlocksOfAnotherLengthThanTheDeviceWasGivenAreLostDataAndReported)
{
    LogCapture log;
    StartThread();
    ConnectAndConfigure();
    clock->Advance(500);
    Pump();
    // Reconfigured behind the thread's back: F3 at 500 samples a second makes every block longer.
    ComPtr<IQvDeviceChannel> f3;
    ASSERT_TRUE(SUCCEEDED(Device().Sim().GetChannel(0, f3.Put())));
    ASSERT_TRUE(SUCCEEDED(f3->SetSampleRate(500)));
    ASSERT_TRUE(SUCCEEDED(Device().Sim().ConfigurationDone(kConfigurationApplied)));
    window.notices.clear();
    for (int i = 0; i < 25; ++i)
    {
        if (i == 12)
            Device().Sim().InjectSequenceGap(5); // five blocks lost on the way, inside the run
        clock->Advance(100);
        Pump();
    }
    EXPECT_EQ(window.CountOf(DTN_FRAME_READY), 0);
    // The device's own channels again: the next block fits and closes the run.
    Device().Sim().RaiseEvent(DEVEVT_CHANNELS_READY, 0);
    Pump();
    clock->Advance(100);
    Pump();
    EXPECT_EQ(window.CountOf(DTN_FRAME_READY), 1);
    std::vector<std::pair<double, double>> ranges;
    for (const Notice& notice : window.notices)
        if (notice.code == DTN_LOST_DATA)
        {
            const auto* range = dynamic_cast<const SLostDataRange*>(notice.record.get());
            ASSERT_NE(range, nullptr);
            ranges.emplace_back(range->m_start, range->m_length);
        }
    // The first block of the run at once, then a second at a time, then the rest; what is pending ends
    // before the gap: 2.5 s of blocks from 0.5 s on, around 0.5 s lost on the way.
    ASSERT_EQ(ranges.size(), 5u);
    const std::pair<double, double> expected[] = {{0.5, 0.1}, {0.6, 1.0}, {1.6, 0.1}, {2.2, 1.0}, {3.2, 0.3}};
    for (std::size_t i = 0; i < ranges.size(); ++i)
    {
        EXPECT_NEAR(ranges[i].first, expected[i].first, 1e-9) << i;
        EXPECT_NEAR(ranges[i].second, expected[i].second, 1e-9) << i;
    }
    // Data time went on over the lost blocks.
    EXPECT_DOUBLE_EQ(thread->GetDataSeconds(), 3.6);

    // The log tells of such blocks once for each frame ring: the run above once, a run in the ring of the
    // device's channels again once more.
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, "A data block of "), 1);
    ASSERT_TRUE(SUCCEEDED(f3->SetSampleRate(1000)));
    ASSERT_TRUE(SUCCEEDED(Device().Sim().ConfigurationDone(kConfigurationApplied)));
    for (int i = 0; i < 3; ++i)
    {
        clock->Advance(100);
        Pump();
    }
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, "A data block of "), 2);
}

TEST_F(DataThreadTest, SequenceGapsAreCountedModuloTwoToTheThirtyTwo)
{
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    struct Case
    {
        const char* what;
        std::vector<std::int32_t> jumps; // injected before each block; the first block is number 0
        double seconds;                  // blocks and counted gaps at 10 per second
    };
    const Case cases[] = {
        // 0, -2 and -1 (the device started again: no gap), then 2 after two lost blocks.
        {"gap after block -1", {0, -3, 0, 2}, 0.6},
        // 0, then back to kMin + 5 and kMax - 1, over the top to kMin, then two lost blocks.
        {"wrap at the top", {0, kMin + 4, -7, 0, 0, 2}, 0.8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        StartThread();
        ConnectAndConfigure();
        for (const std::int32_t jump : c.jumps)
        {
            Device().Sim().InjectSequenceGap(jump);
            clock->Advance(100);
            Pump();
        }
        EXPECT_DOUBLE_EQ(thread->GetDataSeconds(), c.seconds);
        StopThread();
    }
}

TEST_F(DataThreadTest, ANewConnectionNumbersBlocksAfresh)
{
    StartThread();
    ConnectAndConfigure();
    clock->Advance(300);
    Pump(); // blocks 0 to 2
    ConnectAndConfigure();
    // The new device starts far ahead of the old one's numbers: no gap between two devices.
    Device().Sim().InjectSequenceGap(100);
    clock->Advance(100);
    Pump();
    EXPECT_DOUBLE_EQ(thread->GetDataSeconds(), 0.4);
}

TEST_F(DataThreadTest, ANewBlockRateCountsFromTheConfigurationThatAppliesIt)
{
    StartThread();
    ConnectAndConfigure();
    clock->Advance(1000);
    Pump();
    Device().Sim().SetBlocksPerSecond(25);
    Device().Sim().RaiseEvent(DEVEVT_CHANNELS_READY, 0);
    Pump();
    EXPECT_EQ(thread->CreateRecordingConfig()->GetBlocksPerSecond(), 25);
    const double before = thread->GetDataSeconds();
    clock->Advance(1000);
    Pump();
    // One second of the device's data is one second.
    EXPECT_DOUBLE_EQ(thread->GetDataSeconds() - before, 1.0);
}
