#include "platform/com/OnlineApplication.h"

#include "platform/com/ErrorInfo.h"

#include <vector>

namespace
{
// Late-bound names of IApplication.
constexpr DISPID kDispVisible = 1;
// The constructor's handlers and CApplicationProxy meet only through these numbers. They may run
// in different processes, so renumbering one side alone would make calls reach the wrong member.
constexpr DISPID kDispOpenStudy = 2;
constexpr DISPID kDispCheckConnection = 3;
constexpr DISPID kDispQuit = 4;
constexpr DISPID kDispPing = 5;
constexpr DISPID kDispDeviceDriver = 6;
constexpr DISPID kDispConnectionString = 7;

// Why a method fails, for the client that asks.
HRESULT Failure(std::string description)
{
    ErrorInfo info;
    info.iid = IApplication::kIid;
    info.source = "Nyxar.Application.1";
    info.description = std::move(description);
    // E_FAIL carries no text, so the description travels in the calling thread's error
    // information. Its interface id is the one InterfaceSupportsErrorInfo confirms.
    SetThreadErrorInfo(std::move(info));
    return E_FAIL;
}

HRESULT NoConnection()
{
    return Failure("No device driver or no connection string has been set.");
}

// Reads one late-bound argument as text. It need not be a string already: whatever ChangeType can
// turn into VT_BSTR is taken. On failure `text` keeps its old value.
HRESULT TextArgument(std::span<const Variant> arguments, std::size_t index, std::string* text)
{
    if (arguments.size() <= index)
        return DISP_E_BADPARAMCOUNT;
    Variant converted;
    const HRESULT hr = arguments[index].ChangeType(VT_BSTR, &converted);
    if (SUCCEEDED(hr))
        *text = converted.Text();
    return hr;
}
} // namespace

// m_host refers to the object that m_hostHolder owns, so the holder must be initialised first and
// live as long. The host is told of this object by plain pointer, which replaces the one it had;
// the destructor takes it back.
COnlineApplication::COnlineApplication(std::shared_ptr<IApplicationHost> host)
    : m_hostHolder(std::move(host)), m_host(*m_hostHolder)
{
    m_events = MakeComObject<DispatchConnectionPoint>(DIID_IApplicationEvents);
    m_points.Add(ComPtr<IConnectionPoint>(m_events.Get()));
    m_host.SetAutomationObject(this);

    // The handlers capture `this` without counting a reference: they live in a member of this
    // object, and a counted one would keep it alive for ever.
    m_dispatch.AddGetter(kDispVisible,
                         [this](Variant* value)
                         {
                             VARIANT_BOOL visible = VARIANT_FALSE;
                             // The result can be ignored because get_Visible fails only for a null
                             // pointer; the same holds for the two text getters below.
                             get_Visible(&visible);
                             *value = Variant::Bool(visible != VARIANT_FALSE);
                             return S_OK;
                         });
    m_dispatch.AddSetter(kDispVisible,
                         [this](const Variant& value)
                         {
                             // Late-bound callers may send another type, so the value is made a
                             // VT_BOOL first; put_Visible then compares it with VARIANT_TRUE
                             // exactly.
                             Variant converted;
                             const HRESULT hr = value.ChangeType(VT_BOOL, &converted);
                             return FAILED(hr) ? hr : put_Visible(converted.BoolValue());
                         });
    m_dispatch.AddMethod(kDispOpenStudy,
                         [this](std::span<const Variant> arguments, Variant*)
                         {
                             std::string document, configuration, layout;
                             // The first argument that fails ends the chain, and no study is
                             // opened. With two arguments, indexes 0 and 1 are read and index 2
                             // gives DISP_E_BADPARAMCOUNT; a fourth argument is accepted but not
                             // read.
                             HRESULT hr = TextArgument(arguments, 0, &document);
                             if (SUCCEEDED(hr))
                                 hr = TextArgument(arguments, 1, &configuration);
                             if (SUCCEEDED(hr))
                                 hr = TextArgument(arguments, 2, &layout);
                             return FAILED(hr) ? hr : OpenStudy(document, configuration, layout, Variant());
                         });
    m_dispatch.AddMethod(kDispCheckConnection, [this](auto, Variant*) { return CheckConnection(Variant()); });
    m_dispatch.AddMethod(kDispQuit, [this](auto, Variant*) { return Quit(Variant()); });
    m_dispatch.AddMethod(kDispPing, [this](auto, Variant*) { return Ping(); });
    m_dispatch.AddGetter(kDispDeviceDriver,
                         [this](Variant* value)
                         {
                             std::string name;
                             get_DeviceDriver(&name);
                             *value = Variant(name);
                             return S_OK;
                         });
    // Unlike TextArgument, this has no conversion error to return: text is taken as it is and any
    // other type goes through ToText.
    m_dispatch.AddSetter(kDispDeviceDriver, [this](const Variant& value)
                         { return put_DeviceDriver(value.Type() == VT_BSTR ? value.Text() : value.ToText()); });
    m_dispatch.AddGetter(kDispConnectionString,
                         [this](Variant* value)
                         {
                             std::string text;
                             get_ConnectionString(&text);
                             *value = Variant(text);
                             return S_OK;
                         });
    m_dispatch.AddSetter(kDispConnectionString, [this](const Variant& value)
                         { return put_ConnectionString(value.Type() == VT_BSTR ? value.Text() : value.ToText()); });
}

// Clears the host's pointer only while it still names this object. If a later object has taken its
// place, clearing it would cut that one off from the program's close.
COnlineApplication::~COnlineApplication()
{
    // The last client has gone: the program must not tell a freed object of its close.
    if (m_host.AutomationObject() == this)
        m_host.SetAutomationObject(nullptr);
}

// Looks at the two settings only. They are asked of the host each time because no copy is kept
// here that could go stale.
bool COnlineApplication::HasConnection() const
{
    return !m_host.DriverName().empty() && !m_host.ConnectionString().empty();
}

HRESULT COnlineApplication::get_Visible(VARIANT_BOOL* visible)
{
    if (!visible)
        return E_POINTER;
    *visible = m_host.IsMainWindowVisible() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT COnlineApplication::put_Visible(VARIANT_BOOL visible)
{
    // Only VARIANT_TRUE shows the window; any other value, 1 included, hides it.
    m_host.ShowMainWindow(visible == VARIANT_TRUE);
    return S_OK;
}

HRESULT COnlineApplication::OpenStudy(const std::string& document, const std::string& configuration,
                                      const std::string& traceLayout, const Variant&)
{
    if (!HasConnection())
        return NoConnection();
    // The host may explain a failure here; when it leaves the text empty, the client gets a
    // general sentence that names the document.
    std::string problem;
    if (!m_host.OpenStudy(document, configuration, traceLayout, &problem))
        return Failure(problem.empty() ? "The file " + document + " was not opened." : problem);
    return S_OK;
}

HRESULT COnlineApplication::CheckConnection(const Variant&)
{
    return HasConnection() ? S_OK : NoConnection();
}

HRESULT COnlineApplication::Quit(const Variant&)
{
    // The exit is requested before the event goes out, and the event's result is dropped, so a
    // failing sink cannot turn Quit into an error.
    m_host.PostExitCommand();
    // The main frame fires QuitEvent again once its window has closed; clients rely on both.
    Fire_QuitEvent();
    return S_OK;
}

HRESULT COnlineApplication::get_DeviceDriver(std::string* name)
{
    if (!name)
        return E_POINTER;
    *name = m_host.DriverName();
    return S_OK;
}

// An empty name is not refused here; a missing value is reported later, by OpenStudy or
// CheckConnection.
HRESULT COnlineApplication::put_DeviceDriver(const std::string& name)
{
    m_host.SetDriverName(name);
    return S_OK;
}

HRESULT COnlineApplication::get_ConnectionString(std::string* text)
{
    if (!text)
        return E_POINTER;
    *text = m_host.ConnectionString();
    return S_OK;
}

HRESULT COnlineApplication::put_ConnectionString(const std::string& text)
{
    m_host.SetConnectionString(text);
    return S_OK;
}

// Late-bound calls go to the handlers set up in the constructor. Those call the same methods as
// early-bound clients do, so both routes pass the same checks.
HRESULT COnlineApplication::Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments,
                                   Variant* result)
{
    return m_dispatch.Invoke(id, kind, arguments, result);
}

// S_FALSE is a success code too, so a caller must compare with S_OK and not use SUCCEEDED.
HRESULT COnlineApplication::InterfaceSupportsErrorInfo(const IID& iid)
{
    return iid == IApplication::kIid ? S_OK : S_FALSE;
}

HRESULT COnlineApplication::FindConnectionPoint(const IID& iid, IConnectionPoint** point)
{
    return m_points.Find(iid, point);
}

HRESULT COnlineApplication::Fire_QuitEvent()
{
    // Keeps the object alive while a sink releases its last reference during the call.
    const ComPtr<IApplication> self(this);
    return m_events->FireInvoke(DISPID_QuitEvent);
}

// Sinks receive `cancel` by reference and write their answer into the caller's variable, which
// must stay valid until the call returns. The local reference guards the object as in
// Fire_QuitEvent.
HRESULT COnlineApplication::Fire_BeforeCloseEvent(VARIANT_BOOL* cancel)
{
    const ComPtr<IApplication> self(this);
    return m_events->FireInvoke(DISPID_BeforeCloseEvent, {Variant::ByRef(VT_BOOL, cancel)});
}

bool COnlineApplication::FireBeforeCloseEvent()
{
    // Starting from VARIANT_FALSE lets the close go ahead when no sink answers or the event fails.
    // Any other value cancels it, 1 included, which is looser than the test in put_Visible.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    Fire_BeforeCloseEvent(&cancel);
    return cancel != VARIANT_FALSE;
}

// Fetches the property from the remote object and converts it, since the reply may come as another
// type. `visible` is written only when both steps succeed.
HRESULT CApplicationProxy::get_Visible(VARIANT_BOOL* visible)
{
    if (!visible)
        return E_POINTER;
    Variant value;
    HRESULT hr = GetProperty(m_remote.Get(), kDispVisible, &value);
    Variant converted;
    if (SUCCEEDED(hr))
        hr = value.ChangeType(VT_BOOL, &converted);
    if (SUCCEEDED(hr))
        *visible = converted.BoolValue();
    return hr;
}

HRESULT CApplicationProxy::put_Visible(VARIANT_BOOL visible)
{
    return PutProperty(m_remote.Get(), kDispVisible, Variant::BoolOf(visible));
}

// The last parameter is not sent: the handler for this id reads three arguments and supplies an
// empty fourth itself.
HRESULT CApplicationProxy::OpenStudy(const std::string& document, const std::string& configuration,
                                     const std::string& traceLayout, const Variant&)
{
    return InvokeMethod(m_remote.Get(), kDispOpenStudy, {Variant(document), Variant(configuration), Variant(traceLayout)});
}

HRESULT CApplicationProxy::CheckConnection(const Variant&)
{
    return InvokeMethod(m_remote.Get(), kDispCheckConnection);
}

HRESULT CApplicationProxy::Quit(const Variant&)
{
    return InvokeMethod(m_remote.Get(), kDispQuit);
}

HRESULT CApplicationProxy::Ping()
{
    return InvokeMethod(m_remote.Get(), kDispPing);
}

// Shared by the two text properties. A reply that is not a string gives empty text with a success
// code, while a failed call leaves `text` as it was.
HRESULT CApplicationProxy::GetText(DISPID id, std::string* text)
{
    if (!text)
        return E_POINTER;
    Variant value;
    const HRESULT hr = GetProperty(m_remote.Get(), id, &value);
    if (SUCCEEDED(hr))
        *text = value.Type() == VT_BSTR ? value.Text() : std::string();
    return hr;
}

HRESULT CApplicationProxy::get_DeviceDriver(std::string* name)
{
    return GetText(kDispDeviceDriver, name);
}

HRESULT CApplicationProxy::put_DeviceDriver(const std::string& name)
{
    return PutProperty(m_remote.Get(), kDispDeviceDriver, Variant(name));
}

HRESULT CApplicationProxy::get_ConnectionString(std::string* text)
{
    return GetText(kDispConnectionString, text);
}

HRESULT CApplicationProxy::put_ConnectionString(const std::string& text)
{
    return PutProperty(m_remote.Get(), kDispConnectionString, Variant(text));
}

HRESULT CApplicationProxy::Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments,
                                  Variant* result)
{
    return m_remote->Invoke(id, kind, arguments, result);
}

// Answered here without a call to the remote object, and with the same answer that
// COnlineApplication gives.
HRESULT CApplicationProxy::InterfaceSupportsErrorInfo(const IID& iid)
{
    return iid == IApplication::kIid ? S_OK : S_FALSE;
}

// The connection point is the remote object's own, so sinks attach to the source that fires the
// events. When the remote has no container, `point` is cleared before the error is returned, and a
// null `point` gives E_POINTER.
HRESULT CApplicationProxy::FindConnectionPoint(const IID& iid, IConnectionPoint** point)
{
    const ComPtr<IConnectionPointContainer> container = QueryAs<IConnectionPointContainer>(m_remote.Get());
    if (!container)
        return point ? (*point = nullptr, CONNECT_E_NOCONNECTION) : E_POINTER;
    return container->FindConnectionPoint(iid, point);
}

CPSGStudy::CPSGStudy()
{
    // The temporary that owns the new point lasts until the end of the statement, so the raw
    // pointer is still valid when the second ComPtr is made from it.
    m_points.Add(ComPtr<IConnectionPoint>(MakeComObject<DispatchConnectionPoint>(DIID_IPSGStudyEvents).Get()));
}

// Accepts the call without looking at its arguments or setting a result. `kind` is a set of flags,
// so a method call combined with a property read passes, but a property read alone does not.
HRESULT CPSGStudy::Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments, Variant*)
{
    // The four reserved methods, late bound as 1 to 4.
    return id >= 1 && id <= 4 && (kind & DISPATCH_METHOD) ? S_OK : DISP_E_MEMBERNOTFOUND;
}

HRESULT CPSGStudy::InterfaceSupportsErrorInfo(const IID& iid)
{
    return iid == IPSGStudy::kIid ? S_OK : S_FALSE;
}

HRESULT CPSGStudy::FindConnectionPoint(const IID& iid, IConnectionPoint** point)
{
    return m_points.Find(iid, point);
}

namespace
{
// The argument types of the program's own dispatch interface, by dispatch id from 1.
const std::vector<std::vector<VARTYPE>>& ApplicationEventSinkMethods()
{
    // A row's position is its dispatch id: the first row is id 1 and the last is id 17. A row put
    // in the middle would renumber those after it, so new methods belong at the end.
    static const std::vector<std::vector<VARTYPE>> methods = {
        {VT_BSTR},                                           // ServerReachable
        {VT_BSTR},                                           // ServerUnreachable
        {VT_I4, VT_DISPATCH, VT_I8},                         // NewStudyResult
        {VT_I4, VT_DISPATCH, VT_I8},                         // OpenStudyResult
        {VT_I4, VT_I8},                                      // StudyReachable
        {VT_I4, VT_I8},                                      // StudyUnreachable
        {VT_I4, VT_BSTR},                                    // StudyResumed
        {VT_I4, VT_DISPATCH, VT_I8},                         // StudyTitleChanged
        {VT_I4, VT_DISPATCH, VT_I8},                         // ReportCreated
        {VT_I4, VT_DISPATCH, VT_BOOL, VT_I8},                // ReportReachable
        {VT_I4, VT_BSTR, VT_I8},                             // ReportUnreachable
        {VT_I4, VT_BSTR, VT_BSTR, VT_UNKNOWN, VT_I8, VT_I8}, // VideoPlayCreated
        {VT_I4, VT_BSTR, VT_BSTR, VT_UNKNOWN, VT_I8},        // VideoRecordCreated
        {VT_I4, VT_BSTR, VT_BSTR, VT_UNKNOWN, VT_I8, VT_I8}, // VideoReachable
        {VT_I4, VT_BSTR, VT_BSTR, VT_UNKNOWN, VT_I8, VT_I8}, // VideoUnreachable
        {VT_I4, VT_DISPATCH, VT_I8},                         // ReportsListReady
        {VT_I4, VT_BSTR, VT_I8},                             // ReportNotCreated
    };
    return methods;
}
} // namespace

// Checks a call against the table in a fixed order: id and kind, then the number of arguments,
// then their types. Id 18 gives DISP_E_MEMBERNOTFOUND, and id 3 with two arguments gives
// DISP_E_BADPARAMCOUNT.
HRESULT CApplicationEventSink::Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments,
                                      Variant*)
{
    const auto& methods = ApplicationEventSinkMethods();
    if (id < 1 || id > static_cast<DISPID>(methods.size()) || !(kind & DISPATCH_METHOD))
        return DISP_E_MEMBERNOTFOUND;
    const std::vector<VARTYPE>& types = methods[static_cast<std::size_t>(id - 1)];
    if (arguments.size() != types.size())
        return DISP_E_BADPARAMCOUNT;
    for (std::size_t i = 0; i < types.size(); ++i)
    {
        // The converted value is thrown away; the conversion only tests that the argument could be
        // read as the listed type.
        Variant converted;
        if (FAILED(arguments[i].ChangeType(types[i], &converted)))
            return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

// The cast to IDispatch must come before the pointer becomes void*, because the receiver will use
// the address as an IDispatch and a different base could lie elsewhere in the object.
void* CApplicationEventSink::FindOtherInterface(const IID& iid)
{
    return iid == IID_ApplicationEventSink ? static_cast<IDispatch*>(this) : nullptr;
}

HRESULT RegisterApplicationClass(ClassRegistry& registry, std::weak_ptr<IApplicationHost> host)
{
    ClassRegistration registration;
    registration.clsid = CLSID_Application;
    registration.progId = "Nyxar.Application.1";
    registration.versionIndependentProgId = "Nyxar.Application";
    registration.displayName = "Varnholt Nyxar3 Application";
    // The registry may outlive the program's host, so the factory holds it weakly and does not
    // prolong its life.
    registration.factory = [host = std::move(host)](const IID& iid, void** object)
    {
        // Once locked, the host is passed on as a shared pointer and stays alive as long as the
        // new object does. A host that has already gone makes creation fail with
        // CO_E_NOTINITIALIZED.
        const std::shared_ptr<IApplicationHost> running = host.lock();
        if (!running)
            return CO_E_NOTINITIALIZED;
        // The temporary keeps the object alive while QueryInterface takes the client's reference.
        // If the interface is refused, no other reference remains, so the object is destroyed and
        // its destructor withdraws it from the host.
        return MakeComObject<COnlineApplication>(running)->QueryInterface(iid, object);
    };
    return registry.Register(std::move(registration));
}
