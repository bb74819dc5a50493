#pragma once

#include "components/interfaces/ZelPlugin.h"
#include "platform/com/ComObject.h"

#include <atomic>
#include <thread>

class CDataThread;

// The callback object handed to every plug-in. What a plug-in reports (sample runs and packets of its
// asynchronous channels, time ranges, plug-in events and event records) goes to the data thread's
// receivers, synchronously, and only when the call comes from the data thread itself: a call from any
// other thread is refused with RPC_E_WRONG_THREAD and touches nothing. Without a data thread every call
// answers its fixed result and has no effect.
class CZelNotify final : public ComObject<IZelNotify>
{
public:
    // The calling thread becomes the one whose calls are forwarded.
    void SetDataThread(CDataThread* thread);

    HRESULT AsyncSamples(std::int32_t channel, std::int32_t position, Variant* data) override;
    HRESULT TimeRange(std::int32_t kind, std::int16_t flag, double start, double length, std::int32_t e,
                      std::int32_t f, std::int32_t g) override;
    HRESULT AsyncPacket(std::int32_t channel, std::int32_t unused, Variant* values) override;
    HRESULT PluginEvent(std::int32_t first, std::int32_t second, float value, std::int32_t last) override;
    HRESULT EventRecords(std::int32_t first, SafeArray* records, std::int32_t count) override;
    HRESULT Query(std::int32_t, std::int32_t*) override { return E_FAIL; }
    HRESULT Flag(std::int32_t) override { return E_FAIL; }
    HRESULT Pair(std::int32_t, std::int32_t) override { return E_FAIL; }

private:
    // The data thread when the caller runs on it, else null; `refusal` tells why not.
    CDataThread* Receiver(HRESULT* refusal) const;

    std::atomic<CDataThread*> m_thread{nullptr};
    std::atomic<std::thread::id> m_owner{};
};
