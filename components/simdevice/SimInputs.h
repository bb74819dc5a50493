#pragma once

#include "platform/com/Guid.h"

#include <cstdint>
#include <string>
#include <vector>

// What the synthetic signal of an input imitates.
enum class SimSignalKind
{
    Eeg,
    Eog,
    ChinEmg,
    Ecg,
    LegEmg,
    Airflow,
    NasalPressure,
    Snore,
    Thorax,
    Abdomen,
    SpO2,
    Pulse,
    Position,
    Light,
    CpapPressure,
    CpapFlow,
    Spare
};

// One physical input of a simulated device: what it offers, the first of each list being the setting it
// starts with. Reals are kept as doubles so that the capabilities text writes them in their shortest form.
struct SimInputSpec
{
    std::string name;
    SimSignalKind kind = SimSignalKind::Spare;
    std::int32_t type = 0; // 0 none, 1 linear (device-calibrated limits), 2 stepped
    std::string unit;
    std::vector<std::int32_t> sampleRates;
    std::vector<double> ranges;
    std::vector<double> highPassFilters;
    bool impedance = false;
    double upper = 0.0;
    double lower = 0.0;
    std::vector<std::string> steps;
};

// A set of inputs sharing one choice of sample rate, range and filter.
struct SimGroupSpec
{
    std::int32_t id = 0;
    std::string name;
    std::vector<std::int32_t> sampleRates;
    std::vector<double> ranges;
    std::vector<double> highPassFilters;
};

// One kind of simulated device: its identity, inputs (capability id = position) and groups.
struct SimDeviceModel
{
    CLSID clsid;
    std::string progId; // the device identifier a configuration records
    std::string displayName;
    std::string driverName;
    std::string deviceName;
    bool ambulatory = false; // records on its own memory card
    bool calSignal = false;  // can switch a calibration signal onto its voltage inputs
    std::vector<SimInputSpec> inputs;
    std::vector<SimGroupSpec> groups;
};

constexpr char kSimulatedPsgProgId[] = "TolvanePSG.Simulated";
constexpr char kSimulatedHstProgId[] = "TolvaneHST.Simulated";
constexpr CLSID CLSID_SimulatedPsg = MakeGuid("{6F1D2C0B-58A4-4C1E-9E57-3B0C7A4D2E91}");
constexpr CLSID CLSID_SimulatedHst = MakeGuid("{0B7E4A93-1D62-4F08-A3C5-92E6D18B7F40}");

// The sleep-laboratory amplifier: EEG, EOG, EMG, ECG, respiration, oximetry, position, light, CPAP and
// spare inputs.
const SimDeviceModel& PsgDeviceModel();
// The home sleep-test recorder: eight respiratory and oximetry inputs in one group.
const SimDeviceModel& HstDeviceModel();

// The model's inputs at the rates it starts with, as a configuration's CHANNELS element (each input's id is
// its index), with the step names of stepped inputs.
std::string DefaultChannelsXml(const SimDeviceModel& model);
// The same with input i at rates[i] (any number, offered or not); inputs beyond `rates` at their first rate.
std::string ChannelsXml(const SimDeviceModel& model, const std::vector<std::int32_t>& rates);

// A voltage input (unit "V" in any case).
bool IsVoltageInput(const SimInputSpec& input);
