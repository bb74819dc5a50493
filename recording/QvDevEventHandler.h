#pragma once

#include "platform/com/ComObject.h"
#include "recording/QvDevice.h"

#include <atomic>

class CDataThread;

// The data thread's event sink: passes each device event to its thread. Detached (SetThread(nullptr)),
// it ignores events, so a driver that outlives the connection cannot reach a thread that is gone.
class CQvDevEventHandler final : public ComObject<_IQvDevEvents>
{
public:
    void SetThread(CDataThread* thread) { m_thread = thread; }
    HRESULT OnDeviceEvent(std::int32_t code, std::int32_t value) override;

private:
    std::atomic<CDataThread*> m_thread{nullptr};
};
