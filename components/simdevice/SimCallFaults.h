#pragma once

#include "platform/com/ComError.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

// Failures a test arranges for named calls of a simulated device ("GetCapabilities",
// "Channel.GetSampleRate", "Advise", ...). Shared by the device and its channels; thread-safe.
class CSimCallFaults
{
public:
    static constexpr int kAlways = -1;

    // The next `times` calls of `call` answer `result` (kAlways: every call); 0 times clears the failure.
    void Fail(const std::string& call, HRESULT result, int times);
    // S_OK, or the failure arranged for this call (counting one use of it).
    HRESULT Check(std::string_view call);

private:
    struct Failure
    {
        HRESULT result = E_FAIL;
        int times = 0;
    };

    std::mutex m_lock;
    std::map<std::string, Failure, std::less<>> m_failures;
    // Whether any failure is arranged: the calls of a device with none (every device outside the tests,
    // and the driver's block call several hundred times a second) pass without the lock.
    std::atomic<bool> m_armed{false};
};
