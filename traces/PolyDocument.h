#pragma once

#include "components/interfaces/Montage.h"
#include "platform/WindowMessages.h"

#include <cstdint>
#include <memory>
#include <string>

class CChannelList;
class CRecordingConfig;
class CToolBarNotifier;
struct SPolyDisplayChange;

// Flags of IPolyDocument::GetRenamedInput.
constexpr int kInputSettingsChanged = 1;
constexpr int kInputRenamed = 2;

// What the trace-pane bars and their grids ask of the document and the application: the configuration
// and channel list the rows resolve against, the loaded trace layout, the display-change record, the
// operations that take mirrored edits to the view, and the broadcast. The document implements it.
class IPolyDocument
{
public:
    // The configuration snapshot; null when there is none. Not the caller's to delete.
    virtual CRecordingConfig* GetConfiguration() = 0;
    // The shared channel list, rebuilt first when out of date unless keepCurrent; null without one. A
    // holder keeps the list it got alive and unchanged after a rebuild.
    virtual std::shared_ptr<CChannelList> GetChannelList(bool keepCurrent) = 0;
    // The loaded trace layout; null when none is loaded.
    virtual ComPtr<IQvMontage> GetMontage() const = 0;
    // Its file; empty for a layout the document made itself (from the configuration) or none.
    virtual std::string GetTraceLayoutPath() const = 0;
    // What the view last changed on the trace display.
    virtual SPolyDisplayChange& GetDisplayChange() = 0;

    // Mirrored edits: the document keeps the values, tells the view and broadcasts.
    virtual void PaneChanged(int pane, IQvTracePane* tracePane) = 0;
    virtual void TraceChanged(int pane, int row, IQvTrace* trace) = 0;
    virtual void TraceInserted(int pane, int row, IQvTrace* trace) = 0;
    virtual void TraceDeleted(int pane, int row) = 0;
    virtual void TraceMoved(int pane, int row, int targetRow) = 0;

    // The input whose settings changed or that was renamed last, with its name before (for a rename);
    // answers its flag (kInputSettingsChanged: rows using it should be repainted; kInputRenamed: rows
    // using it take its new name).
    virtual int GetRenamedInput(std::string* name, std::string* previous) const = 0;
    // Calls every registered bar but the sender; returns how many were called.
    virtual int Broadcast(int code, std::intptr_t parameter, const CToolBarNotifier* sender) = 0;

    // The application's preference: trace grids as a number of divisions (else as a spacing).
    virtual bool IsGridByDivisions() const = 0;
    // The main frame's window, which removes panes on WM_DELETE_PANE; 0 when the main window is not it.
    virtual HWND GetMainFrameWindow() const = 0;

protected:
    ~IPolyDocument() = default;
};
