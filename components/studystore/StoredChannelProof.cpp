// What a stored channel holds and counts, and what its files' disk is proven to hold: the counts a commit or
// save takes, with the checksum an entry vouches by, the files' syncs, and the spans failed syncs covered.
#include "components/studystore/StoredChannelProof.h"

#include "components/studystore/SampleChecksum.h"

#include <algorithm>

#include <unistd.h>

namespace
{
// The counts passed that a channel remembers its running checksum at. A sync proves a count passed lately,
// or a cut goes back to one: while no sync proves anything (a failing disk), the older ones give way, and an
// entry vouches from the one before, for more samples.
constexpr std::size_t kCountsPassed = 256;

constexpr auto kBytes = static_cast<std::int64_t>(sizeof(float));

// The bytes of a file a writeback hands to the disk as one: a page of the system's cache. A file system that
// could not note a page's block as written when its writeback failed may read the whole block as zeros after
// a later writeback of the page succeeded, bytes written into it after the failure too, so that a span a
// failed sync covered reaches to the end of the page in which it ends.
std::int64_t WritebackPageBytes()
{
    static const std::int64_t bytes = std::max<std::int64_t>(::sysconf(_SC_PAGESIZE), 4096);
    return bytes;
}
} // namespace

CStoredChannelProof::CStoredChannelProof(std::shared_ptr<CSyncProof::Budget> keptBytes,
                                         ReadChecksum readChecksum, std::function<void()> describedAnew)
    : m_readChecksum(std::move(readChecksum)), m_describedAnew(std::move(describedAnew)),
      m_sampleProof(keptBytes), m_packetProof(keptBytes)
{
}

void CStoredChannelProof::StartSamples(std::int64_t bytes)
{
    // A program killed in the middle of a write may leave part of a sample; it was never handed over, and is
    // not read (the writer's recovery puts it aside before it writes again).
    m_sampleCount = bytes / kBytes;
    m_describedCount = m_sampleCount;
    RestartChecksum();
    m_sampleProof.Start(bytes);
}

void CStoredChannelProof::StartPackets(std::int64_t wholeBytes, std::int64_t fileBytes)
{
    m_packetBytes = wholeBytes;
    m_packetFileBytes = fileBytes;
    m_packetProof.Start(fileBytes);
}

void CStoredChannelProof::MarkDescribed(std::int64_t count)
{
    m_describedCount = std::max(m_describedCount, std::min(count, m_sampleCount));
}

void CStoredChannelProof::Appended(File file, const void* data, std::size_t size)
{
    Proof(file).Appended(data, size);
}

void CStoredChannelProof::Cut(File file, std::int64_t size)
{
    Proof(file).Cut(size);
    if (file == File::Packets)
        m_packetFileBytes = size;
}

void CStoredChannelProof::Counted(const float* samples, std::size_t count)
{
    // Counted with the samples, so that a commit's count and checksum are of the same samples.
    m_running += SampleChecksum::Of(samples, count, m_sampleCount);
    m_sampleCount += static_cast<std::int64_t>(count);
    PassCount();
}

void CStoredChannelProof::CountedZeros(std::int64_t count)
{
    m_running += SampleChecksum::OfZeros(m_sampleCount, count - m_sampleCount);
    m_sampleCount = count;
    PassCount();
}

void CStoredChannelProof::PacketAppended(const void* data, std::size_t size)
{
    m_packetProof.Appended(data, size);
    m_packetBytes += static_cast<std::int64_t>(size);
    m_packetFileBytes = m_packetBytes;
    m_packetsUnsynced = true;
}

void CStoredChannelProof::CutTo(std::int64_t count)
{
    if (count < m_sampleCount)
        CountBackTo(count);
    m_sampleCount = std::min(m_sampleCount, count);
    m_describedCount = std::min(m_describedCount, m_sampleCount);
}

void CStoredChannelProof::LoseAfter(std::int64_t count)
{
    m_sampleCount = std::min(m_sampleCount, count);
    m_describedCount = std::min(m_describedCount, m_sampleCount);
    DropFailedSpansAfter(m_sampleCount);
    RestartChecksum();
}

void CStoredChannelProof::Remake(std::int64_t known, std::int64_t standIn)
{
    DropFailedSpansAfter(known);
    m_sampleCount = standIn;
    m_describedCount = standIn;
    // Zeros are all the disk can keep of the stand-in, or nothing (which an open then finds short): it counts
    // as proven, and entries vouch for what follows it.
    m_sampleProof.Start(standIn * kBytes);
    RestartChecksum();
}

void CStoredChannelProof::TakeSamplesAsProven()
{
    m_sampleProof.Start(m_sampleCount * kBytes);
}

void CStoredChannelProof::PassCount()
{
    m_checkpoints.emplace_back(m_sampleCount, m_running);
    if (m_checkpoints.size() > kCountsPassed)
        m_checkpoints.erase(m_checkpoints.begin() + 1);
}

void CStoredChannelProof::RestartChecksum()
{
    m_running = 0;
    m_checkpoints.assign(1, {m_sampleCount, 0});
}

void CStoredChannelProof::DropFailedSpansAfter(std::int64_t count)
{
    // A cut changes what the spans failed syncs covered hold: the next entry describes them as they now
    // stand, so that no entry's span outlives the samples it was summed over.
    if (const auto [from, to] = m_sampleProof.FailedSpan(); !m_failedSpans.empty() || to > from)
        m_describedAnew();
    std::erase_if(m_failedSpans, [count](const FailedSpan& span) { return span.to > count; });
}

void CStoredChannelProof::CountBackTo(std::int64_t count)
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
    m_readChecksum(passed, count, &between);
    m_running = running + between;
    m_checkpoints.emplace_back(count, m_running);
}

CountedSamples CStoredChannelProof::CountSamples()
{
    // The running value where the proven samples end: the disk proved a count the channel passed (or less),
    // and what lies before it is no entry's business any more.
    const std::int64_t proven = DurableSampleCount();
    while (m_checkpoints.size() > 1 && m_checkpoints[1].first <= proven)
        m_checkpoints.pop_front();
    const auto& [from, running] = m_checkpoints.front();
    return {m_sampleCount, std::min(from, proven), m_running - running,
            std::min(m_packetProof.Proven(), m_packetBytes), m_cuts.load()};
}

bool CStoredChannelProof::CountSamplesCutTo(std::int64_t count, CountedSamples* counted) const
{
    count = std::min(count, m_sampleCount);
    const std::int64_t proven = std::min(DurableSampleCount(), count);
    *counted = {count, proven, 0, std::min(m_packetProof.Proven(), m_packetBytes), m_cuts.load()};
    return m_readChecksum(proven, count, &counted->checksum);
}

void CStoredChannelProof::CountFromProven(std::int64_t proven)
{
    // Spans the open took back are no part of the channel: samples written in their place later are not
    // what they were summed over.
    std::erase_if(m_failedSpans, [this](const FailedSpan& span) { return span.to > m_sampleCount; });
    const std::int64_t from = std::clamp<std::int64_t>(proven, 0, m_sampleCount);
    if (from == m_sampleCount)
        return;
    // The samples after the proven ones are those handed over (the open checked them), but this writer
    // holds no proof that the disk holds them: its first sync writes them again, as the file holds them,
    // before it proves them.
    m_sampleProof.StartUnproven(from * kBytes, m_sampleCount * kBytes);
    std::uint64_t held = 0;
    if (m_readChecksum(from, m_sampleCount, &held))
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

void CStoredChannelProof::CountPacketsFromProven(std::int64_t bytes)
{
    const std::int64_t from = std::clamp<std::int64_t>(bytes, 0, m_packetBytes);
    if (from == m_packetBytes)
        return;
    // No writer before proved them: they are written again, as a sample file's unproven samples are,
    // before a sync of this writer proves them.
    m_packetProof.StartUnproven(from, m_packetBytes);
}

std::int64_t CStoredChannelProof::DurableSampleCount() const
{
    return std::min(m_sampleProof.Proven() / kBytes, m_sampleCount);
}

std::int64_t CStoredChannelProof::SyncedSampleCount() const
{
    return std::min(m_sampleProof.ProvenBesideLost() / kBytes, m_sampleCount);
}

void CStoredChannelProof::Lost(LostParts* lost) const
{
    const CSyncProof::Ranges& samples = m_sampleProof.Lost();
    *lost = {};
    const auto take = [lost](std::int64_t from, std::int64_t to)
    {
        lost->from = lost->from < 0 ? from : std::min(lost->from, from);
        lost->to = std::max(lost->to, to);
    };
    if (!samples.empty())
    {
        take(samples.front().first / kBytes, (samples.back().second + kBytes - 1) / kBytes);
        lost->unkept = true;
    }
    if (const FailedSpan own = OwnFailedSpan(); own.to > own.from)
    {
        take(own.from, own.to);
        lost->writtenAgain = true;
    }
    if (!m_failedSpansChecked && !m_failedSpans.empty())
    {
        // A writer before whose syncs failed may have had more of them fail than its last entry's spans
        // reach: what it left unproven is in doubt with them.
        for (const FailedSpan& span : m_failedSpans)
            if (span.to <= m_sampleCount)
                take(span.from, span.to);
        if (m_leftUnproven.second > m_leftUnproven.first)
            take(m_leftUnproven.first, std::min(m_leftUnproven.second, m_sampleCount));
        lost->writtenAgain = lost->from >= 0;
    }
    lost->packets = !m_packetProof.Lost().empty();
}

int CStoredChannelProof::BeginSync(File file, StudyFiles& files, int handle, std::int64_t* upTo)
{
    return Proof(file).BeginSync(files, handle, upTo);
}

int CStoredChannelProof::EndSync(File file, std::int64_t upTo, int error)
{
    error = Proof(file).EndSync(upTo, error);
    if (error != 0)
        Unsynced(file) = true;
    // The description keeps the span failed syncs covered: it goes into the next journal entry too, so that
    // an open after the program was killed checks it as well as one after a save. Until the span's page is
    // written to its end, the entry after each sync carries it as far as it then reaches.
    if (file == File::Samples)
    {
        const FailedSpan own = OwnFailedSpan();
        if (own.to > own.from && (own.from != m_ownFailedSpan.from || own.to != m_ownFailedSpan.to))
            m_describedAnew();
    }
    return error;
}

void CStoredChannelProof::NoteFailedSpansChecked(bool checked)
{
    m_failedSpansChecked = checked;
    if (!checked && !m_failedSpans.empty() && m_leftUnproven.second > m_leftUnproven.first)
    {
        m_sampleProof.FailedBefore(m_leftUnproven.first * kBytes, m_leftUnproven.second * kBytes);
        m_describedAnew();
    }
}

void CStoredChannelProof::PassEnded(bool good)
{
    for (const File file : {File::Samples, File::Packets})
        if (Proof(file).PassEnded(good))
            Unsynced(file) = true;
    // The span the description keeps may have grown: the next entry carries it.
    const FailedSpan own = OwnFailedSpan();
    if (own.to > own.from && (own.from != m_ownFailedSpan.from || own.to != m_ownFailedSpan.to))
        m_describedAnew();
}

std::vector<CStoredChannelProof::FailedSpan> CStoredChannelProof::FailedSpans() const
{
    std::vector<FailedSpan> spans;
    for (const FailedSpan& span : m_failedSpans)
        if (span.to <= m_sampleCount)
            spans.push_back(span);
    const FailedSpan own = OwnFailedSpan();
    if (own.to <= own.from)
        return spans;
    if (own.from != m_ownFailedSpan.from || own.to != m_ownFailedSpan.to)
    {
        // Read from the file as this writer wrote it: what was handed over.
        std::uint64_t checksum = 0;
        if (!m_readChecksum(own.from, own.to, &checksum))
            return spans;
        m_ownFailedSpan = {own.from, own.to, checksum};
    }
    spans.push_back(m_ownFailedSpan);
    return spans;
}

CStoredChannelProof::FailedSpan CStoredChannelProof::OwnFailedSpan() const
{
    const auto [fromByte, toByte] = m_sampleProof.FailedSpan();
    if (toByte <= fromByte)
        return {};
    const std::int64_t page = WritebackPageBytes();
    const std::int64_t to = (((toByte + page - 1) / page * page) + kBytes - 1) / kBytes;
    return {fromByte / kBytes, std::min(to, m_sampleCount)};
}

std::vector<CStoredChannelProof::FailedSpan> CStoredChannelProof::FailedSpansNotHeld() const
{
    std::vector<FailedSpan> spans;
    for (const FailedSpan& span : m_failedSpans)
    {
        std::uint64_t checksum = 0;
        if (span.to > m_sampleCount || (m_readChecksum(span.from, span.to, &checksum) &&
                                        SampleChecksum::Matches(checksum, span.checksum)))
            continue;
        spans.push_back(span);
    }
    return spans;
}
