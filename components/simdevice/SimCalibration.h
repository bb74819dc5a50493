#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct SimDeviceModel;
struct SimInputSpec;

// A calibration override of one input in the form the device applies it: a polynomial from the sensor's
// reading to the value (linear texts), or the reading of each step (step texts).
class CSimCalibration
{
public:
    // Null for a text the device cannot apply (no points to fit, no step readings, another kind).
    static std::shared_ptr<const CSimCalibration> FromText(const std::string& text);

    // The value the input shows for `value`, the one its own calibration gives: the sensor's reading of it
    // put through the override. A stepped input shows the step whose reading is nearest.
    double Apply(const SimInputSpec& input, double value) const;

    const std::vector<double>& Coefficients() const { return m_coefficients; }

private:
    std::vector<double> m_coefficients; // linear: c0 + c1 x + ...; empty for a step calibration
    std::vector<double> m_stepReadings;
};

// The calibration overrides of one device model, kept in the data home so that the device still has them
// when the program starts again. Every change is written at once, atomically. Thread-safe.
class CSimCalibrationStore
{
public:
    explicit CSimCalibrationStore(std::string path);

    // The file of a model's overrides.
    static std::string PathFor(const SimDeviceModel& model);

    // Reads the file: a missing one holds no overrides; a damaged one is reported in the log and counts as
    // holding none, and it stays as it is until an override is saved.
    void Load();
    std::string Text(std::int32_t input) const;
    // Replaces the override of an input (an empty text removes it) and writes the file; false, with the
    // store unchanged, when the file could not be written.
    bool Put(std::int32_t input, const std::string& text, std::string* error = nullptr);

private:
    const std::string m_path;
    mutable std::mutex m_lock;
    std::map<std::int32_t, std::string> m_texts;
};
