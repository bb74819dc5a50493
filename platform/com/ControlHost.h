#pragma once

#include "platform/com/ComObject.h"
#include "platform/com/Dispatch.h"

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>

class ClassRegistry;

// An outside control: a component object that also shows a window. The host asks it once for its window,
// a child of the host's window, and hands it the host's ambient properties (a dispatch object answering
// property gets such as DISPID_AMBIENT_BACKCOLOR; it may be null).
class IWidgetControl : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{8F1B7C52-4E0D-4B6A-9A3C-2D5E8F71B904}");

    // E_UNEXPECTED when the window was made already.
    virtual HRESULT CreateControlWindow(QWidget* parent, IDispatch* ambient, QWidget** window) = 0;

protected:
    ~IWidgetControl() = default;
};

// The host side of one outside control placed on a window: creates it by class id or ProgID, places its
// window, calls its dispatch interface and receives its events. The control's window belongs to the
// parent window; the host keeps a reference on the object until it is destroyed.
class CControlWnd
{
public:
    CControlWnd();
    virtual ~CControlWnd();
    CControlWnd(const CControlWnd&) = delete;
    CControlWnd& operator=(const CControlWnd&) = delete;

    // Creates and shows the control in `rect` of `parent` with the control id `id`; false (and nothing
    // created) when the class is unknown, is no windowed control or lacks a dispatch interface.
    bool CreateControl(const ClassRegistry& registry, const CLSID& clsid, QWidget* parent, const QRect& rect,
                       int id);
    bool CreateControl(const ClassRegistry& registry, std::string_view progId, QWidget* parent,
                       const QRect& rect, int id);

    bool IsCreated() const { return static_cast<bool>(m_dispatch); }
    QWidget* GetControlWindow() const { return m_window; }
    // Once the event loop runs (the dialog is up), gives the focus to the first field of the control's
    // window that the Tab key reaches, so that the first word typed goes there; the window itself takes no
    // keys.
    void FocusFirstField() const;
    IDispatch* GetDispatch() const { return m_dispatch.Get(); }

    // Ambient property queries of the control: the handler fills the value and returns true when it
    // answers; unanswered queries fail with DISP_E_MEMBERNOTFOUND. Set before CreateControl.
    void SetAmbientHandler(std::function<bool(DISPID id, Variant* value)> handler);
    // Events of the control's outgoing dispatch interface `eventIid`, by dispatch id; false when the
    // control has no such interface. Needs a created control.
    bool ConnectEvents(const IID& eventIid, std::function<void(DISPID id)> handler);
    // The same with the event's arguments, in the order the control passed them.
    bool ConnectEvents(const IID& eventIid, std::function<void(DISPID id, std::span<const Variant> arguments)> handler);

    // Invokes a dispatch id of the control with the given kind; a failure (no control included) raises
    // ComError with its HRESULT.
    Variant InvokeHelper(DISPID id, unsigned short kind, std::initializer_list<Variant> arguments = {}) const;

private:
    bool Attach(ComPtr<IUnknown> object, QWidget* parent, const QRect& rect, int id);
    void DisconnectEvents();

    ComPtr<IDispatch> m_dispatch;
    QPointer<QWidget> m_window;
    std::function<bool(DISPID, Variant*)> m_ambientHandler;
    ComPtr<IDispatch> m_ambient;
    ComPtr<IDispatch> m_sink;
    IID m_eventIid{};
    DWORD m_cookie = 0;
};

// The id a hosted control's window carries (the "controlId" property).
int ControlWindowId(const QWidget* window);
