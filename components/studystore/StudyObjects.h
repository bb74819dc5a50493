#pragma once

#include "components/interfaces/StudyStore.h"
#include "components/studystore/SampleChecksum.h"
#include "components/studystore/StoredChannelProof.h"
#include "components/studystore/StudyFiles.h"
#include "components/studystore/StudyValues.h"
#include "components/studystore/SyncProof.h"
#include "platform/com/ComObject.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A field read or written under its object's lock.
template <class T> HRESULT LockedGet(std::mutex& lock, const T& field, T* out)
{
    if (!out)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(lock);
    *out = field;
    return S_OK;
}
template <class T> HRESULT LockedSet(std::mutex& lock, T& field, const T& value)
{
    std::lock_guard<std::mutex> guard(lock);
    field = value;
    return S_OK;
}

// Every change to what a study holds takes a new number from one counter, so that a commit knows what it
// wrote of an object by the number the object had then. An object is touched after it changed.
std::uint64_t NextStudyRevision();
class CRevised
{
public:
    std::uint64_t Revision() const { return m_revision.load(std::memory_order_acquire); }

protected:
    void Touch() { m_revision.store(NextStudyRevision(), std::memory_order_release); }

private:
    std::atomic<std::uint64_t> m_revision{NextStudyRevision()};
};

// Where a study's journal stands: for each part written whole, the revision it was written at; for each
// list, the revision of each item. Parts and lists are known by their address.
struct JournalMarks
{
    std::vector<std::pair<const void*, std::uint64_t>> parts;
    std::vector<std::pair<const void*, std::vector<std::uint64_t>>> lists;

    // True when the part changed since it was written (and notes it as written).
    bool Take(const void* part, std::uint64_t revision);
    std::vector<std::uint64_t>& ListMarks(const void* list);
};

// Gives out another reference to an object the caller keeps.
template <class T, class I> HRESULT HandOut(const ComPtr<T>& object, I** out)
{
    if (!out)
        return E_POINTER;
    *out = object.Get();
    if (*out)
        (*out)->AddRef();
    return S_OK;
}

// The objects of one stored study. Each guards its own state with its own lock, so that the data thread
// writing samples and the user-interface thread adding records or saving never wait on each other longer
// than one call. Saving walks from the study inwards (study, list, item); no object calls outwards.

class CQvStudyRecord final : public ComObject<IQvStudyRecord>, public CRevised
{
public:
    HRESULT SetValue(const BSTR& name, const Variant& value) override;
    HRESULT GetValue(const BSTR& name, Variant* value) override;

    void Write(XmlDocument& document, XmlNode& element) const;
    bool Read(const XmlNode& element, std::string* error);

private:
    mutable std::mutex m_lock;
    NamedValues m_values;
};

class CQvDataType final : public ComObject<IQvDataType>, public CRevised
{
public:
    HRESULT GetName(BSTR* name) override;
    HRESULT SetName(const BSTR& name) override;
    HRESULT GetIndex(std::int32_t* index) override;
    HRESULT SetIndex(std::int32_t index) override;

    void Write(XmlDocument& document, XmlNode& element) const;
    bool Read(const XmlNode& element, std::string* error);

private:
    mutable std::mutex m_lock;
    std::string m_name;
    std::int32_t m_index = 0;
};

class CQvSummaryRecord final : public ComObject<IQvSummaryRecord>, public CRevised
{
public:
    HRESULT GetField(std::int32_t position, std::int16_t* value) override;
    HRESULT SetField(std::int32_t position, std::int16_t value) override;

    void Write(XmlDocument& document, XmlNode& element) const;
    bool Read(const XmlNode& element, std::string* error);

    static bool IsField(std::int32_t position)
    {
        return position >= 8 && position <= 58 && position % 2 == 0;
    }
    static constexpr std::size_t kFieldCount = 26;

private:
    mutable std::mutex m_lock;
    std::array<std::int16_t, kFieldCount> m_fields{};
};

class CQvEpochDefinition final : public ComObject<IQvEpochDefinition>, public CRevised
{
public:
    HRESULT GetName(BSTR* name) override { return LockedGet(m_lock, m_name, name); }
    HRESULT SetName(const BSTR& name) override { return Touched(LockedSet(m_lock, m_name, name)); }
    HRESULT GetConfiguration(BSTR* text) override { return LockedGet(m_lock, m_configuration, text); }
    HRESULT SetConfiguration(const BSTR& text) override
    {
        return Touched(LockedSet(m_lock, m_configuration, text));
    }
    HRESULT GetIdText(BSTR* id) override { return LockedGet(m_lock, m_id, id); }
    HRESULT SetIdText(const BSTR& id) override { return Touched(LockedSet(m_lock, m_id, id)); }
    HRESULT GetUnit(BSTR* unit) override { return LockedGet(m_lock, m_unit, unit); }
    HRESULT SetUnit(const BSTR& unit) override { return Touched(LockedSet(m_lock, m_unit, unit)); }
    HRESULT GetEpochValue(std::int32_t epoch, float* value) override;
    HRESULT SetEpochValue(std::int32_t epoch, float value) override;
    HRESULT GetEpochCount(std::int32_t* count) override;

    void Write(XmlDocument& document, XmlNode& element) const;
    bool Read(const XmlNode& element, std::string* error);

private:
    HRESULT Touched(HRESULT hr)
    {
        Touch();
        return hr;
    }

    mutable std::mutex m_lock;
    std::string m_name;
    std::string m_configuration;
    std::string m_id;
    std::string m_unit;
    std::vector<float> m_values;
};

class CQvEpochDefinitionList final : public ComObject<IQvEpochDefinitionList>, public CRevised
{
public:
    HRESULT Item(const Variant& index, IQvEpochDefinition** definition) override;
    HRESULT Count(std::int32_t* count) override;
    HRESULT CreateDefinition(IQvEpochDefinition** definition) override;

    // The newest revision of the list and its definitions.
    std::uint64_t PartRevision() const;
    void Write(XmlDocument& document, XmlNode& element) const;
    // With `skipped`, a definition that cannot be read is noted there and left out.
    bool Read(const XmlNode& element, std::string* error, std::vector<std::string>* skipped = nullptr);

private:
    mutable std::mutex m_lock;
    std::vector<ComPtr<CQvEpochDefinition>> m_definitions;
};

// A list of records, data types or summary records.
class CQvStudyList final : public ComObject<IQvStudyList>
{
public:
    enum class Kind
    {
        Records,
        DataTypes,
        Summaries
    };
    explicit CQvStudyList(Kind kind = Kind::Records) : m_kind(kind) {}

    HRESULT Item(const Variant& index, IUnknown** item) override;
    HRESULT Count(std::int32_t* count) override;
    HRESULT Add(IUnknown* item) override;
    HRESULT CreateItem(IUnknown** item) override;

    // <ITEM> children, each with the item's values or attributes. With `marks`, the revision of every item
    // written is noted there; with `changedOnly` as well, only the items added or changed since their noted
    // revision are written, each with its 1-based position in "at".
    void Write(XmlDocument& document, XmlNode& element, std::vector<std::uint64_t>* marks = nullptr,
               bool changedOnly = false) const;
    // With `skipped`, an item that cannot be read is noted there and costs only itself; without, it fails
    // the read.
    bool Read(const XmlNode& element, std::string* error, std::vector<std::string>* skipped = nullptr);
    // Items from a journal: each replaces the item at its position, or follows the last one; one beyond that
    // is refused, and one added that cannot be read is left empty in its place.
    bool ReadChanged(const XmlNode& element, std::string* error, std::vector<std::string>* skipped = nullptr);
    // How many items from a journal, placed by "at", ReadChanged may leave empty: those that cannot be read.
    std::size_t CountUnreadable(const XmlNode& element) const;
    // An empty item of a list of `kind` as a manifest holds it.
    static std::string EmptyItemXml(Kind kind);

private:
    bool IsOfKind(IUnknown* item) const;
    template <class T> static void WriteItem(IUnknown* item, XmlDocument& document, XmlNode& element);
    ComPtr<IUnknown> ReadItem(const XmlNode& element, std::string* error) const;
    static const CRevised* Revised(IUnknown* item);

    Kind m_kind;
    mutable std::mutex m_lock;
    std::vector<ComPtr<IUnknown>> m_items;
};

class CQvStoredChannel;

// Asked before a channel cuts samples that a commit or save may have counted: the study notes the channel's
// count without them in its journal first (a failure refuses the cut). Shared by a channel list and its
// channels, so that a study that goes takes it from every channel at once.
class StudyCutNote
{
public:
    using Note = std::function<HRESULT(CQvStoredChannel& channel, std::int64_t count)>;

    void Set(Note note)
    {
        std::lock_guard lock(m_lock);
        m_note = std::move(note);
    }
    Note Get() const
    {
        std::lock_guard lock(m_lock);
        return m_note;
    }

private:
    mutable std::mutex m_lock;
    Note m_note;
};

class CQvStoredChannel final : public ComObject<IQvStoredChannel>, public CRevised
{
public:
    // Opens (creating when missing) the channel's sample and packet files in the folder. What is written to
    // them since their last proven sync is kept within the study's `keptBytes`.
    CQvStoredChannel(std::shared_ptr<StudyFiles> files, std::shared_ptr<StudyWriteLock> writeLock,
                     std::shared_ptr<CSyncProof::Budget> keptBytes, std::string folder, std::int32_t number,
                     std::int32_t kind);
    ~CQvStoredChannel() override;

    HRESULT GetName(BSTR* name) override;
    HRESULT SetName(const BSTR& name) override;
    HRESULT GetType(std::int32_t* type) override;
    HRESULT SetType(std::int32_t type) override;
    HRESULT GetSampleRate(std::int32_t* rate) override;
    HRESULT SetSampleRate(std::int32_t rate) override;
    HRESULT GetDataTypeIndex(std::int16_t* index) override;
    HRESULT SetDataTypeIndex(std::int16_t index) override;
    HRESULT GetUnit(BSTR* unit) override;
    HRESULT SetUnit(const BSTR& unit) override;
    HRESULT GetRange(double* range) override;
    HRESULT SetRange(double range) override;
    HRESULT GetUpper(double* upper) override;
    HRESULT SetUpper(double upper) override;
    HRESULT GetLower(double* lower) override;
    HRESULT SetLower(double lower) override;
    HRESULT GetStepNames(Variant* names) override;
    HRESULT SetStepNames(const Variant& names) override;
    HRESULT WritePacket(const Variant& packet) override;
    HRESULT WriteSamples(SafeArray* samples) override;
    HRESULT GetUserInput(VARIANT_BOOL* userInput) override;
    HRESULT SetUserInput(VARIANT_BOOL userInput) override;
    HRESULT GetSampleCount(std::int64_t* count) override;
    HRESULT ReadSamples(std::int64_t first, std::int32_t count, SafeArray** samples) override;
    HRESULT GetPacketCount(std::int32_t* count) override;
    HRESULT ReadPacket(std::int32_t index, Variant* packet) override;
    HRESULT GetKind(std::int32_t* kind) override;
    HRESULT ReadSeconds(std::int32_t start, std::int32_t length, Variant* samples) override;
    HRESULT SetSampleCount(std::int64_t count) override;

    // Hands what was written to the files since the last call to the disk, and returns once it is there (also
    // when another call was handing it over); 0 or the errno of the failure. After a failure, what the failed
    // sync covered is written again before the next sync: only then does a sync prove it.
    int SyncFiles();
    // A pass over the study's files ended, `good` when every sync of it succeeded: after one that was not,
    // what the files' syncs in it or since the last good pass said the disk took is in doubt (a disk that
    // failed one file's sync may have lost another's), and is written again before a sync proves it.
    void PassEnded(bool good);
    // The samples the disk is proven to hold: advanced by a sync that proves them, cut back with the file.
    std::int64_t DurableSampleCount() const;
    // Whether the files hold what no sync proved on the disk.
    bool HoldsUnproven() const;
    // What the disk may not hold, whatever later syncs prove (CStoredChannelProof::LostParts), with the
    // channel's sample rate.
    using LostParts = CStoredChannelProof::LostParts;
    // False, telling nothing, while a write holds the channel (as SyncedSampleCount).
    bool Lost(LostParts* lost) const;
    // The samples of which the disk is proven to hold all but LostSamples; false, asking again later, while
    // a write holds the channel (the study's sync pass asks it under the study's save lock, and waits for no
    // write there).
    bool SyncedSampleCount(std::int64_t* count) const;
    // False with the reason when a file could not be opened or read. A new channel empties files that a
    // creation cut short left behind; a stored one is opened for reading and changes nothing until its
    // first write. With `samplesMayBeLost`, a stored channel whose sample file is missing opens as lost
    // (IsLost) rather than failing.
    bool OpenFiles(bool newChannel, std::string* error, bool samplesMayBeLost = false);
    // What a commit or save counts of the channel now (CountedSamples).
    CountedSamples CountSamples();
    // What a commit would count of the channel cut to `count` (no more than it holds): false when the samples
    // it would vouch for cannot be read.
    bool CountSamplesCutTo(std::int64_t count, CountedSamples* counted);
    // Where a cut of counted samples is noted first (StudyCutNote); none for a channel outside a study.
    void UseCutNote(std::shared_ptr<const StudyCutNote> note) { m_cutNote = std::move(note); }
    // The checksums (SampleChecksum) of ranges of the samples as the sample file holds them now, each range's
    // bounds among `bounds`: each sample read once however many ranges ask for it. A range's checksum is
    // not had when the file holds fewer samples or cannot be read, or the channel is lost.
    SampleChecksum::RangeReader CheckedRanges(std::vector<std::int64_t> bounds) const;
    // What an open found proven on the disk (no more than the channel holds): where DurableSampleCount
    // starts, so that the next entry vouches for what the channel holds after it as the open read it too.
    // That is kept as written since the last proven sync: the next sync proves it, or writes it again after
    // a failure. A lost channel is left to Remake.
    void CountFromProven(std::int64_t proven);
    // As CountFromProven, for the packet file: an open found its first `bytes` proven on the disk; the whole
    // packets after them are kept as written since the last proven sync, and the channel's next sync writes
    // them again before it proves them.
    void CountPacketsFromProven(std::int64_t bytes);
    // A channel that a journal entry describes whose sample file is not on the disk (the computer stopped
    // before its name was), or whose samples after its first ones are not those handed over
    // (LoseSamplesAfter): it reads what is known of it, and, made anew by Remake, its stand-in after that,
    // until its first write (or the study's save) makes its sample file so: what followed goes to the file's
    // copy beside it, and the stand-in's zeros are written.
    bool IsLost() const;
    bool HasSampleFile() const;
    // Of what the channel holds, only the first `count` samples are what was handed over: it is lost after
    // them.
    void LoseSamplesAfter(std::int64_t count);
    // Makes the lost channel anew: it holds `standIn` samples, what is known of it then zeros (not on the
    // disk until its files are made), which DurableSampleCount counts as proven (zeros are all the disk can
    // keep of them, or nothing, which an open finds short), and records on after them. Returns
    // the samples of it that are known.
    std::int64_t Remake(std::int64_t standIn);
    // Makes the files of a lost channel (its stand-in written), as its first write would; S_OK when it has
    // its files.
    HRESULT MakeLostFiles();
    // Opens for writing the files that hold what no sync of this writer proved (a study taken up again, a
    // channel not written since), and marks them for the next sync, which writes that again before it
    // proves it; S_OK when there is none or they are marked.
    HRESULT MarkUnprovenToSync();
    // How often this object made the channel's files (its creation, a lost channel's first write): the
    // folder is synced once they are made, so that their names survive a power cut.
    int FilesMade() const { return m_filesMade; }
    // The samples a commit or save of the study may describe from now on: those stored when it began
    // (`count`, as SampleCount gave it then). Cutting back to no fewer keeps no copy.
    void MarkDescribed(std::int64_t count);
    // What the last commit, save or open described of the channel (no more than it holds).
    std::int64_t DescribedCount() const;
    // Whether the writer cut samples that a commit or save may have counted since a manifest or entry that
    // counts the channel was last written (NoteCutsWritten, with CountedSamples::cuts as it counted). Asked
    // without the channel's lock: a close asks while a write may be under way.
    bool CutsNotNoted() const { return m_proof.CutsNotNoted(); }
    void NoteCutsWritten(std::uint64_t cuts) { m_proof.NoteCutsWritten(cuts); }
    std::int64_t SampleCount() const;
    // Reads no more than `count` samples of what the file holds; the writer keeps the rest aside before it
    // writes again.
    void LimitReadsTo(std::int64_t count);
    // Whether this object opened the channel's files for writing (its first write, or its creation): from
    // then on what it holds is what the files hold.
    bool IsWritable() const;
    // Reads the sample file's size again, as the open of a study that its writer may still append to ends:
    // read after the journal, it holds at least what every entry read counts, since a writer hands samples
    // over before it commits them. Nothing changes for a channel this object writes.
    void ReadSampleSize();
    std::int32_t Number() const { return m_number; }
    // What of its files could not be read (file and offset), empty when all could.
    std::string Damage() const;
    // The spans of samples that failed syncs covered while they were recorded, which the study's description
    // keeps with the checksum their samples must have (a disk may say a sync of what was written again
    // succeeded and keep zeros), checked against the sample file as it is read: the words for those it does
    // not hold as recorded, empty when it holds them all. A study that never saw a failed sync reads nothing.
    // Spans it holds, checked after the computer started again, are no longer in doubt (Lost).
    std::string CheckFailedSpans();
    // A channel whose stored description could not be read keeps its place (and its number, which names
    // its files) as this stand-in: its files stay unopened and untouched, so it reads nothing and takes no
    // write, and a save writes its element back as it was read.
    void KeepUnread(const XmlNode& element);
    bool IsUnread() const;
    void WriteUnread(XmlNode& parent) const;
    void Write(XmlDocument& document, XmlNode& element) const;
    bool Read(const XmlNode& element, std::string* error);

    static std::string SampleFileName(std::int32_t number);
    static std::string PacketFileName(std::int32_t number);

private:
    template <class T> HRESULT GetField(const T& field, T* out) const
    {
        return LockedGet(m_lock, field, out);
    }
    template <class T> HRESULT SetField(T& field, const T& value)
    {
        const HRESULT hr = LockedSet(m_lock, field, value);
        Touch();
        return hr;
    }
    bool LoadPackets(std::string* error);
    // Before every write (under m_lock): the study is still this object's to write; whether its path still
    // names its folder is asked of a write that uses a path (`throughPath`) only. Before the first write to a
    // stored channel: its files are opened for writing, and what a reader skipped at their ends is moved to
    // files of its own and cut off.
    HRESULT BecomeWritable(bool throughPath);

    // Cuts the open file `name` to `keep` bytes, and its proof with it, keeping what goes in a file beside
    // unless `keepCopy` is false (under m_lock); false with errno set and the reason noted.
    bool Cut(int handle, CStoredChannelProof::File file, const std::string& name, std::int64_t keep,
             bool keepCopy = true);
    // The first half of Cut: the bytes after `keep` kept in the file's copy beside it; false as Cut.
    bool KeepTail(int handle, const std::string& name, std::int64_t keep);
    // Notes the reason of a failed write as the study's last error; `hr`.
    HRESULT Refuse(HRESULT hr, const std::string& reason);
    // Refuses a write into the file `name` that failed with the system's `error`.
    HRESULT RefuseWrite(int error, const std::string& name);
    // Whether writes are refused: a stand-in for a description that could not be read has no files (a lost
    // channel's are made by its first write). Under m_lock.
    bool TakesNoWrite() const { return m_samples < 0 && !m_lost; }
    // The lost channel's sample file made, with its stand-in of zeros (under m_lock); false with errno set
    // and the reason noted.
    bool MakeStandIn();
    // The checksum of the samples [from, to) as the sample file holds them now (under m_lock); false when
    // it holds fewer or cannot be read. `read`, when given, is handed the samples in pieces as they are read.
    bool ChecksumOfLocked(std::int64_t from, std::int64_t to, std::uint64_t* checksum,
                          const std::function<void(const float*, std::size_t)>& read = {}) const;
    // Reads `count` samples from `first` on (which the channel holds) into `samples`: from the file, and a
    // lost channel's stand-in as zeros (under m_lock); 0 or the errno.
    int ReadHeld(std::int64_t first, std::int64_t count, float* samples) const;
    // Syncs the file open as `handle` when it was written since its last sync or a failed sync of it is not
    // made good (under m_syncLock); 0 or the errno.
    int SyncFile(const int& handle, CStoredChannelProof::File file);

    std::shared_ptr<StudyFiles> m_files;
    std::shared_ptr<StudyWriteLock> m_writeLock;
    std::shared_ptr<const StudyCutNote> m_cutNote;
    std::string m_folder;
    std::int32_t m_number;
    mutable std::mutex m_lock;
    std::int32_t m_kind;
    std::string m_name;
    std::int32_t m_type = 0;
    std::int32_t m_sampleRate = 0;
    std::int16_t m_dataTypeIndex = -1;
    std::string m_unit;
    double m_range = 0.0;
    double m_upper = 0.0;
    double m_lower = 0.0;
    std::vector<std::string> m_stepNames;
    VARIANT_BOOL m_userInput = VARIANT_FALSE;
    int m_samples = -1;
    int m_packets = -1;
    bool m_lost = false;
    // A lost channel's samples that its file holds as handed over; its stand-in's zeros follow them.
    std::int64_t m_standInFrom = 0;
    std::atomic<int> m_filesMade{0};
    bool m_writable = false;
    std::string m_damage;
    std::string m_unread;
    // One sync of the files at a time (SyncFiles), taken before m_lock.
    std::mutex m_syncLock;
    // What the channel holds and counts, and what the disk is proven to hold of its files: asked under
    // m_lock, and a file's sync under m_syncLock as well.
    CStoredChannelProof m_proof;
    // A pass that was not good found the channel busy: the next that finds it free takes it in.
    std::atomic<bool> m_failedPassPending{false};
    // The computer's start in which the last of the spans the description was read with was made (empty
    // when not told).
    std::string m_failedSpansBoot;
    // Where each packet starts in the packet file, and its element count.
    std::vector<std::pair<std::int64_t, std::uint32_t>> m_packetIndex;
};

// Each channel with what it holds as a commit or save begins (CountedSamples): all that the commit may
// describe, and what its entry vouches for.
using ChannelCounts = std::vector<std::pair<ComPtr<CQvStoredChannel>, CountedSamples>>;

class CQvChannelList final : public ComObject<IQvChannelList>, public CRevised
{
public:
    // Its channels write only while `writeLock` is this study's, and keep what no sync proved within
    // `keptBytes`.
    CQvChannelList(std::shared_ptr<StudyFiles> files, std::shared_ptr<StudyWriteLock> writeLock,
                   std::shared_ptr<CSyncProof::Budget> keptBytes)
        : m_files(std::move(files)), m_writeLock(std::move(writeLock)), m_keptBytes(std::move(keptBytes))
    {
    }

    HRESULT Item(const Variant& index, IQvStoredChannel** channel) override;
    HRESULT Count(std::int32_t* count) override;
    HRESULT CreateChannel(std::int32_t kind, IQvStoredChannel** channel) override;

    // No device has more channels: a list of more is damage and is not read (each channel costs an object
    // and its files), and no more are made (E_FAIL).
    static constexpr std::size_t kMaxChannels = 4096;

    // Channels are made only once the study has its folder.
    void SetFolder(const std::string& folder);
    // Where the reason goes when a channel cannot be made (the study's last error); none once cleared.
    void SetErrorSink(std::function<void(const std::string&)> sink);
    // Who notes a cut of counted samples before a channel of the list makes it (StudyCutNote); none once
    // cleared.
    void SetCutNote(StudyCutNote::Note note) { m_cutNote->Set(std::move(note)); }
    // Drops every channel (a closed study); each closes its files with its last reference.
    void Clear();
    std::vector<ComPtr<CQvStoredChannel>> Channels() const;
    // The newest revision of the list and its channels' descriptions.
    // How often its channels' files were made (CQvStoredChannel::FilesMade): the folder is synced when it
    // grew since the last sync.
    int FilesMade() const;
    std::uint64_t PartRevision() const;
    void Write(XmlDocument& document, XmlNode& element) const;
    // `skipped` as for CQvStudyList::Read: a channel that cannot be read is noted and keeps its place as a
    // stand-in (CQvStoredChannel::KeepUnread). False with the reason for more than kMaxChannels. With
    // `journal`, a channel the list did not hold, or held as lost, whose sample file is missing is lost
    // (CQvStoredChannel::IsLost): an entry describes it whose file's name did not reach the disk.
    bool Read(const XmlNode& element, std::string* error, std::vector<std::string>* skipped = nullptr,
              bool journal = false);

private:
    // The channel at 1-based place `number`, its files opened for reading (lost, with `mayBeLost`, when its
    // sample file is missing); null with the reason.
    ComPtr<CQvStoredChannel> ReadChannel(const XmlNode& child, std::int32_t number, std::string* error,
                                         bool mayBeLost) const;

    std::shared_ptr<StudyFiles> m_files;
    std::shared_ptr<StudyWriteLock> m_writeLock;
    std::shared_ptr<CSyncProof::Budget> m_keptBytes;
    mutable std::mutex m_lock;
    std::string m_folder;
    std::vector<ComPtr<CQvStoredChannel>> m_channels;
    std::function<void(const std::string&)> m_errorSink;
    std::shared_ptr<StudyCutNote> m_cutNote = std::make_shared<StudyCutNote>();
};

class CQvEpochFlags final : public ComObject<IQvEpochFlags>, public CRevised
{
public:
    HRESULT GetFlag(std::int32_t epoch, std::uint8_t* flag) override;
    HRESULT SetFlag(std::int32_t epoch, std::uint8_t flag) override;
    HRESULT SetAllFlags(SafeArray* flags) override;
    HRESULT GetCount(std::int32_t* count) override;
    HRESULT GetAllFlags(SafeArray** flags) override;

    void Write(XmlDocument& document, XmlNode& element) const;
    bool Read(const XmlNode& element, std::string* error);

private:
    mutable std::mutex m_lock;
    std::vector<std::uint8_t> m_flags;
};

class CQvScoring final : public ComObject<IQvScoring>, public CRevised
{
public:
    CQvScoring();

    HRESULT GetEpochFlags(IQvEpochFlags** flags) override;
    HRESULT GetScoredEvents(IQvStudyList** events) override;
    HRESULT GetText(const BSTR& name, BSTR* value) override;
    HRESULT SetText(const BSTR& name, const BSTR& value) override;
    HRESULT QueryEvents(double start, double end, const Variant& types, SafeArray** events) override;

    void Write(XmlDocument& document, XmlNode& element) const;
    // With `skipped`, a part that cannot be read (the texts, a text, the flags, the scored events or one of
    // them) is noted there and costs only itself; without, it fails the read.
    bool Read(const XmlNode& element, std::string* error, std::vector<std::string>* skipped = nullptr);
    // The texts and flags, without the scored events.
    std::uint64_t HeadRevision() const;
    void WriteHead(XmlDocument& document, XmlNode& element) const;
    bool ReadHead(const XmlNode& element, std::string* error, std::vector<std::string>* skipped = nullptr);
    CQvStudyList& Events() const { return *m_events.Get(); }

private:
    mutable std::mutex m_lock;
    NamedValues m_texts;
    ComPtr<CQvEpochFlags> m_flags;
    ComPtr<CQvStudyList> m_events;
};

class CQvScoringList final : public ComObject<IQvScoringList>
{
public:
    CQvScoringList();

    HRESULT Item(std::int32_t index, IQvScoring** scoring) override;
    HRESULT Count(std::int32_t* count) override;

    void Write(XmlDocument& document, XmlNode& element) const;
    // `skipped` as for CQvScoring::Read; a scoring that is not one keeps its place, empty, and a study
    // without any gets an empty one. `element` may be null (the part is missing).
    bool Read(const XmlNode& element, std::string* error, std::vector<std::string>* skipped = nullptr);
    std::vector<ComPtr<CQvScoring>> Scorings() const;

private:
    mutable std::mutex m_lock;
    std::vector<ComPtr<CQvScoring>> m_scorings;
};

class CQvPatient final : public ComObject<IQvPatient>, public CRevised
{
public:
    HRESULT GetValue(const BSTR& name, Variant* value) override;
    HRESULT SetValue(const BSTR& name, const Variant& value) override;

    void Write(XmlDocument& document, XmlNode& element) const;
    // `skipped` as for NamedValues::Read.
    bool Read(const XmlNode& element, std::string* error, std::vector<std::string>* skipped = nullptr);

private:
    mutable std::mutex m_lock;
    NamedValues m_values;
};

// Notes what a reader could not take in `skipped`. Damage may skip a part per element of a text: the notes
// stop at kMaxSkippedNotes, and a last one says that more was skipped; a long note keeps its beginning.
constexpr std::size_t kMaxSkippedNotes = 100;
void NoteSkipped(std::vector<std::string>* skipped, std::string why);
// What a reader could not take: noted in `skipped` (true), or, for a reader that takes all or nothing
// (`skipped` null), the reason in `error` (false).
bool Skip(std::vector<std::string>* skipped, std::string* error, std::string why);

// A list index handed over as a variant: an integer position.
bool ListPosition(const Variant& index, std::size_t size, std::size_t* position);
