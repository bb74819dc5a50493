#pragma once

#include <cstdint>
#include <optional>

// Compares the rate at which a device's blocks arrive with the rate it promised. A window of consecutive
// blocks is measured; once it spans 60 s, a rate outside 0.7 to 1.3 of the promised one is reported, once:
// the check then stays off. A jump in the sequence numbers or a pause of more than 3 s between blocks
// starts the window again.
class CDataRateCheck
{
public:
    static constexpr std::int64_t kWindowMs = 60000;
    static constexpr std::int64_t kPauseMs = 3000;

    // Sequence numbers wrap at 32 bits. The expected rate as a share of the measured one, x 1000 and
    // truncated, when this block shows a rate error.
    std::optional<std::int32_t> Check(std::int32_t sequence, std::int64_t tick, std::int32_t blocksPerSecond);
    bool IsEnabled() const { return m_enabled; }

private:
    void StartWindow(std::int32_t sequence, std::int64_t tick);

    bool m_enabled = true;
    std::int64_t m_windowStartTick = -1;
    std::int32_t m_windowStartSequence = 0;
    std::int32_t m_previousSequence = 0;
    std::int64_t m_previousTick = 0;
};
