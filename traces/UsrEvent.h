#pragma once

#include "traces/TraceDC.h"

#include <QFont>
#include <QString>
#include <vector>

// One user event: a time on the display's time scale with a text, shown as a marker line with an upright
// label strip.
class CUsrEvent
{
public:
    static constexpr int kStripWidth = 20;
    static constexpr int kStripAlpha = 160;
    static constexpr ColourRef kStripColour = MakeColourRef(255, 255, 150);

    CUsrEvent() = default;
    CUsrEvent(int id, double seconds, const QString& text, ColourRef colour)
        : m_nId(id), m_dTime(seconds), m_strText(text), m_colour(colour)
    {
    }

    void Set(const QString& text, ColourRef colour)
    {
        m_strText = text;
        m_colour = colour;
    }
    // Draws the marker at column x of a pane's surface below its top line, clipped to [clipFrom, clipTo);
    // `changed` receives the strip in the display's client coordinates.
    void Draw(TraceDC* dc, int x, const TraceRect& paneRect, int top, int clipFrom, int clipTo,
              TraceRect* changed, const QFont& font) const;
    // The first characters of the text followed by "..." that fit in maxWidth (at least "...").
    static QString FitText(TraceDC* dc, const QFont& font, const QString& text, int maxWidth);

    int m_nId = 0;
    double m_dTime = 0;
    QString m_strText;
    ColourRef m_colour = 0;
};

// The display's user events in the order they were added; ids count up and are never reused.
class CUsrEventList
{
public:
    int Add(double seconds, const QString& text, ColourRef colour);
    void RemoveOlderThan(double seconds);
    void RemoveAll() { m_events.clear(); }
    int GetCount() const { return static_cast<int>(m_events.size()); }
    const CUsrEvent& GetAt(int index) const { return m_events[index]; }
    const CUsrEvent* FindId(int id) const;

private:
    std::vector<CUsrEvent> m_events;
    int m_nNextId = 0;
};
