#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

// The state of every 30-second epoch of the recording, shared with the study: an entry's low byte is its
// state; bit 0x100 marks an entry set here, which a merge from outside never overwrites.
class CLostDataMap
{
public:
    static constexpr std::int32_t kEpochSeconds = 30;
    static constexpr std::uint16_t kSetLocally = 0x100;
    // Indices from here on are refused: a day and a half of epochs is far beyond any recording, and an
    // index from a broken caller must not exhaust memory.
    static constexpr std::int32_t kMaxEpochs = 100000;

    // The map's low bytes and the changed range in epochs [first, end), under the map's lock.
    using ChangeHandler =
        std::function<void(const std::vector<std::uint8_t>& states, std::int32_t first, std::int32_t end)>;

    // False (nothing changed) for an index outside 0 .. kMaxEpochs - 1.
    bool SetEpochFlag(std::int32_t index, std::int32_t value);
    // Lays `values` over the map from `first`, keeping locally set entries. When any entry differed (a
    // local one included), `changed` runs under the lock with the range from the lowest such entry to
    // the end of `values`. False for a range outside the bound.
    bool Merge(std::int32_t first, std::span<const std::int32_t> values, const ChangeHandler& changed);

    std::vector<std::uint16_t> Entries() const;

private:
    void Grow(std::size_t length);

    mutable std::mutex m_lock;
    std::vector<std::uint16_t> m_entries;
};
