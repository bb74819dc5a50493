#pragma once

#include "platform/XmlDom.h"
#include "platform/com/ComError.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The program's settings store: named values in one small XML file of a product folder, addressed by
// section and entry (both upper-cased into element names). Every read loads the file anew (but see
// HoldReads); a write loads, changes and saves it at once, unless it falls between Open and Close, whose
// writes are saved together by Close. Each load-change-save holds a lock file beside the store, so running
// instances that share the file lose none of each other's values. Saves are atomic, a malformed file is
// never overwritten, and a store that cannot be written reports failure.
class CAppRegistry
{
public:
    // The folder is the all-users (or per-user) data folder, then the company, then the product folder
    // ("Quillon PSG\3.0" is two levels); it is created when missing. An empty file name means
    // "AppRegistry.xml". Folder and file names that already exist in another letter case are reused.
    CAppRegistry(bool allUsers, std::string_view company, std::string_view productFolder,
                 std::string_view fileName = {});
    ~CAppRegistry();
    CAppRegistry(const CAppRegistry&) = delete;
    CAppRegistry& operator=(const CAppRegistry&) = delete;

    // Text without leading digits reads as 0; a missing file, section or entry gives the default.
    int GetInt(std::string_view section, std::string_view entry, int defaultValue) const;
    std::string GetString(std::string_view section, std::string_view entry,
                          std::string_view defaultValue = {}) const;
    // True with the stored bytes; false (and `data` untouched) when the entry is missing or not hex text.
    bool GetBinary(std::string_view section, std::string_view entry, std::vector<std::uint8_t>& data) const;

    // False when the file cannot be created, loaded or written, or a name is not a valid element name.
    bool WriteInt(std::string_view section, std::string_view entry, int value);
    bool WriteString(std::string_view section, std::string_view entry, std::string_view text);
    bool WriteBinary(std::string_view section, std::string_view entry, const std::uint8_t* data,
                     std::size_t count);

    bool Exists() const;
    // True when the file exists and cannot be opened for reading and writing, or when its folder cannot
    // take the temporary file every save writes.
    bool IsReadOnly() const;

    // Starts a batch: the following writes are kept until Close applies them to the file as it then is and
    // saves it. A failed Open leaves the writes unbatched. Reads always see the file on disk.
    void Open();
    // Saves the batch; false when there was one and it could not be saved. Safe without a batch.
    bool Close();
    // For a caller that reads many entries at once: the following reads of this object answer from one load
    // of the file, made at the first of them (and again after a write of this object).
    void HoldReads();
    // With held reads: a token of the file's content they answer from, the same object for as long as the
    // file holds the same bytes (null when it does not load). Lets a reader of many entries keep what it
    // read until the file changes.
    std::shared_ptr<const void> HeldContent() const;

    // 0 when the file exists or was created with an empty Registry root; E_FAIL otherwise.
    HRESULT CreateFileIfMissing();

    static void BinaryToHex(const std::uint8_t* data, std::size_t count, std::string& text);

    // The full path of the file.
    std::string Path() const;

    // Test switch standing in for a file without write permission (tests may run with full rights).
    static void SetReadOnlyForTest(const std::string& path, bool readOnly);

private:
    struct Change
    {
        std::string section; // upper-cased
        std::string entry;   // upper-cased
        std::string text;
    };

    bool ReadEntry(std::string_view section, std::string_view entry, std::string& text) const;
    // The held reads' load, taken at the first of them.
    const std::shared_ptr<const XmlDocument>& HeldDocument() const;
    bool Write(std::string_view section, std::string_view entry, const std::string& text);
    // Loads the file, makes the changes and saves it, all under the store's lock file.
    bool Apply(const std::vector<Change>& changes);
    // CreateFileIfMissing for a caller that holds the lock file.
    HRESULT CreateMissingFile();
    std::string LockPath() const;
    // The test switch or the file's permissions.
    bool FileRefusesWrites() const;

    std::string m_folder;
    std::vector<Change> m_batch;
    bool m_opened = false;
    std::string m_fileName;
    bool m_holdReads = false;
    // The load the reads answer from while they are held (null for a file that did not load), taken at the
    // first read.
    mutable std::shared_ptr<const XmlDocument> m_heldDocument;
    mutable bool m_heldLoaded = false;
};

// Whether `kept` still stands for the live content token `content` (CAppRegistry::HeldContent).
inline bool IsSameContent(const std::weak_ptr<const void>& kept, const std::shared_ptr<const void>& content)
{
    return content && !kept.expired() && !kept.owner_before(content) && !content.owner_before(kept);
}
