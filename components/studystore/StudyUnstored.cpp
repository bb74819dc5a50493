// What a full disk kept out of the study: the last of the room the journal reserves ahead of its end is kept
// for naming what a person confirmed that the journal could not take, so that the next open says what was
// lost rather than nothing.
#include "components/studystore/StudyJournal.h"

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

std::string CStudyJournal::NameUnstored(std::string_view text)
{
    XmlDocument entry;
    if (!entry.LoadXml(text))
        return {};
    XmlDocument record;
    XmlNode root = record.AppendChild(record.CreateElement(kRoot));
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
        return {};
    MakeXmlTextsStorable(root.Raw());
    std::string recordText = record.Xml();
    // Into the room reserved for it only: a record cut short by a full disk would cost what its cut gives
    // back.
    if (m_bytes + static_cast<std::int64_t>(EntryBytes(recordText)) > m_reservedEnd || Write(recordText) != 0)
        return {};
    m_unstoredNamed.insert(named.begin(), named.end());
    return recordText;
}

void CStudyJournal::ReadUnstored(const XmlNode& entry)
{
    // An entry that the journal took after one that names what it did not take holds all of that.
    if (!entry.ChildElement(kUnstoredPart))
    {
        m_unstored.clear();
        return;
    }
    for (const XmlNode& part : entry.ChildElements())
    {
        if (part.Name() != kUnstoredPart)
            continue;
        for (const XmlNode& item : part.ChildElements())
        {
            // An item of a list this program does not name (a later writer's) is named by its list.
            const std::string list = item.Attribute("list");
            const NamedEntryList* named = NamedEntryListOf(list);
            std::string words = named ? named->words : "entry of " + list;
            if (const std::string text = item.Attribute("text"); !text.empty())
                words += " \"" + text + "\"";
            std::int32_t time = 0;
            if (named && named->timePerSecond > 0 && ParseVariantInt(item.Attribute("time"), time) &&
                time >= 0)
                words += " of study time " + FormatDuration(time / named->timePerSecond);
            m_unstored.push_back(std::move(words));
        }
    }
}

std::string CStudyJournal::UnstoredWords() const
{
    if (m_unstored.empty())
        return {};
    std::string words;
    for (const std::string& item : m_unstored)
        words += (words.empty() ? "" : ", ") + item;
    return "confirmed while the study's disk was full and not stored: " + words;
}
