#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CChannelList;

// True when the file is an XML document with the node ./QVTREND/GRAPHS.
bool IsTrendLayoutFile(const std::string& path);

// The least of a trend layout the document holds until the trend display exists: the file it came from,
// its channel list and the display settings the trend layout editor changes. Shared between the
// document and its readers (CNyxarDoc::GetTrendLayout hands out a new reference).
class CTrendLayout
{
public:
    explicit CTrendLayout(std::shared_ptr<CChannelList> channelList) : m_channelList(std::move(channelList)) {}

    // The label column's width when the file gives none, or none that reads as a whole number.
    static constexpr int kDefaultLabelWidth = 85;

    // True when the file is a trend layout (an XML document with ./QVTREND/GRAPHS); reads its label width.
    bool LoadFromXml(const std::string& path);
    void SetChannelList(std::shared_ptr<CChannelList> channelList) { m_channelList = std::move(channelList); }
    const std::shared_ptr<CChannelList>& GetChannelList() const { return m_channelList; }

    int m_labelWidth = 0;
    bool m_gridMarkers = false;
    std::uint32_t m_gridColour = 0;       // 0x00BBGGRR
    std::uint32_t m_cursorColour = 0;     // 0x00BBGGRR
    std::uint32_t m_backgroundColour = 0; // 0x00BBGGRR

private:
    std::shared_ptr<CChannelList> m_channelList;
};
