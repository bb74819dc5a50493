#pragma once

#include "platform/Window.h"
#include "recording/DataFrame.h"
#include "res/CommandIds.h"
#include "shell/DocumentFrame.h"
#include "shell/ViewDisplay.h"
#include "traces/TraceHelper.h"

#include <QPoint>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CChannelInfo;
class CChannelList;
class CDataThread;
class CFrameNotifier;
class CNyxarDoc;
class CRecordingConfig;
class IQvMontage;
class IQvTrace;
class IQvTracePane;
class QAction;
class QMenu;
class QPaintDevice;
class QPrinter;
class QScrollBar;

// One data frame as the view feeds it: the frame's data words as samples (word 0 is the sequence number, a
// channel's samples start at its slot) and the frame's time in blocks.
struct SViewFrame
{
    const float* words = nullptr;
    int count = 0;
    int time = 0;
    bool newStart = false;
};

// The one view of the document: fills its client area with the multi-pane trace display, keeps a list of
// display buffers per pane, builds panes and traces from the document's trace layout, follows the
// document's update hints, and feeds the display from the data thread's newest frames on its timer. What
// the user does on the display goes back to the trace-pane bars as display-change records and broadcasts.
class CNyxarView : public QWidget, public MessageWindow, public IDocumentView
{
public:
    static constexpr UINT kDisplayId = 429;
    static constexpr int kMaxPanes = 10;
    static constexpr int kMaxTraces = 100;
    static constexpr UINT_PTR kOffsetTimer = 45;
    static constexpr unsigned kOffsetDelayMs = 4000;
    static constexpr UINT_PTR kFeedTimer = 46;
    static constexpr unsigned kFeedIntervalMs = 40;
    static constexpr UINT_PTR kPacingTimer = 47;
    static constexpr unsigned kPacingIntervalMs = 50;
    // A trace whose Auto Scale box is ticked is scaled to its data once this much of it can have come in:
    // after its display trace is made (the first frames build the layout again) and after the box is ticked.
    static constexpr UINT_PTR kAutoScaleTimer = 48;
    static constexpr unsigned kAutoScaleDelayMs = 4000;
    // A paced feed idle this long starts its pace again on the next frame.
    static constexpr std::int64_t kPacingIdleMs = 15000;
    static constexpr int kNewPaneTimebase = 30;
    static constexpr ColourRef kTimebaseTextColour = MakeColourRef(0, 64, 0);
    static constexpr unsigned kHelpTopic = 30420;
    // F1 in the print dialog and the print preview.
    static constexpr unsigned kPrintHelpTopic = 30440;
    // The least height in pixels a trace is shown at; shorter panes scroll.
    static constexpr int kReadableTraceHeight = 24;
    // Commands.
    static constexpr UINT ID_TIMEBASE_FIRST = 32896;
    static constexpr UINT ID_TIMEBASE_LAST = 32910;
    static constexpr UINT ID_TRACE_UP = 32991;
    static constexpr UINT ID_TRACE_DOWN = 32992;
    static constexpr UINT ID_FREEZE_TRACES = ::ID_FREEZE_TRACES;
    static constexpr UINT ID_AUTO_SCALE = ::ID_AUTO_SCALE;
    static constexpr UINT ID_ADJUST_OFFSET = ::ID_ADJUST_OFFSET;
    static constexpr UINT ID_FILE_PRINT = ::ID_FILE_PRINT;
    static constexpr UINT ID_FILE_PRINT_DIRECT = ::ID_FILE_PRINT_DIRECT;
    static constexpr UINT ID_FILE_PRINT_PREVIEW = ::ID_FILE_PRINT_PREVIEW;

    // Without a display of its own the view makes the program's trace display.
    explicit CNyxarView(CNyxarDoc* document, QWidget* parent = nullptr,
                        std::unique_ptr<IViewDisplay> display = nullptr);
    ~CNyxarView() override;
    CNyxarView(const CNyxarView&) = delete;
    CNyxarView& operator=(const CNyxarView&) = delete;

    // Creates the display over the client area and sets its grid mode from the preference.
    void OnInitialUpdate(int gridByDivisions = 0);
    void OnUpdate(int hint, std::intptr_t argument) override;
    // The frame that applies dropped traces and inputs (CFrameNotifier::ApplyPaneEdit).
    void SetFrameNotifier(CFrameNotifier* notifier) { m_frameNotifier = notifier; }

    // --- Layout (called from OnUpdate) ---
    void RemoveAllPanes();
    bool RebuildFromMontage(IQvMontage* montage);
    void ApplyPaneSettings(int pane, IQvTracePane* tracePane);
    void AddTraceFromMontage(CTraceHelper* buffer, int pane, int row, IQvTrace* trace,
                             const CChannelList& channels, int channel);
    void UpdateTraceFromMontage(IQvTrace* trace, const CChannelList* channels, int pane, int row);
    void InsertTraceFromMontage(IQvTrace* trace, int pane, int row, const CChannelList* channels);
    void DeleteTrace(int pane, int row);
    bool EnsurePaneLists(int index);
    void RemovePaneList(int index);

    // --- Data ---
    // Feeds the frames the data thread has put in its ring since the last call; the number fed.
    int FeedLiveFrames();
    void FeedFrame(const SViewFrame& frame);
    // The discrete trace of the channel in each pane gets the samples at `time` (in data blocks).
    void FeedAsyncChannel(std::int32_t channel, const float* samples, int count, int time);
    // The first discrete trace of the channel gets the (time, value) pairs.
    void FeedDiscreteChannel(std::int32_t channel, const double* pairs, int count);
    // Paced feed: each bound buffer keeps the frame's block in its ring, which the pacing timer plays out.
    void AppendFrameToRings(const SViewFrame& frame);
    void ResetRings();
    // Paced feed: the buffers are rings played out by the pacing timer, in steps of a twentieth of a block,
    // instead of going straight to the traces. Applies to the panes built afterwards.
    void SetPacedFeed(bool paced);
    bool IsPacedFeed() const { return m_bPacedFeed; }
    // One tick of the pacing timer: plays out the pages that are due; the number played.
    int OnPacingTick();
    int GetPacingPosition() const { return m_nPacingPosition; }
    // The paced feed's clock, in milliseconds. A clock given here also takes the pacing timer's place: its
    // owner calls OnPacingTick, so the pace follows that clock alone.
    void SetTickSource(std::function<std::int64_t()> tick);
    static void ApplyTraceFilters(CTraceHelper* buffer, IQvTrace* trace, int blocksPerSecond);
    static std::string FormatTraceName(const std::string& input, const std::string& reference, int sign);
    // The paced feed's step: 23 blocks, unless the document's driver is a simulation ("SimDev" in its name),
    // whose settings "SimDevSpeed" (0 by default; set, the step stays) and "SimDevSmooth" (1 by default;
    // set, 103 blocks) of the program's "Settings" decide. Nothing here feeds paced.
    void ReadSimulationPacing();
    int GetPacingStep() const { return m_nPacingStep; }

    // --- Input and commands ---
    LRESULT OnTraceViewNotify(WPARAM code, LPARAM data);
    void OnTimebaseCommand(UINT id);
    // `ctrl`: the Ctrl key is down; `delta`: the wheel's turn, negative toward the user.
    bool OnMouseWheel(bool ctrl, int delta, QPoint screenPoint);
    void OnTraceUp();
    void OnTraceDown();
    void OnAutoScale();
    void AutoScaleTrace(int pane, int row, bool forced);
    void AutoScaleAll();
    void OnFreezeTraces();
    bool IsFreezeChecked() const;
    void OnAdjustOffset();
    // The context menu at a point of the view: Auto Scale for the trace under the point (which becomes the
    // remembered point), Freeze Traces and Adjust Offset.
    void OnContextMenu(QPoint client);
    // The commands of the view's menus.
    void OnCommand(UINT id);
    void OnKeyDown(int key);
    bool OnHelp();
    // Command state: print (57607) is always disabled.
    bool IsCommandEnabled(UINT id) const;
    // Printing shows what the user sees: the part of the trace display in the view, scaled onto one page.
    // Print (57608): the print dialog, then the page on the printer chosen there. False when the user
    // cancelled or nothing could be printed (the user is told).
    bool OnFilePrint();
    // Print preview (57609): the page in the preview window, from which it can also be printed.
    void OnFilePrintPreview();
    // Readies the printer for one page, landscape unless the user turns it, and runs the print dialog;
    // false when the user cancels.
    bool OnPreparePrinting(QPrinter& printer);
    // Draws the display onto the page of `device` (a printer's printable area, an image's whole), as wide
    // as the page and as high as that makes it, or as high as the page where that is less; false when
    // nothing could be printed.
    bool PrintTo(QPaintDevice& device);
    // The display on a landscape page of a PDF file, without a dialog.
    bool PrintToPdf(const QString& path);
    // The wheel's factor: away from the user 2.0 (1.25 with Ctrl), toward the user 0.5 (0.8 with Ctrl).
    static float WheelFactor(bool towardUser, bool ctrl);
    // The row of the pane's buffer that holds the display handle; -1 when none.
    int HitTestTraceRow(int pane, int handle) const;
    void SetRememberedPoint(QPoint client) { m_ptRemembered = client; }

    // Shows a popup menu at a screen point and gives the item chosen (null for none); tests put their own in.
    using PopupHandler = std::function<QAction*(QMenu& menu, QPoint screenPoint)>;
    void SetPopupHandler(PopupHandler handler) { m_popup = std::move(handler); }

    // State.
    IViewDisplay& Display() { return *m_display; }
    QScrollBar* ScrollBar() const { return m_scrollBar; }
    int GetPaneCount() const { return m_nPaneCount; }
    CTraceHelperList* GetPaneList(int pane) const;
    int GetLabelWidth() const { return m_nLabelWidth; }
    int GetClickedPane() const { return m_nClickedPane; }
    bool IsOffsetTimerStarted() const { return m_bOffsetTimerStarted; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void OnTimer(UINT_PTR id) override;

private:
    bool IsPane(int pane) const { return pane >= 0 && pane < m_nPaneCount; }
    struct STraceSpec;
    // What the display is given for the trace; raises ComError when the trace cannot be read.
    STraceSpec DescribeTrace(IQvTrace* trace, const CChannelList& channels, int channel) const;
    // Binds the buffer to the channel's slot in the configuration's frames (and its reference's).
    void BindBuffer(CTraceHelper* buffer, IQvTrace* trace, const CChannelList& channels, int channel,
                    float scale);
    // The channel of that id in the frames the buffers are bound to, or an asynchronous channel of the
    // configuration the data thread runs; null when neither has it.
    const CChannelInfo* FrameChannel(std::int32_t id) const;
    void SetTimebaseText(int pane, int seconds);
    // The display over the view, as tall as its traces need, and the scroll bar when that is taller.
    void PlaceDisplay();
    // Scrolls the view the least that brings the pane into sight (its top, where it is taller than the view).
    void RevealPane(int pane);
    // A height in the view as the display counts it.
    int DisplayY(QPoint client) const;
    void RefreshPaneTimebases();
    // The row of the trace at a point of the view, and its pane; -1 where there is none.
    int TraceRowAt(QPoint client, int* pane) const;
    void ScaleTraceAtPoint(QPoint screenPoint, bool towardUser, bool ctrl);
    // Any trace with an AC signal can be scaled by the command; automatic scaling takes the ticked ones.
    static bool CanAutoScale(const CTraceHelper& buffer, bool forced);
    // Starts the wait after which the traces whose Auto Scale box is ticked are scaled, when there are any.
    void ScheduleAutoScale();
    void ShowTimebaseMenu(int pane, QPoint clientPoint);
    QAction* RunPopup(QMenu& menu, QPoint screenPoint);
    void StartFeedTimer();
    // What a frame does to the paced feed before its block goes into the rings.
    void RestartPacingFor(const SViewFrame& frame);
    void RestartPacing();
    std::int64_t Tick() const;
    // One page, landscape: what every print starts from (the printer defaults of the application).
    void SetPrinterDefaults(QPrinter& printer);
    // The printer the print commands share, so that the choices made in its dialog are kept for the next.
    QPrinter& Printer();

    CNyxarDoc* m_pDoc;
    std::unique_ptr<IViewDisplay> m_display;
    QScrollBar* m_scrollBar = nullptr;
    bool m_bDisplayCreated = false;
    CFrameNotifier* m_frameNotifier = nullptr;
    std::array<std::unique_ptr<CTraceHelperList>, kMaxPanes> m_lists;
    int m_nPaneCount = 0;
    int m_nGridByDivisions = 0;
    int m_nBufferMode = 0; // plain buffers: the feed is direct
    int m_nClickedPane = -1;
    int m_nLabelWidth = 100;
    bool m_bLayoutApplied = false;
    bool m_bOffsetTimerStarted = false;
    bool m_bOffsetTimerRunning = false;
    bool m_bTimebaseRefresh = false;
    QPoint m_ptRemembered{-1, -1};
    PopupHandler m_popup;
    std::unique_ptr<QPrinter> m_printer;

    // The live feed.
    bool m_bFeedTimer = false;
    const CDataThread* m_pFeedThread = nullptr;        // whose frames the buffers are bound to
    std::shared_ptr<const SFrameLayout> m_frameLayout; // the layout of those frames; null before the first
    std::unique_ptr<CRecordingConfig> m_runningConfig; // the data thread's configuration at the last rebuild
    int m_nBlocksPerSecond = 0;
    int m_nPacingStep = 0;
    bool m_bPacedFeed = false;
    bool m_bPacingTimer = false;
    int m_nPacingPosition = -1;
    std::int64_t m_nPacingStart = 0;
    bool m_bPacingStarted = false;
    std::int64_t m_nLastFeedTick = 0;
    bool m_bFedBefore = false;
    std::function<std::int64_t()> m_tick;
    SDataFrame m_feedFrame{0}; // the frame being fed, copied out of the ring
    std::vector<float> m_frameWords;
};
