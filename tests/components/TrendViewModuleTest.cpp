// The trend control as the program finds it: from its module, by class id, a windowed control whose
// dispatch interface answers the trend bar's calls and whose events go out on their own interface.
#include "components/interfaces/TrendControl.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ControlHost.h"

#include <gtest/gtest.h>

TEST(TrendViewModuleTest, RegistersAWindowedControlThatAnswersTheTrendCalls)
{
    ClassRegistry registry;
    std::string error;
    ASSERT_TRUE(registry.LoadModule(TOLVANE_TRENDVIEW_MODULE, &error)) << error;
    ComPtr<IDispatch> control;
    ASSERT_EQ(registry.CreateInstance(CLSID_TrendControl, &control), S_OK);
    ComPtr<IWidgetControl> windowed;
    EXPECT_EQ(control->QueryInterface(IWidgetControl::kIid, windowed.PutVoid()), S_OK);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(control->QueryInterface(IConnectionPointContainer::kIid, container.PutVoid()), S_OK);
    ComPtr<IConnectionPoint> events;
    EXPECT_EQ(container->FindConnectionPoint(DIID_TrendControlEvents, events.Put()), S_OK);

    Variant first, second;
    ASSERT_EQ(InvokeMethod(control.Get(), DISPID_TREND_ADD_GRAPH, {Variant(0), Variant(1.0f)}, &first), S_OK);
    ASSERT_EQ(InvokeMethod(control.Get(), DISPID_TREND_ADD_GRAPH, {Variant(0), Variant(2.0f)}, &second), S_OK);
    EXPECT_EQ(first.ToInt32(), 0);
    EXPECT_EQ(second.ToInt32(), 1);
    // The second graph went on top.
    float sizes[2] = {};
    EXPECT_EQ(InvokeMethod(control.Get(), DISPID_TREND_GET_GRAPH_SIZES, {Variant::ByRef(VT_R4, sizes)}), S_OK);
    EXPECT_EQ(sizes[0], 2.0f);
    EXPECT_EQ(sizes[1], 1.0f);
}
