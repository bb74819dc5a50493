#pragma once

#include "components/studystore/StudyFiles.h"
#include "components/studystore/SyncProof.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// What a commit or save counts of a channel, taken at one moment under the channel's lock: the samples it
// holds, those of them the disk was proven to hold (DurableSampleCount), and the checksum (SampleChecksum)
// of the samples [proven, count), by which an entry vouches for what is not proven yet; and the bytes of its
// packet file, whole packets, that the disk was proven to hold.
struct CountedSamples
{
    std::int64_t count = 0;
    std::int64_t proven = 0;
    std::uint64_t checksum = 0;
    std::int64_t packetBytesProven = 0;
    // How often the writer had cut samples that a commit or save may have counted (CutsNotNoted).
    std::uint64_t cuts = 0;
};

// What a stored channel holds and counts, and what of it its files' disk is proven to hold: the samples,
// those a commit or save may have described, the running checksum by which an entry vouches for the samples
// no sync proved, the spans failed syncs covered, the whole packets, and which file was written since its
// last sync. Not thread-safe: the channel, which keeps the files, calls it under its lock, and a file's sync
// under its sync lock as well; the cuts and the marks of files written are asked without.
class CStoredChannelProof
{
public:
    enum class File
    {
        Samples,
        Packets
    };
    // The checksum (SampleChecksum) of the samples [from, to) as the sample file holds them now; false when
    // it holds fewer or cannot be read.
    using ReadChecksum = std::function<bool(std::int64_t from, std::int64_t to, std::uint64_t* checksum)>;

    // What is written to the files since their last proven sync is kept within the study's `keptBytes`.
    // `describedAnew` is told when the spans failed syncs covered, which the channel's description keeps,
    // changed.
    CStoredChannelProof(std::shared_ptr<CSyncProof::Budget> keptBytes, ReadChecksum readChecksum,
                        std::function<void()> describedAnew);

    // A span of samples that failed syncs covered, and the checksum (SampleChecksum) of what was recorded in
    // it.
    struct FailedSpan
    {
        std::int64_t from = 0;
        std::int64_t to = 0;
        std::uint64_t checksum = 0;
    };
    // What the disk may not hold, whatever later syncs prove: what a failed sync covered. Written again, it
    // is still in doubt: a disk that failed a sync may have lost its own record of where the bytes lie, and
    // no later sync of the file writes that again; only an open after the computer started again reads what
    // the disk kept. What could no longer be written again (more was written since than the study keeps) is
    // `unkept`. The samples [from, to) that span them (from -1 for none), whether packets were lost, and the
    // channel's sample rate (CQvStoredChannel::Lost).
    struct LostParts
    {
        std::int64_t from = -1;
        std::int64_t to = -1;
        bool packets = false;
        std::int32_t rate = 0;
        bool unkept = false;
        bool writtenAgain = false;
    };

    // The sample file holds `bytes`, all of them counted, described and taken to be on the disk.
    void StartSamples(std::int64_t bytes);
    // The packet file holds `fileBytes`, whole packets up to `wholeBytes`, taken to be on the disk.
    void StartPackets(std::int64_t wholeBytes, std::int64_t fileBytes);
    std::int64_t SampleCount() const { return m_sampleCount; }
    std::int64_t DescribedCount() const { return m_describedCount; }
    void MarkDescribed(std::int64_t count);
    // The bytes of the packet file up to the end of its last whole packet, and all of them.
    std::int64_t PacketBytes() const { return m_packetBytes; }
    std::int64_t PacketFileBytes() const { return m_packetFileBytes; }

    // `size` bytes were appended at the file's end.
    void Appended(File file, const void* data, std::size_t size);
    // The file was cut to `size` bytes: it holds no more.
    void Cut(File file, std::int64_t size);
    // `count` samples handed over are counted, and their checksum with them.
    void Counted(const float* samples, std::size_t count);
    // The count grows to `count` with the zeros appended.
    void CountedZeros(std::int64_t count);
    // A packet of `size` bytes was appended whole.
    void PacketAppended(const void* data, std::size_t size);
    // The channel holds no more than `count` samples (a cut, or reads held to them).
    void CutTo(std::int64_t count);
    // A cut of samples a commit or save may have counted that the journal did not note first.
    void CutNotNoted() { ++m_cuts; }
    // Of what the channel holds, only the first `count` samples are what was handed over.
    void LoseAfter(std::int64_t count);
    // The channel holds `standIn` samples, of which the first `known` are what was handed over, taken as
    // proven (CQvStoredChannel::Remake).
    void Remake(std::int64_t known, std::int64_t standIn);
    // All the samples the channel holds are taken to be on the disk.
    void TakeSamplesAsProven();

    // As CQvStoredChannel's functions of the same names, under its lock; Lost leaves the rate to it.
    CountedSamples CountSamples();
    bool CountSamplesCutTo(std::int64_t count, CountedSamples* counted) const;
    void CountFromProven(std::int64_t proven);
    void CountPacketsFromProven(std::int64_t bytes);
    std::int64_t DurableSampleCount() const;
    std::int64_t SyncedSampleCount() const;
    bool CutsNotNoted() const { return m_cuts.load() != m_cutsNoted.load(); }
    void NoteCutsWritten(std::uint64_t cuts) { m_cutsNoted = cuts; }
    void Lost(LostParts* lost) const;

    // Whether the file holds bytes that no sync proved.
    bool Unproven(File file) const { return Proof(file).Unproven(); }
    // The file was written to since it was last synced: it is synced by the next sync.
    void MarkUnsynced(File file) { Unsynced(file) = true; }
    // Whether the file is to be synced, taking the mark (under the sync lock only).
    bool TakeUnsynced(File file) { return Unsynced(file).exchange(false); }
    // A sync of the file open as `handle` begins and ends (CSyncProof::BeginSync, EndSync); a failed one
    // marks the file again.
    int BeginSync(File file, StudyFiles& files, int handle, std::int64_t* upTo);
    int EndSync(File file, std::int64_t upTo, int error);
    // A pass over the study's files ended, `good` when every sync of it succeeded (CSyncProof::PassEnded).
    void PassEnded(bool good);

    // The spans the description keeps: those it was read with, and this writer's, within what the channel
    // holds.
    std::vector<FailedSpan> FailedSpans() const;
    // The spans the description was read with.
    void ReadFailedSpans(std::vector<FailedSpan> spans)
    {
        m_failedSpans = std::move(spans);
        m_failedSpansChecked = false;
        m_leftUnproven = {0, 0};
    }
    // The open checked the spans read against what the disk kept (after the computer started again, and
    // they held what they must): they are no longer in doubt.
    // A writer before whose syncs failed may have had more of them fail than its last entry's spans reach:
    // unless checked, what it left unproven is taken as this writer's own failed syncs had covered it, to the
    // end of the page it ends in, so that the description keeps it and later opens check it.
    void NoteFailedSpansChecked(bool checked);
    // Whether a sync of this writer failed on samples the channel still holds.
    bool FailedSinceStart() const
    {
        const FailedSpan own = OwnFailedSpan();
        return own.to > own.from;
    }
    // Of the spans the description was read with, those within what the channel holds that the sample file
    // does not hold as recorded.
    std::vector<FailedSpan> FailedSpansNotHeld() const;

private:
    CSyncProof& Proof(File file) { return file == File::Samples ? m_sampleProof : m_packetProof; }
    const CSyncProof& Proof(File file) const { return file == File::Samples ? m_sampleProof : m_packetProof; }
    std::atomic<bool>& Unsynced(File file)
    {
        return file == File::Samples ? m_samplesUnsynced : m_packetsUnsynced;
    }
    // What the channel holds is counted afresh from here: the running checksum starts again at its count.
    void RestartChecksum();
    // The running checksum noted at the count the channel holds now.
    void PassCount();
    // The running checksum taken back to `count`, fewer samples than the channel holds (a cut, or reads
    // held to them), from the last count it passed before them; the disk proves none of the samples after
    // them, whatever takes their place.
    void CountBackTo(std::int64_t count);
    // This writer's span, without its checksum: what its failed syncs covered, to the end of the page in
    // which that ends, no further than the channel holds.
    FailedSpan OwnFailedSpan() const;
    // The spans whose samples are no longer those the channel holds after `count` (a cut, or samples lost)
    // are no part of it any more.
    void DropFailedSpansAfter(std::int64_t count);

    ReadChecksum m_readChecksum;
    std::function<void()> m_describedAnew;
    std::int64_t m_sampleCount = 0;
    // The samples that a commit or save may have described, or that the files held when they were opened
    // (a writer before may have described them): what is cut of them is kept first. The samples after them
    // were handed over by this writer since, and no commit counts them: cutting them back needs no room.
    std::int64_t m_describedCount = 0;
    // The checksum of the samples handed over since the count was last restarted (SampleChecksum), kept
    // with m_sampleCount; and the running value at each count it passed since the proven count, the first at
    // or before it (never after), so that an entry vouches for the samples after the proven count exactly.
    std::uint64_t m_running = 0;
    std::deque<std::pair<std::int64_t, std::uint64_t>> m_checkpoints;
    std::atomic<std::uint64_t> m_cuts{0};
    std::atomic<std::uint64_t> m_cutsNoted{0};
    std::int64_t m_packetBytes = 0; // up to the end of the last whole packet
    std::int64_t m_packetFileBytes = 0;
    // Each file written to since it was last synced: only a file that changed is synced. A file's mark is set
    // under the channel's lock with what it marks, and taken under its sync lock.
    std::atomic<bool> m_samplesUnsynced{false};
    std::atomic<bool> m_packetsUnsynced{false};
    // What each file's disk is proven to hold, and what was written since.
    CSyncProof m_sampleProof;
    CSyncProof m_packetProof;
    // The spans the description was read with, and whether the open found them whole after the computer
    // started again.
    std::vector<FailedSpan> m_failedSpans;
    bool m_failedSpansChecked = false;
    // The samples [first, second) the writer before left unproven, as the open found them.
    std::pair<std::int64_t, std::int64_t> m_leftUnproven{0, 0};
    // This writer's span as its checksum was last read, so that a save reads it once.
    mutable FailedSpan m_ownFailedSpan;
};
