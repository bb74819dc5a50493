#pragma once

#include "traces/CtlTraceBase.h"
#include "traces/DrawingSurface.h"

#include <QFont>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class CUsrEventList;
class QPaintDevice;

// Settings of a new AC trace, as the display's AddACTrace receives them.
struct SACTraceArgs
{
    int m_sampleRate = 0;
    QString m_name;
    QString m_secondLine;
    ColourRef m_colour = 0;
    ColourRef m_secondColour = 0;
    float m_sensitivity = 1;
    bool m_clip = false;
    float m_zoom = 1;
    QString m_inputName;
    bool m_sweeping = true;
    double m_gridValue = 0;
    int m_offsetWindow = 0;
};

// Settings of a new linear trace.
struct SLinearTraceArgs
{
    int m_sampleRate = 0;
    QString m_name;
    QString m_unit;
    ColourRef m_colour = 0;
    ColourRef m_secondColour = 0;
    float m_upper = 1;
    float m_lower = 0;
    bool m_clip = false;
    float m_zoom = 1;
    float m_gridValue = 0;
    bool m_showNumericValues = false;
    QString m_inputName;
    bool m_sweeping = true;
};

// Settings of a new step trace.
struct SStepTraceArgs
{
    int m_sampleRate = 0;
    QString m_name;
    int m_steps = 1;
    QStringList m_labels;
    ColourRef m_colour = 0;
    bool m_showGrid = false;
    QString m_inputName;
    bool m_sweeping = true;
};

// One of the three texts of a pane's top line.
struct SPaneText
{
    QString m_text;
    TraceRect m_rect; // pane coordinates
    ColourRef m_colour = 0;
    bool m_visible = false;
    bool m_clickable = false;
};

// A vertical line of the time grid.
struct STimeGridLine
{
    int m_x = 0;
    bool m_solid = true;
    bool operator==(const STimeGridLine&) const = default;
};

// The time-grid columns of a pane in [from, to): by the minor interval when one is set, else at the
// 30-second epochs of absolute time for timebases above 30 seconds, else every half second.
std::vector<STimeGridLine> TimeGridLines(int labelWidth, int dataWidth, int timebase, int pageStart, int rate,
                                         double minorSeconds, int minorsPerMajor, int from, int to);

// One band of the multi-pane trace display: a label column, a data area in which its traces sweep from left
// to right, a top line with three texts, a time grid and the user-event markers, all drawn on an off-screen
// surface. Every drawing operation returns the rectangle that changed (display client coordinates); the pane
// never touches the window.
class CMultiPolyPane
{
public:
    static constexpr int kEpochSeconds = 30;
    static constexpr int kCursorWidth = 5;
    static constexpr int kMinTraceHeight = 10;
    static constexpr ColourRef kDefaultBackColour = MakeColourRef(247, 247, 221);
    static constexpr ColourRef kDefaultCursorColour = MakeColourRef(200, 50, 50);
    static constexpr ColourRef kDefaultGridColour = MakeColourRef(0, 192, 0);

    CMultiPolyPane(float weight, int* labelWidth, int* rate, CUsrEventList* events, bool* frozen, int index);
    ~CMultiPolyPane();
    CMultiPolyPane(const CMultiPolyPane&) = delete;
    CMultiPolyPane& operator=(const CMultiPolyPane&) = delete;

    // Geometry.
    void SetRect(const TraceRect& rect, const QPaintDevice* dc);
    const TraceRect& GetRect() const { return m_rect; }
    void OnLabelWidthChanged();
    // Shares the height below the top line by the traces' weights; rounding never takes from the traces
    // after one more than a pixel of their share.
    void LayoutTraces();
    // The least height that gives every trace at least `traceHeight` pixels (0 without traces); a trace far
    // lighter than the others is given less.
    int GetNeededHeight(int traceHeight) const;
    bool SetWeight(float weight);
    float GetWeight() const { return m_fWeight; }
    int GetIndex() const { return m_nIndex; }
    void SetIndex(int index) { m_nIndex = index; }
    int TopLineHeight() const { return m_nTopLine; }

    // Drawing.
    TraceDC* GetSurfaceDC() { return m_surface.GetDC(); }
    const QImage* GetImage() const { return m_surface.GetImage(); }
    void Redraw(bool full);
    TraceRect RedrawColumns(int from, int to);
    void RedrawBackground();
    // While deferring, the strips redrawn by AdvanceTime and AddTraceSamples are kept and drawn once:
    // a strip wholly covered by the next one is left out, since that one paints over it; anything else
    // that draws or changes what is drawn first draws the kept strip. EndDeferring draws it.
    void BeginDeferring() { m_bDeferring = true; }
    void EndDeferring();
    void DrawCursor(int x);
    void DrawTimeGrid(TraceDC* dc, int from, int to);
    void DrawTraceGrids(TraceDC* dc, int from, int to);
    void DrawTexts(TraceDC* dc, int from, int to);
    void DrawBackgroundText(TraceDC* dc, int from, int to);

    // Time.
    TraceRect AdvanceTime(int time);
    TraceRect AddTraceSamples(CCtlTraceBase* trace, const float* data, int count, int start);
    void ClearData();
    void SetTimebase(int seconds, bool now);
    void ScheduleRestart() { m_bRestartPending = true; }
    bool ApplyPendingRestart();
    void Restart();
    void ClearTraceData();

    // Traces (the pane lists them; the display owns them).
    CCtlTraceBase* CreateBlankTrace(int handle, float weight, int* gridByDivisions);
    CCtlTraceBase* CreateStepTrace(int handle, float weight, const SStepTraceArgs& args,
                                   int* gridByDivisions);
    CCtlTraceBase* CreateLinearTrace(int handle, float weight, const SLinearTraceArgs& args,
                                     int* gridByDivisions);
    CCtlTraceBase* CreateACTrace(int handle, float weight, const SACTraceArgs& args, int* gridByDivisions);
    void InsertTrace(int position, CCtlTraceBase* trace, bool now);
    int RemoveTraceByHandle(int handle);
    void MoveTrace(int from, int to);
    void OnTraceChanged(bool weightChanged);
    int HitTestTrace(int y, int* position) const;
    int IndexOfTrace(int handle) const;
    int HitTestTraceBoundary(QPoint pt) const;
    int ClampTraceBoundary(int index, int y) const;
    void MoveTraceBoundary(int index, int y);
    TraceRect AdjustOffsets(int mode);
    void UpdateOffsetFlag();
    int GetTraceCount() const { return static_cast<int>(m_traces.size()); }
    CCtlTraceBase* GetTrace(int position) const { return m_traces[position]; }
    bool IsOffsetAdjustable() const { return m_bOffsetAdjustable; }

    // Settings.
    bool ShowGrid(bool on);
    bool SetGridColour(ColourRef colour);
    void SetMinorGrid(double seconds) { m_dMinorGrid = seconds; }
    void SetMajorGrid(int minorsPerMajor) { m_nMinorsPerMajor = minorsPerMajor; }

    // Texts.
    TraceRect SetText(int field, const QString* text, ColourRef colour, bool clickable);
    TraceRect GetTextRect(int field) const;
    bool HitTestText(QPoint pt, int* field) const;
    void LayoutTexts(TraceDC* dc, int width);
    bool SetBackgroundText(const QString& text, ColourRef colour, int height);
    const SPaneText& GetText(int field) const { return m_texts[field]; }

    // Events.
    bool PrepareEventMetrics();
    double XToTime(int x) const;
    int TimeToX(double seconds, bool previousPage) const;
    double GetOldestTime();
    void DrawEventsInColumns(int from, int to);
    void DrawAllEvents();
    void DrawEvent(int id, TraceRect* changed);

    // Values the display reads and writes directly.
    int m_nTimebase = -1;
    int m_nRequestedTimebase = 10;
    ColourRef m_backColour = kDefaultBackColour;
    ColourRef m_cursorColour = kDefaultCursorColour;

    int GetLastTime() const { return m_nLastTime; }
    int GetPageStart() const { return m_nPageStart; }
    int GetCursorX() const { return m_nCursorX; }
    bool IsPageTurned() const { return m_bPageTurned; }
    bool IsRestartPending() const { return m_bRestartPending; }
    bool IsGridShown() const { return m_bGridShown; }
    ColourRef GetGridColour() const { return m_gridColour; }
    double GetMinorGrid() const { return m_dMinorGrid; }
    int GetMajorGrid() const { return m_nMinorsPerMajor; }
    const QString& GetBackgroundText() const { return m_strBackground; }
    int GetBackgroundTextHeight() const { return m_nBackgroundHeight; }
    bool HasBackgroundFont() const { return m_backgroundFont.has_value(); }
    // The lines of a separator that starts at y: highlight, face (two lines), shadow.
    static std::vector<std::pair<TraceRect, ColourRef>> GetSeparatorRects(int y, int width,
                                                                          const SystemColours& colours);

private:
    int LabelWidth() const { return *m_pLabelWidth; }
    int Rate() const { return *m_pRate; }
    bool Frozen() const { return m_pFrozen && *m_pFrozen; }
    int Width() const { return m_rect.Width(); }
    int Height() const { return m_rect.Height(); }
    int DataWidth() const { return Width() - LabelWidth(); }
    std::vector<double> TraceWeights() const;
    // Time units on one page; 0 while the pane has no usable timebase.
    long long PageUnits() const;
    int ColumnOfTime(int lastTime) const;
    TraceRect ToClient(const TraceRect& r) const;
    TraceRect DataArea() const;
    STraceLinks Links(int* gridByDivisions);
    CCtlTraceBase* Adopt(std::unique_ptr<CCtlTraceBase> trace);
    void DrawHeaderCell(TraceDC* dc);
    void DrawColumns(int from, int to);
    // Draws the kept strip unless `next` covers it.
    void FlushPendingUnlessCovered(const TraceRect& next = {});
    // The strip AddTraceSamples redraws for a block; empty when it redraws none.
    TraceRect LateBlockColumns(long long start, long long d) const;
    void DrawEventClipped(const class CUsrEvent& event, int x, int clipFrom, int clipTo, TraceRect* changed);
    const QFont& TextFont();
    const QFont& NumberFont();
    const QFont& MarkerFont();

    float m_fWeight;
    TraceRect m_rect;
    int m_nIndex;
    std::vector<CCtlTraceBase*> m_traces;
    CDrawingSurface m_surface;
    int m_nTopLine;
    int* m_pLabelWidth;
    bool m_bGridShown = false;
    ColourRef m_gridColour = kDefaultGridColour;
    int m_nEpochLength = kEpochSeconds;
    bool m_bRestartPending = false;
    int m_nLastTime = -1;
    bool m_bPageTurned = false;
    int m_nPageStart = 0;
    int* m_pRate;
    int m_nCursorX;
    SPaneText m_texts[3];
    std::optional<QFont> m_textFont;
    bool* m_pFrozen;
    std::optional<QFont> m_numberFont;
    CUsrEventList* m_pEvents;
    int m_nDataWidth = 0;
    double m_dSecondsPerPixel = 0;
    int m_nMarkerWidth = 20;
    std::optional<QFont> m_markerFont;
    QString m_strBackground;
    ColourRef m_backgroundColour = 0;
    int m_nBackgroundHeight = 0;
    std::optional<QFont> m_backgroundFont;
    double m_dMinorGrid = -1;
    int m_nMinorsPerMajor = -1;
    bool m_bOffsetAdjustable = false;
    bool m_bDeferring = false;
    TraceRect m_pending;
    // Set by ClearData: the next time starts the page.
    bool m_bPageAtNextTime = false;
};
