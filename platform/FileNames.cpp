#include "platform/FileNames.h"

#include "platform/TextUtil.h"

#include <climits>
#include <filesystem>

bool IsUsableFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX)
        return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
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
