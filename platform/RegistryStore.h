#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The machine's registry of named keys and typed values, kept by the program itself: one tree for the
// local machine and one for the current user, each persisted as one file below RegistryFolder().
//
// - Key and value names are compared without regard to ASCII case and keep the case they were created
//   with. A sub-key path may name several levels separated by "\" (or "/").
// - Values keep the platform's type numbers and raw data. String data (REG_SZ, REG_EXPAND_SZ) is UTF-16LE
//   with a terminating null character, as the platform stores it; SetString and StringText convert.
// - Each root holds the key "Software" from the start, as the platform's roots do.
// - Values enumerate in creation order, sub-keys in case-insensitive name order.
// - Every change is saved at once (atomically, under a lock file, so several running instances can share
//   the files); every operation first picks up a file that another instance saved. A RegistryBatch
//   groups many changes into one save.
// - A root whose file cannot be written (permissions, a malformed file that must not be overwritten, or
//   the test switch) is read-only: keys open for reading only, write access is denied.
// - Handles name their key by path, so they survive a reload; an operation on a key that was deleted
//   meanwhile gives ERROR_KEY_DELETED. The store is safe to use from several threads.

enum class RegistryRoot
{
    LocalMachine,
    CurrentUser
};

using RegStatus = long;
constexpr RegStatus ERROR_SUCCESS = 0;
constexpr RegStatus ERROR_FILE_NOT_FOUND = 2;
constexpr RegStatus ERROR_ACCESS_DENIED = 5;
constexpr RegStatus ERROR_INVALID_HANDLE = 6;
constexpr RegStatus ERROR_WRITE_FAULT = 29;
constexpr RegStatus ERROR_INVALID_PARAMETER = 87;
constexpr RegStatus ERROR_MORE_DATA = 234;
constexpr RegStatus ERROR_NO_MORE_ITEMS = 259;
constexpr RegStatus ERROR_KEY_DELETED = 1018;

constexpr std::uint32_t REG_NONE = 0;
constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t REG_EXPAND_SZ = 2;
constexpr std::uint32_t REG_BINARY = 3;
constexpr std::uint32_t REG_DWORD = 4;
constexpr std::uint32_t REG_MULTI_SZ = 7;

constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr std::uint32_t KEY_NOTIFY = 0x0010;
constexpr std::uint32_t KEY_READ = 0x20019;
constexpr std::uint32_t KEY_WRITE = 0x20006;
constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;

struct RegistryValue
{
    std::string name;
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// An open key. Move-only; closing is dropping it.
class RegistryKey
{
public:
    RegistryKey() = default;
    RegistryKey(RegistryKey&&) noexcept = default;
    RegistryKey& operator=(RegistryKey&&) noexcept = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // The root key itself, with every right the root allows.
    static RegistryKey Root(RegistryRoot root);

    bool IsOpen() const { return m_open; }
    void Close() { *this = RegistryKey(); }
    std::uint32_t Access() const { return m_access; }

    // Opens an existing key below this one (an empty path reopens this key).
    RegStatus Open(std::string_view subkey, std::uint32_t access, RegistryKey& result) const;
    // Opens the key, creating missing levels; creating needs KEY_CREATE_SUB_KEY on this handle.
    RegStatus Create(std::string_view subkey, std::uint32_t access, RegistryKey& result,
                     bool* created = nullptr) const;

    RegStatus QueryValue(std::string_view name, RegistryValue& value) const;
    RegStatus SetValue(std::string_view name, std::uint32_t type,
                       const std::vector<std::uint8_t>& data) const;
    RegStatus SetDword(std::string_view name, std::uint32_t value) const;
    RegStatus SetString(std::string_view name, std::string_view text, std::uint32_t type = REG_SZ) const;
    RegStatus DeleteValue(std::string_view name) const;

    // Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED when it has some).
    RegStatus DeleteKey(std::string_view subkey) const;
    // Deletes a key with everything below it; an empty path empties this key.
    RegStatus DeleteTree(std::string_view subkey) const;

    // ERROR_NO_MORE_ITEMS past the end.
    RegStatus EnumValue(std::size_t index, RegistryValue& value) const;
    RegStatus EnumKey(std::size_t index, std::string& name) const;

private:
    // Opens a key by its full path; the caller holds the store's lock.
    static RegStatus OpenPath(RegistryRoot root, std::vector<std::string> path, std::uint32_t access,
                              RegistryKey& result);

    RegStatus Delete(std::string_view subkey, bool tree) const;
    // ERROR_INVALID_HANDLE for a closed handle, ERROR_ACCESS_DENIED without any of the rights.
    RegStatus CheckRights(std::uint32_t rights) const;

    RegistryRoot m_root = RegistryRoot::LocalMachine;
    std::vector<std::string> m_path;
    std::uint32_t m_access = 0;
    bool m_open = false;
};

// Groups the changes of one root into one save: while a batch lives, the changes its thread makes are kept
// in memory and written once, when it is committed or ends. It holds the root's lock throughout, so other
// threads and other running instances wait for it and see all of its changes or none. Batches nest.
class RegistryBatch
{
public:
    explicit RegistryBatch(RegistryRoot root);
    // Commits what is left.
    ~RegistryBatch();
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;

    // Ends the batch: the outermost one saves the changes (ERROR_WRITE_FAULT, and the changes are
    // dropped, when that fails). Later calls give the first result.
    RegStatus Commit();

private:
    RegistryRoot m_root;
    bool m_done = false;
    RegStatus m_result = ERROR_SUCCESS;
};

// String data as the store keeps it: UTF-16LE of the text with one terminating null character.
std::vector<std::uint8_t> RegistryStringData(std::string_view utf8);
// The text of string data up to its first null character (or its end), as UTF-8.
std::string RegistryStringText(const std::vector<std::uint8_t>& data);

// Bytes as the registry's files write them: "%02x" pairs separated by one blank ("01 ab ff"; none: "").
std::string HexByteText(const std::uint8_t* data, std::size_t count);
// The reverse: a text of length L holds (L + 1) / 3 bytes, byte k in the two characters from 3k on.
// False (and `bytes` untouched) when one of those characters is not a hexadecimal digit.
bool ParseHexByteText(std::string_view text, std::vector<std::uint8_t>& bytes);

// The file that holds a root.
std::string RegistryRootFile(RegistryRoot root);

// Test switch: makes a root read-only as a user without rights on it would see it.
void SetRegistryRootReadOnly(RegistryRoot root, bool readOnly);
bool IsRegistryRootReadOnly(RegistryRoot root);
