/*
 * Translates the view settings of a trend layout between XML elements and plain structs. Reading
 * looks up each element by its own path, so element order does not matter and a missing setting
 * leaves the others intact. Writing appends the elements in a fixed order and hands back the last
 * one, GRAPHS, for the caller to fill.
 */
#include "trends/TrendLayoutFile.h"

#include "platform/NumberText.h"
#include "platform/TextUtil.h"

namespace
{
std::optional<bool> ReadSwitch(const XmlDocument& document, std::string_view path)
{
    const XmlNode node = document.SelectSingleNode(path);
    // Empty rather than false, so that the caller can tell a setting that was not stored from a
    // stored FALSE.
    if (node.IsNull())
        return std::nullopt;
    // "true" reads as on; "1" or an empty element reads as off.
    return ToUpper(node.Text()) == "TRUE";
}

std::optional<ColourRef> ReadColour(const XmlDocument& document, std::string_view path)
{
    const XmlNode node = document.SelectSingleNode(path);
    if (node.IsNull())
        return std::nullopt;
    return ParseLeadingInt(node.Text());
}

const char* SwitchText(bool on)
{
    return on ? "TRUE" : "FALSE";
}
} // namespace

STrendViewSettingsRead ReadTrendViewSettings(const XmlDocument& document)
{
    STrendViewSettingsRead read;
    read.m_gridMarkers = ReadSwitch(document, "./QVTREND/GRID");
    read.m_epochMarkers = ReadSwitch(document, "./QVTREND/EPOCHMARKERS");
    read.m_backgroundColour = ReadColour(document, "./QVTREND/BACKGROUNDCOLOUR");
    read.m_gridColour = ReadColour(document, "./QVTREND/GRIDCOLOUR");
    read.m_cursorColour = ReadColour(document, "./QVTREND/CURSORCOLOUR");
    read.m_epochColour = ReadColour(document, "./QVTREND/EPOCHCOLOUR");
    return read;
}

XmlNode WriteTrendViewSettings(XmlDocument& document, const STrendViewSettings& settings)
{
    document.AppendChild(document.CreateProcessingInstruction("xml", "version=\"1.0\" encoding=\"utf-8\""));
    XmlNode root = document.AppendChild(document.CreateElement("QVTREND"));
    root.SetAttribute("version", "1");
    root.AppendTextElement("GRID", SwitchText(settings.m_gridMarkers));
    root.AppendTextElement("EPOCHMARKERS", SwitchText(settings.m_epochMarkers));
    // Colours go out in decimal, the form ReadColour parses: 0xA0A0A0 is written as 10526880.
    root.AppendTextElement("GRIDCOLOUR", FormatInt(settings.m_gridColour));
    root.AppendTextElement("CURSORCOLOUR", FormatInt(settings.m_cursorColour));
    root.AppendTextElement("EPOCHCOLOUR", FormatInt(settings.m_epochColour));
    root.AppendTextElement("BACKGROUNDCOLOUR", FormatInt(settings.m_backgroundColour));
    if (settings.m_labelWidth != 0)
        root.AppendTextElement("LABELWIDTH", FormatInt(settings.m_labelWidth));
    return root.AppendElement("GRAPHS");
}
