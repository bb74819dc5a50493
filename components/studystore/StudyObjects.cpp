/*
 * Holds the contents of a study in memory as reference-counted objects and turns each into XML and
 * back. Every object guards its own fields with its own lock, and where one object calls another
 * with its lock held, the call goes from container to contained, never back. Setters make their
 * change and call Touch(), and the writing side compares revisions with earlier marks to write
 * only what changed. On reading, a null `skipped` means strict: the first bad part fails with
 * `error` set. With a list of notes, what cannot be read is noted and passed over, and places that
 * the journal refers to by number are kept.
 */
#include "components/studystore/StudyObjects.h"

#include "platform/NumberText.h"
#include "platform/com/SafeArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using Lock = std::lock_guard<std::mutex>;

// A day and a half of 30-second epochs is far below this; it bounds what a bad caller can allocate.
constexpr std::int32_t kMaxEpochs = 10000000;

// Only the space separates words, and runs of spaces yield no empty words. For "3  -7" the first
// pass takes "3" and moves to 2, the second finds a space at once and takes nothing, and the third
// takes "-7". An empty text calls take not at all.
template <class F> void SplitWords(const std::string& text, F&& take)
{
    std::size_t at = 0;
    while (at < text.size())
    {
        // Without a further space find returns npos; the limit turns that into the end of the
        // text, so the last word is taken and at + 1 cannot wrap round to 0.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at)
            take(text.substr(at, end - at));
        at = end + 1;
    }
}
} // namespace

std::uint64_t NextStudyRevision()
{
    // One counter serves all callers and threads. The first revision handed out is 1, so 0 can
    // stand for "none yet". Relaxed order is enough for distinct numbers, but the number alone
    // does not make other data visible to another thread.
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Tells whether a part has to be written and notes the revision in the same step, so asking twice
// with one revision gives true and then false. A part not seen before counts as changed. Parts are
// known by address, so a mark means something only while the same object lives there.
bool JournalMarks::Take(const void* part, std::uint64_t revision)
{
    for (auto& [known, written] : parts)
    {
        if (known == part)
        {
            const bool changed = written != revision;
            written = revision;
            return changed;
        }
    }
    parts.emplace_back(part, revision);
    return true;
}

// A list met for the first time gets an empty set of marks, which makes CQvStudyList::Write treat
// each of its items as new. The reference points into an element of `lists`; do not keep it across
// a call that may add another list.
std::vector<std::uint64_t>& JournalMarks::ListMarks(const void* list)
{
    for (auto& [known, marks] : lists)
        if (known == list)
            return marks;
    return lists.emplace_back(list, std::vector<std::uint64_t>()).second;
}

// Notes are limited in length and in number, so a badly damaged text cannot fill memory with them.
// `skipped` must not be null here; Skip is the form that allows it.
void NoteSkipped(std::vector<std::string>* skipped, std::string why)
{
    // A note names what it skipped, which may be as long as the text: it keeps its beginning, on a whole
    // character.
    constexpr std::size_t kMaxNoteBytes = 1000;
    if (why.size() > kMaxNoteBytes)
    {
        std::size_t cut = kMaxNoteBytes;
        // why[cut] is the first byte to be dropped. While it is a UTF-8 continuation byte
        // (10xxxxxx) the cut would split a character, so it moves back to the lead byte. With a
        // three-byte character at 998 to 1000, the cut goes from 1000 to 998 and the whole
        // character is dropped.
        while (cut > 0 && (static_cast<unsigned char>(why[cut]) & 0xC0) == 0x80)
            --cut;
        why.resize(cut);
        why += "...";
    }
    // Up to kMaxSkippedNotes notes are kept, then one closing line is added. That brings the size
    // to one more than the limit, so neither branch applies again and later notes are dropped.
    if (skipped->size() < kMaxSkippedNotes)
        skipped->push_back(std::move(why));
    else if (skipped->size() == kMaxSkippedNotes)
        skipped->push_back("more that could not be read is skipped and not named here");
}

// The one place where strict and lenient reading part ways: true means the caller goes on without
// the part, false means it must give up, with the reason in `error`. In the lenient case `error`
// is not touched.
bool Skip(std::vector<std::string>* skipped, std::string* error, std::string why)
{
    if (!skipped)
    {
        *error = std::move(why);
        return false;
    }
    NoteSkipped(skipped, std::move(why));
    return true;
}

// Turns a position counted from 1 into an offset from 0. With three items, 1 gives 0 and 3 gives
// 2, while 0 and 4 are refused. On false `position` is left unset.
bool ListPosition(const Variant& index, std::size_t size, std::size_t* position)
{
    Variant number;
    if (FAILED(index.ChangeType(VT_I4, &number)))
        return false;
    const std::int32_t n = number.I4();
    // The test for n < 1 comes first, because a negative number cast to size_t would become a huge
    // one.
    if (n < 1 || static_cast<std::size_t>(n) > size)
        return false;
    *position = static_cast<std::size_t>(n) - 1;
    return true;
}

HRESULT CQvStudyRecord::SetValue(const BSTR& name, const Variant& value)
{
    if (name.empty() || !IsStorableValue(value))
        return E_INVALIDARG;
    {
        Lock lock(m_lock);
        m_values.Put(name, value);
    }
    // Touch() follows the change. Were the revision raised first, a writer could note the new
    // revision while still writing the old value, and the change would never be written. In this
    // order the worst case is that it is written twice.
    Touch();
    return S_OK;
}

HRESULT CQvStudyRecord::GetValue(const BSTR& name, Variant* value)
{
    Lock lock(m_lock);
    return m_values.Get(name, value);
}

void CQvStudyRecord::Write(XmlDocument& document, XmlNode& element) const
{
    Lock lock(m_lock);
    m_values.Write(document, element);
}

// Like the other Read methods here, this does not call Touch(): loading by itself is not counted
// as a change to be written.
bool CQvStudyRecord::Read(const XmlNode& element, std::string* error)
{
    Lock lock(m_lock);
    return m_values.Read(element, error);
}

HRESULT CQvDataType::GetName(BSTR* name)
{
    return LockedGet(m_lock, m_name, name);
}

HRESULT CQvDataType::SetName(const BSTR& name)
{
    LockedSet(m_lock, m_name, name);
    Touch();
    return S_OK;
}

HRESULT CQvDataType::GetIndex(std::int32_t* index)
{
    return LockedGet(m_lock, m_index, index);
}

HRESULT CQvDataType::SetIndex(std::int32_t index)
{
    LockedSet(m_lock, m_index, index);
    Touch();
    return S_OK;
}

void CQvDataType::Write(XmlDocument&, XmlNode& element) const
{
    Lock lock(m_lock);
    element.SetAttribute("name", m_name);
    element.SetAttribute("index", FormatInt(m_index));
}

// The index is parsed before either field is set, so a bad index leaves both the name and the
// index as they were.
bool CQvDataType::Read(const XmlNode& element, std::string* error)
{
    long long index = 0;
    if (!ReadIntAttribute(element, "index", &index, error))
        return false;
    Lock lock(m_lock);
    m_name = element.Attribute("name");
    m_index = static_cast<std::int32_t>(index);
    return true;
}

// Positions count from 1. The result is cleared first, so the caller finds null after a bad index,
// and the reference is taken under the lock, before another thread can replace the item.
HRESULT CQvStudyList::Item(const Variant& index, IUnknown** item)
{
    if (!item)
        return E_POINTER;
    *item = nullptr;
    Lock lock(m_lock);
    std::size_t position = 0;
    if (!ListPosition(index, m_items.size(), &position))
        return DISP_E_BADINDEX;
    return m_items[position].CopyTo(item);
}

HRESULT CQvStudyList::Count(std::int32_t* count)
{
    if (!count)
        return E_POINTER;
    Lock lock(m_lock);
    *count = static_cast<std::int32_t>(m_items.size());
    return S_OK;
}

bool CQvStudyList::IsOfKind(IUnknown* item) const
{
    // Only this server's own objects can be stored.
    switch (m_kind)
    {
    case Kind::Records:
        return dynamic_cast<CQvStudyRecord*>(item) != nullptr;
    case Kind::DataTypes:
        return dynamic_cast<CQvDataType*>(item) != nullptr;
    default:
        return dynamic_cast<CQvSummaryRecord*>(item) != nullptr;
    }
}

// Needs no Touch(): Write notices an added item because its position lies beyond the marks it
// holds. The same object may be added more than once and then takes several positions.
HRESULT CQvStudyList::Add(IUnknown* item)
{
    if (!item)
        return E_POINTER;
    if (!IsOfKind(item))
        return E_NOINTERFACE;
    Lock lock(m_lock);
    m_items.emplace_back(item);
    return S_OK;
}

// Makes a blank item of the list's kind but does not put it into the list; the caller does that,
// with Add or by placing it in m_items itself.
HRESULT CQvStudyList::CreateItem(IUnknown** item)
{
    if (!item)
        return E_POINTER;
    void** out = reinterpret_cast<void**>(item);
    switch (m_kind)
    {
    case Kind::Records:
        return MakeComObject<CQvStudyRecord>()->QueryInterface(IUnknown::kIid, out);
    case Kind::DataTypes:
        return MakeComObject<CQvDataType>()->QueryInterface(IUnknown::kIid, out);
    default:
        return MakeComObject<CQvSummaryRecord>()->QueryInterface(IUnknown::kIid, out);
    }
}

// The cast is not checked. It relies on m_items holding only objects of the class that m_kind
// stands for: Add refuses others, and CreateItem and ReadItem build the right one. A new kind has
// to be added in all of these places.
template <class T> void CQvStudyList::WriteItem(IUnknown* item, XmlDocument& document, XmlNode& element)
{
    dynamic_cast<const T*>(item)->Write(document, element);
}

// Write uses the result without a null test, so a class whose objects are stored in a list must
// derive from CRevised.
const CRevised* CQvStudyList::Revised(IUnknown* item)
{
    return dynamic_cast<const CRevised*>(item);
}

// Without marks all items are written. With marks the revisions are noted as well, and with
// changedOnly the items whose mark still fits are left out. Example: marks {5, 6} and three items
// at revisions 5, 9 and 7 give the second item with at="2" and the third with at="3", and leave
// the marks {5, 9, 7}.
void CQvStudyList::Write(XmlDocument& document, XmlNode& element, std::vector<std::uint64_t>* marks,
                         bool changedOnly) const
{
    Lock lock(m_lock);
    // Marks past the last item belong to nothing after the list has become shorter. They are cut
    // so that an item added there later counts as new.
    if (marks && marks->size() > m_items.size())
        marks->resize(m_items.size());
    for (std::size_t i = 0; i < m_items.size(); ++i)
    {
        IUnknown* item = m_items[i].Get();
        if (marks)
        {
            // The revision is read before the item is written: a change made meanwhile is written again.
            const std::uint64_t revision = Revised(item)->Revision();
            if (i < marks->size())
            {
                if (changedOnly && (*marks)[i] == revision)
                    continue;
                (*marks)[i] = revision;
            }
            else
                marks->push_back(revision);
        }
        XmlNode child = element.AppendChild(document.CreateElement("ITEM"));
        // With items left out, the order of the elements no longer tells their places, so each
        // carries its position, counted from 1, for ReadChanged.
        if (changedOnly)
            child.SetAttribute("at", FormatInt(static_cast<long long>(i) + 1));
        if (m_kind == Kind::Records)
            WriteItem<CQvStudyRecord>(item, document, child);
        else if (m_kind == Kind::DataTypes)
            WriteItem<CQvDataType>(item, document, child);
        else
            WriteItem<CQvSummaryRecord>(item, document, child);
    }
}

namespace
{
// Returns null when the new object cannot read the element; the reason is then in `error`, and the
// half-read object is released here.
template <class T> ComPtr<IUnknown> ReadOne(const XmlNode& element, std::string* error)
{
    auto item = MakeComObject<T>();
    ComPtr<IUnknown> unknown;
    if (item->Read(element, error))
        item->QueryInterface(IUnknown::kIid, unknown.PutVoid());
    return unknown;
}
} // namespace

// Uses m_kind but not m_items, so it is called without the lock, and it changes nothing in the
// list. The result still has to be stored by the caller.
ComPtr<IUnknown> CQvStudyList::ReadItem(const XmlNode& element, std::string* error) const
{
    if (element.Name() != "ITEM")
    {
        *error = "unexpected element <" + element.Name() + "> in a list";
        return {};
    }
    return m_kind == Kind::Records     ? ReadOne<CQvStudyRecord>(element, error)
           : m_kind == Kind::DataTypes ? ReadOne<CQvDataType>(element, error)
                                       : ReadOne<CQvSummaryRecord>(element, error);
}

// Replaces the whole list. The new items are gathered aside and swapped in at the end, so a strict
// failure leaves the old ones in place.
bool CQvStudyList::Read(const XmlNode& element, std::string* error, std::vector<std::string>* skipped)
{
    std::vector<ComPtr<IUnknown>> items;
    for (const XmlNode& child : element.ChildElements())
    {
        ComPtr<IUnknown> item = ReadItem(child, error);
        if (!item && !skipped)
            return false;
        if (!item)
        {
            // An empty item in its place: the journal names items by position.
            NoteSkipped(skipped, "item " + FormatInt(static_cast<long long>(items.size()) + 1) + " of <" +
                                     element.Name() + "> is left empty: " + *error);
            CreateItem(item.Put());
        }
        items.push_back(item);
    }
    Lock lock(m_lock);
    m_items = std::move(items);
    return true;
}

// Applies the elements written with changedOnly, one after another, to the present list. With two
// items, at="2" replaces the second and at="3" adds a third, after which at="4" is allowed too,
// but at="5" is not. Entries take effect one by one: when strict reading fails midway, the earlier
// ones stay applied.
bool CQvStudyList::ReadChanged(const XmlNode& element, std::string* error, std::vector<std::string>* skipped)
{
    for (const XmlNode& child : element.ChildElements())
    {
        long long at = 0;
        const bool placed = ReadIntAttribute(child, "at", &at, error);
        std::size_t size = 0;
        {
            Lock lock(m_lock);
            // Taken anew for each entry, since the entry before may have added an item.
            size = m_items.size();
        }
        // An item beyond the one after the last would follow items an earlier entry added and that entry
        // was lost: put at the end it would take another item's place, so it is refused.
        const bool known = placed && at >= 1 && at <= static_cast<long long>(size) + 1;
        if (placed && !known)
            *error = "it names item " + FormatInt(at) + " of a list of " +
                     FormatInt(static_cast<long long>(size)) + " (an earlier entry is missing)";
        // An entry without a usable place is not parsed at all; `error` then already holds the
        // reason, either from ReadIntAttribute or from the check of the range.
        ComPtr<IUnknown> item = known ? ReadItem(child, error) : ComPtr<IUnknown>();
        if (!item)
        {
            if (!skipped)
                return false;
            // When the entry names an item that is already there, that item keeps its former
            // content.
            NoteSkipped(skipped, "an item of <" + element.Name() + "> is skipped: " + *error);
            // An item added but not read leaves an empty one in its place, so that the items after it
            // keep theirs.
            if (known && at == static_cast<long long>(size) + 1 && SUCCEEDED(CreateItem(item.Put())))
            {
                Lock lock(m_lock);
                m_items.push_back(item);
            }
            continue;
        }
        Lock lock(m_lock);
        // `at` is at least 1 here and was at most one past the end when checked, so it either adds
        // behind the last item or replaces the one at at - 1.
        if (at > static_cast<long long>(m_items.size()))
            m_items.push_back(item);
        else
            m_items[static_cast<std::size_t>(at) - 1] = item;
    }
    return true;
}

// A trial run of ReadChanged that stores nothing: items are built only to see whether they can be
// read. Elements without a valid place are not counted, and places are not compared with the
// length of the list.
std::size_t CQvStudyList::CountUnreadable(const XmlNode& element) const
{
    std::size_t count = 0;
    std::string error;
    for (const XmlNode& child : element.ChildElements())
    {
        long long at = 0;
        if (ReadIntAttribute(child, "at", &at, &error) && at >= 1 && !ReadItem(child, &error))
            ++count;
    }
    return count;
}

// Gives the XML of a blank item by sending one through CreateItem and Write, so the text follows
// by itself when the written form of a kind changes.
std::string CQvStudyList::EmptyItemXml(Kind kind)
{
    auto list = MakeComObject<CQvStudyList>(kind);
    ComPtr<IUnknown> item;
    list->CreateItem(item.Put());
    list->Add(item.Get());
    XmlDocument document;
    XmlNode element = document.AppendChild(document.CreateElement("LIST"));
    list->Write(document, element);
    return element.FirstChild().Xml();
}

// A field is addressed by an even step from 8: position 8 is m_fields[0], 10 is m_fields[1], 14 is
// m_fields[3]. IsField has to come first, as a position below 8 would turn into a huge index.
HRESULT CQvSummaryRecord::GetField(std::int32_t position, std::int16_t* value)
{
    if (!IsField(position))
        return E_INVALIDARG;
    return LockedGet(m_lock, m_fields[static_cast<std::size_t>(position - 8) / 2], value);
}

HRESULT CQvSummaryRecord::SetField(std::int32_t position, std::int16_t value)
{
    if (!IsField(position))
        return E_INVALIDARG;
    LockedSet(m_lock, m_fields[static_cast<std::size_t>(position - 8) / 2], value);
    Touch();
    return S_OK;
}

void CQvSummaryRecord::Write(XmlDocument&, XmlNode& element) const
{
    Lock lock(m_lock);
    std::string text;
    for (const std::int16_t field : m_fields)
        text += (text.empty() ? "" : " ") + FormatInt(field);
    element.SetText(text);
}

bool CQvSummaryRecord::Read(const XmlNode& element, std::string* error)
{
    std::array<std::int16_t, kFieldCount> fields{};
    std::size_t count = 0;
    bool valid = true;
    SplitWords(element.Text(),
               [&](const std::string& word)
               {
                   long long value = 0;
                   // The count is tested before anything is stored, so a surplus word makes the
                   // text invalid instead of running past the array. Too few words are caught by
                   // the comparison after the loop.
                   if (count >= kFieldCount || !ParseWholeInt(word, &value) || value < INT16_MIN ||
                       value > INT16_MAX)
                       valid = false;
                   else
                       fields[count++] = static_cast<std::int16_t>(value);
               });
    if (!valid || count != kFieldCount)
    {
        *error = "a summary record does not hold " + FormatInt(static_cast<long long>(kFieldCount)) +
                 " 16-bit fields";
        return false;
    }
    // Reached only with a full set of valid fields, so a bad text leaves the record as it was.
    Lock lock(m_lock);
    m_fields = fields;
    return true;
}

// Epochs count from 0. One past the stored values reads as 0 with S_FALSE, which lets the caller
// tell it from a stored 0.
HRESULT CQvEpochDefinition::GetEpochValue(std::int32_t epoch, float* value)
{
    if (!value)
        return E_POINTER;
    if (epoch < 0)
        return E_INVALIDARG;
    Lock lock(m_lock);
    const bool stored = static_cast<std::size_t>(epoch) < m_values.size();
    *value = stored ? m_values[static_cast<std::size_t>(epoch)] : 0.0f;
    return stored ? S_OK : S_FALSE;
}

HRESULT CQvEpochDefinition::SetEpochValue(std::int32_t epoch, float value)
{
    // Infinity and NaN would be written as texts that no reader takes.
    if (epoch < 0 || epoch > kMaxEpochs || !std::isfinite(value))
        return E_INVALIDARG;
    {
        Lock lock(m_lock);
        // Setting a later epoch fills the gap with zeros that count as stored. After setting only
        // epoch 4, epochs 0 to 3 read as 0 with S_OK and the count is 5.
        if (static_cast<std::size_t>(epoch) >= m_values.size())
            m_values.resize(static_cast<std::size_t>(epoch) + 1, 0.0f);
        m_values[static_cast<std::size_t>(epoch)] = value;
    }
    Touch();
    return S_OK;
}

HRESULT CQvEpochDefinition::GetEpochCount(std::int32_t* count)
{
    if (!count)
        return E_POINTER;
    Lock lock(m_lock);
    *count = static_cast<std::int32_t>(m_values.size());
    return S_OK;
}

void CQvEpochDefinition::Write(XmlDocument& document, XmlNode& element) const
{
    Lock lock(m_lock);
    element.SetAttribute("name", m_name);
    element.SetAttribute("id", m_id);
    element.SetAttribute("unit", m_unit);
    element.AppendChild(document.CreateElement("CONFIG")).SetText(m_configuration);
    std::string text;
    for (const float value : m_values)
        text += (text.empty() ? "" : " ") + FormatShortest(value);
    element.AppendChild(document.CreateElement("EPOCHVALUES")).SetText(text);
}

// Both child elements must be there, but the values may be empty, which gives a definition without
// epochs. All five fields are replaced together under one lock, after everything has been parsed,
// so no one sees a mixture of old and new.
bool CQvEpochDefinition::Read(const XmlNode& element, std::string* error)
{
    const XmlNode configuration = element.ChildElement("CONFIG");
    const XmlNode values = element.ChildElement("EPOCHVALUES");
    if (!configuration || !values)
    {
        *error = "an epoch-data definition lacks its configuration or values";
        return false;
    }
    std::vector<float> read;
    bool valid = true;
    SplitWords(values.Text(),
               [&](const std::string& word)
               {
                   double value = 0;
                   float stored = 0;
                   // Once one word fails, the rest are no longer parsed. Placeholders are still
                   // pushed for them, but the whole vector is then dropped.
                   valid = valid && ParseWholeDouble(word, &value) && StoreFiniteFloat(value, stored);
                   read.push_back(stored);
               });
    if (!valid)
    {
        *error = "the values of epoch-data definition \"" + element.Attribute("name") +
                 "\" are not numbers a float holds";
        return false;
    }
    Lock lock(m_lock);
    m_name = element.Attribute("name");
    m_id = element.Attribute("id");
    m_unit = element.Attribute("unit");
    m_configuration = configuration.Text();
    m_values = std::move(read);
    return true;
}

// Callers count from 0, but ListPosition counts from 1, so the index is made a number first and
// raised by one. With two definitions, index 0 becomes 1 and finds offset 0, while index 2 becomes
// 3 and is refused.
HRESULT CQvEpochDefinitionList::Item(const Variant& index, IQvEpochDefinition** definition)
{
    if (!definition)
        return E_POINTER;
    *definition = nullptr;
    Variant number;
    if (FAILED(index.ChangeType(VT_I4, &number)))
        return DISP_E_BADINDEX;
    Lock lock(m_lock);
    std::size_t position = 0;
    // Positions count from 0 here.
    if (!ListPosition(Variant(number.I4() + 1), m_definitions.size(), &position))
        return DISP_E_BADINDEX;
    return HandOut(m_definitions[position], definition);
}

HRESULT CQvEpochDefinitionList::Count(std::int32_t* count)
{
    if (!count)
        return E_POINTER;
    Lock lock(m_lock);
    *count = static_cast<std::int32_t>(m_definitions.size());
    return S_OK;
}

// The new definition is in the list at once, and the caller gets that same object to fill in.
// Later changes raise the definition's own revision, not the list's; PartRevision brings the two
// together.
HRESULT CQvEpochDefinitionList::CreateDefinition(IQvEpochDefinition** definition)
{
    if (!definition)
        return E_POINTER;
    Lock lock(m_lock);
    m_definitions.push_back(MakeComObject<CQvEpochDefinition>());
    // Called with m_lock held, and std::mutex cannot be locked twice by one thread, so Touch()
    // must not take this lock. The same holds for Revision() in PartRevision.
    Touch();
    return HandOut(m_definitions.back(), definition);
}

// The newest revision among the list and its definitions: a list at 4 with definitions at 7 and 2
// gives 7. This works because a later change anywhere has a higher number, as NextStudyRevision
// hands them out.
std::uint64_t CQvEpochDefinitionList::PartRevision() const
{
    Lock lock(m_lock);
    std::uint64_t revision = Revision();
    for (const auto& definition : m_definitions)
        revision = std::max(revision, definition->Revision());
    return revision;
}

void CQvEpochDefinitionList::Write(XmlDocument& document, XmlNode& element) const
{
    Lock lock(m_lock);
    for (const auto& definition : m_definitions)
    {
        XmlNode child = element.AppendChild(document.CreateElement("ITEM"));
        definition->Write(document, child);
    }
}

bool CQvEpochDefinitionList::Read(const XmlNode& element, std::string* error,
                                  std::vector<std::string>* skipped)
{
    std::vector<ComPtr<CQvEpochDefinition>> definitions;
    std::size_t place = 0;
    for (const XmlNode& child : element.ChildElements())
    {
        // Counts skipped children too, so the number in a note is the element's place in the text
        // and not its place in the resulting list.
        ++place;
        auto definition = MakeComObject<CQvEpochDefinition>();
        std::string why;
        if (child.Name() != "ITEM")
            why = "unexpected element <" + child.Name() + "> in <" + element.Name() + ">";
        else if (definition->Read(child, &why))
        {
            definitions.push_back(definition);
            continue;
        }
        // Definitions are known by name and id, not by place: one that cannot be read is left out.
        const std::string name = child.Attribute("name");
        if (!Skip(skipped, error,
                  "epoch-data definition " + FormatInt(static_cast<long long>(place)) +
                      (name.empty() ? "" : " (\"" + name + "\")") + " is skipped: " + why))
            return false;
    }
    Lock lock(m_lock);
    m_definitions = std::move(definitions);
    return true;
}

// An epoch past the stored flags reads as 0 with S_OK, so unlike GetEpochValue this does not tell
// an unset epoch from one set to 0.
HRESULT CQvEpochFlags::GetFlag(std::int32_t epoch, std::uint8_t* flag)
{
    if (!flag)
        return E_POINTER;
    if (epoch < 0)
        return E_INVALIDARG;
    Lock lock(m_lock);
    *flag = static_cast<std::size_t>(epoch) < m_flags.size() ? m_flags[static_cast<std::size_t>(epoch)] : 0;
    return S_OK;
}

HRESULT CQvEpochFlags::SetFlag(std::int32_t epoch, std::uint8_t flag)
{
    if (epoch < 0 || epoch > kMaxEpochs)
        return E_INVALIDARG;
    {
        Lock lock(m_lock);
        if (static_cast<std::size_t>(epoch) >= m_flags.size())
            m_flags.resize(static_cast<std::size_t>(epoch) + 1, 0);
        m_flags[static_cast<std::size_t>(epoch)] = flag;
    }
    Touch();
    return S_OK;
}

// Replaces all flags, so the count may also shrink, which SetFlag cannot do. The size is checked
// before memory is taken for the copy, and the single dimension before its bounds are read.
HRESULT CQvEpochFlags::SetAllFlags(SafeArray* flags)
{
    if (!flags)
        return E_POINTER;
    if (flags->DimensionCount() != 1 || flags->ElementType() != VT_UI1 ||
        flags->ElementCount() > static_cast<std::size_t>(kMaxEpochs))
        return E_INVALIDARG;
    std::vector<std::uint8_t> all(flags->ElementCount());
    // The array may start at any index; its first element becomes epoch 0. With a lower bound of
    // 1, elements 1 to 3 become epochs 0 to 2.
    const long lower = flags->Bounds()[0].lowerBound;
    for (std::size_t i = 0; i < all.size(); ++i)
        flags->GetElement({lower + static_cast<long>(i)}, &all[i]);
    {
        Lock lock(m_lock);
        m_flags = std::move(all);
    }
    Touch();
    return S_OK;
}

HRESULT CQvEpochFlags::GetCount(std::int32_t* count)
{
    if (!count)
        return E_POINTER;
    Lock lock(m_lock);
    *count = static_cast<std::int32_t>(m_flags.size());
    return S_OK;
}

// Hands the caller a new byte array with lower bound 0, which the caller then owns. The lock is
// held from sizing to copying, so the flags cannot change in length in between.
HRESULT CQvEpochFlags::GetAllFlags(SafeArray** flags)
{
    if (!flags)
        return E_POINTER;
    Lock lock(m_lock);
    *flags = SafeArray::CreateVector(VT_UI1, 0, static_cast<unsigned long>(m_flags.size()));
    if (!*flags)
        return E_OUTOFMEMORY;
    void* data = nullptr;
    (*flags)->AccessData(&data);
    // An empty vector may give a null data pointer, which memcpy must not be handed even for zero
    // bytes.
    if (!m_flags.empty())
        std::memcpy(data, m_flags.data(), m_flags.size());
    (*flags)->UnaccessData();
    return S_OK;
}

// Each flag becomes two upper-case hexadecimal digits, the high half first, with no separator: 31
// gives "1F" and 0 gives "00". Read depends on this fixed width.
void CQvEpochFlags::Write(XmlDocument&, XmlNode& element) const
{
    static const char digits[] = "0123456789ABCDEF";
    Lock lock(m_lock);
    std::string text;
    for (const std::uint8_t flag : m_flags)
    {
        text += digits[flag >> 4];
        text += digits[flag & 15];
    }
    element.SetText(text);
}

bool CQvEpochFlags::Read(const XmlNode& element, std::string* error)
{
    const std::string text = element.Text();
    std::vector<std::uint8_t> flags;
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            break;
        flags.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    // One test catches both faults: a bad digit ends the loop early, and an odd last digit is
    // never paired. "1F0" yields one flag, and 2 is not 3. An empty text is valid and means no
    // flags. Lower-case digits are refused.
    if (flags.size() * 2 != text.size())
    {
        *error = "the epoch flags are not hexadecimal bytes";
        return false;
    }
    Lock lock(m_lock);
    m_flags = std::move(flags);
    return true;
}

// The flags and events objects are made once here. Reading replaces their contents and not the
// objects, so interfaces handed out earlier stay connected to the scoring, and m_flags and
// m_events can be used without m_lock.
CQvScoring::CQvScoring() : m_flags(MakeComObject<CQvEpochFlags>()), m_events(MakeComObject<CQvStudyList>())
{
}

HRESULT CQvScoring::GetEpochFlags(IQvEpochFlags** flags)
{
    return HandOut(m_flags, flags);
}

HRESULT CQvScoring::GetScoredEvents(IQvStudyList** events)
{
    return HandOut(m_events, events);
}

// A name that is not there gives an empty text and S_FALSE. `found` points into m_texts, so it is
// used only while the lock is held.
HRESULT CQvScoring::GetText(const BSTR& name, BSTR* value)
{
    if (!value)
        return E_POINTER;
    Lock lock(m_lock);
    const Variant* found = m_texts.Find(name);
    *value = found ? found->Text() : std::string();
    return found ? S_OK : S_FALSE;
}

HRESULT CQvScoring::SetText(const BSTR& name, const BSTR& value)
{
    if (name.empty())
        return E_INVALIDARG;
    {
        Lock lock(m_lock);
        m_texts.Put(name, Variant(value));
    }
    Touch();
    return S_OK;
}

namespace
{
// The event types a query asks for; false for a filter that is neither empty nor an array of types.
bool ReadTypeFilter(const Variant& types, std::vector<std::int32_t>* wanted, bool* all)
{
    *all = types.IsEmpty();
    return *all || ReadIntegerArray(types, wanted);
}

// A value of a scored event as a number; 0 when the event has none that reads as one.
double EventValue(IQvStudyRecord* event, const char* name)
{
    Variant value, number;
    // Compares with S_OK rather than testing for success, so an S_FALSE from GetValue also counts
    // as having no value.
    if (event->GetValue(name, &value) != S_OK || FAILED(value.ChangeType(VT_R8, &number)))
        return 0.0;
    return number.R8();
}
} // namespace

// Returns one flat array of doubles, eight for each matching event: position, type, start,
// duration, value, first code, second code and flag. The k-th match, counted from 0, begins at
// element 8 * k. The position counts from 1 and can be passed to Item of the scored events.
HRESULT CQvScoring::QueryEvents(double start, double end, const Variant& types, SafeArray** events)
{
    if (!events)
        return E_POINTER;
    *events = nullptr;
    std::vector<std::int32_t> wanted;
    bool all = false;
    // Written as a negation so that a NaN in either bound is refused as well.
    if (!(end >= start) || !ReadTypeFilter(types, &wanted, &all))
        return E_INVALIDARG;
    std::int32_t count = 0;
    // The list is not locked across the loop. Each Item call locks it briefly and returns a
    // counted reference, so an event stays alive while it is examined even if the list is
    // replaced.
    m_events->Count(&count);
    std::vector<double> found;
    for (std::int32_t position = 1; position <= count; ++position)
    {
        ComPtr<IUnknown> item;
        if (FAILED(m_events->Item(Variant(position), item.Put())))
            break; // the list shrank meanwhile
        const ComPtr<IQvStudyRecord> event = QueryAs<IQvStudyRecord>(item.Get());
        if (!event)
            continue;
        const double type = EventValue(event.Get(), "Type");
        const double begins = EventValue(event.Get(), "Start");
        // An end before the start is taken as the start. An event at 120 without an "End" reads 0
        // there and gets the duration 0 instead of -120.
        const double ends = std::max(begins, EventValue(event.Get(), "End"));
        // The window includes its start and excludes its end. For 30 to 60, an event from 20 to 30
        // is out and one from 20 to 31 is in. An event without duration never ends after its own
        // start, so it has its own case: at 30 it is in, at 60 it is out.
        const bool inWindow = begins < end && (ends > start || (ends == begins && begins >= start));
        if (!inWindow || (!all && std::find(wanted.begin(), wanted.end(), static_cast<std::int32_t>(type)) ==
                                      wanted.end()))
            continue;
        found.insert(found.end(), {static_cast<double>(position), type, begins, ends - begins,
                                   EventValue(event.Get(), "Value"), EventValue(event.Get(), "FirstCode"),
                                   EventValue(event.Get(), "SecondCode"), EventValue(event.Get(), "Flag")});
    }
    *events = SafeArray::CreateVector(VT_R8, 0, static_cast<unsigned long>(found.size()));
    if (!*events)
        return E_OUTOFMEMORY;
    void* data = nullptr;
    (*events)->AccessData(&data);
    // No match is not an error: the caller gets an array with no elements and S_OK.
    if (!found.empty())
        std::memcpy(data, found.data(), found.size() * sizeof(double));
    (*events)->UnaccessData();
    return S_OK;
}

// Covers what WriteHead writes, the texts and the flags. A change to a scored event does not show
// here; the marks in CQvStudyList::Write follow those item by item.
std::uint64_t CQvScoring::HeadRevision() const
{
    return std::max(Revision(), m_flags->Revision());
}

void CQvScoring::WriteHead(XmlDocument& document, XmlNode& element) const
{
    {
        Lock lock(m_lock);
        XmlNode texts = element.AppendChild(document.CreateElement("TEXTS"));
        m_texts.Write(document, texts);
    }
    XmlNode flags = element.AppendChild(document.CreateElement("FLAGS"));
    m_flags->Write(document, flags);
}

void CQvScoring::Write(XmlDocument& document, XmlNode& element) const
{
    WriteHead(document, element);
    XmlNode events = element.AppendChild(document.CreateElement("SCOREDEVENTS"));
    m_events->Write(document, events);
}

bool CQvScoring::ReadHead(const XmlNode& element, std::string* error, std::vector<std::string>* skipped)
{
    const XmlNode texts = element.ChildElement("TEXTS");
    const XmlNode flags = element.ChildElement("FLAGS");
    // Past this check strict reading is sure to have both elements. The two Skip calls for missing
    // ones therefore run only with a list of notes, where Skip returns true, and their results can
    // be ignored.
    if (!skipped && (!texts || !flags))
    {
        *error = "a scoring lacks its texts or flags";
        return false;
    }
    // Texts and flags each cost only themselves; what is not read stays as it was.
    NamedValues values;
    bool textsRead = false;
    if (!texts)
        Skip(skipped, error, "its texts are missing");
    else if (values.Read(texts, error, skipped))
    {
        textsRead = true;
        NamedValues kept;
        for (const auto& [name, value] : values.Items())
        {
            // Only texts are let in. SetText stores nothing else either, so GetText can read each
            // entry as a text.
            if (value.Type() == VT_BSTR)
                kept.Put(name, value);
            else if (!Skip(skipped, error, "the scoring text \"" + name + "\" is not a text"))
                return false;
        }
        values = std::move(kept);
    }
    else
        return false;
    if (!flags)
        Skip(skipped, error, "its flags are missing");
    else if (std::string why;
             !m_flags->Read(flags, &why) && !Skip(skipped, error, why + "; they are not read"))
        return false;
    // The texts are taken over last, so a failure in the flags leaves them untouched. Without
    // textsRead, a missing element would replace the present texts with an empty set.
    if (textsRead)
    {
        Lock lock(m_lock);
        m_texts = std::move(values);
    }
    return true;
}

// The head is read before the events, so a strict failure in the events leaves the head already
// replaced. A caller that gets false should drop the object, as CQvScoringList::Read does with its
// new scoring.
bool CQvScoring::Read(const XmlNode& element, std::string* error, std::vector<std::string>* skipped)
{
    const XmlNode events = element.ChildElement("SCOREDEVENTS");
    if (!events && !Skip(skipped, error, "a scoring lacks its scored events"))
        return false;
    return ReadHead(element, error, skipped) && (!events || m_events->Read(events, error, skipped));
}

// A study has at least one scoring from the start. Read keeps to this by putting in an empty one
// when it finds none.
CQvScoringList::CQvScoringList() : m_scorings{MakeComObject<CQvScoring>()}
{
}

HRESULT CQvScoringList::Item(std::int32_t index, IQvScoring** scoring)
{
    if (!scoring)
        return E_POINTER;
    *scoring = nullptr;
    Lock lock(m_lock);
    if (index < 1 || static_cast<std::size_t>(index) > m_scorings.size())
        return DISP_E_BADINDEX;
    return HandOut(m_scorings[static_cast<std::size_t>(index) - 1], scoring);
}

HRESULT CQvScoringList::Count(std::int32_t* count)
{
    if (!count)
        return E_POINTER;
    Lock lock(m_lock);
    *count = static_cast<std::int32_t>(m_scorings.size());
    return S_OK;
}

// Copies the pointers and not the scorings: the caller can go through them without holding the
// list's lock, but works on the same shared objects.
std::vector<ComPtr<CQvScoring>> CQvScoringList::Scorings() const
{
    Lock lock(m_lock);
    return m_scorings;
}

void CQvScoringList::Write(XmlDocument& document, XmlNode& element) const
{
    Lock lock(m_lock);
    for (const auto& scoring : m_scorings)
    {
        XmlNode child = element.AppendChild(document.CreateElement("SCORING"));
        scoring->Write(document, child);
    }
}

bool CQvScoringList::Read(const XmlNode& element, std::string* error, std::vector<std::string>* skipped)
{
    std::vector<ComPtr<CQvScoring>> scorings;
    // A missing element is treated like one without children, so both end in the check for an
    // empty list below.
    const std::vector<XmlNode> children = element ? element.ChildElements() : std::vector<XmlNode>();
    for (const XmlNode& child : children)
    {
        // Journal entries name a scoring by its place: one that cannot be read keeps it, empty or with what
        // of it could be read.
        const std::string which = "scoring " + FormatInt(static_cast<long long>(scorings.size()) + 1);
        auto scoring = MakeComObject<CQvScoring>();
        // Notes are collected for each scoring apart, so that its number can be put in front, as
        // in "scoring 2: its flags are missing". In strict reading the scoring gets no list and
        // fails at once with its own `error`.
        std::vector<std::string> notes;
        if (child.Name() != "SCORING")
            notes.push_back("unexpected element <" + child.Name() + "> in <SCORINGS>; it is left empty");
        else if (!scoring->Read(child, error, skipped ? &notes : nullptr))
            return false;
        // In strict reading the only note possible here is the unexpected element, and Skip turns
        // it into the error.
        for (const std::string& note : notes)
            if (!Skip(skipped, error, which + ": " + note))
                return false;
        scorings.push_back(scoring);
    }
    if (scorings.empty())
    {
        if (!Skip(skipped, error, "the study has no scoring; an empty one is given"))
            return false;
        scorings.push_back(MakeComObject<CQvScoring>());
    }
    Lock lock(m_lock);
    m_scorings = std::move(scorings);
    return true;
}

HRESULT CQvPatient::GetValue(const BSTR& name, Variant* value)
{
    Lock lock(m_lock);
    return m_values.Get(name, value);
}

HRESULT CQvPatient::SetValue(const BSTR& name, const Variant& value)
{
    if (name.empty() || !IsStorableValue(value))
        return E_INVALIDARG;
    {
        Lock lock(m_lock);
        m_values.Put(name, value);
    }
    Touch();
    return S_OK;
}

void CQvPatient::Write(XmlDocument& document, XmlNode& element) const
{
    Lock lock(m_lock);
    m_values.Write(document, element);
}

// Reads into a separate set first, so the patient's present values survive a failed read.
bool CQvPatient::Read(const XmlNode& element, std::string* error, std::vector<std::string>* skipped)
{
    NamedValues values;
    if (!values.Read(element, error, skipped))
        return false;
    Lock lock(m_lock);
    m_values = std::move(values);
    return true;
}
