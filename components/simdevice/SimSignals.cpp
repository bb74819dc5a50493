#include "components/simdevice/SimSignals.h"

#include "components/simdevice/SimInputs.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
// Sizes fit the first range each input offers (0.05 V for the recorder's respiratory inputs, 0.01 V for
// the amplifier's snore input), the range it starts with.
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kMicrovolt = 1e-6;

// Deterministic noise in [-1, 1] for one sample of one input.
double Noise(std::int32_t position, std::int64_t sample)
{
    std::uint64_t x = static_cast<std::uint64_t>(sample) * 0x9E3779B97F4A7C15ull +
                      static_cast<std::uint64_t>(position + 1) * 0xBF58476D1CE4E5B9ull;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return static_cast<double>(x >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

double Breath(double seconds, double phase = 0.0)
{
    return std::sin(kTwoPi * CSimSignals::kBreathsPerMinute / 60.0 * seconds - phase);
}

double Gauss(double x, double width)
{
    return std::exp(-0.5 * (x / width) * (x / width));
}

// One heartbeat: P wave, QRS spike and T wave around the beat's R peak; volts.
double Ecg(double seconds, bool inverted)
{
    const double period = 60.0 / CSimSignals::kHeartRate;
    const double x = std::fmod(seconds, period) - 0.3 * period;
    const double beat = 0.1 * Gauss(x + 0.16, 0.025) + 1.0 * Gauss(x, 0.012) + 0.25 * Gauss(x - 0.25, 0.04);
    return (inverted ? -0.6 : 1.0) * beat * 1e-3;
}

// A leg movement of 1.5 s every 30 s, the right leg 10 s after the left.
double LegEmg(std::int32_t position, double seconds, std::int64_t sample)
{
    const double offset = (position % 2) * 10.0;
    const bool moving = std::fmod(seconds + 30.0 - offset, 30.0) < 1.5;
    return (moving ? 60.0 : 5.0) * kMicrovolt * Noise(position, sample);
}

double StepPosition(const SimInputSpec& input, double seconds)
{
    const auto count = static_cast<std::int64_t>(input.steps.size());
    if (count == 0)
        return 0.0;
    if (input.kind == SimSignalKind::Light)
        return seconds < 60.0 ? std::min<std::int64_t>(1, count - 1) : 0.0; // lights out after a minute
    // Supine, right side, supine, left side: twenty minutes each.
    static constexpr std::int64_t kSequence[] = {2, 0, 2, 1};
    const auto period = static_cast<std::int64_t>(seconds / 1200.0) % 4;
    return static_cast<double>(kSequence[period] % count);
}
} // namespace

double CSimSignals::Physiology(const SimInputSpec& input, std::int32_t position, double t,
                               std::int64_t sample)
{
    const double phase = position * 0.7;
    switch (input.kind)
    {
    case SimSignalKind::Eeg:
    {
        const double alpha =
            25.0 * std::sin(kTwoPi * 10.0 * t + phase) * (0.5 + 0.5 * std::sin(kTwoPi * 0.05 * t));
        const double delta = 40.0 * std::sin(kTwoPi * 1.5 * t + 2.0 * phase);
        return (alpha + delta + 8.0 * Noise(position, sample)) * kMicrovolt;
    }
    case SimSignalKind::Eog:
        // The two eyes' electrodes see each movement with opposite sign.
        return (80.0 * std::sin(kTwoPi * 0.3 * t + (position % 2) * std::numbers::pi) +
                5.0 * Noise(position, sample)) *
               kMicrovolt;
    case SimSignalKind::ChinEmg:
        return 15.0 * (1.0 + 0.3 * std::sin(kTwoPi * 0.02 * t)) * Noise(position, sample) * kMicrovolt;
    case SimSignalKind::Ecg:
        return Ecg(t, position % 2 == 0);
    case SimSignalKind::LegEmg:
        return LegEmg(position, t, sample);
    case SimSignalKind::Airflow:
        return 0.04 * Breath(t) + 0.001 * Noise(position, sample);
    case SimSignalKind::NasalPressure:
    {
        const double b = Breath(t);
        return 0.04 * std::copysign(std::sqrt(std::abs(b)), b);
    }
    case SimSignalKind::Snore:
    {
        // Snoring on inspiration during the first minute of every two.
        const bool snoring = std::fmod(t, 120.0) < 60.0;
        const double envelope = snoring ? std::max(0.0, Breath(t)) : 0.0;
        return 0.008 * envelope * std::sin(kTwoPi * 90.0 * t) + 0.0005 * Noise(position, sample);
    }
    case SimSignalKind::Thorax:
        return 0.035 * Breath(t);
    case SimSignalKind::Abdomen:
        return 0.03 * Breath(t, 0.4);
    case SimSignalKind::SpO2:
        return 96.0 + std::sin(kTwoPi * t / 90.0);
    case SimSignalKind::Pulse:
        return kHeartRate + 3.0 * std::sin(kTwoPi * t / 60.0);
    case SimSignalKind::Position:
    case SimSignalKind::Light:
        return StepPosition(input, t);
    case SimSignalKind::CpapPressure:
        return 0.4 + 0.02 * Breath(t);
    case SimSignalKind::CpapFlow:
        return 0.5 * Breath(t);
    case SimSignalKind::Spare:
        // Nothing attached: the amplifier's own noise, a few microvolts.
        return 2.0 * Noise(position, sample) * kMicrovolt;
    }
    return 0.0;
}

double CSimSignals::Value(const SimInputSpec& input, std::int32_t position, double range, double seconds,
                          std::int64_t sample, bool calSignal)
{
    if (IsVoltageInput(input))
    {
        const double limit = std::abs(range);
        if (calSignal)
            return (std::fmod(seconds, 1.0) < 0.5 ? 0.25 : -0.25) * limit;
        return std::clamp(Physiology(input, position, seconds, sample), -limit, limit);
    }
    const double value = Physiology(input, position, seconds, sample);
    if (input.type == 1 && input.upper > input.lower)
        return std::clamp(value, input.lower, input.upper);
    return value;
}

double CSimSignals::RawReading(const SimInputSpec& input, double value)
{
    if (input.type == 1 && input.upper > input.lower)
        return (value - input.lower) / (input.upper - input.lower);
    if (input.type == 2)
        return 0.5 + 0.8 * value;
    return value;
}
