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
    CArguments(std::span<const Variant> arguments, std::size_t expected)
        : m_arguments(arguments), m_countOk(arguments.size() == expected)
    {
    }
    // S_OK, DISP_E_BADPARAMCOUNT or DISP_E_TYPEMISMATCH for what has been read.
    HRESULT Status() const { return !m_countOk ? DISP_E_BADPARAMCOUNT : m_ok ? S_OK : DISP_E_TYPEMISMATCH; }
    bool Ok() const { return m_countOk && m_ok; }

    std::int32_t I4(std::size_t i) { return Converted(i, VT_I4).ToInt32(); }
    float R4(std::size_t i) { return static_cast<float>(Converted(i, VT_R8).ToDouble()); }
    double R8(std::size_t i) { return Converted(i, VT_R8).ToDouble(); }
    bool Bool(std::size_t i) { return Converted(i, VT_I4).ToInt32() != 0; }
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
            m_ok = false;
            return texts;
        }
        for (const Variant& element : Elements(*array))
            texts.push_back(element.Type() == VT_BSTR ? element.Text() : std::string());
        return texts;
    }

private:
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
        for (long index = first; index <= last; ++index)
        {
            Variant element;
            if (FAILED(array.GetElement({index}, &element)))
            {
                m_ok = false;
                return {};
            }
            elements.push_back(std::move(element));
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
    if (std::isfinite(size) && size > 0.0f)
        graph.size = size;
}

// The window of the control: paints the control's graphs.
class CTrendViewWindow final : public QWidget
{
public:
    CTrendViewWindow(QWidget* parent, const CTrendViewControl* control) : QWidget(parent), m_control(control)
    {
        setObjectName(QStringLiteral("trendView"));
    }
    void Detach() { m_control = nullptr; }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (m_control && event->button() == Qt::LeftButton)
            const_cast<CTrendViewControl*>(m_control)->MousePress(event->position().toPoint(), size());
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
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
    m_points.Add(m_events);
    AddMethods();
}

CTrendViewControl::~CTrendViewControl()
{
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
    if (m_window)
        return E_UNEXPECTED;
    m_window = new CTrendViewWindow(parent, this);
    *window = m_window;
    return S_OK;
}

const CTrendViewControl::SGraph* CTrendViewControl::Find(std::int32_t handle) const
{
    const auto found = std::find_if(m_graphs.begin(), m_graphs.end(),
                                    [handle](const SGraph& graph) { return graph.handle == handle; });
    return found == m_graphs.end() ? nullptr : &*found;
}

CTrendViewControl::SGraph* CTrendViewControl::FindGraph(std::int32_t handle)
{
    return const_cast<SGraph*>(Find(handle));
}

void CTrendViewControl::Changed()
{
    if (m_window)
        m_window->update();
}

std::int32_t CTrendViewControl::Insert(SGraph graph, std::int32_t position)
{
    if (m_graphs.size() >= kMaxGraphs || !std::isfinite(graph.size) || graph.size <= 0.0f)
        return -1;
    const auto at = static_cast<std::size_t>(std::clamp<std::int32_t>(position, 0, static_cast<std::int32_t>(m_graphs.size())));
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
        m_dispatch.AddMethod(id,
                             [this, count, read](std::span<const Variant> arguments, Variant* result)
                             {
                                 CArguments args(arguments, count);
                                 SGraph graph;
                                 std::int32_t position = 0;
                                 if (args.Ok())
                                     read(args, graph, position);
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
                                 const std::int32_t answer = graph ? apply(args, *graph) : 0;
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
                                 CArguments args(std::span<const Variant>(&value, 1), 1);
                                 apply(args);
                                 if (args.Ok())
                                     Changed();
                                 return args.Status();
                             });
    };

    add(DISPID_TREND_ADD_STEP_GRAPH, 8,
        [](CArguments& a, SGraph& g, std::int32_t& position)
        {
            g.kind = Kind::Step;
            position = a.I4(0);
            g.rate = a.I4(1);
            g.name = a.Text(2);
            g.steps = a.I4(3);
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
                 g.values.insert(g.values.end(), values, values + count);
                 return 0;
             });
    forGraph(DISPID_TREND_APPEND_EVENTS, 3,
             [](CArguments& a, SGraph& g)
             {
                 const std::int32_t count = a.I4(2) / 2 * 2;
                 const double* pairs = count > 0 ? a.Ref<const double>(1, VT_R8) : nullptr;
                 if (pairs)
                     g.events.insert(g.events.end(), pairs, pairs + count);
                 return 0;
             });
    forGraph(DISPID_TREND_SET_GRAPH_TIME_RANGE, 3,
             [](CArguments& a, SGraph& g)
             {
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
                 if (!a.Ok())
                     return 0;
                 std::vector<double> kept;
                 for (std::size_t i = 0; i + 1 < g.events.size(); i += 2)
                     if (g.events[i] < g.rangeStart || g.events[i] >= g.rangeStart + g.rangeLength)
                         kept.insert(kept.end(), {g.events[i], g.events[i + 1]});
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
    // Method 40 carries (1, handle, handle): the handle comes second.
    m_dispatch.AddMethod(DISPID_TREND_ATTACH_STATE,
                         [](std::span<const Variant> arguments, Variant* result)
                         {
                             CArguments args(arguments, 3);
                             args.I4(0);
                             args.I4(1);
                             if (result && args.Ok())
                                 *result = Variant(0);
                             return args.Status();
                         });

    m_dispatch.AddMethod(DISPID_TREND_REMOVE_GRAPH,
                         [this](std::span<const Variant> arguments, Variant*)
                         {
                             CArguments args(arguments, 1);
                             const std::int32_t handle = args.I4(0);
                             if (!args.Ok())
                                 return args.Status();
                             std::erase_if(m_graphs, [handle](const SGraph& graph) { return graph.handle == handle; });
                             Changed();
                             return S_OK;
                         });
    plain(DISPID_TREND_CLEAR_GRAPHS, 0,
          [this](CArguments&)
          {
              m_graphs.clear();
              return 0;
          });
    plain(DISPID_TREND_SET_TIME_SPAN, 1,
          [this](CArguments& a)
          {
              if (const std::int32_t seconds = a.I4(0); seconds > 0)
                  m_timeSpan = seconds;
              return 0;
          });
    plain(DISPID_TREND_ZOOM, 1,
          [this](CArguments& a)
          {
              // The span shown shrinks by the factor; a factor that is no positive number changes nothing.
              const double factor = a.R8(0);
              if (std::isfinite(factor) && factor > 0.0)
                  m_timeSpan = static_cast<std::int32_t>(
                      std::clamp(std::lround(m_timeSpan / factor), 10L, 7L * 24 * 3600));
              return 0;
          });
    plain(DISPID_TREND_SET_MODE, 1,
          [this](CArguments& a)
          {
              m_mode = a.I4(0);
              return 0;
          });
    plain(DISPID_TREND_GET_GRAPH_SIZES, 1,
          [this](CArguments& a)
          {
              if (float* sizes = a.Ref<float>(0, VT_R4))
                  for (std::size_t i = 0; i < m_graphs.size(); ++i)
                      sizes[i] = m_graphs[i].size;
              return static_cast<std::int32_t>(m_graphs.size());
          });
    plain(DISPID_TREND_SET_LABEL_WIDTH, 1,
          [this](CArguments& a)
          {
              if (const std::int32_t width = a.I4(0); width >= 0)
                  m_labelWidth = width;
              return 0;
          });
    plain(DISPID_TREND_GET_SELECTED_GRAPH, 1,
          [](CArguments& a)
          {
              // No graph is selected until the selection is built.
              if (std::int32_t* number = a.Ref<std::int32_t>(0, VT_I4))
                  *number = 0;
              return 0;
          });

    put(DISPID_TREND_SHOW_GRID, [this](CArguments& a) { m_showGrid = a.Bool(0); });
    put(DISPID_TREND_GRID_COLOUR, [this](CArguments& a) { m_gridColour = static_cast<std::uint32_t>(a.I4(0)); });
    put(DISPID_TREND_CURSOR_COLOUR, [this](CArguments& a) { m_cursorColour = static_cast<std::uint32_t>(a.I4(0)); });
    put(DISPID_TREND_BACK_COLOUR, [this](CArguments& a) { m_backColour = static_cast<std::uint32_t>(a.I4(0)); });
    put(DISPID_TREND_BORDER_STYLE, [](CArguments& a) { a.I4(0); });
    put(DISPID_TREND_AUTO_SCROLL, [](CArguments& a) { a.I4(0); });
}

QRect CTrendViewControl::AxisRect(const QSize& size) const
{
    const int height = QFontMetrics(m_window ? m_window->font() : QFont()).height() + 6;
    return QRect(0, 0, size.width(), std::min(height, size.height()));
}

std::vector<QRect> CTrendViewControl::StripRects(const QSize& size) const
{
    std::vector<QRect> strips;
    const QRect axis = AxisRect(size);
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
        const int bottom = top + static_cast<int>(std::lround(total > 0.0 ? running / total * height : 0.0));
        strips.emplace_back(0, y, size.width(), bottom - y);
        y = bottom;
    }
    return strips;
}

void CTrendViewControl::Paint(QPainter& painter, const QSize& size) const
{
    const QRect all(QPoint(0, 0), size);
    painter.fillRect(all, FromColorRef(m_backColour));
    const QFont font = m_window ? m_window->font() : QFont();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int labelWidth = std::min(m_labelWidth, size.width());

    const QRect axis = AxisRect(size);
    painter.fillRect(axis, QColor(232, 232, 232));
    painter.setPen(QColor(96, 96, 96));
    painter.drawLine(axis.bottomLeft(), axis.bottomRight());

    const std::vector<QRect> strips = StripRects(size);
    for (std::size_t i = 0; i < strips.size(); ++i)
    {
        const SGraph& graph = m_graphs[i];
        const QRect strip = strips[i];
        const QRect label(strip.left(), strip.top(), labelWidth, strip.height());
        painter.fillRect(label, QColor(240, 240, 240));
        painter.setPen(Qt::black);
        painter.drawText(label.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(ToQString(graph.name), Qt::ElideRight, std::max(0, label.width() - 8)));
        painter.setPen(QColor(128, 128, 128));
        painter.drawLine(strip.left(), strip.bottom(), strip.right(), strip.bottom());
    }
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(labelWidth, axis.bottom() + 1, labelWidth, size.height() - 1);
}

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
    // The border under a strip (the last one has none to share), then the column's edge, then a label.
    for (std::size_t i = 0; i + 1 < strips.size(); ++i)
        if (std::abs(at.y() - strips[i].bottom()) <= kBorderGrip)
        {
            m_drag = Drag::Border;
            m_dragStrip = static_cast<int>(i);
            m_dragOrigin = at.y();
            m_dragSizes = {m_graphs[i].size, m_graphs[i + 1].size};
            return;
        }
    if (std::abs(at.x() - labelWidth) <= kBorderGrip)
    {
        m_drag = Drag::LabelColumn;
        m_dragOrigin = m_labelWidth - at.x();
        return;
    }
    if (at.x() < labelWidth && (m_dragStrip = StripAt(at.y(), size)) >= 0)
        m_drag = Drag::Graph;
}

void CTrendViewControl::MouseMove(QPoint at, const QSize& size)
{
    if (m_drag == Drag::LabelColumn)
    {
        m_labelWidth = std::clamp(at.x() + m_dragOrigin, 0, std::max(0, size.width() - 1));
        Changed();
    }
    else if (m_drag == Drag::Border)
    {
        // The two strips keep their summed size and height; neither shrinks below a pixel's share.
        const std::vector<QRect> strips = StripRects(size);
        const auto i = static_cast<std::size_t>(m_dragStrip);
        const int pairHeight = strips[i].height() + strips[i + 1].height();
        if (pairHeight <= 2)
            return;
        const float pairSize = m_dragSizes.first + m_dragSizes.second;
        const double startHeight =
            static_cast<double>(m_dragSizes.first) / pairSize * pairHeight;
        const double upperHeight = std::clamp(startHeight + (at.y() - m_dragOrigin), 1.0, pairHeight - 1.0);
        m_graphs[i].size = static_cast<float>(upperHeight / pairHeight * pairSize);
        m_graphs[i + 1].size = pairSize - m_graphs[i].size;
        Changed();
    }
}

void CTrendViewControl::MouseRelease(QPoint at, const QSize& size)
{
    if (m_drag == Drag::Border || m_drag == Drag::LabelColumn)
        MouseMove(at, size);
    const Drag drag = std::exchange(m_drag, Drag::None);
    if (drag == Drag::Graph)
    {
        const int to = StripAt(at.y(), size);
        if (to < 0 || to == m_dragStrip)
            return;
        SGraph moved = std::move(m_graphs[static_cast<std::size_t>(m_dragStrip)]);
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

HRESULT RegisterTrendViewClass(ClassRegistry* registry)
{
    if (!registry)
        return E_POINTER;
    return registry->Register(
        {CLSID_TrendControl, "Tolvane.TrendView", {}, "Trend control", {}, FactoryOf<CTrendViewControl>()});
}
