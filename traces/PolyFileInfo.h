#pragma once

#include <string>

// One trace-layout or trend-layout file of the configuration folder, with the title shown for it.
class CPolyFileInfo
{
public:
    CPolyFileInfo() = default;
    // The title is the path without its folder and its double extension (".pol.xml", ".tnd.xml").
    CPolyFileInfo(const std::string& path, bool compatible);

    std::string m_path;
    std::string m_title;
    bool m_compatible = false;
};
