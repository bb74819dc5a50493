#include "platform/FileNames.h"

#include "platform/Paths.h"
#include "platform/TextUtil.h"

#include <climits>
#include <filesystem>

static_assert(NAME_MAX == 255, "the saved-name limit assumes the usual file-name limit");

FileNameCheck CheckFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return FileNameCheck::NotAName;
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return FileNameCheck::NotAName;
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

std::string FindNameInOtherCase(const std::string& folder, std::string_view fileName)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? std::string(".") : folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (name != fileName && EqualsNoCase(name, fileName))
            return name;
    }
    return {};
}

bool FolderExists(const std::string& folder)
{
    std::error_code ec;
    return std::filesystem::is_directory(folder, ec);
}
