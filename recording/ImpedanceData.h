#pragma once

#include "foundation/Thread.h"
#include "platform/Window.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class SafeArray;

// Request id of TSaveImpedanceCmd; the other ids are in recording/DataThreadRequests.h.
constexpr int DTREQ_SAVE_IMPEDANCE = 27;

// One impedance measurement of every electrode the device tested, built from the driver's array of
// 4-byte reals (ohms) and posted with DTN_IMPEDANCE; whoever receives it owns it.
class CImpedanceData final : public MessagePayload
{
public:
    // Takes ownership of the array. Layouts: channelCount + hasReference values (one per channel), or
    // 2 x channelCount + hasReference (a first and a second block); with a reference its value is last.
    // An array that cannot be read or fits neither layout gives an empty record.
    CImpedanceData(SafeArray* array, std::int32_t channelCount, bool hasReference);
    ~CImpedanceData() override;
    CImpedanceData(const CImpedanceData&) = delete;
    CImpedanceData& operator=(const CImpedanceData&) = delete;

    // The channels whose first-block value was 0 or more.
    std::int32_t GetMeasuredCount() const { return static_cast<std::int32_t>(m_pairs.size()); }
    float GetReference() const { return m_reference; }
    // The pair of the index-th measured channel: its value and its second value (-1 when the second
    // block is absent or did not measure it); 0 and 0 for an index outside the measured ones.
    void GetPair(std::int32_t index, float* value, float* secondValue) const;
    std::int32_t GetChannelCount() const { return m_channelCount; }
    bool HasReference() const { return m_hasReference; }

private:
    struct ArrayDeleter
    {
        void operator()(SafeArray* array) const;
    };

    std::vector<std::array<float, 2>> m_pairs;
    float m_reference = 0.0f;
    std::int32_t m_channelCount = 0;
    bool m_hasReference = false;
    std::unique_ptr<SafeArray, ArrayDeleter> m_source;
};

// The impedances the user keeps, on their way to the study: up to a fixed number of entries of channel
// position, value and second value.
class TSaveImpedanceCmd final : public TCommand
{
public:
    explicit TSaveImpedanceCmd(std::int32_t capacity);

    // Appends while there is room; beyond the capacity it does nothing.
    void AddEntry(std::int32_t position, float value, float secondValue);
    // False for an index outside the entries added.
    bool GetEntry(std::int32_t index, std::int32_t* position, float* value, float* secondValue) const;
    std::int32_t GetCount() const { return m_count; }
    std::int32_t GetCapacity() const { return m_capacity; }

private:
    std::int32_t m_count = 0;
    std::int32_t m_capacity = 0;
    std::vector<std::int32_t> m_positions;
    std::vector<float> m_values;
    std::vector<float> m_secondValues;
};
