#pragma once

#include "shell/DockingBar.h"

class CPolyTraceCommonInfo;
class QDockWidget;
struct SDragInfo;

// What the main frame needs of the bar that edits one pane of the trace layout: its window, its place in
// the broadcast, its pane index (which changes when an earlier pane is removed) and the row edits that a
// drag on the trace display makes.
class ITracePaneBar
{
public:
    virtual ~ITracePaneBar() = default;

    virtual QDockWidget* Window() = 0;
    virtual CToolBarNotifier* Notifier() = 0;
    // Builds the bar's window under the frame; false when it could not be built.
    virtual bool CreateBar(QMainWindow* frame) = 0;

    virtual int GetPaneIndex() const = 0;
    virtual void SetPaneIndex(int index) = 0;
    virtual bool IsModified() const = 0;

    // An input dragged from the physical-inputs grid and dropped on this pane.
    virtual void DropChannel(const SDragInfo& drag) = 0;
    // The row, or null when the pane has no such row.
    virtual CPolyTraceCommonInfo* GetRow(int row) const = 0;
    virtual void MoveRow(int from, int to) = 0;
    virtual void InsertRowCopy(int position, const CPolyTraceCommonInfo& row) = 0;
    virtual void SetCurrentRow(int row) = 0;
    virtual void DeleteCurrentRow() = 0;
};

// A pane bar that shows its place and holds no rows: the frame's pane until the trace-row bar is built in.
class CTracePaneBar : public CDockingBar, public ITracePaneBar
{
public:
    explicit CTracePaneBar(int paneIndex);

    QDockWidget* Window() override { return this; }
    CToolBarNotifier* Notifier() override { return this; }
    bool CreateBar(QMainWindow* frame) override { return Create(frame, true); }
    int GetPaneIndex() const override { return m_paneIndex; }
    void SetPaneIndex(int index) override { m_paneIndex = index; }
    bool IsModified() const override { return CDockingBar::IsModified(); }
    void DropChannel(const SDragInfo&) override {}
    CPolyTraceCommonInfo* GetRow(int) const override { return nullptr; }
    void MoveRow(int, int) override {}
    void InsertRowCopy(int, const CPolyTraceCommonInfo&) override {}
    void SetCurrentRow(int) override {}
    void DeleteCurrentRow() override {}

private:
    int m_paneIndex;
};

// The caption of pane `index` ("Pane %d" with index + 1).
std::string TracePaneCaption(int index);
// The control id a pane is created with.
constexpr int TracePaneControlId(int index)
{
    return 165 + index;
}
