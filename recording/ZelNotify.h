#pragma once

#include "components/interfaces/ZelPlugin.h"
#include "platform/com/ComObject.h"

#include <atomic>

class CDataThread;

// The callback object handed to every plug-in. It answers fixed results and forwards nothing: the data
// thread's receivers for plug-in output are reached by no plug-in call.
class CZelNotify final : public ComObject<IZelNotify>
{
public:
    void SetDataThread(CDataThread* thread) { m_thread = thread; }

    HRESULT AsyncSamples(std::int32_t, std::int32_t, Variant*) override { return S_OK; }
    HRESULT TimeRange(std::int32_t, std::int16_t, double, double, std::int32_t, std::int32_t,
                      std::int32_t) override
    {
        return S_OK;
    }
    HRESULT AsyncPacket(std::int32_t, std::int32_t, Variant*) override { return S_OK; }
    HRESULT PluginEvent(std::int32_t, std::int32_t, float, std::int32_t) override { return S_OK; }
    HRESULT EventRecords(std::int32_t, SafeArray*, std::int32_t) override { return S_FALSE; }
    HRESULT Query(std::int32_t, std::int32_t*) override { return E_FAIL; }
    HRESULT Flag(std::int32_t) override { return E_FAIL; }
    HRESULT Pair(std::int32_t, std::int32_t) override { return E_FAIL; }

private:
    std::atomic<CDataThread*> m_thread{nullptr};
};
