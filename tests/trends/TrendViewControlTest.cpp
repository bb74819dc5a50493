// The trend control of components/trendview driven through the bar's wrapper: registration, graphs by
// position, refusals, calls for handles it does not have, values and events kept as copies, strips by size
// and what it draws.
#include "components/trendview/TrendViewControl.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"
#include "tests/testmain/UiInput.h"
#include "trends/QvTrend.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <array>
#include <cmath>
#include <gtest/gtest.h>

namespace
{
// Every test starts from a fresh registry, host window and control. Calls go in through the
// wrapper `trend`, as the bar makes them, and the outcome is read straight from the control
// through Control(), so that an error in the wrapper's way back cannot hide one in the control.
class TrendViewControlTest : public ::testing::Test
{
protected:
    TrendViewControlTest()
    {
        // The class has to be in the registry before Create is given that registry.
        EXPECT_EQ(RegisterTrendViewClass(&registry), S_OK);
        host.resize(600, 400);
        EXPECT_TRUE(trend.Create(registry, &host, QRect(0, 0, 600, 400)));
    }

    // The cast is unchecked: it holds because the fixture's control comes from the class
    // registered in the constructor.
    CTrendViewControl& Control() const { return *static_cast<CTrendViewControl*>(trend.GetDispatch()); }
    // The order is that of Graphs(), top strip first; a graph without a name gives an empty
    // string.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& graph : Control().Graphs())
            names.push_back(graph.name);
        return names;
    }

    // Members are destroyed in reverse order: the wrapper goes first, while its host window and
    // the registry still exist.
    ClassRegistry registry;
    QWidget host;
    CQvTrend trend;
};

TEST_F(TrendViewControlTest, IsRegisteredOnceUnderItsClassIdAndShowsItsWindow)
{
    // The fixture's constructor has registered the class already, so a second time in the same
    // registry must fail.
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
    // The list grows as Flow; then Hypnogram, Flow, because position 0 pushes Flow down; then
    // Apnoea at the end; then the blank graph between Hypnogram and Flow. Handles count 0 to 3 in
    // the order of the calls, whatever the position.
    const std::int32_t flow = trend.AddLineGraph(0, 32, "Flow", -100, 100, "L/min", true, 0xFF, 1, 0);
    const std::int32_t stage = trend.AddHypnogramGraph(0, "Hypnogram", -30, 2, 0, 0, 0);
    const std::int32_t events = trend.AddEventGraph(9, "Apnoea", 0xFF00, 1); // past the end: appended
    const std::int32_t blank = trend.AddGraph(1, 1.0f);
    EXPECT_EQ((std::vector<std::int32_t>{flow, stage, events, blank}), (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Hypnogram", "", "Flow", "Apnoea"}));
    // Flow is found by its handle 0 although it is now third from the top.
    EXPECT_EQ(Control().Find(flow)->kind, CTrendViewControl::Kind::Line);
    EXPECT_EQ(Control().Find(flow)->unit, "L/min");
    EXPECT_TRUE(Control().Find(flow)->clip);

    trend.RemoveGraph(blank);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Hypnogram", "Flow", "Apnoea"}));
    // Handles are never reused, also after every graph was cleared.
    trend.ClearGraphs();
    EXPECT_TRUE(Control().Graphs().empty());
    // Handles 0 to 3 were given out before, so the next is 4 even though the list is empty.
    EXPECT_EQ(trend.AddSpectrumGraph(0, "EEG", -30, 1), 4);
}

TEST_F(TrendViewControlTest, RefusesGraphsPastItsLimitOrWithoutASize)
{
    struct SCase
    {
        float size;
        bool added;
    };
    // NaN is a case of its own because each ordered comparison with it is false, so a test for
    // "size <= 0" alone would let it in. The last case really adds a graph, so the loop below
    // starts with one.
    for (const SCase c : {SCase{0.0f, false}, SCase{-1.0f, false}, SCase{std::nanf(""), false}, SCase{0.1f, true}})
        EXPECT_EQ(trend.AddGraph(0, c.size) != -1, c.added) << c.size;
    // The assertion leaves the test at the first refusal; without that, a refusal below the limit
    // would keep this loop running for ever.
    while (Control().Graphs().size() < CTrendViewControl::kMaxGraphs)
        ASSERT_NE(trend.AddGraph(0, 1.0f), -1);
    // A refused graph is reported by the handle -1, not by a failed call, and the count stays at
    // the limit.
    EXPECT_EQ(trend.AddLineGraph(0, 1, "One too many", 0, 1, "", false, 0, 1, 0), -1);
    EXPECT_EQ(Control().Graphs().size(), CTrendViewControl::kMaxGraphs);
}

TEST_F(TrendViewControlTest, CallsForAGraphItDoesNotHaveSucceedAndChangeNothing)
{
    const std::int32_t flow = trend.AddLineGraph(0, 1, "Flow", 0, 10, "", false, 0xFF, 1, 0);
    const float values[2] = {1, 2};
    const double pairs[2] = {0, 10};
    // -1 is what a refused add returns, so a caller may well pass it on; 77 was never given out.
    // The wrapper turns a failed call into ComError, so not throwing means that the control
    // answered with success.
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
    // The updates above asked for size 3 and the appends brought two values; the one real graph
    // still has size 1 and no values, so nothing strayed to it.
    ASSERT_EQ(Control().Graphs().size(), 1u);
    EXPECT_TRUE(Control().Find(flow)->values.empty());
    EXPECT_EQ(Control().Find(flow)->size, 1.0f);
}

TEST_F(TrendViewControlTest, KeepsCopiesOfValuesAndEvents)
{
    const std::int32_t flow = trend.AddLineGraph(0, 1, "Flow", 0, 10, "", false, 0xFF, 1, 0);
    float values[3] = {1, 2, 3};
    trend.AppendValues(flow, values, 3);
    // If the control kept the pointer, the first value would now read 99 below.
    values[0] = 99; // the caller's buffer is its own again after the call
    // The pointer is moved on by one, so this adds 2 and 3 and not the 99.
    trend.AppendValues(flow, values + 1, 2);
    EXPECT_EQ(Control().Find(flow)->values, (std::vector<float>{1, 2, 3, 2, 3}));
    const float replacement[2] = {7, 8};
    // The last argument is the index at which the new values begin. From {1, 2, 3, 2, 3} index 0
    // stays, 7 and 8 follow, and the old tail behind them is dropped rather than kept.
    trend.SetValues(flow, replacement, 2, 1);
    EXPECT_EQ(Control().Find(flow)->values, (std::vector<float>{1, 7, 8}));

    const std::int32_t apnoea = trend.AddEventGraph(1, "Apnoea", 0xFF, 1);
    // Events are pairs of start second and duration. The count passed with them is that of the
    // numbers, 6, not of the three pairs.
    const double first[6] = {10, 5, 400, 20, 900, 15};
    trend.AppendEvents(apnoea, first, 6);
    // A window's events replace those that start in it; the rest stay.
    trend.SetGraphTimeRange(apnoea, 300, 300);
    // The range starts at 300 and is 300 s long, so it ends at 600. The event at 400 starts in it
    // and goes; those at 10 and 900 stay. The new one is put at the end, so the list is not sorted
    // by time: 900 comes before 450.
    const double window[2] = {450, 30};
    trend.SetEvents(apnoea, window, 2);
    EXPECT_EQ(Control().Find(apnoea)->events, (std::vector<double>{10, 5, 900, 15, 450, 30}));
}

TEST_F(TrendViewControlTest, UpdatesChangeAGraphInPlaceAndKeepItsSizeForOneThatIsNoPositiveNumber)
{
    const std::int32_t flow = trend.AddLineGraph(0, 1, "Flow", 0, 10, "", false, 0xFF, 1, 0);
    const std::int32_t apnoea = trend.AddEventGraph(1, "Apnoea", 0xFF, 1);
    // All the settings change in one call, and the new colour takes the place of the old one
    // instead of joining it.
    trend.UpdateLineGraph(flow, -5, 5, true, 0x00FF00, 2.5f, 0.5f);
    const auto* graph = Control().Find(flow);
    EXPECT_EQ((std::vector<float>{graph->lower, graph->upper, graph->size, graph->grid}),
              (std::vector<float>{-5, 5, 2.5f, 0.5f}));
    EXPECT_TRUE(graph->clip);
    EXPECT_EQ(graph->colours, (std::vector<std::uint32_t>{0x00FF00}));
    // A bad size does not refuse the whole call: the size stays 1, but the colour passed with it
    // is taken, as the check after the loop shows.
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
    // Sizes 1, 2 and 1 ask for a quarter, a half and a quarter of the height below the axis. That
    // need not come out in whole pixels, so each strip must start where the one before it ends,
    // and the last must take up the rounding.
    const QSize size(600, 401);
    const QRect axis = Control().AxisRect(size);
    const std::vector<QRect> strips = Control().StripRects(size);
    ASSERT_EQ(strips.size(), 3u);
    // QRect::bottom() is the last row inside the rectangle, so a neighbour without a gap starts
    // one row further down.
    EXPECT_EQ(strips[0].top(), axis.bottom() + 1);
    for (std::size_t i = 1; i < strips.size(); ++i)
        EXPECT_EQ(strips[i].top(), strips[i - 1].bottom() + 1);
    EXPECT_EQ(strips[2].bottom(), size.height() - 1);
    const int available = size.height() - axis.height();
    EXPECT_NEAR(strips[1].height(), available / 2.0, 1.0);
    EXPECT_NEAR(strips[0].height(), available / 4.0, 1.0);

    // The sizes come back top first, one per graph.
    float sizes[4] = {-1, -1, -1, -1};
    // The array has one element more than there are graphs: its -1 must survive, which shows that
    // nothing is written past the third.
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
    // Paint draws on any painter and size, so the test needs no visible window.
    Control().Paint(painter, image.size());
    painter.end();

    const std::vector<QRect> strips = Control().StripRects(image.size());
    // x = 400 lies in the data area, right of the 150 pixel label column, and no values were added
    // that could cover the back colour; x = 20 lies in the column.
    EXPECT_EQ(image.pixelColor(400, strips[0].center().y()), QColor(0, 0, 255));
    EXPECT_NE(image.pixelColor(20, strips[0].center().y()), QColor(0, 0, 255));
    // Text is dark on the light label column: the named strip has it, the unnamed one not.
    const auto darkPixels = [&](const QRect& strip)
    {
        int dark = 0;
        // The strip's first and last rows and the column's last two pixels are left out, so that
        // lines along the edges do not count as text.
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
    // Invoke is called directly here because the wrapper would turn the result code into an
    // exception.
    IDispatch* control = trend.GetDispatch();
    Variant result;
    const Variant tooFew[] = {Variant(0)};
    EXPECT_EQ(control->Invoke(DISPID_TREND_ADD_GRAPH, DISPATCH_METHOD, tooFew, &result), DISP_E_BADPARAMCOUNT);
    // The count is right this time, so it is the text in place of the position that is refused.
    const Variant notNumbers[] = {Variant("top"), Variant(1.0f)};
    EXPECT_EQ(control->Invoke(DISPID_TREND_ADD_GRAPH, DISPATCH_METHOD, notNumbers, &result), DISP_E_TYPEMISMATCH);
    // The second argument should refer to the caller's floats but is a plain number. As long as
    // handle 0 does not exist the control succeeds without looking at it, which keeps calls for
    // unknown handles harmless whatever they carry.
    const Variant valuesNotByReference[] = {Variant(0), Variant(1.0f), Variant(1)};
    EXPECT_EQ(control->Invoke(DISPID_TREND_APPEND_VALUES, DISPATCH_METHOD, valuesNotByReference, &result), S_OK)
        << "no graph 0 yet: nothing to read";
    // This graph gets handle 0, as the refused calls above used none up. The very same call now
    // reaches the check of its second argument and fails.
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
    // The span is divided by the factor: 900 / 2 = 450 and 900 / 0.5 = 1800. Zero, negative, NaN
    // and infinite factors leave it at 900; dividing by infinity would otherwise give a span of 0.
    for (const SCase c : {SCase{2.0f, 450}, SCase{0.5f, 1800}, SCase{0.0f, 900}, SCase{-1.1f, 900},
                          SCase{std::nanf(""), 900}, SCase{INFINITY, 900}})
    {
        // The span is set anew for each case, so no case builds on the result of the one before.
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
        // Position 9 is past the end each time, so the graphs are appended in this order: Flow,
        // SpO2 and Pulse get the handles 0, 1 and 2 and the strips of the same index.
        for (const char* name : {"Flow", "SpO2", "Pulse"})
            trend.AddLineGraph(9, 1, name, 0, 10, "", false, 0xFF, 1, 0);
        EXPECT_TRUE(trend.ConnectEvents(DIID_TrendControlEvents,
                                        [this](DISPID id, std::span<const Variant> arguments)
                                        {
                                            std::vector<std::int32_t> values;
                                            for (const Variant& argument : arguments)
                                                values.push_back(argument.ToInt32());
                                            // Each event is kept as its id and its arguments as
                                            // integers, in the order raised, so that tests can
                                            // compare whole events.
                                            events.emplace_back(id, values);
                                        }));
    }
    QWidget* Window() const { return trend.GetControlWindow(); }
    // Worked out from the current layout at each call, so after a drag it gives the new place. The
    // index is not checked and must be below the number of graphs.
    QRect Strip(int i) const { return Control().StripRects(Window()->size())[static_cast<std::size_t>(i)]; }

    std::vector<std::pair<DISPID, std::vector<std::int32_t>>> events;
};

TEST_F(TrendViewDragTest, DraggingALabelMovesTheGraphAndRaisesGraphMoved)
{
    // x = 40 is inside the 120 pixel label column, where a drag moves the graph. Flow is taken
    // from the first strip to the third, so the other two each go up by one.
    Drag(Window(), QPoint(40, Strip(0).center().y()), QPoint(40, Strip(2).center().y()));
    EXPECT_EQ(Names(), (std::vector<std::string>{"SpO2", "Pulse", "Flow"}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::pair<DISPID, std::vector<std::int32_t>>{DISPID_TRENDEVENT_GRAPH_MOVED, {0, 2}}));

    // Released on its own strip, or in the data area's press: nothing moves and nothing is raised.
    Drag(Window(), QPoint(40, Strip(1).center().y()), QPoint(60, Strip(1).center().y() + 2));
    // This drag starts in the data area and goes straight down. It moves no graph, and as x stays
    // the same it selects no time window either.
    Drag(Window(), QPoint(300, Strip(0).center().y()), QPoint(300, Strip(2).center().y()));
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"SpO2", "Pulse", "Flow"}));
}

TEST_F(TrendViewDragTest, DraggingABorderSharesTheTwoStripsAnewAndRaisesGraphSizesChanged)
{
    // The grip is the last row of the upper strip. In the data area a drag from here resizes
    // instead of selecting time.
    const int border = Strip(0).bottom();
    const int pairHeight = Strip(0).height() + Strip(1).height();
    Drag(Window(), QPoint(300, border), QPoint(300, border + 40));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, DISPID_TRENDEVENT_GRAPH_SIZES_CHANGED);
    const auto& graphs = Control().Graphs();
    // Only the two strips at the border trade size: their sum stays 1 + 1 = 2, so the third strip
    // keeps both its size and its height.
    EXPECT_FLOAT_EQ(graphs[0].size + graphs[1].size, 2.0f);
    EXPECT_EQ(graphs[2].size, 1.0f);
    // Both strips began with half of the pair's height, so moving the border 40 pixels down makes
    // the upper one half plus 40.
    EXPECT_NEAR(Strip(0).height(), pairHeight / 2 + 40, 1);

    // Past the other strip: both keep some height.
    Drag(Window(), QPoint(300, Strip(0).bottom()), QPoint(300, Window()->height() + 50));
    EXPECT_GE(Strip(1).height(), 1);
    EXPECT_GT(graphs[1].size, 0.0f);
}

TEST_F(TrendViewDragTest, DraggingTheLabelColumnsEdgeSetsItsWidthAndRaisesLabelWidthChanged)
{
    // 120 is the width set in the constructor, so the press lands on the column's edge, and the x
    // of the release becomes the new width.
    Drag(Window(), QPoint(120, Strip(1).top() + 5), QPoint(175, Strip(1).top() + 5));
    EXPECT_EQ(Control().LabelWidth(), 175);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::pair<DISPID, std::vector<std::int32_t>>{DISPID_TRENDEVENT_LABEL_WIDTH_CHANGED, {175}}));
    // Calls of the host change the width but raise nothing.
    trend.SetLabelWidth(90);
    EXPECT_EQ(events.size(), 1u);
}
} // namespace

namespace
{
// What the control draws for its graphs, on a white back with the grid off, 300 s over the plot area.
class TrendViewPaintTest : public TrendViewControlTest
{
protected:
    // Colours are COLORREFs with red in the lowest byte, so 0x0000FF is red and 0xFF0000 is blue.
    static constexpr std::uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kYellow = 0x00FFFF,
                                   kMagenta = 0xFF00FF;

    TrendViewPaintTest()
    {
        trend.SetBackColour(0xFFFFFF);
        trend.SetShowGrid(false);
        trend.SetLabelWidth(100);
        trend.SetTimeSpan(300);
    }
    QImage Paint() const
    {
        // A new QImage has undefined content, so what the tests compare has to be painted by the
        // control.
        QImage image(600, 400, QImage::Format_RGB32);
        QPainter painter(&image);
        Control().Paint(painter, image.size());
        return image;
    }
    // The pixel at a second of the axis and a share of a strip's height from its top.
    static QColor At(const QImage& image, const QRect& strip, double second, double down)
    {
        // The plot begins one pixel right of the 100 pixel label column, which leaves 499 pixels
        // for 300 s: second 150 is at 101 + 249.5, cut to x = 350. This holds only while the axis
        // starts at 0 and the fixture's span and label width are in force.
        const double x = 101 + second * (600 - 101) / 300.0;
        // Shares 0 to 1 run from the second row to the last but one, so the lines at a strip's
        // edges are never sampled.
        return image.pixelColor(static_cast<int>(x), strip.top() + 1 + static_cast<int>(down * (strip.height() - 3)));
    }
    static QColor Rgb(std::uint32_t colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }
};

TEST_F(TrendViewPaintTest, EachKindDrawsItsValuesOrEventsInItsColoursWhereTheySay)
{
    std::vector<float> level(300, 5.0f); // one value per second, half way up
    const std::int32_t line = trend.AddLineGraph(0, 1, "Flow", 0, 10, "", false, kRed, 1, 0);
    trend.AppendValues(line, level.data(), static_cast<std::int32_t>(level.size()));
    const std::int32_t events = trend.AddEventGraph(1, "Apnoea", kGreen, 1);
    const double pairs[] = {60.0, 30.0};
    trend.AppendEvents(events, pairs, 2);
    // The steps' colours go as an array of 32-bit integers, so each is put through a signed local
    // whose address PutElement is given.
    SafeArray* colours = SafeArray::CreateVector(VT_I4, 0, 3);
    for (long k = 0; k < 3; ++k)
    {
        const std::int32_t colour = static_cast<std::int32_t>(std::array{kBlue, kYellow, kMagenta}[static_cast<std::size_t>(k)]);
        colours->PutElement({k}, &colour);
    }
    const std::int32_t steps = trend.AddStepGraph(2, 1, "Body", 3, Variant::Array(colours), Variant(), 1, 0);
    // resize() fills only the added elements: seconds 0 to 99 are step 0 and seconds 100 to 199
    // are step 2. Nothing follows, so the strip has to stay empty from second 200.
    std::vector<float> stepValues(100, 0.0f);
    stepValues.resize(200, 2.0f);
    trend.AppendValues(steps, stepValues.data(), static_cast<std::int32_t>(stepValues.size()));
    // A negative rate is the number of seconds per value: with -30 the two values cover 0 to 30 s
    // and 30 to 60 s. The maximum is 10, so the first fills the height and the second none of it.
    const std::int32_t average = trend.AddAverageGraph(3, "EMG", -30, 10, kBlue, 1);
    const float emg[] = {10.0f, 0.0f};
    trend.AppendValues(average, emg, 2);
    const std::int32_t stages = trend.AddHypnogramGraph(4, "Hypnogram", -30, 1, 0, 0, 0);
    const float stageValues[] = {0.0f, 5.0f};
    trend.AppendValues(stages, stageValues, 2);
    const std::int32_t spectrum = trend.AddSpectrumGraph(5, "EEG", -30, 1);
    // One epoch of nine bands. The first has the most power, the last half of that, and those
    // between have none.
    const float bands[9] = {8, 0, 0, 0, 0, 0, 0, 0, 4};
    trend.AppendValues(spectrum, bands, 9);

    const QImage image = Paint();
    // QImage::save does not create directories, so the path must exist first.
    QDir().mkpath(QStringLiteral(TOLVANE_SCREENSHOT_DIR));
    image.save(QStringLiteral(TOLVANE_SCREENSHOT_DIR "/trend-view-kinds.png"));
    const std::vector<QRect> strips = Control().StripRects(image.size());
    ASSERT_EQ(strips.size(), 6u);
    const QColor white(255, 255, 255);
    // The line crosses the middle of its strip at every second, and nothing else of it is red.
    int redInMiddle = 0;
    // 480 columns are looked at, each in the middle row and one row to either side to allow for
    // rounding. The break counts a column once, and the limit of 470 lets a few columns miss.
    for (int x = 110; x < 590; ++x)
        for (int dy = -1; dy <= 1; ++dy)
            if (image.pixelColor(x, strips[0].top() + 1 + (strips[0].height() - 3) / 2 + dy) == Rgb(kRed))
            {
                ++redInMiddle;
                break;
            }
    EXPECT_GT(redInMiddle, 470);
    EXPECT_EQ(At(image, strips[0], 150, 0.1), white);
    // The event covers 60 to 90 s.
    EXPECT_EQ(At(image, strips[1], 75, 0.5), Rgb(kGreen));
    EXPECT_EQ(At(image, strips[1], 100, 0.5), white);
    // Step 0 at the bottom in the first colour, step 2 at the top in the third.
    EXPECT_EQ(At(image, strips[2], 50, 0.9), Rgb(kBlue));
    EXPECT_EQ(At(image, strips[2], 50, 0.1), white);
    EXPECT_EQ(At(image, strips[2], 150, 0.1), Rgb(kMagenta));
    EXPECT_EQ(At(image, strips[2], 250, 0.5), white) << "no values past 200 s";
    // The first epoch's average at its maximum fills the strip; the second's 0 leaves it empty.
    EXPECT_EQ(At(image, strips[3], 15, 0.1), Rgb(kBlue));
    EXPECT_EQ(At(image, strips[3], 45, 0.9), white);
    // Wake at the top in the first epoch, stage 5 at the bottom in the second.
    const auto dark = [](QColor colour) { return colour.lightness() < 100; };
    // The exact row of a stage's line is left open, so the strip is scanned from top to bottom in
    // steps of 0.02 at 15 s and 45 s, the middles of the two epochs. At 15 s nothing dark may
    // appear in the lower part, so wake cannot be drawn as a filled bar.
    bool wakeOnTop = false;
    bool fiveAtBottom = false;
    for (double down = 0.0; down <= 1.0; down += 0.02)
    {
        wakeOnTop |= down < 0.2 && dark(At(image, strips[4], 15, down));
        fiveAtBottom |= down > 0.8 && dark(At(image, strips[4], 45, down));
        EXPECT_FALSE(down > 0.3 && dark(At(image, strips[4], 15, down))) << down;
    }
    EXPECT_TRUE(wakeOnTop);
    EXPECT_TRUE(fiveAtBottom);
    // The epoch's strongest band is the darkest cell, a band without power stays light.
    EXPECT_LT(At(image, strips[5], 15, 0.05).red(), At(image, strips[5], 15, 0.95).red());
    EXPECT_EQ(At(image, strips[5], 15, 0.5), QColor(255, 255, 255));
    EXPECT_EQ(At(image, strips[5], 45, 0.05), white) << "no second epoch";
}

TEST_F(TrendViewPaintTest, TheGridFollowsItsSwitchAndColour)
{
    trend.AddLineGraph(0, 1, "Flow", 0, 10, "", false, kRed, 1, 0);
    trend.SetGridColour(kGreen);
    const auto greenInStrip = [this]
    {
        // It paints afresh at each call, so the same count can be taken before and after the
        // switch. The label column is left out.
        const QImage image = Paint();
        const QRect strip = Control().StripRects(image.size())[0];
        int green = 0;
        for (int y = strip.top(); y < strip.bottom(); ++y)
            for (int x = 101; x < 600; ++x)
                green += image.pixelColor(x, y) == Rgb(kGreen);
        return green;
    };
    EXPECT_EQ(greenInStrip(), 0);
    trend.SetShowGrid(true);
    EXPECT_GT(greenInStrip(), 20);
}

TEST_F(TrendViewPaintTest, ViewSettingsOfTheHostChangeWhatIsDrawn)
{
    // At one value per second these are 900 s of data. With a span of 300 s the view that follows
    // them starts at 900 - 300 = 600.
    std::vector<float> values(900, 5.0f);
    const std::int32_t line = trend.AddLineGraph(0, 1, "Flow", 0, 10, "", false, kRed, 1, 0);
    trend.AppendValues(line, values.data(), 900);
    // Following the data, the axis ends at its newest second; otherwise it starts at 0.
    EXPECT_EQ(Control().ViewStart(), 600.0);
    trend.SetAutoScroll(false);
    EXPECT_EQ(Control().ViewStart(), 0.0);

    // Method 40 shows a stepped graph's steps in their colours under its name.
    SafeArray* labels = SafeArray::CreateVector(VT_BSTR, 0, 2);
    for (long k = 0; k < 2; ++k)
    {
        const std::string label = k == 0 ? "Off" : "On";
        labels->PutElement({k}, &label);
    }
    SafeArray* colours = SafeArray::CreateVector(VT_I4, 0, 2);
    for (long k = 0; k < 2; ++k)
    {
        const std::int32_t colour = static_cast<std::int32_t>(k == 0 ? kGreen : kMagenta);
        colours->PutElement({k}, &colour);
    }
    const std::int32_t light = trend.AddStepGraph(1, -30, "Light", 2, Variant::Array(colours), Variant::Array(labels), 1, 0);
    // Counts pixels near magenta in the label column. The limits are loose because smoothed text
    // blends its colour with what lies behind it.
    const auto magentaInLabels = [this]
    {
        const QImage image = Paint();
        int magenta = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 100; ++x)
            {
                const QColor pixel = image.pixelColor(x, y);
                magenta += pixel.red() > 150 && pixel.green() < 120 && pixel.blue() > 150;
            }
        return magenta;
    };
    EXPECT_EQ(magentaInLabels(), 0);
    // The graph has its labels and colours from the start, but they are shown only after this
    // call, as the count of 0 before it proves.
    trend.AttachState(light);
    EXPECT_GT(magentaInLabels(), 3);

    // Property 36: a sunken frame.
    EXPECT_NE(Paint().pixelColor(0, 200), QColor(128, 128, 128)) << "no frame";
    trend.SetBorderStyle(2);
    const QImage framed = Paint();
    EXPECT_EQ(framed.pixelColor(0, 200), QColor(128, 128, 128));
    EXPECT_EQ(framed.pixelColor(599, 200), QColor(255, 255, 255));

    // Method 14: the axis counts epochs instead of hours and minutes.
    const QImage clock = Paint();
    trend.SetMode(1);
    const QImage epochs = Paint();
    const QRect axis = Control().AxisRect(clock.size());
    EXPECT_NE(clock.copy(axis), epochs.copy(axis));
}

TEST_F(TrendViewDragTest, ThinStripsCanStillBeMovedAndTheLabelColumnResized)
{
    // Three strips of 6 pixels: every point of them is within the border grip of the data area.
    Window()->resize(600, Control().AxisRect(Window()->size()).height() + 18);
    ASSERT_EQ(Strip(0).height(), 6);
    // In the label column the press must move the graph although a border is within reach; on the
    // column's edge, below, the width must win over the border as well.
    Drag(Window(), QPoint(40, Strip(0).center().y()), QPoint(40, Strip(2).center().y()));
    EXPECT_EQ(Names(), (std::vector<std::string>{"SpO2", "Pulse", "Flow"}));
    Drag(Window(), QPoint(120, Strip(0).bottom()), QPoint(160, Strip(0).bottom()));
    EXPECT_EQ(Control().LabelWidth(), 160);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].first, DISPID_TRENDEVENT_LABEL_WIDTH_CHANGED);
}

TEST_F(TrendViewDragTest, ThePersonSelectsAWindowAGraphAndAsksForAGraphsMenu)
{
    const int y = Strip(1).center().y();
    // The plot starts one pixel right of the 120 pixel label column. This fixture sets no span, so
    // the helper below counts on the control's initial 300 s.
    const int plot = Window()->width() - 121;
    const auto xOf = [&](double second) { return 121 + static_cast<int>(second * plot / 300.0); };
    // The half seconds keep the pixels away from the edge between two seconds, where rounding
    // could fall either way.
    Drag(Window(), QPoint(xOf(60.5), y), QPoint(xOf(120.5), y));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, DISPID_TRENDEVENT_TIME_WINDOW_SELECTED);
    EXPECT_NEAR(events[0].second[0], 60, 1);
    // The second argument is a length, not an end: from second 60 up to and including second 120
    // is 61 seconds.
    EXPECT_NEAR(events[0].second[1], 61, 2);
    EXPECT_EQ(Control().Selection().first, events[0].second[0]);

    // A click selects the graph and clears the window.
    events.clear();
    // A click raises two events in this order: the graph's, which counts strips from 1 so that the
    // third is 3, and then the cleared window with the start -1.
    Click(Window(), QPoint(xOf(200), Strip(2).center().y()));
    EXPECT_EQ(events, (std::vector<std::pair<DISPID, std::vector<std::int32_t>>>{
                          {DISPID_TRENDEVENT_CLICK, {3}}, {DISPID_TRENDEVENT_TIME_WINDOW_SELECTED, {-1, 0, 0, 0}}}));
    std::int32_t selected = 0;
    trend.GetSelectedGraph(&selected);
    EXPECT_EQ(selected, 3);

    events.clear();
    const auto send = [this](QEvent::Type type, Qt::MouseButton button, QPoint at)
    {
        QMouseEvent event(type, QPointF(at), Window()->mapToGlobal(QPointF(at)), button, button, Qt::NoModifier);
        // sendEvent delivers at once, so whatever the control raises is in `events` before the
        // next line runs.
        QApplication::sendEvent(Window(), &event);
    };
    send(QEvent::MouseButtonDblClick, Qt::LeftButton, QPoint(xOf(150), Strip(0).center().y()));
    send(QEvent::MouseButtonPress, Qt::RightButton, QPoint(30, Strip(1).top() + 7));
    send(QEvent::MouseButtonPress, Qt::RightButton, QPoint(xOf(150), Strip(1).top() + 7)); // not on a label
    ASSERT_EQ(events.size(), 2u);
    // The two events count differently: the double click on strip 0 reports graph 1, while the
    // menu request on strip 1 also reports 1, followed by the distance of 7 pixels from the
    // strip's top.
    EXPECT_EQ(events[0].first, DISPID_TRENDEVENT_GRAPH_DOUBLE_CLICK);
    EXPECT_NEAR(events[0].second[0], 150, 1);
    EXPECT_EQ(events[0].second[1], 1);
    EXPECT_EQ(events[1], (std::pair<DISPID, std::vector<std::int32_t>>{DISPID_TRENDEVENT_GRAPH_CONTEXT, {1, 7}}));

    // Removing the selected graph leaves none selected.
    trend.RemoveGraph(Control().Graphs()[2].handle);
    trend.GetSelectedGraph(&selected);
    EXPECT_EQ(selected, 0);
}
} // namespace
