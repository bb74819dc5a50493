/*
 * Keeps the event sinks connected to one outgoing interface and calls them when an event fires.
 * Advise stores a sink with the dispatcher of the advising thread and hands out a cookie, by which
 * Unadvise finds it again. FireEach works through a copy of the list and either calls a sink at
 * once or posts the call to the sink's dispatcher. ConnectSink and DisconnectSink go the client's
 * way: from the source to its container, and from there to the point.
 */
#include "platform/com/ConnectionPoint.h"

#include "platform/com/Apartment.h"

HRESULT ConnectionPointBase::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = m_iid;
    return S_OK;
}

HRESULT ConnectionPointBase::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    // The query gives the outgoing-interface pointer; interfaces extend IUnknown singly, so it is also
    // that interface's IUnknown.
    void* outgoing = nullptr;
    if (FAILED(sink->QueryInterface(m_iid, &outgoing)) || !outgoing)
        return CONNECT_E_CANNOTCONNECT;
    Connection connection;
    // The query has already added a reference for us, so it is taken over here instead of being
    // counted again.
    connection.sink = ComPtr<IUnknown>::Attach(static_cast<IUnknown*>(outgoing));
    connection.dispatcher = CurrentDispatcher();
    std::lock_guard guard(m_lock);
    connection.cookie = m_nextCookie++;
    *cookie = connection.cookie;
    m_connections.push_back(std::move(connection));
    return S_OK;
}

HRESULT ConnectionPointBase::Unadvise(DWORD cookie)
{
    // Declared outside the block so that the last reference can go after the unlock: the mutex is
    // not recursive, and a sink's destructor that called back into this point would deadlock.
    Connection removed;
    {
        std::lock_guard guard(m_lock);
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it)
            if (it->cookie == cookie)
            {
                removed = std::move(*it);
                m_connections.erase(it);
                break;
            }
    }
    // The sink is released here, outside the lock.
    return removed.sink ? S_OK : CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPointBase::EnumConnections(std::vector<ConnectionData>* connections)
{
    if (!connections)
        return E_POINTER;
    connections->clear();
    std::lock_guard guard(m_lock);
    for (const Connection& connection : m_connections)
        connections->push_back({connection.sink, connection.cookie});
    return S_OK;
}

std::size_t ConnectionPointBase::ConnectionCount() const
{
    std::lock_guard guard(m_lock);
    return m_connections.size();
}

HRESULT ConnectionPointBase::FireEach(const std::function<HRESULT(IUnknown* sink)>& call)
{
    // The copy holds its own references, so a sink may connect or disconnect during its call
    // without a deadlock or a broken loop. A sink removed after the copy was made is still called
    // in this round.
    std::vector<Connection> connections;
    {
        std::lock_guard guard(m_lock);
        connections = m_connections;
    }
    // Each sink overwrites the result: E_FAIL from the first and S_OK from the second give S_OK.
    HRESULT last = S_OK;
    for (const Connection& connection : connections)
    {
        if (!connection.dispatcher || connection.dispatcher->IsCurrentThread())
        {
            last = call(connection.sink.Get());
            continue;
        }
        ComPtr<IUnknown> sink = connection.sink;
        // The queued call owns a reference and a copy of the function, because it may run after
        // this method has returned. Its result is dropped.
        const bool queued = connection.dispatcher->Post([sink, call] { call(sink.Get()); });
        last = queued ? S_OK : RPC_E_DISCONNECTED;
    }
    return last;
}

HRESULT DispatchConnectionPoint::FireInvoke(DISPID id, std::vector<Variant> arguments)
{
    return FireEach(
        [id, arguments = std::move(arguments)](IUnknown* sink)
        {
            // The cast relies on the stored pointer being the sink's answer for the event
            // interface, which must therefore be its IDispatch.
            Variant result;
            return static_cast<IDispatch*>(sink)->Invoke(id, DISPATCH_METHOD, arguments, &result);
        });
}

void ConnectionPoints::Add(const ComPtr<IConnectionPoint>& point)
{
    IID iid;
    if (point && SUCCEEDED(point->GetConnectionInterface(&iid)))
        m_points.emplace_back(iid, point);
}

HRESULT ConnectionPoints::Find(const IID& iid, IConnectionPoint** point) const
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    // With two points of the same interface the one added first is found.
    for (const auto& [pointIid, candidate] : m_points)
        if (pointIid == iid)
            return candidate.CopyTo(point);
    return CONNECT_E_NOCONNECTION;
}

namespace
{
HRESULT FindPoint(IUnknown* source, const IID& iid, ComPtr<IConnectionPoint>* point)
{
    const ComPtr<IConnectionPointContainer> container = QueryAs<IConnectionPointContainer>(source);
    if (!container)
        return E_NOINTERFACE;
    return container->FindConnectionPoint(iid, point->Put());
}
} // namespace

HRESULT ConnectSink(IUnknown* source, const IID& iid, IUnknown* sink, DWORD* cookie)
{
    ComPtr<IConnectionPoint> point;
    const HRESULT hr = FindPoint(source, iid, &point);
    return FAILED(hr) ? hr : point->Advise(sink, cookie);
}

HRESULT DisconnectSink(IUnknown* source, const IID& iid, DWORD cookie)
{
    ComPtr<IConnectionPoint> point;
    const HRESULT hr = FindPoint(source, iid, &point);
    return FAILED(hr) ? hr : point->Unadvise(cookie);
}
