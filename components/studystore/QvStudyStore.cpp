// The stored study: the object, its opening and closing, its sync pass, and what it holds read and set.
#include "components/studystore/QvStudyStore.h"

#include "components/interfaces/Montage.h"
#include "components/studystore/StudyStoreShared.h"
#include "platform/NumberText.h"
#include "platform/TextUtil.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>

namespace
{
// A time of the study as its store counts it, seconds of recording and then of calibration.
std::string StoredTimeWords(std::int64_t seconds, bool calibrated)
{
    return FormatDuration(static_cast<std::int32_t>(seconds)) +
           (calibrated ? " of recording and calibration" : " of recording");
}
} // namespace

CQvStudyStore::CQvStudyStore(std::shared_ptr<StudyFiles> files, std::size_t maxManifestBytes,
                             std::int64_t keptBytes)
    : m_files(std::move(files)), m_maxManifestBytes(maxManifestBytes),
      m_writeLock(std::make_shared<StudyWriteLock>(m_files)),
      m_keptBytes(std::make_shared<CSyncProof::Budget>(keptBytes)),
      m_journal(m_files, m_writeLock, m_keptBytes),
      m_syncer(std::make_unique<CStudySyncer>([this] { SyncPass(); }))
{
    StartEmpty();
}

CQvStudyStore::~CQvStudyStore()
{
    // The list may outlive the study: it no longer tells it anything.
    m_channels->SetErrorSink({});
    m_channels->SetCutNote({});
    m_syncer.reset();
}

void CQvStudyStore::StartEmpty()
{
    if (m_channels)
    {
        m_channels->SetErrorSink({});
        m_channels->SetCutNote({});
        m_channels->Clear();
    }
    m_patient = MakeComObject<CQvPatient>();
    m_channels = MakeComObject<CQvChannelList>(m_files, m_writeLock, m_keptBytes);
    m_channels->SetErrorSink([this](const std::string& error) { Fail(E_FAIL, error); });
    m_channels->SetCutNote([this](CQvStoredChannel& channel, std::int64_t count)
                           { return NoteCut(channel, count); });
    m_scorings = MakeComObject<CQvScoringList>();
    m_dataTypes = MakeComObject<CQvStudyList>(CQvStudyList::Kind::DataTypes);
    for (ComPtr<CQvStudyList>* list : {&m_segments, &m_userEvents, &m_calibrationEvents, &m_bilevelEntries,
                                       &m_montageChanges, &m_observations})
        *list = MakeComObject<CQvStudyList>();
    m_epochDefinitions = MakeComObject<CQvEpochDefinitionList>();
    {
        Lock lock(m_lock);
        m_startTime = 0.0;
        m_calibrationTime = 0.0;
        m_scoreType.clear();
        m_montageText.clear();
        m_recordedSeconds = 0;
        m_calibrationSeconds = 0;
        m_syncFailure.clear();
        m_lostSpan = {};
        m_countedSamples.clear();
        m_countedPoints.clear();
        m_values = {};
        m_sectionValues.clear();
        m_summaries.clear();
    }
    m_damage.clear();
    m_manifestDamaged = false;
    Lock saving(m_saveLock);
    m_journal.Close();
    m_committedSeconds = m_durableSeconds = {};
    m_journalDoubt = {};
    m_journalFailing = false;
    m_writtenHead = {};
    m_writtenCounts.clear();
}

std::string CQvStudyStore::SyncChannels(int* error)
{
    std::string failure;
    const std::vector<ComPtr<CQvStoredChannel>> channels = m_channels->Channels();
    for (const auto& channel : channels)
    {
        const int synced = channel->SyncFiles();
        if (synced == 0 || !failure.empty())
            continue;
        failure = "the samples of channel " + FormatInt(channel->Number()) +
                  " could not be handed to the disk: " + StudyFileReason(synced);
        if (error)
            *error = synced;
    }
    // The files of channels made since the folder was last synced are named in it for good.
    if (const int made = m_channels->FilesMade(); made != m_filesInFolder)
    {
        const int synced = m_files->SyncFolder(m_writeLock->Folder());
        if (synced == 0)
            m_filesInFolder = made;
        else if (failure.empty())
        {
            failure = "the study's folder could not be handed to the disk: " + StudyFileReason(synced);
            if (error)
                *error = synced;
        }
    }
    return failure;
}

void CQvStudyStore::SyncPass()
{
    std::uint64_t written = 0;
    {
        Lock saving(m_saveLock);
        written = m_journal.EntriesAppended();
    }
    std::string failure = SyncChannels();
    // The journal goes to the disk only after every sample its entries count and every channel file they
    // describe. An entry written while the channels were synced may count samples handed over after their
    // channel's sync, or describe a channel made since: the journal then waits for the pass that entry asked
    // for, which syncs the channels first. So does a journal whose samples did not all go. It is synced
    // under the save lock, so that no entry is written meanwhile; once it is proven, so is every entry in
    // it and every sample they count.
    std::unique_lock saving(m_saveLock);
    const bool counted = m_journal.EntriesAppended() == written;
    const bool journalTried = failure.empty() && counted;
    int journalError = 0;
    if (journalTried)
    {
        journalError = m_journal.Sync();
        if (journalError == 0 && CountsProven())
            m_durableSeconds = m_committedSeconds;
    }
    else if (failure.empty() && m_journal.SyncFailed())
        // Not tried in this pass: what its failed sync covered is not on the disk yet.
        journalError = m_journal.SyncError();
    if (journalError != 0)
        failure = "the study's journal could not be handed to the disk: " + StudyFileReason(journalError);
    // What entries counted from the first failed sync of the journal to the sync that made it good is in
    // doubt as a channel's failed span is, until a save writes it into a manifest made anew.
    if (journalError != 0 || m_journalFailing)
    {
        if (m_journalDoubt.from < 0)
            m_journalDoubt.from = m_durableSeconds.Total();
        m_journalDoubt.to = std::max(m_journalDoubt.to, m_committedSeconds.Total());
        m_journalDoubt.writtenAgain = true;
    }
    m_journalFailing = journalError != 0 || (m_journalFailing && !journalTried);
    // Entries written while the channels were synced keep the journal from this pass: what it held from
    // before is not proven either, so a failure said before is not taken back until the pass those entries
    // asked for syncs it.
    if (failure.empty() && !counted)
        return;
    const bool good = failure.empty();
    NoteSyncFailure(std::move(failure));
    saving.unlock();
    // A disk that failed one file's sync may have lost what another's said it took: every channel's files
    // are in doubt since the last good pass. Outside the save lock, as a channel's sync is.
    for (const auto& channel : m_channels->Channels())
        channel->PassEnded(good);
}

bool CQvStudyStore::CountsProven()
{
    const std::vector<ComPtr<CQvStoredChannel>> channels = m_channels->Channels();
    for (std::size_t i = 0; i < channels.size() && i < m_writtenCounts.size(); ++i)
        if (std::int64_t synced = 0; !channels[i]->SyncedSampleCount(&synced) || synced < m_writtenCounts[i])
            return false;
    return true;
}

CQvStudyStore::LostSpan CQvStudyStore::LostSpanNow()
{
    LostSpan span;
    bool busy = false;
    const auto take = [&span](std::int64_t from, std::int64_t to, bool unkept, bool writtenAgain)
    {
        span.from = span.from < 0 ? from : std::min(span.from, from);
        span.to = std::max(span.to, to);
        span.unkept = span.unkept || unkept;
        span.writtenAgain = span.writtenAgain || writtenAgain;
    };
    for (const auto& channel : m_channels->Channels())
    {
        // A channel busy with a write is asked by the next pass; the span noted before stays meanwhile.
        CQvStoredChannel::LostParts lost;
        if (!channel->Lost(&lost))
        {
            busy = true;
            continue;
        }
        if (lost.from >= 0 && lost.rate > 0)
            take(lost.from / lost.rate, (lost.to + lost.rate - 1) / lost.rate, lost.unkept, lost.writtenAgain);
        else if (lost.from >= 0)
            take(m_durableSeconds.Total(), m_committedSeconds.Total(), lost.unkept, lost.writtenAgain);
        if (lost.packets)
            take(m_durableSeconds.Total(), m_committedSeconds.Total(), true, false);
    }
    // Entries lost count what was committed while the journal was not proven.
    if (m_journal.SyncLost())
        take(m_durableSeconds.Total(), m_committedSeconds.Total(), true, false);
    if (m_journalDoubt.to > m_journalDoubt.from)
        take(m_journalDoubt.from, m_journalDoubt.to, false, true);
    Lock lock(m_lock);
    // What was lost stays lost as the disk goes on: a span noted is taken into the next, unless nothing is
    // lost now (a cut took it back, a save emptied the journal).
    if ((span.from >= 0 || busy) && m_lostSpan.from >= 0)
        take(m_lostSpan.from, m_lostSpan.to, m_lostSpan.unkept, m_lostSpan.writtenAgain);
    return span;
}

void CQvStudyStore::NoteSyncFailure(std::string failure)
{
    const LostSpan span = LostSpanNow();
    Lock lock(m_lock);
    m_syncFailure = std::move(failure);
    m_lostSpan = span;
    if (!m_syncFailure.empty() || m_lostSpan.from >= 0)
    {
        // Said until a pass proves everything on the disk; what a failed sync covered is written again and
        // synced by the next pass.
        m_writeLock->TakeFailure();
        m_lastError = SyncFailureText();
    }
}

std::string CQvStudyStore::LostWords() const
{
    const std::string why =
        !m_lostSpan.writtenAgain ? "more was written meanwhile than is kept for writing it again"
        : !m_lostSpan.unkept
            ? "a disk that failed a sync may not keep what is written to it again, although later syncs say it does"
            : "more was written meanwhile than is kept for writing it again, and a disk that failed a sync may not "
              "keep what was written to it again";
    return "what the study took from " + FormatDuration(static_cast<std::int32_t>(m_lostSpan.from)) + " to " +
           StoredTimeWords(m_lostSpan.to, m_calibrationSeconds > 0) +
           " may not be on the disk: a sync of it failed, and " + why;
}

std::string CQvStudyStore::SyncFailureText() const
{
    std::string text = "In \"" + m_folder + "\" ";
    if (!m_syncFailure.empty())
        text += m_syncFailure + "; it is tried again" + (m_lostSpan.from >= 0 ? "; " : ".");
    if (m_lostSpan.from >= 0)
        text += LostWords() + ".";
    return text;
}

CQvStudyStore::StudySeconds CQvStudyStore::CountedSeconds()
{
    Lock lock(m_lock);
    return {m_recordedSeconds, m_calibrationSeconds};
}

CQvStudyStore::ProvenAtOpen CQvStudyStore::ProvenAsRead() const
{
    ProvenAtOpen proven;
    const auto vouching = std::find_if(m_countedPoints.rbegin(), m_countedPoints.rend(),
                                       [](const CountedPoint& point) { return !point.unreadableChecks; });
    // The manifest was proven by its save; a writer that vouched for nothing is taken at its word.
    if (vouching == m_countedPoints.rend() || vouching->proven.empty())
        return proven;
    proven.packetBytes = vouching->provenPackets;
    proven.packetsKnown = true;
    // An entry that its writer's syncs did not prove may not be on the disk, whatever its samples are.
    proven.journalBytes = m_countedPoints.back().journalProven;
    for (auto point = m_countedPoints.rbegin(); point != m_countedPoints.rend(); ++point)
    {
        bool within = point + 1 == m_countedPoints.rend();
        if (!within)
        {
            within = proven.journalBytes < 0 || point->journalEnd <= proven.journalBytes;
            for (std::size_t i = 0; i < point->samples.size(); ++i)
                within = within && i < vouching->proven.size() && point->samples[i] <= vouching->proven[i];
        }
        if (within)
        {
            proven.seconds = {point->recordedSeconds, point->calibrationSeconds};
            break;
        }
    }
    return proven;
}

std::string CQvStudyStore::DurableWords()
{
    // Seconds taken back since they were proven are no part of the study.
    const StudySeconds counted = CountedSeconds();
    const std::int32_t recorded = std::min(m_durableSeconds.recorded, counted.recorded);
    const std::int32_t calibration = std::min(m_durableSeconds.calibration, counted.calibration);
    LostSpan lost;
    {
        Lock lock(m_lock);
        lost = m_lostSpan;
    }
    if (lost.from >= 0)
    {
        // A prefix cannot say it: what was proven after the span is named too.
        const std::int64_t proven = std::int64_t{recorded} + calibration;
        const std::int64_t study = std::int64_t{counted.recorded} + counted.calibration;
        const auto at = [](std::int64_t seconds)
        { return FormatDuration(static_cast<std::int32_t>(seconds)); };
        if (proven <= lost.to)
            return "the disk is proven to hold the study only as it stood at " +
                   StoredTimeWords(lost.from, counted.calibration > 0) +
                   "; what it took after that may not be on the disk";
        return "the disk is proven to hold what the study took up to " + at(lost.from) + " and from " +
               at(lost.to) + " to " + StoredTimeWords(proven, counted.calibration > 0) + "; what it took from " +
               at(lost.from) +
               " to " + at(lost.to) + (proven < study ? " and after " + at(proven) : std::string()) +
               " may not be on the disk";
    }
    return "the disk is proven to hold the study only as it stood at " + FormatDuration(recorded) +
           " of recording" +
           (calibration > 0 ? " and " + FormatDuration(calibration) + " of calibration" : "") +
           "; what it took after that may not be on the disk";
}

HRESULT CQvStudyStore::SyncNow(std::int32_t* recorded, std::int32_t* calibration)
{
    if (!recorded || !calibration)
        return E_POINTER;
    {
        std::lock_guard syncing(m_syncerLock);
        if (!IsAttached() || !m_syncer)
            return E_UNEXPECTED;
        m_syncer->Flush();
    }
    Lock saving(m_saveLock);
    bool unproven = m_journal.HoldsUnproven();
    for (const auto& channel : m_channels->Channels())
        unproven = unproven || channel->HoldsUnproven();
    const StudySeconds counted = CountedSeconds();
    *recorded = std::min(m_durableSeconds.recorded, counted.recorded);
    *calibration = std::min(m_durableSeconds.calibration, counted.calibration);
    Lock lock(m_lock);
    // Proven from the start: no further than what may be lost.
    if (m_lostSpan.from >= 0)
    {
        *recorded = static_cast<std::int32_t>(std::min<std::int64_t>(*recorded, m_lostSpan.from));
        *calibration =
            static_cast<std::int32_t>(std::min<std::int64_t>(*calibration, m_lostSpan.from - *recorded));
    }
    return unproven || !m_syncFailure.empty() || m_lostSpan.from >= 0 ? S_FALSE : S_OK;
}

HRESULT CQvStudyStore::GetSyncFailure(BSTR* text)
{
    if (!text)
        return E_POINTER;
    Lock lock(m_lock);
    *text = m_syncFailure.empty() && m_lostSpan.from < 0 ? std::string() : SyncFailureText();
    // Syncs that succeed, with words for what may be lost all the same.
    return m_syncFailure.empty() && m_lostSpan.from >= 0 ? S_FALSE : S_OK;
}

const CQvStudyStore::ListElement CQvStudyStore::kListElements[] = {
    {"DATATYPES", CQvStudyList::Kind::DataTypes, &CQvStudyStore::m_dataTypes},
    {"SEGMENTS", CQvStudyList::Kind::Records, &CQvStudyStore::m_segments},
    {"USEREVENTS", CQvStudyList::Kind::Records, &CQvStudyStore::m_userEvents},
    {"CALIBRATIONEVENTS", CQvStudyList::Kind::Records, &CQvStudyStore::m_calibrationEvents},
    {"BILEVELENTRIES", CQvStudyList::Kind::Records, &CQvStudyStore::m_bilevelEntries},
    {"MONTAGECHANGES", CQvStudyList::Kind::Records, &CQvStudyStore::m_montageChanges},
    {"OBSERVATIONS", CQvStudyList::Kind::Records, &CQvStudyStore::m_observations},
    {"SCOREDEVENTS", CQvStudyList::Kind::Records, nullptr},
    {"SUMMARYRECORDS", CQvStudyList::Kind::Summaries, nullptr},
};

const CQvStudyStore::ListElement* CQvStudyStore::ListElementNamed(std::string_view name)
{
    for (const ListElement& element : kListElements)
        if (name == element.element)
            return &element;
    return nullptr;
}

std::vector<CQvStudyStore::NamedList> CQvStudyStore::RecordLists()
{
    std::vector<NamedList> lists;
    for (const ListElement& element : kListElements)
        if (element.list)
            lists.push_back({element.element, this->*element.list});
    return lists;
}

CQvStudyList* CQvStudyStore::ListNamed(const std::string& name)
{
    const ListElement* element = ListElementNamed(name);
    return element && element->list ? (this->*element->list).Get() : nullptr;
}

HRESULT CQvStudyStore::AddSeconds(std::int32_t& total, std::int32_t seconds)
{
    if (seconds < 0)
        return E_INVALIDARG;
    if (IsClosed())
        return E_UNEXPECTED;
    {
        Lock lock(m_lock);
        total += seconds;
    }
    Touch();
    return S_OK;
}

std::string CQvStudyStore::ManifestPath() const
{
    return StudyFilePath(m_folder, kManifestName);
}

HRESULT CQvStudyStore::Fail(HRESULT hr, const std::string& error)
{
    Lock lock(m_lock);
    m_writeLock->TakeFailure();
    m_lastError = error;
    return hr;
}

HRESULT CQvStudyStore::Open(const BSTR& folder)
{
    if (folder.empty())
        return Fail(E_INVALIDARG, "No study folder was given.");
    {
        Lock lock(m_lock);
        if (m_attached || m_closed)
            return E_UNEXPECTED;
        m_folder = folder;
    }
    // Opening reads: no file is made or changed (also for read-only files and media) until something is
    // written, and a reader never lets a failure to get memory out. The folder is opened once, and every
    // file is read, and later written, through it.
    try
    {
        std::string error;
        if (!m_writeLock->SetFolder(*m_files, folder, &error))
            return Fail(STG_E_INVALIDHEADER, "The study in \"" + folder + "\" cannot be opened: " + error);
        // A writer's save replaces the manifest, then empties the journal: a reader whose reads fell on both
        // sides of it would see neither the study before the save nor after it. What it read is let go and
        // read again, a bounded number of times, before the open judges what it read last.
        for (int read = 1;; ++read)
        {
            bool changed = false;
            if (const HRESULT hr = ReadManifestAndJournal(folder, &changed); hr != S_OK)
                return hr;
            if (!changed || read == kReads)
                break;
            StartEmpty();
        }
        for (const auto& channel : m_channels->Channels())
            if (std::string note = channel->Damage(); !note.empty())
                m_damage.push_back(std::move(note));
        NoteUndescribedChannels();
        // A writer may have committed while the journal was read: the channels are judged by what they
        // hold after it, so that a reader is never told of seconds lost that were only committed meanwhile.
        for (const auto& channel : m_channels->Channels())
            channel->ReadSampleSize();
        // What the journal's last entry, or the manifest, counts: a writer that cuts below it notes so.
        std::vector<std::int64_t> lastCounted;
        if (!m_countedPoints.empty())
            lastCounted = m_countedPoints.back().samples;
        // A writer that takes the study up again believes proven only what the writers before it proved.
        const ProvenAtOpen proven = ProvenAsRead();
        m_journal.FollowProven(proven.journalBytes);
        RepairCountedSamples();
        for (const auto& channel : m_channels->Channels())
            if (std::string note = channel->CheckFailedSpans(); !note.empty())
                m_damage.push_back(std::move(note));
        if (proven.packetsKnown)
        {
            const std::vector<ComPtr<CQvStoredChannel>> channels = m_channels->Channels();
            for (std::size_t i = 0; i < channels.size(); ++i)
                channels[i]->CountPacketsFromProven(i < proven.packetBytes.size() ? proven.packetBytes[i]
                                                                                  : 0);
        }
        m_filesInFolder = m_channels->FilesMade();
        // What the study holds as read is what its disk holds: the writer proves what it adds.
        const StudySeconds read = CountedSeconds();
        const HeadState head = TakeHead();
        Lock saving(m_saveLock);
        m_committedSeconds = read;
        m_durableSeconds = {std::min(read.recorded, proven.seconds.recorded),
                            std::min(read.calibration, proven.seconds.calibration)};
        m_writtenHead = head;
        m_writtenCounts = std::move(lastCounted);
        // What failed syncs of the writers before covered is in doubt until an open after the computer
        // started again finds it whole: a writer that takes the study up says so from the start.
        NoteSyncFailure({});
    }
    catch (const std::bad_alloc&)
    {
        m_channels->Clear();
        return Fail(E_OUTOFMEMORY,
                    "The study in \"" + folder + "\" is too large to open in the memory left.");
    }
    Lock lock(m_lock);
    m_attached = true;
    m_writeLock->TakeFailure();
    m_lastError.clear();
    if (m_damage.empty())
        return S_OK;
    // Opened all the same: what could be read is there, and the reason says what was not.
    for (const std::string& note : m_damage)
        m_lastError += (m_lastError.empty() ? "" : "\n") + note;
    m_damage.clear();
    return S_FALSE;
}

HRESULT CQvStudyStore::ReadManifestAndJournal(const std::string& folder, bool* changed)
{
    const std::string path = ManifestPath();
    std::string text, error;
    const StudyFolder& files = m_writeLock->Folder();
    // Each file is noted as it is before it is read: the first write checks that nobody wrote it since.
    const StudyFileMark manifest = StudyFileMark::OfName(files, kManifestName);
    m_writeLock->NoteRead(kManifestName, manifest);
    if (!m_files->ReadText(files, kManifestName, &text, &error, m_maxManifestBytes))
        return Fail(STG_E_INVALIDHEADER, "The study in \"" + folder + "\" cannot be opened: " + error);
    m_channels->SetFolder(folder);
    std::vector<std::string> damage;
    if (!ReadManifest(text, &error, &damage))
        return Fail(STG_E_INVALIDHEADER, "The study manifest \"" + path + "\" is damaged: " + error + ".");
    for (const std::string& note : damage)
        m_damage.push_back("\"" + path + "\": " + note);
    m_manifestDamaged = !damage.empty();
    Lock saving(m_saveLock);
    if (const int failure = m_journal.OpenForReading(); failure != 0)
        return Fail(STG_E_INVALIDHEADER, "The study in \"" + folder + "\" cannot be opened: cannot read \"" +
                                             m_journal.Path() + "\": " + StudyFileReason(failure));
    ReplayJournal(text);
    *changed = StudyFileMark::OfName(files, kManifestName) != manifest || m_journal.ChangedSinceReplay();
    // What the manifest and the journal hold counts as written.
    m_marks = {};
    const ChannelCounts counts = CountChannels(*m_channels);
    m_sizeBound = CountStoredTree(StateText(m_marks, false, &counts));
    // The journal's entries are counted as the study writes them, but what a damaged manifest holds may take
    // more written again (a text escaped, an item left empty).
    if (!FitsManifest(m_sizeBound))
        m_damage.push_back("\"" + path + "\": as read, the study would be saved as " +
                           FormatInt(static_cast<long long>(m_sizeBound.bytes)) + " bytes of " +
                           FormatInt(static_cast<long long>(m_sizeBound.nodes)) + " parts and " +
                           FormatInt(static_cast<long long>(m_sizeBound.attributes)) +
                           " attributes, more than its manifest may hold; it cannot be saved as it is");
    return S_OK;
}

HRESULT CQvStudyStore::Close()
{
    {
        Lock saving(m_saveLock);
        Lock lock(m_lock);
        m_closed = true;
        if (!m_attached)
            return S_FALSE;
        m_attached = false;
    }
    // Nothing asks for a sync any more (Commit and Save refuse now): the syncing thread ends after the pass
    // it owes, outside the save lock that its pass takes, and the journal's handle may go with the lock. A
    // closed study holds none of its files open for writing.
    {
        std::lock_guard syncing(m_syncerLock);
        m_syncer.reset();
    }
    // Samples the writer cut since the journal counted them are noted in it, so that the study opens with
    // what its channels hold.
    std::string cutFailure;
    bool noted = false;
    {
        Lock saving(m_saveLock);
        const std::uint64_t entries = m_journal.EntriesAppended();
        cutFailure = WriteCutEntry();
        noted = m_journal.EntriesAppended() != entries;
    }
    // What a pass could not hand to the disk gets one more try; a close that cannot make the study's files
    // durable says so rather than success.
    bool unsynced = false;
    {
        Lock lock(m_lock);
        unsynced = !m_syncFailure.empty();
    }
    if (unsynced || noted)
        SyncPass();
    Lock saving(m_saveLock);
    m_channels->Clear();
    // A closed study takes no more entries: the space reserved for them goes back to the disk.
    m_journal.Close();
    RemoveUnfinishedCreation();
    // A reader closes as it opened: what the writers before it left in doubt is theirs to have said.
    const bool wrote = m_writeLock->Held();
    m_writeLock->Release();
    const std::string durable = DurableWords();
    Lock lock(m_lock);
    if (m_syncFailure.empty() && cutFailure.empty() && (m_lostSpan.from < 0 || !wrote))
        return S_OK;
    m_lastError = "The study in \"" + m_folder + "\" was closed, but " +
                  (!m_syncFailure.empty() ? m_syncFailure
                   : !cutFailure.empty()  ? cutFailure
                                          : LostWords()) +
                  "; " + durable + ".";
    return E_FAIL;
}

bool CQvStudyStore::IsAttached()
{
    if (IsClosed())
        return false;
    Lock lock(m_lock);
    return m_attached;
}

bool CQvStudyStore::IsClosed()
{
    Lock lock(m_lock);
    if (m_closed)
    {
        m_writeLock->TakeFailure();
        m_lastError = "The study in \"" + m_folder + "\" was closed; nothing is written through it any more.";
    }
    return m_closed;
}

HRESULT CQvStudyStore::GetLastError(BSTR* text)
{
    if (!text)
        return E_POINTER;
    // A channel's failure, when it is the last one, is the study's.
    Lock lock(m_lock);
    if (std::string failure = m_writeLock->TakeFailure(); !failure.empty())
        m_lastError = std::move(failure);
    *text = m_lastError;
    return S_OK;
}

HRESULT CQvStudyStore::GetScorings(IQvScoringList** scorings)
{
    return HandOut(m_scorings, scorings);
}
HRESULT CQvStudyStore::GetPatient(IQvPatient** patient)
{
    return HandOut(m_patient, patient);
}
HRESULT CQvStudyStore::GetChannels(IQvChannelList** channels)
{
    return HandOut(m_channels, channels);
}
HRESULT CQvStudyStore::GetUserEvents(IQvStudyList** events)
{
    return HandOut(m_userEvents, events);
}
HRESULT CQvStudyStore::GetSegments(IQvStudyList** segments)
{
    return HandOut(m_segments, segments);
}
HRESULT CQvStudyStore::GetDataTypes(IQvStudyList** dataTypes)
{
    return HandOut(m_dataTypes, dataTypes);
}
HRESULT CQvStudyStore::GetCalibrationEvents(IQvStudyList** events)
{
    return HandOut(m_calibrationEvents, events);
}
HRESULT CQvStudyStore::GetBilevelEntries(IQvStudyList** entries)
{
    return HandOut(m_bilevelEntries, entries);
}
HRESULT CQvStudyStore::NewObservation(IQvObservationRecord** record)
{
    if (!record)
        return E_POINTER;
    *record = MakeComObject<CQvObservationRecord>(ComPtr<CQvStudyStore>(this), m_observations).Detach();
    return S_OK;
}
HRESULT CQvStudyStore::GetObservations(IQvStudyList** observations)
{
    return HandOut(m_observations, observations);
}
HRESULT CQvStudyStore::GetMontageChanges(IQvStudyList** changes)
{
    return HandOut(m_montageChanges, changes);
}
HRESULT CQvStudyStore::GetEpochDefinitions(IQvEpochDefinitionList** definitions)
{
    return HandOut(m_epochDefinitions, definitions);
}

HRESULT CQvStudyStore::GetSummaryRecords(std::int32_t kind, IQvStudyList** records)
{
    if (!records)
        return E_POINTER;
    Lock lock(m_lock);
    ComPtr<CQvStudyList>& list = m_summaries[kind];
    if (!list)
        list = MakeComObject<CQvStudyList>(CQvStudyList::Kind::Summaries);
    return HandOut(list, records);
}

HRESULT CQvStudyStore::GetFolder(BSTR* folder)
{
    if (!folder)
        return E_POINTER;
    Lock lock(m_lock);
    *folder = m_attached ? m_folder : std::string();
    return S_OK;
}

HRESULT CQvStudyStore::GetStartTime(double* date)
{
    return ReadField(m_startTime, date);
}

HRESULT CQvStudyStore::SetStartTime(double date)
{
    return std::isfinite(date) ? WriteField(m_startTime, date) : E_INVALIDARG;
}

HRESULT CQvStudyStore::GetCalibrationTime(double* date)
{
    return ReadField(m_calibrationTime, date);
}

HRESULT CQvStudyStore::SetCalibrationTime(double date)
{
    return std::isfinite(date) ? WriteField(m_calibrationTime, date) : E_INVALIDARG;
}

HRESULT CQvStudyStore::GetScoreType(BSTR* type)
{
    return ReadField(m_scoreType, type);
}

HRESULT CQvStudyStore::SetScoreType(const BSTR& type)
{
    return WriteField(m_scoreType, type);
}

HRESULT CQvStudyStore::SetMontage(IUnknown* montage)
{
    const ComPtr<IQvMontage> layout = QueryAs<IQvMontage>(montage);
    if (!layout)
        return montage ? E_NOINTERFACE : E_POINTER;
    std::string text;
    const HRESULT hr = layout->SaveToText(&text);
    if (FAILED(hr))
        return hr;
    if (IsClosed())
        return E_UNEXPECTED;
    Lock lock(m_lock);
    m_montageText = std::move(text);
    m_montageRevision = NextStudyRevision();
    return S_OK;
}

HRESULT CQvStudyStore::GetMontageText(BSTR* text)
{
    return ReadField(m_montageText, text);
}

HRESULT CQvStudyStore::GetValue(const BSTR& name, Variant* value)
{
    Lock lock(m_lock);
    return m_values.Get(name, value);
}

HRESULT CQvStudyStore::SetValue(const BSTR& name, const Variant& value)
{
    if (name.empty() || !IsStorableValue(value))
        return E_INVALIDARG;
    if (IsClosed())
        return E_UNEXPECTED;
    {
        Lock lock(m_lock);
        m_values.Put(name, value);
    }
    Touch();
    return S_OK;
}

HRESULT CQvStudyStore::GetSectionValue(const BSTR& section, const BSTR& name, BSTR* value)
{
    if (!value)
        return E_POINTER;
    Lock lock(m_lock);
    for (const auto& [s, n, v] : m_sectionValues)
    {
        if (s == section && n == name)
        {
            *value = v;
            return S_OK;
        }
    }
    value->clear();
    return S_FALSE;
}

HRESULT CQvStudyStore::SetSectionValue(const BSTR& section, const BSTR& name, const BSTR& value)
{
    if (name.empty())
        return E_INVALIDARG;
    if (IsClosed())
        return E_UNEXPECTED;
    Lock lock(m_lock);
    for (auto& [s, n, v] : m_sectionValues)
    {
        if (s == section && n == name)
        {
            v = value;
            Touch();
            return S_OK;
        }
    }
    m_sectionValues.emplace_back(section, name, value);
    Touch();
    return S_OK;
}

HRESULT CQvStudyStore::GetRecordedSeconds(std::int32_t* seconds)
{
    return ReadField(m_recordedSeconds, seconds);
}

HRESULT CQvStudyStore::AddRecordedSeconds(std::int32_t seconds)
{
    return AddSeconds(m_recordedSeconds, seconds);
}

HRESULT CQvStudyStore::GetCalibrationSeconds(std::int32_t* seconds)
{
    return ReadField(m_calibrationSeconds, seconds);
}

HRESULT CQvStudyStore::AddCalibrationSeconds(std::int32_t seconds)
{
    return AddSeconds(m_calibrationSeconds, seconds);
}

HRESULT CQvStudySettings::SetValue(const BSTR& name, const Variant& value, Variant* result)
{
    if (name.empty())
        return E_INVALIDARG;
    Lock lock(m_lock);
    const Variant* old = m_values.Find(name);
    if (result)
        *result = old ? *old : Variant();
    m_values.Put(name, value);
    return S_OK;
}

HRESULT CQvStudySettings::GetValue(const BSTR& name, Variant* value)
{
    Lock lock(m_lock);
    return m_values.Get(name, value);
}

HRESULT CQvStudyServer::CreateStudy(IQvStudySettings* settings, IQvStudyStore* study, std::int32_t flags)
{
    if (!settings || !study)
        return E_POINTER;
    Variant text;
    HRESULT hr = settings->GetValue("StudySettingsXMLString", &text);
    if (FAILED(hr))
        return hr;
    XmlDocument document;
    if (text.Type() != VT_BSTR || !document.LoadXml(text.Text()))
        return E_INVALIDARG;
    const XmlNode root = document.SelectSingleNode("./PATIENT/ROOTPATH");
    if (!root || root.Text().empty())
        return E_INVALIDARG;
    CQvStudyStore::CreatorLeftovers leftovers;
    leftovers.unrecordedStudy = (flags & kCreateOverUnrecordedStudy) != 0;
    if (Variant files; leftovers.unrecordedStudy &&
                       SUCCEEDED(settings->GetValue(kCreatorFilesValue, &files)) && files.Type() == VT_BSTR)
        for (const std::string& name : Split(files.Text(), '|'))
            // A plain name in the folder only: nothing outside it is ever removed.
            if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos)
                leftovers.files.push_back(name);
    auto* own = dynamic_cast<CQvStudyStore*>(study);
    hr = own ? own->Create(root.Text(), leftovers) : study->Create(root.Text());
    if (FAILED(hr))
        return hr;
    // The patient as the settings give it; a value the settings lack stays unset.
    ComPtr<IQvPatient> patient;
    hr = study->GetPatient(patient.Put());
    if (FAILED(hr))
        return hr;
    for (const auto& [element, value] : kPatientValueElements)
        if (const XmlNode node = document.SelectSingleNode(std::string("./PATIENT/") + element))
            if (FAILED(hr = patient->SetValue(value, Variant(node.Text()))))
                return hr;
    return S_OK;
}

namespace
{
// The texts as a one-dimensional array of texts, lower bound 0; an empty variant for none.
Variant TextArray(const std::vector<std::pair<std::string, std::string>>& pairs, bool names)
{
    if (pairs.empty())
        return Variant();
    SafeArray* array = SafeArray::CreateVector(VT_BSTR, 0, static_cast<unsigned long>(pairs.size()));
    if (!array)
        return Variant();
    for (std::size_t i = 0; i < pairs.size(); ++i)
        array->PutElement({static_cast<long>(i)}, names ? &pairs[i].first : &pairs[i].second);
    return Variant::Array(array);
}
} // namespace

HRESULT CQvObservationRecord::Reset()
{
    Lock lock(m_lock);
    m_values.clear();
    return S_OK;
}

HRESULT CQvObservationRecord::SetValue(const BSTR& name, const BSTR& value)
{
    Lock lock(m_lock);
    m_values.emplace_back(name, value);
    return S_OK;
}

HRESULT CQvObservationRecord::Commit(std::int32_t row)
{
    std::vector<std::pair<std::string, std::string>> values;
    {
        Lock lock(m_lock);
        values = m_values;
    }
    ComPtr<IUnknown> item;
    HRESULT hr = m_observations->CreateItem(item.Put());
    ComPtr<IQvStudyRecord> record;
    if (SUCCEEDED(hr))
        hr = item.As(&record);
    if (SUCCEEDED(hr))
        hr = record->SetValue("ROW", Variant(row));
    const Variant names = TextArray(values, true);
    if (SUCCEEDED(hr) && !names.IsEmpty())
        hr = record->SetValue("NAMES", names);
    const Variant texts = TextArray(values, false);
    if (SUCCEEDED(hr) && !texts.IsEmpty())
        hr = record->SetValue("VALUES", texts);
    if (SUCCEEDED(hr))
        hr = m_observations->Add(record.Get());
    // Kept in the journal at once: a recording that stops unexpectedly keeps the confirmed rows.
    if (SUCCEEDED(hr))
        hr = m_study->Commit();
    return hr;
}
