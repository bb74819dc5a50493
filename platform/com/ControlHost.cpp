/*
 * Hosts a component object that shows a window of its own. CreateControl makes the object, and
 * Attach checks its interfaces, has it create its window and only then marks the host as created.
 * Events arrive through a CallbackDispatch that is connected as a sink to the control's outgoing
 * interface; ambient properties are answered by a second one handed over at window creation. The
 * ambient handler must therefore be set before the control is created, and events can be connected
 * only afterwards.
 */
#include "platform/com/ControlHost.h"

#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"
#include "platform/com/ConnectionPoint.h"

#include <QTimer>
#include <QVariant>

namespace
{
// A dispatch object that forwards every call to a function: the ambient properties and the event sink.
class CallbackDispatch final : public ComObject<IDispatch>
{
public:
    using Handler =
        std::function<HRESULT(DISPID id, unsigned short kind, std::span<const Variant> arguments, Variant* result)>;
    CallbackDispatch(Handler handler, const IID& alsoAnswers) : m_handler(std::move(handler)), m_iid(alsoAnswers)
    {
    }
    HRESULT Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments, Variant* result) override
    {
        return m_handler ? m_handler(id, kind, arguments, result) : DISP_E_MEMBERNOTFOUND;
    }

protected:
    // The event sink is asked for the control's outgoing interface, which it implements as a dispatch.
    void* FindOtherInterface(const IID& iid) override
    {
        // Without this answer the connection point's query for the event interface would fail and
        // the sink would be refused. The pointer has to be the IDispatch one, since the point
        // casts it to that when it fires.
        return iid == m_iid ? static_cast<IDispatch*>(this) : nullptr;
    }

private:
    Handler m_handler;
    IID m_iid;
};
// The first widget inside `container` that the Tab key reaches, or null.
QWidget* FirstTabStop(QWidget* container)
{
    if (!container)
        return nullptr;
    // The focus chain is a ring through the whole window, so the walk ends when it is back at the
    // container, and widgets outside the container have to be skipped. Visibility is judged
    // relative to the container, so a container not shown yet does not rule out its fields.
    for (QWidget* widget = container->nextInFocusChain(); widget != container; widget = widget->nextInFocusChain())
        if (container->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() &&
            widget->isVisibleTo(container))
            return widget;
    return nullptr;
}

} // namespace

CControlWnd::CControlWnd() = default;

CControlWnd::~CControlWnd()
{
    // Without this a control that something else keeps alive would go on calling a handler whose
    // owner may be gone.
    DisconnectEvents();
}

bool CControlWnd::CreateControl(const ClassRegistry& registry, const CLSID& clsid, QWidget* parent,
                                const QRect& rect, int id)
{
    ComPtr<IUnknown> object;
    if (IsCreated() || FAILED(registry.CreateInstance(clsid, &object)))
        return false;
    return Attach(std::move(object), parent, rect, id);
}

bool CControlWnd::CreateControl(const ClassRegistry& registry, std::string_view progId, QWidget* parent,
                                const QRect& rect, int id)
{
    CLSID clsid;
    return SUCCEEDED(registry.CLSIDFromProgID(progId, &clsid)) && CreateControl(registry, clsid, parent, rect, id);
}

bool CControlWnd::Attach(ComPtr<IUnknown> object, QWidget* parent, const QRect& rect, int id)
{
    ComPtr<IWidgetControl> control;
    ComPtr<IDispatch> dispatch;
    // Both interfaces are checked before the window is made, so an unsuitable object leaves no
    // window behind.
    if (FAILED(object->QueryInterface(IWidgetControl::kIid, control.PutVoid())) ||
        FAILED(object->QueryInterface(IDispatch::kIid, dispatch.PutVoid())))
        return false;
    // The handler is copied into the ambient object: a later SetAmbientHandler does not reach a
    // control that exists already.
    if (m_ambientHandler)
        m_ambient = MakeComObject<CallbackDispatch>(
            [handler = m_ambientHandler](DISPID ambientId, unsigned short kind, std::span<const Variant>,
                                         Variant* value)
            {
                // A combined method and get (3) passes, as 3 & 2 is 2; a put (4) gives 0 and fails
                // without the handler being asked.
                return (kind & DISPATCH_PROPERTYGET) && handler(ambientId, value) ? S_OK : DISP_E_MEMBERNOTFOUND;
            },
            IDispatch::kIid);
    QWidget* window = nullptr;
    if (FAILED(control->CreateControlWindow(parent, m_ambient.Get(), &window)) || !window)
        return false;
    window->setGeometry(rect);
    window->setProperty("controlId", id);
    window->show();
    // The members are set last, so IsCreated stays false after a failed attempt. The window
    // belongs to its parent, and the QPointer turns null when the parent deletes it.
    m_window = window;
    m_dispatch = std::move(dispatch);
    return true;
}

void CControlWnd::SetAmbientHandler(std::function<bool(DISPID id, Variant* value)> handler)
{
    m_ambientHandler = std::move(handler);
}

bool CControlWnd::ConnectEvents(const IID& eventIid, std::function<void(DISPID id)> handler)
{
    return ConnectEvents(eventIid, [handler = std::move(handler)](DISPID id, std::span<const Variant>) { handler(id); });
}

bool CControlWnd::ConnectEvents(const IID& eventIid,
                                std::function<void(DISPID id, std::span<const Variant> arguments)> handler)
{
    if (!m_dispatch)
        return false;
    // There is one event connection at a time. The old one goes before the new one is tried, so a
    // failed attempt leaves none.
    DisconnectEvents();
    ComPtr<IDispatch> sink = MakeComObject<CallbackDispatch>(
        [handler = std::move(handler)](DISPID id, unsigned short kind, std::span<const Variant> arguments, Variant*)
        {
            if (!(kind & DISPATCH_METHOD))
                return DISP_E_MEMBERNOTFOUND;
            handler(id, arguments);
            return S_OK;
        },
        eventIid);
    DWORD cookie = 0;
    if (FAILED(ConnectSink(m_dispatch.Get(), eventIid, sink.Get(), &cookie)))
        return false;
    // The interface id and the cookie together name the connection, so DisconnectEvents needs
    // both.
    m_sink = std::move(sink);
    m_eventIid = eventIid;
    m_cookie = cookie;
    return true;
}

void CControlWnd::DisconnectEvents()
{
    // Cookie 0 means not connected, which makes a repeated call do nothing.
    if (m_cookie != 0 && m_dispatch)
        DisconnectSink(m_dispatch.Get(), m_eventIid, m_cookie);
    m_cookie = 0;
    m_sink.Reset();
}

Variant CControlWnd::InvokeHelper(DISPID id, unsigned short kind, std::initializer_list<Variant> arguments) const
{
    if (!m_dispatch)
        throw ComError(E_UNEXPECTED, "no control");
    Variant result;
    ThrowIfFailed(m_dispatch->Invoke(id, kind, std::span<const Variant>(arguments.begin(), arguments.size()),
                                     &result));
    return result;
}

int ControlWindowId(const QWidget* window)
{
    // A window without the property also gives 0, just like a null window.
    return window ? window->property("controlId").toInt() : 0;
}

void CControlWnd::FocusFirstField() const
{
    if (!m_window)
        return;
    // The window is the timer's context object, so the call is dropped when the window is deleted
    // before the event loop gets to it.
    QTimer::singleShot(0, m_window,
                       [window = m_window]
                       {
                           if (QWidget* field = FirstTabStop(window))
                               field->setFocus(Qt::OtherFocusReason);
                       });
}
