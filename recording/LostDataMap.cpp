/*
 * Holds one entry per epoch in a vector that grows on demand, filled both by local settings and by
 * merges from outside. Every public method takes the lock, and Grow relies on its caller holding
 * it.
 */
#include "recording/LostDataMap.h"
#include <algorithm>

void CLostDataMap::Grow(std::size_t length)
{
    if (m_entries.size() < length)
        m_entries.resize(length, 0);
}

bool CLostDataMap::SetEpochFlag(std::int32_t index, std::int32_t value)
{
    if (index < 0 || index >= kMaxEpochs)
        return false;
    std::lock_guard guard(m_lock);
    Grow(static_cast<std::size_t>(index) + 1);
    m_entries[static_cast<std::size_t>(index)] = static_cast<std::uint16_t>((value & 0xFF) | kSetLocally);
    return true;
}

bool CLostDataMap::Merge(std::int32_t first, std::span<const std::int32_t> values,
                         const ChangeHandler& changed)
{
    // The sum is taken in 64 bits, so a large start index cannot overflow and slip under the
    // bound.
    const auto end = static_cast<std::int64_t>(first) + static_cast<std::int64_t>(values.size());
    if (first < 0 || end > kMaxEpochs)
        return false;
    std::lock_guard guard(m_lock);
    Grow(static_cast<std::size_t>(end));
    // Starting at the end means nothing differed. For five values from 10 with differences at 12
    // and 13, the handler gets the range 12 to 15.
    auto lowest = static_cast<std::int32_t>(end);
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        std::uint16_t& entry = m_entries[static_cast<std::size_t>(first) + i];
        if (entry == static_cast<std::uint32_t>(values[i]))
            continue;
        if ((entry & kSetLocally) == 0)
            entry = static_cast<std::uint16_t>(values[i] & 0xFFFF);
        lowest = std::min(lowest, first + static_cast<std::int32_t>(i));
    }
    if (lowest < end && changed)
    {
        std::vector<std::uint8_t> states(m_entries.size());
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            states[i] = static_cast<std::uint8_t>(m_entries[i] & 0xFF);
        // The states cover the whole map from epoch 0. The handler must not call back into this
        // map, because the mutex is not recursive.
        changed(states, lowest, static_cast<std::int32_t>(end));
    }
    return true;
}

std::vector<std::uint16_t> CLostDataMap::Entries() const
{
    std::lock_guard guard(m_lock);
    return m_entries;
}
