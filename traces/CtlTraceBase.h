#pragma once

#include "traces/TraceDC.h"

#include <QString>

// Values a trace reads from its pane and display at every use; a missing link reads as 0.
struct STraceLinks
{
    int* m_pageStart = nullptr; // written back by a trace that is not sweeping
    const int* m_lastTime = nullptr;
    const int* m_timeUnitRate = nullptr;
    const int* m_cursorX = nullptr;
    const int* m_gridByDivisions = nullptr;
};

// One row of a trace pane: the blank trace, which shows only its raised label panel, and the base of every
// trace kind.
class CCtlTraceBase
{
public:
    CCtlTraceBase(int handle, float sizeWeight, const STraceLinks& links, bool sweeping,
                  const QString& inputName);
    virtual ~CCtlTraceBase() = default;
    CCtlTraceBase(const CCtlTraceBase&) = delete;
    CCtlTraceBase& operator=(const CCtlTraceBase&) = delete;

    virtual void SetRect(const TraceRect& rect);
    virtual void Draw(TraceDC* dc, const TraceRect& columns);
    virtual void AddSamples(const float* samples, int count, int startTime);
    virtual void SetTimebase(int seconds);
    virtual void SetLabelWidth(int pixels);
    virtual void ClearData();
    virtual int GetSampleRate() const;
    virtual int GetTraceType() const;
    virtual void SetAuxValue(int value);
    virtual void DrawGrid(TraceDC* dc, int fromX, int toX);
    virtual bool AddDiscreteSamples(const double* pairs, int count, TraceDC* dc, int* fromX, int* toX);
    virtual bool IsDiscrete() const;
    virtual bool GetMinMax(int seconds, float* min, float* max);
    virtual void DrawInto(TraceDC* dc, int left, int top, int right, int bottom);
    virtual QString GetValueText() const;
    virtual double GetLastValue() const;
    virtual void AdjustOffset();
    virtual bool CanAdjustOffset() const;

    const TraceRect& GetRect() const { return m_rect; }
    int GetHandle() const { return m_handle; }
    float GetSizeWeight() const { return m_sizeWeight; }
    void SetSizeWeight(float weight) { m_sizeWeight = weight; }
    int GetTimebase() const { return m_timebase; }
    int GetLabelWidth() const { return m_labelWidth; }
    int GetPaneIndex() const { return m_paneIndex; }
    void SetPaneIndex(int index) { m_paneIndex = index; }
    const QString& GetInputName() const { return m_inputName; }
    bool IsSweeping() const { return m_sweeping; }

    // The five label panel rectangles: face, highlight left and top edges, shadow right and bottom edges.
    struct SLabelPanel
    {
        TraceRect m_face;
        TraceRect m_highlightLeft;
        TraceRect m_highlightTop;
        TraceRect m_shadowRight;
        TraceRect m_shadowBottom;
    };
    const SLabelPanel& GetLabelPanel() const { return m_panel; }
    // The raised panel and the border line between label column and data area.
    void DrawLabelPanel(TraceDC& dc) const;
    // Where label texts may go: the label column left of the border, one pixel in from every side.
    TraceRect LabelTextRect() const;

protected:
    // Re-derives whatever a kind keeps of its rectangle; called by DrawInto around the foreign rectangle.
    virtual void LayoutForRect();
    void LayoutLabelPanel();

public:
    int PageStart() const { return Read(m_links.m_pageStart); }
    int LastTime() const { return Read(m_links.m_lastTime); }
    // Time units per second; a rate below 1 is taken as 1 so that no time conversion divides by zero.
    int UnitRate() const;
    int CursorX() const { return Read(m_links.m_cursorX); }
    bool GridByDivisions() const { return Read(m_links.m_gridByDivisions) != 0; }

    int Width() const { return m_rect.Width(); }
    int Height() const { return m_rect.Height(); }
    int DataLeft() const { return m_rect.left + m_labelWidth; }
    int DataWidth() const { return m_rect.Width() - m_labelWidth; }

protected:
    TraceRect m_rect;
    int m_handle;
    float m_sizeWeight;
    int m_timebase = 30;
    int m_labelWidth = 100;
    int m_paneIndex = 0;
    QString m_inputName;
    SLabelPanel m_panel;
    bool m_sweeping;
    STraceLinks m_links;
    TraceRect m_savedRect;

private:
    static int Read(const int* link) { return link ? *link : 0; }
};

// Name, second label line and colours of a data trace.
struct STraceStyle
{
    QString m_name;
    QString m_secondLine;
    ColourRef m_colour = 0;
    ColourRef m_secondColour = 0;
};

// Value to row of a data trace: trunc((value + y offset) x y scale + y centre).
struct SValueScale
{
    double m_yCentre = 0;
    double m_yScale = 0;
    double m_yOffset = 0;

    int ValueToY(double value) const;
};

// The grey of grid lines of every trace kind.
inline constexpr ColourRef kTraceGridColour = MakeColourRef(200, 200, 200);

// Grid lines from x `fromX` to `toX` (limited to the trace's data area) at the rows trunc(v) for
// v = first, first + step, ... while v <= last; nothing when the step is below two pixels.
void DrawGridRows(TraceDC& dc, const CCtlTraceBase& trace, int fromX, int toX, double first, double step,
                  double last);
// One grid line across the data area part from..to.
void DrawGridLine(TraceDC& dc, const CCtlTraceBase& trace, int fromX, int toX, int y);
