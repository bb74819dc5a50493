#pragma once

#include "platform/Window.h"
#include "platform/ui/ColourRef.h"
#include "foundation/Notifiers.h"
#include "traces/PolyDocument.h"
#include "traces/PolygraphControl.h"

#include <QWidget>
#include <functional>

class ClassRegistry;
class ColourButton;
class QCheckBox;
class QComboBox;
struct SDragInfo;

// A timebase as the panes and their bars show it: "%d sec" below a minute, else "%d min".
QString TimebaseEntryText(int seconds);

// The bar of one trace pane: the pane's timebase, markers and colours, and its trace-row grid. It is the
// content of the pane's docking bar, which the main frame makes and docks in its group.
// Every edit is mirrored at once into the document as a fresh montage TracePane or Trace object (the
// pane-level edits here, the row edits in PolygraphBarMirror.cpp); the layout file is written only by
// the main frame's save, which asks each bar for its pane.
class CPolygraphBar : public QWidget, public CToolBarNotifier, public MessageWindow
{
public:
    // Turns the document of a broadcast into the services the bar uses.
    using DocumentResolver = std::function<IPolyDocument*(CNyxarDoc*)>;

    // Control ids of the bar's form.
    static constexpr int kTimebaseComboId = 1065;
    static constexpr int kGridMarkersId = 1066;
    static constexpr int kEpochMarkersId = 1067;
    static constexpr int kBackgroundColourId = 1070;
    static constexpr int kGridColourId = 1071;
    static constexpr int kEpochColourId = 1072;
    static constexpr int kCursorColourId = 1073;
    static constexpr int kApplyToDataTypeId = 1042;
    static constexpr int kGridId = 512;
    static constexpr int kInitialTimebaseIndex = 6;
    static constexpr UINT_PTR kDeferredApplyTimer = 202;
    static constexpr UINT kDeferredApplyMs = 1500;
    static constexpr unsigned kHelpTopic = 30430;

    // Default pane colours (COLORREF).
    static constexpr ColourRef kDefaultBackground = 0xDDF7F7;
    static constexpr ColourRef kDefaultGrid = 0x96DCAA;
    static constexpr ColourRef kDefaultCursor = 0x000080;
    static constexpr ColourRef kDefaultEpoch = 0x96C882;

    // Montage objects are created from `registry`, which must outlive the bar.
    CPolygraphBar(int paneIndex, const ClassRegistry& registry, DocumentResolver resolver,
                  QWidget* parent = nullptr);
    ~CPolygraphBar() override;

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override;

    int GetPaneIndex() const { return m_paneIndex; }
    // The frame renumbers the later panes when an earlier one is removed.
    void SetPaneIndex(int index) { m_paneIndex = index; }
    IPolyDocument* GetDocument() const { return m_document; }
    // A new TracePane with the pane's rows and settings; null on a montage error (modified stays).
    ComPtr<IQvTracePane> SaveToTracePane();
    bool IsModified() const { return m_modified || m_grid->IsModified(); }
    // The pane's own flag (a save that failed marks the pane modified again).
    void SetModified(bool modified) { m_modified = modified; }
    // Inserts a row at the grid's current row.
    void InsertRow() { m_grid->InsertRow(); }

    // The row edits the main frame makes for drags on the trace display.
    void SetCurrentRow(int row) { m_grid->SetCurrentRow(row); }
    void DeleteCurrentRow() { m_grid->DeleteCurrentRow(); }
    void InsertRowCopy(int row, const CPolyTraceCommonInfo& record) { m_grid->InsertRowCopy(row, record); }
    void MoveRow(int from, int to) { m_grid->MoveRow(from, to); }
    CPolyTraceCommonInfo* GetRow(int row) const { return m_grid->GetRow(row); }
    // An input dragged from a configuration grid and dropped on a trace of this pane.
    void DropChannel(const SDragInfo& drag);

    // WM_TRACEGRID_NOTIFY from the grid.
    LRESULT OnPolyGridNotify(WPARAM code, LPARAM data);
    // Gives a row that received a new input the filters on which the other rows of its data type agree.
    void AdoptDataTypeFilters(int row);

    // Pane settings.
    void ApplyPaneSettings();
    // True when every property was written; the first refused one ends the writing.
    bool WritePaneSettings(IQvTracePane* pane);
    // A failed read (but the height's) raises ComError.
    void LoadPaneSettings(IQvTracePane* pane);
    void ResetPaneSettings();
    // Applies the settings after a pause, unless the skip flag is set (which it clears).
    void ScheduleApplyPaneSettings();

    // The widgets, for the frame's layout and for tests.
    CPolygraphControl* Grid() const { return m_grid; }
    QComboBox* TimebaseCombo() const { return m_timebase; }
    QCheckBox* GridMarkersCheck() const { return m_gridMarkers; }
    QCheckBox* EpochMarkersCheck() const { return m_epochMarkers; }
    QCheckBox* ApplyToDataTypeCheck() const { return m_applyToDataType; }
    ColourButton* ColourButtonOf(int id) const;
    int GetTimebaseIndex() const { return m_timebaseIndex; }
    double GetHeightWeight() const { return m_heightWeight; }

protected:
    void OnTimer(UINT_PTR id) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildForm();
    void OnInitialiseBar();
    void OnTimebaseSelChange();
    void OnTraceLayoutLoaded();
    void OnConfigClosed();
    ComPtr<IQvTrace> NewTrace() const;
    // Writes a row into a Trace; the result is left alone, an incomplete row still goes to the document.
    void WriteRow(int row, IQvTrace* trace);
    // Reads a Trace back into a row; a montage error restores the row and answers false.
    bool ReadBack(int row, IQvTrace* trace);
    void PropagateCellChange(int row, int columnId);
    // An input took a new name: the rows that use it keep it, and the view shows them under the new name.
    void OnInputRenamed(const std::string& previous, const std::string& name);
    void OnInputSettingsChanged(const std::string& name);
    // A trace rescaled on the display (by the wheel, an arrow key or automatically) is an edit of its row.
    void OnTraceScaled(int scaledBy);

    int m_paneIndex;
    const ClassRegistry& m_registry;
    DocumentResolver m_resolver;
    CPolygraphControl* m_grid = nullptr;
    QComboBox* m_timebase = nullptr;
    QCheckBox* m_gridMarkers = nullptr;
    QCheckBox* m_epochMarkers = nullptr;
    QCheckBox* m_applyToDataType = nullptr;
    ColourButton* m_backgroundColour = nullptr;
    ColourButton* m_gridColour = nullptr;
    ColourButton* m_cursorColour = nullptr;
    ColourButton* m_epochColour = nullptr;
    IPolyDocument* m_document = nullptr;
    int m_timebaseIndex = kInitialTimebaseIndex;
    UINT_PTR m_deferredTimer = 0;
    bool m_skipNextApply = true;
    bool m_modified = false;
    double m_heightWeight = -1.0;
};
