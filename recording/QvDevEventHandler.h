#pragma once

#include "platform/com/ComObject.h"
#include "recording/QvDevice.h"

#include <atomic>
#include <thread>

class CDataThread;

// The data thread's event sink: passes each device event to its thread. Detached (SetThread(nullptr)),
// it ignores events, so a driver that outlives the connection cannot reach a thread that is gone.
// Attached on the data thread, it runs events only there: a call from any other thread (a driver's
// timer thread reaching it directly) is refused with RPC_E_WRONG_THREAD and nothing of the data thread is
// touched.
class CQvDevEventHandler final : public ComObject<_IQvDevEvents>
{
public:
    // On the data thread.
    void SetThread(CDataThread* thread);
    HRESULT OnDeviceEvent(std::int32_t code, std::int32_t value) override;

private:
    std::atomic<CDataThread*> m_thread{nullptr};
    std::atomic<std::thread::id> m_owner{};
    std::atomic<bool> m_wrongThreadReported{false};
};
