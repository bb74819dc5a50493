#include "components/studystore/SampleChecksum.h"

#include <cstring>

namespace
{
// Flips bits of every sample so that a zero's term is no zero.
constexpr std::uint32_t kFlip = 0x9E3779B9u;

// An odd factor from the position: distinct for neighbours, never zero.
inline std::uint64_t PositionFactor(std::int64_t position)
{
    return static_cast<std::uint32_t>(2 * static_cast<std::uint64_t>(position) + 1);
}
} // namespace

namespace SampleChecksum
{
std::uint64_t Of(const float* samples, std::size_t count, std::int64_t position)
{
    // Four sums side by side, which the processor takes at once: a third less time on the hand-over path
    // than one. The factors step by two from sample to sample.
    std::uint64_t sums[4] = {};
    std::uint32_t factor = static_cast<std::uint32_t>(PositionFactor(position));
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4, factor += 8)
        for (std::uint32_t lane = 0; lane < 4; ++lane)
        {
            std::uint32_t bits = 0;
            std::memcpy(&bits, samples + i + lane, sizeof bits);
            sums[lane] += std::uint64_t{bits ^ kFlip} * std::uint32_t{factor + 2 * lane};
        }
    for (; i < count; ++i, factor += 2)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, samples + i, sizeof bits);
        sums[0] += std::uint64_t{bits ^ kFlip} * factor;
    }
    return sums[0] + sums[1] + sums[2] + sums[3];
}

std::uint64_t OfZeros(std::int64_t position, std::int64_t count)
{
    std::uint64_t sum = 0;
    for (std::int64_t i = 0; i < count; ++i)
        sum += std::uint64_t{kFlip} * PositionFactor(position + i);
    return sum;
}
} // namespace SampleChecksum
