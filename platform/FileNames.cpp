/*
 * Judges, repairs and looks up file names. CheckFileName refuses a bad name and FileInFolder joins
 * only one that passed, while UsableFileName rewrites the text instead. Both ways share
 * IsRefusedInName, so they agree on which characters are bad.
 */
#include "platform/FileNames.h"

#include "platform/Paths.h"
#include "platform/TextUtil.h"

#include <algorithm>
#include <climits>
#include <filesystem>

namespace
{
bool IsRefusedInName(char c)
{
    // Without the cast, a signed char would make UTF-8 bytes from 0x80 up count as control
    // characters.
    return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}
} // namespace

static_assert(NAME_MAX == 255, "the saved-name limit assumes the usual file-name limit");

FileNameCheck CheckFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || std::any_of(name.begin(), name.end(), IsRefusedInName))
        return FileNameCheck::NotAName;
    // The temporary suffix takes 11 bytes, so a name of 244 bytes passes and one of 245 does not.
    return name.size() > kMaxSavedFileNameBytes ? FileNameCheck::TooLong : FileNameCheck::Usable;
}

bool IsUsableFileName(std::string_view name)
{
    return CheckFileName(name) == FileNameCheck::Usable;
}

std::string FileInFolder(std::string_view folder, std::string_view name)
{
    return IsUsableFileName(name) ? JoinPath(folder, name) : std::string();
}

std::string UsableFileName(std::string_view text)
{
    std::string name;
    for (const char c : text)
        name += IsRefusedInName(c) ? '_' : c;
    if (name.size() > NAME_MAX)
    {
        // Cut before a character that would be split. A character has at most three continuation bytes: more
        // are stray bytes, no character, and are cut where they stand.
        const auto byte = [&name](std::size_t at) { return static_cast<unsigned char>(name[at]); };
        std::size_t start = NAME_MAX;
        // With a two-byte character at offsets 254 and 255 of a 256-byte name, start steps back to
        // 254 and 254 bytes are kept.
        while (start > NAME_MAX - 3 && (byte(start) & 0xC0) == 0x80)
            --start;
        name.resize((byte(start) & 0xC0) == 0xC0 ? start : NAME_MAX);
    }
    if (name == "." || name == "..")
        name.assign(name.size(), '_');
    return name;
}

std::string FindNameInOtherCase(const std::string& folder, std::string_view fileName)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? std::string(".") : folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        // An exact match does not end the search, so another spelling beside it is still found.
        if (name != fileName && EqualsNoCase(name, fileName))
            return name;
    }
    return {};
}

bool FolderExists(const std::string& folder)
{
    std::error_code ec;
    // A link to a folder counts, and an error reads as false.
    return std::filesystem::is_directory(folder, ec);
}
