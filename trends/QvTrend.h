#pragma once

#include "components/interfaces/TrendControl.h"
#include "platform/com/ControlHost.h"
#include "platform/com/Variant.h"

#include <QRect>
#include <cstdint>
#include <string>

class ClassRegistry;
class QWidget;

// The live trend bar's hold on the trend control (components/interfaces/TrendControl.h): each operation is
// one dispatch call with a fixed dispatch id and argument types. Without a control every call does nothing
// and the add operations answer -1, so that the bar's handles stay consistent; a call the control fails
// raises ComError.
class CQvTrend : public CControlWnd
{
public:
    static constexpr int kControlId = 1000;

    static CLSID GetClsid() { return CLSID_TrendControl; }
    // Creates the control as a visible child of `parent` in `rect`; false when the class is not registered.
    bool Create(const ClassRegistry& registry, QWidget* parent, const QRect& rect, int id = kControlId);

    std::int32_t AddStepGraph(std::int32_t position, std::int32_t rate, const std::string& name, std::int32_t steps,
                              const Variant& colours, const Variant& labels, float size, float grid);
    std::int32_t AppendValues(std::int32_t handle, const float* values, std::int32_t count);
    std::int32_t AddLineGraph(std::int32_t position, std::int32_t rate, const std::string& name, float lower,
                              float upper, const std::string& unit, bool clip, std::uint32_t colour, float size,
                              float grid);
    void SetTimeSpan(std::int32_t seconds);
    std::int32_t AddEventGraph(std::int32_t position, const std::string& name, std::uint32_t colour, float size);
    std::int32_t AddHypnogramGraph(std::int32_t position, const std::string& name, std::int32_t rate, float size,
                                   std::int32_t ageClass, std::int32_t staging, std::int32_t displayMode);
    std::int32_t AddSpectrumGraph(std::int32_t position, const std::string& name, std::int32_t rate, float size);
    void RemoveGraph(std::int32_t handle);
    void ClearGraphs();
    void Zoom(float factor);
    std::int32_t AddAverageGraph(std::int32_t position, const std::string& name, std::int32_t rate,
                                 std::int32_t max, std::uint32_t colour, float size);
    void SetMode(std::int32_t value);
    std::int32_t AppendEvents(std::int32_t handle, const double* pairs, std::int32_t count);
    void SetGraphTimeRange(std::int32_t handle, double start, double length);
    std::int32_t SetEvents(std::int32_t handle, const double* pairs, std::int32_t count);
    std::int32_t SetValues(std::int32_t handle, const float* values, std::int32_t count, std::int32_t firstIndex);
    void UpdateStepGraph(std::int32_t handle, const Variant& colours, float size, float grid);
    void UpdateLineGraph(std::int32_t handle, float lower, float upper, bool clip, std::uint32_t colour, float size,
                         float grid);
    void UpdateEventGraph(std::int32_t handle, std::uint32_t colour, float size);
    void UpdateHypnogramGraph(std::int32_t handle, float size, std::int32_t ageClass, std::int32_t staging,
                              std::int32_t displayMode);
    void UpdateSpectrumGraph(std::int32_t handle, float size);
    void UpdateAverageGraph(std::int32_t handle, std::int32_t max, std::uint32_t colour, float size);
    std::int32_t AddGraph(std::int32_t position, float size);
    // The control writes one height per graph, top first: the buffer must hold one per graph.
    std::int32_t GetGraphSizes(float* sizes);
    void SetLabelWidth(std::int32_t pixels);
    // The selected graph written to `number`; 0 or less means none. `number` is untouched without a control.
    std::int32_t GetSelectedGraph(std::int32_t* number);
    void AttachState(std::int32_t handle);

    void SetShowGrid(bool show);
    void SetGridColour(std::uint32_t colour);
    void SetCursorColour(std::uint32_t colour);
    void SetBackColour(std::uint32_t colour);
    void SetBorderStyle(std::int16_t style);
    void SetAutoScroll(bool on);

private:
    std::int32_t Call(DISPID id, std::initializer_list<Variant> arguments, std::int32_t absent = 0);
    void Put(DISPID id, const Variant& value);
};
