/*
 * Makes a file's title by cutting eight characters off the end and then the folder:
 * "conf/Night.pol.xml" becomes "Night". A path shorter than eight characters leaves the title
 * empty.
 */
#include "traces/PolyFileInfo.h"

namespace
{
constexpr std::size_t kDoubleExtensionLength = 8;
}

CPolyFileInfo::CPolyFileInfo(const std::string& path, bool compatible)
    : m_path(path), m_compatible(compatible)
{
    if (path.size() < kDoubleExtensionLength)
        return;
    m_title = path.substr(0, path.size() - kDoubleExtensionLength);
    // Names written on Windows carry "\" as the separator.
    const std::size_t folderEnd = m_title.find_last_of("/\\");
    if (folderEnd != std::string::npos)
        m_title.erase(0, folderEnd + 1);
}
