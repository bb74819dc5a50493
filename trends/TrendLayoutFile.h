#pragma once

#include "platform/XmlDom.h"
#include "platform/ui/ColourRef.h"

#include <optional>

// A trend layout file (".tnd.xml"): the root element QVTREND holds the trend view's settings, then the
// GRAPHS element with one GRAPH per graph, top first. All content is element text; numbers use ".".

// The trend view's settings as the layout editor writes them.
struct STrendViewSettings
{
    bool m_gridMarkers = false;
    bool m_epochMarkers = false;
    ColourRef m_gridColour = 0;
    ColourRef m_cursorColour = 0;
    ColourRef m_epochColour = 0;
    ColourRef m_backgroundColour = 0;
    int m_labelWidth = 0; // 0: not written
};

// What a file says of them; a setting whose element the file lacks stays empty. A switch is on when its
// text, upper-cased, is "TRUE"; a colour is the leading decimal number of its text.
struct STrendViewSettingsRead
{
    std::optional<bool> m_gridMarkers;
    std::optional<bool> m_epochMarkers;
    std::optional<ColourRef> m_gridColour;
    std::optional<ColourRef> m_cursorColour;
    std::optional<ColourRef> m_epochColour;
    std::optional<ColourRef> m_backgroundColour;
};

STrendViewSettingsRead ReadTrendViewSettings(const XmlDocument& document);

// Fills an empty document with the declaration, the root QVTREND (version 1) and the settings in the
// file's order, and returns the (empty) GRAPHS element at its end for the graphs. DOM failures raise
// ComError.
XmlNode WriteTrendViewSettings(XmlDocument& document, const STrendViewSettings& settings);
