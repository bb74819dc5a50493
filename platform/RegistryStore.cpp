/*
 * Keeps a tree of keys and typed values for two roots, each in its own XML file, and gives access
 * through handles that hold a path rather than a node. An operation takes g_mutex, has Refresh
 * reload the file if it changed on disk, and looks its path up in the tree. A change also holds
 * the root's lock file from before that refresh until Save has written the tree. RegistryBatch
 * holds both locks over many changes and saves once, when the outermost batch commits.
 */
#include "platform/RegistryStore.h"

#include "platform/DataFolders.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/TextUtil.h"
#include "platform/XmlDom.h"
#include "platform/XmlDomStrict.h"
#include "platform/com/ComError.h"

#include <QString>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// File format of one root:
// <REGISTRY root="HKEY_CURRENT_USER"><KEY name="Software"><VALUE name="X" type="1">text</VALUE>
// <VALUE name="Y" type="3" hex="1">01 ab</VALUE>...<KEY name="...">...</KEY></KEY></REGISTRY>
// String values whose data is exactly the text plus its terminator are kept as text, everything else
// as hexadecimal bytes.
constexpr char kRootElement[] = "REGISTRY";
constexpr char kKeyElement[] = "KEY";
constexpr char kValueElement[] = "VALUE";
constexpr char kSoftwareKey[] = "Software";
// Keys nest at most this deep, inside the document depth every XML file of ours may have (the root and
// its values take the rest); a file nested deeper is refused like a malformed one.
constexpr std::size_t kMaxKeyDepth = kXmlMaxDepth - 4;

// Orders key names without regard to case, so "software" and "Software" are one key and
// enumeration runs in that order. is_transparent lets find take a literal or string_view without
// building a std::string first.
struct NoCaseLess
{
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return CompareNoCase(a, b) < 0; }
};

struct Node
{
    // The spelling that is shown and saved. It can differ from the map key in letter case: when a
    // file holds "App" and later "APP", the map keeps the key "App" while the node that counts is
    // named "APP".
    std::string name;
    std::vector<RegistryValue> values;
    // Held by unique_ptr so that a Node keeps its address while the map changes; ReadKeys relies
    // on this for its pending pointers.
    std::map<std::string, std::unique_ptr<Node>, NoCaseLess> keys;
};

// Tells whether a root file is still the one last read or written. Two missing files compare
// equal, since IdentityOf leaves the fields at their defaults then. A file swapped in by renaming
// shows by its inode even when size and time agree.
struct FileIdentity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct RootState
{
    // The tree counts only while this is set; clearing it makes the next Refresh rebuild the tree
    // even if the file looks unchanged.
    bool loaded = false;
    bool malformed = false;
    FileIdentity identity;
    std::unique_ptr<Node> tree = std::make_unique<Node>();
};

// Recursive, so that a batch can hold it while its own thread goes on changing keys.
std::recursive_mutex g_mutex;
using Guard = std::lock_guard<std::recursive_mutex>;
std::map<std::string, RootState> g_roots; // by file path, so a test's fresh data home starts afresh
std::array<bool, 2> g_readOnlySwitch = {false, false};

// A running batch of a root: the file lock it holds and whether it changed anything yet.
struct BatchState
{
    // Nested batches of one root count up here; only the outermost takes the file lock and saves.
    int depth = 0;
    std::unique_ptr<FileLock> fileLock;
    bool changed = false;
};
std::array<BatchState, 2> g_batches;

const char* RootName(RegistryRoot root)
{
    return root == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// The slot of a root in g_readOnlySwitch and g_batches, which have two entries each.
std::size_t RootIndex(RegistryRoot root)
{
    return root == RegistryRoot::LocalMachine ? 0 : 1;
}

FileIdentity IdentityOf(const std::string& path)
{
    FileIdentity id;
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0)
        return id;
    id.exists = true;
    id.device = info.st_dev;
    id.inode = info.st_ino;
    id.size = info.st_size;
    // Seconds and nanoseconds go into one number, 2 s and 5 ns giving 2000000005, so that two
    // writes within one second can still differ.
    id.mtimeNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return id;
}

// Takes both separators and drops empty parts, so "\Software\App\" and "Software//App" both give
// "Software" and "App". An empty path gives no parts, which means the key itself.
std::vector<std::string> SplitPath(std::string_view path)
{
    std::vector<std::string> parts;
    for (const std::string& part : Split(NormalizeSeparators(path), '/'))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// Decides by a round trip: the data is decoded to text, encoded again and must come out byte for
// byte the same. An odd byte count, a missing terminator or anything after the first zero unit
// fails it and sends the value to the hexadecimal form.
bool IsCleanString(const RegistryValue& value)
{
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ)
        return false;
    const std::string text = RegistryStringText(value.data);
    // Control characters other than tab and newline rule out the text form: XML 1.0 forbids most
    // of them, and parsers turn a carriage return into a newline.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
            return false;
    return RegistryStringData(text) == value.data;
}

// Reads the keys below `top` into `root`, level by level without recursion; false when they nest deeper
// than kMaxKeyDepth. Of two keys with one name the later one counts.
bool ReadKeys(const XmlNode& top, Node& root)
{
    struct Pending
    {
        XmlNode element;
        Node* node;
        std::size_t depth;
    };
    std::vector<Pending> pending{{top, &root, 0}};
    // Keys replaced by a later namesake are still filled in, then dropped with this.
    std::vector<std::unique_ptr<Node>> replaced;
    while (!pending.empty())
    {
        const Pending at = std::move(pending.back());
        pending.pop_back();
        Node& node = *at.node;
        for (const XmlNode& child : at.element.ChildElements())
        {
            const std::string name = child.Attribute("name");
            // A key without a name is passed over, while a value without one is kept under the
            // empty name.
            if (child.Name() == kKeyElement && !name.empty())
            {
                // `top` is at depth 0 and its keys at 1, so a key at kMaxKeyDepth is still read
                // and one below it ends the reading, with `root` filled in part.
                if (at.depth + 1 > kMaxKeyDepth)
                    return false;
                auto sub = std::make_unique<Node>();
                sub->name = name;
                // The raw pointer stays good when `sub` moves into the slot below, since only the
                // ownership moves.
                pending.push_back({child, sub.get(), at.depth + 1});
                std::unique_ptr<Node>& slot = node.keys[name];
                if (slot)
                    replaced.push_back(std::move(slot));
                slot = std::move(sub);
            }
            else if (child.Name() == kValueElement)
            {
                RegistryValue value;
                value.name = name;
                value.type = ParseLeadingUInt(child.Attribute("type"));
                if (child.Attribute("hex") == "1")
                {
                    if (!ParseHexByteText(child.Text(), value.data))
                        continue;
                }
                else
                    value.data = RegistryStringData(child.Text());
                node.values.push_back(std::move(value));
            }
        }
    }
    return true;
}

// Writes the values in the order they are held, then the keys in map order, recursing once per key
// level. ReadKeys appends values in document order, so the indices EnumValue uses survive a save
// and reload.
void WriteKey(XmlDocument& doc, XmlNode& element, const Node& node)
{
    for (const RegistryValue& value : node.values)
    {
        XmlNode item = element.AppendChild(doc.CreateElement(kValueElement));
        item.SetAttribute("name", value.name);
        item.SetAttribute("type", FormatUInt(value.type));
        if (IsCleanString(value))
            item.SetText(RegistryStringText(value.data));
        else
        {
            item.SetAttribute("hex", "1");
            item.SetText(HexByteText(value.data.data(), value.data.size()));
        }
    }
    for (const auto& [name, sub] : node.keys)
    {
        XmlNode child = element.AppendChild(doc.CreateElement(kKeyElement));
        child.SetAttribute("name", sub->name);
        WriteKey(doc, child, *sub);
    }
}

// Every root of the platform holds "Software"; programs open it without creating it.
void EnsureSoftwareKey(Node& root)
{
    // The lookup ignores case, so a file's own "SOFTWARE" is left as it is.
    if (root.keys.find(kSoftwareKey) != root.keys.end())
        return;
    auto software = std::make_unique<Node>();
    software->name = kSoftwareKey;
    root.keys.emplace(kSoftwareKey, std::move(software));
}

// Picks up the file when it changed since we last read or wrote it.
RootState& Refresh(RegistryRoot root)
{
    const std::string path = RegistryRootFile(root);
    RootState& state = g_roots[path];
    // Taken before the file is read: if the file changes during the load, the stored identity is
    // already out of date and the next call reads again.
    const FileIdentity now = IdentityOf(path);
    if (state.loaded && now == state.identity)
        return state;
    state.loaded = true;
    state.malformed = false;
    state.identity = now;
    state.tree = std::make_unique<Node>();
    EnsureSoftwareKey(*state.tree);
    // A missing file is no error but a root that holds just "Software".
    if (!now.exists)
        return state;
    XmlDocument doc;
    // White space is asked for because a string value may consist of blanks that are data.
    doc.SetPreserveWhiteSpace(true);
    const XmlNode top = doc.Load(path) ? doc.DocumentElement() : XmlNode();
    const bool read = top && top.Name() == kRootElement && ReadKeys(top, *state.tree);
    if (!read)
    {
        // Never overwritten: the root stays read-only until someone repairs or removes the file.
        const std::string why = !top || top.Name() != kRootElement
                                    ? doc.ParseError()
                                    : "keys nest deeper than " + std::to_string(kMaxKeyDepth) + " levels";
        std::fprintf(stderr, "registry file \"%s\" is not readable and is left as it is: %s\n", path.c_str(),
                     why.c_str());
        // ReadKeys may have filled part of the tree before it gave up, so a new one is started.
        state.tree = std::make_unique<Node>();
        EnsureSoftwareKey(*state.tree);
        // As the identity was stored above, the file is not parsed again until it changes on disk.
        state.malformed = true;
        return state;
    }
    EnsureSoftwareKey(*state.tree);
    return state;
}

// Expects a `state` fresh from Refresh, because it goes by the malformed flag and the identity
// found there.
bool RootIsReadOnly(RegistryRoot root, const RootState& state)
{
    if (g_readOnlySwitch[RootIndex(root)] || state.malformed)
        return true;
    const std::string path = RegistryRootFile(root);
    if (state.identity.exists)
        return ::access(path.c_str(), W_OK) != 0;
    // Without a file the folder decides. A folder that does not exist yet counts as writable,
    // since Save creates it.
    const std::string folder = RegistryFolder();
    return ::access(folder.c_str(), F_OK) == 0 && ::access(folder.c_str(), W_OK) != 0;
}

// The caller holds g_mutex and the root's file lock. The whole tree is written each time, however
// small the change.
RegStatus Save(RegistryRoot root, RootState& state)
{
    const std::string path = RegistryRootFile(root);
    bool ok = CreateFolders(RegistryFolder());
    if (ok)
    {
        try
        {
            XmlDocument doc;
            doc.AppendChild(doc.CreateProcessingInstruction("xml", "version=\"1.0\" encoding=\"utf-8\""));
            XmlNode top = doc.AppendChild(doc.CreateElement(kRootElement));
            top.SetAttribute("root", RootName(root));
            WriteKey(doc, top, *state.tree);
            ok = doc.Save(path);
        }
        catch (const ComError&)
        {
            // An error thrown while building the document ends like a failed write, so callers see
            // one status for both.
            ok = false;
        }
    }
    if (!ok)
    {
        // Drop the change we could not keep: the next operation reads the file again.
        state.loaded = false;
        return ERROR_WRITE_FAULT;
    }
    // Our own write must not look like a foreign one; with the old identity the next Refresh would
    // read the file back.
    state.identity = IdentityOf(path);
    return ERROR_SUCCESS;
}

// Serialises changes between running instances: held from reading the file to saving it.
std::unique_ptr<FileLock> LockRootFile(RegistryRoot root)
{
    // The folder has to exist before a lock file can be made in it. The lock is on a separate
    // ".lock" file, so it holds whether or not saving replaces the root file itself.
    CreateFolders(RegistryFolder());
    return std::make_unique<FileLock>(RegistryRootFile(root) + ".lock");
}

// Walks down from `node` without regard to case; an empty path gives `node` itself. The result
// belongs to the tree and dies when Refresh rebuilds it, so callers use it only under g_mutex.
Node* Find(Node* node, const std::vector<std::string>& path)
{
    for (const std::string& part : path)
    {
        auto it = node->keys.find(part);
        if (it == node->keys.end())
            return nullptr;
        node = it->second.get();
    }
    return node;
}

// Gives the first match or null. The pointer is void once a value is added to or erased from the
// node.
RegistryValue* FindValue(Node& node, std::string_view name)
{
    for (RegistryValue& value : node.values)
        if (EqualsNoCase(value.name, name))
            return &value;
    return nullptr;
}

constexpr std::uint32_t kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
} // namespace

// ---- RegistryKey ---------------------------------------------------------------------------------------

namespace
{
// Runs `work` on the key a handle names, under the lock; for a change, saves afterwards.
struct KeyAccess
{
    static RegStatus Read(RegistryRoot root, const std::vector<std::string>& path,
                          const std::function<RegStatus(Node&)>& work)
    {
        // The lock covers `work` as well, which therefore has to copy out what it needs: the node
        // may be gone once this returns.
        Guard lock(g_mutex);
        RootState& state = Refresh(root);
        Node* node = Find(state.tree.get(), path);
        return node ? work(*node) : ERROR_KEY_DELETED;
    }

    // When `work` fails or leaves `changed` false, its status comes back and nothing is saved. So
    // `work` must not alter the tree and then fail or stay silent about it, or the alteration
    // would stay in memory unsaved.
    static RegStatus Change(RegistryRoot root, const std::vector<std::string>& path,
                            const std::function<RegStatus(Node&, bool& changed)>& work)
    {
        Guard lock(g_mutex);
        // A batch of this thread holds the file lock already (another thread's batch holds g_mutex).
        BatchState& batch = g_batches[RootIndex(root)];
        // Taken before Refresh, so the change builds on the newest file and no other instance
        // saves in between. Being declared after `lock`, it is also let go first.
        const std::unique_ptr<FileLock> fileLock = batch.depth > 0 ? nullptr : LockRootFile(root);
        RootState& state = Refresh(root);
        if (RootIsReadOnly(root, state))
            return ERROR_ACCESS_DENIED;
        Node* node = Find(state.tree.get(), path);
        if (!node)
            return ERROR_KEY_DELETED;
        bool changed = false;
        const RegStatus status = work(*node, changed);
        if (status != ERROR_SUCCESS || !changed)
            return status;
        if (batch.depth > 0)
        {
            // The change stays in memory, where later operations of the batch see it, until the
            // outermost Commit saves it.
            batch.changed = true;
            return ERROR_SUCCESS;
        }
        return Save(root, state);
    }
};
} // namespace

RegistryKey RegistryKey::Root(RegistryRoot root)
{
    RegistryKey key;
    key.m_root = root;
    key.m_open = true;
    Guard lock(g_mutex);
    const RootState& state = Refresh(root);
    // These are the rights at this moment; if the root turns read-only later, Change still refuses
    // to write.
    key.m_access = RootIsReadOnly(root, state) ? KEY_READ : KEY_ALL_ACCESS;
    return key;
}

RegStatus RegistryKey::OpenPath(RegistryRoot root, std::vector<std::string> path, std::uint32_t access,
                                RegistryKey& result)
{
    // The caller holds g_mutex, which keeps `state` valid through the checks. A missing key is
    // reported ahead of missing rights.
    const RootState& state = Refresh(root);
    if (!Find(state.tree.get(), path))
        return ERROR_FILE_NOT_FOUND;
    if ((access & kWriteRights) && RootIsReadOnly(root, state))
        return ERROR_ACCESS_DENIED;
    // `root`, `path` and `access` are copies, so `result` may be the very handle the call was made
    // on.
    result = RegistryKey();
    result.m_root = root;
    result.m_path = std::move(path);
    result.m_access = access;
    result.m_open = true;
    return ERROR_SUCCESS;
}

RegStatus RegistryKey::Open(std::string_view subkey, std::uint32_t access, RegistryKey& result) const
{
    if (!m_open)
        return ERROR_INVALID_HANDLE;
    Guard lock(g_mutex);
    // The handle's own key may have been deleted since it was opened. That is told apart from a
    // missing subkey, which OpenPath reports as not found.
    if (!Find(Refresh(m_root).tree.get(), m_path))
        return ERROR_KEY_DELETED;
    std::vector<std::string> path = m_path;
    for (std::string& part : SplitPath(subkey))
        path.push_back(std::move(part));
    return OpenPath(m_root, std::move(path), access, result);
}

RegStatus RegistryKey::Create(std::string_view subkey, std::uint32_t access, RegistryKey& result,
                              bool* created) const
{
    if (!m_open)
        return ERROR_INVALID_HANDLE;
    if (created)
        *created = false;
    const std::vector<std::string> parts = SplitPath(subkey);
    std::vector<std::string> path = m_path;
    path.insert(path.end(), parts.begin(), parts.end());
    {
        Guard lock(g_mutex);
        // Comes before the check of m_access because opening a key that exists needs no right to
        // create.
        if (Find(Refresh(m_root).tree.get(), path))
            return OpenPath(m_root, path, access, result);
    }
    if (!(m_access & KEY_CREATE_SUB_KEY))
        return ERROR_ACCESS_DENIED;
    bool made = false;
    const RegStatus status = KeyAccess::Change(m_root, m_path,
                                               [&](Node& node, bool& changed)
                                               {
                                                   // The lock was let go after the lookup above, so
                                                   // another thread or instance may have made some
                                                   // parts by now. Each part is looked up again, and
                                                   // `made` tells only of what this call added: for
                                                   // "A\B" with "A" present, just "B" is created.
                                                   Node* at = &node;
                                                   for (const std::string& part : parts)
                                                   {
                                                       auto it = at->keys.find(part);
                                                       if (it == at->keys.end())
                                                       {
                                                           auto sub = std::make_unique<Node>();
                                                           sub->name = part;
                                                           it = at->keys.emplace(part, std::move(sub)).first;
                                                           changed = made = true;
                                                       }
                                                       at = it->second.get();
                                                   }
                                                   return ERROR_SUCCESS;
                                               });
    if (status != ERROR_SUCCESS)
        return status;
    if (created)
        *created = made;
    Guard lock(g_mutex);
    // The key can be deleted again before this lock is taken; OpenPath then reports it as not
    // found.
    return OpenPath(m_root, path, access, result);
}

RegStatus RegistryKey::QueryValue(std::string_view name, RegistryValue& value) const
{
    if (const RegStatus status = CheckRights(KEY_QUERY_VALUE); status != ERROR_SUCCESS)
        return status;
    return KeyAccess::Read(m_root, m_path,
                           [&](Node& node)
                           {
                               const RegistryValue* found = FindValue(node, name);
                               if (!found)
                                   return ERROR_FILE_NOT_FOUND;
                               value = *found;
                               return ERROR_SUCCESS;
                           });
}

RegStatus RegistryKey::SetValue(std::string_view name, std::uint32_t type,
                                const std::vector<std::uint8_t>& data) const
{
    if (const RegStatus status = CheckRights(KEY_SET_VALUE); status != ERROR_SUCCESS)
        return status;
    return KeyAccess::Change(m_root, m_path,
                             [&](Node& node, bool& changed)
                             {
                                 RegistryValue* value = FindValue(node, name);
                                 if (!value)
                                 {
                                     node.values.push_back(RegistryValue{std::string(name), type, {}});
                                     // Fetched after push_back, which may move the values to new
                                     // memory. A value that exists keeps its first spelling,
                                     // whatever case `name` has.
                                     value = &node.values.back();
                                 }
                                 value->type = type;
                                 value->data = data;
                                 // Set even when type and data equal the old ones, so a successful
                                 // call outside a batch writes the file.
                                 changed = true;
                                 return ERROR_SUCCESS;
                             });
}

RegStatus RegistryKey::SetDword(std::string_view name, std::uint32_t value) const
{
    std::vector<std::uint8_t> data(4);
    // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
    for (std::size_t i = 0; i < 4; ++i)
        data[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return SetValue(name, REG_DWORD, data);
}

RegStatus RegistryKey::SetString(std::string_view name, std::string_view text, std::uint32_t type) const
{
    return SetValue(name, type, RegistryStringData(text));
}

RegStatus RegistryKey::DeleteValue(std::string_view name) const
{
    if (const RegStatus status = CheckRights(KEY_SET_VALUE); status != ERROR_SUCCESS)
        return status;
    return KeyAccess::Change(m_root, m_path,
                             [&](Node& node, bool& changed)
                             {
                                 for (auto it = node.values.begin(); it != node.values.end(); ++it)
                                     if (EqualsNoCase(it->name, name))
                                     {
                                         // Erasing makes `it` invalid, so the loop is left at
                                         // once.
                                         node.values.erase(it);
                                         changed = true;
                                         return ERROR_SUCCESS;
                                     }
                                 return ERROR_FILE_NOT_FOUND;
                             });
}

namespace
{
RegStatus RemoveKey(Node& parent, const std::vector<std::string>& parts, bool tree, bool& changed)
{
    if (parts.empty())
    {
        // An empty path means the handle's own key. It cannot be removed this way; a tree deletion
        // empties it and leaves the key standing, and counts as a change only if there was
        // something to clear.
        if (!tree)
            return ERROR_INVALID_PARAMETER;
        changed = !parent.values.empty() || !parent.keys.empty();
        parent.values.clear();
        parent.keys.clear();
        return ERROR_SUCCESS;
    }
    // Finds the parent of the last part, since the entry has to be erased from the parent's map:
    // for "A\B\C" that is "A\B".
    Node* holder = Find(&parent, std::vector<std::string>(parts.begin(), parts.end() - 1));
    auto it = holder ? holder->keys.find(parts.back()) : decltype(parent.keys.end()){};
    // `holder` is tested first because `it` is a mere placeholder without one and must not be
    // compared.
    if (!holder || it == holder->keys.end())
        return ERROR_FILE_NOT_FOUND;
    // Without `tree` a key that still has subkeys is refused; its values alone do not stop the
    // deletion.
    if (!tree && !it->second->keys.empty())
        return ERROR_ACCESS_DENIED;
    holder->keys.erase(it);
    changed = true;
    return ERROR_SUCCESS;
}
} // namespace

RegStatus RegistryKey::DeleteKey(std::string_view subkey) const
{
    return Delete(subkey, false);
}

RegStatus RegistryKey::DeleteTree(std::string_view subkey) const
{
    return Delete(subkey, true);
}

RegStatus RegistryKey::Delete(std::string_view subkey, bool tree) const
{
    if (const RegStatus status = CheckRights(kWriteRights); status != ERROR_SUCCESS)
        return status;
    const std::vector<std::string> parts = SplitPath(subkey);
    return KeyAccess::Change(
        m_root, m_path, [&](Node& node, bool& changed) { return RemoveKey(node, parts, tree, changed); });
}

RegStatus RegistryKey::CheckRights(std::uint32_t rights) const
{
    if (!m_open)
        return ERROR_INVALID_HANDLE;
    // One of the asked bits is enough: Delete passes kWriteRights and is content with either of
    // the two rights in it.
    return (m_access & rights) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

RegStatus RegistryKey::EnumValue(std::size_t index, RegistryValue& value) const
{
    if (const RegStatus status = CheckRights(KEY_QUERY_VALUE); status != ERROR_SUCCESS)
        return status;
    return KeyAccess::Read(m_root, m_path,
                           [&](Node& node)
                           {
                               // The index is a position in the present list, so deleting a value
                               // moves the later ones down by one. A caller that deletes while
                               // enumerating has to allow for that.
                               if (index >= node.values.size())
                                   return ERROR_NO_MORE_ITEMS;
                               value = node.values[index];
                               return ERROR_SUCCESS;
                           });
}

RegStatus RegistryKey::EnumKey(std::size_t index, std::string& name) const
{
    if (const RegStatus status = CheckRights(KEY_ENUMERATE_SUB_KEYS); status != ERROR_SUCCESS)
        return status;
    return KeyAccess::Read(
        m_root, m_path,
        [&](Node& node)
        {
            if (index >= node.keys.size())
                return ERROR_NO_MORE_ITEMS;
            // Steps through the map from its start, so the cost grows with the index, and a key
            // added or deleted in between shifts the positions after it. The node's own spelling
            // is returned.
            name = std::next(node.keys.begin(), static_cast<std::ptrdiff_t>(index))->second->name;
            return ERROR_SUCCESS;
        });
}

// ---- RegistryBatch -------------------------------------------------------------------------------------

RegistryBatch::RegistryBatch(RegistryRoot root) : m_root(root)
{
    // Held until Commit: other threads wait for the whole batch.
    g_mutex.lock();
    BatchState& batch = g_batches[RootIndex(root)];
    // Only the outermost batch takes the file lock, and it does so after g_mutex, the same order
    // as in KeyAccess::Change; the opposite order could deadlock two threads.
    if (batch.depth++ == 0)
    {
        batch.fileLock = LockRootFile(root);
        batch.changed = false;
    }
}

RegistryBatch::~RegistryBatch()
{
    Commit();
}

RegStatus RegistryBatch::Commit()
{
    // The destructor commits too, so a second call must neither lower the depth nor unlock again;
    // it repeats the first result.
    if (m_done)
        return m_result;
    m_done = true;
    BatchState& batch = g_batches[RootIndex(m_root)];
    // An inner batch only lowers the count, so the outcome of saving is known to the outermost one
    // alone.
    if (--batch.depth == 0)
    {
        if (batch.changed)
        {
            // Takes the state straight from memory: a Refresh here could reload the file and lose
            // the unsaved changes of the batch.
            RootState& state = g_roots[RegistryRootFile(m_root)];
            m_result = Save(m_root, state);
        }
        batch.changed = false;
        // Let go only after Save, and before g_mutex, so that the next thread does not find the
        // file lock still held.
        batch.fileLock.reset();
    }
    // Matches the lock in the constructor. A recursive mutex must be unlocked by the thread that
    // locked it, so a batch has to end on the thread that began it.
    g_mutex.unlock();
    return m_result;
}

// ---- Free functions ------------------------------------------------------------------------------------

std::vector<std::uint8_t> RegistryStringData(std::string_view utf8)
{
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::vector<std::uint8_t> data;
    data.reserve(static_cast<std::size_t>(text.size() + 1) * 2);
    // Each UTF-16 unit goes in low byte first, followed by a zero unit: "Hi" becomes 48 00 69 00
    // 00 00, and an empty text just 00 00.
    for (const QChar c : text)
    {
        data.push_back(static_cast<std::uint8_t>(c.unicode() & 0xFF));
        data.push_back(static_cast<std::uint8_t>(c.unicode() >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

std::string RegistryStringText(const std::vector<std::uint8_t>& data)
{
    std::u16string units;
    // Reads whole units only, so an odd last byte is ignored. It stops at the first zero unit or
    // at the end, which lets data without a terminator read as well.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
    {
        const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    const QByteArray bytes = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string HexByteText(const std::uint8_t* data, std::size_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i)
    {
        if (i > 0)
            text += ' ';
        // The high half of the byte comes first: the bytes 0x01 and 0xAB give "01 ab".
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0xF];
    }
    return text;
}

bool ParseHexByteText(std::string_view text, std::vector<std::uint8_t>& bytes)
{
    const auto digit = HexDigitValue;
    // n bytes take 3n - 1 characters, so "01 ab" with 5 gives (5 + 1) / 3 = 2. Rounding down keeps
    // the last index used, 3n - 2, inside the text.
    std::vector<std::uint8_t> result((text.size() + 1) / 3);
    for (std::size_t k = 0; k < result.size(); ++k)
    {
        const int high = digit(text[3 * k]);
        const int low = digit(text[3 * k + 1]);
        if (high < 0 || low < 0)
            return false;
        result[k] = static_cast<std::uint8_t>(high * 16 + low);
    }
    // Handed over only when all digits were good, so `bytes` is unchanged after a failure.
    bytes = std::move(result);
    return true;
}

std::string RegistryRootFile(RegistryRoot root)
{
    // The name is appended directly, so RegistryFolder must end in a separator. The path is worked
    // out on each call and also serves as the key of g_roots.
    return RegistryFolder() + RootName(root) + ".xml";
}

void SetRegistryRootReadOnly(RegistryRoot root, bool readOnly)
{
    Guard lock(g_mutex);
    // Held in memory only. It also binds handles that are already open, because Change asks
    // RootIsReadOnly each time.
    g_readOnlySwitch[RootIndex(root)] = readOnly;
}

bool IsRegistryRootReadOnly(RegistryRoot root)
{
    Guard lock(g_mutex);
    // Refreshes first, so a file that has just been repaired, removed or damaged is judged as it
    // is now.
    return RootIsReadOnly(root, Refresh(root));
}
