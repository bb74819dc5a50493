/*
 * Derives the common, user and registry folders and the digest from one home path, so a changed
 * environment moves them all together, and makes folders on request.
 */
#include "platform/DataFolders.h"

#include "platform/NumberText.h"
#include "platform/Paths.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>

std::string DataHomeFolder()
{
    // A variable set to empty text counts as unset.
    if (const char* home = std::getenv("TOLVANE_HOME"); home && *home)
        return FolderText(home);
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return JoinPath(xdg, "tolvane/");
    const char* user = std::getenv("HOME");
    return JoinPath(user && *user ? user : "/tmp", ".local/share/tolvane/");
}

std::string CommonDataFolder() { return DataHomeFolder() + "common/"; }
std::string UserDataFolder() { return DataHomeFolder() + "user/"; }
std::string RegistryFolder() { return DataHomeFolder() + "registry/"; }

std::string DataHomeDigest()
{
    // FNV-1a: stable across runs and builds, unlike std::hash.
    std::uint64_t hash = 14695981039346656037ull;
    // Bytes are taken unsigned: a sign-extended one above 0x7F would flip the hash's upper bits
    // and change the digest.
    for (unsigned char c : DataHomeFolder())
    {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return FormatString("%016llx", static_cast<unsigned long long>(hash));
}

bool CreateFolders(std::string_view folder)
{
    std::error_code ec;
    const std::filesystem::path path{std::string(folder)};
    // The result goes unused, since it is also false for a folder that already exists.
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

std::string ProductFolder(DataRoot root, std::string_view product, bool create, bool* created)
{
    std::string folder = JoinPath(root == DataRoot::Common ? CommonDataFolder() : UserDataFolder(), product);
    folder = FolderText(folder);
    const bool ok = !create || CreateFolders(folder);
    // Without `create` this is true even when the folder is missing.
    if (created)
        *created = ok;
    return folder;
}
