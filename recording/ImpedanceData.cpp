/*
 * Turns a flat float array of impedance readings into value pairs, and carries chosen readings in
 * a command of fixed capacity. The constructor does all the checking and copying, so GetPair works
 * on the copied pairs alone. An array that does not fit the expected shape leaves the object with
 * no pairs instead of raising an error.
 */
#include "recording/ImpedanceData.h"

#include "platform/com/SafeArray.h"

#include <algorithm>

void CImpedanceData::ArrayDeleter::operator()(SafeArray* array) const
{
    SafeArray::Destroy(array);
}

CImpedanceData::CImpedanceData(SafeArray* array, std::int32_t channelCount, bool hasReference)
    : m_channelCount(channelCount), m_hasReference(hasReference), m_source(array)
{
    if (!array || array->ElementType() != VT_R4 || array->DimensionCount() != 1 || channelCount < 0)
        return;
    const auto n = static_cast<std::int64_t>(array->ElementCount());
    const std::int64_t c = channelCount;
    const std::int64_t h = hasReference ? 1 : 0;
    bool twoBlocks = false;
    // The array holds c first values, optionally c second values, then the reference if there is
    // one. With 4 channels and a reference, 9 elements mean two blocks and 5 mean one; other
    // counts are refused. Without channels both formulas agree, hence c > 0.
    if (n == 2 * c + h && c > 0)
        twoBlocks = true;
    else if (n != c + h)
        return;
    void* data = nullptr;
    if (FAILED(array->AccessData(&data)))
        return;
    const auto* values = static_cast<const float*>(data);
    if (h == 1)
        m_reference = values[n - 1];
    for (std::int64_t i = 0; i < c; ++i)
    {
        // Written as a negation so that NaN is skipped along with negative values. Skipping closes
        // the gaps: 5, -1, 7 give pairs 0 and 1, so a pair's index is not its channel's position.
        if (!(values[i] >= 0.0f))
            continue;
        const float second = twoBlocks && values[c + i] >= 0.0f ? values[c + i] : -1.0f;
        m_pairs.push_back({values[i], second});
    }
    array->UnaccessData();
}

CImpedanceData::~CImpedanceData() = default;

// An index outside the pairs gives zeros, which a measured pair can hold too, so the index must be
// checked against GetMeasuredCount.
void CImpedanceData::GetPair(std::int32_t index, float* value, float* secondValue) const
{
    const bool inside = index >= 0 && index < GetMeasuredCount();
    if (value)
        *value = inside ? m_pairs[static_cast<std::size_t>(index)][0] : 0.0f;
    if (secondValue)
        *secondValue = inside ? m_pairs[static_cast<std::size_t>(index)][1] : 0.0f;
}

// A negative capacity becomes 0. The vectors are sized from m_capacity, so that member must be
// declared before them.
TSaveImpedanceCmd::TSaveImpedanceCmd(std::int32_t capacity)
    : TCommand(DTREQ_SAVE_IMPEDANCE), m_capacity(std::max(capacity, 0)),
      m_positions(static_cast<std::size_t>(m_capacity)), m_values(static_cast<std::size_t>(m_capacity)),
      m_secondValues(static_cast<std::size_t>(m_capacity))
{
}

void TSaveImpedanceCmd::AddEntry(std::int32_t position, float value, float secondValue)
{
    // Entries beyond the capacity are dropped without notice to the caller.
    if (m_count >= m_capacity)
        return;
    const auto at = static_cast<std::size_t>(m_count++);
    m_positions[at] = position;
    m_values[at] = value;
    m_secondValues[at] = secondValue;
}

bool TSaveImpedanceCmd::GetEntry(std::int32_t index, std::int32_t* position, float* value,
                                 float* secondValue) const
{
    // On false the outputs keep their old contents, unlike those of GetPair.
    if (index < 0 || index >= m_count)
        return false;
    const auto at = static_cast<std::size_t>(index);
    if (position)
        *position = m_positions[at];
    if (value)
        *value = m_values[at];
    if (secondValue)
        *secondValue = m_secondValues[at];
    return true;
}
