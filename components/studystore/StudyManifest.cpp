// The study as text: the manifest a save writes and an open reads, and the entry of what changed since
// that a commit hands to the journal; both are built here, from what the study holds.
#include "components/studystore/StudyStoreShared.h"

#include "components/studystore/SampleChecksum.h"
#include "platform/NumberText.h"
#include "platform/XmlDomStrict.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

namespace
{
// The attribute of a journal entry's <PROPERTIES> by which it says how much of each channel's packet file
// the disk was proven to hold (what it vouches for of the samples is SampleChecksum's).
constexpr char kProvenPacketBytes[] = "provenPacketBytes";
// And the bytes of the journal the disk was proven to hold as the entry was written.
constexpr char kJournalProven[] = "journalProven";

// The result of a write of the journal or the manifest, by the system's error: only want of room is a full
// disk; a file or folder that may not be written (a refused link, a folder in the file's place, read-only
// media) is denied access.
HRESULT JournalWriteError(int error)
{
    if (IsDiskFull(error))
        return STG_E_MEDIUMFULL;
    switch (error)
    {
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
    case kForeignLink:
    case kNotARegularFile:
        return E_ACCESSDENIED;
    default:
        return E_FAIL;
    }
}

// Appends `child` named `name` to `parent`; the caller removes it again when it stayed empty.
XmlNode AppendList(XmlDocument& document, XmlNode& parent, const char* name)
{
    return parent.AppendChild(document.CreateElement(name));
}

void DropIfEmpty(XmlNode& parent, const XmlNode& child)
{
    if (!child.FirstChild())
        parent.RemoveChild(child);
}

// A number of each channel's counts, as `of` gives it, as a text.
template <class Of> std::string CountsText(const ChannelCounts& counts, Of of)
{
    std::string text;
    for (const auto& [channel, counted] : counts)
        text += (text.empty() ? "" : " ") + FormatInt(static_cast<long long>(of(counted)));
    return text;
}

// Empty for a text that is not a list of counts.
std::vector<std::int64_t> ReadSampleCounts(const std::string& text)
{
    std::vector<std::int64_t> samples;
    for (std::size_t at = 0; at < text.size();)
    {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        long long count = -1;
        if (!ParseWholeInt(text.substr(at, end - at), &count) || count < 0)
            return {};
        samples.push_back(count);
        at = end + 1;
    }
    return samples;
}
} // namespace

ChannelCounts CountChannels(const CQvChannelList& list)
{
    ChannelCounts counts;
    for (ComPtr<CQvStoredChannel>& channel : list.Channels())
    {
        const CountedSamples counted = channel->CountSamples();
        counts.emplace_back(std::move(channel), counted);
    }
    return counts;
}

void MarkDescribed(const ChannelCounts& counts)
{
    for (const auto& [channel, counted] : counts)
        channel->MarkDescribed(counted.count);
}

CQvStudyStore::HeadState CQvStudyStore::TakeHead()
{
    Lock lock(m_lock);
    return {m_startTime,          m_calibrationTime, m_scoreType,    m_recordedSeconds,
            m_calibrationSeconds, m_values,          m_sectionValues};
}

void CQvStudyStore::WriteHead(XmlDocument& document, XmlNode& head, const HeadState& state,
                              const ChannelCounts* counts, bool journal) const
{
    XmlNode properties = head.AppendChild(document.CreateElement("PROPERTIES"));
    properties.SetAttribute("startTime", FormatShortest(state.startTime));
    properties.SetAttribute("calibrationTime", FormatShortest(state.calibrationTime));
    properties.SetAttribute("scoreType", state.scoreType);
    properties.SetAttribute("recordedSeconds", FormatInt(state.recordedSeconds));
    properties.SetAttribute("calibrationSeconds", FormatInt(state.calibrationSeconds));
    if (counts && !counts->empty())
    {
        properties.SetAttribute("samples",
                                CountsText(*counts, [](const CountedSamples& c) { return c.count; }));
        // An entry may reach the disk before the samples it counts: it vouches for them, so that an open
        // finds what did not. A save synced them before its manifest.
        if (journal)
        {
            std::vector<std::int64_t> proven;
            std::vector<std::uint64_t> checksums;
            for (const auto& [channel, counted] : *counts)
            {
                proven.push_back(counted.proven);
                checksums.push_back(counted.checksum);
            }
            SampleChecksum::Write(properties, proven, checksums);
            properties.SetAttribute(kProvenPacketBytes, CountsText(*counts, [](const CountedSamples& c)
                                                                   { return c.packetBytesProven; }));
            properties.SetAttribute(kJournalProven,
                                    FormatInt(static_cast<long long>(m_journal.ProvenBytes())));
        }
    }
    if (!journal)
        properties.SetAttribute("journal", FormatInt(static_cast<long long>(m_journal.Generation() + 1)));
    XmlNode values = head.AppendChild(document.CreateElement("VALUES"));
    state.values.Write(document, values);
    XmlNode sections = head.AppendChild(document.CreateElement("SECTIONVALUES"));
    for (const auto& [section, name, value] : state.sectionValues)
    {
        XmlNode element = sections.AppendChild(document.CreateElement("VALUE"));
        element.SetAttribute("section", section);
        element.SetAttribute("name", name);
        element.SetText(value);
    }
}

bool CQvStudyStore::CutSinceWritten(const ChannelCounts& counts) const
{
    for (std::size_t i = 0; i < counts.size() && i < m_writtenCounts.size(); ++i)
        if (counts[i].second.count < m_writtenCounts[i])
            return true;
    return false;
}

void CQvStudyStore::NoteHeadWritten(std::optional<HeadState> head, const ChannelCounts& counts)
{
    if (head)
        m_writtenHead = std::move(*head);
    m_writtenCounts.clear();
    for (const auto& [channel, counted] : counts)
    {
        m_writtenCounts.push_back(counted.count);
        channel->NoteCutsWritten(counted.cuts);
    }
}

std::string CQvStudyStore::StateText(JournalMarks& marks, bool journal, const ChannelCounts* counts,
                                     std::size_t* writtenBytes, std::optional<HeadState>* writtenHead)
{
    XmlDocument document;
    XmlNode root;
    std::uint64_t montageRevision = 0;
    {
        Lock lock(m_lock);
        montageRevision = m_montageRevision;
    }
    if (journal)
    {
        root = document.AppendChild(document.CreateElement(CStudyJournal::kRoot));
        root.SetAttribute("generation", FormatInt(static_cast<long long>(m_journal.Generation())));
    }
    else
    {
        document.AppendChild(
            document.CreateProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
        root = document.AppendChild(document.CreateElement(kManifestRoot));
        root.SetAttribute("version", kManifestVersion);
    }
    // Each part's revision is taken before it is written: a change made meanwhile goes in the next entry. The
    // head carries the channels' counts: an entry writes it also when a channel holds fewer samples than the
    // journal last counted (the writer cut them), so that no entry on the disk counts what the writer took
    // back, which an open would take for samples a power cut lost.
    const bool headChanged = marks.Take(&m_startTime, Revision());
    if (headChanged || !journal || (counts && CutSinceWritten(*counts)))
    {
        XmlNode head = journal ? root.AppendChild(document.CreateElement("HEAD")) : root;
        HeadState state = TakeHead();
        WriteHead(document, head, state, counts, journal);
        if (writtenHead)
            *writtenHead = std::move(state);
    }
    if (marks.Take(&m_montageText, montageRevision) || !journal)
    {
        Lock lock(m_lock);
        root.AppendChild(document.CreateElement("MONTAGE")).SetText(m_montageText);
    }
    if (marks.Take(m_patient.Get(), m_patient->Revision()) || !journal)
    {
        XmlNode patient = root.AppendChild(document.CreateElement("PATIENT"));
        m_patient->Write(document, patient);
    }
    if (marks.Take(m_channels.Get(), m_channels->PartRevision()) || !journal)
    {
        XmlNode channels = root.AppendChild(document.CreateElement("CHANNELS"));
        m_channels->Write(document, channels);
    }
    const std::vector<ComPtr<CQvScoring>> scorings = m_scorings->Scorings();
    XmlNode scoringsElement = journal ? root : root.AppendChild(document.CreateElement("SCORINGS"));
    for (std::size_t i = 0; i < scorings.size(); ++i)
    {
        const CQvScoring& scoring = *scorings[i].Get();
        const std::string at = FormatInt(static_cast<long long>(i) + 1);
        const bool head = marks.Take(&scoring, scoring.HeadRevision());
        XmlNode element;
        if (head || !journal)
        {
            element = scoringsElement.AppendChild(document.CreateElement("SCORING"));
            if (journal)
                element.SetAttribute("at", at);
            scoring.WriteHead(document, element);
        }
        XmlNode events = AppendList(document, journal ? root : element, "SCOREDEVENTS");
        if (journal)
            events.SetAttribute("scoring", at);
        scoring.Events().Write(document, events, &marks.ListMarks(&scoring.Events()), journal);
        if (journal)
            DropIfEmpty(root, events);
    }
    for (const NamedList& list : RecordLists())
    {
        XmlNode element = AppendList(document, root, list.element);
        list.list->Write(document, element, &marks.ListMarks(list.list.Get()), journal);
        if (journal)
            DropIfEmpty(root, element);
    }
    if (marks.Take(m_epochDefinitions.Get(), m_epochDefinitions->PartRevision()) || !journal)
    {
        XmlNode definitions = root.AppendChild(document.CreateElement("EPOCHDEFINITIONS"));
        m_epochDefinitions->Write(document, definitions);
    }
    std::map<std::int32_t, ComPtr<CQvStudyList>> summaries;
    {
        Lock lock(m_lock);
        summaries = m_summaries;
    }
    for (const auto& [kind, list] : summaries)
    {
        XmlNode element = AppendList(document, root, "SUMMARYRECORDS");
        element.SetAttribute("kind", FormatInt(kind));
        list->Write(document, element, &marks.ListMarks(list.Get()), journal);
        if (journal)
            DropIfEmpty(root, element);
    }
    if (journal && !root.FirstChild())
        return {};
    // Texts come from people and devices (notes, observation cells, names, values): what XML cannot hold is
    // stored by the storable rule, so that the manifest and every entry read back.
    MakeXmlTextsStorable(root.Raw());
    if (writtenBytes)
        *writtenBytes = WrittenBytes(root);
    return document.Xml();
}

bool CQvStudyStore::ReadManifest(const std::string& text, std::string* error,
                                 std::vector<std::string>* skipped)
{
    XmlDocument document;
    document.SetPreserveWhiteSpace(true);
    if (!LoadStoredXml(document, text, kMaxManifestBytes, error))
        return false;
    const XmlNode root = document.DocumentElement();
    if (!root || root.Name() != kManifestRoot || root.Attribute("version") != kManifestVersion)
    {
        *error = "it is not a study manifest of version " + std::string(kManifestVersion);
        return false;
    }
    // Without its channels a study has nothing to show: which files hold what is not known.
    const XmlNode channels = root.ChildElement("CHANNELS");
    if (!channels)
    {
        *error = "<CHANNELS> is missing";
        return false;
    }
    // Every other part costs only itself: a part that is missing or cannot be read is noted, and what
    // it would have given stays empty.
    auto part = [&](const char* name, bool noted = true)
    {
        XmlNode element = root.ChildElement(name);
        if (!element && noted)
            NoteSkipped(skipped, "<" + std::string(name) + "> is missing");
        return element;
    };
    const XmlNode properties = part("PROPERTIES");
    long long generation = 0;
    bool generationKnown = true;
    if (properties && properties.HasAttribute("journal") &&
        !ReadIntAttribute(properties, "journal", &generation, error))
    {
        // Which of the journal's entries follow this manifest is not known: none is replayed, and the
        // journal is kept as it is (the writer puts it aside before it writes one).
        NoteSkipped(skipped, *error + "; \"" + std::string(kJournalName) + "\" is not replayed");
        generationKnown = false;
    }
    ReadHead(properties, part("VALUES"), part("SECTIONVALUES"), error, skipped);
    NoteCounted(properties, true);
    if (const XmlNode patient = part("PATIENT"))
        m_patient->Read(patient, error, skipped);
    if (!m_channels->Read(channels, error, skipped))
        return false;
    m_scorings->Read(part("SCORINGS"), error, skipped);
    for (const NamedList& list : RecordLists())
    {
        // Studies stored before observations were kept have none.
        if (const XmlNode element = part(list.element, list.list != m_observations))
            list.list->Read(element, error, skipped);
    }
    if (const XmlNode definitions = part("EPOCHDEFINITIONS"))
        m_epochDefinitions->Read(definitions, error, skipped);
    std::map<std::int32_t, ComPtr<CQvStudyList>> summaries;
    for (const XmlNode& element : root.SelectNodes("SUMMARYRECORDS"))
    {
        long long kind = 0;
        if (!ParseWholeInt(element.Attribute("kind"), &kind) || kind < INT32_MIN || kind > INT32_MAX ||
            summaries.count(static_cast<std::int32_t>(kind)))
        {
            NoteSkipped(skipped, "a summary-record list without a valid kind of its own is skipped");
            continue;
        }
        auto list = MakeComObject<CQvStudyList>(CQvStudyList::Kind::Summaries);
        list->Read(element, error, skipped);
        summaries[static_cast<std::int32_t>(kind)] = list;
    }
    const XmlNode montage = part("MONTAGE");
    {
        Lock saving(m_saveLock);
        m_journal.FollowManifest(static_cast<std::uint64_t>(std::max(0LL, generation)), generationKnown);
    }
    Lock lock(m_lock);
    m_montageText = montage ? montage.Text() : std::string();
    m_summaries = std::move(summaries);
    return true;
}

void CQvStudyStore::ReadHead(const XmlNode& properties, const XmlNode& values, const XmlNode& sections,
                             std::string* error, std::vector<std::string>* skipped)
{
    // Each property, value and section value costs only itself; what is not read keeps what it was.
    double startTime = 0, calibrationTime = 0, recorded = 0, calibration = 0;
    {
        Lock lock(m_lock);
        startTime = m_startTime;
        calibrationTime = m_calibrationTime;
        recorded = m_recordedSeconds;
        calibration = m_calibrationSeconds;
    }
    const auto property = [&](const char* name, double* value, bool seconds)
    {
        double read = 0;
        if (!ReadRealAttribute(properties, name, &read, error))
            NoteSkipped(skipped, *error);
        else if (seconds && (read < 0 || read > INT32_MAX || read != std::trunc(read)))
            NoteSkipped(skipped, "<PROPERTIES> has impossible " + std::string(name));
        else
            *value = read;
    };
    std::vector<std::int64_t> countedSamples;
    if (properties)
    {
        countedSamples = ReadSampleCounts(properties.Attribute("samples"));
        property("startTime", &startTime, false);
        property("calibrationTime", &calibrationTime, false);
        property("recordedSeconds", &recorded, true);
        property("calibrationSeconds", &calibration, true);
    }
    NamedValues namedValues;
    if (values)
        namedValues.Read(values, error, skipped);
    std::vector<std::tuple<std::string, std::string, std::string>> sectionValues;
    for (const XmlNode& element : sections ? sections.ChildElements() : std::vector<XmlNode>())
    {
        if (element.Name() == "VALUE")
            sectionValues.emplace_back(element.Attribute("section"), element.Attribute("name"),
                                       element.Text());
        else
            NoteSkipped(skipped, "unexpected element <" + element.Name() + "> in <SECTIONVALUES> is skipped");
    }
    Lock lock(m_lock);
    m_startTime = startTime;
    m_calibrationTime = calibrationTime;
    m_recordedSeconds = static_cast<std::int32_t>(recorded);
    m_calibrationSeconds = static_cast<std::int32_t>(calibration);
    if (properties)
    {
        m_scoreType = properties.Attribute("scoreType");
        m_countedSamples = std::move(countedSamples);
    }
    if (values)
        m_values = std::move(namedValues);
    if (sections)
        m_sectionValues = std::move(sectionValues);
}

void CQvStudyStore::NoteCounted(const XmlNode& properties, bool manifest)
{
    if (!manifest && (!properties || !properties.HasAttribute("samples")))
        return;
    CountedPoint point;
    {
        Lock lock(m_lock);
        point.recordedSeconds = m_recordedSeconds;
        point.calibrationSeconds = m_calibrationSeconds;
        point.samples = m_countedSamples;
    }
    if (!manifest && SampleChecksum::Present(properties))
    {
        SampleChecksum::Stored vouched;
        point.unreadableChecks = !SampleChecksum::Read(properties, point.samples.size(), &vouched);
        if (!point.unreadableChecks)
        {
            point.proven = std::move(vouched.proven);
            point.checksums = std::move(vouched);
            // Written since entries vouch for packets too; one that cannot be read vouches for none.
            point.provenPackets = ReadSampleCounts(properties.Attribute(kProvenPacketBytes));
            if (point.provenPackets.size() != point.samples.size())
                point.provenPackets.assign(point.samples.size(), 0);
        }
        long long journalProven = -1;
        if (ParseWholeInt(properties.Attribute(kJournalProven), &journalProven) && journalProven >= 0)
            point.journalProven = journalProven;
    }
    if (!manifest)
        point.journalEnd = m_journal.ReplayingEnd();
    m_countedPoints.push_back(std::move(point));
}

HRESULT CQvStudyStore::BecomeWritable(std::string* error, bool throughPath)
{
    // Asked at every write: a writer whose folder was moved writes nothing into what its path names now.
    // A write under way that looked at the folder as it began goes on without looking again: it lands whole
    // in the folder, wherever it was moved meanwhile.
    if (const HRESULT hr = throughPath ? m_writeLock->Take(error) : m_writeLock->TakeForOpenFiles(error);
        FAILED(hr))
        return hr;
    return m_journal.BecomeWritable(error);
}

HRESULT CQvStudyStore::Save()
{
    Lock saving(m_saveLock);
    const StudyWriteLock::Inside inside(*m_writeLock);
    return SaveLocked("; the journal keeps what changed");
}

HRESULT CQvStudyStore::SaveLocked(const std::string& unsaved)
{
    if (!IsAttached())
        return E_UNEXPECTED;
    std::string why;
    if (const HRESULT refused = BecomeWritable(&why); FAILED(refused))
        return Fail(refused, "The study could not be saved: " + why);
    std::string error;
    if (m_manifestDamaged)
    {
        // What the reader skipped of the manifest is in no other file: the manifest as it was is kept
        // beside it before the first save replaces it.
        const StudyFolder& folder = m_writeLock->Folder();
        const int manifest = m_files->OpenForReading(folder, kManifestName);
        const std::string side = manifest >= 0
                                     ? KeepFileTail(*m_files, manifest, folder, kManifestName, 0, &error)
                                     : std::string();
        const int failure = errno;
        if (manifest < 0)
            error = "cannot read \"" + ManifestPath() + "\": " + std::strerror(failure);
        m_files->Close(manifest);
        if (side.empty())
            return Fail(JournalWriteError(failure), "The study could not be saved: " + error);
        m_manifestDamaged = false;
        m_keptAside.push_back(
            "The study manifest as it was read, with what could not be read of it, is kept in \"" + side +
            "\".");
    }
    // What the journal holds that was not replayed is in no other file once the journal is emptied.
    std::vector<std::string> kept;
    const bool journalKept = m_journal.KeepUnreplayed(&kept, &error);
    const int failure = errno;
    for (const std::string& side : kept)
        m_keptAside.push_back("What the study's journal held and could not be read is kept in \"" + side +
                              "\".");
    if (!journalKept)
        return Fail(JournalWriteError(failure), "The study could not be saved: " + error);
    const ChannelCounts counts = CountChannels(*m_channels);
    // Seconds counted meanwhile are in the text too: those taken before it are what it surely holds.
    const StudySeconds saving = CountedSeconds();
    JournalMarks marks;
    std::optional<HeadState> head;
    const std::string text = StateText(marks, false, &counts, nullptr, &head);
    if (text.size() > m_maxManifestBytes)
        return Fail(E_FAIL, "The study manifest could not be saved: at " +
                                FormatInt(static_cast<long long>(text.size())) +
                                " bytes it is larger than a manifest may be (" +
                                FormatInt(static_cast<long long>(m_maxManifestBytes)) + " bytes)" + unsaved);
    // Nor one that a reader would not take.
    if (const std::string tooLarge = StoredTreeTooLarge(text); !tooLarge.empty())
        return Fail(E_FAIL, "The study manifest could not be saved: " + tooLarge + unsaved);
    // A manifest describes no channel without its files: a lost channel's are made now. Nor does it count
    // what no sync of this writer proved: what a writer before left unproven is written again by the syncs.
    for (const auto& [channel, counted] : counts)
        if (HRESULT made = channel->MakeLostFiles(); FAILED(made) || FAILED(made = channel->MarkUnprovenToSync()))
        {
            Lock lock(m_lock);
            m_lastError = "The study manifest could not be saved: " + m_writeLock->TakeFailure() + unsaved;
            return made;
        }
    // What the manifest counts is on the disk before it: the samples, and the files of the channels it
    // describes. A disk that failed their syncs proves nothing the journal holds since either: the reason is
    // said as a sync pass says it until a pass proves everything.
    int syncError = 0;
    if (std::string unsynced = SyncChannels(&syncError); !unsynced.empty())
    {
        const std::string why = "The study manifest could not be saved: " + unsynced;
        NoteSyncFailure(std::move(unsynced));
        return Fail(JournalWriteError(syncError), why);
    }
    if (!m_files->WriteAtomic(m_writeLock->Folder(), kManifestName, text, &error))
    {
        const int failure = errno;
        return Fail(JournalWriteError(failure),
                    "The study manifest could not be saved: " + WithStudyFileReason(error, failure));
    }
    // The manifest starts the next generation: the journal's entries are in it.
    m_journal.StartGeneration();
    NoteHeadWritten(std::move(head), counts);
    m_committedSeconds = m_durableSeconds = saving;
    // The manifest holds every entry the journal's failed syncs left in doubt; what the channels' did stays.
    m_journalDoubt = {};
    {
        Lock lock(m_lock);
        m_lostSpan = {};
    }
    const LostSpan lost = LostSpanNow();
    {
        Lock lock(m_lock);
        m_lostSpan = lost;
    }
    m_sizeBound = CountStoredTree(text);
    m_marks = std::move(marks);
    MarkDescribed(counts);
    m_syncer->Request();
    Lock lock(m_lock);
    m_writeLock->TakeFailure();
    m_lastError.clear();
    if (m_keptAside.empty())
        return S_OK;
    // Saved all the same; the result says where what the study could not read went.
    for (const std::string& note : m_keptAside)
        m_lastError += (m_lastError.empty() ? "" : "\n") + note;
    m_keptAside.clear();
    return S_FALSE;
}

HRESULT CQvStudyStore::Commit()
{
    Lock saving(m_saveLock);
    const StudyWriteLock::Inside inside(*m_writeLock);
    if (!IsAttached())
        return E_UNEXPECTED;
    const ChannelCounts counts = CountChannels(*m_channels);
    const StudySeconds committing = CountedSeconds();
    JournalMarks marks = m_marks;
    std::size_t writtenBytes = 0;
    std::optional<HeadState> head;
    const std::string text = StateText(marks, true, &counts, &writtenBytes, &head);
    if (text.size() > static_cast<std::size_t>(CStudyJournal::kMaxEntry))
    {
        // The reader would refuse it: the change stays for the next save.
        return Fail(E_FAIL, "The study's journal could not be written: the change of " +
                                FormatInt(static_cast<long long>(text.size())) +
                                " bytes is larger than the " + FormatInt(CStudyJournal::kMaxEntry) +
                                " bytes a journal entry may hold; save the study to keep it.");
    }
    if (const std::string tooLarge = StoredTreeTooLarge(text); !tooLarge.empty())
        return Fail(E_FAIL, "The study's journal could not be written: the change " + tooLarge +
                                "; save the study to keep it.");
    // Counted as an open counts it.
    StoredTreeSize adds = CountStoredTree(text);
    adds.bytes = writtenBytes;
    if (!text.empty() && !FitsManifest(m_sizeBound + adds))
    {
        // An open would not replay the entry: with the journal before it the study could be more than a
        // manifest may hold. The manifest is saved in its place, which keeps the change as durably.
        return SaveLocked("; this change is not stored: the study with it is more than a manifest may hold, "
                          "and the journal keeps what was committed before");
    }
    if (!text.empty())
    {
        std::string why;
        if (const HRESULT refused = BecomeWritable(&why); FAILED(refused))
            return Fail(refused, "The study's journal could not be written: " + why);
        if (!m_journal.ReserveRoom(CStudyJournal::EntryBytes(text)))
        {
            m_sizeBound = m_sizeBound + CountStoredTree(m_journal.NameUnstored(text));
            Lock lock(m_lock);
            m_writeLock->TakeFailure();
            m_lastError = "The study's journal could not be written: " + StudyFileReason(ENOSPC);
            return STG_E_MEDIUMFULL;
        }
        if (const int error = m_journal.Append(text); error != 0)
        {
            Lock lock(m_lock);
            m_writeLock->TakeFailure();
            m_lastError = "The study's journal could not be written: " + StudyFileReason(error);
            return JournalWriteError(error);
        }
        m_sizeBound = m_sizeBound + adds;
        m_marks = std::move(marks);
        m_committedSeconds = committing;
        if (head)
            NoteHeadWritten(std::move(head), counts);
    }
    MarkDescribed(counts);
    m_syncer->Request();
    return S_OK;
}

std::string CQvStudyStore::WriteCutEntry()
{
    // Only a channel that was cut is counted: a close does not wait for a write under way elsewhere.
    const std::vector<ComPtr<CQvStoredChannel>> channels = m_channels->Channels();
    if (std::none_of(channels.begin(), channels.end(),
                     [](const ComPtr<CQvStoredChannel>& channel) { return channel->CutsNotNoted(); }))
        return {};
    return WriteCountsEntry(CountChannels(*m_channels), true);
}

std::string CQvStudyStore::WriteCountsEntry(const ChannelCounts& counts, bool throughPath)
{
    std::vector<std::int32_t> cut;
    for (std::size_t i = 0; i < counts.size() && i < m_writtenCounts.size(); ++i)
        if (counts[i].second.count < m_writtenCounts[i] && counts[i].first->IsWritable())
            cut.push_back(counts[i].first->Number());
    if (cut.empty())
        return {};
    XmlDocument document;
    XmlNode root = document.AppendChild(document.CreateElement(CStudyJournal::kRoot));
    root.SetAttribute("generation", FormatInt(static_cast<long long>(m_journal.Generation())));
    XmlNode head = root.AppendChild(document.CreateElement("HEAD"));
    WriteHead(document, head, m_writtenHead, &counts, true);
    MakeXmlTextsStorable(root.Raw());
    const std::string text = document.Xml();
    StoredTreeSize adds = CountStoredTree(text);
    adds.bytes = WrittenBytes(root);
    const std::string what = "the samples the writer cut of channel " + FormatInt(cut.front()) +
                             (cut.size() > 1 ? " and others" : "") +
                             " after the journal counted them could not be noted in the journal: ";
    if (text.size() > static_cast<std::size_t>(CStudyJournal::kMaxEntry) || !FitsManifest(m_sizeBound + adds))
        return what + "the entry would be larger than the study may hold";
    std::string why;
    if (FAILED(BecomeWritable(&why, throughPath)))
        return what + why;
    if (!m_journal.ReserveRoom(CStudyJournal::EntryBytes(text)))
        return what + StudyFileReason(ENOSPC);
    if (const int error = m_journal.Append(text); error != 0)
        return what + StudyFileReason(error);
    m_sizeBound = m_sizeBound + adds;
    NoteHeadWritten(std::nullopt, counts);
    // What the entry counts is described: a later cut of it is noted in turn.
    MarkDescribed(counts);
    return {};
}

HRESULT CQvStudyStore::NoteCut(CQvStoredChannel& channel, std::int64_t count)
{
    Lock saving(m_saveLock);
    if (!IsAttached())
        return E_UNEXPECTED;
    // The entry counts the cut channel without the samples cut and every other one as the last commit, save
    // or open described it: what they were handed over since is no more counted than it was.
    const std::string what = "Channel " + FormatInt(channel.Number()) + " is not cut: ";
    ChannelCounts counts;
    bool found = false;
    for (ComPtr<CQvStoredChannel>& each : m_channels->Channels())
    {
        const bool cut = each.Get() == &channel;
        CountedSamples counted;
        if (!each->CountSamplesCutTo(cut ? count : each->DescribedCount(), &counted))
        {
            if (cut)
                return Fail(E_FAIL, what + "its samples before the cut cannot be read back.");
            // A channel that reads nothing (one that could not be read, or one made anew): as it is.
            counted = each->CountSamples();
        }
        found = found || cut;
        counts.emplace_back(std::move(each), counted);
    }
    if (!found)
        return S_OK;
    // The channel looked at the folder as its cut began.
    if (const std::string failure = WriteCountsEntry(counts, false); !failure.empty())
        return Fail(E_FAIL, what + failure + ".");
    // The entry is on the disk before the file is cut: a power cut could otherwise leave the file's new
    // length there without it, and the next open would take the cut for samples the computer never wrote and
    // take every channel back with it. The samples its entries count go first, as in a sync pass.
    if (!m_journal.HoldsUnproven())
        return S_OK;
    std::string unsynced = SyncChannels();
    if (unsynced.empty())
        if (const int error = m_journal.Sync(); error != 0)
            unsynced = "the study's journal could not be handed to the disk: " + StudyFileReason(error);
    if (unsynced.empty())
        return S_OK;
    // The cut goes on, as a failing disk takes the writer's other changes: until a sync proves the entry, a
    // power cut may leave the study taken back to what the channel keeps, so the disk is said to hold the
    // study no further, and the failure is said and tried again as a pass's is.
    if (std::int32_t rate = 0; SUCCEEDED(channel.GetSampleRate(&rate)) && rate > 0)
    {
        const std::int64_t kept = count / rate;
        m_durableSeconds.recorded =
            static_cast<std::int32_t>(std::min<std::int64_t>(m_durableSeconds.recorded, kept));
        m_durableSeconds.calibration = static_cast<std::int32_t>(
            std::min<std::int64_t>(m_durableSeconds.calibration, kept - m_durableSeconds.recorded));
    }
    NoteSyncFailure(std::move(unsynced));
    m_syncer->Request();
    return S_OK;
}
