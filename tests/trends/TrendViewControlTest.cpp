// The trend control of components/trendview driven through the bar's wrapper: registration, graphs by
// position, refusals, calls for handles it does not have, values and events kept as copies, strips by size
// and what it draws.
#include "components/trendview/TrendViewControl.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"
#include "tests/testmain/UiInput.h"
#include "trends/QvTrend.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>

namespace
{
class TrendViewControlTest : public ::testing::Test
{
protected:
    TrendViewControlTest()
    {
        EXPECT_EQ(RegisterTrendViewClass(&registry), S_OK);
        host.resize(600, 400);
        EXPECT_TRUE(trend.Create(registry, &host, QRect(0, 0, 600, 400)));
    }

    CTrendViewControl& Control() const { return *static_cast<CTrendViewControl*>(trend.GetDispatch()); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& graph : Control().Graphs())
            names.push_back(graph.name);
        return names;
    }

    ClassRegistry registry;
    QWidget host;
    CQvTrend trend;
};

TEST_F(TrendViewControlTest, IsRegisteredOnceUnderItsClassIdAndShowsItsWindow)
{
    EXPECT_NE(RegisterTrendViewClass(&registry), S_OK);
    ASSERT_NE(trend.GetControlWindow(), nullptr);
    EXPECT_EQ(trend.GetControlWindow()->parentWidget(), &host);
    EXPECT_EQ(ControlWindowId(trend.GetControlWindow()), 1000);
    CLSID clsid;
    EXPECT_EQ(registry.CLSIDFromProgID("Tolvane.TrendView", &clsid), S_OK);
    EXPECT_EQ(clsid, CQvTrend::GetClsid());
}

TEST_F(TrendViewControlTest, GraphsGoWhereTheirPositionSaysAndLeaveByHandle)
{
    const std::int32_t flow = trend.AddLineGraph(0, 32, "Flow", -100, 100, "L/min", true, 0xFF, 1, 0);
    const std::int32_t stage = trend.AddHypnogramGraph(0, "Hypnogram", -30, 2, 0, 0, 0);
    const std::int32_t events = trend.AddEventGraph(9, "Apnoea", 0xFF00, 1); // past the end: appended
    const std::int32_t blank = trend.AddGraph(1, 1.0f);
    EXPECT_EQ((std::vector<std::int32_t>{flow, stage, events, blank}), (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Hypnogram", "", "Flow", "Apnoea"}));
    EXPECT_EQ(Control().Find(flow)->kind, CTrendViewControl::Kind::Line);
    EXPECT_EQ(Control().Find(flow)->unit, "L/min");
    EXPECT_TRUE(Control().Find(flow)->clip);

    trend.RemoveGraph(blank);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Hypnogram", "Flow", "Apnoea"}));
    // Handles are never reused, also after every graph was cleared.
    trend.ClearGraphs();
    EXPECT_TRUE(Control().Graphs().empty());
    EXPECT_EQ(trend.AddSpectrumGraph(0, "EEG", -30, 1), 4);
}

TEST_F(TrendViewControlTest, RefusesGraphsPastItsLimitOrWithoutASize)
{
    struct SCase
    {
        float size;
        bool added;
    };
    for (const SCase c : {SCase{0.0f, false}, SCase{-1.0f, false}, SCase{std::nanf(""), false}, SCase{0.1f, true}})
        EXPECT_EQ(trend.AddGraph(0, c.size) != -1, c.added) << c.size;
    while (Control().Graphs().size() < CTrendViewControl::kMaxGraphs)
        ASSERT_NE(trend.AddGraph(0, 1.0f), -1);
    EXPECT_EQ(trend.AddLineGraph(0, 1, "One too many", 0, 1, "", false, 0, 1, 0), -1);
    EXPECT_EQ(Control().Graphs().size(), CTrendViewControl::kMaxGraphs);
}

TEST_F(TrendViewControlTest, CallsForAGraphItDoesNotHaveSucceedAndChangeNothing)
{
    const std::int32_t flow = trend.AddLineGraph(0, 1, "Flow", 0, 10, "", false, 0xFF, 1, 0);
    const float values[2] = {1, 2};
    const double pairs[2] = {0, 10};
    for (const std::int32_t handle : {-1, 77})
    {
        EXPECT_NO_THROW(trend.AppendValues(handle, values, 2));
        EXPECT_NO_THROW(trend.SetValues(handle, values, 2, 0));
        EXPECT_NO_THROW(trend.AppendEvents(handle, pairs, 2));
        EXPECT_NO_THROW(trend.SetGraphTimeRange(handle, 0, 300));
        EXPECT_NO_THROW(trend.SetEvents(handle, pairs, 2));
        EXPECT_NO_THROW(trend.UpdateLineGraph(handle, 0, 5, true, 0, 3, 0));
        EXPECT_NO_THROW(trend.UpdateStepGraph(handle, Variant(0), 3, 0));
        EXPECT_NO_THROW(trend.RemoveGraph(handle));
        EXPECT_NO_THROW(trend.AttachState(handle));
    }
    ASSERT_EQ(Control().Graphs().size(), 1u);
    EXPECT_TRUE(Control().Find(flow)->values.empty());
    EXPECT_EQ(Control().Find(flow)->size, 1.0f);
}

TEST_F(TrendViewControlTest, KeepsCopiesOfValuesAndEvents)
{
    const std::int32_t flow = trend.AddLineGraph(0, 1, "Flow", 0, 10, "", false, 0xFF, 1, 0);
    float values[3] = {1, 2, 3};
    trend.AppendValues(flow, values, 3);
    values[0] = 99; // the caller's buffer is its own again after the call
    trend.AppendValues(flow, values + 1, 2);
    EXPECT_EQ(Control().Find(flow)->values, (std::vector<float>{1, 2, 3, 2, 3}));
    const float replacement[2] = {7, 8};
    trend.SetValues(flow, replacement, 2, 1);
    EXPECT_EQ(Control().Find(flow)->values, (std::vector<float>{1, 7, 8}));

    const std::int32_t apnoea = trend.AddEventGraph(1, "Apnoea", 0xFF, 1);
    const double first[6] = {10, 5, 400, 20, 900, 15};
    trend.AppendEvents(apnoea, first, 6);
    // A window's events replace those that start in it; the rest stay.
    trend.SetGraphTimeRange(apnoea, 300, 300);
    const double window[2] = {450, 30};
    trend.SetEvents(apnoea, window, 2);
    EXPECT_EQ(Control().Find(apnoea)->events, (std::vector<double>{10, 5, 900, 15, 450, 30}));
}

TEST_F(TrendViewControlTest, UpdatesChangeAGraphInPlaceAndKeepItsSizeForOneThatIsNoPositiveNumber)
{
    const std::int32_t flow = trend.AddLineGraph(0, 1, "Flow", 0, 10, "", false, 0xFF, 1, 0);
    const std::int32_t apnoea = trend.AddEventGraph(1, "Apnoea", 0xFF, 1);
    trend.UpdateLineGraph(flow, -5, 5, true, 0x00FF00, 2.5f, 0.5f);
    const auto* graph = Control().Find(flow);
    EXPECT_EQ((std::vector<float>{graph->lower, graph->upper, graph->size, graph->grid}),
              (std::vector<float>{-5, 5, 2.5f, 0.5f}));
    EXPECT_TRUE(graph->clip);
    EXPECT_EQ(graph->colours, (std::vector<std::uint32_t>{0x00FF00}));
    for (const float size : {0.0f, -2.0f, std::nanf("")})
    {
        trend.UpdateEventGraph(apnoea, 0x0000FF, size);
        EXPECT_EQ(Control().Find(apnoea)->size, 1.0f) << size;
    }
    EXPECT_EQ(Control().Find(apnoea)->colours, (std::vector<std::uint32_t>{0x0000FF}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Flow", "Apnoea"}));
}

TEST_F(TrendViewControlTest, StripsShareTheHeightBySizeWithoutGaps)
{
    trend.AddGraph(0, 1.0f);
    trend.AddGraph(1, 2.0f);
    trend.AddGraph(2, 1.0f);
    const QSize size(600, 401);
    const QRect axis = Control().AxisRect(size);
    const std::vector<QRect> strips = Control().StripRects(size);
    ASSERT_EQ(strips.size(), 3u);
    EXPECT_EQ(strips[0].top(), axis.bottom() + 1);
    for (std::size_t i = 1; i < strips.size(); ++i)
        EXPECT_EQ(strips[i].top(), strips[i - 1].bottom() + 1);
    EXPECT_EQ(strips[2].bottom(), size.height() - 1);
    const int available = size.height() - axis.height();
    EXPECT_NEAR(strips[1].height(), available / 2.0, 1.0);
    EXPECT_NEAR(strips[0].height(), available / 4.0, 1.0);

    // The sizes come back top first, one per graph.
    float sizes[4] = {-1, -1, -1, -1};
    trend.GetGraphSizes(sizes);
    EXPECT_EQ((std::vector<float>(sizes, sizes + 4)), (std::vector<float>{1, 2, 1, -1}));
}

TEST_F(TrendViewControlTest, DrawsTheLabelColumnWithEachNameAndTheBackColour)
{
    trend.SetBackColour(0x00FF0000); // COLORREF: blue
    trend.SetLabelWidth(150);
    trend.AddLineGraph(0, 1, "Flow", 0, 10, "", false, 0xFF, 1, 0);
    trend.AddLineGraph(1, 1, "", 0, 10, "", false, 0xFF, 1, 0);
    QImage image(600, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    Control().Paint(painter, image.size());
    painter.end();

    const std::vector<QRect> strips = Control().StripRects(image.size());
    EXPECT_EQ(image.pixelColor(400, strips[0].center().y()), QColor(0, 0, 255));
    EXPECT_NE(image.pixelColor(20, strips[0].center().y()), QColor(0, 0, 255));
    // Text is dark on the light label column: the named strip has it, the unnamed one not.
    const auto darkPixels = [&](const QRect& strip)
    {
        int dark = 0;
        for (int y = strip.top() + 1; y < strip.bottom(); ++y)
            for (int x = 0; x < 148; ++x)
                dark += image.pixelColor(x, y).lightness() < 100;
        return dark;
    };
    EXPECT_GT(darkPixels(strips[0]), 10);
    EXPECT_EQ(darkPixels(strips[1]), 0);
}

TEST_F(TrendViewControlTest, BadArgumentsAreRefusedByTheirKind)
{
    IDispatch* control = trend.GetDispatch();
    Variant result;
    const Variant tooFew[] = {Variant(0)};
    EXPECT_EQ(control->Invoke(DISPID_TREND_ADD_GRAPH, DISPATCH_METHOD, tooFew, &result), DISP_E_BADPARAMCOUNT);
    const Variant notNumbers[] = {Variant("top"), Variant(1.0f)};
    EXPECT_EQ(control->Invoke(DISPID_TREND_ADD_GRAPH, DISPATCH_METHOD, notNumbers, &result), DISP_E_TYPEMISMATCH);
    const Variant valuesNotByReference[] = {Variant(0), Variant(1.0f), Variant(1)};
    EXPECT_EQ(control->Invoke(DISPID_TREND_APPEND_VALUES, DISPATCH_METHOD, valuesNotByReference, &result), S_OK)
        << "no graph 0 yet: nothing to read";
    trend.AddGraph(0, 1.0f);
    EXPECT_EQ(control->Invoke(DISPID_TREND_APPEND_VALUES, DISPATCH_METHOD, valuesNotByReference, &result),
              DISP_E_TYPEMISMATCH);
    // A failed call reaches the bar's wrapper as ComError.
    const std::int32_t handle = 0;
    EXPECT_THROW(trend.InvokeHelper(DISPID_TREND_APPEND_VALUES, DISPATCH_METHOD, {handle, Variant(1.0f), 1}), ComError);
}

TEST_F(TrendViewControlTest, ZoomNarrowsOrWidensTheSpanAndIgnoresFactorsThatAreNoPositiveNumber)
{
    struct SCase
    {
        float factor;
        std::int32_t span;
    };
    for (const SCase c : {SCase{2.0f, 450}, SCase{0.5f, 1800}, SCase{0.0f, 900}, SCase{-1.1f, 900},
                          SCase{std::nanf(""), 900}, SCase{INFINITY, 900}})
    {
        trend.SetTimeSpan(900);
        trend.Zoom(c.factor);
        EXPECT_EQ(Control().TimeSpan(), c.span) << c.factor;
    }
}
} // namespace

namespace
{
// The person's drags raise their events once each, with the control's state already changed.
class TrendViewDragTest : public TrendViewControlTest
{
protected:
    TrendViewDragTest()
    {
        trend.SetLabelWidth(120);
        for (const char* name : {"Flow", "SpO2", "Pulse"})
            trend.AddLineGraph(9, 1, name, 0, 10, "", false, 0xFF, 1, 0);
        EXPECT_TRUE(trend.ConnectEvents(DIID_TrendControlEvents,
                                        [this](DISPID id, std::span<const Variant> arguments)
                                        {
                                            std::vector<std::int32_t> values;
                                            for (const Variant& argument : arguments)
                                                values.push_back(argument.ToInt32());
                                            events.emplace_back(id, values);
                                        }));
    }
    QWidget* Window() const { return trend.GetControlWindow(); }
    QRect Strip(int i) const { return Control().StripRects(Window()->size())[static_cast<std::size_t>(i)]; }

    std::vector<std::pair<DISPID, std::vector<std::int32_t>>> events;
};

TEST_F(TrendViewDragTest, DraggingALabelMovesTheGraphAndRaisesGraphMoved)
{
    Drag(Window(), QPoint(40, Strip(0).center().y()), QPoint(40, Strip(2).center().y()));
    EXPECT_EQ(Names(), (std::vector<std::string>{"SpO2", "Pulse", "Flow"}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::pair<DISPID, std::vector<std::int32_t>>{DISPID_TRENDEVENT_GRAPH_MOVED, {0, 2}}));

    // Released on its own strip, or in the data area's press: nothing moves and nothing is raised.
    Drag(Window(), QPoint(40, Strip(1).center().y()), QPoint(60, Strip(1).center().y() + 2));
    Drag(Window(), QPoint(300, Strip(0).center().y()), QPoint(300, Strip(2).center().y()));
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"SpO2", "Pulse", "Flow"}));
}

TEST_F(TrendViewDragTest, DraggingABorderSharesTheTwoStripsAnewAndRaisesGraphSizesChanged)
{
    const int border = Strip(0).bottom();
    const int pairHeight = Strip(0).height() + Strip(1).height();
    Drag(Window(), QPoint(300, border), QPoint(300, border + 40));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, DISPID_TRENDEVENT_GRAPH_SIZES_CHANGED);
    const auto& graphs = Control().Graphs();
    EXPECT_FLOAT_EQ(graphs[0].size + graphs[1].size, 2.0f);
    EXPECT_EQ(graphs[2].size, 1.0f);
    EXPECT_NEAR(Strip(0).height(), pairHeight / 2 + 40, 1);

    // Past the other strip: both keep some height.
    Drag(Window(), QPoint(300, Strip(0).bottom()), QPoint(300, Window()->height() + 50));
    EXPECT_GE(Strip(1).height(), 1);
    EXPECT_GT(graphs[1].size, 0.0f);
}

TEST_F(TrendViewDragTest, DraggingTheLabelColumnsEdgeSetsItsWidthAndRaisesLabelWidthChanged)
{
    Drag(Window(), QPoint(120, Strip(1).top() + 5), QPoint(175, Strip(1).top() + 5));
    EXPECT_EQ(Control().LabelWidth(), 175);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::pair<DISPID, std::vector<std::int32_t>>{DISPID_TRENDEVENT_LABEL_WIDTH_CHANGED, {175}}));
    // Calls of the host change the width but raise nothing.
    trend.SetLabelWidth(90);
    EXPECT_EQ(events.size(), 1u);
}
} // namespace
