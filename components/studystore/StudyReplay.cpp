// An open's replay of the journal: each entry of the manifest's generation read, bounded and applied,
// and the entries found again after damage.
#include "components/studystore/StudyJournal.h"

#include "components/studystore/StudyStoreShared.h"

#include "platform/NumberText.h"

#include <algorithm>

namespace
{
constexpr std::size_t kMaxLengthLine = 24;
// Looking for the next entry after damage, the journal is read in pieces of this size.
constexpr std::size_t kJournalPiece = 1 << 20;

// An entry's XML holds no "<" after a line feed (text escapes it), so digits, a line feed and "<COMMIT" start
// an entry, wherever the damage before it ended; and a whole entry ends in "</COMMIT>" and a line feed.
constexpr std::string_view kEntryMark = "\n<COMMIT";
constexpr std::string_view kEntryEnd = "</COMMIT>\n";
} // namespace

std::int64_t CStudyJournal::FindEntry(std::int64_t after, std::int64_t size)
{
    std::string piece;
    for (std::int64_t at = after; at < size; at += kJournalPiece)
    {
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(size - at, kJournalPiece + 32));
        piece.resize(length);
        if (m_files->Read(m_handle, at, piece.data(), length) != 0)
            return -1;
        if (const std::int64_t start = FindEntryIn(piece, at, after + 1, size); start >= 0)
            return start;
    }
    return -1;
}

std::int64_t CStudyJournal::FindEntryIn(std::string_view piece, std::int64_t pieceAt, std::int64_t from,
                                        std::int64_t size, std::size_t markLimit)
{
    for (std::size_t mark = piece.find(kEntryMark); mark != std::string_view::npos && mark < markLimit;
         mark = piece.find(kEntryMark, mark + 1))
    {
        std::size_t run = mark;
        while (run > 0 && mark - run < kMaxLengthLine && piece[run - 1] >= '0' && piece[run - 1] <= '9')
            --run;
        // A damaged byte before an entry can read as a digit of its length (a "7" for the line feed before
        // "219"): the length is the longest run of the digits whose entry ends as a whole entry does.
        for (std::size_t start = run; start < mark; ++start)
        {
            long long length = -1;
            if (pieceAt + static_cast<std::int64_t>(start) >= from &&
                (piece[start] != '0' || start + 1 == mark) &&
                ParseWholeInt(std::string(piece.substr(start, mark - start)), &length) &&
                EndsAsEntry(pieceAt + static_cast<std::int64_t>(mark), length, size))
                return pieceAt + static_cast<std::int64_t>(start);
        }
        // None does (an entry cut short, or a damaged one): it starts with all of its digits.
        if (run < mark && pieceAt + static_cast<std::int64_t>(run) >= from)
            return pieceAt + static_cast<std::int64_t>(run);
    }
    return -1;
}

bool CStudyJournal::EndsAsEntry(std::int64_t mark, long long length, std::int64_t size)
{
    const auto tailSize = static_cast<std::int64_t>(kEntryEnd.size());
    const std::int64_t tailAt = mark + 1 + length + 1 - tailSize;
    if (length > kMaxEntry || tailAt <= mark || tailAt + tailSize > size)
        return false;
    std::string tail(kEntryEnd.size(), '\0');
    return m_files->Read(m_handle, tailAt, tail.data(), tail.size()) == 0 && tail == kEntryEnd;
}

void CStudyJournal::NoteUnreplayed(std::int64_t from, std::int64_t to)
{
    if (!m_unreplayed.empty() && m_unreplayed.back().second == from)
        m_unreplayed.back().second = to;
    else
        m_unreplayed.emplace_back(from, to);
}

void CStudyJournal::Replay(const EntryReplay& replay, std::vector<std::string>* damage)
{
    m_bytes = 0;
    m_trimPending = false;
    m_unreplayed.clear();
    m_unstored.clear();
    // Taken before the size: a change after it is seen.
    m_replayed = StudyFileMark::OfHandle(m_handle);
    const std::int64_t size = m_handle < 0 ? 0 : m_files->Size(m_handle);
    if (!m_generationKnown)
    {
        // Kept whole, and put aside whole by the writer.
        m_trimPending = size > 0;
        return;
    }
    const std::string path = Path();
    std::int64_t at = 0;
    std::int64_t good = 0;
    std::string head, text;
    while (at < size)
    {
        // The length line, then the entry and its line feed.
        head.resize(static_cast<std::size_t>(std::min<std::int64_t>(size - at, kMaxLengthLine)));
        long long length = -1;
        std::size_t line = std::string::npos;
        if (m_files->Read(m_handle, at, head.data(), head.size()) == 0)
            line = head.find('\n');
        const bool framed = line != std::string::npos && ParseWholeInt(head.substr(0, line), &length) &&
                            length >= 0 && length <= kMaxEntry;
        const std::int64_t next = framed ? at + static_cast<std::int64_t>(line) + 1 + length + 1 : -1;
        if (framed && next <= size)
        {
            // The entry and its line feed, and the rest of an entry's mark should that line feed be one.
            const std::int64_t body = at + static_cast<std::int64_t>(line) + 1;
            const auto framedBytes = static_cast<std::size_t>(length) + 1;
            text.resize(static_cast<std::size_t>(std::min<std::int64_t>(
                size - body, static_cast<std::int64_t>(framedBytes + kEntryMark.size() - 1))));
            if (m_files->Read(m_handle, body, text.data(), text.size()) == 0 && text[framedBytes - 1] == '\n')
            {
                // A damaged length can take in the entries that follow, or end on the line feed of the next
                // one's length: they are found by their start and replayed, and only the bytes before them
                // are skipped.
                if (const std::int64_t found = FindEntryIn(text, body, body, size, framedBytes); found >= 0)
                {
                    damage->push_back("\"" + path + "\": the " + FormatInt(found - at) + " bytes at offset " +
                                      FormatInt(at) + " are not an entry and are skipped");
                    NoteUnreplayed(at, found);
                    at = found;
                    continue;
                }
                text.resize(framedBytes - 1);
                std::string why;
                m_replayingEnd = next;
                const Replayed replayed = replay(text, &why);
                if (replayed == Replayed::Beyond)
                {
                    damage->push_back("\"" + path + "\": the " + FormatInt(size - at) +
                                      " bytes from offset " + FormatInt(at) + " on are not replayed: " + why +
                                      "; the first save or commit keeps them in \"" + KeptCopyName(path) +
                                      "\" as the bytes from offset " + FormatInt(good));
                    break;
                }
                if (replayed == Replayed::NotReplayed)
                {
                    damage->push_back("\"" + path + "\": the entry at offset " + FormatInt(at) +
                                      " is not replayed: " + why);
                    NoteUnreplayed(at, next);
                }
                at = next;
                good = at;
                continue;
            }
        }
        // Not an entry: the next one, if any, is found by its start.
        const std::int64_t found = FindEntry(at, size);
        const bool cutShort = framed && next > size;
        if (found < 0)
        {
            // An entry cut short at the end is one that a kill interrupted (or its writer is still writing):
            // it was never committed. Anything else is damage, and said so.
            if (!cutShort)
                damage->push_back("\"" + path + "\" cannot be read from offset " + FormatInt(at) + " on (" +
                                  FormatInt(size - at) + " bytes are kept, not read)");
            break;
        }
        damage->push_back("\"" + path + "\": the " + FormatInt(found - at) + " bytes at offset " +
                          FormatInt(at) + " are not an entry and are skipped");
        NoteUnreplayed(at, found);
        at = found;
    }
    // New entries follow the last whole one. What lies after it is put aside only by a writer, before the
    // next entry is written, never here: a study is also opened for reading while its writer may still be
    // appending.
    m_trimPending = good != size;
    m_bytes = good;
    // Past the last whole entry the writer keeps the whole tail.
    std::erase_if(m_unreplayed, [&](const auto& range) { return range.first >= good; });
    if (!m_unreplayed.empty())
        m_unreplayed.back().second = std::min(m_unreplayed.back().second, good);
    if (std::string words = UnstoredWords(); !words.empty())
        damage->push_back("\"" + path + "\": " + words);
    m_unstored.clear();
}

bool CStudyJournal::ChangedSinceReplay() const
{
    const StudyFileMark now = StudyFileMark::OfHandle(m_handle);
    const StudyFileMark named = StudyFileMark::OfName(m_writeLock->Folder(), kFileName);
    return now != m_replayed || named.exists != now.exists || named.device != now.device ||
           named.inode != now.inode;
}

void CQvStudyStore::ReplayJournal(std::string_view manifest)
{
    // Each entry is bounded, the journal is not: what the study holds with the entries replayed so far is
    // counted from above by adding each entry's text to the manifest's, and counted exactly (the manifest
    // a save would write) only when that bound would pass what a manifest may hold. An entry that could
    // take the study beyond it is not replayed, so that the tree never grows past what a save writes.
    StoredTreeSize bound = CountStoredTree(manifest);
    const auto measure = [&]
    {
        JournalMarks marks;
        const ChannelCounts counts = CountChannels(*m_channels);
        return CountStoredTree(StateText(marks, false, &counts));
    };
    m_journal.Replay(
        [&](std::string_view text, std::string* why)
        {
            XmlDocument entry;
            StoredTreeSize adds;
            const bool read = ReadEntry(text, entry, &adds, why);
            if (!FitsManifest(bound + adds))
                bound = measure();
            if (!FitsManifest(bound + adds))
            {
                *why = "with the entry there the study could take more than " + TreeBounds() + " or " +
                       FormatInt(static_cast<long long>(m_maxManifestBytes)) +
                       " bytes, more than its manifest may hold";
                return CStudyJournal::Replayed::Beyond;
            }
            bound = bound + adds;
            return read && ReplayEntry(entry, why) ? CStudyJournal::Replayed::Taken
                                                   : CStudyJournal::Replayed::NotReplayed;
        },
        &m_damage);
}

bool CQvStudyStore::ReadEntry(std::string_view text, XmlDocument& entry, StoredTreeSize* stored,
                              std::string* error)
{
    *stored = CountStoredTree(text);
    entry.SetPreserveWhiteSpace(true);
    if (!LoadStoredXml(entry, text, static_cast<std::size_t>(CStudyJournal::kMaxEntry), error))
        return false;
    const XmlNode root = entry.DocumentElement();
    long long generation = -1;
    if (!root || root.Name() != CStudyJournal::kRoot ||
        !ReadIntAttribute(root, "generation", &generation, error))
    {
        if (root && root.Name() != CStudyJournal::kRoot)
            *error = "it is not a journal entry";
        return false;
    }
    stored->bytes = WrittenBytes(root);
    for (const XmlNode& part : root.ChildElements())
    {
        const ListElement* list = ListElementNamed(part.Name());
        if (!list)
            continue;
        const StoredTreeSize growth = LeftEmptyGrowth(list->kind);
        if (growth.nodes || growth.attributes || growth.bytes)
            *stored = *stored + growth * MakeComObject<CQvStudyList>(list->kind)->CountUnreadable(part);
    }
    return true;
}

bool CQvStudyStore::ReplayEntry(const XmlDocument& entry, std::string* error)
{
    const XmlNode root = entry.DocumentElement();
    long long generation = -1;
    ReadIntAttribute(root, "generation", &generation, error);
    return static_cast<std::uint64_t>(generation) != m_journal.Generation() || ApplyEntry(root, error);
}

bool CQvStudyStore::ApplyEntry(const XmlNode& entry, std::string* error)
{
    std::vector<std::string> skipped;
    const std::vector<ComPtr<CQvScoring>> scorings = m_scorings->Scorings();
    const auto scoringAt = [&](const XmlNode& element, const char* attribute) -> CQvScoring*
    {
        long long at = 0;
        if (!ReadIntAttribute(element, attribute, &at, error))
            return nullptr;
        if (at < 1 || at > static_cast<long long>(scorings.size()))
        {
            *error = "there is no scoring " + FormatInt(at);
            return nullptr;
        }
        return scorings[static_cast<std::size_t>(at) - 1].Get();
    };
    m_journal.ReadUnstored(entry);
    for (const XmlNode& part : entry.ChildElements())
    {
        const std::string name = part.Name();
        bool ok = true;
        if (name == "HEAD")
        {
            const XmlNode properties = part.ChildElement("PROPERTIES");
            const XmlNode values = part.ChildElement("VALUES");
            const XmlNode sections = part.ChildElement("SECTIONVALUES");
            if (!properties || !values || !sections)
                NoteSkipped(&skipped, "<HEAD> lacks the study's properties, values or section values");
            ReadHead(properties, values, sections, error, &skipped);
            NoteCounted(properties, false);
        }
        else if (name == "MONTAGE")
        {
            Lock lock(m_lock);
            m_montageText = part.Text();
        }
        else if (name == "PATIENT")
            ok = m_patient->Read(part, error, &skipped);
        else if (name == "CHANNELS")
            ok = m_channels->Read(part, error, &skipped, true);
        else if (name == "EPOCHDEFINITIONS")
            ok = m_epochDefinitions->Read(part, error, &skipped);
        else if (name == "SCORING")
        {
            CQvScoring* scoring = scoringAt(part, "at");
            ok = scoring && scoring->ReadHead(part, error, &skipped);
        }
        else if (name == "SCOREDEVENTS")
        {
            CQvScoring* scoring = scoringAt(part, "scoring");
            ok = scoring && scoring->Events().ReadChanged(part, error, &skipped);
        }
        else if (name == "SUMMARYRECORDS")
        {
            long long kind = 0;
            ok = ReadIntAttribute(part, "kind", &kind, error) && kind >= INT32_MIN && kind <= INT32_MAX;
            if (ok)
            {
                ComPtr<IQvStudyList> list;
                GetSummaryRecords(static_cast<std::int32_t>(kind), list.Put());
                ok = static_cast<CQvStudyList*>(list.Get())->ReadChanged(part, error, &skipped);
            }
        }
        else if (name == CStudyJournal::kUnstoredPart)
            continue; // the journal's own, read above
        else if (CQvStudyList* list = ListNamed(name))
            ok = list->ReadChanged(part, error, &skipped);
        else
        {
            *error = "unknown journal part <" + name + ">";
            ok = false;
        }
        // A part that cannot be read costs itself: the entry's other parts are taken.
        if (!ok)
            NoteSkipped(&skipped, "<" + name + ">: " + *error);
    }
    error->clear();
    for (const std::string& note : skipped)
        *error += (error->empty() ? "" : "; ") + note;
    return skipped.empty();
}
