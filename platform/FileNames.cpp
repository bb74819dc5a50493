#include "platform/FileNames.h"

#include "platform/TextUtil.h"

#include <algorithm>
#include <climits>
#include <filesystem>

namespace
{
bool IsRefusedInName(char c)
{
    return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}
} // namespace

bool IsUsableFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX)
        return false;
    return std::none_of(name.begin(), name.end(), IsRefusedInName);
}

std::string UsableFileName(std::string_view text)
{
    std::string name;
    for (const char c : text)
        name += IsRefusedInName(c) ? '_' : c;
    if (name == "." || name == "..")
        name.assign(name.size(), '_');
    if (name.size() > NAME_MAX)
    {
        // Cut before a UTF-8 continuation byte would split a character.
        std::size_t end = NAME_MAX;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            --end;
        name.resize(end);
    }
    return name;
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
