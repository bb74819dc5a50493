/*
 * Drives the simulated acquisition devices through the interfaces a recorder uses: capabilities,
 * channel objects, properties, data blocks and events. A test usually sets rates and channels
 * first, calls ConfigurationDone, lets time pass and then drains the blocks, whose first word is a
 * sequence number and whose other words are float samples laid out input by input. ManualDevice
 * replaces real time by a clock the test advances and a Pump it calls itself, so block counts and
 * sample values can be checked exactly. Events go to a RecordingSink, which notes the calling
 * thread; tests about threads open a queue apartment before connecting and drain its dispatcher to
 * receive them.
 */
#include "components/simdevice/SimDevice.h"
#include "components/simdevice/SimCalibration.h"
#include "components/simdevice/SimClock.h"
#include "components/simdevice/SimDeviceClasses.h"
#include "platform/DataFolders.h"
#include "platform/Files.h"
#include "platform/XmlDom.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassRegistry.h"
#include "recording/ChannelCapInfo.h"
#include "recording/ChannelInfo.h"
#include "recording/DeviceEvents.h"
#include "tests/testmain/LogCapture.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtGlobal>

#include <bit>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace
{
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Records every event with the thread it arrived on; optionally acts on it, as the data thread does.
class RecordingSink final : public ComObject<_IQvDevEvents>
{
public:
    // The thread is noted at the moment of the call, so a test can later compare it with the
    // thread that advised the sink.
    struct Received
    {
        std::int32_t code;
        std::int32_t value;
        std::thread::id thread;
    };

    // Records the event first and then runs the hook, so an event is already in the list when the
    // hook acts on it.
    HRESULT OnDeviceEvent(std::int32_t code, std::int32_t value) override
    {
        {
            std::lock_guard guard(m_lock);
            m_events.push_back({code, value, std::this_thread::get_id()});
        }
        // Outside the lock's scope: the mutex is not recursive, so a hook that asked this sink for
        // Events() or Codes() would otherwise deadlock.
        if (m_onEvent)
            m_onEvent(code);
        return S_OK;
    }

    // Returns a copy, so the caller can walk the list while further events arrive.
    std::vector<Received> Events() const
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    // Goes through Events(), which takes the lock; taking it here as well would lock the same
    // mutex twice on one thread.
    std::vector<std::int32_t> Codes() const
    {
        std::vector<std::int32_t> codes;
        for (const Received& event : Events())
            codes.push_back(event.code);
        return codes;
    }

    // Read without the lock, so it has to be set before the sink is connected; it may stay empty.
    std::function<void(std::int32_t code)> m_onEvent;

private:
    mutable std::mutex m_lock;
    std::vector<Received> m_events;
};

// Advises the sink on the device's events, as the data thread does.
HRESULT Connect(IQvDevice* device, RecordingSink* sink)
{
    // The cookie is dropped, so a test cannot unadvise; the connection lasts until the device lets
    // go of the sink.
    DWORD cookie = 0;
    return ConnectSink(device, _IQvDevEvents::kIid, sink, &cookie);
}

// Takes over the array: its 32-bit elements are copied out and the array is destroyed, so the
// caller must not touch the pointer again and must pass a copy of an array that something else
// owns.
std::vector<std::int32_t> TakeWords(SafeArray* array)
{
    std::vector<std::int32_t> words(array->ElementCount());
    for (std::size_t i = 0; i < words.size(); ++i)
        array->GetElement({static_cast<long>(i)}, &words[i]);
    SafeArray::Destroy(array);
    return words;
}

// Reads until the device answers with something other than S_OK or hands out no block, so
// afterwards nothing that was due is left for the next call. An empty result means that no block
// was waiting.
std::vector<std::vector<std::int32_t>> TakeBlocks(IQvDevice* device)
{
    std::vector<std::vector<std::int32_t>> blocks;
    SafeArray* block = nullptr;
    while (device->GetNextDataBlock(&block) == S_OK && block)
        blocks.push_back(TakeWords(block));
    return blocks;
}

// The position found serves as the channel index for GetChannel and CalibrateChannel alike. An
// unknown name fails the test without ending it and gives -1.
std::int32_t IndexOf(const SimDeviceModel& model, const std::string& name)
{
    for (std::size_t i = 0; i < model.inputs.size(); ++i)
        if (model.inputs[i].name == name)
            return static_cast<std::int32_t>(i);
    ADD_FAILURE() << "no input " << name;
    return -1;
}

// Throws when the device refuses, so callers can use the result without checking it.
ComPtr<IQvDeviceChannel> ChannelOf(IQvDevice* device, std::int32_t index)
{
    ComPtr<IQvDeviceChannel> channel;
    ThrowIfFailed(device->GetChannel(index, channel.Put()));
    return channel;
}

// A device on a manual clock, driven by Pump from the test.
struct ManualDevice
{
    // The device's own timer thread is switched off, since a tick from it would make blocks at
    // moments the test does not control.
    explicit ManualDevice(const SimDeviceModel& model) : device(MakeComObject<CSimDevice>(model))
    {
        device->SetClock(clock);
        device->SetTimerThread(false);
    }
    // Applies the channels' settings and lets `ms` of data come due.
    std::vector<std::vector<std::int32_t>> Run(std::int64_t ms)
    {
        // The order matters: Pump makes what has come due by the clock's time, so the clock moves
        // first and the blocks are collected last. At ten blocks a second, Run(200) returns two
        // blocks.
        clock->Advance(ms);
        device->Pump();
        return TakeBlocks(device.Get());
    }

    // Shared with the device, so moving it here moves the device's time.
    std::shared_ptr<ManualSimClock> clock = std::make_shared<ManualSimClock>();
    ComPtr<CSimDevice> device;
};

// Reinterprets the word's bits and converts nothing: the word 0x3F800000 is the sample 1.0. Word 0
// holds the sequence number, so samples start at word 1; a word beyond the block throws.
float SampleAt(const std::vector<std::int32_t>& block, std::size_t word)
{
    return std::bit_cast<float>(block.at(word));
}

// The parameter is the model's address, which also serves to tell the models apart when the tests
// are named.
class SimDeviceModels : public ::testing::TestWithParam<const SimDeviceModel*>
{
};

// Compares three views of each input: the model's table, the record parsed from the capabilities
// text, and the live channel object.
TEST_P(SimDeviceModels, CapabilitiesParseIntoOneRecordPerInputWithItsChoices)
{
    const SimDeviceModel& model = *GetParam();
    ComPtr<CSimDevice> device = MakeComObject<CSimDevice>(model);
    BSTR text;
    ASSERT_EQ(device->GetCapabilities(&text), S_OK);
    XmlDocument document;
    ASSERT_TRUE(document.LoadXml(text)) << document.ParseError();
    EXPECT_EQ(document.SelectSingleNode("./PSGCAPABILITIES/ID").Text(), model.progId);
    // Every child node of CHANNELS counts as an input, so the text holds nothing between them.
    const std::vector<XmlNode> nodes = document.SelectSingleNode("./PSGCAPABILITIES/CHANNELS").ChildNodes();
    // Asserted, not just expected, because the loop below uses one index for both lists.
    ASSERT_EQ(nodes.size(), model.inputs.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
    {
        SCOPED_TRACE(model.inputs[i].name);
        const SimInputSpec& input = model.inputs[i];
        const CChannelCapInfo cap(nodes[i]);
        EXPECT_EQ(cap.GetId(), static_cast<std::int32_t>(i)); // capability id = position
        EXPECT_EQ(cap.GetName(), input.name);
        EXPECT_EQ(cap.GetCapabilityType(), input.type);
        EXPECT_EQ(cap.GetUnit(), input.unit);
        EXPECT_EQ(cap.HasImpedance(), input.impedance);
        EXPECT_EQ(cap.GetStepNames(), input.steps);
        // Limits are compared as float on both sides, so a value without an exact binary form is
        // rounded alike.
        EXPECT_EQ(cap.GetUpper(), static_cast<float>(input.upper));
        EXPECT_EQ(cap.GetLower(), static_cast<float>(input.lower));
        // The three counts must match before the loop below may index the model's list by the
        // record's count.
        ASSERT_EQ(cap.GetOfferedSampleRateCount(), static_cast<std::int32_t>(input.sampleRates.size()));
        ASSERT_EQ(cap.GetOfferedRangeCount(), static_cast<std::int32_t>(input.ranges.size()));
        ASSERT_EQ(cap.GetOfferedHighPassFilterCount(),
                  static_cast<std::int32_t>(input.highPassFilters.size()));
        for (std::int32_t k = 0; k < cap.GetOfferedRangeCount(); ++k)
            EXPECT_EQ(cap.GetOfferedRange(k), static_cast<float>(input.ranges[k]));
        // The channel object starts on settings its capabilities offer, and reads as a channel record.
        const CChannelInfo channel(ChannelOf(device.Get(), static_cast<std::int32_t>(i)).Get(),
                                   static_cast<std::int32_t>(i));
        // This has to hold for inputs that start switched off too, so a rate of 0 counts as a
        // supported choice.
        EXPECT_TRUE(cap.Supports(channel.GetSampleRate(), channel.GetRange(), channel.GetHighPassFilter()));
        EXPECT_EQ(channel.GetName(), input.name);
        EXPECT_EQ(channel.GetType(), input.type);
        // Only type 2 has steps; a channel of another type must report none.
        EXPECT_EQ(channel.GetStepCount(),
                  input.type == 2 ? static_cast<std::int32_t>(input.steps.size()) : 0);
    }
    const std::vector<XmlNode> groups = document.SelectNodes("./PSGCAPABILITIES/GROUPS/GROUP");
    ASSERT_EQ(groups.size(), model.groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
        EXPECT_EQ(groups[g].SelectSingleNode("./NAME").Text(), model.groups[g].name);
}

// Models are recognised by address, and whatever is not the PSG model is called HST. A third model
// would need a name of its own here, as test names within a suite must differ.
INSTANTIATE_TEST_SUITE_P(Models, SimDeviceModels, ::testing::Values(&PsgDeviceModel(), &HstDeviceModel()),
                         [](const auto& info) { return info.param == &PsgDeviceModel() ? "PSG" : "HST"; });

TOLVANE_THREADED_SUITE(SimDevice);

TEST(SimDevice, AmplifierOffersTheSleepLaboratoryInputSet)
{
    // What a sleep study records from the start, read through the device's own channel objects.
    ComPtr<CSimDevice> device = MakeComObject<CSimDevice>(PsgDeviceModel());
    std::int32_t count = 0;
    ASSERT_EQ(device->GetChannelCount(&count), S_OK);
    // Keyed by name, so the checks below do not depend on the order of the inputs.
    std::map<std::string, CChannelInfo> channels;
    for (std::int32_t i = 0; i < count; ++i)
    {
        // emplace keeps the first entry and reports false for a second input of the same name,
        // which would otherwise vanish unnoticed.
        const CChannelInfo channel(ChannelOf(device.Get(), i).Get(), i);
        EXPECT_TRUE(channels.emplace(channel.GetName(), channel).second)
            << "two inputs named " << channel.GetName();
    }
    // The ASSERT leaves only this lambda, so a missing input is reported and the loops go on to
    // the next name.
    const auto recorded = [&](const char* name)
    {
        SCOPED_TRACE(name);
        const auto found = channels.find(name);
        ASSERT_NE(found, channels.end());
        EXPECT_GT(found->second.GetSampleRate(), 0); // switched on
    };
    for (const char* name : {"F3", "F4", "C3", "C4", "O1", "O2", "M1", "M2", "E1", "E2"})
        recorded(name);
    for (const char* name : {"Chin1", "Chin2", "ECG1", "Leg L", "Leg R", "Airflow", "Nasal Pressure"})
        recorded(name);
    for (const char* name : {"Thorax", "Abdomen", "SpO2", "Position"})
        recorded(name);
    for (const char* name : {"C3", "E1", "Chin1", "ECG1"})
        EXPECT_EQ(channels.at(name).GetUnit(), "V") << name;
    const CChannelInfo& spo2 = channels.at("SpO2");
    EXPECT_EQ(spo2.GetType(), kChannelTypeLinear);
    EXPECT_EQ(spo2.GetUnit(), "%");
    // Checks only that the limits are the right way round, not their values.
    EXPECT_LT(spo2.GetLower(), spo2.GetUpper());
    const CChannelInfo& position = channels.at("Position");
    ASSERT_EQ(position.GetType(), kChannelTypeStepped);
    std::vector<std::string> steps;
    for (std::int32_t k = 0; k < position.GetStepCount(); ++k)
        steps.push_back(position.GetStepName(k));
    EXPECT_THAT(steps, ::testing::Contains("Supine"));
    // Spare inputs start switched off.
    EXPECT_EQ(channels.at("Spare 1").GetSampleRate(), 0);
}

// The cases build on one another: they share one channel and run in table order. The reading
// afterwards shows that accepted values stuck and that refused ones changed nothing.
TEST(SimDevice, ChannelSettingsAreWrittenWhenOfferedAndRefusedOtherwise)
{
    ComPtr<CSimDevice> device = MakeComObject<CSimDevice>(PsgDeviceModel());
    ComPtr<IQvDeviceChannel> c3 = ChannelOf(device.Get(), IndexOf(PsgDeviceModel(), "C3"));
    struct Case
    {
        const char* what;
        // Held as a function so that the call is made in the loop below, not while the table is
        // being built.
        std::function<HRESULT()> set;
        HRESULT expected;
    };
    // Order counts for the steps: three are set first, eleven are then refused and leave the three
    // in place, so index 2 is the last valid step and index 3 lies beyond them.
    const Case cases[] = {
        {"offered rate", [&] { return c3->SetSampleRate(500); }, S_OK},
        {"rate not offered", [&] { return c3->SetSampleRate(256); }, E_INVALIDARG},
        {"offered range", [&] { return c3->SetRange(0.002f); }, S_OK},
        {"range not offered", [&] { return c3->SetRange(0.003f); }, E_INVALIDARG},
        {"offered filter", [&] { return c3->SetHighPassFilter(0.5f); }, S_OK},
        {"filter not offered", [&] { return c3->SetHighPassFilter(0.7f); }, E_INVALIDARG},
        {"linear type", [&] { return c3->SetType(1); }, S_OK},
        {"unknown type", [&] { return c3->SetType(7); }, E_INVALIDARG},
        {"name", [&] { return c3->SetName("C3-M2"); }, S_OK},
        {"steps", [&] { return c3->SetStepCount(3); }, S_OK},
        {"too many steps", [&] { return c3->SetStepCount(11); }, E_INVALIDARG},
        {"step name", [&] { return c3->SetStepName(2, "High"); }, S_OK},
        {"step name beyond the steps", [&] { return c3->SetStepName(3, "x"); }, E_INVALIDARG},
        {"calibration text",
         [&] { return c3->SetCalibrationXml("<CALIBRATION><TYPE>1</TYPE></CALIBRATION>"); }, S_OK},
        {"text that is no calibration", [&] { return c3->SetCalibrationXml("<POINTS/>"); }, E_INVALIDARG},
        {"text that is no XML", [&] { return c3->SetCalibrationXml("<CALIBRATION>"); }, E_INVALIDARG},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.set(), c.expected) << c.what;

    const CChannelInfo read(c3.Get(), 2);
    // The refused 256 came after the accepted 500, so 500 here shows that a refusal keeps the
    // earlier value. The range and the filter are checked the same way.
    EXPECT_EQ(read.GetSampleRate(), 500);
    EXPECT_EQ(read.GetRange(), 0.002f);
    EXPECT_EQ(read.GetHighPassFilter(), 0.5f);
    EXPECT_EQ(read.GetName(), "C3-M2");
    BSTR text;
    ASSERT_EQ(c3->GetCalibrationXml(&text), S_OK);
    EXPECT_EQ(text, "<CALIBRATION><TYPE>1</TYPE></CALIBRATION>"); // refused texts left it alone
    // The channel was linear until now, and a record carries steps only for a stepped channel, so
    // the type is changed and a new record read.
    ASSERT_EQ(c3->SetType(2), S_OK);
    const CChannelInfo stepped(c3.Get(), 2);
    // A step that was given no name answers with a default that counts from 1, while the index
    // counts from 0.
    EXPECT_EQ(stepped.GetStepName(0), "Step 1");
    EXPECT_EQ(stepped.GetStepName(2), "High");
    EXPECT_EQ(c3->SetCalibrationXml(""), S_OK); // deletes the override
    ASSERT_EQ(c3->GetCalibrationXml(&text), S_OK);
    EXPECT_EQ(text, "");
}

// Checks the block layout for several block rates, with the spare input off and on. An input that
// is off has rate 0 and adds no words.
TEST(SimDevice, BlockLengthIsOnePlusEachActiveInputsSamplesPerBlock)
{
    struct Case
    {
        std::int32_t blocksPerSecond;
        std::int32_t spareRate; // Spare 1: off, or switched on
    };
    for (const Case c : {Case{10, 0}, Case{10, 50}, Case{8, 10}, Case{25, 200}})
    {
        SCOPED_TRACE(c.blocksPerSecond);
        ManualDevice sim(PsgDeviceModel());
        // Set before ConfigurationDone, as are the channel rates, so that the applied
        // configuration contains them.
        ASSERT_EQ(sim.device->SetBlocksPerSecond(c.blocksPerSecond), S_OK);
        if (c.spareRate)
        {
            ComPtr<IQvDeviceChannel> spare =
                ChannelOf(sim.device.Get(), IndexOf(PsgDeviceModel(), "Spare 1"));
            ASSERT_EQ(spare->SetSampleRate(c.spareRate), S_OK);
        }
        // The clock still moves on by a second here; the check after the configuration shows that
        // this second is not made up for later.
        EXPECT_TRUE(sim.Run(1000).empty()); // nothing before a configuration is applied
        ASSERT_EQ(sim.device->ConfigurationDone(kConfigurationApplied), S_OK);
        std::int32_t bps = 0;
        ASSERT_EQ(sim.device->GetBlocksPerSecond(&bps), S_OK);
        EXPECT_EQ(bps, c.blocksPerSecond);

        // Starts at one for the sequence number.
        std::size_t expected = 1;
        std::int32_t count = 0;
        ASSERT_EQ(sim.device->GetChannelCount(&count), S_OK);
        // The rates are read back after the configuration was applied, and the division drops any
        // remainder: a rate of 50 at 10 blocks a second adds 5 words, and one that reads 10 at 8
        // blocks a second adds 1.
        for (std::int32_t i = 0; i < count; ++i)
            expected += static_cast<std::size_t>(
                CChannelInfo(ChannelOf(sim.device.Get(), i).Get(), i).GetSampleRate() / c.blocksPerSecond);
        // A further second gives exactly one second's blocks, numbered from 0, so both the time
        // base and the numbering begin with the configuration.
        const auto blocks = sim.Run(1000);
        ASSERT_EQ(blocks.size(), static_cast<std::size_t>(c.blocksPerSecond));
        for (std::size_t b = 0; b < blocks.size(); ++b)
        {
            EXPECT_EQ(blocks[b].size(), expected);
            EXPECT_EQ(blocks[b][0], static_cast<std::int32_t>(b)); // consecutive sequence numbers
        }
    }
}

// The numbers run on through the whole test, so each expectation depends on the steps before it.
TEST(SimDevice, InjectedGapSlowRateAndFullBufferShowInTheSequenceNumbers)
{
    ManualDevice sim(HstDeviceModel());
    ASSERT_EQ(sim.device->ConfigurationDone(kConfigurationApplied), S_OK);
    // Lets the time pass and returns only the sequence number of each block received.
    auto sequences = [&](std::int64_t ms)
    {
        std::vector<std::int32_t> numbers;
        for (const auto& block : sim.Run(ms))
            numbers.push_back(block[0]);
        return numbers;
    };
    // At the default ten blocks a second, 200 ms bring two blocks.
    EXPECT_THAT(sequences(200), ElementsAre(0, 1));
    sim.device->InjectSequenceGap(3);
    // The next number would have been 2; a gap of 3 skips 2, 3 and 4, so the blocks carry 5 and 6.
    EXPECT_THAT(sequences(200), ElementsAre(5, 6));
    sim.device->SetRateFactor(0.5);
    // At half rate a second brings five blocks instead of ten, numbered 7 to 11, which leaves 12
    // as the next number.
    EXPECT_EQ(sequences(1000).size(), 5u);
    sim.device->SetRateFactor(1.0);
    // Twenty seconds unread: the device keeps its last ten seconds, the older blocks are lost.
    const std::vector<std::int32_t> late = sequences(20000);
    // Twenty seconds make 200 blocks, numbered 12 to 211, of which the buffer holds the newest
    // 100.
    ASSERT_EQ(late.size(), static_cast<std::size_t>(CSimDevice::kBufferSeconds * 10));
    // The first 100 of them, 12 to 111, were dropped, so reading starts at 112 and ends at 211.
    // Lost blocks keep their numbers, which is how a reader notices the loss.
    EXPECT_EQ(late.front(), 12 + 100);
    EXPECT_EQ(late.back(), 12 + 199);
}

// Checks the signals by coarse features such as rates and limits, so the exact wave shapes may
// change without breaking the test.
TEST(SimDevice, SignalsLookLikeASleepingPatient)
{
    const SimDeviceModel& model = PsgDeviceModel();
    ManualDevice sim(model);
    ASSERT_EQ(sim.device->ConfigurationDone(kConfigurationApplied), S_OK);
    const auto blocks = sim.Run(10000);
    ASSERT_EQ(blocks.size(), 100u);
    // Word position of each input's first sample.
    std::vector<std::size_t> slot(model.inputs.size());
    std::vector<std::int32_t> words(model.inputs.size());
    // Word 0 is the sequence number. Each input follows the one before it: if the first has 200
    // samples a second, it fills words 1 to 20 and the second starts at 21.
    std::size_t next = 1;
    for (std::size_t i = 0; i < model.inputs.size(); ++i)
    {
        // Reads the rate from the live channel, so an input that is off gets 0 words and does not
        // shift those after it.
        words[i] =
            CChannelInfo(ChannelOf(sim.device.Get(), static_cast<std::int32_t>(i)).Get(), 0).GetSampleRate() /
            CSimDevice::kDefaultBlocksPerSecond;
        slot[i] = next;
        next += static_cast<std::size_t>(words[i]);
    }
    // Joins one input's samples across all blocks, in block order, into one continuous signal.
    auto series = [&](const char* name)
    {
        const auto i = static_cast<std::size_t>(IndexOf(model, name));
        std::vector<float> values;
        for (const auto& block : blocks)
            for (std::int32_t k = 0; k < words[i]; ++k)
                values.push_back(SampleAt(block, slot[i] + static_cast<std::size_t>(k)));
        return values;
    };
    // Heart beats at about 62 a minute: ten R peaks in ten seconds.
    const std::vector<float> ecg = series("ECG1");
    int peaks = 0;
    // Counts only the step from at or below 0.5 mV to above it, so a peak that stays above the
    // threshold for several samples counts once.
    for (std::size_t n = 1; n < ecg.size(); ++n)
        peaks += ecg[n] > 0.5e-3f && ecg[n - 1] <= 0.5e-3f;
    // 62 beats a minute are 10.3 in ten seconds, so 10 or 11 peaks fit, depending on where the
    // first one falls.
    EXPECT_GE(peaks, 10);
    EXPECT_LE(peaks, 11);
    // Breathing at 15 a minute: two or three breaths in ten seconds.
    const std::vector<float> thorax = series("Thorax");
    int breaths = 0;
    // An upward zero crossing marks a breath; 15 a minute are 2.5 in ten seconds, hence two or
    // three.
    for (std::size_t n = 1; n < thorax.size(); ++n)
        breaths += thorax[n] > 0.0f && thorax[n - 1] <= 0.0f;
    EXPECT_GE(breaths, 2);
    EXPECT_LE(breaths, 3);
    for (float v : series("SpO2"))
        ASSERT_TRUE(v >= 95.0f && v <= 97.0f) << v;
    for (float v : series("C3"))
        ASSERT_LE(std::abs(v), 0.0005f);
    // A stepped input sends its step's index as a float, counted from 0, so 2 is the third step.
    for (float v : series("Position"))
        ASSERT_EQ(v, 2.0f); // supine for the first twenty minutes
}

// Runs the device's real timer thread against a manual clock: the thread ticks by itself, but data
// comes due only as the test advances the clock.
TEST(SimDevice, EventsArriveOnlyOnTheThreadThatAdvisedTheSink)
{
    // Opened before the sink is connected, because the connection must find a message queue on
    // this thread to deliver through.
    ComApartment apartment(ApartmentKind::Queue);
    Dispatcher& dispatcher = *CurrentDispatcher();
    auto clock = std::make_shared<ManualSimClock>();
    ComPtr<CSimDevice> device = MakeComObject<CSimDevice>(PsgDeviceModel());
    device->SetClock(clock);
    device->SetBlocksPerSecond(100); // the timer thread then ticks every 5 ms
    ComPtr<RecordingSink> sink = MakeComObject<RecordingSink>();
    // A plain counter is enough, as the hook must run on this thread; a call from the timer thread
    // would be the very failure tested for.
    std::size_t blocks = 0;
    // Set before Connect, since connecting leads to the first event and without the hook's answer
    // to it no data would follow.
    sink->m_onEvent = [&](std::int32_t code)
    {
        // As the data thread does: apply the configuration on event 1, take the blocks on event 2.
        if (code == DEVEVT_CHANNELS_READY)
            device->ConfigurationDone(kConfigurationApplied);
        else if (code == DEVEVT_DATA)
            blocks += TakeBlocks(device.Get()).size();
    };
    ASSERT_EQ(Connect(device.Get(), sink.Get()), S_OK);

    // Only a run that would hang meets the deadline, also under the thread sanitizer on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (blocks < 3 && std::chrono::steady_clock::now() < deadline)
    {
        // 10 ms are one block at 100 blocks a second.
        clock->Advance(10);
        // Real time for the timer thread to notice that the clock has moved.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The queued events reach the sink inside this loop, which ends when the queue is empty.
        while (dispatcher.PeekMessage(nullptr))
        {
        }
    }
    EXPECT_GE(blocks, 3u);
    const auto events = sink->Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().code, DEVEVT_CHANNELS_READY);
    for (const auto& event : events)
        EXPECT_EQ(event.thread, std::this_thread::get_id()) << "event " << event.code;
    // Stops the ticking before the locals that the hook refers to go out of scope.
    device->SetTimerThread(false);
}

TEST(SimDevice, EventsFiredFromAnotherThreadWaitForTheAdvisingThread)
{
    ComApartment apartment(ApartmentKind::Queue);
    ManualDevice sim(PsgDeviceModel());
    ComPtr<RecordingSink> sink = MakeComObject<RecordingSink>();
    ASSERT_EQ(Connect(sim.device.Get(), sink.Get()), S_OK);
    ASSERT_EQ(sim.device->ConfigurationDone(kConfigurationApplied), S_OK);
    // 100 ms make one block due, which accounts for the single data event below.
    sim.clock->Advance(100);
    // Asks the device to raise event 14 with the value 7; like the data event, it comes with the
    // next Pump.
    ASSERT_EQ(sim.device->SendText("EVENT 14 7"), S_OK);
    // Joined before the check, so an empty list means that the events were queued and not merely
    // that the thread had yet to run.
    std::thread([&] { sim.device->Pump(); }).join();
    EXPECT_TRUE(sink->Events().empty()); // queued, not called on the pumping thread
    while (CurrentDispatcher()->PeekMessage(nullptr))
    {
    }
    // Queued events keep the order in which they were raised.
    EXPECT_THAT(sink->Codes(), ElementsAre(DEVEVT_CHANNELS_READY, DEVEVT_DATA, DEVEVT_NOTIFY_14));
    EXPECT_EQ(sink->Events().back().value, 7);
    for (const auto& event : sink->Events())
        EXPECT_EQ(event.thread, std::this_thread::get_id());
}

TEST(SimDevice, PropertiesAnswerWithTheirVariantTypes)
{
    ManualDevice sim(HstDeviceModel());
    // The device took its clock at 0, so it is five seconds old before the first property is read.
    sim.clock->Set(5000);
    auto get = [&](const char* name)
    {
        Variant value;
        EXPECT_EQ(sim.device->GetProperty(name, &value), S_OK) << name;
        return value;
    };
    EXPECT_EQ(get(kDevicePropDriverName), Variant("Tolvane Simulated HST Driver"));
    EXPECT_EQ(get(kDevicePropDeviceName).Type(), VT_BSTR);
    EXPECT_EQ(get(kDevicePropDelay), Variant(std::int32_t{100}));
    EXPECT_EQ(get(kDevicePropFlashInserted), Variant::Bool(true));
    EXPECT_EQ(get(kDevicePropHasTimeSync), Variant::Bool(true));
    EXPECT_EQ(get(kDevicePropAmbuRecording), Variant::Bool(false));
    EXPECT_EQ(get(kDevicePropAmbuRecordDuration), Variant(0.0));

    struct Write
    {
        const char* name;
        Variant value;
        HRESULT expected;
    };
    // Types are matched strictly, with no conversion: an integer is refused for a flag, and a
    // double for a threshold held as float. The first entry also starts the ambulatory recording
    // whose length is checked below.
    const Write writes[] = {
        {kDevicePropAmbulatory, Variant::Bool(true), S_OK},
        {kDevicePropAmbulatory, Variant(std::int32_t{1}), DISP_E_TYPEMISMATCH},
        {kDevicePropCalSignal, Variant::Bool(true), E_NOTIMPL}, // the recorder has no calibration signal
        {kDevicePropCustomSettings, Variant("gain=2"), S_OK},
        {kDevicePropImpedanceThreshold, Variant(5000.0f), S_OK},
        {kDevicePropImpedanceThreshold, Variant(5000.0), DISP_E_TYPEMISMATCH},
        {kDevicePropTimeSync, Variant(), S_OK},
        {"NoSuchProperty", Variant::Bool(true), DISP_E_UNKNOWNNAME},
    };
    // Copied from the table because SetProperty takes a pointer to a value that is not const.
    for (Write w : writes)
        EXPECT_EQ(sim.device->SetProperty(w.name, &w.value), w.expected) << w.name;
    // This property accepts a write without any value.
    EXPECT_EQ(sim.device->SetProperty(kDevicePropDisableRadio, nullptr), S_OK);

    sim.clock->Advance(2500);
    // The recording started with the write at 5000 ms and the clock is now at 7500, hence a
    // duration of 2.5 s.
    EXPECT_EQ(get(kDevicePropStudyExists), Variant::Bool(true));
    EXPECT_EQ(get(kDevicePropAmbuRecordDuration), Variant(2.5));
    EXPECT_EQ(get(kDevicePropCustomSettings), Variant("gain=2"));
    const Variant sync = get(kDevicePropTimeSync);
    ASSERT_EQ(sync.Type(), VT_ARRAY | VT_I4);
    // Computer tick, then device time since the device took its clock (at 0): 7.5 s.
    EXPECT_THAT(TakeWords(sync.ArrayValue()->Copy()), ElementsAre(7500, 7, 500000000));

    ComPtr<RecordingSink> sink = MakeComObject<RecordingSink>();
    ASSERT_EQ(Connect(sim.device.Get(), sink.Get()), S_OK);
    // The time sync was requested before the sink was connected, yet its event still comes with
    // this Pump, after the one for the channels.
    sim.device->Pump();
    EXPECT_THAT(sink->Codes(), ElementsAre(DEVEVT_CHANNELS_READY, DEVEVT_TIME_SYNC));
}

// A reading is the sensor's voltage, not the value in the channel's unit, and it needs a channel
// chosen by CalibrateChannel first.
TEST(SimDevice, CalibrationSignalAndReadingsFollowTheRequests)
{
    const SimDeviceModel& model = PsgDeviceModel();
    ManualDevice sim(model);
    float reading = 0.0f;
    EXPECT_EQ(sim.device->GetCalibrationValue(&reading), E_UNEXPECTED); // nothing calibrating yet
    EXPECT_EQ(sim.device->CalibrateChannel(99), E_INVALIDARG);
    ASSERT_EQ(sim.device->CalibrateChannel(IndexOf(model, "SpO2")), S_OK);
    ASSERT_EQ(sim.device->GetCalibrationValue(&reading), S_OK);
    // The tolerance spans 0.95 to 0.97 V with a little room for rounding.
    EXPECT_NEAR(reading, 0.96f, 0.011f); // 95-97 % on a 0-1 V sensor
    ASSERT_EQ(sim.device->CalibrateChannel(IndexOf(model, "Position")), S_OK);
    ASSERT_EQ(sim.device->GetCalibrationValue(&reading), S_OK);
    // The steps lie 0.8 V apart from 0.5 V upwards, so step index 2 reads 2.1 V.
    EXPECT_FLOAT_EQ(reading, 0.5f + 0.8f * 2); // supine, the third step

    // Switched on before the configuration, so that the very first block already carries the
    // signal.
    Variant on = Variant::Bool(true);
    ASSERT_EQ(sim.device->SetProperty(kDevicePropCalSignal, &on), S_OK);
    ASSERT_EQ(sim.device->ConfigurationDone(kConfigurationApplied), S_OK);
    const auto blocks = sim.Run(1000);
    ASSERT_FALSE(blocks.empty());
    // F3 is the first input: a square wave of a quarter of its 200 uV range.
    EXPECT_FLOAT_EQ(SampleAt(blocks[0], 1), 0.00005f);
    // Block 7 starts 0.7 s in, when the wave is in its negative half; block 0 lies in the positive
    // one.
    EXPECT_FLOAT_EQ(SampleAt(blocks[7], 1), -0.00005f);
}

TEST(SimDevice, ImpedancesComeOnRequestWithOneValuePerInput)
{
    const SimDeviceModel& model = PsgDeviceModel();
    ManualDevice sim(model);
    ComPtr<RecordingSink> sink = MakeComObject<RecordingSink>();
    ASSERT_EQ(Connect(sim.device.Get(), sink.Get()), S_OK);
    // Starts as a pointer that is not null, so finding null below proves that the call wrote its
    // result.
    SafeArray* array = reinterpret_cast<SafeArray*>(1);
    ASSERT_EQ(sim.device->GetImpedances(&array), S_OK);
    EXPECT_EQ(array, nullptr); // nothing measured yet

    // Unknown text is refused outright and must leave no event behind.
    EXPECT_EQ(sim.device->SendText("CHECK"), E_INVALIDARG);
    ASSERT_EQ(sim.device->SendText("impedance"), S_OK);
    // The request only arranges the measurement; Pump takes it and raises the event. No messages
    // are drained in this test: the sink is expected to hold the events as soon as Pump returns.
    sim.device->Pump();
    EXPECT_THAT(sink->Codes(), ElementsAre(DEVEVT_CHANNELS_READY, DEVEVT_IMPEDANCE));
    ASSERT_EQ(sim.device->GetImpedances(&array), S_OK);
    ASSERT_NE(array, nullptr);
    // Checked before the elements are copied into floats.
    EXPECT_EQ(array->ElementType(), VT_R4);
    ASSERT_EQ(array->ElementCount(), model.inputs.size());
    for (std::size_t i = 0; i < model.inputs.size(); ++i)
    {
        float ohms = 0.0f;
        array->GetElement({static_cast<long>(i)}, &ohms);
        // Every input has its place in the array, so positions match channel indexes; -1 marks an
        // input that cannot be measured.
        if (model.inputs[i].impedance)
            EXPECT_GT(ohms, 0.0f) << model.inputs[i].name;
        else
            EXPECT_EQ(ohms, -1.0f) << model.inputs[i].name;
    }
    // The caller owns the array it was handed.
    SafeArray::Destroy(array);
    ASSERT_EQ(sim.device->GetImpedances(&array), S_OK);
    EXPECT_EQ(array, nullptr); // each reading is handed out once

    // The option flag is the impedance-check mode: a reading at once, then one a second.
    EXPECT_EQ(sim.device->SetOptionFlag(2), E_INVALIDARG);
    ASSERT_EQ(sim.device->SetOptionFlag(1), S_OK);
    sim.device->Pump();
    // Only half a second has passed since the reading, so the Pump that follows must raise
    // nothing.
    sim.clock->Advance(500);
    sim.device->Pump();
    sim.clock->Advance(500);
    sim.device->Pump();
    // The list still holds the earlier events: one impedance event from the text request, one as
    // the mode began and one a full second later.
    EXPECT_THAT(sink->Codes(),
                ElementsAre(DEVEVT_CHANNELS_READY, DEVEVT_IMPEDANCE, DEVEVT_IMPEDANCE, DEVEVT_IMPEDANCE));
}

TEST(SimDevice, ArrangedFailuresHitTheNamedCallsOnly)
{
    ManualDevice sim(PsgDeviceModel());
    // The last argument is the number of calls that fail: 1 spoils the next call only, -1 every
    // one.
    sim.device->FailCall("GetCapabilities", E_FAIL, 1);
    // The prefix addresses the method of the channel objects; the device hands out the channel
    // only after this.
    sim.device->FailCall("Channel.GetSampleRate", E_UNEXPECTED, -1);
    sim.device->FailCall("Advise", CONNECT_E_CANNOTCONNECT, 1);
    BSTR text;
    EXPECT_EQ(sim.device->GetCapabilities(&text), E_FAIL);
    EXPECT_EQ(sim.device->GetCapabilities(&text), S_OK);
    std::int32_t rate = 0;
    ComPtr<IQvDeviceChannel> channel = ChannelOf(sim.device.Get(), 0);
    EXPECT_EQ(channel->GetSampleRate(&rate), E_UNEXPECTED);
    EXPECT_EQ(channel->GetSampleRate(&rate), E_UNEXPECTED);
    // The record reads the rate while it is being built, so a refused call surfaces as an
    // exception and not as a half-filled record.
    EXPECT_THROW(CChannelInfo(channel.Get(), 0), ComError);
    BSTR name;
    // Other methods of the same channel still answer.
    EXPECT_EQ(channel->GetName(&name), S_OK);
    ComPtr<RecordingSink> sink = MakeComObject<RecordingSink>();
    EXPECT_EQ(Connect(sim.device.Get(), sink.Get()), CONNECT_E_CANNOTCONNECT);
    sim.device->Pump();
    EXPECT_TRUE(sink->Events().empty()); // no connection, no event
    EXPECT_EQ(sim.device->GetChannelCount(nullptr), E_POINTER);
}

TEST(SimDevice, ModuleRegistersBothDevicesAsDeviceDrivers)
{
    // Counted outside the inner block, so the registry and every object made from it are gone when
    // the count is compared.
    const long before = LiveComObjectCount();
    {
        ClassRegistry registry;
        std::string error;
        ASSERT_TRUE(registry.LoadModule(TOLVANE_SIMDEVICE_MODULE, &error)) << error;
        std::vector<std::string> progIds;
        for (const ClassDescription& driver : registry.ClassesOfCategory(CATID_DeviceDrivers))
        {
            progIds.push_back(driver.progId);
            EXPECT_FALSE(driver.displayName.empty());
        }
        // The order is part of the check: the PSG driver is listed before the HST one.
        EXPECT_THAT(progIds, ElementsAre(kSimulatedPsgProgId, kSimulatedHstProgId));

        for (const SimDeviceModel* model : {&PsgDeviceModel(), &HstDeviceModel()})
        {
            ComPtr<IQvDevice> device;
            ASSERT_EQ(registry.CreateInstance(model->progId, &device), S_OK);
            std::int32_t count = 0;
            ASSERT_EQ(device->GetChannelCount(&count), S_OK);
            EXPECT_EQ(count, static_cast<std::int32_t>(model->inputs.size()));
            // The device identifier a configuration records is the ProgID, so each device knows its own.
            BSTR text;
            ASSERT_EQ(device->GetCapabilities(&text), S_OK);
            XmlDocument document;
            ASSERT_TRUE(document.LoadXml(text));
            EXPECT_EQ(document.SelectSingleNode("./PSGCAPABILITIES/ID").Text(), model->progId);
            // A device made through the registry must offer the simulation's control interface
            // too, or a caller holding only IQvDevice could not steer it.
            EXPECT_TRUE(QueryAs<ISimDeviceControl>(device.Get()));
        }
        EXPECT_EQ(RegisterSimDeviceClasses(&registry), E_INVALIDARG); // ProgIDs already taken
    }
    EXPECT_EQ(LiveComObjectCount(), before);
}

TEST(SimDevice, ReleasingAConnectedDeviceStopsItsThreadAndFreesEverything)
{
    ComApartment apartment(ApartmentKind::Queue);
    // Counted once the apartment exists, so that anything it creates itself does not disturb the
    // comparison.
    const long before = LiveComObjectCount();
    {
        ComPtr<IQvDevice> device = MakeComObject<CSimDevice>(PsgDeviceModel());
        ComPtr<RecordingSink> sink = MakeComObject<RecordingSink>();
        ASSERT_EQ(Connect(device.Get(), sink.Get()), S_OK);
        ASSERT_EQ(device->ConfigurationDone(kConfigurationApplied), S_OK);
        // Gives the timer thread, left on here, time to run, so the device is released while its
        // thread is active.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Events that were queued but not delivered may still hold objects, so the queue is emptied
    // before counting.
    while (CurrentDispatcher()->PeekMessage(nullptr))
    {
    }
    EXPECT_EQ(LiveComObjectCount(), before);
}
} // namespace

namespace
{
// The word of the input's first sample in a block of the device's starting layout.
std::size_t FirstWordOf(const SimDeviceModel& model, const std::string& name)
{
    // Skips the sequence number and adds up the words of the inputs before the named one. An input
    // starts on its first offered rate, so this holds only while rates and blocks per second are
    // unchanged. The name must be one of the model's, as the loop ends only when it is found.
    std::size_t word = 1;
    for (std::size_t i = 0; model.inputs[i].name != name; ++i)
        word += static_cast<std::size_t>(model.inputs[i].sampleRates.front() / CSimDevice::kDefaultBlocksPerSecond);
    return word;
}
} // namespace

TEST(SimDevice, OverridesAreKeptInTheDataHomeAndADamagedFileIsReportedNotFatal)
{
    // Set up before the path is formed, so that the file lands in the temporary home.
    TempHome home;
    const SimDeviceModel& model = PsgDeviceModel();
    const std::string path = CSimCalibrationStore::PathFor(model);
    // rfind from position 0 matches only at the start, so this checks that the path lies inside
    // the data folder.
    ASSERT_EQ(path.rfind(UserDataFolder(), 0), 0u) << path;
    ASSERT_TRUE(CreateFolders(path.substr(0, path.rfind('/'))));
    // The text breaks off inside an element, as a file cut short would.
    ASSERT_TRUE(WriteFileAtomic(path, "<SIMCALIBRATIONS><INPUT><ID>23"));

    // Capturing starts before the device is built, since building it reads the file and gives the
    // warning.
    LogCapture log;
    ManualDevice first(model);
    // One warning, naming the damage and the file.
    ASSERT_EQ(LogCapture::Count(QtWarningMsg, ""), 1);
    // The total is one, so this count and the next must both refer to that same message.
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, "damaged"), 1);
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, path), 1);
    const std::int32_t spo2 = IndexOf(model, "SpO2");
    ComPtr<IQvDeviceChannel> channel = ChannelOf(first.device.Get(), spo2);
    // Filled beforehand, so an empty text below shows that the call cleared it.
    BSTR text = "left over";
    ASSERT_EQ(channel->GetCalibrationXml(&text), S_OK);
    EXPECT_EQ(text, "");

    // A sensor reading of 0 V is 0 %, 1 V is 50 %: saturations of 95-97 % read 0.95-0.97 V and so
    // show as 47.5-48.5 %.
    const std::string halved = "<CALIBRATION><CHANNEL>" + std::to_string(spo2) +
                               "</CHANNEL><TYPE>1</TYPE><ORDER>1</ORDER><RANGE>100.000000</RANGE><POINTS>"
                               "<POINT><VALUE>0.00</VALUE><RAW>0.00</RAW></POINT><POINT><VALUE>50.00</VALUE>"
                               "<RAW>1.00</RAW></POINT></POINTS></CALIBRATION>";
    // Also saves the override, which puts a whole file in place of the damaged one.
    ASSERT_EQ(channel->SetCalibrationXml(halved), S_OK);
    ASSERT_EQ(first.device->ConfigurationDone(kConfigurationApplied), S_OK);
    const auto blocks = first.Run(1000);
    ASSERT_FALSE(blocks.empty());
    for (const auto& block : blocks)
    {
        // Looks at the first SpO2 sample of each block only.
        const float value = SampleAt(block, FirstWordOf(model, "SpO2"));
        ASSERT_TRUE(value >= 47.5f && value <= 48.5f) << value;
    }

    // The damaged file was replaced: the next device of the model has the override, and applies it.
    ManualDevice second(model);
    // Reads the text from a device that was not given it, so it can only have come from the file.
    ASSERT_EQ(ChannelOf(second.device.Get(), spo2)->GetCalibrationXml(&text), S_OK);
    EXPECT_EQ(text, halved);
    ASSERT_EQ(second.device->ConfigurationDone(kConfigurationApplied), S_OK);
    const auto later = second.Run(1000);
    ASSERT_FALSE(later.empty());
    // Without the override the value would be 95 to 97, so anything below 50 shows that it was
    // applied.
    EXPECT_LT(SampleAt(later.back(), FirstWordOf(model, "SpO2")), 50.0f);
    // Still only the first warning: the second device read the replaced file without complaint.
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, ""), 1);

    // An override the device cannot keep is refused, and the one it has stays.
    ASSERT_TRUE(::rename(path.c_str(), (path + ".kept").c_str()) == 0);
    // A folder now stands where the file belongs, so saving cannot put a file there.
    ASSERT_TRUE(CreateFolders(path));
    // An empty text would delete the override, but that change cannot be saved either, so it fails
    // as a whole.
    EXPECT_EQ(ChannelOf(second.device.Get(), spo2)->SetCalibrationXml(""), E_FAIL);
    ASSERT_EQ(ChannelOf(second.device.Get(), spo2)->GetCalibrationXml(&text), S_OK);
    EXPECT_EQ(text, halved);
}
