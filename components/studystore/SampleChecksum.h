#pragma once

#include "platform/XmlDom.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The checksum by which a journal entry vouches for the samples it counts in a channel, as a write-ahead
// log checks its frames: computed as samples are handed over, written into an entry, read back and checked
// against the disk at an open, all here.
//
// The checksum of samples is the sum, modulo 2^64, of one term per sample that mixes the sample's position
// in its channel into its bits (the formula and byte order are the journal format's, in QvStudyStore.h):
// arithmetic on numbers only, so that every computer gets the same result. Being a sum, a running value
// kept with a channel's sample count gives the checksum of any range exactly, the later value less the
// earlier, however the samples were handed over. The mixing has no linear structure: samples moved to
// other positions (two pages holding the same samples in another order), zeros where samples belong, or a
// sample's bits changed give another sum, but for chance (one in 2^48 of what an entry stores).
//
// An entry vouches, per channel in channel order, for the samples it counts after those the disk was proven
// to hold when it was written: "vouchedFrom" in its <PROPERTIES> holds those proven counts, and
// "sampleHashSums" the low 48 bits of the checksum of each channel's samples after them, in decimal.
// Entries written before this form hold "provenSamples" and "sampleChecksums" instead: the linear form,
// term(p, x) = (bits(x) XOR 0x9E3779B9) * ((2p + 1) mod 2^32), which the open still checks them by. A
// program that knows only that form finds neither of its attributes in a newer entry and takes it at its
// word, as it takes an entry of a writer that vouched for nothing.
namespace SampleChecksum
{
enum class Form
{
    Linear, // written before; read only
    Mixed,  // written now
};

// What an entry stores of a checksum: its low bits, a number its text reads back exactly.
constexpr int kStoredBits = 48;
constexpr std::uint64_t kStoredMask = (std::uint64_t{1} << kStoredBits) - 1;

// The terms of `count` samples, the first of them at `position` in its channel.
std::uint64_t Of(const float* samples, std::size_t count, std::int64_t position, Form form = Form::Mixed);
// The terms of `count` zeros from `position` on.
std::uint64_t OfZeros(std::int64_t position, std::int64_t count);

// A checksum as an entry or a manifest stores it, and back; false for a text that is none.
std::string Text(std::uint64_t checksum);
bool ReadText(const std::string& text, std::uint64_t* checksum);

// What an entry vouches for: the form of its checksums, and per channel the samples proven before the
// range it vouches for and the stored value of that range's checksum.
struct Stored
{
    Form form = Form::Mixed;
    std::vector<std::int64_t> proven;
    std::vector<std::uint64_t> values;
};
// Writes what an entry vouches for, each channel's proven count and the checksum of its samples after them,
// in channel order, in the form written now.
void Write(XmlNode& properties, const std::vector<std::int64_t>& proven,
           const std::vector<std::uint64_t>& checksums);
// Whether the entry vouches for its samples, in either form.
bool Present(const XmlNode& properties);
// What the entry vouches for; false when it is not `channels` proven counts and checksums (it vouches for
// nothing then).
bool Read(const XmlNode& properties, std::size_t channels, Stored* stored);
// Whether `computed`, a range's checksum in the stored value's form, is the stored value.
bool Matches(std::uint64_t computed, std::uint64_t stored);

// The checksums of ranges of one channel's samples, each sample read at most once however many ranges ask
// for it: every boundary a range may have is given first, and the running value of each form is noted at
// each boundary as the reading passes it.
class RangeReader
{
public:
    // Reads `count` samples from `first` on into `samples`; false when they cannot be read.
    using Read = std::function<bool(std::int64_t first, std::size_t count, float* samples)>;
    RangeReader(Read read, std::vector<std::int64_t> bounds);

    // The checksum of [from, to) in `form`, both bounds given to the constructor; false when a sample could
    // not be read.
    bool Of(std::int64_t from, std::int64_t to, Form form, std::uint64_t* checksum);
    std::int64_t SamplesRead() const { return m_samplesRead; }

private:
    struct Running
    {
        std::uint64_t linear = 0;
        std::uint64_t mixed = 0;
    };
    // Reads [from, to), which borders on what was read (or is the first read), noting the running values at
    // the bounds in it relative to `start`'s value.
    bool ReadSpan(std::int64_t from, std::int64_t to);

    Read m_read;
    std::vector<std::int64_t> m_bounds;
    // The running values at the bounds read, all relative to one origin.
    std::map<std::int64_t, Running> m_at;
    std::int64_t m_from = 0;
    std::int64_t m_to = 0;
    std::int64_t m_samplesRead = 0;
};
} // namespace SampleChecksum
