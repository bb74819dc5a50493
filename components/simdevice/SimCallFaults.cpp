#include "components/simdevice/SimCallFaults.h"

void CSimCallFaults::Fail(const std::string& call, HRESULT result, int times)
{
    std::lock_guard guard(m_lock);
    if (times == 0)
        m_failures.erase(call);
    else
        m_failures[call] = {result, times};
    m_armed = !m_failures.empty();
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
    if (it->second.times != kAlways && --it->second.times == 0)
    {
        m_failures.erase(it);
        m_armed = !m_failures.empty();
    }
    return result;
}
