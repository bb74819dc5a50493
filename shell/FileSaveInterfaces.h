#pragma once

#include "components/interfaces/Montage.h"
#include "platform/Files.h"

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

// What saving the four kinds of file needs of the document: the current names and paths, the
// configuration folder, storing a saved name, the folder scan and the broadcast.
class ISaveDocument
{
public:
    // File titles without the kind's suffix; empty while the kind has no file.
    virtual std::string GetConfigurationName() const = 0;
    virtual std::string GetTraceLayoutName() const = 0;
    virtual std::string GetTrendLayoutName() const = 0;
    virtual std::string GetObsChartName() const = 0;
    virtual std::string GetConfigurationPath() const = 0;
    virtual std::string GetTraceLayoutPath() const = 0;
    virtual std::string GetTrendLayoutPath() const = 0;
    virtual std::string GetObsChartPath() const = 0;
    // Ends with a separator; empty while there is none.
    virtual std::string GetConfigurationFolder() const = 0;
    // folder + name + the kind's suffix; unless computeOnly it becomes the current path (with the
    // kind's name broadcast).
    virtual std::string MakeConfigurationPath(const std::string& name, bool computeOnly) = 0;
    virtual std::string SetTraceLayoutName(const std::string& name, bool computeOnly) = 0;
    virtual std::string SetTrendLayoutName(const std::string& name, bool computeOnly) = 0;
    virtual std::string SetObsChartName(const std::string& name, bool computeOnly) = 0;
    // The trace layout just written from the panes becomes the document's own (nothing is redrawn: the
    // view shows it already).
    virtual void SetWrittenTraceLayout(IQvMontage* montage) = 0;
    virtual void ScanDisplayFiles(bool traceLayouts, bool trendLayouts, bool charts) = 0;
    // The names the folder holds of one display kind (CONFIG_FILE_TRACE_LAYOUT, ..._TREND_LAYOUT,
    // ..._OBS_CHART), in list order.
    virtual std::vector<std::string> GetDisplayFileNames(int kind) const = 0;
    virtual void Broadcast(int code, std::intptr_t parameter) = 0;
    virtual std::string GetDriverName() const = 0;
    virtual int GetLabelWidth() const = 0;
    // The version of a file as the document last read or wrote it; no stamp when it did neither.
    virtual FileStamp GetKnownVersion(const std::string& path) const = 0;
    virtual void SetKnownVersion(const std::string& path, const FileStamp& stamp) = 0;

protected:
    ~ISaveDocument() = default;
};

// A trace-pane bar's part in writing the trace layout.
class ITracePaneWriter
{
public:
    // A new pane object of the montage server made from the bar's settings and rows; the bar clears its
    // modified flags. Null, or a raised ComError, when it could not be made.
    virtual ComPtr<IQvTracePane> SaveToTracePane() = 0;
    // The pane's own flag or its trace rows'.
    virtual bool IsPaneModified() const = 0;
    virtual void SetPaneModified(bool modified) = 0;

protected:
    ~ITracePaneWriter() = default;
};

// The meter configuration bar's part in writing the trace layout.
class IMeterListWriter
{
public:
    virtual HRESULT FillMeterBar(IQvMeterBar* meterBar) = 0;
    virtual bool IsMeterListModified() const = 0;
    virtual void SetMeterListModified(bool modified) = 0;

protected:
    ~IMeterListWriter() = default;
};

// The trend layout editor and the observation chart template editor: each writes its whole file.
class IDisplayFileWriter
{
public:
    // True when the file was written.
    virtual bool SaveDisplayFile(const std::string& path) = 0;
    virtual bool IsDisplayFileModified() const = 0;
    virtual void SetDisplayFileModified(bool modified) = 0;

protected:
    ~IDisplayFileWriter() = default;
};

// What saving needs of the main frame: the owner of its dialogs, the bars that write the display files
// (null while a bar does not exist) and the toolbar's layout combo boxes.
class ISaveFrame
{
public:
    virtual QWidget* GetSaveOwner() = 0;
    virtual int GetTracePaneCount() = 0;
    virtual ITracePaneWriter* GetTracePaneWriter(int pane) = 0;
    virtual IMeterListWriter* GetMeterListWriter() = 0;
    virtual IDisplayFileWriter* GetTrendLayoutWriter() = 0;
    virtual IDisplayFileWriter* GetObsChartWriter() = 0;
    // Refills the combo box of a display kind (CONFIG_FILE_TRACE_LAYOUT, ..._TREND_LAYOUT, ..._OBS_CHART)
    // from the document's lists.
    virtual void RefillDisplayCombo(int kind) = 0;

protected:
    ~ISaveFrame() = default;
};
