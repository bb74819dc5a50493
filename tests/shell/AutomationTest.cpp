// The automation application object: connection checks, visibility, its events to connected clients,
// and what the program's close tells them.
#include "tests/shell/FrameTestSupport.h"

#include "platform/com/OnlineApplication.h"
#include "res/CommandIds.h"
#include "shell/AutomationHost.h"
#include "tests/testmain/ThreadedSuites.h"

namespace
{
// Drives the automation application object in-process as a client would and checks both its
// answers and the events it sends back. A RecordingSink attached through Connect logs dispatch ids
// in arrival order, while its answer and cancel members script the reply. The objects a test makes
// share the fixture's host, so what is set through one of them can be read back from app or frame.
// Tests about the window call MakeFrame first, and posted work takes effect at FlushPosted.
class RecordingSink : public ComObject<IDispatch>
{
public:
    HRESULT Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments, Variant*) override
    {
        calls.push_back(id);
        // The veto travels back through the by-reference argument, not through the return value.
        // An empty list or a by-value argument is skipped, because there would be nothing to write
        // to.
        if (id == DISPID_BeforeCloseEvent && cancel && !arguments.empty() && arguments[0].IsByRef())
            *static_cast<VARIANT_BOOL*>(arguments[0].Ref()) = VARIANT_TRUE;
        return answer;
    }
    std::vector<DISPID> calls;
    bool cancel = false;
    HRESULT answer = S_OK;

protected:
    // A client's sink answers for the event interface it implements.
    void* FindOtherInterface(const IID& iid) override
    {
        // A dispatch-only event interface adds no methods of its own to IDispatch, so the same
        // pointer can serve for both ids.
        return iid == DIID_IApplicationEvents ? static_cast<IDispatch*>(this) : nullptr;
    }
};

class AutomationTest : public FrameFixtureBase, public ::testing::Test
{
protected:
    ComPtr<COnlineApplication> MakeApplication()
    {
        return MakeComObject<COnlineApplication>(std::static_pointer_cast<IApplicationHost>(host));
    }
    // Returns the cookie that DisconnectSink needs later. EXPECT is used because gtest's ASSERT
    // macros need a void function; after a failed connection the test runs on.
    DWORD Connect(IApplication* source, RecordingSink* sink)
    {
        DWORD cookie = 0;
        EXPECT_EQ(ConnectSink(source, DIID_IApplicationEvents, sink, &cookie), S_OK);
        return cookie;
    }

    // The test keeps its own pointer so that it can detach the host while an application object is
    // still alive. The base class is built first, so app exists when this initializer runs.
    std::shared_ptr<CAutomationHost> host = std::make_shared<CAutomationHost>(app);
};

TOLVANE_THREADED_SUITE(AutomationTest);

TEST_F(AutomationTest, AConnectionNeedsBothADriverAndAConnectionString)
{
    auto application = MakeApplication();
    struct Step
    {
        const char* driver;
        const char* connection;
        HRESULT expected;
    };
    // The steps run on one object, so each overwrites both values of the step before. The last row
    // empties the driver while COM1 stays, which shows that a driver set earlier does not linger.
    const Step steps[] = {
        {"", "", E_FAIL}, {"TolvanePSG", "", E_FAIL}, {"TolvanePSG", "COM1", S_OK}, {"", "COM1", E_FAIL}};
    for (const Step& step : steps)
    {
        EXPECT_EQ(application->put_DeviceDriver(step.driver), S_OK);
        EXPECT_EQ(application->put_ConnectionString(step.connection), S_OK);
        EXPECT_EQ(application->CheckConnection(Variant()), step.expected) << step.driver << "/" << step.connection;
        std::string driver, connection;
        application->get_DeviceDriver(&driver);
        application->get_ConnectionString(&connection);
        EXPECT_EQ(driver, step.driver);
        // Reading from app shows that the value reached the program and not just the automation
        // object.
        EXPECT_EQ(app.GetConnectionString(), step.connection);
    }

    // Without a connection string nothing is opened.
    MakeFrame(true);
    // The last step left COM1 in the program, so it has to be cleared for OpenStudy to meet the
    // missing string.
    app.SetConnectionString("");
    const std::string path = home.Path() + "config/x.xml";
    EXPECT_EQ(application->OpenStudy(path, "study.xml", "layout.pol.xml", Variant()), E_FAIL);
    // A refused OpenStudy must leave neither path behind in the program.
    EXPECT_TRUE(app.GetFileToOpen().empty());
    EXPECT_TRUE(app.GetTraceLayoutPath().empty());
}

TEST_F(AutomationTest, OnlyVariantTrueShowsTheWindowAndLateBoundCallsReachTheSameMethods)
{
    MakeFrame(true);
    auto application = MakeApplication();
    VARIANT_BOOL visible = 0;
    application->get_Visible(&visible);
    EXPECT_EQ(visible, VARIANT_TRUE);
    // VARIANT_TRUE is -1, with all bits set, so 1 differs from it. The window is visible
    // beforehand, so this call has to hide it actively.
    application->put_Visible(1);
    EXPECT_FALSE(frame->isVisible()) << "1 is not VARIANT_TRUE";
    application->get_Visible(&visible);
    EXPECT_EQ(visible, VARIANT_FALSE);
    application->put_Visible(VARIANT_TRUE);
    EXPECT_TRUE(frame->isVisible());

    // Late-bound calls name a member by dispatch id alone; id 6 sets the driver name, as the next
    // check shows.
    EXPECT_EQ(PutProperty(static_cast<IApplication*>(application.Get()), 6, Variant("TolvanePSG")), S_OK);
    EXPECT_EQ(app.GetDriverName(), "TolvanePSG");
    EXPECT_EQ(InvokeMethod(static_cast<IApplication*>(application.Get()), 3), E_FAIL);
    EXPECT_EQ(InvokeMethod(static_cast<IApplication*>(application.Get()), 5), S_OK);
    EXPECT_EQ(application->InterfaceSupportsErrorInfo(IApplication::kIid), S_OK);
    EXPECT_EQ(application->InterfaceSupportsErrorInfo(IDispatch::kIid), S_FALSE);
}

TEST_F(AutomationTest, FiringVisitsEverySinkAndAnswersWithTheLastResult)
{
    auto application = MakeApplication();
    EXPECT_EQ(application->Fire_QuitEvent(), S_OK) << "no sink";
    auto first = MakeComObject<RecordingSink>();
    auto second = MakeComObject<RecordingSink>();
    first->answer = E_FAIL;
    Connect(application.Get(), first.Get());
    const DWORD secondCookie = Connect(application.Get(), second.Get());
    // The first sink answers E_FAIL and the second S_OK, so S_OK proves both that the firing went
    // on and that the later answer won.
    EXPECT_EQ(application->Fire_QuitEvent(), S_OK) << "a failing sink does not stop the firing";
    EXPECT_EQ(first->calls, std::vector<DISPID>{DISPID_QuitEvent});
    EXPECT_EQ(second->calls, std::vector<DISPID>{DISPID_QuitEvent});
    DisconnectSink(static_cast<IApplication*>(application.Get()), DIID_IApplicationEvents, secondCookie);
    // With the second sink gone, the failing one is the last visited and its E_FAIL becomes the
    // result.
    EXPECT_EQ(application->Fire_QuitEvent(), E_FAIL);

    second->cancel = true;
    Connect(application.Get(), second.Get());
    // One veto is enough: the first sink is still connected, fails and cancels nothing, yet the
    // result is true.
    EXPECT_TRUE(application->FireBeforeCloseEvent());
}

TEST_F(AutomationTest, TheProgramForgetsTheObjectWhenTheLastClientReleasesIt)
{
    {
        auto application = MakeApplication();
        EXPECT_EQ(app.GetAutomationObject(), static_cast<IAutomationCloseEvents*>(application.Get()));
        ComPtr<IApplication> client;
        ASSERT_EQ(application->QueryInterface(IApplication::kIid, client.PutVoid()), S_OK);
        // This drops the test's own reference only; client holds the last one until the block
        // ends.
        application.Reset();
        EXPECT_NE(app.GetAutomationObject(), nullptr) << "a client still holds it";
    }
    EXPECT_EQ(app.GetAutomationObject(), nullptr);

    // A client that outlives the program's side gets neutral answers, not a crash.
    auto application = MakeApplication();
    host->Detach();
    EXPECT_EQ(application->CheckConnection(Variant()), E_FAIL);
    EXPECT_EQ(application->Quit(Variant()), S_OK);
}

TEST_F(AutomationTest, QuitClosesTheWindowAndTheClientHearsQuitTwice)
{
    MakeFrame(true);
    auto application = MakeApplication();
    auto sink = MakeComObject<RecordingSink>();
    Connect(application.Get(), sink.Get());
    EXPECT_EQ(application->Quit(Variant()), S_OK);
    // Quit tells the clients at once, before the window has begun to close.
    EXPECT_EQ(sink->calls, std::vector<DISPID>{DISPID_QuitEvent});
    EXPECT_TRUE(frame->isVisible()) << "the exit command is posted";
    FlushPosted();
    EXPECT_FALSE(frame->isVisible());
    // The frame asks before it closes and tells again after it has closed.
    EXPECT_EQ(sink->calls, (std::vector<DISPID>{DISPID_QuitEvent, DISPID_BeforeCloseEvent, DISPID_QuitEvent}));
}

TEST_F(AutomationTest, AClientThatCancelsKeepsTheWindowOpen)
{
    MakeFrame(true);
    auto application = MakeApplication();
    auto sink = MakeComObject<RecordingSink>();
    sink->cancel = true;
    Connect(application.Get(), sink.Get());
    frame->close();
    // Posted work is run first, so that a close merely delayed would also be caught by the checks
    // below.
    FlushPosted();
    EXPECT_TRUE(frame->isVisible());
    // The log ends at the question: a cancelled close sends no quit event.
    EXPECT_EQ(sink->calls, std::vector<DISPID>{DISPID_BeforeCloseEvent});
}

TEST_F(AutomationTest, TheProgramsOwnDispatchInterfaceTakesEveryNotificationAndDoesNothing)
{
    const ComPtr<IDispatch> sink = app.GetIDispatch();
    ASSERT_TRUE(sink);
    EXPECT_EQ(app.GetIDispatch().Get(), sink.Get()) << "one object for the program";
    ComPtr<IDispatch> asked;
    ASSERT_EQ(sink->QueryInterface(IID_ApplicationEventSink, asked.PutVoid()), S_OK);
    EXPECT_EQ(asked.Get(), sink.Get());

    const auto study = MakeComObject<CPSGStudy>();
    const Variant object(static_cast<IDispatch*>(study.Get()));
    const Variant unknown(static_cast<IUnknown*>(static_cast<IDispatch*>(study.Get())));
    const Variant id(std::int32_t{7});
    // The value needs more than 32 bits, so it has to travel as VT_I8.
    const Variant handle = Variant::Integer(VT_I8, 1LL << 40);
    const Variant text(std::string("server"));
    // Release returns the count that remains, so the pair reads the reference count and leaves it
    // unchanged.
    const auto references = [&]
    {
        study->AddRef();
        return study->Release();
    };
    // Row i holds the arguments of dispatch id i + 1, so the order of the 17 rows matters. Each
    // row ends in a handle or a text, which the wrong-type check below relies on.
    const std::vector<std::vector<Variant>> calls = {
        {text},
        {text},
        {id, object, handle},
        {id, object, handle},
        {id, handle},
        {id, handle},
        {id, text},
        {id, object, handle},
        {id, object, handle},
        {id, object, Variant::Bool(true), handle},
        {id, text, handle},
        {id, text, text, unknown, handle, handle},
        {id, text, text, unknown, handle},
        {id, text, text, unknown, handle, handle},
        {id, text, text, unknown, handle, handle},
        {id, object, handle},
        {id, text, handle},
    };
    // The count is taken once the table exists, so references held by its variants are part of
    // both readings.
    const ULONG held = references();
    for (std::size_t i = 0; i < calls.size(); ++i)
    {
        const DISPID dispid = static_cast<DISPID>(i + 1);
        // The result starts as a VT_I4, so a call that reset it or stored another type would show.
        Variant result = Variant(std::int32_t{99});
        EXPECT_EQ(sink->Invoke(dispid, DISPATCH_METHOD, calls[i], &result), S_OK) << dispid;
        EXPECT_EQ(result.Type(), VT_I4) << dispid << " gives no result";
        // Dropping the last argument leaves an empty list for the one-argument rows, which must be
        // refused as well.
        std::vector<Variant> fewer(calls[i].begin(), calls[i].end() - 1);
        EXPECT_EQ(sink->Invoke(dispid, DISPATCH_METHOD, fewer, nullptr), DISP_E_BADPARAMCOUNT) << dispid;
        std::vector<Variant> wrong = calls[i];
        // The count stays right and only the last type is wrong, so this reaches the type check
        // rather than the count check.
        wrong.back() = Variant::Null();
        EXPECT_EQ(sink->Invoke(dispid, DISPATCH_METHOD, wrong, nullptr), DISP_E_TYPEMISMATCH) << dispid;
    }
    // Ids 0 and 18 lie just outside the table's range of 1 to 17. Id 1 is known as a method, but
    // not as a property to read.
    EXPECT_EQ(sink->Invoke(0, DISPATCH_METHOD, {}, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(sink->Invoke(18, DISPATCH_METHOD, {}, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(sink->Invoke(1, DISPATCH_PROPERTYGET, {}, nullptr), DISP_E_MEMBERNOTFOUND);
    // Nothing the calls carried is kept: the study object has only the test's references.
    EXPECT_EQ(references(), held);
}

TEST(PSGStudyObject, AnswersForItsOwnInterfaceOnly)
{
    auto study = MakeComObject<CPSGStudy>();
    EXPECT_EQ(study->Reserved2(1, 2, 3, 4, 5), S_OK);
    EXPECT_EQ(study->InterfaceSupportsErrorInfo(IPSGStudy::kIid), S_OK);
    EXPECT_EQ(study->InterfaceSupportsErrorInfo(IApplication::kIid), S_FALSE);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(study->FindConnectionPoint(DIID_IPSGStudyEvents, point.Put()), S_OK);
    // The study object is a source for its own events and refuses the application's event
    // interface.
    EXPECT_EQ(study->FindConnectionPoint(DIID_IApplicationEvents, point.Put()), CONNECT_E_NOCONNECTION);
}
} // namespace
