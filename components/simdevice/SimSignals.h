#pragma once

#include <cstdint>

struct SimInputSpec;

// Synthetic physiology for the simulated devices: every value is a pure function of the input, its
// position on the device and the time, so blocks can be computed ahead and tests can predict them.
class CSimSignals
{
public:
    // The breathing rate of the simulated patient, breaths per minute, and the heart rate, beats per minute.
    static constexpr double kBreathsPerMinute = 15.0;
    static constexpr double kHeartRate = 62.0;

    // The input's value at `seconds` in its own unit (volts, percent, beats per minute, step position),
    // limited to what the input can show: +-range for a voltage input, its limits for a linear one.
    // `sample` numbers the samples of the input, for its noise. With the calibration signal on, voltage
    // inputs show a 1 Hz square wave of a quarter of their range instead.
    static double Value(const SimInputSpec& input, std::int32_t position, double range, double seconds,
                        std::int64_t sample, bool calSignal);

    // What the sensor itself reads for a value, as a calibration sees it: volts before the device's
    // calibration (a linear input spans 0 to 1 V between its limits, a stepped one 0.5 V plus 0.8 V a step).
    static double RawReading(const SimInputSpec& input, double value);

private:
    static double Physiology(const SimInputSpec& input, std::int32_t position, double seconds,
                             std::int64_t sample);
};
