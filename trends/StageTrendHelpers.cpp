/*
 * Turns the study's stage bytes into graph values, with ValueOf of each graph deciding what a byte
 * shows. Window reads and RequestData fetch the whole byte list and map a part of it, while the
 * light graph's live read asks for one epoch at a time. All of them advance or reset the same
 * cursor, m_nextEpoch, and hand out a pointer into m_values that holds only until the next read.
 * NotifyEpochs pulls the cursor back so that changed epochs are read again.
 */
#include "trends/StageTrendHelpers.h"

#include "trends/TrendStudyReads.h"

#include <algorithm>

CStageTrendHelper::CStageTrendHelper(int kind, ComPtr<IQvEpochFlags> stages, float size, int epochLength)
    : CTrendHelper(kind, size), m_stages(std::move(stages)), m_epochLength(epochLength)
{
}

// Cuts the request to what the list holds: of 10 bytes, first 8 and count 5 give 2 values. A first
// past the end gives none and leaves the vector empty.
int CStageTrendHelper::MapStages(const std::vector<std::uint8_t>& bytes, int first, int count,
                                 std::vector<float>* values) const
{
    const int available = std::max(0, static_cast<int>(bytes.size()) - first);
    count = std::clamp(count, 0, available);
    values->resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        (*values)[static_cast<std::size_t>(i)] = ValueOf(bytes[static_cast<std::size_t>(first + i)]);
    return count;
}

int CStageTrendHelper::GetValues(int start, int length, const float** values)
{
    if (!m_stages)
        return 0;
    const int first = std::max(0, EpochOf(start, m_epochLength));
    std::vector<std::uint8_t> bytes;
    if (!ReadStageBytes(m_stages.Get(), &bytes))
        return 0;
    const int count = MapStages(bytes, first, EpochOf(length, m_epochLength), &m_values);
    if (count > 0)
        *values = m_values.data();
    // Set outright rather than raised, so a window read that ends early also moves the next new
    // read back.
    m_nextEpoch = first + count;
    return count;
}

int CStageTrendHelper::ReadNewEpochs(int upTo, const float** values)
{
    if (!m_stages)
        return 0;
    m_values.clear();
    // Negative when upTo lies before the cursor: with upTo at epoch 4 and the cursor at 6, this is
    // -2. Nothing is read then, the cursor drops to 4 and -2 is returned with a null pointer.
    int count = EpochOf(upTo, m_epochLength) - m_nextEpoch;
    if (count > 0)
    {
        std::vector<std::uint8_t> bytes;
        if (!ReadStageBytes(m_stages.Get(), &bytes))
        {
            *values = nullptr;
            return 0;
        }
        count = MapStages(bytes, m_nextEpoch, count, &m_values);
    }
    *values = count > 0 ? m_values.data() : nullptr;
    m_nextEpoch += count;
    return count;
}

bool CStageTrendHelper::RequestData(int code, bool reset, int upTo, int cookie)
{
    // Stays null when there is no stage list, so the request is still answered, with a count of 0.
    const float* values = nullptr;
    const int count = reset ? GetValues(0, upTo, &values) : ReadNewEpochs(upTo, &values);
    return PostResult(code, count, values, cookie);
}

CHypnogramTrendHelper::CHypnogramTrendHelper(ComPtr<IQvEpochFlags> stages, float size, int epochLength,
                                             int ageClass, int stagingFlag, int displayMode)
    : CStageTrendHelper(TREND_KIND_HYPNOGRAM, std::move(stages), size, epochLength), m_ageClass(ageClass),
      m_stagingFlag(stagingFlag), m_displayMode(displayMode)
{
}

bool CHypnogramTrendHelper::CopySettings(const CTrendHelper& other)
{
    if (!dynamic_cast<const CHypnogramTrendHelper*>(&other))
        return false;
    m_size = other.GetSize();
    return true;
}

// Fills the caller's vector and leaves the cursor and m_values alone, so an excerpt doesn't
// disturb the graph's own reads.
int CHypnogramTrendHelper::GetStageRange(int first, int count, std::vector<float>* stages) const
{
    std::vector<std::uint8_t> bytes;
    if (first < 0 || count <= 0 || !ReadStageBytes(m_stages.Get(), &bytes))
        return 0;
    return MapStages(bytes, first, count, stages);
}

void CHypnogramTrendHelper::NotifyEpochs(int, int first, int)
{
    if (first < m_nextEpoch)
        m_nextEpoch = first;
}

void CHypnogramTrendHelper::SetStagingOptions(int ageClass, int stagingFlag, int displayMode)
{
    m_ageClass = ageClass;
    m_stagingFlag = stagingFlag;
    m_displayMode = displayMode;
}

std::string CHypnogramTrendHelper::GetDisplayName() const
{
    return TrendKindName(TREND_KIND_HYPNOGRAM);
}

CStageLightTrendHelper::CStageLightTrendHelper(ComPtr<IQvEpochFlags> stages, float size, int epochLength,
                                               ColourRef colour, float grid)
    : CStageTrendHelper(TREND_KIND_STAGE_LIGHT, std::move(stages), size, epochLength), m_grid(grid > 0)
{
    // Set in the body because a base class member can't stand in this constructor's initialiser
    // list.
    m_colour = colour;
}

int CStageLightTrendHelper::GetNewValues(int upTo, const float** values, int* firstIndex)
{
    const int last = EpochOf(upTo, m_epochLength);
    if (!m_stages || m_nextEpoch >= last)
        return 0;
    int count = last - m_nextEpoch;
    m_values.assign(static_cast<std::size_t>(count), 0.0f);
    for (int i = 0; i < count; ++i)
    {
        std::uint8_t stage = 0;
        // Stops at the first epoch that can't be read, so the values stay one unbroken run and the
        // next call tries that epoch again.
        if (FAILED(m_stages->GetFlag(m_nextEpoch + i, &stage)))
        {
            count = i;
            break;
        }
        m_values[static_cast<std::size_t>(i)] = ValueOf(stage);
    }
    // Cut to the epochs read. firstIndex is -1 for values that continue the graph; after a move
    // back from epoch 20 to 12 it is 12, and the caller overwrites from there.
    m_values.resize(static_cast<std::size_t>(count));
    *values = m_values.data();
    *firstIndex = m_rewound ? m_nextEpoch : -1;
    m_nextEpoch += count;
    // A read that gave nothing leaves the mark, so that the values that follow still replace the graph
    // from where it was moved back.
    if (count > 0)
        m_rewound = false;
    return count;
}

bool CStageLightTrendHelper::CopySettings(const CTrendHelper& other)
{
    const auto* light = dynamic_cast<const CStageLightTrendHelper*>(&other);
    if (!light)
        return false;
    m_size = light->m_size;
    m_colour = light->m_colour;
    m_grid = light->m_grid;
    return true;
}

// Only the top bit changes: stage 0x03 becomes 0x83 when set and 0x03 again when cleared. The
// cursor isn't moved, so the graph shows the change only once the epochs are read again.
void CStageLightTrendHelper::SetStageLight(bool on, int first, int last)
{
    if (!m_stages)
        return;
    for (int epoch = first; epoch <= last; ++epoch)
    {
        std::uint8_t stage = 0;
        if (FAILED(m_stages->GetFlag(epoch, &stage)))
            continue;
        m_stages->SetFlag(epoch, on ? static_cast<std::uint8_t>(stage | kLightFlag)
                                    : static_cast<std::uint8_t>(stage & ~kLightFlag));
    }
}

void CStageLightTrendHelper::NotifyEpochs(int, int first, int)
{
    if (first < m_nextEpoch)
    {
        m_nextEpoch = first;
        // Marks the next values as replacements. Without it they would be appended after the ones
        // they should overwrite.
        m_rewound = true;
    }
}

std::string CStageLightTrendHelper::GetDisplayName() const
{
    return TrendKindName(TREND_KIND_STAGE_LIGHT);
}
