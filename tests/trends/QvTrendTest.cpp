// The trend bar's wrapper of the trend control: the dispatch ids, kinds and argument types each operation
// sends, arrays that travel by reference, events with their arguments, and the wrapper without a control.
#include "platform/com/ClassRegistry.h"
#include "platform/com/SafeArray.h"
#include "tests/trends/FakeTrendControl.h"
#include "trends/QvTrend.h"

#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace
{
// Drives the wrapper against a fake control and compares the dispatch calls the fake recorded. The
// fixture registers the fake under the real class id and lets Create() find it there, so wrapper
// and test share one object: the test calls the wrapper, then reads the fake's calls, or sets its
// fields to shape the next answer. Events take the opposite path, from Fire() on the fake to the
// connected handler. The last test uses no fixture, because it needs a wrapper whose Create()
// failed.
class QvTrendTest : public ::testing::Test
{
protected:
    QvTrendTest()
    {
        // Must come before Create(), which finds the control only through the registry.
        RegisterFakeTrendControl(registry, fake);
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(trend.Create(registry, &host, QRect(0, 0, 400, 300)));
    }

    ClassRegistry registry;
    // Initialised before the constructor body runs, so the registration hands out a finished
    // object.
    ComPtr<CFakeTrendControl> fake = MakeComObject<CFakeTrendControl>();
    QWidget host;
    // Declared last and so destroyed first, while the host widget, the fake and the registry still
    // exist.
    CQvTrend trend;
};

// Short names keep each row of expected types on one line in the table below.
constexpr VARTYPE I2 = VT_I2, I4 = VT_I4, R4 = VT_R4, R8 = VT_R8, BS = VT_BSTR, BO = VT_BOOL;
constexpr VARTYPE R4Ref = VT_BYREF | VT_R4, R8Ref = VT_BYREF | VT_R8, I4Ref = VT_BYREF | VT_I4;

// The ids are written as plain numbers and not as the DISPID constants, so a changed constant
// fails here instead of changing both sides at once.
TEST_F(QvTrendTest, EachOperationSendsItsIdKindAndArgumentTypes)
{
    EXPECT_EQ(ControlWindowId(trend.GetControlWindow()), CQvTrend::kControlId);
    float values[2] = {1.5f, 2.5f};
    double pairs[2] = {10.0, 30.0};
    float sizes[1] = {};
    std::int32_t selected = 0;
    const Variant colours(static_cast<std::int32_t>(0x0000FF));
    const Variant labels(static_cast<std::int32_t>(0)); // a VARIANT argument keeps the type it was given
    struct SCase
    {
        const char* name;
        // Captures by reference, so the wrapper runs only when the loop calls it and the buffers
        // above must outlive the table.
        std::function<void()> call;
        DISPID id;
        unsigned short kind;
        std::vector<VARTYPE> types;
    };
    // Argument types are exact: SetBorderStyle sends a 16-bit integer where the other numeric
    // properties send 32 bits, and AttachState sends three integers although it is given one.
    // Properties go out as DISPATCH_PROPERTYPUT, the rest as DISPATCH_METHOD.
    const SCase cases[] = {
        {"AddStepGraph", [&] { trend.AddStepGraph(0, -30, "Stage", 5, colours, labels, 1.0f, 0.0f); },
         1, DISPATCH_METHOD, {I4, I4, BS, I4, I4, I4, R4, R4}},
        {"AppendValues", [&] { trend.AppendValues(3, values, 2); }, 2, DISPATCH_METHOD, {I4, R4Ref, I4}},
        {"AddLineGraph", [&] { trend.AddLineGraph(1, 32, "Flow", -100, 100, "L/min", true, 0xFF, 1, 0); },
         3, DISPATCH_METHOD, {I4, I4, BS, R4, R4, BS, BO, I4, R4, R4}},
        {"SetTimeSpan", [&] { trend.SetTimeSpan(900); }, 4, DISPATCH_METHOD, {I4}},
        {"AddEventGraph", [&] { trend.AddEventGraph(2, "Apnoea", 0xFF00, 0.5f); }, 6, DISPATCH_METHOD,
         {I4, BS, I4, R4}},
        {"AddHypnogramGraph", [&] { trend.AddHypnogramGraph(0, "Hypnogram", -30, 2, 1, 0, 1); }, 7,
         DISPATCH_METHOD, {I4, BS, I4, R4, I4, I4, I4}},
        {"AddSpectrumGraph", [&] { trend.AddSpectrumGraph(0, "EEG", -30, 1); }, 8, DISPATCH_METHOD,
         {I4, BS, I4, R4}},
        {"RemoveGraph", [&] { trend.RemoveGraph(4); }, 9, DISPATCH_METHOD, {I4}},
        {"ClearGraphs", [&] { trend.ClearGraphs(); }, 10, DISPATCH_METHOD, {}},
        {"Zoom", [&] { trend.Zoom(1.1f); }, 12, DISPATCH_METHOD, {R4}},
        {"AddAverageGraph", [&] { trend.AddAverageGraph(0, "EMG", -30, 50, 0xFF, 1); }, 13, DISPATCH_METHOD,
         {I4, BS, I4, I4, I4, R4}},
        {"SetMode", [&] { trend.SetMode(0); }, 14, DISPATCH_METHOD, {I4}},
        {"AppendEvents", [&] { trend.AppendEvents(1, pairs, 2); }, 15, DISPATCH_METHOD, {I4, R8Ref, I4}},
        {"SetGraphTimeRange", [&] { trend.SetGraphTimeRange(1, 0.0, 300.0); }, 16, DISPATCH_METHOD,
         {I4, R8, R8}},
        {"SetEvents", [&] { trend.SetEvents(1, pairs, 2); }, 17, DISPATCH_METHOD, {I4, R8Ref, I4}},
        {"SetValues", [&] { trend.SetValues(1, values, 2, 7); }, 18, DISPATCH_METHOD, {I4, R4Ref, I4, I4}},
        {"UpdateStepGraph", [&] { trend.UpdateStepGraph(1, colours, 1, 0); }, 19, DISPATCH_METHOD,
         {I4, I4, R4, R4}},
        {"UpdateLineGraph", [&] { trend.UpdateLineGraph(1, 0, 1, false, 0, 1, 0); }, 20, DISPATCH_METHOD,
         {I4, R4, R4, BO, I4, R4, R4}},
        {"UpdateEventGraph", [&] { trend.UpdateEventGraph(1, 0, 1); }, 21, DISPATCH_METHOD, {I4, I4, R4}},
        {"UpdateHypnogramGraph", [&] { trend.UpdateHypnogramGraph(1, 1, 0, 0, 0); }, 22, DISPATCH_METHOD,
         {I4, R4, I4, I4, I4}},
        {"UpdateSpectrumGraph", [&] { trend.UpdateSpectrumGraph(1, 1); }, 23, DISPATCH_METHOD, {I4, R4}},
        {"UpdateAverageGraph", [&] { trend.UpdateAverageGraph(1, 5, 0, 1); }, 24, DISPATCH_METHOD,
         {I4, I4, I4, R4}},
        {"AddGraph", [&] { trend.AddGraph(3, 1.0f); }, 25, DISPATCH_METHOD, {I4, R4}},
        {"GetGraphSizes", [&] { trend.GetGraphSizes(sizes); }, 27, DISPATCH_METHOD, {R4Ref}},
        {"SetLabelWidth", [&] { trend.SetLabelWidth(120); }, 29, DISPATCH_METHOD, {I4}},
        {"GetSelectedGraph", [&] { trend.GetSelectedGraph(&selected); }, 30, DISPATCH_METHOD, {I4Ref}},
        {"AttachState", [&] { trend.AttachState(6); }, 40, DISPATCH_METHOD, {I4, I4, I4}},
        {"SetShowGrid", [&] { trend.SetShowGrid(true); }, 31, DISPATCH_PROPERTYPUT, {BO}},
        {"SetGridColour", [&] { trend.SetGridColour(0x808080); }, 32, DISPATCH_PROPERTYPUT, {I4}},
        {"SetCursorColour", [&] { trend.SetCursorColour(0xFF); }, 33, DISPATCH_PROPERTYPUT, {I4}},
        {"SetBackColour", [&] { trend.SetBackColour(0); }, 34, DISPATCH_PROPERTYPUT, {I4}},
        {"SetBorderStyle", [&] { trend.SetBorderStyle(2); }, 36, DISPATCH_PROPERTYPUT, {I2}},
        {"SetAutoScroll", [&] { trend.SetAutoScroll(false); }, 38, DISPATCH_PROPERTYPUT, {BO}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Drops what Create() or the case before recorded, so that exactly one call is left to
        // check.
        fake->calls.clear();
        c.call();
        // Has to stop the test on failure, because the next lines read the first element.
        ASSERT_EQ(fake->calls.size(), 1u);
        EXPECT_EQ(fake->calls[0].id, c.id);
        EXPECT_EQ(fake->calls[0].kind, c.kind);
        EXPECT_EQ(fake->calls[0].types, c.types);
    }
}

TEST_F(QvTrendTest, ArgumentsKeepTheirOrderAndArraysTravelByReference)
{
    const float values[3] = {4.0f, -1.25f, 9.5f};
    EXPECT_EQ(trend.AddLineGraph(2, 32, "Flow", -100, 100, "L/min", true, 0x00FF8000, 1.5f, 0.25f), 0);
    trend.SetValues(0, values, 3, 11);
    // Two pairs, but the count passed on is 4, the number of doubles.
    const double pairs[4] = {30.0, 12.5, 600.0, 40.0};
    trend.AppendEvents(0, pairs, 4);
    ASSERT_EQ(fake->calls.size(), 3u);
    // The fake records 0 for the two texts, which do not convert to a number. The true flag
    // appears as -1, the value of VARIANT_TRUE, and the colour as the plain number 16744448.
    EXPECT_EQ(fake->calls[0].numbers, (std::vector<double>{2, 32, 0, -100, 100, 0, -1, 0x00FF8000, 1.5, 0.25}));
    EXPECT_EQ(fake->calls[0].texts[2], "Flow");
    EXPECT_EQ(fake->calls[0].texts[5], "L/min");
    EXPECT_EQ(fake->calls[1].array, (std::vector<double>{4.0, -1.25, 9.5}));
    EXPECT_EQ(fake->calls[1].numbers[3], 11);
    EXPECT_EQ(fake->calls[2].array, (std::vector<double>{30.0, 12.5, 600.0, 40.0}));

    // The control writes into the caller's buffers.
    fake->sizes = {1.0f, 2.5f};
    fake->selected = 3;
    // One slot more than the fake has sizes. The third must keep its -1, which shows that nothing
    // is written past the two values.
    float sizes[3] = {-1.0f, -1.0f, -1.0f};
    std::int32_t selected = 0;
    trend.GetGraphSizes(sizes);
    trend.GetSelectedGraph(&selected);
    EXPECT_EQ(sizes[0], 1.0f);
    EXPECT_EQ(sizes[1], 2.5f);
    EXPECT_EQ(sizes[2], -1.0f);
    EXPECT_EQ(selected, 3);
}

TEST_F(QvTrendTest, AddsAnswerTheControlsHandleAndMinusOneForARefusal)
{
    // Refuses the first add. A refused add uses up no handle, so the next two get 0 and 1.
    fake->refuse = {0};
    EXPECT_EQ(trend.AddGraph(0, 1.0f), -1);
    EXPECT_EQ(trend.AddEventGraph(1, "Desaturation", 0xFF, 1.0f), 0);
    EXPECT_EQ(trend.AddSpectrumGraph(2, "EEG", -30, 1.0f), 1);
}

TEST_F(QvTrendTest, EventsReachTheHostWithTheirArguments)
{
    std::vector<std::pair<DISPID, std::vector<std::int32_t>>> received;
    // The handler copies the values out, since the span is only a view of arguments that belong to
    // the caller.
    ASSERT_TRUE(trend.ConnectEvents(DIID_TrendControlEvents,
                                    [&](DISPID id, std::span<const Variant> arguments)
                                    {
                                        std::vector<std::int32_t> values;
                                        for (const Variant& argument : arguments)
                                            values.push_back(argument.ToInt32());
                                        received.emplace_back(id, values);
                                    }));
    fake->Fire(DISPID_TRENDEVENT_GRAPH_MOVED, {Variant(3), Variant(0)});
    fake->Fire(DISPID_TRENDEVENT_LABEL_WIDTH_CHANGED, {Variant(140)});
    ASSERT_EQ(received.size(), 2u);
    // Checks the plain id 2 and the order of the arguments, 3 before 0.
    EXPECT_EQ(received[0], (std::pair<DISPID, std::vector<std::int32_t>>{2, {3, 0}}));
    EXPECT_EQ(received[1], (std::pair<DISPID, std::vector<std::int32_t>>{4, {140}}));
}

TEST(QvTrendWithoutControlTest, CallsDoNothingAndAddsAnswerMinusOne)
{
    CQvTrend trend;
    // Nothing is registered here, so Create() finds no class and the wrapper stays without a
    // control.
    ClassRegistry empty;
    QWidget host;
    EXPECT_FALSE(trend.Create(empty, &host, QRect(0, 0, 10, 10)));
    EXPECT_EQ(trend.AddGraph(0, 1.0f), -1);
    EXPECT_EQ(trend.AddLineGraph(0, 0, "Flow", 0, 1, "", false, 0, 1, 0), -1);
    // Starts at 7 to show that the output is left untouched and not set to 0.
    std::int32_t selected = 7;
    trend.GetSelectedGraph(&selected);
    EXPECT_EQ(selected, 7);
    const float values[1] = {1.0f};
    // A caller may pass on the -1 of a failed add, and without a control this must pass quietly.
    EXPECT_NO_THROW(trend.AppendValues(-1, values, 1));
    EXPECT_NO_THROW(trend.SetBackColour(0));
}
} // namespace
