/*
 * Tests calls by dispatch id and the delivery of events to connected sinks. Meter hands its calls
 * to a DispatchMap, and a table of bad calls fixes which HRESULT a mismatch of id, kind or
 * argument count gives. The event tests fire at CancellingSink, which counts its calls and answers
 * by event id, first over a bare connection point and then through EventSource, whose container
 * finds the point by interface id. A sink has to answer a query for IID_TestEvents before it can
 * be connected.
 */
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"

#include <gtest/gtest.h>

namespace
{
constexpr IID IID_TestEvents = MakeGuid("{D4C3B2A1-9F8E-4D7C-B6A5-948372615000}");

// A control-like object driven by dispatch ids.
class Meter final : public ComObject<IDispatch>
{
public:
    // The property handlers capture this. The map that holds them is a private member of the same
    // object, so a copy of it kept elsewhere could be left with handlers pointing at a freed
    // Meter.
    Meter()
    {
        m_map.AddMethod(6,
                        [](std::span<const Variant> args, Variant* result)
                        {
                            // Checked before indexing, since a span does not check its bounds.
                            // Arguments arrive in the order the caller wrote them: {"Pulse", 3}
                            // gives "Pulse:3".
                            if (args.size() != 2)
                                return DISP_E_BADPARAMCOUNT;
                            *result = Variant(args[0].ToText() + ":" + FormatCount(args[1].ToInt32()));
                            return S_OK;
                        });
        m_map.AddGetter(DISPID_ENABLED,
                        [this](Variant* value)
                        {
                            *value = Variant::Bool(m_enabled);
                            return S_OK;
                        });
        // Shares its id with the getter; the kind of the call picks between them. There is no
        // count check here, so the map itself has to refuse a put without a value.
        m_map.AddSetter(DISPID_ENABLED,
                        [this](const Variant& value)
                        {
                            m_enabled = value.ToBool();
                            return S_OK;
                        });
    }
    HRESULT Invoke(DISPID id, unsigned short kind, std::span<const Variant> args, Variant* result) override
    {
        return m_map.Invoke(id, kind, args, result);
    }

private:
    static std::string FormatCount(int count) { return std::to_string(count); }
    DispatchMap m_map;
    bool m_enabled = true;
};

// Sets the by-reference cancel flag of event 3; answers event 2 with a failure.
class CancellingSink final : public ComObject<IDispatch>
{
public:
    // The event interface adds no methods to IDispatch, so its id is answered with the IDispatch
    // pointer. Without this the sink would be refused by Advise, as Meter is.
    HRESULT QueryInterface(const IID& iid, void** object) override
    {
        if (iid == IID_TestEvents)
            return ComObject::QueryInterface(IDispatch::kIid, object);
        return ComObject::QueryInterface(iid, object);
    }
    HRESULT Invoke(DISPID id, unsigned short, std::span<const Variant> args, Variant*) override
    {
        // Counted before the answer is chosen, so calls that end in E_FAIL count too.
        ++calls;
        // The type is compared before the cast because Ref() does not tell what it points at.
        if (id == 3 && args.size() == 1 && args[0].Type() == (VT_BOOL | VT_BYREF))
            *static_cast<VARIANT_BOOL*>(args[0].Ref()) = VARIANT_TRUE;
        return id == 2 ? E_FAIL : S_OK;
    }
    int calls = 0;
};
// A source object with one outgoing interface, as a driver exposes its events.
class EventSource final : public ComObject<IConnectionPointContainer>
{
public:
    EventSource() { m_points.Add(point); }
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** found) override
    {
        return m_points.Find(iid, found);
    }
    // The test fires through this member directly, while clients reach the same point through
    // FindConnectionPoint.
    const ComPtr<DispatchConnectionPoint> point = MakeComObject<DispatchConnectionPoint>(IID_TestEvents);

private:
    ConnectionPoints m_points;
};
} // namespace

TEST(Dispatch, InvokesMethodsAndPropertiesById)
{
    const ComPtr<IDispatch> meter = MakeComObject<Meter>().Get();
    Variant result;
    EXPECT_EQ(InvokeMethod(meter.Get(), 6, {Variant("Pulse"), Variant(3)}, &result), S_OK);
    EXPECT_EQ(result, Variant("Pulse:3"));

    // An id called with a kind it was not registered for counts as not found, just like an unknown
    // id. DISP_E_BADPARAMCOUNT needs a matching id and kind.
    const struct
    {
        const char* what;
        DISPID id;
        unsigned short kind;
        std::vector<Variant> args;
        HRESULT expected;
    } cases[] = {
        {"unknown id", 99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
        {"method with a wrong count", 6, DISPATCH_METHOD, {Variant(1)}, DISP_E_BADPARAMCOUNT},
        {"get of a method", 6, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND},
        {"put without a value", DISPID_ENABLED, DISPATCH_PROPERTYPUT, {}, DISP_E_BADPARAMCOUNT},
        {"call of a property", DISPID_ENABLED, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
    };
    for (const auto& c : cases)
        EXPECT_EQ(meter->Invoke(c.id, c.kind, c.args, &result), c.expected) << c.what;

    // m_enabled starts true, so reading back false shows that the put reached the object.
    EXPECT_EQ(PutProperty(meter.Get(), DISPID_ENABLED, Variant::Bool(false)), S_OK);
    EXPECT_EQ(GetProperty(meter.Get(), DISPID_ENABLED, &result), S_OK);
    EXPECT_EQ(result, Variant::Bool(false));
    // Late-bound callers often cannot tell a method from a property and pass both flags. One
    // matching kind is enough, though DISPATCH_METHOD alone was refused above.
    EXPECT_EQ(meter->Invoke(DISPID_ENABLED, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &result), S_OK);
}

TEST(Dispatch, FiringVisitsEverySinkAndReturnsTheLastResult)
{
    const ComPtr<DispatchConnectionPoint> point = MakeComObject<DispatchConnectionPoint>(IID_TestEvents);
    EXPECT_EQ(point->FireInvoke(2), S_OK); // no sinks
    const ComPtr<CancellingSink> first = MakeComObject<CancellingSink>();
    const ComPtr<CancellingSink> second = MakeComObject<CancellingSink>();
    DWORD cookies[2] = {};
    ASSERT_EQ(point->Advise(first.Get(), &cookies[0]), S_OK);
    ASSERT_EQ(point->Advise(second.Get(), &cookies[1]), S_OK);
    EXPECT_LT(cookies[0], cookies[1]);

    // Both sinks answer E_FAIL to event 2, so it is the counts below, not this result, that show
    // the second one was still called.
    EXPECT_EQ(point->FireInvoke(2), E_FAIL); // a failing sink does not stop the others
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);

    // The variant carries the address of cancel, so what a sink writes is visible once FireInvoke
    // returns.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    EXPECT_EQ(point->FireInvoke(3, {Variant::ByRef(VT_BOOL, &cancel)}), S_OK);
    EXPECT_EQ(cancel, VARIANT_TRUE);

    // An object without the outgoing interface cannot connect.
    const ComPtr<Meter> meter = MakeComObject<Meter>();
    // Starts nonzero so that the 0 below can only come from the refused Advise clearing it.
    DWORD refused = 7;
    EXPECT_EQ(point->Advise(meter.Get(), &refused), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(refused, 0u);
}

TEST(Dispatch, ClientsConnectThroughTheSourcesContainer)
{
    const long before = LiveComObjectCount();
    {
        const ComPtr<EventSource> source = MakeComObject<EventSource>();
        const ComPtr<CancellingSink> sink = MakeComObject<CancellingSink>();
        DWORD cookie = 0;
        ASSERT_EQ(ConnectSink(source.Get(), IID_TestEvents, sink.Get(), &cookie), S_OK);
        EXPECT_EQ(source->point->FireInvoke(1), S_OK);
        EXPECT_EQ(sink->calls, 1);
        // The source has no point for this id; in the next call the sink is asked to be the
        // source, and it is no container at all. The two refusals have different codes.
        EXPECT_EQ(ConnectSink(source.Get(), IDispatch::kIid, sink.Get(), &cookie), CONNECT_E_NOCONNECTION);
        EXPECT_EQ(ConnectSink(sink.Get(), IID_TestEvents, sink.Get(), &cookie), E_NOINTERFACE);
        // The first cookie of a fresh point is 1. The literal is used because the refused calls
        // above were also given the address of cookie.
        EXPECT_EQ(DisconnectSink(source.Get(), IID_TestEvents, 1), S_OK);
        EXPECT_EQ(DisconnectSink(source.Get(), IID_TestEvents, 1), CONNECT_E_NOCONNECTION);
        EXPECT_EQ(source->point->ConnectionCount(), 0u);
    }
    EXPECT_EQ(LiveComObjectCount(), before);
}
