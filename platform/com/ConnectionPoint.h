#pragma once

#include "platform/com/ComObject.h"
#include "platform/com/Dispatch.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Dispatcher;

struct ConnectionData
{
    ComPtr<IUnknown> sink;
    DWORD cookie = 0;
};

// An outgoing interface of an object, to which clients connect their event sinks.
class IConnectionPoint : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{533414BA-BA52-4467-8BCE-E737F8AAECAB}");

    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    // CONNECT_E_CANNOTCONNECT when the sink lacks the outgoing interface. Cookies are never 0.
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    // CONNECT_E_NOCONNECTION for a cookie that is not connected.
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    // The connected sinks in connection order.
    virtual HRESULT EnumConnections(std::vector<ConnectionData>* connections) = 0;

protected:
    ~IConnectionPoint() = default;
};

class IConnectionPointContainer : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{5524C201-A69D-424A-BE08-CB1913E20385}");

    // CONNECT_E_NOCONNECTION when the object has no such outgoing interface.
    virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

// Connection point of one outgoing interface. Each sink is called on the thread that advised it: a
// firing on that thread calls it at once, a firing from any other thread queues the call on the advising
// thread's dispatcher and does not wait for it. A sink advised from a thread outside the layer is called
// directly.
class ConnectionPointBase : public ComObject<IConnectionPoint>
{
public:
    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(std::vector<ConnectionData>* connections) override;
    std::size_t ConnectionCount() const;

protected:
    explicit ConnectionPointBase(const IID& iid) : m_iid(iid) {}
    // Calls every sink in connection order with its interface pointer (of the outgoing interface);
    // returns the result of the last call made at once (a queued call counts as S_OK, a call to a
    // thread that has left the layer as RPC_E_DISCONNECTED), S_OK without sinks.
    HRESULT FireEach(const std::function<HRESULT(IUnknown* sink)>& call);

private:
    struct Connection
    {
        DWORD cookie = 0;
        ComPtr<IUnknown> sink; // the sink's outgoing-interface pointer
        std::shared_ptr<Dispatcher> dispatcher;
    };

    const IID m_iid;
    mutable std::mutex m_lock;
    std::vector<Connection> m_connections;
    DWORD m_nextCookie = 1;
};

template <class Sink> class ConnectionPoint : public ConnectionPointBase
{
public:
    ConnectionPoint() : ConnectionPointBase(Sink::kIid) {}
    // The call is copied when it must travel to another thread: capture arguments by value.
    HRESULT Fire(std::function<HRESULT(Sink*)> call)
    {
        return FireEach([call = std::move(call)](IUnknown* sink) { return call(static_cast<Sink*>(sink)); });
    }
};

// Outgoing dispatch interface: events are Invoke calls with DISPATCH_METHOD.
class DispatchConnectionPoint : public ConnectionPointBase
{
public:
    explicit DispatchConnectionPoint(const IID& eventInterface) : ConnectionPointBase(eventInterface) {}
    HRESULT FireInvoke(DISPID id, std::vector<Variant> arguments = {});
};

// The connection points of an object; the object's FindConnectionPoint forwards to Find.
class ConnectionPoints
{
public:
    void Add(const ComPtr<IConnectionPoint>& point);
    HRESULT Find(const IID& iid, IConnectionPoint** point) const;

private:
    std::vector<std::pair<IID, ComPtr<IConnectionPoint>>> m_points;
};

// Client side: connects a sink to the source's outgoing interface, and disconnects it again.
HRESULT ConnectSink(IUnknown* source, const IID& iid, IUnknown* sink, DWORD* cookie);
HRESULT DisconnectSink(IUnknown* source, const IID& iid, DWORD cookie);
