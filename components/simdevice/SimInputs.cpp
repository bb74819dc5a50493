/*
 * Describes the inputs of the two simulated models and writes a model's channel list as XML. Small
 * builders each fill in one kind of input, and the two Make functions put them in order; that
 * order gives each input its index, which is also its ID in the XML. Each model is built on first
 * use and then stays unchanged at one address, since devices, channels and factories keep
 * references to it. The first use must come after the lists below are initialised, so not from
 * another file's static initialiser.
 */
#include "components/simdevice/SimInputs.h"

#include "platform/TextUtil.h"

namespace
{
// Offered lists of the amplifier's inputs; all rates are whole multiples of the default ten blocks per
// second, so every sample of a block belongs to it. An input starts with the first rate, range and filter
// it offers, as a configuration saved without edits records them.
const std::vector<std::int32_t> kExgRates = {100, 200, 500, 1000};
// Ranges are in the input's unit, volts here: 0.0002 is 200 microvolts.
const std::vector<double> kEegRanges = {0.0002, 0.0005, 0.001, 0.002};
const std::vector<double> kEegFilters = {0.0, 0.1, 0.3, 0.5, 1.0};
const std::vector<double> kEmgRanges = {0.0002, 0.0005, 0.001};
const std::vector<double> kEmgFilters = {1.0, 5.0, 10.0};
const std::vector<double> kEcgRanges = {0.002, 0.005, 0.01};
const std::vector<double> kEcgFilters = {0.1, 0.3, 1.0};
// At ten blocks per second, 10 is the lowest rate that still puts a sample in every block; 50
// gives five per block.
const std::vector<std::int32_t> kDcRates = {10, 50, 100, 200};
const std::vector<double> kDcRanges = {0.1, 0.5, 1.0, 2.5, 5.0};
const std::vector<double> kDcFilters = {0.0, 0.01, 0.05, 0.1};
const std::vector<std::int32_t> kSnoreRates = {200, 500, 1000};
const std::vector<double> kSnoreRanges = {0.01, 0.05, 0.1};
const std::vector<double> kSnoreFilters = {10.0, 20.0, 50.0};
// The order carries meaning, because a sample gives a step's position in this list; moving a name
// changes what recorded samples say.
const std::vector<std::string> kPositionSteps = {"Right", "Left", "Supine", "Prone", "Upright"};
const std::vector<std::string> kLightSteps = {"Off", "On"};

// The lists are taken by value, so each input owns a copy and the shared constants stay untouched.
// Type and limits keep the defaults of SimInputSpec.
SimInputSpec Voltage(std::string name, SimSignalKind kind, std::vector<std::int32_t> rates,
                     std::vector<double> ranges, std::vector<double> filters, bool impedance)
{
    SimInputSpec input;
    input.name = std::move(name);
    input.kind = kind;
    input.unit = "V";
    input.sampleRates = std::move(rates);
    input.ranges = std::move(ranges);
    input.highPassFilters = std::move(filters);
    input.impedance = impedance;
    return input;
}

SimInputSpec Eeg(std::string name)
{
    return Voltage(std::move(name), SimSignalKind::Eeg, kExgRates, kEegRanges, kEegFilters, true);
}

// An input the device calibrates itself: a value between its limits, in its own unit.
SimInputSpec Linear(std::string name, SimSignalKind kind, std::string unit, std::vector<std::int32_t> rates,
                    double range, double upper, double lower)
{
    SimInputSpec input;
    input.name = std::move(name);
    input.kind = kind;
    input.type = 1;
    input.unit = std::move(unit);
    input.sampleRates = std::move(rates);
    // With a single range and a single filter on offer, SetRange and SetHighPassFilter accept just
    // these values.
    input.ranges = {range};
    input.highPassFilters = {0.0};
    input.upper = upper;
    input.lower = lower;
    return input;
}

// A sensor whose reading is one of its named steps; the samples are the step's position.
SimInputSpec Stepped(std::string name, SimSignalKind kind, std::vector<std::string> steps)
{
    SimInputSpec input;
    input.name = std::move(name);
    input.kind = kind;
    input.type = 2;
    // One rate only: at the default ten blocks per second each block carries exactly one sample of
    // the sensor.
    input.sampleRates = {10};
    input.ranges = {5.0};
    input.highPassFilters = {0.0};
    input.steps = std::move(steps);
    return input;
}

// A DC input the user may calibrate as linear; the limits are the usual span of what is attached.
SimInputSpec Cpap(std::string name, SimSignalKind kind, double upper, double lower)
{
    // It starts as a voltage input with unit V. The limits added below become the channel's
    // starting upper and lower values.
    SimInputSpec input =
        Voltage(std::move(name), kind, {10, 50, 100}, {1.0, 2.5, 5.0}, {0.0}, false);
    input.upper = upper;
    input.lower = lower;
    return input;
}

SimDeviceModel MakePsgModel()
{
    SimDeviceModel model;
    model.clsid = CLSID_SimulatedPsg;
    model.progId = kSimulatedPsgProgId;
    model.displayName = "Tolvane simulated sleep-study amplifier";
    model.driverName = "Tolvane Simulated PSG Driver";
    model.deviceName = "Simulated PSG Amplifier";
    model.calSignal = true;
    auto& in = model.inputs;
    // These take indices 0 to 7. Inserting an input anywhere but at the end shifts the index, and
    // so the ID, of every input after it.
    for (const char* name : {"F3", "F4", "C3", "C4", "O1", "O2", "M1", "M2"})
        in.push_back(Eeg(name));
    for (const char* name : {"E1", "E2"})
        in.push_back(Voltage(name, SimSignalKind::Eog, kExgRates, kEegRanges, kEegFilters, true));
    for (const char* name : {"Chin1", "Chin2", "Chin3"})
        in.push_back(Voltage(name, SimSignalKind::ChinEmg, kExgRates, kEmgRanges, kEmgFilters, true));
    for (const char* name : {"ECG1", "ECG2"})
        in.push_back(Voltage(name, SimSignalKind::Ecg, kExgRates, kEcgRanges, kEcgFilters, true));
    for (const char* name : {"Leg L", "Leg R"})
        in.push_back(Voltage(name, SimSignalKind::LegEmg, kExgRates, kEmgRanges, kEmgFilters, true));
    // Airflow has index 17, after 8 EEG, 2 eye, 3 chin, 2 ECG and 2 leg inputs.
    in.push_back(Voltage("Airflow", SimSignalKind::Airflow, kDcRates, kDcRanges, kDcFilters, false));
    in.push_back(Voltage("Nasal Pressure", SimSignalKind::NasalPressure, kDcRates, kDcRanges, kDcFilters, false));
    in.push_back(Voltage("Snore", SimSignalKind::Snore, kSnoreRates, kSnoreRanges, kSnoreFilters, false));
    in.push_back(Voltage("Thorax", SimSignalKind::Thorax, kDcRates, kDcRanges, kDcFilters, false));
    in.push_back(Voltage("Abdomen", SimSignalKind::Abdomen, kDcRates, kDcRanges, kDcFilters, false));
    in.push_back(Linear("SpO2", SimSignalKind::SpO2, "%", {10, 50}, 100.0, 100.0, 0.0));
    in.push_back(Linear("Pulse", SimSignalKind::Pulse, "bpm", {10, 50}, 250.0, 250.0, 0.0));
    in.push_back(Stepped("Position", SimSignalKind::Position, kPositionSteps));
    in.push_back(Stepped("Light", SimSignalKind::Light, kLightSteps));
    in.push_back(Cpap("CPAP Pressure", SimSignalKind::CpapPressure, 20.0, 0.0));
    in.push_back(Cpap("CPAP Flow", SimSignalKind::CpapFlow, 120.0, -120.0));
    // Indices 28 to 31, which makes 32 inputs in all. A channel starts with the first rate
    // offered, so the 0 has to stay at the front of the list.
    for (const char* name : {"Spare 1", "Spare 2", "Spare 3", "Spare 4"})
        // Spare inputs start switched off (rate 0).
        in.push_back(Voltage(name, SimSignalKind::Spare, {0, 10, 50, 100, 200, 500}, {0.0005, 0.005, 0.1, 1.0, 5.0},
                             {0.0, 0.1, 0.3, 1.0}, false));
    // The ranges of the AC group join those of the EEG, EMG and ECG inputs, so a single input may
    // offer fewer: 0.01 suits an ECG input, but SetRange on an EEG input refuses it.
    model.groups = {
        {1,
         "AC inputs",
         kExgRates,
         {0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01},
         {0.1, 0.3, 0.5, 1.0, 5.0, 10.0}},
        {2, "DC inputs", kDcRates, kDcRanges, kDcFilters},
        {3, "Sound", kSnoreRates, kSnoreRanges, kSnoreFilters},
    };
    return model;
}

SimDeviceModel MakeHstModel()
{
    SimDeviceModel model;
    model.clsid = CLSID_SimulatedHst;
    model.progId = kSimulatedHstProgId;
    model.displayName = "Tolvane simulated home sleep-test recorder";
    model.driverName = "Tolvane Simulated HST Driver";
    model.deviceName = "Simulated HST Recorder";
    // This flag lets the program switch ambulatory recording on and makes the flash card read as
    // inserted.
    model.ambulatory = true;
    const std::vector<std::int32_t> rates = {10, 50, 100, 200};
    const std::vector<double> ranges = {0.05, 0.1, 0.5, 1.0};
    const std::vector<double> filters = {0.0, 0.01, 0.05, 10.0};
    auto& in = model.inputs;
    in.push_back(Voltage("Airflow", SimSignalKind::Airflow, rates, ranges, filters, false));
    in.push_back(Voltage("Nasal Pressure", SimSignalKind::NasalPressure, rates, ranges, filters, false));
    in.push_back(Voltage("Thorax", SimSignalKind::Thorax, rates, ranges, filters, false));
    in.push_back(Voltage("Abdomen", SimSignalKind::Abdomen, rates, ranges, filters, false));
    // Only 10 is offered here, so a rate of 50, which the amplifier's SpO2 input takes, is
    // refused.
    in.push_back(Linear("SpO2", SimSignalKind::SpO2, "%", {10}, 100.0, 100.0, 0.0));
    in.push_back(Linear("Pulse", SimSignalKind::Pulse, "bpm", {10}, 250.0, 250.0, 0.0));
    in.push_back(Stepped("Position", SimSignalKind::Position, kPositionSteps));
    in.push_back(Voltage("Snore", SimSignalKind::Snore, {200}, {0.05, 0.1}, {10.0}, false));
    model.groups = {{1, "Respiratory", rates, ranges, filters}};
    return model;
}
} // namespace

const SimDeviceModel& PsgDeviceModel()
{
    // Initialised once, even when several threads arrive together. It must be handed out by
    // reference, as a copy would not outlive its holder.
    static const SimDeviceModel model = MakePsgModel();
    return model;
}

const SimDeviceModel& HstDeviceModel()
{
    static const SimDeviceModel model = MakeHstModel();
    return model;
}

bool IsVoltageInput(const SimInputSpec& input)
{
    // The unit decides, not the type: the CPAP inputs count as voltage inputs, while SpO2 in "%"
    // does not.
    return EqualsNoCase(input.unit, "V");
}

std::string DefaultChannelsXml(const SimDeviceModel& model)
{
    // With no rates given, every channel gets the first rate its input offers.
    return ChannelsXml(model, {});
}

std::string ChannelsXml(const SimDeviceModel& model, const std::vector<std::int32_t>& rates)
{
    std::string channels;
    for (std::size_t i = 0; i < model.inputs.size(); ++i)
    {
        // Rates go by input index, and inputs beyond the end of the list fall back to their first
        // offered rate. For the amplifier, the list {200} gives F3 200 and F4 its own 100. Surplus
        // entries are ignored, and given rates are not compared with the offered ones.
        const SimInputSpec& input = model.inputs[i];
        std::string steps;
        // Names of steps and inputs go into the text as they stand, so they must not contain
        // characters that XML reserves.
        for (const std::string& step : input.steps)
            steps += "<STEP>" + step + "</STEP>";
        // The STEPS element appears only for inputs that have steps, such as Position and Light.
        channels += "<CHANNEL><SAMPLERATE>" +
                    std::to_string(i < rates.size() ? rates[i] : input.sampleRates.front()) +
                    "</SAMPLERATE><NAME>" + input.name + "</NAME><ID>" + std::to_string(i) + "</ID><TYPE>" +
                    std::to_string(input.type) + "</TYPE>" + (steps.empty() ? "" : "<STEPS>" + steps + "</STEPS>") +
                    "</CHANNEL>";
    }
    return "<CHANNELS>" + channels + "</CHANNELS>";
}
