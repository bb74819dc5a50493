#pragma once

#include <cstdint>

// A stall of a device's blocks: none comes for a while, as from an amplifier that hiccups. Its numbers may
// count the time (the device went on numbering what it did not send) or not (it numbers on from where it
// stopped, having lost that time).
namespace DeviceStall
{
// A silence this long is said in the study's log.
constexpr std::int64_t kLoggedMs = 3000;
// Time the numbers do not count beyond this is time the device lost: longer than a device keeps blocks
// to hand over late, in a burst that catches up with the clock.
constexpr std::int64_t kLostSeconds = 15;

// The blocks a silence of `silenceMs` before a block took that the blocks' numbers, which advanced by
// `numbered` up to and with that block, do not count: 0 unless more than kLostSeconds of them.
inline std::int64_t UncountedBlocks(std::int64_t silenceMs, std::int64_t numbered,
                                    std::int32_t blocksPerSecond)
{
    const std::int64_t perSecond = blocksPerSecond > 0 ? blocksPerSecond : 1;
    const std::int64_t uncounted = silenceMs * perSecond / 1000 - numbered;
    return uncounted > kLostSeconds * perSecond ? uncounted : 0;
}
} // namespace DeviceStall
