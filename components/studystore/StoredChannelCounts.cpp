// What a stored channel tells a commit about its samples, and what an open learns of it: its count with the
// checksum of what the next entry vouches for, what the disk was proven to hold, and a channel whose entry
// outlived its file made anew.
#include "components/studystore/StudyObjects.h"

#include "components/studystore/SampleChecksum.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

namespace
{
using Lock = std::lock_guard<std::mutex>;

// A range's checksum is read in pieces of this many samples.
constexpr std::int64_t kChecksumPiece = 1 << 14;
// The counts passed that a channel remembers its running checksum at. A sync proves a count passed lately,
// or a cut goes back to one: while no sync proves anything (a failing disk), the older ones give way, and an
// entry vouches from the one before, for more samples.
constexpr std::size_t kCountsPassed = 256;
} // namespace

void CQvStoredChannel::PassCount()
{
    m_checkpoints.emplace_back(m_sampleCount, m_running);
    if (m_checkpoints.size() > kCountsPassed)
        m_checkpoints.erase(m_checkpoints.begin() + 1);
}

void CQvStoredChannel::RestartChecksum()
{
    m_running = 0;
    m_checkpoints.assign(1, {m_sampleCount, 0});
}

void CQvStoredChannel::DropFailedSpansAfter(std::int64_t count)
{
    // A cut changes what the spans failed syncs covered hold: the next entry describes them as they now
    // stand, so that no entry's span outlives the samples it was summed over.
    if (const auto [from, to] = m_sampleProof.FailedSpan(); !m_failedSpans.empty() || to > from)
        Touch();
    std::erase_if(m_failedSpans, [count](const FailedSpan& span) { return span.to > count; });
}

void CQvStoredChannel::CountBackTo(std::int64_t count)
{
    DropFailedSpansAfter(count);
    while (!m_checkpoints.empty() && m_checkpoints.back().first > count)
        m_checkpoints.pop_back();
    if (m_checkpoints.empty())
    {
        // Nothing before the count is an entry's business: it is proven.
        m_running = 0;
        m_checkpoints.emplace_back(count, 0);
        return;
    }
    const auto [passed, running] = m_checkpoints.back();
    if (passed == count)
    {
        m_running = running;
        return;
    }
    // Read back from the last count passed (a hand-over's worth). Should the file not read back, the running
    // value is wrong from the last count passed on: an open finds the samples an entry vouches for from
    // there mismatched and takes the study back rather than trust them, until a sync proves them.
    std::uint64_t between = 0;
    ChecksumOfLocked(passed, count, &between);
    m_running = running + between;
    m_checkpoints.emplace_back(count, m_running);
}

CountedSamples CQvStoredChannel::CountSamples()
{
    Lock lock(m_lock);
    // The running value where the proven samples end: the disk proved a count the channel passed (or less),
    // and what lies before it is no entry's business any more.
    const std::int64_t proven = DurableLocked();
    while (m_checkpoints.size() > 1 && m_checkpoints[1].first <= proven)
        m_checkpoints.pop_front();
    const auto& [from, running] = m_checkpoints.front();
    return {m_sampleCount, std::min(from, proven), m_running - running,
            std::min(m_packetProof.Proven(), m_packetBytes), m_cuts.load()};
}

bool CQvStoredChannel::CountSamplesCutTo(std::int64_t count, CountedSamples* counted)
{
    Lock lock(m_lock);
    count = std::min(count, m_sampleCount);
    const std::int64_t proven = std::min(DurableLocked(), count);
    *counted = {count, proven, 0, std::min(m_packetProof.Proven(), m_packetBytes), m_cuts.load()};
    return ChecksumOfLocked(proven, count, &counted->checksum);
}

SampleChecksum::RangeReader CQvStoredChannel::CheckedRanges(std::vector<std::int64_t> bounds) const
{
    return SampleChecksum::RangeReader(
        [this](std::int64_t first, std::size_t count, float* samples)
        {
            Lock lock(m_lock);
            return m_samples >= 0 && !m_lost &&
                   m_files->Read(m_samples, first * static_cast<std::int64_t>(sizeof(float)), samples,
                                 count * sizeof(float)) == 0;
        },
        std::move(bounds));
}

bool CQvStoredChannel::ChecksumOfLocked(std::int64_t from, std::int64_t to, std::uint64_t* checksum,
                                        const std::function<void(const float*, std::size_t)>& read) const
{
    *checksum = 0;
    if (from < 0 || to < from || m_samples < 0 || m_lost)
        return false;
    std::vector<float> piece;
    for (std::int64_t at = from; at < to; at += kChecksumPiece)
    {
        piece.resize(static_cast<std::size_t>(std::min(kChecksumPiece, to - at)));
        if (m_files->Read(m_samples, at * static_cast<std::int64_t>(sizeof(float)), piece.data(),
                          piece.size() * sizeof(float)) != 0)
            return false;
        *checksum += SampleChecksum::Of(piece.data(), piece.size(), at);
        if (read)
            read(piece.data(), piece.size());
    }
    return true;
}

int CQvStoredChannel::ReadHeld(std::int64_t first, std::int64_t count, float* samples) const
{
    const std::int64_t fromFile = m_lost          ? std::clamp<std::int64_t>(m_standInFrom - first, 0, count)
                                  : m_samples < 0 ? 0
                                                  : count;
    if (fromFile > 0)
        if (const int error = m_files->Read(m_samples, first * static_cast<std::int64_t>(sizeof(float)),
                                            samples, static_cast<std::size_t>(fromFile) * sizeof(float));
            error != 0)
            return error;
    std::fill(samples + fromFile, samples + count, 0.0f);
    return 0;
}

void CQvStoredChannel::CountFromProven(std::int64_t proven)
{
    Lock lock(m_lock);
    // A lost channel is made anew (Remake).
    if (m_lost)
        return;
    constexpr auto kBytes = static_cast<std::int64_t>(sizeof(float));
    const std::int64_t from = std::clamp<std::int64_t>(proven, 0, m_sampleCount);
    if (from == m_sampleCount)
        return;
    // The samples after the proven ones are those handed over (the open checked them), but this writer
    // holds no proof that the disk holds them: its first sync writes them again, as the file holds them,
    // before it proves them.
    m_sampleProof.StartUnproven(from * kBytes, m_sampleCount * kBytes);
    std::uint64_t held = 0;
    if (ChecksumOfLocked(from, m_sampleCount, &held))
    {
        m_running = held;
        m_checkpoints = {{from, 0}, {m_sampleCount, held}};
        m_leftUnproven = {from, m_sampleCount};
        return;
    }
    // Should the file not read back, what it holds is taken as the open judged it, as proven: nothing of it
    // could be written again.
    m_sampleProof.Start(m_sampleCount * kBytes);
    RestartChecksum();
}

bool CQvStoredChannel::IsLost() const
{
    Lock lock(m_lock);
    return m_lost;
}

bool CQvStoredChannel::HasSampleFile() const
{
    Lock lock(m_lock);
    return m_samples >= 0;
}

void CQvStoredChannel::LoseSamplesAfter(std::int64_t count)
{
    Lock lock(m_lock);
    m_sampleCount = std::min(m_sampleCount, count);
    m_describedCount = std::min(m_describedCount, m_sampleCount);
    m_standInFrom = m_sampleCount;
    m_lost = true;
    DropFailedSpansAfter(m_sampleCount);
    RestartChecksum();
}

std::int64_t CQvStoredChannel::Remake(std::int64_t standIn)
{
    Lock lock(m_lock);
    m_standInFrom = std::min(m_standInFrom, standIn);
    DropFailedSpansAfter(m_standInFrom);
    m_sampleCount = standIn;
    m_describedCount = standIn;
    // Zeros are all the disk can keep of the stand-in, or nothing (which an open then finds short): it counts
    // as proven, and entries vouch for what follows it.
    m_sampleProof.Start(standIn * static_cast<std::int64_t>(sizeof(float)));
    RestartChecksum();
    return m_standInFrom;
}

HRESULT CQvStoredChannel::MakeLostFiles()
{
    Lock lock(m_lock);
    if (!m_lost)
        return S_OK;
    const StudyWriteLock::Inside inside(*m_writeLock);
    return BecomeWritable(true);
}

bool CQvStoredChannel::MakeStandIn()
{
    const std::string name = SampleFileName(m_number);
    // The stand-in counts as proven (Remake), also when what the file held after what is known of it was
    // just put aside.
    m_sampleProof.Start(m_sampleCount * static_cast<std::int64_t>(sizeof(float)));
    static const std::vector<float> zeros(4096, 0.0f);
    for (std::int64_t left = m_sampleCount - m_standInFrom; left > 0;)
    {
        const std::int64_t chunk = std::min<std::int64_t>(left, static_cast<std::int64_t>(zeros.size()));
        if (const int error =
                m_files->Append(m_samples, zeros.data(), static_cast<std::size_t>(chunk) * sizeof(float));
            error != 0)
        {
            m_files->Truncate(m_samples, m_standInFrom * static_cast<std::int64_t>(sizeof(float)));
            RefuseWrite(error, name);
            errno = error;
            return false;
        }
        left -= chunk;
    }
    m_samplesUnsynced = true;
    m_lost = false;
    // A file made now is named in the folder by the next sync pass, before an entry that counts what
    // follows it can be durable.
    ++m_filesMade;
    return true;
}

int CQvChannelList::FilesMade() const
{
    Lock lock(m_lock);
    int made = 0;
    for (const auto& channel : m_channels)
        made += channel->FilesMade();
    return made;
}

std::int64_t CQvStoredChannel::DurableLocked() const
{
    return std::min(m_sampleProof.Proven() / static_cast<std::int64_t>(sizeof(float)), m_sampleCount);
}
