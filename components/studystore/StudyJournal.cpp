// The journal's writing: a commit's entry, what the manifest and an entry hold, and the writer's
// preparation of the journal before anything follows what was read.
#include "components/studystore/StudyStoreShared.h"

#include "platform/NumberText.h"
#include "platform/XmlDomStrict.h"

#include <algorithm>
#include <cerrno>
#include <map>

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

namespace
{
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

std::string SampleCountsText(const std::vector<std::int64_t>& samples)
{
    std::string text;
    for (const std::int64_t count : samples)
        text += (text.empty() ? "" : " ") + FormatInt(count);
    return text;
}
} // namespace

ChannelCounts CountChannels(const CQvChannelList& list)
{
    ChannelCounts counts;
    for (ComPtr<CQvStoredChannel>& channel : list.Channels())
    {
        const std::int64_t count = channel->SampleCount();
        counts.emplace_back(std::move(channel), count);
    }
    return counts;
}

void MarkDescribed(const ChannelCounts& counts)
{
    for (const auto& [channel, count] : counts)
        channel->MarkDescribed(count);
}

std::vector<std::int64_t> SampleCounts(const ChannelCounts& counts)
{
    std::vector<std::int64_t> samples;
    for (const auto& [channel, count] : counts)
        samples.push_back(count);
    return samples;
}

bool CQvStudyStore::OpenJournal(bool empty, std::string* error)
{
    const std::string path = StudyFilePath(m_folder, kJournalName);
    m_journal = m_files->OpenNew(m_writeLock->Folder(), kJournalName);
    if (m_journal < 0)
    {
        *error = "cannot open \"" + path + "\": " + StudyFileReason(errno);
        return false;
    }
    if (empty && m_files->Size(m_journal) != 0)
    {
        if (const int failure = m_files->Truncate(m_journal, 0); failure != 0)
        {
            *error = "cannot empty \"" + path + "\": " + StudyFileReason(failure);
            errno = failure;
            return false;
        }
    }
    m_journalBytes = m_files->Size(m_journal);
    m_journalWritable = true;
    return m_journalBytes >= 0;
}

HRESULT CQvStudyStore::BecomeWritable(std::string* error)
{
    // Asked at every write: a writer whose folder was moved writes nothing into what its path names now.
    if (const HRESULT hr = m_writeLock->Take(error); FAILED(hr))
        return hr;
    if (m_journalWritable)
        return S_OK;
    const std::string path = StudyFilePath(m_folder, kJournalName);
    if (const int failure = m_files->ReopenForWriting(&m_journal, m_writeLock->Folder(), kJournalName);
        failure != 0)
    {
        *error = "cannot write \"" + path + "\": " + StudyFileReason(failure);
        return IsDiskFull(failure) ? STG_E_MEDIUMFULL : E_ACCESSDENIED;
    }
    // The writer's recovery: what follows the last whole entry (an entry cut short, or damage) goes to a
    // file of its own before new entries follow the good ones.
    if (m_journalTrimPending)
    {
        if (KeepFileTail(*m_files, m_journal, m_writeLock->Folder(), kJournalName, m_journalBytes, error)
                .empty())
            return IsDiskFull(errno) ? STG_E_MEDIUMFULL : E_ACCESSDENIED;
        if (const int failure = m_files->Truncate(m_journal, m_journalBytes); failure != 0)
        {
            *error = "cannot cut \"" + path + "\": " + StudyFileReason(failure);
            return E_ACCESSDENIED;
        }
        m_journalRoomEnd = 0;
        m_journalTrimPending = false;
    }
    m_journalWritable = true;
    return S_OK;
}

bool CQvStudyStore::KeepUnreplayedJournal(std::vector<std::string>* kept, std::string* error)
{
    while (!m_journalUnreplayed.empty())
    {
        const auto [from, to] = m_journalUnreplayed.front();
        std::string side =
            KeepFileTail(*m_files, m_journal, m_writeLock->Folder(), kJournalName, from, error, to);
        if (side.empty())
            return false;
        // Every range goes to the journal's one copy: it is named once.
        if (std::find(kept->begin(), kept->end(), side) == kept->end())
            kept->push_back(std::move(side));
        m_journalUnreplayed.erase(m_journalUnreplayed.begin());
    }
    return true;
}

HRESULT CQvStudyStore::Commit()
{
    Lock saving(m_saveLock);
    const StudyWriteLock::Inside inside(*m_writeLock);
    if (!IsAttached())
        return E_UNEXPECTED;
    const ChannelCounts counts = CountChannels(*m_channels);
    JournalMarks marks = m_marks;
    std::size_t writtenBytes = 0;
    const std::string text = StateText(marks, true, SampleCounts(counts), &writtenBytes);
    if (text.size() > static_cast<std::size_t>(kMaxJournalEntry))
    {
        // The reader would refuse it: the change stays for the next save.
        return Fail(E_FAIL, "The study's journal could not be written: the change of " +
                                FormatInt(static_cast<long long>(text.size())) +
                                " bytes is larger than the " + FormatInt(kMaxJournalEntry) +
                                " bytes a journal entry may hold; save the study to keep it.");
    }
    if (const std::string tooLarge = StoredTreeTooLarge(text); !tooLarge.empty())
        return Fail(E_FAIL, "The study's journal could not be written: the change " + tooLarge +
                                "; save the study to keep it.");
    // Counted as an open counts it.
    StoredTreeSize adds = CountStoredTree(text);
    adds.bytes = writtenBytes;
    if (!text.empty() && !FitsManifest(m_held + adds))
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
        const std::string entry = FormatInt(static_cast<long long>(text.size())) + "\n" + text + "\n";
        if (!HoldJournalRoom(entry.size()))
        {
            NameUnstored(text);
            Lock lock(m_lock);
            m_writeLock->TakeFailure();
            m_lastError = "The study's journal could not be written: " + StudyFileReason(ENOSPC);
            return STG_E_MEDIUMFULL;
        }
        int error = m_files->Append(m_journal, entry.data(), entry.size());
        if (error != 0)
        {
            // A part of an entry is never left for the next one to follow.
            m_files->Truncate(m_journal, m_journalBytes);
            // A cut may give back what was held beyond it.
            m_journalRoomEnd = 0;
            Lock lock(m_lock);
            m_writeLock->TakeFailure();
            m_lastError = "The study's journal could not be written: " + StudyFileReason(error);
            return JournalWriteError(error);
        }
        m_journalBytes += static_cast<std::int64_t>(entry.size());
        ++m_entriesWritten;
        m_held = m_held + adds;
        m_unstoredNamed.clear();
        m_marks = std::move(marks);
    }
    MarkDescribed(counts);
    m_syncer->Request();
    return S_OK;
}

std::string CQvStudyStore::StateText(JournalMarks& marks, bool journal,
                                     const std::vector<std::int64_t>& samples, std::size_t* writtenBytes)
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
        root = document.AppendChild(document.CreateElement(kJournalRoot));
        root.SetAttribute("generation", FormatInt(static_cast<long long>(m_generation)));
    }
    else
    {
        document.AppendChild(
            document.CreateProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
        root = document.AppendChild(document.CreateElement(kManifestRoot));
        root.SetAttribute("version", kManifestVersion);
    }
    // Each part's revision is taken before it is written: a change made meanwhile goes in the next entry.
    if (marks.Take(&m_startTime, Revision()) || !journal)
    {
        XmlNode head = journal ? root.AppendChild(document.CreateElement("HEAD")) : root;
        Lock lock(m_lock);
        XmlNode properties = head.AppendChild(document.CreateElement("PROPERTIES"));
        properties.SetAttribute("startTime", FormatShortest(m_startTime));
        properties.SetAttribute("calibrationTime", FormatShortest(m_calibrationTime));
        properties.SetAttribute("scoreType", m_scoreType);
        properties.SetAttribute("recordedSeconds", FormatInt(m_recordedSeconds));
        properties.SetAttribute("calibrationSeconds", FormatInt(m_calibrationSeconds));
        if (!samples.empty())
            properties.SetAttribute("samples", SampleCountsText(samples));
        if (!journal)
            properties.SetAttribute("journal", FormatInt(static_cast<long long>(m_generation + 1)));
        XmlNode values = head.AppendChild(document.CreateElement("VALUES"));
        m_values.Write(document, values);
        XmlNode sections = head.AppendChild(document.CreateElement("SECTIONVALUES"));
        for (const auto& [section, name, value] : m_sectionValues)
        {
            XmlNode element = sections.AppendChild(document.CreateElement("VALUE"));
            element.SetAttribute("section", section);
            element.SetAttribute("name", name);
            element.SetText(value);
        }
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
