#pragma once

#include <cstddef>
#include <cstdint>

// The checksum by which a journal entry vouches for the samples it counts in a channel, as a write-ahead
// log checks its frames. It is a sum, modulo 2^64, of one term per sample that mixes the sample's position
// into its bits: a running value kept with a channel's sample count gives the checksum of any range exactly,
// the later value less the earlier, however the samples were handed over; a sample moved to another
// position changes it; and a zero adds a term of its own, so that zeros where samples belong do not sum to
// what the samples did. The term is one multiplication of 32-bit numbers, cheap beside the write that hands
// the samples over.
namespace SampleChecksum
{
// A journal entry stores the low bits of a range's checksum: a number its text reads back exactly.
constexpr int kStoredBits = 48;
constexpr std::uint64_t kStoredMask = (std::uint64_t{1} << kStoredBits) - 1;

// The terms of `count` samples, the first of them at `position` in its channel.
std::uint64_t Of(const float* samples, std::size_t count, std::int64_t position);
// The terms of `count` zeros from `position` on.
std::uint64_t OfZeros(std::int64_t position, std::int64_t count);
} // namespace SampleChecksum
