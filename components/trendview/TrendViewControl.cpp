/*
 * Draws a stack of time graphs under one time axis and lets a host drive them through dispatch
 * calls. AddMethods binds dispatch ids to lambdas that read their arguments through CArguments and
 * change the graph list or a view setting. Painting and hit testing both take their geometry from
 * StripRects and ViewStart, so the mouse meets what is drawn. The widget only forwards events:
 * MousePress chooses a drag, MouseMove applies it, and MouseRelease ends it and reports the
 * outcome to listeners. Callers know graphs by handle, while the selection and the drag state hold
 * positions in the list.
 */
#include "components/trendview/TrendViewControl.h"

#include "platform/StringConv.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/SafeArray.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace
{
// Red is in the lowest byte, then green, then blue: 0x0000FF80 gives red 128, green 255, blue 0.
// The top byte is ignored.
QColor FromColorRef(std::uint32_t colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

// Reads the arguments of one call by index; the first conversion that fails marks the call a type mismatch
// and later reads answer empty values.
class CArguments
{
public:
    // The arguments are only viewed, so they must outlive this object. A wrong count makes Ok()
    // false from the start, and the readers test it before indexing, so an index below the
    // expected count stays inside the span.
    CArguments(std::span<const Variant> arguments, std::size_t expected)
        : m_arguments(arguments), m_countOk(arguments.size() == expected)
    {
    }
    // S_OK, DISP_E_BADPARAMCOUNT or DISP_E_TYPEMISMATCH for what has been read.
    HRESULT Status() const { return !m_countOk ? DISP_E_BADPARAMCOUNT : m_ok ? S_OK : DISP_E_TYPEMISMATCH; }
    bool Ok() const { return m_countOk && m_ok; }

    // After a failure the readers answer 0 or an empty text, so a caller can read a whole row of
    // arguments and test Ok() once at the end.
    std::int32_t I4(std::size_t i) { return Converted(i, VT_I4).ToInt32(); }
    float R4(std::size_t i) { return static_cast<float>(Converted(i, VT_R8).ToDouble()); }
    double R8(std::size_t i) { return Converted(i, VT_R8).ToDouble(); }
    // Read as a number; any value other than 0 counts as true.
    bool Bool(std::size_t i) { return Converted(i, VT_I4).ToInt32() != 0; }
    // The cast keeps the bits, so a colour with its top bit set may arrive as a negative number.
    std::uint32_t Colour(std::size_t i) { return static_cast<std::uint32_t>(I4(i)); }
    std::string Text(std::size_t i)
    {
        const Variant text = Converted(i, VT_BSTR);
        return text.Type() == VT_BSTR ? text.Text() : std::string();
    }
    // The caller's storage of an argument passed by reference to the given base type; null (and a
    // mismatch) for anything else.
    template <class T> T* Ref(std::size_t i, VARTYPE type)
    {
        if (!Ok())
            return nullptr;
        // The type must match exactly, without conversion, because the storage is used in place: a
        // float by reference passes for VT_R4, a float by value does not. The number of elements
        // behind the pointer is not known here, so the count a caller passes has to be right.
        if (m_arguments[i].Type() != (VT_BYREF | type) || !m_arguments[i].Ref())
        {
            m_ok = false;
            return nullptr;
        }
        return static_cast<T*>(m_arguments[i].Ref());
    }
    // A colour, or an array of colours; an empty variant gives none.
    std::vector<std::uint32_t> Colours(std::size_t i)
    {
        std::vector<std::uint32_t> colours;
        if (!Ok() || m_arguments[i].IsEmpty())
            return colours;
        // Elements marks the mismatch itself if the array cannot be read, and the loop then has
        // nothing to add.
        if (SafeArray* array = m_arguments[i].ArrayOrArrayRef())
        {
            for (const Variant& element : Elements(*array))
                colours.push_back(static_cast<std::uint32_t>(element.ToInt32()));
            return colours;
        }
        colours.push_back(static_cast<std::uint32_t>(I4(i)));
        return colours;
    }
    // An array of texts; an empty variant gives none.
    std::vector<std::string> Texts(std::size_t i)
    {
        std::vector<std::string> texts;
        if (!Ok() || m_arguments[i].IsEmpty())
            return texts;
        SafeArray* array = m_arguments[i].ArrayOrArrayRef();
        if (!array)
        {
            // Unlike Colours, a single value in place of the array is refused.
            m_ok = false;
            return texts;
        }
        // An element that is no text becomes an empty one instead of being dropped, so label k
        // still belongs to step k.
        for (const Variant& element : Elements(*array))
            texts.push_back(element.Type() == VT_BSTR ? element.Text() : std::string());
        return texts;
    }

private:
    // The single-value readers all come through here. Ok() is tested before the argument is
    // touched; a failure sets m_ok to false for good, and later conversions are then not even
    // tried.
    Variant Converted(std::size_t i, VARTYPE type)
    {
        Variant converted;
        if (!Ok() || FAILED(m_arguments[i].ChangeType(type, &converted)))
        {
            m_ok = false;
            return type == VT_BSTR ? Variant(std::string()) : Variant(0);
        }
        return converted;
    }
    // Copies a one-dimensional array into variants by its own bounds, so a lower bound of 1 works
    // as well as 0. A failure marks the call a mismatch and gives an empty list, not a partial
    // one.
    std::vector<Variant> Elements(SafeArray& array)
    {
        std::vector<Variant> elements;
        long first = 0;
        long last = -1;
        if (array.DimensionCount() != 1 || FAILED(array.GetLBound(0, &first)) || FAILED(array.GetUBound(0, &last)))
        {
            m_ok = false;
            return elements;
        }
        // Texts and variants are read as they are stored; 32-bit integers (colours) as numbers.
        const VARTYPE type = array.ElementType();
        if (type != VT_BSTR && type != VT_VARIANT && type != VT_I4)
        {
            m_ok = false;
            return elements;
        }
        // Both bounds are inclusive. An array without elements has its upper bound one below the
        // lower, and the loop does not run.
        for (long index = first; index <= last; ++index)
        {
            HRESULT read = S_OK;
            if (type == VT_BSTR)
            {
                std::string text;
                read = array.GetElement({index}, &text);
                elements.emplace_back(std::move(text));
            }
            else if (type == VT_I4)
            {
                std::int32_t number = 0;
                read = array.GetElement({index}, &number);
                elements.emplace_back(number);
            }
            else
            {
                Variant element;
                read = array.GetElement({index}, &element);
                elements.push_back(std::move(element));
            }
            if (FAILED(read))
            {
                m_ok = false;
                return {};
            }
        }
        return elements;
    }

    std::span<const Variant> m_arguments;
    bool m_countOk;
    bool m_ok = true;
};

// An edit's size replaces the graph's only when it is a positive number.
void TakeSize(CTrendViewControl::SGraph& graph, float size)
{
    // Strip heights are shares of the summed sizes, so one NaN, infinite or negative size would
    // upset the layout of the other strips too.
    if (std::isfinite(size) && size > 0.0f)
        graph.size = size;
}

// The window of the control: paints the control's graphs.
class CTrendViewWindow final : public QWidget
{
public:
    // The control is not owned by its window.
    CTrendViewWindow(QWidget* parent, const CTrendViewControl* control) : QWidget(parent), m_control(control)
    {
        setObjectName(QStringLiteral("trendView"));
    }
    // Called when the control is destroyed, as the Qt parent may keep the widget longer. The
    // handlers test the pointer, so a detached window takes events and does nothing with them.
    void Detach() { m_control = nullptr; }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The pointer is const because painting needs no more; the mouse handlers cast that away
        // to change the control.
        if (m_control && event->button() == Qt::LeftButton)
            const_cast<CTrendViewControl*>(m_control)->MousePress(event->position().toPoint(), size());
        else if (m_control && event->button() == Qt::RightButton)
            const_cast<CTrendViewControl*>(m_control)->ContextClick(event->position().toPoint(), size());
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // Qt sends this event in place of the second press, and as the base class is not called,
        // MousePress does not run for it.
        if (m_control && event->button() == Qt::LeftButton)
            const_cast<CTrendViewControl*>(m_control)->MouseDoubleClick(event->position().toPoint(), size());
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // During a move button() is Qt::NoButton; the buttons held down are in buttons().
        if (m_control && (event->buttons() & Qt::LeftButton))
            const_cast<CTrendViewControl*>(m_control)->MouseMove(event->position().toPoint(), size());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (m_control && event->button() == Qt::LeftButton)
            const_cast<CTrendViewControl*>(m_control)->MouseRelease(event->position().toPoint(), size());
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_control)
            m_control->Paint(painter, size());
    }

private:
    const CTrendViewControl* m_control;
};
} // namespace

CTrendViewControl::CTrendViewControl() : m_events(MakeComObject<DispatchConnectionPoint>(DIID_TrendControlEvents))
{
    // FindConnectionPoint searches m_points, so the event source has to be added before a listener
    // can reach it.
    m_points.Add(m_events);
    AddMethods();
}

CTrendViewControl::~CTrendViewControl()
{
    // The window is not deleted here, only told that the control is gone. Without a window the
    // cast gives null.
    if (auto* window = dynamic_cast<CTrendViewWindow*>(m_window.data()))
        window->Detach();
}

HRESULT CTrendViewControl::Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments,
                                  Variant* result)
{
    return m_dispatch.Invoke(id, kind, arguments, result);
}

HRESULT CTrendViewControl::FindConnectionPoint(const IID& iid, IConnectionPoint** point)
{
    return m_points.Find(iid, point);
}

HRESULT CTrendViewControl::CreateControlWindow(QWidget* parent, IDispatch*, QWidget** window)
{
    if (!window)
        return E_POINTER;
    // One window per control: m_window is the one that Changed() updates and the destructor
    // detaches.
    if (m_window)
        return E_UNEXPECTED;
    m_window = new CTrendViewWindow(parent, this);
    *window = m_window;
    return S_OK;
}

// Gives null for an unknown handle. The pointer leads into m_graphs, so it must not be kept across
// a call that adds, removes or moves graphs.
const CTrendViewControl::SGraph* CTrendViewControl::Find(std::int32_t handle) const
{
    const auto found = std::find_if(m_graphs.begin(), m_graphs.end(),
                                    [handle](const SGraph& graph) { return graph.handle == handle; });
    return found == m_graphs.end() ? nullptr : &*found;
}

CTrendViewControl::SGraph* CTrendViewControl::FindGraph(std::int32_t handle)
{
    // Shares the search in Find and takes off the const that only Find added.
    return const_cast<SGraph*>(Find(handle));
}

// update() merely schedules a repaint, so several changes in a row can be drawn at once. Without a
// window the state has still changed and shows when one is made.
void CTrendViewControl::Changed()
{
    if (m_window)
        m_window->update();
}

std::int32_t CTrendViewControl::Insert(SGraph graph, std::int32_t position)
{
    // The size must be positive and finite because StripRects divides by the sum of the sizes. A
    // bad size and a full list both answer -1.
    if (m_graphs.size() >= kMaxGraphs || !std::isfinite(graph.size) || graph.size <= 0.0f)
        return -1;
    // A position out of range goes to the nearer end: with 3 graphs, -5 becomes 0 and 10 becomes
    // 3.
    const auto at = static_cast<std::size_t>(std::clamp<std::int32_t>(position, 0, static_cast<std::int32_t>(m_graphs.size())));
    // Handles come from a counter and not from the position, so a handle still finds its graph
    // after others are inserted, removed or moved.
    graph.handle = m_nextHandle++;
    m_graphs.insert(m_graphs.begin() + static_cast<std::ptrdiff_t>(at), std::move(graph));
    Changed();
    return m_graphs[at].handle;
}

void CTrendViewControl::AddMethods()
{
    // An add method: reads the graph from the arguments, answers its handle (or -1).
    const auto add = [this](DISPID id, std::size_t count, auto read)
    {
        // The handlers keep a plain this pointer; they live in m_dispatch, a member, and so belong
        // to the control. The count and the reader are captured by value because the helper's
        // parameters are gone when a call arrives.
        m_dispatch.AddMethod(id,
                             [this, count, read](std::span<const Variant> arguments, Variant* result)
                             {
                                 CArguments args(arguments, count);
                                 SGraph graph;
                                 std::int32_t position = 0;
                                 if (args.Ok())
                                     read(args, graph, position);
                                 // Tested again after reading, so that a graph with an unreadable
                                 // argument never enters the list. A graph that Insert refuses is
                                 // no call error: the call succeeds and the result is -1.
                                 if (!args.Ok())
                                     return args.Status();
                                 const std::int32_t handle = Insert(std::move(graph), position);
                                 if (result)
                                     *result = Variant(handle);
                                 return S_OK;
                             });
    };
    // A call for one graph: unknown handles succeed and change nothing.
    const auto forGraph = [this](DISPID id, std::size_t count, auto apply)
    {
        m_dispatch.AddMethod(id,
                             [this, count, apply](std::span<const Variant> arguments, Variant* result)
                             {
                                 CArguments args(arguments, count);
                                 const std::int32_t handle = args.I4(0);
                                 if (!args.Ok())
                                     return args.Status();
                                 SGraph* graph = FindGraph(handle);
                                 // For an unknown handle apply is skipped, so the other arguments
                                 // are not type-checked and the answer is 0.
                                 const std::int32_t answer = graph ? apply(args, *graph) : 0;
                                 // apply may have met an argument of the wrong type; then the
                                 // error is returned and no result is written.
                                 if (!args.Ok())
                                     return args.Status();
                                 if (result)
                                     *result = Variant(answer);
                                 if (graph)
                                     Changed();
                                 return S_OK;
                             });
    };
    // A call with no graph: applies the arguments.
    const auto plain = [this](DISPID id, std::size_t count, auto apply)
    {
        m_dispatch.AddMethod(id,
                             [this, count, apply](std::span<const Variant> arguments, Variant* result)
                             {
                                 CArguments args(arguments, count);
                                 // Only the count can be wrong at this point; wrong types come to
                                 // light while apply reads.
                                 if (!args.Ok())
                                     return args.Status();
                                 const std::int32_t answer = apply(args);
                                 if (!args.Ok())
                                     return args.Status();
                                 if (result)
                                     *result = Variant(answer);
                                 Changed();
                                 return S_OK;
                             });
    };
    const auto put = [this](DISPID id, auto apply)
    {
        m_dispatch.AddSetter(id,
                             [this, apply](const Variant& value)
                             {
                                 // The single value is wrapped as a span of one, so methods and
                                 // properties share the same reader and the same error codes.
                                 CArguments args(std::span<const Variant>(&value, 1), 1);
                                 apply(args);
                                 if (args.Ok())
                                     Changed();
                                 return args.Status();
                             });
    };

    // The argument order is the calling contract and differs by kind: step and line graphs take
    // the rate before the name, hypnogram, spectrum and average graphs after it.
    add(DISPID_TREND_ADD_STEP_GRAPH, 8,
        [](CArguments& a, SGraph& g, std::int32_t& position)
        {
            g.kind = Kind::Step;
            position = a.I4(0);
            g.rate = a.I4(1);
            g.name = a.Text(2);
            g.steps = a.I4(3);
            // With several colours, colour k belongs to step k and the last one serves the steps
            // beyond; a single colour serves them all.
            g.colours = a.Colours(4);
            g.stepLabels = a.Texts(5);
            g.size = a.R4(6);
            g.grid = a.R4(7);
        });
    add(DISPID_TREND_ADD_LINE_GRAPH, 10,
        [](CArguments& a, SGraph& g, std::int32_t& position)
        {
            g.kind = Kind::Line;
            position = a.I4(0);
            g.rate = a.I4(1);
            g.name = a.Text(2);
            g.lower = a.R4(3);
            g.upper = a.R4(4);
            g.unit = a.Text(5);
            g.clip = a.Bool(6);
            g.colours = {a.Colour(7)};
            g.size = a.R4(8);
            g.grid = a.R4(9);
        });
    add(DISPID_TREND_ADD_EVENT_GRAPH, 4,
        [](CArguments& a, SGraph& g, std::int32_t& position)
        {
            g.kind = Kind::Event;
            position = a.I4(0);
            g.name = a.Text(1);
            g.colours = {a.Colour(2)};
            g.size = a.R4(3);
        });
    // No step count is taken, since PaintGraph gives a hypnogram six rows.
    add(DISPID_TREND_ADD_HYPNOGRAM_GRAPH, 7,
        [](CArguments& a, SGraph& g, std::int32_t& position)
        {
            g.kind = Kind::Hypnogram;
            position = a.I4(0);
            g.name = a.Text(1);
            g.rate = a.I4(2);
            g.size = a.R4(3);
            g.ageClass = a.I4(4);
            g.staging = a.I4(5);
            g.displayMode = a.I4(6);
        });
    add(DISPID_TREND_ADD_SPECTRUM_GRAPH, 4,
        [](CArguments& a, SGraph& g, std::int32_t& position)
        {
            g.kind = Kind::Spectrum;
            position = a.I4(0);
            g.name = a.Text(1);
            g.rate = a.I4(2);
            g.size = a.R4(3);
        });
    add(DISPID_TREND_ADD_AVERAGE_GRAPH, 6,
        [](CArguments& a, SGraph& g, std::int32_t& position)
        {
            g.kind = Kind::Average;
            position = a.I4(0);
            g.name = a.Text(1);
            g.rate = a.I4(2);
            g.maximum = a.I4(3);
            g.colours = {a.Colour(4)};
            g.size = a.R4(5);
        });
    // Takes a place and a size; the kind and the other fields keep the defaults of SGraph.
    add(DISPID_TREND_ADD_GRAPH, 2,
        [](CArguments& a, SGraph& g, std::int32_t& position)
        {
            position = a.I4(0);
            g.size = a.R4(1);
        });

    forGraph(DISPID_TREND_APPEND_VALUES, 3,
             [](CArguments& a, SGraph& g)
             {
                 const std::int32_t count = a.I4(2);
                 // The caller's storage must hold count floats. With a count of 0 or less it is
                 // not looked at, and the call succeeds without adding anything.
                 const float* values = count > 0 ? a.Ref<const float>(1, VT_R4) : nullptr;
                 if (values)
                     g.values.insert(g.values.end(), values, values + count);
                 return 0;
             });
    forGraph(DISPID_TREND_SET_VALUES, 4,
             [](CArguments& a, SGraph& g)
             {
                 const std::int32_t count = a.I4(2);
                 const std::int32_t first = a.I4(3);
                 const float* values = count > 0 ? a.Ref<const float>(1, VT_R4) : nullptr;
                 if (!values || first < 0)
                     return 0;
                 // Values from the first index on are replaced; a gap before it is filled with no-value.
                 g.values.resize(static_cast<std::size_t>(first), std::nanf(""));
                 // The resize has left exactly first values. With 10 stored, first 4 and count 3,
                 // the old values 4 to 9 go and 7 remain; with first 12, values 10 and 11 become
                 // NaN, which the painting leaves blank.
                 g.values.insert(g.values.end(), values, values + count);
                 return 0;
             });
    forGraph(DISPID_TREND_APPEND_EVENTS, 3,
             [](CArguments& a, SGraph& g)
             {
                 // Events are stored as start and length in turn, so the count is rounded down to
                 // whole pairs: 5 becomes 4. Half a pair would make later starts read as lengths.
                 const std::int32_t count = a.I4(2) / 2 * 2;
                 const double* pairs = count > 0 ? a.Ref<const double>(1, VT_R8) : nullptr;
                 if (pairs)
                     g.events.insert(g.events.end(), pairs, pairs + count);
                 return 0;
             });
    forGraph(DISPID_TREND_SET_GRAPH_TIME_RANGE, 3,
             [](CArguments& a, SGraph& g)
             {
                 // Sets which events a later SetEvents replaces; painting does not use this
                 // window.
                 g.rangeStart = a.R8(1);
                 g.rangeLength = a.R8(2);
                 return 0;
             });
    forGraph(DISPID_TREND_SET_EVENTS, 3,
             [](CArguments& a, SGraph& g)
             {
                 // The events of the window set by SetGraphTimeRange replace those that start in it.
                 const std::int32_t count = a.I4(2) / 2 * 2;
                 const double* pairs = count > 0 ? a.Ref<const double>(1, VT_R8) : nullptr;
                 // A wrong array has to be noticed before old events are dropped.
                 if (!a.Ok())
                     return 0;
                 std::vector<double> kept;
                 // An event is judged by its start alone, and the window's end is exclusive: with
                 // start 100 and length 50, events starting at 90 and 150 stay and one at 120
                 // goes. An event that begins earlier and reaches into the window stays as well.
                 for (std::size_t i = 0; i + 1 < g.events.size(); i += 2)
                     if (g.events[i] < g.rangeStart || g.events[i] >= g.rangeStart + g.rangeLength)
                         kept.insert(kept.end(), {g.events[i], g.events[i + 1]});
                 // With a count of 0 there is nothing to add, and the call just clears the window.
                 if (pairs)
                     kept.insert(kept.end(), pairs, pairs + count);
                 g.events = std::move(kept);
                 return 0;
             });
    forGraph(DISPID_TREND_UPDATE_STEP_GRAPH, 4,
             [](CArguments& a, SGraph& g)
             {
                 auto colours = a.Colours(1);
                 TakeSize(g, a.R4(2));
                 g.grid = a.R4(3);
                 // An empty colour argument keeps the colours the graph has.
                 if (!colours.empty())
                     g.colours = std::move(colours);
                 return 0;
             });
    forGraph(DISPID_TREND_UPDATE_LINE_GRAPH, 7,
             [](CArguments& a, SGraph& g)
             {
                 g.lower = a.R4(1);
                 g.upper = a.R4(2);
                 g.clip = a.Bool(3);
                 g.colours = {a.Colour(4)};
                 TakeSize(g, a.R4(5));
                 g.grid = a.R4(6);
                 return 0;
             });
    forGraph(DISPID_TREND_UPDATE_EVENT_GRAPH, 3,
             [](CArguments& a, SGraph& g)
             {
                 g.colours = {a.Colour(1)};
                 TakeSize(g, a.R4(2));
                 return 0;
             });
    forGraph(DISPID_TREND_UPDATE_HYPNOGRAM_GRAPH, 5,
             [](CArguments& a, SGraph& g)
             {
                 TakeSize(g, a.R4(1));
                 g.ageClass = a.I4(2);
                 g.staging = a.I4(3);
                 g.displayMode = a.I4(4);
                 return 0;
             });
    forGraph(DISPID_TREND_UPDATE_SPECTRUM_GRAPH, 2,
             [](CArguments& a, SGraph& g)
             {
                 TakeSize(g, a.R4(1));
                 return 0;
             });
    forGraph(DISPID_TREND_UPDATE_AVERAGE_GRAPH, 4,
             [](CArguments& a, SGraph& g)
             {
                 g.maximum = a.I4(1);
                 g.colours = {a.Colour(2)};
                 TakeSize(g, a.R4(3));
                 return 0;
             });
    // Method 40 carries (1, handle, handle): with 1 the graph shows its step labels in their colours under
    // its name, with 0 it stops.
    m_dispatch.AddMethod(DISPID_TREND_ATTACH_STATE,
                         [this](std::span<const Variant> arguments, Variant* result)
                         {
                             // Written out because the handle is the second argument here, while
                             // forGraph takes it from the first.
                             CArguments args(arguments, 3);
                             const bool on = args.I4(0) != 0;
                             const std::int32_t handle = args.I4(1);
                             if (!args.Ok())
                                 return args.Status();
                             if (SGraph* graph = FindGraph(handle))
                             {
                                 graph->legend = on;
                                 Changed();
                             }
                             if (result)
                                 *result = Variant(0);
                             return S_OK;
                         });

    m_dispatch.AddMethod(DISPID_TREND_REMOVE_GRAPH,
                         [this](std::span<const Variant> arguments, Variant*)
                         {
                             CArguments args(arguments, 1);
                             const std::int32_t handle = args.I4(0);
                             if (!args.Ok())
                                 return args.Status();
                             const auto found = std::find_if(m_graphs.begin(), m_graphs.end(),
                                                             [handle](const SGraph& graph) { return graph.handle == handle; });
                             // An unknown handle is no error, so removing a graph twice succeeds.
                             if (found == m_graphs.end())
                                 return S_OK;
                             const int position = static_cast<int>(found - m_graphs.begin());
                             m_graphs.erase(found);
                             // The selection is a position and has to follow its graph: with 3
                             // selected, removing 1 makes it 2, and removing 3 itself leaves none
                             // selected.
                             if (m_selectedGraph == position)
                                 m_selectedGraph = -1;
                             else if (m_selectedGraph > position)
                                 --m_selectedGraph;
                             Changed();
                             return S_OK;
                         });
    plain(DISPID_TREND_CLEAR_GRAPHS, 0,
          [this](CArguments&)
          {
              m_graphs.clear();
              // The old position would point into a list that is now empty.
              m_selectedGraph = -1;
              return 0;
          });
    plain(DISPID_TREND_SET_TIME_SPAN, 1,
          [this](CArguments& a)
          {
              // The span is a divisor when seconds become pixels, so zero and negative values are
              // ignored.
              if (const std::int32_t seconds = a.I4(0); seconds > 0)
                  m_timeSpan = seconds;
              return 0;
          });
    plain(DISPID_TREND_ZOOM, 1,
          [this](CArguments& a)
          {
              // The span shown shrinks by the factor; a factor that is no positive number changes nothing.
              const double factor = a.R8(0);
              // Zooming by 2 turns 3600 seconds into 1800, by 0.5 into 7200. The result is held
              // between 10 seconds and 7 days.
              if (std::isfinite(factor) && factor > 0.0)
                  m_timeSpan = static_cast<std::int32_t>(
                      std::clamp(std::lround(m_timeSpan / factor), 10L, 7L * 24 * 3600));
              return 0;
          });
    plain(DISPID_TREND_SET_MODE, 1,
          [this](CArguments& a)
          {
              // Any mode but 0 makes the axis count 30-second units from 1 instead of showing
              // hours and minutes.
              m_mode = a.I4(0);
              return 0;
          });
    plain(DISPID_TREND_GET_GRAPH_SIZES, 1,
          [this](CArguments& a)
          {
              // The caller's array must have room for one float per graph; they are written in
              // display order and their number is the result.
              if (float* sizes = a.Ref<float>(0, VT_R4))
                  for (std::size_t i = 0; i < m_graphs.size(); ++i)
                      sizes[i] = m_graphs[i].size;
              return static_cast<std::int32_t>(m_graphs.size());
          });
    plain(DISPID_TREND_SET_LABEL_WIDTH, 1,
          [this](CArguments& a)
          {
              // A width beyond the window's is accepted, since painting and hit testing use the
              // smaller of the two.
              if (const std::int32_t width = a.I4(0); width >= 0)
                  m_labelWidth = width;
              return 0;
          });
    plain(DISPID_TREND_GET_SELECTED_GRAPH, 1,
          [this](CArguments& a)
          {
              // Numbered from 1; 0 when none is selected.
              if (std::int32_t* number = a.Ref<std::int32_t>(0, VT_I4))
                  *number = m_selectedGraph + 1;
              return 0;
          });

    put(DISPID_TREND_SHOW_GRID, [this](CArguments& a) { m_showGrid = a.Bool(0); });
    put(DISPID_TREND_GRID_COLOUR, [this](CArguments& a) { m_gridColour = static_cast<std::uint32_t>(a.I4(0)); });
    put(DISPID_TREND_CURSOR_COLOUR, [this](CArguments& a) { m_cursorColour = static_cast<std::uint32_t>(a.I4(0)); });
    put(DISPID_TREND_BACK_COLOUR, [this](CArguments& a) { m_backColour = static_cast<std::uint32_t>(a.I4(0)); });
    // Held to the styles Paint knows: 0 for none, 1 for a plain frame, 2 for a sunken edge.
    put(DISPID_TREND_BORDER_STYLE, [this](CArguments& a) { m_borderStyle = static_cast<std::int16_t>(std::clamp(a.I4(0), 0, 2)); });
    // When this is off the view stays at second 0 whatever data arrives.
    put(DISPID_TREND_AUTO_SCROLL, [this](CArguments& a) { m_followData = a.Bool(0); });
}

QRect CTrendViewControl::AxisRect(const QSize& size) const
{
    // The axis follows the font's height with 6 pixels to spare. Before there is a window the
    // default font is measured.
    const int height = QFontMetrics(m_window ? m_window->font() : QFont()).height() + 6;
    return QRect(0, 0, size.width(), std::min(height, size.height()));
}

std::vector<QRect> CTrendViewControl::StripRects(const QSize& size) const
{
    std::vector<QRect> strips;
    const QRect axis = AxisRect(size);
    // QRect::bottom() is the last row inside the rectangle, so the strips begin one below it.
    const int top = axis.bottom() + 1;
    const int height = std::max(0, size.height() - top);
    double total = 0.0;
    for (const SGraph& graph : m_graphs)
        total += graph.size;
    // Each strip ends where its share of the running total ends, so rounding never leaves a gap.
    double running = 0.0;
    int y = top;
    for (const SGraph& graph : m_graphs)
    {
        running += graph.size;
        // Sizes 1, 1 and 1 over 100 pixels end at 33, 67 and 100, which makes the strips 33, 34
        // and 33 high.
        const int bottom = top + static_cast<int>(std::lround(total > 0.0 ? running / total * height : 0.0));
        strips.emplace_back(0, y, size.width(), bottom - y);
        y = bottom;
    }
    return strips;
}

// Turns a value's index into its time. A positive rate is values per second, a negative one
// seconds per value, and 0 means one value a second: index 10 is 2.5 seconds at rate 4 and 300 at
// rate -30. The search in PaintGraph relies on the time never falling as the index grows.
double CTrendViewControl::SecondOf(const SGraph& graph, std::size_t index)
{
    const auto i = static_cast<double>(index);
    // A spectrum stores kSpectrumRow values for each epoch, so time moves on by one epoch per row.
    // The epoch lasts -rate seconds, or 1 second if the rate is not negative.
    if (graph.kind == Kind::Spectrum)
        return i / kSpectrumRow * (graph.rate < 0 ? -graph.rate : 1);
    return graph.rate > 0 ? i / graph.rate : graph.rate < 0 ? i * -graph.rate : i;
}

double CTrendViewControl::DataEnd() const
{
    double end = 0.0;
    for (const SGraph& graph : m_graphs)
    {
        // The index one past the last value gives the time at which that value ends.
        end = std::max(end, SecondOf(graph, graph.values.size()));
        // Events can be stored in any order, so the last pair need not be the one that ends last.
        for (std::size_t i = 0; i + 1 < graph.events.size(); i += 2)
            end = std::max(end, graph.events[i] + graph.events[i + 1]);
    }
    return end;
}

double CTrendViewControl::ViewStart() const
{
    const double end = DataEnd();
    // Following puts the end of the data at the right edge: data up to second 5000 with a span of
    // 3600 starts the view at 1400. Data that fits in the span starts at 0.
    return m_followData && end > m_timeSpan ? end - m_timeSpan : 0.0;
}

// Turns a pixel column into a time. With 100 pixels of labels in a window of 900 and a span of
// 3600, x 300 lies 900 seconds after the view's start. An x on the labels gives an earlier,
// possibly negative time, so callers limit it.
double CTrendViewControl::SecondAt(int x, const QSize& size) const
{
    const int left = std::min(m_labelWidth, size.width());
    // At least 1, as a window no wider than its labels would otherwise divide by zero.
    const int width = std::max(1, size.width() - left);
    return ViewStart() + static_cast<double>(x - left) / width * m_timeSpan;
}

void CTrendViewControl::Paint(QPainter& painter, const QSize& size) const
{
    const QRect all(QPoint(0, 0), size);
    painter.fillRect(all, FromColorRef(m_backColour));
    const QFont font = m_window ? m_window->font() : QFont();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int labelWidth = std::min(m_labelWidth, size.width());
    const double start = ViewStart();

    const QRect axis = AxisRect(size);
    painter.fillRect(axis, QColor(232, 232, 232));
    // Painted before the strips, so that the data lies over the grid lines running down from the
    // axis.
    PaintAxis(painter, axis, labelWidth, start);
    painter.setPen(QColor(96, 96, 96));
    painter.drawLine(axis.bottomLeft(), axis.bottomRight());

    const std::vector<QRect> strips = StripRects(size);
    for (std::size_t i = 0; i < strips.size(); ++i)
    {
        const SGraph& graph = m_graphs[i];
        const QRect strip = strips[i];
        // Leaves out the strip's last row, where the separating line goes, and the column of the
        // line beside the labels.
        const QRect plot(labelWidth + 1, strip.top(), std::max(0, strip.width() - labelWidth - 1), strip.height() - 1);
        painter.save();
        // The clip keeps curves beyond the graph's limits, and bars that began before the view,
        // off the neighbouring strips and the labels. restore() lifts it before the label is
        // drawn.
        painter.setClipRect(plot);
        PaintGraph(painter, graph, plot, start);
        painter.restore();

        const QRect label(strip.left(), strip.top(), labelWidth, strip.height());
        const bool selected = static_cast<int>(i) == m_selectedGraph;
        painter.fillRect(label, selected ? QColor(204, 224, 255) : QColor(240, 240, 240));
        painter.setPen(Qt::black);
        const QRect text = label.adjusted(4, 0, -4, 0);
        if (graph.legend && !graph.stepLabels.empty())
        {
            // The name on the first line, each step in its colour below it.
            painter.drawText(text, Qt::AlignTop | Qt::AlignLeft, metrics.elidedText(ToQString(graph.name), Qt::ElideRight, text.width()));
            int y = text.top() + metrics.height();
            // Step labels that no longer fit in full are left out.
            for (std::size_t k = 0; k < graph.stepLabels.size() && y + metrics.height() <= text.bottom(); ++k)
            {
                // Black when there are no colours; with fewer colours than labels the last one is
                // repeated, as PaintGraph does for step graphs.
                painter.setPen(FromColorRef(graph.colours.empty() ? 0 : graph.colours[std::min(k, graph.colours.size() - 1)]));
                painter.drawText(QRect(text.left(), y, text.width(), metrics.height()), Qt::AlignLeft,
                                 ToQString(graph.stepLabels[k]));
                y += metrics.height();
            }
        }
        else
            painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                             metrics.elidedText(ToQString(graph.name), Qt::ElideRight, std::max(0, text.width())));
        painter.setPen(QColor(128, 128, 128));
        painter.drawLine(strip.left(), strip.bottom(), strip.right(), strip.bottom());
    }
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(labelWidth, axis.bottom() + 1, labelWidth, size.height() - 1);

    // The selected time window over every strip, in the cursor colour.
    if (m_selectionStart >= 0.0 && size.width() > labelWidth)
    {
        // A selection start of -1 means that no window is selected. The window is kept in seconds
        // of the data, so its mark moves along when the view scrolls.
        const double scale = (size.width() - labelWidth) / static_cast<double>(m_timeSpan);
        const int x0 = labelWidth + static_cast<int>(std::lround((m_selectionStart - start) * scale));
        const int x1 = labelWidth + static_cast<int>(std::lround((m_selectionStart + m_selectionLength - start) * scale));
        QColor cursor = FromColorRef(m_cursorColour);
        painter.setPen(cursor);
        cursor.setAlpha(60);
        // The left edge is held at the plot, so a window that begins before the view does not
        // cover the labels.
        const QRect window(QPoint(std::max(x0, labelWidth), axis.bottom() + 1), QPoint(std::max(x1, x0), size.height() - 1));
        painter.fillRect(window, cursor);
        painter.drawLine(window.topLeft(), window.bottomLeft());
        painter.drawLine(window.topRight(), window.bottomRight());
    }
    if (m_borderStyle == 1)
    {
        painter.setPen(QColor(96, 96, 96));
        painter.drawRect(all.adjusted(0, 0, -1, -1));
    }
    else if (m_borderStyle == 2)
    {
        // Dark lines on the top and left with light ones on the bottom and right make the control
        // look sunken.
        painter.setPen(QColor(128, 128, 128));
        painter.drawLine(all.topLeft(), all.topRight());
        painter.drawLine(all.topLeft(), all.bottomLeft());
        painter.setPen(Qt::white);
        painter.drawLine(all.bottomLeft(), all.bottomRight());
        painter.drawLine(all.topRight(), all.bottomRight());
    }
}

void CTrendViewControl::PaintAxis(QPainter& painter, const QRect& axis, int plotLeft, double start) const
{
    const int width = axis.width() - plotLeft;
    if (width <= 0 || m_timeSpan <= 0)
        return;
    // The smallest step of these that leaves at least 70 pixels between two labels.
    static constexpr int kSteps[] = {30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 14400, 28800, 86400};
    const double scale = width / static_cast<double>(m_timeSpan);
    int step = kSteps[std::size(kSteps) - 1];
    // For 3600 seconds over 800 pixels, 300 seconds take about 67 pixels, too few, and 600 take
    // 133 and are chosen. If no step is wide enough the largest stays.
    for (int candidate : kSteps)
        if (candidate * scale >= 70.0)
        {
            step = candidate;
            break;
        }
    const QColor grid = FromColorRef(m_gridColour);
    // Starts at the first multiple of the step inside the view, so labels keep to round times
    // while the view scrolls: from 1400 with a step of 600 the first is 1800.
    for (double second = std::ceil(start / step) * step; second <= start + m_timeSpan; second += step)
    {
        const int x = plotLeft + static_cast<int>(std::lround((second - start) * scale));
        const auto whole = static_cast<long>(second);
        // Hours and minutes, with the seconds while the labels are less than a minute apart.
        QString text = m_mode != 0 ? QString::number(whole / 30 + 1)
                                   : QStringLiteral("%1:%2").arg(whole / 3600).arg(whole / 60 % 60, 2, 10, QLatin1Char('0'));
        // Second 3660 reads 1:01, with :00 added at a step of 30 seconds; in the other modes it
        // reads 123.
        if (m_mode == 0 && step < 60)
            text += QStringLiteral(":%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
        painter.setPen(QColor(64, 64, 64));
        painter.drawLine(x, axis.bottom() - 3, x, axis.bottom());
        painter.drawText(QRect(x + 2, axis.top(), 80, axis.height() - 2), Qt::AlignLeft | Qt::AlignVCenter, text);
        // The axis rectangle ends above the strips, so the height for the grid lines comes from
        // the device being painted on.
        if (m_showGrid && painter.device())
        {
            painter.setPen(QPen(grid, 0, Qt::DotLine));
            painter.drawLine(x, axis.bottom() + 1, x, painter.device()->height());
        }
    }
}

void CTrendViewControl::PaintGraph(QPainter& painter, const SGraph& graph, const QRect& plot, double start) const
{
    // One pixel is kept free above and below the data, so a plot of 2 rows has no height left to
    // draw in.
    if (plot.width() <= 0 || plot.height() <= 2)
        return;
    const double scale = plot.width() / static_cast<double>(m_timeSpan);
    const auto xOf = [&](double second) { return plot.left() + (second - start) * scale; };
    const QColor colour = FromColorRef(graph.colours.empty() ? 0 : graph.colours.front());
    const double top = plot.top() + 1.0;
    const double height = plot.height() - 2.0;
    // The values that fall in the window shown, with one on either side so lines reach the edges.
    std::size_t first = 0;
    // Stays at the end of the data; the loops below stop by themselves once they pass the right
    // edge.
    std::size_t last = graph.values.size();
    {
        // A binary search: lo ends at the first value not earlier than the start of the view, or
        // at the end if there is none.
        const auto before = [&](std::size_t i) { return SecondOf(graph, i) < start; };
        std::size_t lo = 0;
        std::size_t hi = graph.values.size();
        while (lo < hi)
        {
            const std::size_t mid = (lo + hi) / 2;
            before(mid) ? lo = mid + 1 : hi = mid;
        }
        // One step back takes in the value still in force when the view begins, or the point from
        // which a line enters it.
        first = lo > 0 ? lo - 1 : 0;
    }

    switch (graph.kind)
    {
    case Kind::Line:
    {
        const double range = graph.upper - graph.lower;
        // The range is a divisor below; zero, infinite and NaN ranges all end here. An upper limit
        // below the lower one is accepted and draws the graph upside down.
        if (!(range != 0.0) || !std::isfinite(range))
            return;
        // The bound of 50 spacings keeps a very small grid value from covering the plot with
        // lines.
        if (m_showGrid && graph.grid > 0.0f && std::abs(range) / graph.grid <= 50)
        {
            painter.setPen(QPen(FromColorRef(m_gridColour), 0, Qt::DotLine));
            for (double v = std::ceil(std::min(graph.lower, graph.upper) / graph.grid) * graph.grid;
                 v <= std::max(graph.lower, graph.upper); v += graph.grid)
            {
                const double y = top + (1.0 - (v - graph.lower) / range) * height;
                painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            }
        }
        painter.setPen(QPen(colour, 0));
        QPolygonF line;
        line.reserve(static_cast<qsizetype>(last - first));
        // A value that is not finite is a gap: the points so far are drawn and a new line begins
        // after it. A lone point between two gaps would not show as a line, so it is drawn as a
        // dot.
        const auto flush = [&]
        {
            if (line.size() > 1)
                painter.drawPolyline(line);
            else if (line.size() == 1)
                painter.drawPoint(line.front());
            line.clear();
        };
        for (std::size_t i = first; i < last; ++i)
        {
            const double x = xOf(SecondOf(graph, i));
            const float v = graph.values[i];
            if (!std::isfinite(v))
            {
                flush();
                continue;
            }
            // With limits 0 and 100 the value 25 lies at 0.75 of the height, counted from the top.
            double y = top + (1.0 - (v - graph.lower) / range) * height;
            // With clip set the curve runs along the edge of the plot; without it the painter's
            // clip cuts the curve off there.
            if (graph.clip)
                y = std::clamp(y, top, top + height);
            // The first point past the right edge is added before the loop ends, so the line
            // reaches the edge.
            line.append(QPointF(x, y));
            if (x > plot.right() + 1)
                break;
        }
        flush();
        break;
    }
    case Kind::Step:
    case Kind::Hypnogram:
    {
        // Step k of n stands at the height of its row, the first at the top.
        const int steps = graph.kind == Kind::Hypnogram ? 6 : std::max(graph.steps, 1);
        const double row = height / steps;
        if (m_showGrid && graph.grid > 0.0f)
        {
            painter.setPen(QPen(FromColorRef(m_gridColour), 0, Qt::DotLine));
            for (int k = 1; k < steps; ++k)
                painter.drawLine(QPointF(plot.left(), top + k * row), QPointF(plot.right(), top + k * row));
        }
        for (std::size_t i = first; i < last; ++i)
        {
            const float v = graph.values[i];
            if (!std::isfinite(v))
                continue;
            // Rounded to the nearest step and held to the rows there are: with 4 steps 2.6 becomes
            // 3, and so does 7.
            const int k = std::clamp(static_cast<int>(std::lround(v)), 0, steps - 1);
            const double x0 = xOf(SecondOf(graph, i));
            if (x0 > plot.right() + 1)
                break;
            // A value holds until the time of the next index. That time comes from the index
            // alone, so it exists for the last value too.
            const double x1 = xOf(SecondOf(graph, i + 1));
            QColor stepColour = graph.kind == Kind::Hypnogram ? QColor(0, 0, 128) : colour;
            if (graph.colours.size() > 1)
                stepColour = FromColorRef(graph.colours[std::min<std::size_t>(static_cast<std::size_t>(k), graph.colours.size() - 1)]);
            // The two kinds count rows in opposite directions. Value 0 is the top row of a
            // hypnogram, drawn as a line through the row's middle, but the bottom row of a step
            // graph, where value 1 of 4 steps fills the third row from the top.
            const double y = graph.kind == Kind::Hypnogram ? top + k * row + row / 2 : top + (steps - 1 - k) * row;
            if (graph.kind == Kind::Hypnogram)
            {
                painter.setPen(QPen(stepColour, 2));
                painter.drawLine(QPointF(x0, y), QPointF(x1, y));
            }
            else
                painter.fillRect(QRectF(x0, y, std::max(1.0, x1 - x0), row), stepColour);
        }
        break;
    }
    case Kind::Event:
        // Events need not be in order of time, so one past the right edge is skipped and does not
        // end the loop.
        for (std::size_t i = 0; i + 1 < graph.events.size(); i += 2)
        {
            const double x0 = xOf(graph.events[i]);
            const double x1 = xOf(graph.events[i] + graph.events[i + 1]);
            if (x1 < plot.left() || x0 > plot.right())
                continue;
            // Fills the middle half of the strip, at least a pixel wide so that an event without
            // length still shows.
            painter.fillRect(QRectF(x0, top + height / 4, std::max(1.0, x1 - x0), height / 2), colour);
        }
        break;
    case Kind::Average:
    {
        // Bars are scaled by the maximum, so without a positive one there is nothing to draw.
        if (graph.maximum <= 0)
            return;
        for (std::size_t i = first; i < last; ++i)
        {
            const float v = graph.values[i];
            const double x0 = xOf(SecondOf(graph, i));
            if (x0 > plot.right() + 1)
                break;
            if (!std::isfinite(v) || v <= 0.0f)
                continue;
            // With a maximum of 40 the value 10 fills a quarter of the height; values above the
            // maximum stop at full height.
            const double bar = std::min(1.0, static_cast<double>(v) / graph.maximum) * height;
            painter.fillRect(QRectF(x0, top + height - bar, std::max(1.0, xOf(SecondOf(graph, i + 1)) - x0), bar), colour);
        }
        break;
    }
    case Kind::Spectrum:
    {
        // One column per epoch, one cell per band from the top; the darker, the more power of the epoch's most.
        const std::size_t rows = graph.values.size() / kSpectrumRow;
        const double cell = height / kSpectrumRow;
        // Whole-number division takes first back to the start of its epoch, and in rows it leaves
        // out a last epoch whose bands have not all arrived.
        for (std::size_t r = first / kSpectrumRow; r < rows; ++r)
        {
            const double x0 = xOf(SecondOf(graph, r * kSpectrumRow));
            if (x0 > plot.right() + 1)
                break;
            const double x1 = xOf(SecondOf(graph, (r + 1) * kSpectrumRow));
            // Each epoch is measured against its own strongest band, so shades compare bands
            // within a column but not one column with another.
            float most = 0.0f;
            for (std::size_t b = 0; b < kSpectrumRow; ++b)
                if (std::isfinite(graph.values[r * kSpectrumRow + b]))
                    most = std::max(most, graph.values[r * kSpectrumRow + b]);
            if (most <= 0.0f)
                continue;
            for (std::size_t b = 0; b < kSpectrumRow; ++b)
            {
                const float v = graph.values[r * kSpectrumRow + b];
                // The strongest band gets shade 0, pure blue; one half as strong gets 255 - 128 =
                // 127; a band without power or with no finite value gets 255, white.
                const int shade = std::isfinite(v) && v > 0.0f ? 255 - static_cast<int>(std::lround(std::min(1.0f, v / most) * 255)) : 255;
                painter.fillRect(QRectF(x0, top + b * cell, std::max(1.0, x1 - x0), cell), QColor(shade, shade, 255));
            }
        }
        break;
    }
    // Has a strip and a label, but no data is drawn.
    case Kind::Plain:
        break;
    }
}

// Gives -1 on the axis and outside the strips. A strip squeezed to no height has its bottom above
// its top and is never hit.
int CTrendViewControl::StripAt(int y, const QSize& size) const
{
    const std::vector<QRect> strips = StripRects(size);
    for (std::size_t i = 0; i < strips.size(); ++i)
        if (y >= strips[i].top() && y <= strips[i].bottom())
            return static_cast<int>(i);
    return -1;
}

void CTrendViewControl::MousePress(QPoint at, const QSize& size)
{
    m_drag = Drag::None;
    const std::vector<QRect> strips = StripRects(size);
    const int labelWidth = std::min(m_labelWidth, size.width());
    if (at.y() <= AxisRect(size).bottom())
        return;
    // The label column's edge first (borders can be taken anywhere else along their width), then the border
    // under a strip (the last one has none to share), then a label or the data.
    if (std::abs(at.x() - labelWidth) <= kBorderGrip)
    {
        m_drag = Drag::LabelColumn;
        // Keeps the offset between the pixel taken and the edge, so the column does not jump at
        // the first move: a width of 100 taken at x 101 stores -1, and moving to 150 gives 149.
        m_dragOrigin = m_labelWidth - at.x();
        return;
    }
    // On the labels a border takes only the pixel beside it, so that thin strips can still be moved.
    const int grip = at.x() < labelWidth ? 1 : kBorderGrip;
    for (std::size_t i = 0; i + 1 < strips.size(); ++i)
        if (std::abs(at.y() - strips[i].bottom()) <= grip)
        {
            m_drag = Drag::Border;
            m_dragStrip = static_cast<int>(i);
            m_dragOrigin = at.y();
            // The sizes at the press are kept and each move is worked out from them, so rounding
            // does not build up during the drag.
            m_dragSizes = {m_graphs[i].size, m_graphs[i + 1].size};
            return;
        }
    // The strip is remembered for the release, which compares it with the strip then under the
    // pointer.
    if ((m_dragStrip = StripAt(at.y(), size)) < 0)
        return;
    m_drag = at.x() < labelWidth ? Drag::Graph : Drag::Selection;
    // What m_dragOrigin holds depends on the drag: an x here, a y for a border, an offset for the
    // label column.
    m_dragOrigin = at.x();
}

void CTrendViewControl::MouseMove(QPoint at, const QSize& size)
{
    // Up to kBorderGrip pixels from the press this still counts as a click; MouseRelease applies
    // the same test.
    if (m_drag == Drag::Selection && std::abs(at.x() - m_dragOrigin) > kBorderGrip)
    {
        const int left = std::min(m_labelWidth, size.width());
        // Taking the smaller and the larger x allows dragging either way. Both ends are held to
        // the plot and to second 0.
        const double from = std::max(0.0, SecondAt(std::max(left, std::min(m_dragOrigin, at.x())), size));
        const double to = std::max(0.0, SecondAt(std::max(left, std::max(m_dragOrigin, at.x())), size));
        // Widened to whole seconds, which is what the event reports: 10.4 to 12.2 becomes start 10
        // and length 3.
        m_selectionStart = std::floor(from);
        m_selectionLength = std::max(1.0, std::ceil(to) - m_selectionStart);
        Changed();
    }
    else if (m_drag == Drag::LabelColumn)
    {
        // Stays a pixel short of the window's width, so the column's edge remains inside it.
        m_labelWidth = std::clamp(at.x() + m_dragOrigin, 0, std::max(0, size.width() - 1));
        Changed();
    }
    else if (m_drag == Drag::Border)
    {
        // The two strips keep their summed size and height; neither shrinks below a pixel's share.
        const std::vector<QRect> strips = StripRects(size);
        const auto i = static_cast<std::size_t>(m_dragStrip);
        const int pairHeight = strips[i].height() + strips[i + 1].height();
        // There must be room for a pixel on each side; below 2 the limits given to clamp would be
        // reversed.
        if (pairHeight <= 2)
            return;
        const float pairSize = m_dragSizes.first + m_dragSizes.second;
        const double startHeight =
            static_cast<double>(m_dragSizes.first) / pairSize * pairHeight;
        // Sizes 1 and 1 over 200 pixels, dragged 20 down, give the upper strip 120 pixels and the
        // sizes 1.2 and 0.8.
        const double upperHeight = std::clamp(startHeight + (at.y() - m_dragOrigin), 1.0, pairHeight - 1.0);
        m_graphs[i].size = static_cast<float>(upperHeight / pairHeight * pairSize);
        // Taken as the remainder, which keeps the pair's sum and so leaves the other strips where
        // they are.
        m_graphs[i + 1].size = pairSize - m_graphs[i].size;
        Changed();
    }
}

void CTrendViewControl::MouseRelease(QPoint at, const QSize& size)
{
    // Applies the final position, which no move event need have reported. This has to happen while
    // m_drag is still set.
    if (m_drag == Drag::Border || m_drag == Drag::LabelColumn || m_drag == Drag::Selection)
        MouseMove(at, size);
    // The drag is ended before events are fired, so a listener that calls back into the control
    // finds none under way.
    const Drag drag = std::exchange(m_drag, Drag::None);
    if (drag == Drag::Selection)
    {
        if (std::abs(at.x() - m_dragOrigin) > kBorderGrip)
        {
            m_events->FireInvoke(DISPID_TRENDEVENT_TIME_WINDOW_SELECTED,
                                 {Variant(static_cast<std::int32_t>(m_selectionStart)),
                                  Variant(static_cast<std::int32_t>(m_selectionLength)), Variant(0), Variant(0)});
            return;
        }
        // A click (released on the strip it was pressed on) selects the graph and clears a selected window.
        if (StripAt(at.y(), size) != m_dragStrip)
            return;
        m_selectedGraph = m_dragStrip;
        Changed();
        // Numbered from 1, as in GetSelectedGraph; the moved and context events below count from
        // 0.
        m_events->FireInvoke(DISPID_TRENDEVENT_CLICK, {Variant(m_selectedGraph + 1)});
        if (m_selectionStart >= 0.0)
        {
            m_selectionStart = -1.0;
            m_selectionLength = 0.0;
            Changed();
            // A start of -1 tells listeners that the window is gone.
            m_events->FireInvoke(DISPID_TRENDEVENT_TIME_WINDOW_SELECTED, {Variant(-1), Variant(0), Variant(0), Variant(0)});
        }
        return;
    }
    if (drag == Drag::Graph)
    {
        const int to = StripAt(at.y(), size);
        if (to < 0 || to == m_dragStrip)
            return;
        SGraph moved = std::move(m_graphs[static_cast<std::size_t>(m_dragStrip)]);
        // Erasing first and then inserting leaves the graph at position to in either direction:
        // moving 0 to 2 turns A B C into B C A.
        m_graphs.erase(m_graphs.begin() + m_dragStrip);
        m_graphs.insert(m_graphs.begin() + to, std::move(moved));
        Changed();
        m_events->FireInvoke(DISPID_TRENDEVENT_GRAPH_MOVED, {Variant(m_dragStrip), Variant(to)});
    }
    else if (drag == Drag::Border)
        m_events->FireInvoke(DISPID_TRENDEVENT_GRAPH_SIZES_CHANGED, {Variant(0)});
    else if (drag == Drag::LabelColumn)
        m_events->FireInvoke(DISPID_TRENDEVENT_LABEL_WIDTH_CHANGED, {Variant(m_labelWidth)});
}

void CTrendViewControl::MouseDoubleClick(QPoint at, const QSize& size)
{
    // The release that follows a double click then finds no drag and sends no second click event.
    m_drag = Drag::None;
    const int strip = StripAt(at.y(), size);
    if (strip < 0 || at.x() <= std::min(m_labelWidth, size.width()))
        return;
    m_events->FireInvoke(DISPID_TRENDEVENT_GRAPH_DOUBLE_CLICK,
                         {Variant(static_cast<std::int32_t>(std::max(0.0, SecondAt(at.x(), size)))), Variant(strip + 1)});
}

void CTrendViewControl::ContextClick(QPoint at, const QSize& size)
{
    const int strip = StripAt(at.y(), size);
    // Only the label column answers a right click; the plot ignores it.
    if (strip < 0 || at.x() >= std::min(m_labelWidth, size.width()))
        return;
    // The height is sent relative to the top of the strip, not of the window.
    m_events->FireInvoke(DISPID_TRENDEVENT_GRAPH_CONTEXT,
                         {Variant(strip), Variant(at.y() - StripRects(size)[static_cast<std::size_t>(strip)].top())});
}

HRESULT RegisterTrendViewClass(ClassRegistry* registry)
{
    if (!registry)
        return E_POINTER;
    return registry->Register(
        {CLSID_TrendControl, "Tolvane.TrendView", {}, "Trend control", {}, FactoryOf<CTrendViewControl>()});
}
