// What a full disk kept out of the study: the journal holds disk space ahead of its end, and the last of it
// is kept for naming what a person confirmed that the journal could not take, so that the next open says
// what was lost rather than nothing.
#include "components/studystore/StudyStoreShared.h"

#include "platform/NumberText.h"
#include "platform/XmlDomStrict.h"

namespace
{
// A named item's text is cut to this many bytes (at a character's start): the name is for finding it.
constexpr std::size_t kNamedTextBytes = 80;

std::string ValueText(const XmlNode& item, std::string_view name)
{
    for (const XmlNode& value : item.ChildElements())
        if (value.Name() == "VALUE" && value.Attribute("name") == name)
            return value.Text();
    return {};
}

std::string Shortened(std::string text)
{
    if (text.size() <= kNamedTextBytes)
        return text;
    std::size_t end = kNamedTextBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text + "...";
}

// What an item of the list `list` is called where the open names it, and how many units of its time make a
// second (events and bi-level entries keep 1/512 s, montage changes whole seconds, observations no time);
// no words for the lists the program fills by itself (segments, summaries, ...), whose loss the seconds
// counted say.
struct NamedEntryList
{
    std::string_view list;
    const char* words;
    long long timePerSecond;
};
constexpr NamedEntryList kNamedLists[] = {
    {"USEREVENTS", "event", 512},
    {"BILEVELENTRIES", "bi-level entry", 512},
    {"MONTAGECHANGES", "montage change", 1},
    {"OBSERVATIONS", "observation", 0},
};

const NamedEntryList* NamedEntryListOf(std::string_view list)
{
    for (const NamedEntryList& named : kNamedLists)
        if (named.list == list)
            return &named;
    return nullptr;
}
} // namespace

bool CQvStudyStore::HoldJournalRoom(std::size_t entryBytes)
{
    const std::int64_t end = m_journalBytes + static_cast<std::int64_t>(entryBytes);
    if (m_journalRoomEnd - end >= kJournalRoom / 2)
        return true;
    if (m_files->Reserve(m_journal, m_journalBytes, kJournalRoom) == 0)
    {
        m_journalRoomEnd = m_journalBytes + kJournalRoom;
        return true;
    }
    // Nothing held (the file system cannot, or the disk had no room since the journal was opened): the
    // append finds out whether the disk takes the entry.
    if (m_journalRoomEnd == 0 || end + kUnstoredRoom <= m_journalRoomEnd)
        return true;
    // Only the room kept for naming is left: the entry goes where the disk has room for it beyond that.
    if (m_files->Reserve(m_journal, m_journalBytes, static_cast<std::int64_t>(entryBytes) + kUnstoredRoom) !=
        0)
        return false;
    m_journalRoomEnd = end + kUnstoredRoom;
    return true;
}

void CQvStudyStore::NameUnstored(const std::string& text)
{
    XmlDocument entry;
    if (!entry.LoadXml(text))
        return;
    XmlDocument record;
    XmlNode root = record.AppendChild(record.CreateElement(kJournalRoot));
    root.SetAttribute("generation", FormatInt(static_cast<long long>(m_generation)));
    XmlNode unstored = root.AppendChild(record.CreateElement(kUnstoredPart));
    std::vector<std::string> named;
    for (const XmlNode& part : entry.DocumentElement().ChildElements())
    {
        if (!NamedEntryListOf(part.Name()))
            continue;
        for (const XmlNode& item : part.ChildElements())
        {
            std::string key = part.Name() + " " + item.Attribute("at");
            if (m_unstoredNamed.count(key) != 0)
                continue;
            named.push_back(std::move(key));
            XmlNode element = unstored.AppendChild(record.CreateElement("ITEM"));
            element.SetAttribute("list", part.Name());
            if (const std::string time = ValueText(item, "Time"); !time.empty())
                element.SetAttribute("time", time);
            if (const std::string words = ValueText(item, "Text"); !words.empty())
                element.SetAttribute("text", Shortened(words));
        }
    }
    if (named.empty())
        return;
    MakeXmlTextsStorable(root.Raw());
    const std::string recordText = record.Xml();
    const std::string framed =
        FormatInt(static_cast<long long>(recordText.size())) + "\n" + recordText + "\n";
    // Into the room held for it only: a record cut short by a full disk would cost what its cut gives back.
    if (m_journalBytes + static_cast<std::int64_t>(framed.size()) > m_journalRoomEnd ||
        m_files->Append(m_journal, framed.data(), framed.size()) != 0)
        return;
    m_journalBytes += static_cast<std::int64_t>(framed.size());
    m_held = m_held + CountStoredTree(recordText);
    m_unstoredNamed.insert(named.begin(), named.end());
}

void CQvStudyStore::ReadUnstored(const XmlNode& part)
{
    for (const XmlNode& item : part.ChildElements())
    {
        // An item of a list this program does not name (a later writer's) is named by its list.
        const std::string list = item.Attribute("list");
        const NamedEntryList* named = NamedEntryListOf(list);
        std::string words = named ? named->words : "entry of " + list;
        if (const std::string text = item.Attribute("text"); !text.empty())
            words += " \"" + text + "\"";
        std::int32_t time = 0;
        if (named && named->timePerSecond > 0 && ParseVariantInt(item.Attribute("time"), time) && time >= 0)
            words += " of study time " + FormatDuration(time / named->timePerSecond);
        m_unstored.push_back(std::move(words));
    }
}

std::string CQvStudyStore::UnstoredWords() const
{
    if (m_unstored.empty())
        return {};
    std::string words;
    for (const std::string& item : m_unstored)
        words += (words.empty() ? "" : ", ") + item;
    return "confirmed while the study's disk was full and not stored: " + words;
}
