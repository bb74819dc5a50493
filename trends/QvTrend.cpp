/*
 * Forwards the calls of a C++ caller to a hosted COM control as late-bound dispatch calls. Create
 * has to succeed first; after that, method calls go through Call and property writes through Put,
 * and both check on each use that the control exists. Arguments are packed into Variants in the
 * order the control expects, so the compiler does not notice two swapped arguments or a wrong
 * numeric type. Nothing is cached here: graphs, values and settings are handed straight to the
 * control, and a graph is addressed later by the handle passed back in.
 */
#include "trends/QvTrend.h"

namespace
{
Variant Colour(std::uint32_t colour)
{
    // The cast to signed keeps all 32 bits, so 0x00FF8000 travels as 16744448 and a value with the
    // top bit set travels as a negative number.
    return Variant(static_cast<std::int32_t>(colour));
}

// Arrays travel by reference: the control reads (or writes) the caller's storage during the call.
Variant FloatsRef(const float* values)
{
    // The variant holds only the address, not a length, so the element count has to travel as its
    // own argument. The const_cast lets one helper serve both directions: GetGraphSizes passes a
    // buffer that is written to, while the append and set calls pass data that is only meant to be
    // read.
    return Variant::ByRef(VT_R4, const_cast<float*>(values));
}

Variant DoublesRef(const double* values)
{
    return Variant::ByRef(VT_R8, const_cast<double*>(values));
}
} // namespace

bool CQvTrend::Create(const ClassRegistry& registry, QWidget* parent, const QRect& rect, int id)
{
    return CreateControl(registry, GetClsid(), parent, rect, id);
}

// Answers `absent` only when there is no control. A control that returns no value gives 0, even
// for the add operations, which pass -1 as `absent`.
std::int32_t CQvTrend::Call(DISPID id, std::initializer_list<Variant> arguments, std::int32_t absent)
{
    if (!IsCreated())
        return absent;
    const Variant result = InvokeHelper(id, DISPATCH_METHOD, arguments);
    return result.IsEmpty() ? 0 : result.ToInt32();
}

// A value put before Create is dropped, not remembered, so properties have to be set once the
// control exists.
void CQvTrend::Put(DISPID id, const Variant& value)
{
    if (IsCreated())
        InvokeHelper(id, DISPATCH_PROPERTYPUT, {value});
}

std::int32_t CQvTrend::AddStepGraph(std::int32_t position, std::int32_t rate, const std::string& name,
                                    std::int32_t steps, const Variant& colours, const Variant& labels, float size,
                                    float grid)
{
    // The rate goes before the name here and for line graphs, but after it for hypnogram, spectrum
    // and average graphs.
    return Call(DISPID_TREND_ADD_STEP_GRAPH, {position, rate, name, steps, colours, labels, size, grid}, -1);
}

std::int32_t CQvTrend::AppendValues(std::int32_t handle, const float* values, std::int32_t count)
{
    return Call(DISPID_TREND_APPEND_VALUES, {handle, FloatsRef(values), count});
}

std::int32_t CQvTrend::AddLineGraph(std::int32_t position, std::int32_t rate, const std::string& name, float lower,
                                    float upper, const std::string& unit, bool clip, std::uint32_t colour,
                                    float size, float grid)
{
    // The flag is wrapped with Variant::Bool so that it is sent as a boolean and not as a number.
    return Call(DISPID_TREND_ADD_LINE_GRAPH,
                {position, rate, name, lower, upper, unit, Variant::Bool(clip), Colour(colour), size, grid}, -1);
}

void CQvTrend::SetTimeSpan(std::int32_t seconds)
{
    Call(DISPID_TREND_SET_TIME_SPAN, {seconds});
}

std::int32_t CQvTrend::AddEventGraph(std::int32_t position, const std::string& name, std::uint32_t colour,
                                     float size)
{
    return Call(DISPID_TREND_ADD_EVENT_GRAPH, {position, name, Colour(colour), size}, -1);
}

std::int32_t CQvTrend::AddHypnogramGraph(std::int32_t position, const std::string& name, std::int32_t rate,
                                         float size, std::int32_t ageClass, std::int32_t staging,
                                         std::int32_t displayMode)
{
    return Call(DISPID_TREND_ADD_HYPNOGRAM_GRAPH, {position, name, rate, size, ageClass, staging, displayMode}, -1);
}

std::int32_t CQvTrend::AddSpectrumGraph(std::int32_t position, const std::string& name, std::int32_t rate,
                                        float size)
{
    return Call(DISPID_TREND_ADD_SPECTRUM_GRAPH, {position, name, rate, size}, -1);
}

void CQvTrend::RemoveGraph(std::int32_t handle)
{
    Call(DISPID_TREND_REMOVE_GRAPH, {handle});
}

void CQvTrend::ClearGraphs()
{
    Call(DISPID_TREND_CLEAR_GRAPHS, {});
}

void CQvTrend::Zoom(float factor)
{
    Call(DISPID_TREND_ZOOM, {factor});
}

std::int32_t CQvTrend::AddAverageGraph(std::int32_t position, const std::string& name, std::int32_t rate,
                                       std::int32_t max, std::uint32_t colour, float size)
{
    return Call(DISPID_TREND_ADD_AVERAGE_GRAPH, {position, name, rate, max, Colour(colour), size}, -1);
}

void CQvTrend::SetMode(std::int32_t value)
{
    Call(DISPID_TREND_SET_MODE, {value});
}

std::int32_t CQvTrend::AppendEvents(std::int32_t handle, const double* pairs, std::int32_t count)
{
    // The count is passed on unchanged beside the bare address, so it must match what `pairs`
    // really holds.
    return Call(DISPID_TREND_APPEND_EVENTS, {handle, DoublesRef(pairs), count});
}

void CQvTrend::SetGraphTimeRange(std::int32_t handle, double start, double length)
{
    Call(DISPID_TREND_SET_GRAPH_TIME_RANGE, {handle, start, length});
}

std::int32_t CQvTrend::SetEvents(std::int32_t handle, const double* pairs, std::int32_t count)
{
    return Call(DISPID_TREND_SET_EVENTS, {handle, DoublesRef(pairs), count});
}

std::int32_t CQvTrend::SetValues(std::int32_t handle, const float* values, std::int32_t count,
                                 std::int32_t firstIndex)
{
    // Unlike AppendValues, this also sends the index at which the values start.
    return Call(DISPID_TREND_SET_VALUES, {handle, FloatsRef(values), count, firstIndex});
}

void CQvTrend::UpdateStepGraph(std::int32_t handle, const Variant& colours, float size, float grid)
{
    Call(DISPID_TREND_UPDATE_STEP_GRAPH, {handle, colours, size, grid});
}

void CQvTrend::UpdateLineGraph(std::int32_t handle, float lower, float upper, bool clip, std::uint32_t colour,
                               float size, float grid)
{
    // Name, rate and unit are not among the arguments, so this call cannot change them; the same
    // goes for the name and rate of the other graph types that have them.
    Call(DISPID_TREND_UPDATE_LINE_GRAPH, {handle, lower, upper, Variant::Bool(clip), Colour(colour), size, grid});
}

void CQvTrend::UpdateEventGraph(std::int32_t handle, std::uint32_t colour, float size)
{
    Call(DISPID_TREND_UPDATE_EVENT_GRAPH, {handle, Colour(colour), size});
}

void CQvTrend::UpdateHypnogramGraph(std::int32_t handle, float size, std::int32_t ageClass, std::int32_t staging,
                                    std::int32_t displayMode)
{
    Call(DISPID_TREND_UPDATE_HYPNOGRAM_GRAPH, {handle, size, ageClass, staging, displayMode});
}

void CQvTrend::UpdateSpectrumGraph(std::int32_t handle, float size)
{
    Call(DISPID_TREND_UPDATE_SPECTRUM_GRAPH, {handle, size});
}

void CQvTrend::UpdateAverageGraph(std::int32_t handle, std::int32_t max, std::uint32_t colour, float size)
{
    Call(DISPID_TREND_UPDATE_AVERAGE_GRAPH, {handle, max, Colour(colour), size});
}

std::int32_t CQvTrend::AddGraph(std::int32_t position, float size)
{
    return Call(DISPID_TREND_ADD_GRAPH, {position, size}, -1);
}

std::int32_t CQvTrend::GetGraphSizes(float* sizes)
{
    // No count is sent, so the control cannot be told how large the buffer is. Without a control
    // the answer is 0 and the buffer keeps its old contents.
    return Call(DISPID_TREND_GET_GRAPH_SIZES, {FloatsRef(sizes)});
}

void CQvTrend::SetLabelWidth(std::int32_t pixels)
{
    Call(DISPID_TREND_SET_LABEL_WIDTH, {pixels});
}

std::int32_t CQvTrend::GetSelectedGraph(std::int32_t* number)
{
    // The number comes back through the reference, apart from the return value. Set it to 0
    // beforehand, so that it reads as no selection when there is no control.
    return Call(DISPID_TREND_GET_SELECTED_GRAPH, {Variant::ByRef(VT_I4, number)});
}

void CQvTrend::AttachState(std::int32_t handle)
{
    Call(DISPID_TREND_ATTACH_STATE, {1, handle, Variant(handle)});
}

void CQvTrend::SetShowGrid(bool show)
{
    Put(DISPID_TREND_SHOW_GRID, Variant::Bool(show));
}

void CQvTrend::SetGridColour(std::uint32_t colour)
{
    Put(DISPID_TREND_GRID_COLOUR, Colour(colour));
}

void CQvTrend::SetCursorColour(std::uint32_t colour)
{
    Put(DISPID_TREND_CURSOR_COLOUR, Colour(colour));
}

void CQvTrend::SetBackColour(std::uint32_t colour)
{
    Put(DISPID_TREND_BACK_COLOUR, Colour(colour));
}

void CQvTrend::SetBorderStyle(std::int16_t style)
{
    // Sent explicitly as a 16-bit integer, where the colours go out as 32-bit values.
    Put(DISPID_TREND_BORDER_STYLE, Variant::Integer(VT_I2, style));
}

void CQvTrend::SetAutoScroll(bool on)
{
    Put(DISPID_TREND_AUTO_SCROLL, Variant::Bool(on));
}
