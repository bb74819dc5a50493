#pragma once

#include "components/studystore/StudyFiles.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What of a study file the disk is proven to hold, and the bytes written to the file since, kept so that a
// failed sync can be made good. Linux reports a failed writeback once: the pages it could not write are
// dropped, and the next sync of the file returns 0. A sync therefore proves what was written before it only
// when no sync of the file failed since the last one that proved it, or when what that failed sync covered
// was written again, at its offsets, before it. Not thread-safe: the file's owner calls it under the lock
// that orders the file's writes, and runs one sync of the file at a time.
class CSyncProof
{
public:
    // What the files of one study keep at most, together. A healthy disk proves a file at every sync pass, a
    // second or two after its bytes were written: the largest recordings keep well under a MiB then. The
    // bound rides out a disk that fails for minutes (eight of them at 64 channels of 512 samples a second)
    // and stays small beside what the program's displays hold; a disk that fails for longer may have lost
    // what it could not write then (Lost names it), and what is written after that is kept, written again
    // and proven as before.
    static constexpr std::int64_t kStudyBytes = std::int64_t{64} << 20;

    // The bytes the files of one study may still keep.
    class Budget
    {
    public:
        explicit Budget(std::int64_t bytes = kStudyBytes) : m_left(bytes) {}
        // False, taking nothing, when fewer than `bytes` are left.
        bool Take(std::int64_t bytes);
        void GiveBack(std::int64_t bytes);

    private:
        std::atomic<std::int64_t> m_left;
    };

    explicit CSyncProof(std::shared_ptr<Budget> budget);
    ~CSyncProof();
    CSyncProof(const CSyncProof&) = delete;
    CSyncProof& operator=(const CSyncProof&) = delete;

    // The file holds `size` bytes that the disk is taken to hold (as it was opened, or made empty).
    void Start(std::int64_t size);
    // The file holds `size` bytes of which the disk is taken to hold the first `proven`. A sync by another
    // writer that failed since is not reported to this one: the bytes after them are written again, as the
    // file holds them, before a sync proves them, as after a failed sync. They are read back from the file,
    // not kept: they take nothing of the study's budget.
    void StartUnproven(std::int64_t proven, std::int64_t size);
    // `size` bytes were appended at the file's end.
    void Appended(const void* data, std::size_t size);
    // The file was cut to `size` bytes.
    void Cut(std::int64_t size);

    // The bytes from the file's start that the disk is proven to hold.
    std::int64_t Proven() const
    {
        return m_lost.empty() ? m_proven : std::min(m_proven, m_lost.front().first);
    }
    // The bytes from the file's start of which the disk is proven to hold all but the Lost ranges: what
    // follows is unproven.
    std::int64_t ProvenBesideLost() const { return m_proven; }
    // Whether the file holds bytes that no sync proved: written since the last sync that proved the file, or
    // covered by a failed sync.
    bool Unproven() const { return m_end > m_proven; }
    // Whether a sync failed and no sync made that good since.
    bool Failed() const { return m_failed; }
    // The byte ranges [from, to) that a failed sync covered and that could no longer be written again (more
    // was written since than the study keeps, its budget): the disk may not hold them, whatever a later sync
    // proves. Only a cut below them takes them back.
    using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
    const Ranges& Lost() const { return m_lost; }
    // The system's error of the last failed sync; 0 when none failed.
    int LastError() const { return m_error; }
    // The bytes that syncs which failed covered since the file was started, from the first to the last (from
    // == to when none failed), cut back with the file: a disk may lose them although a later sync said it
    // holds what was written again, so the study keeps what they must hold.
    std::pair<std::int64_t, std::int64_t> FailedSpan() const { return {m_failedFrom, m_failedTo}; }

    // Before a sync of the file open as `handle`: what a failed sync covered is written again. 0 with the end
    // that the sync covers in `upTo`, or the errno that the sync is to end with (it is not made).
    int BeginSync(StudyFiles& files, int handle, std::int64_t* upTo);
    // The bytes [from, to) were left unproven by a writer before whose syncs failed: they are taken as a
    // failed sync of this writer had covered them (FailedSpan).
    void FailedBefore(std::int64_t from, std::int64_t to);
    // A pass over the study's files ended: `good` when every sync of it succeeded. A disk that failed a sync
    // of another file may have lost what a sync of this one said it took: after a pass that was not good,
    // what this file holds from where the last good pass left it proven is taken as a failed sync had
    // covered it (written again, read back from the file, before a sync proves it, and in FailedSpan).
    // True when that changed what is to be written again.
    bool PassEnded(bool good);
    // After the sync began by BeginSync, with its result (or BeginSync's): one that succeeded proves the file
    // up to `upTo`, or up to a cut made meanwhile. The failure it leaves, or 0: a failed sync of a file whose
    // every byte was proven before costs nothing (a cut that did not reach the disk leaves bytes that no
    // count reads).
    int EndSync(std::int64_t upTo, int error);

private:
    struct Piece
    {
        std::int64_t at = 0;
        std::string bytes;
    };

    // Lets go of every byte kept: those from m_keptFrom to the end are no longer kept.
    void Forget();
    // What a failed sync covered before m_keptFrom, which is no longer kept, may not be on the disk: it is
    // noted lost, and the proof goes on after it.
    void LoseUnkept();
    // Writes the file's bytes [m_rereadFrom, m_rereadTo) again as the file holds them; 0 or the errno.
    int WriteAgainFromFile(StudyFiles& files, int handle) const;
    // Lets go of the pieces the disk is proven to hold.
    void ForgetProven();
    // Lets go of a piece's bytes: its room is kept for the next piece.
    void LetGo(std::string&& bytes);

    std::shared_ptr<Budget> m_budget;
    // The disk is proven to hold every byte before this but those of m_lost.
    std::int64_t m_proven = 0;
    std::int64_t m_end = 0;
    // The pieces hold every byte from here to the end, one after another; where this lies beyond m_proven,
    // the bytes between were let go for want of budget.
    std::int64_t m_keptFrom = 0;
    std::deque<Piece> m_kept;
    std::int64_t m_keptBytes = 0;
    // The most a piece holds. A healthy disk's pieces are a second or two of a file (some KiB); the bytes of
    // a failing disk, or of a pass that comes late, fill pieces of this size one after another.
    static constexpr std::size_t kPieceRoom = std::size_t{256} << 10;
    // The room of a piece let go, which the next piece takes, so that a file's pieces are not allocated anew
    // at every sync.
    std::string m_spare;
    bool m_failed = false;
    Ranges m_lost;
    // Bytes a writer before left unproven, written again from the file itself (StartUnproven).
    std::int64_t m_rereadFrom = 0;
    std::int64_t m_rereadTo = 0;
    int m_error = 0;
    std::int64_t m_failedFrom = 0;
    std::int64_t m_failedTo = 0;
    // Where the file ended when the last sync began: a piece is grown only by appends after it.
    std::int64_t m_syncedTo = 0;
    // The lowest cut made since the sync under way began: what follows it was not written when it began.
    std::int64_t m_cutSinceSync = std::numeric_limits<std::int64_t>::max();
    // What the file was proven to hold when the last good pass ended (PassEnded).
    std::int64_t m_goodProven = 0;
};
