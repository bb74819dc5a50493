/*
 * Loads, edits and saves a list of short texts and the function keys bound to them, kept in one
 * XML file. Load resets the state, creates the file if it is missing, then fills the list and the
 * slot table; editing changes those two in memory, and Save reads the file again and swaps the
 * children of its two list elements. A slot holds a zero-based index into the list, or -1 when
 * unbound, so an edit that shifts notes must renumber the slots too.
 */
#include "recording/TechNoteStore.h"

#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/XmlDom.h"
#include "platform/XmlDomStrict.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QDebug>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Indexed by slot, so the order here decides which label each slot answers to; SetHotKey finds a
// key by comparing the loaded labels.
constexpr unsigned kHotKeyLabelIds[CTechNoteStore::kSlotCount] = {
    IDS_HOTKEY_NONE, IDS_HOTKEY_F5, IDS_HOTKEY_F6, IDS_HOTKEY_F7, IDS_HOTKEY_F8, IDS_HOTKEY_F9};
// The built-in notes bound to F5 to F9: "TECH IN ROOM" to "SETTING UP CPAP".
constexpr int kDefaultHotKeyEntries[CTechNoteStore::kHotKeyCount] = {12, 13, 14, 15, 16};

constexpr char kRootElement[] = "TechnicianNotes";
constexpr char kEntriesElement[] = "TechNoteEntries";
constexpr char kEntryElement[] = "TechNote";
constexpr char kHotKeysElement[] = "HotKeys";
constexpr char kHotKeyElement[] = "HotKey";

// The first `count` characters of a UTF-8 text; `cut` tells whether anything was left off.
std::string_view Utf8Prefix(std::string_view text, std::size_t count, bool* cut = nullptr)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // Bytes of the form 10xxxxxx continue a character, so skipping them counts code points and
        // puts the cut on a lead byte: "aéb" with count 2 stops at i = 3 and keeps "aé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (characters == count)
        {
            if (cut)
                *cut = true;
            return text.substr(0, i);
        }
        ++characters;
    }
    if (cut)
        *cut = false;
    return text;
}

// A hot-key value as the file holds it: a whole 16-bit number, nothing else.
bool ParseSlotValue(const std::string& text, int& value)
{
    std::size_t used = 0;
    const std::int32_t parsed = ParseLeadingInt(text, &used);
    // Anything after the digits leaves `used` short of the size, so "12x" fails, as does 40000,
    // being above 32767. A value of -1 passes here and is turned away by IsEntry in ReadHotKeys.
    if (used == 0 || used != text.size() || parsed < std::numeric_limits<std::int16_t>::min() ||
        parsed > std::numeric_limits<std::int16_t>::max())
        return false;
    value = parsed;
    return true;
}

// The folder without its trailing separators; both "/" and "\" end a folder written on either system.
std::string TrimFolder(const std::string& folder)
{
    std::string trimmed = folder;
    // A folder made of separators alone, such as "/", ends up empty, which Load treats as having
    // no folder.
    while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.pop_back();
    return trimmed;
}

// A file whose write permission bits are all off is read-only, also for a user who could write it anyway.
bool IsWritableFile(const std::string& path)
{
    struct stat status = {};
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & 0222) != 0 &&
           ::access(path.c_str(), W_OK) == 0;
}
} // namespace

void CTechnicianEntry::SetText(std::string_view text)
{
    m_text = Utf8Prefix(text, kMaxLength);
}

CTechNoteStore::CTechNoteStore()
{
    for (int slot = 0; slot < kSlotCount; ++slot)
        m_hotKeyLabels[slot] = LoadString(kHotKeyLabelIds[slot]);
    m_hotKeySlots.fill(-1);
}

bool CTechNoteStore::IsReadOnly() const
{
    // m_bFileLoaded starts false, so a store that has never been loaded is read-only as well.
    return m_bReadOnly || !m_bFileLoaded || m_filePath.empty();
}

bool CTechNoteStore::Load(const std::string& configurationFolder)
{
    m_entries.clear();
    m_hotKeySlots.fill(-1);
    m_bReadOnly = false;
    m_bFileLoaded = false;
    // Without a folder there is no file: the store stays empty and read-only rather than writing
    // the notes to the root of the file system.
    const std::string folder = TrimFolder(configurationFolder);
    m_filePath = folder.empty() ? std::string() : folder + "/" + kFileName;

    // Must run before the file is opened below, because it creates a missing file. That new file
    // has an empty entry list, so reading it brings in the built-in notes.
    if (!CheckFilePermission())
        m_bReadOnly = true;
    if (m_filePath.empty() || !std::ifstream(m_filePath))
        return false;
    // Set once the file opens, before it is parsed: with a writable file of broken XML, Save then
    // reports an error instead of passing it over as read-only.
    m_bFileLoaded = true;
    try
    {
        XmlDocument document;
        document.SetPreserveWhiteSpace(false);
        if (!document.Load(m_filePath))
        {
            qDebug() << "LoadXML() Failed";
            return false;
        }
        const XmlNode root = document.SelectSingleNode(std::string("./") + kRootElement);
        if (!root)
            return false;
        // Entries go first: ReadHotKeys accepts only indexes inside the filled list, and its
        // bindings must override those LoadDefaultNotes may have set.
        if (const XmlNode entries = root.SelectSingleNode(std::string("./") + kEntriesElement))
            ReadEntries(entries);
        if (const XmlNode hotKeys = root.SelectSingleNode(std::string("./") + kHotKeysElement))
            ReadHotKeys(hotKeys);
        return true;
    }
    catch (...)
    {
        qDebug() << "LoadXML() Failed";
        return false;
    }
}

bool CTechNoteStore::CheckFilePermission()
{
    if (m_filePath.empty())
        return false;
    try
    {
        if (FileExists(m_filePath))
        {
            // A save replaces the file through a temporary one beside it, so the folder must be writable too.
            const std::string folder = m_filePath.substr(0, m_filePath.rfind('/'));
            return IsWritableFile(m_filePath) && ::access(folder.c_str(), W_OK) == 0;
        }
        // The new file gets both list elements, since Save refuses a file that lacks either. A
        // failed save here makes the store read-only.
        XmlDocument document;
        document.SetPreserveWhiteSpace(false);
        document.AppendChild(
            document.CreateProcessingInstruction("xml", "version=\"1.0\" encoding=\"utf-8\""));
        XmlNode root = document.AppendChild(document.CreateElement(kRootElement));
        root.AppendChild(document.CreateElement(kEntriesElement));
        root.AppendChild(document.CreateElement(kHotKeysElement));
        return document.Save(m_filePath);
    }
    catch (...)
    {
        qDebug() << "Error occurred in CheckFilePermission";
        return false;
    }
}

void CTechNoteStore::ReadEntries(const XmlNode& entries)
{
    // An empty list is a file nobody has edited yet: it starts with the built-in notes.
    if (entries.ChildNodes().empty())
    {
        LoadDefaultNotes();
        return;
    }
    // kMaxEntries is not applied here: a longer list loads whole, and AddEntry and InsertEntry
    // then refuse until it shrinks below the limit.
    for (const XmlNode& entry : entries.SelectNodes(std::string("./") + kEntryElement))
        m_entries.emplace_back(entry.Text());
}

void CTechNoteStore::ReadHotKeys(const XmlNode& hotKeys)
{
    // Position in the file decides the key: the first element is F5, the fifth F9, and later ones
    // are ignored.
    int slot = 1;
    for (const XmlNode& hotKey : hotKeys.SelectNodes(std::string("./") + kHotKeyElement))
    {
        if (slot >= kSlotCount)
            break;
        int value = -1;
        if (ParseSlotValue(hotKey.Text(), value) && IsEntry(value))
            m_hotKeySlots[slot] = value;
        // Advances for refused values too, so the keys after them keep their places: with ten
        // notes, "5", "x", "7" bind slots 1 and 3 and leave slot 2 as it was.
        ++slot;
    }
}

bool CTechNoteStore::Save()
{
    m_lastError.clear();
    if (IsReadOnly())
        return true;
    try
    {
        XmlDocument document;
        document.SetPreserveWhiteSpace(false);
        if (!document.Load(m_filePath))
        {
            m_lastError = "\"" + m_filePath + "\" cannot be read: " + document.ParseError();
            return false;
        }
        const XmlNode root = document.SelectSingleNode(std::string("./") + kRootElement);
        XmlNode entries = root ? root.SelectSingleNode(std::string("./") + kEntriesElement) : XmlNode();
        XmlNode hotKeys = root ? root.SelectSingleNode(std::string("./") + kHotKeysElement) : XmlNode();
        // Stricter than Load, which accepts a file without these elements; here there would be
        // nowhere to put the lists.
        if (!entries || !hotKeys)
        {
            m_lastError = "\"" + m_filePath + "\" is not a technician notes file.";
            return false;
        }
        for (const XmlNode& child : entries.ChildNodes())
            entries.RemoveChild(child);
        for (const CTechnicianEntry& entry : m_entries)
            entries.AppendChild(document.CreateElement(kEntryElement))
                .SetText(XmlStorableText(entry.GetText()));
        for (const XmlNode& child : hotKeys.ChildNodes())
            hotKeys.RemoveChild(child);
        // Unbound slots are written as -1 rather than left out, because ReadHotKeys counts
        // elements and a gap would move later notes to the wrong keys.
        for (int slot = 1; slot < kSlotCount; ++slot)
            hotKeys.AppendChild(document.CreateElement(kHotKeyElement))
                .SetText(FormatInt(m_hotKeySlots[slot]));
        if (!document.Save(m_filePath))
        {
            m_lastError = document.ParseError();
            return false;
        }
        return true;
    }
    catch (const std::exception& error)
    {
        qDebug() << "Failed to save Tech Notes";
        m_lastError = error.what();
        return false;
    }
}

// The pointer leads into the vector, so do not keep it across a load or a call that adds, inserts
// or deletes notes.
const CTechnicianEntry* CTechNoteStore::GetEntry(int index) const
{
    return IsEntry(index) ? &m_entries[static_cast<std::size_t>(index)] : nullptr;
}

std::string CTechNoteStore::GetEntryText(int index) const
{
    return IsEntry(index) ? m_entries[static_cast<std::size_t>(index)].GetText() : m_noEntryText;
}

std::string CTechNoteStore::GetEntryDisplayText(int index) const
{
    if (!IsEntry(index))
        return m_noEntryText;
    const std::string text = m_entries[static_cast<std::size_t>(index)].GetText();
    bool cut = false;
    std::string display(Utf8Prefix(text, kDisplayLength, &cut));
    // The dots come on top of the limit: a 50-character note shows as 41 characters, while one of
    // exactly 38 appears whole.
    if (cut)
        display += "...";
    return display;
}

void CTechNoteStore::SetEntryText(int index, std::string_view text)
{
    if (IsEntry(index))
        m_entries[static_cast<std::size_t>(index)].SetText(text);
}

bool CTechNoteStore::AddEntry(std::string_view text)
{
    if (GetEntryCount() >= kMaxEntries)
        return false;
    // Appending shifts no index, so the slots need no renumbering.
    m_entries.emplace_back(text);
    return true;
}

bool CTechNoteStore::InsertEntry(int index, std::string_view text)
{
    // An index equal to the count is accepted and appends. Inserting at 3 turns slot values 2, 3,
    // 5 into 2, 4, 6; an unbound -1 lies below every accepted index and stays.
    if (GetEntryCount() >= kMaxEntries || index < 0 || index > GetEntryCount())
        return false;
    m_entries.insert(m_entries.begin() + index, CTechnicianEntry(text));
    // The keys stay with their notes.
    for (int slot = 1; slot < kSlotCount; ++slot)
        if (m_hotKeySlots[slot] >= index)
            ++m_hotKeySlots[slot];
    return true;
}

void CTechNoteStore::DeleteEntry(int index)
{
    if (!IsEntry(index))
        return;
    m_entries.erase(m_entries.begin() + index);
    // Deleting note 3 turns slot values 2, 3, 5 into 2, -1, 4. Without this, a key would call up
    // the following note or point past the end.
    for (int slot = 1; slot < kSlotCount; ++slot)
    {
        if (m_hotKeySlots[slot] == index)
            m_hotKeySlots[slot] = -1;
        else if (m_hotKeySlots[slot] > index)
            --m_hotKeySlots[slot];
    }
}

void CTechNoteStore::LoadDefaultNotes()
{
    m_entries.clear();
    // Loading in id order fixes the positions that kDefaultHotKeyEntries refers to: key 0 (F5)
    // puts 12 in slot 1.
    for (unsigned id = IDS_TECHNOTE_DEFAULT_FIRST; id <= IDS_TECHNOTE_DEFAULT_LAST; ++id)
        m_entries.emplace_back(LoadString(id));
    m_hotKeySlots[0] = -1;
    for (int key = 0; key < kHotKeyCount; ++key)
        m_hotKeySlots[key + 1] = kDefaultHotKeyEntries[key];
}

int CTechNoteStore::GetHotKeySlot(int index) const
{
    // Without this test an index of -1 would match the first unbound slot. When a file bound a
    // note twice, the lowest slot is the answer.
    if (!IsEntry(index))
        return 0;
    for (int slot = 1; slot < kSlotCount; ++slot)
        if (m_hotKeySlots[slot] == index)
            return slot;
    return 0;
}

std::string CTechNoteStore::GetHotKeyLabel(int index) const
{
    return m_hotKeyLabels[GetHotKeySlot(index)];
}

void CTechNoteStore::SetHotKey(int index, std::string_view label)
{
    if (!IsEntry(index))
        return;
    // Every key the note held goes, so that "None" leaves it without any even when a file bound it twice.
    for (int slot = 1; slot < kSlotCount; ++slot)
        if (m_hotKeySlots[slot] == index)
            m_hotKeySlots[slot] = -1;
    // The search skips slot 0, so its label binds nothing. A slot holds a single index, so writing
    // it takes the key from its previous note.
    for (int slot = 1; slot < kSlotCount; ++slot)
        if (m_hotKeyLabels[slot] == label)
        {
            m_hotKeySlots[slot] = index;
            return;
        }
}

const CTechnicianEntry* CTechNoteStore::GetHotKeyEntry(int key) const
{
    if (key < 0 || key >= kHotKeyCount)
        return nullptr;
    // An unbound slot passes -1 on, which GetEntry answers with null.
    return GetEntry(m_hotKeySlots[key + 1]);
}

const std::string& CTechNoteStore::GetSlotLabel(int slot) const
{
    return m_hotKeyLabels[slot >= 0 && slot < kSlotCount ? slot : 0];
}
