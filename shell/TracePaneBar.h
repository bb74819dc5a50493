#pragma once

#include "shell/DockingBar.h"
#include "shell/FileSaveInterfaces.h"

class CPolyTraceCommonInfo;
class CPolygraphBar;
class ClassRegistry;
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

// The docking bar of one trace pane: a dialog bar "Pane %d" holding the pane's trace-pane form and grid
// (CPolygraphBar), which hears the document's broadcasts and writes the pane into the trace layout.
class CTracePaneBar : public CDockingBar, public ITracePaneBar, public ITracePaneWriter
{
public:
    // Montage objects come from `registry`, which must outlive the bar.
    CTracePaneBar(int paneIndex, const ClassRegistry& registry);
    ~CTracePaneBar() override;

    CPolygraphBar* Form() const { return m_form; }

    QDockWidget* Window() override { return this; }
    CToolBarNotifier* Notifier() override;
    bool CreateBar(QMainWindow* frame) override { return Create(frame, true); }
    int GetPaneIndex() const override;
    void SetPaneIndex(int index) override;
    bool IsModified() const override;
    void DropChannel(const SDragInfo& drag) override;
    CPolyTraceCommonInfo* GetRow(int row) const override;
    void MoveRow(int from, int to) override;
    void InsertRowCopy(int position, const CPolyTraceCommonInfo& row) override;
    void SetCurrentRow(int row) override;
    void DeleteCurrentRow() override;

    // ITracePaneWriter.
    ComPtr<IQvTracePane> SaveToTracePane() override;
    bool IsPaneModified() const override { return IsModified(); }
    void SetPaneModified(bool modified) override;

protected:
    bool OnCreate() override;

private:
    CPolygraphBar* m_form;
};

// The caption of pane `index` ("Pane %d" with index + 1).
std::string TracePaneCaption(int index);
// The control id a pane is created with.
constexpr int TracePaneControlId(int index)
{
    return 165 + index;
}
