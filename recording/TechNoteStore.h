#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

class XmlNode;

// One technician note.
class CTechnicianEntry
{
public:
    static constexpr std::size_t kMaxLength = 255; // characters

    CTechnicianEntry() = default;
    explicit CTechnicianEntry(std::string_view text) { SetText(text); }

    // Longer texts keep their first kMaxLength characters.
    void SetText(std::string_view text);
    std::string GetText() const { return m_text; }

private:
    std::string m_text;
};

// The laboratory's list of standard technician notes and the five hot keys (F5 to F9) bound to them, kept
// in "NyxarTechNotes.xml" in the configuration folder. Edits change only memory until Save, which rewrites
// the notes and hot keys of the file and leaves everything else in it as it was.
class CTechNoteStore
{
public:
    static constexpr int kMaxEntries = 100;
    static constexpr int kHotKeyCount = 5;
    // Slots 1 to 5 are F5 to F9; slot 0 stands for "no hot key" and is never bound.
    static constexpr int kSlotCount = kHotKeyCount + 1;
    static constexpr std::size_t kDisplayLength = 38;
    static constexpr char kFileName[] = "NyxarTechNotes.xml";

    CTechNoteStore();

    // Reads the notes file of the folder, creating an empty one when there is none. True when the file
    // was read; otherwise the store holds what was read so far. A folder that is missing, empty or cannot
    // be written to, and a file that cannot be written to, make the store read-only.
    bool Load(const std::string& configurationFolder);
    // Writes the notes and hot keys into the file (atomically). True when written, and when there is
    // nothing that could be written (a read-only store); false, with the reason in LastError(), when the
    // file could not be read back or written.
    bool Save();
    const std::string& LastError() const { return m_lastError; }

    // True when the store cannot be saved: no folder, a file or folder without write permission, or a file
    // that could not be opened at load.
    bool IsReadOnly() const;
    const std::string& GetFilePath() const { return m_filePath; }

    int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
    // Null outside the list.
    const CTechnicianEntry* GetEntry(int index) const;
    // Empty outside the list.
    std::string GetEntryText(int index) const;
    // The text cut to its first 38 characters followed by "..." when it is longer.
    std::string GetEntryDisplayText(int index) const;
    void SetEntryText(int index, std::string_view text);
    // Each adds nothing, returning false, when the store holds kMaxEntries notes already. Inserting before
    // `index` moves the hot keys of the notes from there on with them.
    bool AddEntry(std::string_view text);
    bool InsertEntry(int index, std::string_view text);
    // Unbinds the note's hot key and renumbers the others; an index outside the list changes nothing.
    void DeleteEntry(int index);
    // Replaces the list by the 19 built-in notes, with F5 to F9 on "TECH IN ROOM" to "SETTING UP CPAP".
    void LoadDefaultNotes();

    // The slot (1 to 5) bound to the note, 0 when none.
    int GetHotKeySlot(int index) const;
    // "F5" to "F9", or "None".
    std::string GetHotKeyLabel(int index) const;
    // Binds the note to the key whose label is `label` ("F5" to "F9"), taking the key from any other note;
    // "None" or any other text leaves the note without a hot key.
    void SetHotKey(int index, std::string_view label);
    // The note bound to F5 + key (key 0 to 4); null when none.
    const CTechnicianEntry* GetHotKeyEntry(int key) const;
    // The label of a slot 0 to 5: "None", "F5" to "F9".
    const std::string& GetSlotLabel(int slot) const;

private:
    bool CheckFilePermission();
    void ReadEntries(const XmlNode& entries);
    void ReadHotKeys(const XmlNode& hotKeys);
    bool IsEntry(int index) const { return index >= 0 && index < GetEntryCount(); }

    std::vector<CTechnicianEntry> m_entries;
    std::string m_noEntryText;
    std::array<std::string, kSlotCount> m_hotKeyLabels;
    std::array<int, kSlotCount> m_hotKeySlots;
    std::string m_filePath;
    bool m_bReadOnly = false;
    bool m_bFileLoaded = false;
    std::string m_lastError;
};
