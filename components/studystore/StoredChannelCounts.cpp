// What a stored channel tells a commit about its samples, and what an open learns of it, as its proof
// (CStoredChannelProof) counts them: the checksums read from its sample file, and a channel whose entry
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
using File = CStoredChannelProof::File;

// A range's checksum is read in pieces of this many samples.
constexpr std::int64_t kChecksumPiece = 1 << 14;
} // namespace

CountedSamples CQvStoredChannel::CountSamples()
{
    Lock lock(m_lock);
    return m_proof.CountSamples();
}

bool CQvStoredChannel::CountSamplesCutTo(std::int64_t count, CountedSamples* counted)
{
    Lock lock(m_lock);
    return m_proof.CountSamplesCutTo(count, counted);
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
    m_proof.CountFromProven(proven);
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
    m_proof.LoseAfter(count);
    m_standInFrom = m_proof.SampleCount();
    m_lost = true;
}

std::int64_t CQvStoredChannel::Remake(std::int64_t standIn)
{
    Lock lock(m_lock);
    m_standInFrom = std::min(m_standInFrom, standIn);
    m_proof.Remake(m_standInFrom, standIn);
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
    m_proof.TakeSamplesAsProven();
    static const std::vector<float> zeros(4096, 0.0f);
    for (std::int64_t left = m_proof.SampleCount() - m_standInFrom; left > 0;)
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
    m_proof.MarkUnsynced(File::Samples);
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
