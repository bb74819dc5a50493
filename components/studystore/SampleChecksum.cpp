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
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, samples + i, sizeof bits);
        sum += std::uint64_t{bits ^ kFlip} * PositionFactor(position + static_cast<std::int64_t>(i));
    }
    return sum;
}

std::uint64_t OfZeros(std::int64_t position, std::int64_t count)
{
    std::uint64_t sum = 0;
    for (std::int64_t i = 0; i < count; ++i)
        sum += std::uint64_t{kFlip} * PositionFactor(position + i);
    return sum;
}
} // namespace SampleChecksum
