// A client program of the automation server, as another program of the family would be: it creates the
// application object in a process of its own and drives it. Each step prints "ok <step>" or
// "FAIL <step>: <detail>"; the program ends with 0 when every step passed.
//   AutomationClient cycle <configuration file>   the whole life of a server, up to its end
//   AutomationClient hold                          creates the object, connects a sink, says "ready" and
//   waits
//   AutomationClient hang                          as hold, then quits the server and never comes back from
//   the close's question
#include "platform/com/Apartment.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/LocalServer.h"
#include "platform/com/OnlineApplication.h"
#include "tests/testmain/ApartmentPump.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Raised by Check and read at the end of Cycle for the exit code.
int g_failures = 0;

// Reports one step and carries on after a failure, so a single run shows every step that went
// wrong. The detail is printed only for a failure.
void Check(bool passed, const std::string& step, const std::string& detail = {})
{
    if (passed)
        std::printf("ok %s\n", step.c_str());
    else
    {
        std::printf("FAIL %s: %s\n", step.c_str(), detail.c_str());
        ++g_failures;
    }
    // Output to a pipe is buffered in blocks. Without the flush a reader waiting for a line would
    // not see it in time, and a killed client would lose it.
    std::fflush(stdout);
}

void CheckResult(HRESULT hr, HRESULT expected, const std::string& step)
{
    Check(hr == expected, step, "got " + HResultText(hr) + ", expected " + HResultText(expected));
}


// The client's sink of the application's events: it counts them and, while asked to, cancels the close.
class EventSink final : public ComObject<IDispatch>
{
public:
    // Runs while the client's thread pumps messages or waits in a call to the server. Ids it does
    // not know are accepted with S_OK and ignored.
    HRESULT Invoke(DISPID id, unsigned short, std::span<const Variant> arguments, Variant*) override
    {
        if (id == DISPID_QuitEvent)
            ++quits;
        if (id == DISPID_BeforeCloseEvent)
        {
            ++beforeCloses;
            // Never returns, so the server gets no reply. The loop is needed because pause comes
            // back after a handled signal.
            while (hang)
                ::pause();
            // The answer goes back through the argument itself, so it must be a single boolean
            // passed by reference; any other shape is noted for Cycle to report.
            if (arguments.size() == 1 && arguments[0].Type() == (VT_BOOL | VT_BYREF))
            {
                // Read before it is overwritten, to record the value the server sent.
                cancelSeen = *static_cast<VARIANT_BOOL*>(arguments[0].Ref());
                if (cancel)
                    *static_cast<VARIANT_BOOL*>(arguments[0].Ref()) = VARIANT_TRUE;
            }
            else
                badArguments = true;
        }
        return S_OK;
    }

    int quits = 0;
    int beforeCloses = 0;
    bool cancel = false;
    bool hang = false;
    bool badArguments = false;
    // 99 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a flag that never arrived cannot
    // pass for a false one.
    VARIANT_BOOL cancelSeen = 99;

protected:
    void* FindOtherInterface(const IID& iid) override
    {
        // The events interface is a dispatch interface, so the sink's own IDispatch answers for
        // it.
        return iid == DIID_IApplicationEvents ? static_cast<IDispatch*>(this) : nullptr;
    }
};

// Looks the class up by its registered name, so the server must have been registered first. The
// result is null when the creation failed.
ComPtr<IApplication> Create()
{
    CLSID clsid;
    CheckResult(CLSIDFromRegisteredProgID("Nyxar.Application", &clsid), S_OK, "the ProgID names the class");
    Check(clsid == CLSID_Application, "the ProgID's class is the application's");
    ComPtr<IApplication> application;
    CheckResult(CoCreateInstance(clsid, CLSCTX_LOCAL_SERVER, &application), S_OK, "create");
    return application;
}

// Call it straight after the failing call: the information belongs to the thread, and a later call
// may replace it.
void CheckErrorInfo(const std::string& step)
{
    const std::optional<ErrorInfo> info = TakeThreadErrorInfo();
    Check(info && info->iid == IApplication::kIid && info->source == "Nyxar.Application.1" &&
              !info->description.empty(),
          step + " leaves error information", info ? info->source + ": " + info->description : "none");
}

// The steps build on each other: the driver and connection string set by one decide how the next
// calls end, and the sink's counts run on across both Quit calls.
int Cycle(const std::string& configuration)
{
    const ComPtr<IApplication> application = Create();
    if (!application)
        return 1;
    const auto sink = MakeComObject<EventSink>();
    DWORD cookie = 0;
    CheckResult(ConnectSink(application.Get(), DIID_IApplicationEvents, sink.Get(), &cookie), S_OK, "advise");

    // An impossible start value shows that the getter really wrote its result.
    VARIANT_BOOL visible = 99;
    CheckResult(application->get_Visible(&visible), S_OK, "get Visible");
    Check(visible == VARIANT_FALSE, "an embedded start is hidden", std::to_string(visible));
    application->put_Visible(VARIANT_TRUE);
    application->get_Visible(&visible);
    Check(visible == VARIANT_TRUE, "Visible shows the window", std::to_string(visible));
    // Only VARIANT_TRUE, which is -1, shows the window; a plain 1 is expected to hide it.
    application->put_Visible(1);
    application->get_Visible(&visible);
    Check(visible == VARIANT_FALSE, "Visible 1 hides the window", std::to_string(visible));
    CheckResult(application->Ping(), S_OK, "ping");

    // A letter of two UTF-8 bytes, spaces and quotes show that the text crosses the processes
    // unchanged.
    const std::string driver = "TolvanePSG \xC3\x9C \"x\"";
    CheckResult(application->put_DeviceDriver(driver), S_OK, "put DeviceDriver");
    std::string text;
    CheckResult(application->get_DeviceDriver(&text), S_OK, "get DeviceDriver");
    Check(text == driver, "the driver name comes back as it went", text);

    // A file that is not there, and one that is no configuration: the call fails and says why, and nobody
    // is asked.
    const std::string broken = configuration + ".broken.xml";
    if (FILE* file = std::fopen(broken.c_str(), "w"))
    {
        std::fputs("not a configuration", file);
        std::fclose(file);
    }
    // Driver and connection string are both set, so the refusals below can only be about the file.
    application->put_DeviceDriver("TolvanePSG");
    application->put_ConnectionString("COM1");
    for (const std::string& refused : {configuration + ".missing.xml", broken})
    {
        CheckResult(application->OpenStudy(refused, "study.xml", "layout.pol.xml", Variant()), E_FAIL,
                    "OpenStudy of " + refused + " fails");
        const std::optional<ErrorInfo> info = TakeThreadErrorInfo();
        Check(info && info->description.find(refused) != std::string::npos, "the failure names the file",
              info ? info->description : "no error information");
    }

    // Now the file is the good one and the connection is missing, so the failure has the other
    // cause.
    application->put_ConnectionString("");
    CheckResult(application->CheckConnection(Variant()), E_FAIL, "no connection without a connection string");
    CheckErrorInfo("CheckConnection");
    CheckResult(application->OpenStudy(configuration, "study.xml", "layout.pol.xml", Variant()), E_FAIL,
                "OpenStudy is refused without a connection");
    CheckErrorInfo("OpenStudy");

    application->put_DeviceDriver("TolvanePSG");
    CheckResult(application->put_ConnectionString("COM1"), S_OK, "put ConnectionString");
    application->get_ConnectionString(&text);
    Check(text == "COM1", "the connection string comes back", text);
    CheckResult(application->CheckConnection(Variant()), S_OK, "a connection with both");
    CheckResult(application->OpenStudy(configuration, "study.xml", "layout.pol.xml", Variant()), S_OK,
                "OpenStudy is accepted");

    // Quit asks the window to close; the client keeps it open once.
    sink->cancel = true;
    CheckResult(application->Quit(Variant()), S_OK, "quit");
    // Checked before any pumping: the event must have come during the Quit call itself.
    Check(sink->quits == 1, "Quit fires QuitEvent at once", std::to_string(sink->quits));
    // The server's question reaches the sink only while this thread handles its messages.
    Check(PumpUntil([&] { return sink->beforeCloses == 1; }), "the close asks the client first");
    Check(sink->cancelSeen == VARIANT_FALSE && !sink->badArguments,
          "the cancel flag arrives by reference, false");
    CheckResult(application->Ping(), S_OK, "a cancelled close keeps the server");
    Check(sink->quits == 1, "no QuitEvent follows a cancelled close", std::to_string(sink->quits));

    sink->cancel = false;
    CheckResult(application->Quit(Variant()), S_OK, "quit again");
    // The counts include the first round: each Quit asks once, giving 2, while QuitEvent came once
    // for each Quit and once more for the closed window, giving 3.
    Check(PumpUntil([&] { return sink->beforeCloses == 2 && sink->quits == 3; }),
          "the close goes on and tells the client when the window has closed",
          std::to_string(sink->beforeCloses) + " " + std::to_string(sink->quits));
    HRESULT hr = S_OK;
    // The client still holds its reference here, so it is the close and not a release that ended
    // the server.
    Check(PumpUntil([&] { return (hr = application->Ping()) == RPC_E_DISCONNECTED; }),
          "the client learns that the server has gone", HResultText(hr));
    // Says that the end was reached, not that every step passed; the exit code tells that.
    std::printf("done\n");
    return g_failures == 0 ? 0 : 1;
}

// Never returns: the process stays until it is killed.
int Hold(bool hang)
{
    const ComPtr<IApplication> application = Create();
    const auto sink = MakeComObject<EventSink>();
    DWORD cookie = 0;
    CheckResult(ConnectSink(application.Get(), DIID_IApplicationEvents, sink.Get(), &cookie), S_OK, "advise");
    std::printf("ready\n");
    std::fflush(stdout);
    if (hang)
    {
        // Set before Quit so that the close's question already finds the sink blocking.
        sink->hang = true;
        CheckResult(application->Quit(Variant()), S_OK, "quit");
        // The condition is never met; pumping only lets the question in, and the sink then holds
        // the thread.
        PumpUntil([] { return false; });
    }
    for (;;)
        ::pause();
}
} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Must exist before the first object is created and outlive the last; Cycle's pointers are
    // released when it returns, before this goes.
    ComApartment apartment(ApartmentKind::Queue);
    if (arguments.size() == 2 && arguments[0] == "cycle")
        return Cycle(arguments[1]);
    if (arguments.size() == 1 && (arguments[0] == "hold" || arguments[0] == "hang"))
        return Hold(arguments[0] == "hang");
    std::fprintf(stderr, "usage: AutomationClient cycle <configuration> | hold | hang\n");
    // Differs from the 1 of a failed step, so a wrong command line can be told apart.
    return 2;
}
