#pragma once

#include "components/studystore/SampleChecksum.h"
#include "components/studystore/StudyJournal.h"
#include "components/studystore/StudyObjects.h"
#include "components/studystore/StudySyncer.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

// A stored text's tree as the store bounds it, counted from above (a node per element, text, comment or
// instruction, an attribute per attribute), and its bytes.
struct StoredTreeSize
{
    std::size_t nodes = 0;
    std::size_t attributes = 0;
    std::size_t bytes = 0;

    StoredTreeSize operator+(const StoredTreeSize& other) const
    {
        return {nodes + other.nodes, attributes + other.attributes, bytes + other.bytes};
    }
    StoredTreeSize operator*(std::size_t times) const
    {
        return {nodes * times, attributes * times, bytes * times};
    }
    bool FitsTree() const;
};

// The stored study. A study object that failed to open is not used again. Its folder holds "study.xml", the
// manifest, "study.journal", and per channel a little-endian float32 sample file and a packet file. The
// manifest is replaced atomically on each save; sample files grow with each hand-over, so a study reopened
// after the program died has every sample handed over that a commit or save counted (and, of a channel not
// counted in whole seconds of its rate, every sample handed over).
//
// The journal holds what changed since the manifest was saved, as entries appended by Commit: each entry is
// its length in decimal and a line feed, then a <COMMIT> document and a line feed. An entry holds the parts
// written whole (the study's properties and values, montage, patient, channel descriptions, a scoring's
// texts and flags, the epoch-data definitions) that changed, and of each list the items added or changed,
// by position, so that replaying an entry twice changes nothing. Entries carry the generation of the
// manifest they follow; a save starts the next generation and empties the journal, and opening replays only
// the entries of the manifest's generation; a damaged entry costs itself, not those after it, and the save
// that empties the journal first keeps what was not replayed beside it (in "study.journal.cut").
// Opening replays no entry with which the study, as it writes what it holds, could pass what a manifest
// may hold; a Commit whose entry would be such an entry saves the manifest in its place, or refuses a
// change that the manifest cannot hold either.
//
// Opening reads and changes nothing: files are opened for reading, so read-only studies open too. The first
// write (a save, a commit, samples or packets) opens the files it needs for writing; what a reader had to
// skip at the end of such a file (a write cut short by a kill, or damage) is then moved to the file's one
// copy beside it, "<file>.cut", which every later cut adds to, before anything follows. The first write also
// makes this study object the study's one writer (StudyWriteLock) until Close: another object's writes are
// refused. It goes ahead only when the study's files are still as this object read them; after another
// writer changed them, nothing is written through this object. After Close, nothing is written through any
// object of the study.
//
// Each commit and save writes, beside the seconds the study counts, what each channel held then
// (<PROPERTIES samples="...">, a count per channel in channel order). A power cut may keep a journal entry
// or manifest whose samples never reached the disk, or some channels' samples and not others': opening takes
// the counted seconds back to what every channel they counted holds, and reads no more of a longer one than
// that (the writer keeps the rest aside, as it does what a reader skipped); nor more of a channel counted in
// whole seconds of its rate (added part-way, out of step with the study's seconds) than was counted of it.
// Samples handed over after the last count are read only of a channel counted otherwise (samples that come
// as they come, or no rate).
//
// A disk may also keep what was not synced in part and out of order (a file's size before its data, a later
// write before an earlier one), so that an entry is kept whose samples are zeros on the disk. Each journal
// entry therefore vouches for the samples it counts, as a write-ahead log checks its frames: beside
// "samples", per channel in the same order, "vouchedFrom" says what the disk was proven to hold when the
// entry was written (DurableSampleCount: a sync that ended before the entry was written covered them, and
// an entry on the disk proves so much), and "sampleHashSums" the checksum of the samples it counts after
// those: the low 48 bits, in decimal, of the sum modulo 2^64 of one term per sample,
//   term(p, x) = v * (v XOR 0x165667B0), the product taken whole (64 bits),
//   v = low32(h) XOR high32(h) XOR (P * 0x85EBCA6B + 0xC2B2AE35),
//   h = (bits(x) XOR (P * 0x9E3779B9)) * 0x27D4EB2F, the product taken whole (64 bits),
// with P the sample's position in its channel (from 0) modulo 2^32, every other sum and product of 32-bit
// numbers modulo 2^32, and bits(x) the sample's IEEE 754 binary32 pattern read as an unsigned 32-bit number,
// whose four bytes the sample file holds least significant first. The sum is of numbers only, the same on
// every computer whatever its byte order; samples moved to other positions, zeros, or changed bits give
// another sum but for chance (SampleChecksum). Each entry vouches alone, so that one lost or damaged costs no
// other. An open reads, from the last entry back, only what entries count beyond the last entry's proven
// counts, each sample once, and takes the study back to the last entry whose samples match in every channel,
// as it takes back seconds a channel does not hold, saying so; a save syncs the channels before its manifest,
// whose counts are proven so. Entries written before this form vouch with "provenSamples" and
// "sampleChecksums", a linear sum, term(p, x) = (bits(x) XOR 0x9E3779B9) * ((2p + 1) mod 2^32), and are
// checked by it; a program that knows only that form takes newer entries at their word, as it does entries of
// a writer that wrote no checksums.
//
// A disk may also say a sync succeeded and not keep what it covered (a file system that could not note
// which blocks hold data while its store was full): after a failed sync, what was written again and synced
// may still be lost. A channel whose samples a failed sync covered therefore keeps in its description (in
// the manifest, and in the journal's next entry after a sync that changed it, so that an open after a kill
// finds it) "failedSyncSpans": per span, "<from>,<to>,<checksum>" (samples [from, to), the checksum in the
// form above), separated by spaces, from every writer that saw such a failure, as long as the channel
// holds the span. A span reaches to the end of the page of the system's cache (4 KiB or more) in which what
// the failed syncs covered ends, as far as the channel holds samples: a file system that could not note a
// block as written may read the whole block as zeros, samples written into it after the failure and synced
// too. Every open checks each span against the sample file and says what the disk did not keep
// (the samples read as the disk holds them); an open of a study that never saw a failed sync reads nothing
// for it. A program that knows no spans ignores the attribute.
//
// Beside them an entry says, in "provenPacketBytes", how many bytes of each channel's packet file, whole
// packets, the disk was proven to hold, and in "journalProven" how many bytes of the journal. A writer that
// takes the study up again believes proven only what the last entry that vouches says was proven, samples,
// packets and the entries within the journal's proven bytes (the whole journal unproven where the entry does
// not say); what its files hold after that is written again, as the files hold it, before a sync of its own
// proves it. Samples an entry counts that the writer cuts (SetSampleCount) are no power cut: they are kept in
// the file's copy, then an entry is appended that counts the channel without them (and every other channel as
// the last commit, save or open described it), synced with the samples it counts, and only then is the file
// cut, so that a writer killed at any point, or a power cut, leaves a journal that counts what the files
// hold.
//
// A channel first described by a journal entry may have had its entry reach the disk before its files'
// names did: it opens made anew, holding nothing or, when it was in step with the study's seconds, a
// stand-in of zeros as long as the study, so that it records on at the study's second; the open says so,
// and its first write (or the next save) makes its files.
//
// A damaged part of the manifest costs only itself: the study opens (S_FALSE, the reason naming what was
// skipped) with the rest. A channel that cannot be read keeps its place and number as a stand-in that reads
// and writes nothing and is saved back as it was read; the first save after such an open keeps the
// manifest as it was in "study.xml.cut" and names that file in its result (S_FALSE), as it does for the
// journal's copies. Only a manifest that is not one (not XML, another root or version) or that lacks its
// channels is refused.
class CQvStudyStore final : public ComObject<IQvStudyStore, IQvStudySync>, public CRevised
{
public:
    // `maxManifestBytes`: the largest manifest read or written (kMaxManifestBytes unless a test makes it
    // smaller). `keptBytes`: what the study's files keep at most of what no sync proved on the disk yet
    // (CSyncProof::kStudyBytes unless a test makes it smaller).
    explicit CQvStudyStore(std::shared_ptr<StudyFiles> files = DefaultStudyFiles(),
                           std::size_t maxManifestBytes = kMaxManifestBytes,
                           std::int64_t keptBytes = CSyncProof::kStudyBytes);
    ~CQvStudyStore() override;

    // What a creation takes a folder with besides the leftovers of a creation cut short (Create's rule), as
    // CreateStudy's kCreateOverUnrecordedStudy asks: with `unrecordedStudy`, a study that describes its
    // channels and recorded nothing (no second, no entry), beside which lie only this store's files and the
    // creator's of these names. Such a study's channel files and the creator's files go.
    struct CreatorLeftovers
    {
        bool unrecordedStudy = false;
        std::vector<std::string> files;
    };
    HRESULT Create(const BSTR& folder) override;
    HRESULT Create(const BSTR& folder, const CreatorLeftovers& leftovers);
    HRESULT Open(const BSTR& folder) override;
    HRESULT Close() override;
    HRESULT GetLastError(BSTR* text) override;
    HRESULT GetScorings(IQvScoringList** scorings) override;
    HRESULT GetFolder(BSTR* folder) override;
    HRESULT GetPatient(IQvPatient** patient) override;
    HRESULT GetChannels(IQvChannelList** channels) override;
    HRESULT GetStartTime(double* date) override;
    HRESULT SetStartTime(double date) override;
    HRESULT GetScoreType(BSTR* type) override;
    HRESULT SetScoreType(const BSTR& type) override;
    HRESULT GetUserEvents(IQvStudyList** events) override;
    HRESULT SetMontage(IUnknown* montage) override;
    HRESULT GetMontageText(BSTR* text) override;
    HRESULT GetSegments(IQvStudyList** segments) override;
    HRESULT GetDataTypes(IQvStudyList** dataTypes) override;
    HRESULT GetValue(const BSTR& name, Variant* value) override;
    HRESULT SetValue(const BSTR& name, const Variant& value) override;
    HRESULT GetSummaryRecords(std::int32_t kind, IQvStudyList** records) override;
    HRESULT GetCalibrationEvents(IQvStudyList** events) override;
    HRESULT GetCalibrationTime(double* date) override;
    HRESULT SetCalibrationTime(double date) override;
    HRESULT GetBilevelEntries(IQvStudyList** entries) override;
    HRESULT GetSectionValue(const BSTR& section, const BSTR& name, BSTR* value) override;
    HRESULT SetSectionValue(const BSTR& section, const BSTR& name, const BSTR& value) override;
    HRESULT Save() override;
    HRESULT GetRecordedSeconds(std::int32_t* seconds) override;
    HRESULT AddRecordedSeconds(std::int32_t seconds) override;
    HRESULT GetCalibrationSeconds(std::int32_t* seconds) override;
    HRESULT AddCalibrationSeconds(std::int32_t seconds) override;
    HRESULT GetMontageChanges(IQvStudyList** changes) override;
    HRESULT GetEpochDefinitions(IQvEpochDefinitionList** definitions) override;
    HRESULT Commit() override;
    HRESULT NewObservation(IQvObservationRecord** record) override;
    HRESULT GetObservations(IQvStudyList** observations) override;
    HRESULT GetSyncFailure(BSTR* text) override;
    HRESULT TakeBackSeconds(const Variant& channels) override;
    HRESULT SyncNow(std::int32_t* recorded, std::int32_t* calibration) override;

    static constexpr char kManifestName[] = "study.xml";
    static constexpr const char* kJournalName = CStudyJournal::kFileName;
    // A larger manifest is refused unread, and never written.
    static constexpr std::size_t kMaxManifestBytes = std::size_t{128} << 20;
    // A text is read into a tree of a node per element, text, comment or instruction and of an attribute
    // per attribute: a manifest or journal entry whose tree would have more parts or attributes is refused
    // unread, and never written. No study comes near them.
    static constexpr std::size_t kMaxStoredParts = std::size_t{3} << 18;
    static constexpr std::size_t kMaxStoredAttributes = std::size_t{1} << 19;

private:
    // The manifest text of the study as it stands (every part noted in `marks`), or with `journal` the
    // journal entry of what changed since `marks` (which it brings up to date); empty when nothing did.
    // `counts`: what each channel held as the commit or save began, written beside the counted seconds (an
    // entry vouches for it too). `writtenBytes`, when given, is set to what the text counts for as an entry
    // that an open replays.
    // `writtenHead`, when given, is set to the head the text holds, when it holds one.
    struct HeadState;
    std::string StateText(JournalMarks& marks, bool journal, const ChannelCounts* counts = nullptr,
                          std::size_t* writtenBytes = nullptr,
                          std::optional<HeadState>* writtenHead = nullptr);
    // The study's own part of the manifest and of an entry's <HEAD>: its properties, values and section
    // values.
    struct HeadState
    {
        double startTime = 0.0;
        double calibrationTime = 0.0;
        std::string scoreType;
        std::int32_t recordedSeconds = 0;
        std::int32_t calibrationSeconds = 0;
        NamedValues values;
        std::vector<std::tuple<std::string, std::string, std::string>> sectionValues;
    };
    // The head as the study holds it now.
    HeadState TakeHead();
    // `state` written into `head` (an entry's <HEAD>, or the manifest's root), with the channels' `counts`
    // beside the seconds (and, in an entry, what vouches for them).
    void WriteHead(XmlDocument& document, XmlNode& head, const HeadState& state, const ChannelCounts* counts,
                   bool journal) const;
    // Whether a channel holds fewer samples than the last manifest or entry counted of it: the writer cut
    // samples they count (under m_saveLock).
    bool CutSinceWritten(const ChannelCounts& counts) const;
    // The head (unless it is the one last written) and counts the journal, or the manifest, now ends with
    // (under m_saveLock).
    void NoteHeadWritten(std::optional<HeadState> head, const ChannelCounts& counts);
    // At the close: when the writer cut samples that the last manifest or entry counts, an entry of the head
    // as last written with what the channels hold now, so that no open takes the cut for a power cut
    // (under m_saveLock). Nothing else that changed since the last commit is written. Empty, or why the entry
    // could not be written.
    std::string WriteCutEntry();
    // The entry WriteCutEntry writes, of the channels' `counts` (under m_saveLock), `throughPath` as for
    // BecomeWritable; nothing when none of them holds fewer samples than the journal last counted.
    std::string WriteCountsEntry(const ChannelCounts& counts, bool throughPath);
    // Before `channel` cuts samples the journal may count: an entry that counts it at `count` and the other
    // channels as the last commit, save or open described them (StudyCutNote), so that a writer killed after
    // the cut leaves none that counts what its file no longer holds; the entry, and the samples the journal
    // counts, are synced before the file is cut. A failure to write the entry is the study's last error, and
    // the cut is refused; one to sync it is said as a sync pass's, and the disk is said to hold the study
    // only as far as the cut.
    HRESULT NoteCut(CQvStoredChannel& channel, std::int64_t count);
    // The study as a new study object holds it: every part and list empty, no file open. An open that read
    // the study before lets go of what it read.
    void StartEmpty();
    // Open's reading of the manifest and replay of the journal: S_OK, or Open's failure. `changed` tells
    // whether a writer changed them while they were read (a save replaced the manifest, or the journal is no
    // longer what the replay read).
    HRESULT ReadManifestAndJournal(const std::string& folder, bool* changed);
    // How often an open reads a study that a writer keeps changing under it before it judges what it read.
    static constexpr int kReads = 4;
    // False with the reason in `error` only for a text that is no study manifest (not XML, another root or
    // version) or lacks its channels. Any other part, channel, scoring, definition, value or record that is
    // missing or cannot be read is noted in `skipped` and costs only itself.
    bool ReadManifest(const std::string& text, std::string* error, std::vector<std::string>* skipped);
    // Notes what the manifest (`manifest`) or a journal entry being replayed counted, as ReadHead read its
    // <PROPERTIES>, for the open's check (RepairCountedSamples). An entry that counts no samples is not
    // noted.
    void NoteCounted(const XmlNode& properties, bool manifest);
    // The study's properties, values and section values, each of which may be missing (null); what cannot be
    // read is noted in `skipped` and keeps what it was.
    void ReadHead(const XmlNode& properties, const XmlNode& values, const XmlNode& sections,
                  std::string* error, std::vector<std::string>* skipped);
    // Replays the journal's entries of the manifest's generation (whose text was `manifest`), an entry at a
    // time. A damaged entry costs itself (noted in m_damage); nothing is changed in the file. The first entry
    // that could take the study beyond what a manifest may hold ends the replay: it and all after it are
    // left for the writer to put aside, as an entry cut short is.
    void ReplayJournal(std::string_view manifest);
    // The journal entry `text` read into `entry`, and in `stored` what replaying it may add to the study at
    // most: its tree, its bytes as the study writes what it holds (characters XML cannot hold repaired, texts
    // escaped), and what its items that cannot be read take once they are left empty. False with the reason
    // when it is no entry; `stored` then counts its text.
    bool ReadEntry(std::string_view text, XmlDocument& entry, StoredTreeSize* stored, std::string* error);
    // False with the reason when the entry, or a part of it, was not taken.
    bool ReplayEntry(const XmlDocument& entry, std::string* error);
    bool ApplyEntry(const XmlNode& entry, std::string* error);
    // Before every write (under m_saveLock): this object is still the study's writer, in the folder it
    // locked. Before the first write after Open, the journal is opened for writing, and what follows its
    // last whole entry is put aside in a file of its own and cut off. Without `throughPath` (a write under
    // way that looked at the folder as it began) the folder's path is not looked at again.
    // The failure's result when it fails: STG_E_LOCKVIOLATION when another writer holds the study.
    HRESULT BecomeWritable(std::string* error, bool throughPath = true);
    CQvStudyList* ListNamed(const std::string& name);
    // Whether the existing folder holds no finished study (see the definition there), `emptyManifest` being
    // the manifest of a study that holds nothing. `cutShort`, when given, gets the files of a study that
    // recorded nothing which a new creation removes.
    bool HoldsNoFinishedStudy(const std::string& emptyManifest, const CreatorLeftovers& leftovers,
                              std::vector<std::string>* cutShort = nullptr);
    // Whether the study in the folder, as a reader reads it, describes its channels and recorded nothing: no
    // second and no entry.
    bool RecordsNothing(const std::string& folder);
    // A creation that did not finish (it failed at any step, or the study was closed before anything of it
    // was confirmed) removes what it made, files and folders, and only that (under m_saveLock). `taken`: the
    // creation's taking of the lock; when that failed, only the lock file and the folders can be the
    // creation's, and none goes while another writer holds the lock.
    void RemoveUnfinishedCreation(HRESULT taken = S_OK);
    // Makes the missing folders `named` (the study's folder, then each missing parent), the outermost first,
    // noting each it made in m_creation; 0, or the errno of the first that could not be made (EEXIST when
    // the study's folder was there by then).
    int MakeFolders(const std::vector<std::string>& named);
    // Every failure of a creation that began: its journal and channels let go, what it made removed, the
    // lock given up, and the failure's result.
    HRESULT FailCreation(HRESULT hr, const std::string& error, HRESULT taken = S_OK);
    // Notes in m_damage the channel files with samples or packets beyond the channels the study describes:
    // a channel made after the last commit or save, whose program died.
    void NoteUndescribedChannels();
    // The open's repair of what the manifest and journal count (noted in m_damage): the study taken back to
    // the last entry whose samples match (TakeBackToMatchingSamples), then to the seconds every channel holds
    // (TakeBackCountedSeconds); lost channels made anew; and what each channel holds proven on the disk
    // noted, where its DurableSampleCount starts.
    void RepairCountedSamples();
    // The entries that count beyond `proven` checked against the samples they vouch for, from the last: an
    // entry matches when each channel's samples it counts are proven, or those it vouches for after proven
    // ones have its checksum. The study is taken back to the last entry that matches, and its channels read
    // no more than it counted.
    void TakeBackToMatchingSamples(const std::vector<std::int64_t>& proven);
    // After a power cut the journal or manifest may count seconds whose samples never reached the disk, and
    // the channels may hold unequal lengths: the channels that held exactly the counted seconds when they
    // were last counted are taken back to the last whole second every one of them holds, and the counted
    // seconds with them (noted in m_damage). What they hold beyond is not read; the writer keeps it aside.
    void TakeBackCountedSeconds();
    // Each lost channel made anew: as long as the study when the last entry counted it in step with the
    // study's seconds, else empty (noted in m_damage).
    void RemakeLostChannels();
    // The channels `inStep` picks (by position, and what the counted seconds come to at its rate) taken back
    // to the last whole second every one of them holds, the counted seconds with them (from the recorded
    // ones first); the words for what was taken back and what is not read, empty when no second was.
    std::vector<std::string> TakeBackChannels(const std::function<bool(std::size_t, std::int64_t)>& inStep);
    // The words for the `samples` a channel holds after the `seconds` of the study, from sample `kept` on,
    // which are not read and which its writer keeps aside.
    std::string NotReadWords(const CQvStoredChannel& channel, std::int64_t samples, std::int64_t seconds,
                             std::int64_t kept) const;
    // Hands the channels' files and the journal to the disk (on the syncer's thread); a file that could not
    // be synced is written again and synced by the next pass, and said in the last error meanwhile.
    void SyncPass();
    // Hands the channels' files to the disk, and the folder once channels were made since it was last; empty,
    // or why not (with the system's error in `error`).
    std::string SyncChannels(int* error = nullptr);
    // Whether the disk is proven to hold every sample that the last manifest or entry with a head counts,
    // beside what may be lost: a channel that a writer before left unproven, and that this one did not write
    // again and sync, is not (under m_saveLock).
    bool CountsProven();
    // The study time that what failed syncs covered spans, in seconds of the study (recording and
    // calibration); `from` is -1 when nothing may be lost. What could not be written again is `unkept`; what
    // was is `writtenAgain`, still in doubt (CQvStoredChannel::LostParts).
    struct LostSpan
    {
        std::int64_t from = -1;
        std::int64_t to = -1;
        bool unkept = false;
        bool writtenAgain = false;
    };
    // The span lost as the channels and the journal say it now, taken together with the one noted before
    // (under m_saveLock).
    LostSpan LostSpanNow();
    // Notes why a sync pass, or a save's syncs, could not hand everything to the disk (empty when they did),
    // and what may be lost for good (under m_saveLock).
    void NoteSyncFailure(std::string failure);
    // The sync pass's failure as the last error says it (under m_lock).
    std::string SyncFailureText() const;
    // The words for m_lostSpan (under m_lock).
    std::string LostWords() const;
    // The seconds of recording and of calibration that the study counts now.
    struct StudySeconds
    {
        std::int32_t recorded = 0;
        std::int32_t calibration = 0;
        // Both together, as the study's time counts them.
        std::int64_t Total() const { return std::int64_t{recorded} + calibration; }
    };
    StudySeconds CountedSeconds();
    // What the study's writers proved on the disk as an open reads it (before its repair): the seconds of
    // the manifest, or of the last entry whose counts are all within what the last entry that vouches says
    // was proven and which lies within the journal's bytes it says were proven; the bytes of each channel's
    // packet file proven (empty when every byte the files hold is taken as proven: a manifest, or a writer
    // that did not say); and the journal's bytes proven (-1 when it did not say).
    struct ProvenAtOpen
    {
        StudySeconds seconds{INT32_MAX, INT32_MAX};
        std::vector<std::int64_t> packetBytes;
        bool packetsKnown = false;
        std::int64_t journalBytes = -1;
    };
    ProvenAtOpen ProvenAsRead() const;
    // What the disk is proven to hold of the study, in words: the seconds of its last manifest or journal
    // entry that a sync proved (under m_saveLock).
    std::string DurableWords();
    // Whether a study of this size keeps within what its manifest may hold.
    bool FitsManifest(const StoredTreeSize& size) const;
    // Save's work (under m_saveLock); `unsaved` ends the reason when the manifest is too large to be written.
    HRESULT SaveLocked(const std::string& unsaved);
    HRESULT Fail(HRESULT hr, const std::string& error);
    // False, naming the cause as the last error, when the study was closed: nothing is written through it
    // any more (E_UNEXPECTED then).
    bool IsAttached();
    bool IsClosed();
    template <class T> HRESULT ReadField(const T& field, T* out) { return LockedGet(m_lock, field, out); }
    template <class T> HRESULT WriteField(T& field, const T& value)
    {
        if (IsClosed())
            return E_UNEXPECTED;
        LockedSet(m_lock, field, value);
        Touch();
        return S_OK;
    }
    HRESULT AddSeconds(std::int32_t& total, std::int32_t seconds);
    std::string ManifestPath() const;

    // The elements of the manifest and of a journal entry that hold lists of records, with the kind of
    // their items and the study's list each holds; the study's own lists in manifest order. A scoring's
    // events and the summary records of a kind are no list of the study's own (`list` is null): an
    // attribute of their element says whose they are.
    struct ListElement
    {
        const char* element;
        CQvStudyList::Kind kind;
        ComPtr<CQvStudyList> CQvStudyStore::*list;
    };
    static const ListElement kListElements[];
    // The element named `name`, or null when it holds no list of records.
    static const ListElement* ListElementNamed(std::string_view name);
    // The study's own lists of records, in manifest order.
    struct NamedList
    {
        const char* element;
        ComPtr<CQvStudyList> list;
    };
    std::vector<NamedList> RecordLists();

    std::shared_ptr<StudyFiles> m_files;
    const std::size_t m_maxManifestBytes;
    // Taken by the first write (Create at once), held until Close.
    std::shared_ptr<StudyWriteLock> m_writeLock;
    // What the study's files keep of what no sync proved on the disk, together.
    std::shared_ptr<CSyncProof::Budget> m_keptBytes;
    std::mutex m_lock;
    // Serialises saves, so that an older manifest never replaces a newer one.
    std::mutex m_saveLock;
    std::string m_folder;
    bool m_attached = false;
    bool m_closed = false;
    // What a Create made, for its removal should the creation not finish.
    struct Creation
    {
        struct MadeFolder
        {
            std::string path;
            StudyFileMark mark;
        };
        bool pending = false;
        // The folders the creation made: the study's own (when it was not there) first, then each parent
        // made with it.
        std::vector<MadeFolder> madeFolders;
        // The study's folder was opened: files of the creation may be in it.
        bool opened = false;
        // The names in the folder before the creation took it.
        std::vector<std::string> before;
        std::string emptyManifest;

        bool Made(const std::string& name) const
        {
            return std::find(before.begin(), before.end(), name) == before.end();
        }
    } m_creation;
    std::string m_lastError;
    double m_startTime = 0.0;
    double m_calibrationTime = 0.0;
    std::string m_scoreType;
    std::string m_montageText;
    std::int32_t m_recordedSeconds = 0;
    std::int32_t m_calibrationSeconds = 0;
    // What each channel held when the seconds were last counted, as read (empty when not stored).
    std::vector<std::int64_t> m_countedSamples;
    // What the manifest and each journal entry replayed counted, in order, the manifest's first, as an open
    // read them (NoteCounted).
    struct CountedPoint
    {
        std::int32_t recordedSeconds = 0;
        std::int32_t calibrationSeconds = 0;
        // What each channel held; empty when it was not written.
        std::vector<std::int64_t> samples;
        // An entry's vouching, per channel (empty when it wrote none): what the disk was proven to hold, and
        // the checksum of the samples it counts after that.
        std::vector<std::int64_t> proven;
        SampleChecksum::Stored checksums;
        // And the bytes of each channel's packet file the disk was proven to hold (none when it did not say).
        std::vector<std::int64_t> provenPackets;
        // It wrote a vouching that cannot be read: it vouches for nothing.
        bool unreadableChecks = false;
        // Where its entry ends in the journal (0: the manifest), and the bytes of the journal the disk was
        // proven to hold as it was written (-1 when it did not say).
        std::int64_t journalEnd = 0;
        std::int64_t journalProven = -1;

        std::int64_t Seconds() const { return std::int64_t{recordedSeconds} + calibrationSeconds; }
    };
    std::vector<CountedPoint> m_countedPoints;
    // Why the last sync pass could not hand everything to the disk; empty when it could (under m_lock).
    std::string m_syncFailure;
    // What may not be on the disk for good (under m_lock).
    LostSpan m_lostSpan;
    // What the journal's entries counted while its syncs failed, until a save (under m_saveLock), and
    // whether its last sync failed.
    LostSpan m_journalDoubt;
    bool m_journalFailing = false;
    // The seconds the last manifest or journal entry written counts, and those of the last one a sync proved
    // on the disk (under m_saveLock).
    StudySeconds m_committedSeconds;
    StudySeconds m_durableSeconds;
    // The head and channel counts that the journal's last entry with a head, or the manifest, holds (under
    // m_saveLock).
    HeadState m_writtenHead;
    std::vector<std::int64_t> m_writtenCounts;
    // How often the channels' files were made (CQvChannelList::FilesMade) when the last folder sync made
    // their names durable.
    std::atomic<int> m_filesInFolder = 0;
    NamedValues m_values;
    std::vector<std::tuple<std::string, std::string, std::string>> m_sectionValues;
    ComPtr<CQvPatient> m_patient;
    ComPtr<CQvChannelList> m_channels;
    ComPtr<CQvScoringList> m_scorings;
    ComPtr<CQvStudyList> m_dataTypes;
    ComPtr<CQvStudyList> m_segments;
    ComPtr<CQvStudyList> m_userEvents;
    ComPtr<CQvStudyList> m_calibrationEvents;
    ComPtr<CQvStudyList> m_bilevelEntries;
    ComPtr<CQvStudyList> m_montageChanges;
    ComPtr<CQvStudyList> m_observations;
    ComPtr<CQvEpochDefinitionList> m_epochDefinitions;
    std::map<std::int32_t, ComPtr<CQvStudyList>> m_summaries;
    std::uint64_t m_montageRevision = 0;
    // What changed since the manifest was saved (under m_saveLock).
    CStudyJournal m_journal;
    // The manifest as saved or read with the journal's entries since, counted from above: no entry is
    // written with which an open would find the study larger than a manifest may be (under m_saveLock).
    StoredTreeSize m_sizeBound;
    // What Open could not read, for its result.
    std::vector<std::string> m_damage;
    // The manifest as read had parts that were skipped: the first save keeps it beside (under m_saveLock).
    bool m_manifestDamaged = false;
    // Where the copies of what could not be read were kept, for the result of the save that succeeds next
    // (under m_saveLock).
    std::vector<std::string> m_keptAside;
    JournalMarks m_marks;
    // Held while the syncer is reached from outside the save lock (SyncNow), and while Close stops it.
    std::mutex m_syncerLock;
    // Last: it is stopped first, while what its passes use is still there.
    std::unique_ptr<CStudySyncer> m_syncer;
};

// An observation record of a study: the pairs put since the last Reset, in order. Commit turns them into a
// record of the study's observation list and commits the study.
class CQvObservationRecord final : public ComObject<IQvObservationRecord>
{
public:
    CQvObservationRecord(ComPtr<CQvStudyStore> study, ComPtr<CQvStudyList> observations)
        : m_study(std::move(study)), m_observations(std::move(observations))
    {
    }

    HRESULT Reset() override;
    HRESULT SetValue(const BSTR& name, const BSTR& value) override;
    HRESULT Commit(std::int32_t row) override;

private:
    ComPtr<CQvStudyStore> m_study;
    ComPtr<CQvStudyList> m_observations;
    std::mutex m_lock;
    std::vector<std::pair<std::string, std::string>> m_values;
};

// The application's study-settings object: named values.
class CQvStudySettings final : public ComObject<IQvStudySettings>
{
public:
    HRESULT SetValue(const BSTR& name, const Variant& value, Variant* result) override;
    HRESULT GetValue(const BSTR& name, Variant* value) override;

private:
    std::mutex m_lock;
    NamedValues m_values;
};

// The application's study server.
class CQvStudyServer final : public ComObject<IQvStudyServer>
{
public:
    HRESULT CreateStudy(IQvStudySettings* settings, IQvStudyStore* study, std::int32_t flags) override;
};
