/*
 * Judges a device's block rate by comparing the time a run of consecutive blocks took with the
 * time it should have taken; each call made while the check is enabled leaves its sequence number
 * and tick for the next one.
 */
#include "recording/DataRateCheck.h"

namespace
{
// Blocks from `from` to `to`, modulo 2^32.
std::uint32_t Distance(std::int32_t from, std::int32_t to)
{
    // Unsigned subtraction wraps without overflow, so from -1 to 0 is 1 block.
    return static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from);
}
} // namespace

void CDataRateCheck::StartWindow(std::int32_t sequence, std::int64_t tick)
{
    m_windowStartTick = tick;
    m_windowStartSequence = sequence;
}

std::optional<std::int32_t> CDataRateCheck::Check(std::int32_t sequence, std::int64_t tick,
                                                  std::int32_t blocksPerSecond)
{
    if (!m_enabled)
        return std::nullopt;
    std::optional<std::int32_t> error;
    if (m_windowStartTick == -1)
        StartWindow(sequence, tick);
    else if (Distance(m_previousSequence, sequence) != 1 || tick - m_previousTick > kPauseMs)
        StartWindow(sequence, tick);
    else if (tick - m_windowStartTick >= kWindowMs && blocksPerSecond > 0)
    {
        const double expected = Distance(m_windowStartSequence, sequence) * 1000.0 / blocksPerSecond;
        const double elapsed = static_cast<double>(tick - m_windowStartTick);
        if (elapsed * 1.3 < expected || elapsed * 0.7 > expected)
        {
            // At 100 blocks per second, 4000 blocks in 60000 ms give expected 40000, below the
            // limit of 42000, so 666 is returned.
            error = static_cast<std::int32_t>(expected / elapsed * 1000.0);
            m_enabled = false;
        }
        StartWindow(sequence, tick);
    }
    m_previousSequence = sequence;
    m_previousTick = tick;
    return error;
}
