#include "foundation/AppRegistry.h"

#include "platform/DataFolders.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/RegistryStore.h"
#include "platform/TextUtil.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unistd.h>

namespace
{
constexpr char kRootName[] = "Registry";
constexpr char kDefaultFileName[] = "AppRegistry.xml";
constexpr char kDeclaration[] = "version=\"1.0\" encoding=\"utf-8\"";

std::mutex g_readOnlyMutex;
std::set<std::string> g_readOnlyPaths;

// The last load of each store file that reads answered from, with the bytes it was parsed from. Every read
// takes the file's bytes afresh, but a file that still holds exactly those bytes is not parsed again; any
// change, by this program or another, gives a fresh parse. The loads are only read, so every thread may
// share them.
struct SHeldLoad
{
    std::string text;
    std::shared_ptr<const XmlDocument> document;
};
std::mutex g_heldLoadsMutex;
std::map<std::string, SHeldLoad> g_heldLoads;

// Null for a file that cannot be read or parsed, as XmlDocument::Load would fail on it.
std::shared_ptr<const XmlDocument> LoadStoreFile(const std::string& path)
{
    std::string text;
    if (!ReadFileText(path, text))
        return nullptr;
    const std::lock_guard lock(g_heldLoadsMutex);
    SHeldLoad& held = g_heldLoads[path];
    if (held.document && held.text == text)
        return held.document;
    auto document = std::make_shared<XmlDocument>();
    if (!document->LoadXml(text))
    {
        g_heldLoads.erase(path);
        return nullptr;
    }
    held = {std::move(text), document};
    return document;
}

// The name of an existing entry of `folder` that equals `name` but for letter case, else `name`: the
// store's files were named on a file system that ignores case, and callers spell folders differently.
std::string ExistingSpelling(const std::string& folder, const std::string& name)
{
    std::error_code ec;
    if (std::filesystem::exists(folder + name, ec))
        return name;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string found = it->path().filename().string();
        if (EqualsNoCase(found, name))
            return found;
    }
    return name;
}

// `exact` tells whether every part was found as it is spelled (or not found at all).
std::string ResolveFolder(std::string folder, std::string_view relative, bool& exact)
{
    exact = true;
    for (const std::string& part : Split(NormalizeSeparators(relative), '/'))
    {
        if (part.empty())
            continue;
        const std::string spelling = ExistingSpelling(folder, part);
        exact = exact && spelling == part;
        folder += spelling + "/";
    }
    return folder;
}

// The store's folder under `base`, made where missing. Finding it looks at each of its parts and making it
// at each again, and the settings are read many times while a file loads: a folder found as spelled is
// kept, and taken again while it is still a folder, with one look. A folder found in another spelling is
// looked for afresh each time, since one spelled as asked may appear and is then preferred.
std::string StoreFolder(const std::string& base, std::string_view relative)
{
    static std::mutex mutex;
    static std::map<std::string, std::string> known;
    const std::string key = base + '\n' + std::string(relative);
    {
        const std::lock_guard lock(mutex);
        if (const auto found = known.find(key); found != known.end())
        {
            std::error_code ec;
            if (std::filesystem::is_directory(found->second, ec))
                return found->second;
            known.erase(found);
        }
    }
    CreateFolders(base);
    bool exact = false;
    std::string folder = ResolveFolder(base, relative, exact);
    if (CreateFolders(folder) && exact)
    {
        const std::lock_guard lock(mutex);
        known[key] = folder;
    }
    return folder;
}

// Element names the store can write and read back: no namespace prefix, no blanks, not starting with a
// digit. Anything else would either break the XPath lookup or write a file that no longer loads.
bool IsElementName(std::string_view name)
{
    if (name.empty())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!letter && (i == 0 || !other))
            return false;
    }
    return true;
}
} // namespace

CAppRegistry::CAppRegistry(bool allUsers, std::string_view company, std::string_view productFolder,
                           std::string_view fileName)
{
    m_folder = StoreFolder(allUsers ? CommonDataFolder() : UserDataFolder(),
                           std::string(company) + "/" + std::string(productFolder));
    m_fileName = fileName.empty() ? std::string(kDefaultFileName) : std::string(fileName);
}

CAppRegistry::~CAppRegistry()
{
    if (m_opened)
        Close();
}

std::string CAppRegistry::Path() const
{
    return m_folder + ExistingSpelling(m_folder, m_fileName);
}

bool CAppRegistry::ReadEntry(std::string_view section, std::string_view entry, std::string& text) const
{
    const std::string sectionName = ToUpperUnicode(section);
    const std::string entryName = ToUpperUnicode(entry);
    if (!IsElementName(sectionName) || !IsElementName(entryName))
        return false;
    try
    {
        const std::shared_ptr<const XmlDocument> document =
            m_holdReads ? HeldDocument() : LoadStoreFile(Path());
        if (!document)
            return false;
        // Each step the first child element of that name, as the path "./Registry/SECTION/ENTRY" finds it.
        const XmlNode root = document->Node().ChildElement(kRootName);
        const XmlNode sectionNode = root ? root.ChildElement(sectionName) : XmlNode();
        const XmlNode entryNode = sectionNode ? sectionNode.ChildElement(entryName) : XmlNode();
        if (!entryNode)
            return false;
        text = entryNode.Text();
        return true;
    }
    catch (const ComError&)
    {
        return false;
    }
}

int CAppRegistry::GetInt(std::string_view section, std::string_view entry, int defaultValue) const
{
    std::string text;
    return ReadEntry(section, entry, text) ? ParseLeadingInt(text) : defaultValue;
}

std::string CAppRegistry::GetString(std::string_view section, std::string_view entry,
                                    std::string_view defaultValue) const
{
    std::string text;
    return ReadEntry(section, entry, text) ? text : std::string(defaultValue);
}

bool CAppRegistry::GetBinary(std::string_view section, std::string_view entry,
                             std::vector<std::uint8_t>& data) const
{
    std::string text;
    return ReadEntry(section, entry, text) && ParseHexByteText(text, data);
}

bool CAppRegistry::Write(std::string_view section, std::string_view entry, const std::string& text)
{
    if (FAILED(CreateFileIfMissing()))
        return false;
    Change change{ToUpperUnicode(section), ToUpperUnicode(entry), text};
    if (!IsElementName(change.section) || !IsElementName(change.entry))
        return false;
    if (m_opened)
    {
        m_batch.push_back(std::move(change));
        return true;
    }
    return Apply({change});
}

void CAppRegistry::HoldReads()
{
    m_holdReads = true;
}

const std::shared_ptr<const XmlDocument>& CAppRegistry::HeldDocument() const
{
    if (!m_heldLoaded)
    {
        m_heldDocument = LoadStoreFile(Path());
        m_heldLoaded = true;
    }
    return m_heldDocument;
}

std::shared_ptr<const void> CAppRegistry::HeldContent() const
{
    return m_holdReads ? HeldDocument() : nullptr;
}

bool CAppRegistry::Apply(const std::vector<Change>& changes)
{
    m_heldDocument.reset();
    m_heldLoaded = false;
    // Another instance may save between our load and our save; the lock keeps it out until we are done.
    const FileLock lock(LockPath());
    if (FAILED(CreateMissingFile()))
        return false;
    try
    {
        XmlDocument doc;
        if (!doc.Load(Path()))
            return false;
        XmlNode root = doc.SelectSingleNode(std::string("./") + kRootName);
        if (!root)
            return false;
        for (const Change& change : changes)
        {
            XmlNode sectionNode = root.SelectSingleNode("./" + change.section);
            if (!sectionNode)
                sectionNode = root.AppendChild(doc.CreateElement(change.section));
            XmlNode entryNode = sectionNode.SelectSingleNode("./" + change.entry);
            if (!entryNode)
                entryNode = sectionNode.AppendChild(doc.CreateElement(change.entry));
            entryNode.SetText(change.text);
        }
        // A read-only file keeps its content, and the caller learns that the value was not stored.
        return !FileRefusesWrites() && doc.Save(Path());
    }
    catch (const ComError&)
    {
        return false;
    }
}

bool CAppRegistry::WriteInt(std::string_view section, std::string_view entry, int value)
{
    return Write(section, entry, FormatInt(value));
}

bool CAppRegistry::WriteString(std::string_view section, std::string_view entry, std::string_view text)
{
    return Write(section, entry, std::string(text));
}

bool CAppRegistry::WriteBinary(std::string_view section, std::string_view entry, const std::uint8_t* data,
                               std::size_t count)
{
    std::string text;
    BinaryToHex(data, count, text);
    return Write(section, entry, text);
}

bool CAppRegistry::Exists() const
{
    return FileExists(Path());
}

bool CAppRegistry::FileRefusesWrites() const
{
    const std::string path = Path();
    if (!FileExists(path))
        return false;
    {
        std::lock_guard lock(g_readOnlyMutex);
        if (g_readOnlyPaths.count(path))
            return true;
    }
    return ::access(path.c_str(), R_OK | W_OK) != 0;
}

bool CAppRegistry::IsReadOnly() const
{
    // Every save writes a temporary file beside the store and renames it, so a folder that takes no new
    // file makes the store read-only even when the file itself could be written.
    return FileRefusesWrites() || !FolderTakesFiles(m_folder);
}

void CAppRegistry::Open()
{
    if (FAILED(CreateFileIfMissing()))
        return;
    try
    {
        XmlDocument doc;
        if (!doc.Load(Path()))
            return;
        if (!doc.SelectSingleNode(std::string("./") + kRootName))
            return;
        m_batch.clear();
        m_opened = true;
    }
    catch (const ComError&)
    {
    }
}

bool CAppRegistry::Close()
{
    if (!m_opened)
        return true;
    m_opened = false;
    std::vector<Change> changes;
    changes.swap(m_batch);
    return Apply(changes);
}

HRESULT CAppRegistry::CreateFileIfMissing()
{
    const FileLock lock(LockPath());
    return CreateMissingFile();
}

std::string CAppRegistry::LockPath() const
{
    return m_folder + m_fileName + ".lock";
}

HRESULT CAppRegistry::CreateMissingFile()
{
    const std::string path = Path();
    if (FileExists(path))
        return S_OK;
    try
    {
        XmlDocument doc;
        doc.AppendChild(doc.CreateProcessingInstruction("xml", kDeclaration));
        doc.AppendChild(doc.CreateElement(kRootName));
        return doc.Save(path) ? S_OK : E_FAIL;
    }
    catch (const ComError& error)
    {
        return error.Error();
    }
}

void CAppRegistry::BinaryToHex(const std::uint8_t* data, std::size_t count, std::string& text)
{
    text = HexByteText(data, count);
}

void CAppRegistry::SetReadOnlyForTest(const std::string& path, bool readOnly)
{
    std::lock_guard lock(g_readOnlyMutex);
    if (readOnly)
        g_readOnlyPaths.insert(path);
    else
        g_readOnlyPaths.erase(path);
}
