/*
 * Computes two forms of a position-dependent sum over float samples, converts the sums to and from
 * lists in XML attributes, and answers range queries over samples fetched through a callback. Both
 * forms add one term per sample modulo 2^64, so terms may be grouped in any order and a range is
 * the difference of two running values. Arithmetic keeps all 64 bits; the cut to the stored 48
 * happens in Text and Matches. Checking an entry starts with Read, whose form must then go to Of
 * or RangeReader::Of before Matches compares. RangeReader keeps one contiguous span of what it has
 * read between calls.
 */
#include "components/studystore/SampleChecksum.h"

#include "components/studystore/StudyValues.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Both forms work on a sample's bit pattern, so another float representation would give other sums
// for equal values.
static_assert(std::numeric_limits<float>::is_iec559, "samples are IEEE 754 binary32");

// The attributes of an entry's <PROPERTIES> that say what it vouches for, by form: the proven counts, and
// the checksums of the samples after them.
struct Attributes
{
    const char* proven;
    const char* checksums;
};
constexpr Attributes kMixedAttributes{"vouchedFrom", "sampleHashSums"};
constexpr Attributes kLinearAttributes{"provenSamples", "sampleChecksums"};

// A range is read in pieces of this many samples.
constexpr std::int64_t kPiece = 1 << 14;

// The linear form's: flips bits of every sample so that a zero's term is no zero, and an odd factor from the
// position.
constexpr std::uint32_t kFlip = 0x9E3779B9u;
inline std::uint32_t PositionFactor(std::int64_t position)
{
    // Widening to unsigned 64 bits before doubling avoids signed overflow. Positions 0, 1 and 2
    // give 1, 3 and 5; the cut to 32 bits makes factors repeat every 2^31 positions.
    return static_cast<std::uint32_t>(2 * static_cast<std::uint64_t>(position) + 1);
}

// The mixed form's term (the journal format's, in QvStudyStore.h): two products of 32-bit numbers, the first
// folded, the second of a number with itself masked, all on 32-bit lanes that the processor takes four at a
// time, so that it costs the hand-over path little more than the linear form did.
constexpr std::uint32_t kPositionA = 0x9E3779B9u;
constexpr std::uint32_t kPositionB = 0x85EBCA6Bu;
constexpr std::uint32_t kPositionC = 0xC2B2AE35u;
constexpr std::uint32_t kFactor = 0x27D4EB2Fu;
constexpr std::uint32_t kMask = 0x165667B0u;
// MixedOf's vector loop repeats these steps lane by lane. Change both together, or a sum would
// depend on how many of its samples fell into groups of four.
inline std::uint64_t MixedTerm(std::uint32_t position, std::uint32_t bits)
{
    // The position product wraps at 32 bits, but this one is widened first, because the next
    // statement needs its high half.
    const std::uint64_t product = std::uint64_t{bits ^ (position * kPositionA)} * kFactor;
    const std::uint32_t mixed = static_cast<std::uint32_t>(product) ^
                                static_cast<std::uint32_t>(product >> 32) ^
                                (position * kPositionB + kPositionC);
    return std::uint64_t{mixed} * (mixed ^ kMask);
}

// Ten samples take two rounds of four and two single steps; without SSE2 the last loop takes them
// all, with the same sum.
std::uint64_t MixedOf(const float* samples, std::size_t count, std::int64_t position)
{
    auto at = static_cast<std::uint32_t>(position);
    std::uint64_t sum = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four samples at a time: the same terms, lanes 0 and 2 and lanes 1 and 3 multiplied apart.
    if (count >= 4)
    {
        // Lane k holds (first + k) * factor + offset modulo 2^32, so the loop moves on to later
        // positions by addition alone.
        const auto lanes = [](std::uint32_t first, std::uint32_t factor, std::uint32_t offset)
        {
            return _mm_setr_epi32(static_cast<int>(first * factor + offset),
                                  static_cast<int>((first + 1) * factor + offset),
                                  static_cast<int>((first + 2) * factor + offset),
                                  static_cast<int>((first + 3) * factor + offset));
        };
        __m128i maskA = lanes(at, kPositionA, 0);
        __m128i maskB = lanes(at, kPositionB, kPositionC);
        const __m128i stepA = _mm_set1_epi32(static_cast<int>(4 * kPositionA));
        const __m128i stepB = _mm_set1_epi32(static_cast<int>(4 * kPositionB));
        const __m128i factor = _mm_set1_epi32(static_cast<int>(kFactor));
        const __m128i mask = _mm_set1_epi32(static_cast<int>(kMask));
        __m128i sums = _mm_setzero_si128();
        for (; i + 4 <= count; i += 4)
        {
            // The samples' bits as the processor holds them: little-endian, as the sample file.
            const __m128i bits =
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i)), maskA);
            // _mm_mul_epu32 reads just the low 32 bits of each 64-bit half, so lanes 1 and 3 have
            // to be shifted down for the second product.
            const __m128i even = _mm_mul_epu32(bits, factor);
            const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(bits, 32), factor);
            // The high 32 bits of each half hold leftovers from here on; the multiplication that
            // ends the term ignores them.
            const __m128i mixedEven = _mm_xor_si128(_mm_xor_si128(even, _mm_srli_epi64(even, 32)), maskB);
            const __m128i mixedOdd =
                _mm_xor_si128(_mm_xor_si128(odd, _mm_srli_epi64(odd, 32)), _mm_srli_epi64(maskB, 32));
            sums = _mm_add_epi64(sums, _mm_mul_epu32(mixedEven, _mm_xor_si128(mixedEven, mask)));
            sums = _mm_add_epi64(sums, _mm_mul_epu32(mixedOdd, _mm_xor_si128(mixedOdd, mask)));
            maskA = _mm_add_epi32(maskA, stepA);
            maskB = _mm_add_epi32(maskB, stepB);
        }
        std::uint64_t halves[2];
        std::memcpy(halves, &sums, sizeof halves);
        sum = halves[0] + halves[1];
        // The masks carried the positions through the loop, so `at` still names the first sample
        // and must catch up before the rest is added.
        at += static_cast<std::uint32_t>(i);
    }
#endif
    for (; i < count; ++i, ++at)
        sum += MixedTerm(at, std::bit_cast<std::uint32_t>(samples[i]));
    return sum;
}

std::uint64_t LinearOf(const float* samples, std::size_t count, std::int64_t position)
{
    std::uint64_t sums[4] = {};
    std::uint32_t factor = PositionFactor(position);
    std::size_t i = 0;
    // Four positions raise 2p + 1 by 8: from position 5 the lanes use 11, 13, 15 and 17, and the
    // next round starts at 19.
    for (; i + 4 <= count; i += 4, factor += 8)
        for (std::uint32_t lane = 0; lane < 4; ++lane)
            sums[lane] += std::uint64_t{std::bit_cast<std::uint32_t>(samples[i + lane]) ^ kFlip} *
                          std::uint32_t{factor + 2 * lane};
    for (; i < count; ++i, factor += 2)
        sums[0] += std::uint64_t{std::bit_cast<std::uint32_t>(samples[i]) ^ kFlip} * factor;
    return sums[0] + sums[1] + sums[2] + sums[3];
}

// A list of numbers, each read by `read`; empty for a text that is not one.
template <class T, class ReadOne> std::vector<T> ReadList(const std::string& text, ReadOne read)
{
    std::vector<T> values;
    for (std::size_t at = 0; at < text.size();)
    {
        // Without another space, find gives npos and min makes it the text's end, so `at` passes
        // the size and the loop stops. "12 7" is read as [0, 2) and [3, 4).
        const std::size_t end = std::min(text.find(' ', at), text.size());
        T value = 0;
        if (!read(text.substr(at, end - at), &value))
            return {};
        values.push_back(value);
        at = end + 1;
    }
    return values;
}

bool ReadCount(const std::string& text, std::int64_t* count)
{
    long long value = -1;
    if (!ParseWholeInt(text, &value) || value < 0)
        return false;
    *count = value;
    return true;
}
} // namespace

namespace SampleChecksum
{
std::uint64_t Of(const float* samples, std::size_t count, std::int64_t position, Form form)
{
    return form == Form::Mixed ? MixedOf(samples, count, position) : LinearOf(samples, count, position);
}

// Gives the mixed form only. 0.0f has no bit set, so this equals Of over an array of zeros without
// needing one; a count of 0 gives 0.
std::uint64_t OfZeros(std::int64_t position, std::int64_t count)
{
    std::uint64_t sum = 0;
    for (std::int64_t i = 0; i < count; ++i)
        sum += MixedTerm(static_cast<std::uint32_t>(position + i), 0);
    return sum;
}

std::string Text(std::uint64_t checksum)
{
    // The masked value is below 2^48, so the signed cast cannot turn it negative.
    return FormatInt(static_cast<long long>(checksum & kStoredMask));
}

bool ReadText(const std::string& text, std::uint64_t* checksum)
{
    long long value = -1;
    if (!ParseWholeInt(text, &value) || value < 0 || static_cast<std::uint64_t>(value) > kStoredMask)
        return false;
    *checksum = static_cast<std::uint64_t>(value);
    return true;
}

// Both vectors need one number per channel: the lists are joined without comparing sizes, and Read
// refuses an entry whose lists differ in length.
void Write(XmlNode& properties, const std::vector<std::int64_t>& proven,
           const std::vector<std::uint64_t>& checksums)
{
    std::string provenText, checksumText;
    for (const std::int64_t count : proven)
        provenText += (provenText.empty() ? "" : " ") + FormatInt(static_cast<long long>(count));
    for (const std::uint64_t checksum : checksums)
        checksumText += (checksumText.empty() ? "" : " ") + Text(checksum);
    properties.SetAttribute(kMixedAttributes.proven, provenText);
    properties.SetAttribute(kMixedAttributes.checksums, checksumText);
}

// One attribute is enough, so this can be true for an entry that Read then refuses.
bool Present(const XmlNode& properties)
{
    for (const Attributes& form : {kMixedAttributes, kLinearAttributes})
        if (properties.HasAttribute(form.proven) || properties.HasAttribute(form.checksums))
            return true;
    return false;
}

bool Read(const XmlNode& properties, std::size_t channels, Stored* stored)
{
    // A single mixed attribute decides for that form, so counts of one form are never paired with
    // checksums of the other.
    const bool mixed = properties.HasAttribute(kMixedAttributes.proven) ||
                       properties.HasAttribute(kMixedAttributes.checksums);
    const Attributes& names = mixed ? kMixedAttributes : kLinearAttributes;
    stored->form = mixed ? Form::Mixed : Form::Linear;
    stored->proven = ReadList<std::int64_t>(properties.Attribute(names.proven), ReadCount);
    stored->values = ReadList<std::uint64_t>(properties.Attribute(names.checksums), ReadText);
    // A list with an unreadable number came back empty and fails here. `stored` is already
    // overwritten, so use it only after true.
    return channels > 0 && stored->proven.size() == channels && stored->values.size() == channels;
}

bool Matches(std::uint64_t computed, std::uint64_t stored)
{
    // Only `computed` is masked; a `stored` value above 48 bits matches nothing.
    return (computed & kStoredMask) == stored;
}

RangeReader::RangeReader(Read read, std::vector<std::int64_t> bounds)
    : m_read(std::move(read)), m_bounds(std::move(bounds))
{
    // ReadSpan searches the bounds by halving and then walks upwards, and std::unique drops only
    // neighbours: both need this order.
    std::sort(m_bounds.begin(), m_bounds.end());
    m_bounds.erase(std::unique(m_bounds.begin(), m_bounds.end()), m_bounds.end());
}

// Widens the span read so far until it covers the range, then subtracts modulo 2^64. With [100,
// 200) read, asking for [50, 250) reads [50, 100) and [200, 250). A range apart from the span also
// reads the gap between.
bool RangeReader::Of(std::int64_t from, std::int64_t to, Form form, std::uint64_t* checksum)
{
    *checksum = 0;
    if (from < 0 || to < from)
        return false;
    if (from == to)
        return true;
    if (m_at.empty())
    {
        // The first range's start becomes the origin with value 0; the empty span is then extended
        // like any other.
        m_from = m_to = from;
        m_at[from] = {};
    }
    // Only what was not read yet is read: before what was, and after it.
    if (from < m_from && !ReadSpan(from, m_from))
        return false;
    if (to > m_to && !ReadSpan(m_to, to))
        return false;
    // A position not given as a bound is found only if it was an end of some read; otherwise the
    // range fails although its samples were read.
    const auto start = m_at.find(from);
    const auto end = m_at.find(to);
    if (start == m_at.end() || end == m_at.end())
        return false;
    *checksum = form == Form::Mixed ? end->second.mixed - start->second.mixed
                                    : end->second.linear - start->second.linear;
    return true;
}

// Sums into `local` from zero first and shifts the values to the common origin afterwards. A
// failed read leaves the span and its values as they were, so a later call can try again.
bool RangeReader::ReadSpan(std::int64_t from, std::int64_t to)
{
    // Running values from `from` on, at each bound in (from, to], and `to`'s.
    std::map<std::int64_t, Running> local;
    Running running;
    auto bound = std::upper_bound(m_bounds.begin(), m_bounds.end(), from);
    std::vector<float> piece;
    for (std::int64_t at = from; at < to; at += kPiece)
    {
        const std::int64_t end = std::min(to, at + kPiece);
        piece.resize(static_cast<std::size_t>(end - at));
        if (!m_read(at, piece.size(), piece.data()))
            return false;
        m_samplesRead += end - at;
        for (std::int64_t part = at; part < end;)
        {
            // Cuts the piece at the next bound. With bounds 1000 and 16384, piece [0, 16384)
            // splits into [0, 1000) and [1000, 16384), and the test below notes both.
            const std::int64_t partEnd = bound != m_bounds.end() && *bound < end ? *bound : end;
            const float* samples = piece.data() + (part - at);
            const auto count = static_cast<std::size_t>(partEnd - part);
            // Both forms are summed at each read, since a later call may ask for the other form of
            // samples that are not read again.
            running.linear += LinearOf(samples, count, part);
            running.mixed += MixedOf(samples, count, part);
            if (bound != m_bounds.end() && *bound == partEnd)
            {
                local[partEnd] = running;
                ++bound;
            }
            part = partEnd;
        }
    }
    // Noted even when `to` is no bound, because the next extension starts from the value at the
    // span's end.
    local[to] = running;
    // Placed beside what was read: after it from its end's value, or before it up to its start's.
    if (from == m_to)
    {
        const Running base = m_at[m_to];
        for (const auto& [at, value] : local)
            m_at[at] = {base.linear + value.linear, base.mixed + value.mixed};
        m_to = to;
    }
    else
    {
        const Running base = m_at[m_from];
        // Chosen so that the old start keeps its value: with 70 there and 30 summed over the new
        // part, `from` gets 40. Values before the origin wrap below zero, and differences still
        // come out right.
        m_at[from] = {base.linear - running.linear, base.mixed - running.mixed};
        for (const auto& [at, value] : local)
            m_at[at] = {m_at[from].linear + value.linear, m_at[from].mixed + value.mixed};
        m_from = from;
    }
    return true;
}
} // namespace SampleChecksum
