#pragma once

#include "components/studystore/StudyFiles.h"
#include "components/studystore/SyncProof.h"
#include "platform/XmlDom.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The study's journal, "study.journal": what changed since the manifest was saved, as entries appended one
// after another, each its length in decimal and a line feed, then a <COMMIT> document and a line feed. It
// owns its file (the handle, the bytes of its whole entries, the disk space reserved ahead of them), the
// generation of the manifest its entries follow, the ranges an open could not replay, and what a full disk
// kept out of it. What an entry holds is the study's business: the journal frames, finds and hands over its
// text. Not thread-safe: the study calls it under its save lock only.
class CStudyJournal
{
public:
    static constexpr char kFileName[] = "study.journal";
    static constexpr char kRoot[] = "COMMIT";
    // The part of an entry that names what the journal could not take.
    static constexpr char kUnstoredPart[] = "UNSTORED";
    // The journal is read an entry at a time: an entry's length line is read first, then the entry, so that
    // memory follows the largest entry, not the journal. No entry comes near this bound; a length beyond it
    // is damage.
    static constexpr std::int64_t kMaxEntry = 64 << 20;
    // The disk space reserved ahead of the journal's end: thousands of notes, or dozens of montage changes.
    static constexpr std::int64_t kRoom = std::int64_t{1} << 20;
    // The last of it, kept for naming what a full disk kept out of the journal: some hundred items.
    static constexpr std::int64_t kUnstoredRoom = std::int64_t{64} << 10;

    // Reached through the folder `writeLock` opened, which is set before the journal is made or opened; what
    // was appended since its last proven sync is kept within the study's `keptBytes`.
    CStudyJournal(std::shared_ptr<StudyFiles> files, std::shared_ptr<StudyWriteLock> writeLock,
                  std::shared_ptr<CSyncProof::Budget> keptBytes);
    ~CStudyJournal();
    CStudyJournal(const CStudyJournal&) = delete;
    CStudyJournal& operator=(const CStudyJournal&) = delete;

    // A new study's: the journal made (or emptied) and open for writing; false with the reason, errno set.
    bool Create(std::string* error);
    // An open's: the journal opened for reading and noted as read (a missing one is an empty journal); 0, or
    // the errno of the failure.
    int OpenForReading();
    // Gives back the room reserved beyond the last entry, and closes the file: nothing is written any more.
    void Close();
    std::string Path() const;

    // The manifest read says which entries follow it: those of `generation`, or none when it could not say
    // (`known` false), and then the whole journal is put aside by the writer.
    void FollowManifest(std::uint64_t generation, bool known);
    // The generation of the entries written now; a manifest saved now names the next one.
    std::uint64_t Generation() const { return m_generation; }

    // What the replay of an entry came to: taken, or not replayed (the reason given; it costs only itself),
    // or beyond what the study may take (the reason given): it and all after it are not replayed.
    enum class Replayed
    {
        Taken,
        NotReplayed,
        Beyond
    };
    using EntryReplay = std::function<Replayed(std::string_view text, std::string* why)>;
    // Hands each whole entry's text to `replay` in turn, reading an entry at a time, so that memory follows
    // the largest entry and not the journal. What is no entry is skipped up to the next one, found by its
    // start, and noted in `damage` (so is an entry not replayed, and what the replayed entries name as kept
    // out by a full disk); nothing is changed in the file. Where the journal does not end in a whole entry
    // (one cut short, or damage), the writer puts the rest aside before anything follows (BecomeWritable).
    void Replay(const EntryReplay& replay, std::vector<std::string>* damage);
    // Whether the journal changed since Replay began reading it (a writer appended to it, emptied or cut it,
    // or another file took its name): what was replayed may not be what the journal holds.
    bool ChangedSinceReplay() const;
    // Notes what the entry `entry` (being replayed) names as kept out of the journal by a full disk; an
    // entry that names nothing took it all.
    void ReadUnstored(const XmlNode& entry);

    // Before the writer's first write (the study's lock taken): the journal opened for writing, and what
    // follows its last whole entry kept in a file of its own and cut off; the entries it holds beyond what
    // the open read was proven (FollowProven) are written again before a sync of this writer proves them.
    // STG_E_MEDIUMFULL or E_ACCESSDENIED with the reason when it cannot be.
    HRESULT BecomeWritable(std::string* error);
    // The bytes an entry of `text` takes in the journal.
    static std::size_t EntryBytes(std::string_view text);
    // Keeps disk space reserved ahead of the journal's end, so that a full disk still takes what a person
    // confirms (a note, a bi-level entry, a montage change) and the counts that go with it: once less than
    // half of kRoom is reserved beyond an entry of `entryBytes`, kRoom is reserved afresh from the end. Where
    // the disk has no room left or cannot reserve space ahead, what is reserved goes on serving until only
    // kUnstoredRoom is left: false then, unless the disk has room for the entry beyond it.
    bool ReserveRoom(std::size_t entryBytes = 0);
    // Appends the entry `text` (a <COMMIT> document); 0, or the errno of the failure, after which the
    // journal ends at its last whole entry again: a part of an entry is never left for the next one to
    // follow.
    int Append(std::string_view text);
    // Entries appended so far: a sync pass knows by it whether one was appended while it synced the channels.
    std::uint64_t EntriesAppended() const { return m_entriesAppended; }
    // Names, in an entry of its own in the room kept for it, the items of the entry `text` (that the journal
    // could not take) that no such entry named since the last one appended. The entry written, or empty.
    std::string NameUnstored(std::string_view text);
    // Hands what was appended to the disk; 0 or the errno. After a failure, what the failed sync covered is
    // appended again at its place before the next sync: only then does a sync prove it.
    int Sync();
    // Whether the journal holds what no sync proved on the disk.
    bool HoldsUnproven() const { return m_proof.Unproven(); }
    // The bytes from the journal's start that the disk is proven to hold: for a journal not yet written by
    // this writer, what the open read was proven.
    std::int64_t ProvenBytes() const
    {
        return m_writable ? m_proof.Proven() : std::clamp<std::int64_t>(m_provenAtOpen, 0, m_bytes);
    }
    // While Replay hands an entry over: where it ends in the journal.
    std::int64_t ReplayingEnd() const { return m_replayingEnd; }
    // What an open read of the bytes the writer before proved (-1: nothing says): a writer that takes the
    // study up writes again only what follows them before its first sync proves the journal.
    void FollowProven(std::int64_t bytes) { m_provenAtOpen = bytes; }
    // Whether a sync failed and no sync made that good since; its errno.
    bool SyncFailed() const { return m_proof.Failed(); }
    int SyncError() const { return m_proof.LastError(); }
    // Whether entries that a failed sync covered could no longer be written again (more was appended since
    // than the study keeps): the disk may not hold them, until a save empties the journal.
    bool SyncLost() const { return !m_proof.Lost().empty(); }

    // Before a save empties the journal: what an open could not replay is kept in files beside it, whose
    // paths are added to `kept`; false with the reason (errno set) when a copy could not be made.
    bool KeepUnreplayed(std::vector<std::string>* kept, std::string* error);
    // The manifest was saved: its entries are in it, and the next generation starts with the journal
    // emptied (should that fail, its entries are of the last generation and are not replayed) and room
    // reserved afresh.
    void StartGeneration();

private:
    // Appends the entry `text`, framed; 0, or the errno, after which the journal ends where it ended before.
    int Write(std::string_view text);
    // Where the next entry after `after` starts, or -1.
    std::int64_t FindEntry(std::int64_t after, std::int64_t size);
    // Where the first entry starts, at or after `from`, whose mark (the line feed before "<COMMIT") lies in
    // `piece` (the journal's bytes from `pieceAt`) before `markLimit`; -1 when none does.
    std::int64_t FindEntryIn(std::string_view piece, std::int64_t pieceAt, std::int64_t from,
                             std::int64_t size, std::size_t markLimit = std::string_view::npos);
    // Whether an entry of `length` bytes after the line feed at `mark` ends as a whole entry does.
    bool EndsAsEntry(std::int64_t mark, long long length, std::int64_t size);
    void NoteUnreplayed(std::int64_t from, std::int64_t to);
    // What the replayed entries name as kept out of the journal, in words for the open; empty when nothing.
    std::string UnstoredWords() const;

    std::shared_ptr<StudyFiles> m_files;
    std::shared_ptr<StudyWriteLock> m_writeLock;
    int m_handle = -1;
    bool m_writable = false;
    // The bytes of the whole entries; what follows them is cut off before the next one is written.
    std::int64_t m_bytes = 0;
    // Where the space reserved for the journal ends (0: none known to be reserved).
    std::int64_t m_reservedEnd = 0;
    std::uint64_t m_entriesAppended = 0;
    // False when the manifest does not say which entries follow it: none is replayed.
    bool m_generationKnown = true;
    std::uint64_t m_generation = 0;
    // The journal holds more than its whole entries (an entry cut short) until the next one is written.
    bool m_trimPending = false;
    // The file as Replay began reading it.
    StudyFileMark m_replayed;
    // Byte ranges before m_bytes that were not replayed whole (damaged entries, bytes that are not one).
    std::vector<std::pair<std::int64_t, std::int64_t>> m_unreplayed;
    // The items named as kept out since the last entry appended, by list and position.
    std::set<std::string> m_unstoredNamed;
    // What the replayed entries name as kept out, in words.
    std::vector<std::string> m_unstored;
    // What the disk is proven to hold of the file, and the entries appended since.
    CSyncProof m_proof;
    std::int64_t m_replayingEnd = 0;
    std::int64_t m_provenAtOpen = -1;
};
