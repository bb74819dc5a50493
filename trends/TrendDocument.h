#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CChannelList;

// What the trend layout editor asks of the document: the channel list its graphs resolve against, the
// device family, the trend layout file the document loaded, and the operations that keep the live trend
// view in step with every edit (each one stores the change and broadcasts it). The document implements it.
class ITrendDocument
{
public:
    // The shared channel list, rebuilt first when out of date unless keepCurrent; null without one. A
    // holder keeps the list it got alive and unchanged after a rebuild.
    virtual std::shared_ptr<CChannelList> GetChannelList(bool keepCurrent) = 0;
    // True for a device of the ORYX family, the only one that computes the epoch values.
    virtual bool IsOryxDevice() const = 0;
    // The loaded trend layout's file; empty when none is loaded.
    virtual std::string GetTrendLayoutPath() const = 0;
    // The loaded trend layout's label width in pixels; 0 without one.
    virtual int GetTrendLabelWidth() const = 0;

    // One graph changed: its row and the XML text of its GRAPH element (DN_TREND_GRAPH_CHANGED).
    virtual void SetSelectedTrendGraph(int row, const std::string& graphXml) = 0;
    virtual void NotifyTrendGraphAdded(int row) = 0;
    virtual void NotifyTrendGraphRemoved(int row) = 0;
    // The view settings; nothing happens while no trend layout is loaded.
    virtual void SetTrendGridMarkers(bool on) = 0;
    virtual void SetTrendGridColour(std::uint32_t colour) = 0;
    virtual void SetTrendCursorColour(std::uint32_t colour) = 0;
    virtual void SetTrendBackgroundColour(std::uint32_t colour) = 0;

protected:
    ~ITrendDocument() = default;
};

class CToolBarNotifier;
class CTrendLayout;

// What the live trend view asks of the document: the trend layout it shows, the graph the layout editor
// changed last, the study's epoch length and title, the live data path's last trend sample, and the
// broadcast through which it reports the person's edits in the view. The document implements it.
class ITrendViewDocument
{
public:
    // The loaded trend layout, shared with the caller; null when none is loaded. The number is the view's.
    virtual std::shared_ptr<CTrendLayout> GetTrendLayout(int number) const = 0;
    // The graph the layout editor changed last: its row (-1 for none) and the XML text of its GRAPH element.
    virtual int GetSelectedTrendGraph(std::string* graphXml) const = 0;
    virtual int GetEpochLength() const = 0;
    virtual const std::string& GetStudyTitle() const = 0;
    // The last trend sample of the live data path; false when there is none.
    virtual bool GetLastTrendSample(int code, int* epoch, float* value, int* count) const = 0;
    // Calls every registered bar but the sender; returns how many were called.
    virtual int Broadcast(int code, std::intptr_t parameter, const CToolBarNotifier* sender) = 0;

protected:
    ~ITrendViewDocument() = default;
};
