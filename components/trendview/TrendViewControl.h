#pragma once

#include "components/interfaces/TrendControl.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ControlHost.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ClassRegistry;
class QPainter;

// The trend control (components/interfaces/TrendControl.h). It keeps its graphs in position order, each a
// strip whose height is its share of the summed sizes, under a time-axis band, with the graph names in a
// label column at the left. Calls for a handle it does not have (a refused graph's -1 included) succeed and
// change nothing, so a host that keeps refused handles never fails on them. The object lives by its
// references; the window it shows belongs to the host's window.
class CTrendViewControl final : public ComObject<IDispatch, IWidgetControl, IConnectionPointContainer>
{
public:
    enum class Kind
    {
        Plain,
        Step,
        Line,
        Event,
        Hypnogram,
        Spectrum,
        Average
    };
    struct SGraph
    {
        std::int32_t handle = -1;
        Kind kind = Kind::Plain;
        std::string name;
        std::int32_t rate = 0; // samples per second, or minus the epoch length in seconds
        float size = 1.0f;
        float grid = 0.0f;
        std::vector<std::uint32_t> colours; // one, or one per step
        std::vector<std::string> stepLabels;
        std::int32_t steps = 0;
        float lower = 0.0f;
        float upper = 0.0f;
        std::string unit;
        bool clip = false;
        std::int32_t maximum = 0;
        std::int32_t ageClass = 0;
        std::int32_t staging = 0;
        std::int32_t displayMode = 0;
        std::vector<float> values;
        std::vector<double> events; // start, duration pairs
        double rangeStart = 0.0;
        double rangeLength = 0.0;
        bool legend = false; // the step labels are shown in their colours under the name (method 40)
    };

    // More graphs than this are refused.
    static constexpr std::size_t kMaxGraphs = 128;
    static constexpr int kDefaultLabelWidth = 100;
    // The values of one epoch of the spectrum graph, one per band.
    static constexpr std::size_t kSpectrumRow = 9;

    CTrendViewControl();
    ~CTrendViewControl() override;

    HRESULT Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments, Variant* result) override;
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;
    HRESULT CreateControlWindow(QWidget* parent, IDispatch* ambient, QWidget** window) override;

    // The graphs, top first.
    const std::vector<SGraph>& Graphs() const { return m_graphs; }
    const SGraph* Find(std::int32_t handle) const;
    int LabelWidth() const { return m_labelWidth; }
    std::int32_t TimeSpan() const { return m_timeSpan; }
    bool ShowGrid() const { return m_showGrid; }
    std::uint32_t BackColour() const { return m_backColour; }
    std::uint32_t GridColour() const { return m_gridColour; }
    std::uint32_t CursorColour() const { return m_cursorColour; }
    QWidget* Window() const { return m_window; }
    // The selected graph's position, -1 for none; the selected time window, start -1 for none.
    int SelectedGraph() const { return m_selectedGraph; }
    std::pair<double, double> Selection() const { return {m_selectionStart, m_selectionLength}; }
    // The first second the time axis shows and how many it shows.
    double ViewStart() const;
    std::int32_t AxisMode() const { return m_mode; }
    bool FollowsData() const { return m_followData; }
    std::int16_t BorderStyle() const { return m_borderStyle; }

    // The band at the top that carries the time axis.
    QRect AxisRect(const QSize& size) const;
    // The strip of each graph, top first: the height under the axis band shared by size, every pixel given.
    std::vector<QRect> StripRects(const QSize& size) const;
    // Draws the whole control onto a painter of the given size.
    void Paint(QPainter& painter, const QSize& size) const;

    // The person's drags in the window, at points of a window of the given size: on a graph's label the
    // graph moves to the strip where the button is released (GraphMoved); on the border under a strip the
    // two strips beside it share their heights anew (GraphSizesChanged); on the label column's edge the
    // column takes the new width (LabelWidthChanged). Each event is raised once, when the button is released.
    void MousePress(QPoint at, const QSize& size);
    void MouseMove(QPoint at, const QSize& size);
    void MouseRelease(QPoint at, const QSize& size);
    // A double click in a strip raises event 7 (second under the pointer, graph number from 1); the right
    // button on a label raises event 9 (graph position, height in the strip).
    void MouseDoubleClick(QPoint at, const QSize& size);
    void ContextClick(QPoint at, const QSize& size);
    // The second of the time axis under a horizontal position of the plot area.
    double SecondAt(int x, const QSize& size) const;
    // How far from a border a press still takes it.
    static constexpr int kBorderGrip = 3;

private:
    void AddMethods();
    // Inserts a graph at its position (clamped to the graphs there are) and answers its handle, or -1 when
    // the control is full or the size is no positive number.
    std::int32_t Insert(SGraph graph, std::int32_t position);
    SGraph* FindGraph(std::int32_t handle);
    void Changed();
    // The strip under a height, -1 for none.
    int StripAt(int y, const QSize& size) const;
    // The seconds a graph's value index stands for.
    static double SecondOf(const SGraph& graph, std::size_t index);
    // The end of the data the graphs hold, in seconds.
    double DataEnd() const;
    void PaintAxis(QPainter& painter, const QRect& axis, int plotLeft, double start) const;
    void PaintGraph(QPainter& painter, const SGraph& graph, const QRect& plot, double start) const;

    enum class Drag
    {
        None,
        Graph,
        Border,
        LabelColumn,
        Selection
    };
    Drag m_drag = Drag::None;
    int m_dragStrip = -1;
    int m_dragOrigin = 0;
    std::pair<float, float> m_dragSizes; // the sizes of the strips beside the border when the drag began

    DispatchMap m_dispatch;
    ComPtr<DispatchConnectionPoint> m_events;
    ConnectionPoints m_points;
    QPointer<QWidget> m_window;
    std::vector<SGraph> m_graphs;
    std::int32_t m_nextHandle = 0;
    int m_labelWidth = kDefaultLabelWidth;
    std::int32_t m_timeSpan = 300;
    bool m_showGrid = true;
    std::uint32_t m_backColour = 0x00FFFFFF;
    std::uint32_t m_gridColour = 0x00C0C0C0;
    std::uint32_t m_cursorColour = 0x000000FF;
    std::int32_t m_mode = 0; // 0: the axis tells hours and minutes; otherwise epoch numbers
    bool m_followData = true;
    std::int16_t m_borderStyle = 0; // 0 none, 1 a line, 2 a sunken frame
    int m_selectedGraph = -1;
    double m_selectionStart = -1.0;
    double m_selectionLength = 0.0;
};

// Registers the trend control under CLSID_TrendControl ("Tolvane.TrendView"); fails when the name is taken.
HRESULT RegisterTrendViewClass(ClassRegistry* registry);
