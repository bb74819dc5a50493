/*
 * Passes plug-in callbacks on to the data thread object. Each forwarding method first asks
 * Receiver for the target, and a null answer ends the call before its arguments are looked at.
 * Otherwise the receiver runs within the call, and where it returns a bool, false becomes
 * E_INVALIDARG.
 */
#include "recording/ZelNotify.h"

#include "recording/DataThread.h"

void CZelNotify::SetDataThread(CDataThread* thread)
{
    // The caller becomes the owner even when `thread` is null, so detaching from another thread
    // also changes whose calls are accepted.
    m_owner = std::this_thread::get_id();
    m_thread = thread;
}

// Null comes with RPC_E_WRONG_THREAD on a foreign thread, but with S_OK when no data thread is
// set.
CDataThread* CZelNotify::Receiver(HRESULT* refusal) const
{
    // The thread's state is its own: another thread may not even know whether it still exists.
    if (std::this_thread::get_id() != m_owner.load())
    {
        *refusal = RPC_E_WRONG_THREAD;
        return nullptr;
    }
    *refusal = S_OK;
    return m_thread.load();
}

HRESULT CZelNotify::AsyncSamples(std::int32_t channel, std::int32_t position, Variant* data)
{
    HRESULT refusal = S_OK;
    CDataThread* thread = Receiver(&refusal);
    if (!thread)
        return refusal;
    if (!data)
        return E_POINTER;
    thread->OnAsyncSamples(channel, position, *data);
    return S_OK;
}

HRESULT CZelNotify::TimeRange(std::int32_t kind, std::int16_t flag, double start, double length,
                              std::int32_t e, std::int32_t f, std::int32_t g)
{
    HRESULT refusal = S_OK;
    CDataThread* thread = Receiver(&refusal);
    if (!thread)
        return refusal;
    return thread->ExtendTimeRange(kind, flag, start, length, e, f, g) ? S_OK : E_INVALIDARG;
}

HRESULT CZelNotify::AsyncPacket(std::int32_t channel, std::int32_t unused, Variant* values)
{
    HRESULT refusal = S_OK;
    CDataThread* thread = Receiver(&refusal);
    if (!thread)
        return refusal;
    if (!values)
        return E_POINTER;
    return thread->OnAsyncPacket(channel, unused, *values) ? S_OK : E_INVALIDARG;
}

HRESULT CZelNotify::PluginEvent(std::int32_t first, std::int32_t second, float value, std::int32_t last)
{
    HRESULT refusal = S_OK;
    CDataThread* thread = Receiver(&refusal);
    if (!thread)
        return refusal;
    thread->OnPluginEvent(first, second, value, last);
    return S_OK;
}

HRESULT CZelNotify::EventRecords(std::int32_t first, SafeArray* records, std::int32_t count)
{
    HRESULT refusal = S_OK;
    CDataThread* thread = Receiver(&refusal);
    // S_FALSE is this method's normal answer, so Receiver's S_OK for a missing data thread is
    // translated to it.
    if (!thread)
        return refusal == S_OK ? S_FALSE : refusal;
    return thread->OnEventRecords(first, records, count) ? S_FALSE : E_INVALIDARG;
}
