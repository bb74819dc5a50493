#pragma once

#include "grid/DragInfo.h"
#include "platform/Window.h"
#include "traces/InfoWnd.h"
#include "traces/MultiPolyPane.h"
#include "traces/UsrEvent.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

// The live trace display: up to 10 panes stacked from top to bottom, each a sweeping time display with a
// label column, and up to 500 traces spread over them, addressed by handles. It knows only what its
// operations tell it and reports user actions to its parent with WM_TRACEVIEW_NOTIFY.
class CQvMultiPolyCtrl : public QWidget, public MessageWindow
{
public:
    static constexpr int kMaxPanes = 10;
    static constexpr int kMaxHandles = 500;
    static constexpr int kMaxTraceHeights = 120;
    static constexpr int kSeparator = 4;
    static constexpr UINT_PTR kPurgeTimer = 6;
    static constexpr UINT_PTR kHoverTimer = 7;
    static constexpr unsigned kTimerIntervalMs = 1000;
    static constexpr int kPurgeEveryTicks = 30;
    static constexpr ColourRef kDefaultEventColour = MakeColourRef(128, 0, 0);

    // Mouse modes.
    enum EMouseMode
    {
        ModeIdle = 0,
        ModeOverSplitter = 1,
        ModeDragSplitter = 2,
        ModeOverPaneBoundary = 3,
        ModeDragPaneBoundary = 4,
        ModeOverTraceBoundary = 5,
        ModeDragTraceBoundary = 6,
        ModeDragTrace = 8,
        ModeOverText = 9,
    };
    // What a trace drag would do where the cursor is.
    enum EDragEffect
    {
        EffectCopy = 0,
        EffectMove = 1,
        EffectRemove = 2,
        EffectRefused = 3,
    };

    CQvMultiPolyCtrl();
    ~CQvMultiPolyCtrl() override;

    bool Create(const QRect& rect, QWidget* parent, UINT id);
    void RemoveAllTraces();
    void ClearData();

    // Traces.
    int AddBlankTrace(int pane, int position, float weight);
    int AddStepTrace(int pane, int position, int sampleRate, const QString& name, int steps,
                     const QStringList& labels, ColourRef colour, float weight, bool showGrid,
                     const QString& inputName, bool sweeping);
    int AddLinearTrace(int pane, int position, int sampleRate, const QString& name, const QString& unit,
                       ColourRef colour, ColourRef secondColour, float upper, float lower, bool clip,
                       float weight, float zoom, float gridValue, bool showNumericValues,
                       const QString& inputName, bool sweeping);
    int AddACTrace(int pane, int position, int sampleRate, const QString& name, const QString& secondLine,
                   ColourRef colour, ColourRef secondColour, float sensitivity, bool clip, float weight,
                   float zoom, const QString& inputName, bool sweeping, double gridValue, int offsetWindow);
    void UpdateStepTrace(int handle, const QString& name, ColourRef colour, float weight, bool showGrid);
    void UpdateLinearTrace(int handle, const QString& name, const QString& unit, ColourRef colour,
                           ColourRef secondColour, float upper, float lower, bool clip, float weight,
                           float zoom, float gridValue, bool showNumericValues);
    void UpdateACTrace(int handle, const QString& name, const QString& secondLine, ColourRef colour,
                       ColourRef secondColour, float sensitivity, bool clip, float weight, float zoom,
                       double gridValue, int offsetWindow);
    void RemoveTrace(int handle);
    int GetTraceType(int handle) const;
    void MoveTrace(int pane, int from, int to);
    bool GetTraceMinMax(int handle, double seconds, float* min, float* max);
    double GetTraceLastValue(int handle) const;
    void SetTraceAuxValue(int handle, int value);
    int HitTestTrace(int y, int* pane, int* position) const;
    int RebuildHandleTable();

    // Data and time.
    void AddSamples(int handle, const float* data, int count, int startTime);
    void AddDiscreteSamples(int handle, const double* pairs, int count);
    void SetCurrentTime(int time);
    // Between true and false only SetCurrentTime and AddSamples may be called: the strips they redraw are
    // drawn once at the end (a frame's blocks all redraw the same strip), to the same pixels.
    void DeferStripDrawing(bool defer);
    void SetTimeUnitRate(int unitsPerSecond) { m_nTimeUnitRate = unitsPerSecond; }
    void AdjustOffsets(int mode);
    void ToggleFreeze();
    bool IsFrozen() const { return m_bFrozen; }
    void LockUpdate(bool lock);

    // Panes.
    void SetPaneTimebase(int pane, int seconds);
    int GetPaneTimebase(int pane) const;
    void SetPaneBackColour(int pane, ColourRef colour);
    ColourRef GetPaneBackColour(int pane) const;
    void ShowPaneGrid(int pane, bool on);
    void SetPaneGridColour(int pane, ColourRef colour);
    void SetPaneCursorColour(int pane, ColourRef colour);
    void SetPaneMinorGrid(int pane, double seconds);
    void SetPaneMajorGrid(int pane, int minorsPerMajor);
    void SetPaneHeight(int pane, float weight);
    float GetPaneHeight(int pane) const;
    // The least height at which every trace of every pane gets `traceHeight` pixels at the panes' weights
    // (as far as each pane can give them, CMultiPolyPane::GetNeededHeight); never more than
    // kMaxNeededHeight.
    int GetNeededHeight(int traceHeight) const;
    static constexpr int kMaxNeededHeight = 16384;
    const float* GetPaneTraceHeights(int pane);
    void SetPaneText(int pane, int field, const QString* text, ColourRef colour, bool clickable);
    void GetLastTextClick(QPoint* point, int* pane, int* field) const;
    void SetPaneBackgroundText(int pane, const QString& text, ColourRef colour, int height);
    void RemovePane(int pane);
    bool EnsurePane(int pane, bool* created);
    void SetLabelWidth(int pixels);
    void SetGridByDivisions(int on) { m_nGridByDivisions = on; }

    // User events.
    int AddUserEvent(double seconds, const QString& text, ColourRef colour);
    void SetDefaultEventColour(ColourRef colour) { m_defaultEventColour = colour; }

    void NotifyParent(int code, LPARAM data);
    void CancelDrag();

    // The mouse handling, in client coordinates with MouseKey flags; the Qt mouse events end here.
    void OnMouseMove(unsigned flags, QPoint point);
    void OnLButtonDown(unsigned flags, QPoint point);
    void OnLButtonUp(unsigned flags, QPoint point);
    void OnLButtonDblClk(unsigned flags, QPoint point);
    void OnMouseLeave();
    LRESULT OnGridDragQuery(SDragInfo* info);
    LRESULT OnTraceDropQuery(SDragInfo* info);

    // State for the view and for tests.
    int GetPaneCount() const { return m_nPaneCount; }
    CMultiPolyPane* GetPane(int pane) const { return IsPane(pane) ? m_panes[pane].get() : nullptr; }
    int GetLabelWidth() const { return m_nLabelWidth; }
    int GetCurrentTime() const { return m_nCurrentTime; }
    int GetTraceCount() const { return static_cast<int>(m_traces.size()); }
    CCtlTraceBase* GetTrace(int handle) const;
    int HandleIndex(int handle) const { return handle >= 0 && handle < kMaxHandles ? m_handles[handle] : -1; }
    const CUsrEventList& GetUserEvents() const { return m_events; }
    CInfoWnd& GetInfoWnd() { return m_infoWnd; }
    int GetMouseMode() const { return m_nMouseMode; }
    int GetDragEffect() const { return m_nDragEffect; }
    const SDragInfo& GetPostedDrag() const { return m_postedDrag; }
    // The resize bar being tracked: its position, -1 when none.
    int GetPaneBarPosition() const { return m_nPaneBar; }
    int GetSplitterBarPosition() const { return m_nSplitterBar; }
    int GetTraceBarPosition() const { return m_nTraceBar; }
    bool IsDragImageShown() const { return m_dragImage != nullptr; }
    // The cursor shown for a mouse mode and drag effect.
    static QCursor CursorFor(int mode, int effect);

protected:
    // Marks a client rectangle for repainting; every invalidation of the display goes through here.
    virtual void InvalidateRect(const TraceRect& rect);
    void InvalidateAll();
    // The window under a screen point answers WM_TRACE_DROP_QUERY; 0 when there is none. The answering
    // window's handle is stored in `answered`.
    virtual LRESULT QueryDropTarget(QPoint screenPoint, SDragInfo* info, HWND* answered);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Leaves the menu of a right-click to the parent.
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void OnTimer(UINT_PTR id) override;

private:
    bool IsPane(int pane) const { return pane >= 0 && pane < m_nPaneCount; }
    int AllocHandle();
    template <class Make> int AddTrace(int pane, int position, Make make);
    void DeleteTraceAt(int index);
    // Lets the trace's pane re-lay out and redraw after a settings change.
    void OnTraceUpdated(CCtlTraceBase* trace, float oldWeight);
    void DeleteAllTracesAndPanes();
    void RecalcLayout(int cx, int cy);
    std::vector<double> PaneWeights() const;
    void SyncPanesWithTimebase(int pane, int seconds);
    // EnsurePane for a setter: false for an index outside 0..9; `created` says whether panes were added.
    CMultiPolyPane* PaneForSetter(int pane, bool* created);
    void InvalidatePaneOrAll(int pane, bool created);
    void PurgeOldEvents();
    void OnHoverTimer();
    // Hides the value shown and forgets the one about to be.
    void EndHover();
    void UpdateHover(QPoint point);
    void StartHover(QPoint point);

    // Mouse helpers.
    int HitTestPaneBoundary(int y) const;
    bool HitTestSplitter(int x) const;
    bool HitTestTraceBoundary(QPoint point);
    bool HitTestText(QPoint point, int* pane, int* field) const;
    void SetCursorForMode();
    void MoveBar(int& bar, int position);
    TraceRect BarRect(const int& bar) const;
    void EndPaneBoundaryDrag();
    void TrackTraceDrag(unsigned flags, QPoint point);
    bool BeginTraceDrag(QPoint point);
    void EndDragImage();
    void DropTrace();
    bool ResolveHandle(int handle, int* pane, int* position) const;

    std::array<std::unique_ptr<CMultiPolyPane>, kMaxPanes> m_panes;
    int m_nPaneCount = 0;
    std::vector<std::unique_ptr<CCtlTraceBase>> m_traces;
    std::array<short, kMaxHandles> m_handles;
    short m_nNextHandle = 0;
    int m_nLabelWidth = 100;

    int m_nMouseMode = ModeIdle;
    int m_nBoundaryPane = -1;
    int m_nPaneBar = -1;
    int m_nPaneBarLowest = -1;
    int m_nPaneBarHighest = -1;
    int m_nSplitterBar = -1;
    int m_nBoundaryTrace = -1;
    int m_nBoundaryTracePane = -1;
    int m_nTraceBar = -1;
    int m_nTextPane = -1;
    int m_nTextField = -1;
    QPoint m_ptTextClick;
    int m_nDragHandle = -1;
    int m_nDragPane = -1;
    QPoint m_ptDragStart;
    QPointer<QWidget> m_dragImage;
    int m_nDragEffect = EffectRefused;
    HWND m_dropAnswer;
    SDragInfo m_dragInfo;
    SDragInfo m_postedDrag;

    std::array<float, kMaxTraceHeights> m_traceHeights{};
    // Where the separators below the panes start, from the last layout.
    std::vector<int> m_separators;
    bool m_bPurgeTimer = false;
    int m_nTicks = 0;
    int m_nTimeUnitRate = 1;
    int m_nCurrentTime = -1;
    ColourRef m_defaultEventColour = kDefaultEventColour;
    CUsrEventList m_events;
    QString m_strNewPaneBackground;
    ColourRef m_newPaneBackgroundColour = 0;
    int m_nNewPaneBackgroundHeight = 0;
    bool m_bFrozen = false;
    bool m_bDeferring = false;
    // What the window is to repaint once the deferred strips are drawn.
    std::vector<TraceRect> m_deferredUpdates;
    bool m_bHoverTimer = false;
    QPoint m_ptHover;
    int m_nHoverHandle = -1;
    bool m_bValueShown = false;
    bool m_bTrackingLeave = false;
    CInfoWnd m_infoWnd;
    int m_nGridByDivisions = 0;
    UINT m_nId = 0;
};
