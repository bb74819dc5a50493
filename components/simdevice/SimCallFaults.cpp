/*
 * Keeps arranged call failures and rate drifts under one lock and answers each call from them.
 * Lookups first read an atomic flag and return without the lock while nothing is arranged, so a
 * change that may arm or clear something must be followed by UpdateArmed, under the lock.
 */
#include "components/simdevice/SimCallFaults.h"

#include <utility>

void CSimCallFaults::Fail(const std::string& call, HRESULT result, int times)
{
    std::lock_guard guard(m_lock);
    if (times == 0)
        m_failures.erase(call);
    else
        m_failures[call] = {result, times};
    UpdateArmed();
}

HRESULT CSimCallFaults::Check(std::string_view call)
{
    if (!m_armed.load(std::memory_order_acquire))
        return S_OK;
    std::lock_guard guard(m_lock);
    const auto it = m_failures.find(call);
    if (it == m_failures.end())
        return S_OK;
    const HRESULT result = it->second.result;
    // kAlways is tested first, so it is never counted down. With times 2, the first call leaves 1
    // and the second erases the entry; both answer the failure.
    if (it->second.times != kAlways && --it->second.times == 0)
    {
        m_failures.erase(it);
        UpdateArmed();
    }
    return result;
}

void CSimCallFaults::Drift(std::int32_t input, std::int32_t given, std::int32_t recorded,
                           std::int32_t blocksPerSecond)
{
    std::lock_guard guard(m_lock);
    if (given == 0)
        m_drifts.erase(input);
    else
        m_drifts[input] = {given, recorded, blocksPerSecond};
    UpdateArmed();
}

std::int32_t CSimCallFaults::RateTaken(std::int32_t input, std::int32_t given)
{
    if (!m_armed.load(std::memory_order_acquire))
        return given;
    std::lock_guard guard(m_lock);
    const auto it = m_drifts.find(input);
    if (it == m_drifts.end() || it->second.given != given)
        return given;
    // The drift just found already keeps the armed flag set, so it needs no update here.
    if (it->second.blocksPerSecond > 0)
        m_driftedBlockRate = it->second.blocksPerSecond;
    return it->second.recorded;
}

std::int32_t CSimCallFaults::TakeBlockRate()
{
    if (!m_armed.load(std::memory_order_acquire))
        return 0;
    std::lock_guard guard(m_lock);
    const std::int32_t rate = std::exchange(m_driftedBlockRate, 0);
    UpdateArmed();
    return rate;
}

void CSimCallFaults::UpdateArmed()
{
    m_armed = !m_failures.empty() || !m_drifts.empty() || m_driftedBlockRate != 0;
}
