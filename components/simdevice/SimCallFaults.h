#pragma once

#include "platform/com/ComError.h"

#include <atomic>
#include <cstdint>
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

    // A device that takes a rate and then works with another, saying so only when read back: input `input`,
    // given `given` samples a second, records at `recorded` and, unless `blocksPerSecond` is 0, the device
    // goes over to that many blocks a second. Holds until arranged anew; `given` 0 clears the input's drift.
    void Drift(std::int32_t input, std::int32_t given, std::int32_t recorded, std::int32_t blocksPerSecond);
    // The rate `input` records at when given `given`.
    std::int32_t RateTaken(std::int32_t input, std::int32_t given);
    // The block rate a drift moved the device to since the last call, else 0.
    std::int32_t TakeBlockRate();

private:
    struct Failure
    {
        HRESULT result = E_FAIL;
        int times = 0;
    };

    struct RateDrift
    {
        std::int32_t given = 0;
        std::int32_t recorded = 0;
        std::int32_t blocksPerSecond = 0;
    };

    void UpdateArmed();

    std::mutex m_lock;
    std::map<std::string, Failure, std::less<>> m_failures;
    std::map<std::int32_t, RateDrift> m_drifts;
    std::int32_t m_driftedBlockRate = 0;
    // Whether any failure or drift is arranged: the calls of a device with none (every device outside the
    // tests, and the driver's block call several hundred times a second) pass without the lock.
    std::atomic<bool> m_armed{false};
};
