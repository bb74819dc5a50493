/*
 * Turns raw sample blocks into trace samples by mixing in a reference, applying the gain and
 * running the filters that are switched on. Process delivers a block at once, while a ring helper
 * stores processed blocks with their times through Append and plays them out in steps through
 * GetResampled. Setup comes first, because the filter setters take their sampling rate from it and
 * the ring gets its size there. The filters carry history from one sample to the next, so blocks
 * must arrive in order. CTraceHelperList owns the helpers and keeps their order.
 */
#include "traces/TraceHelper.h"

#include "foundation/SettingsAccessors.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kFilterOrder = 2;
constexpr int kNotchOrder = 1;
constexpr int kNotchHalfWidth = 2;
constexpr int kLowestNotch = 10;
// Thrown as a plain int when a requested time has no usable place in the ring, so callers of
// GetResampled have to catch an int.
constexpr int kOutOfRing = 1;

// Designs a pass filter for a corner in Hz, or switches it off (corner 0) when the corner is not below half
// the rate; an unchanged corner keeps the running filter and its history.
void DesignCorner(IIRFilter& filter, double& corner, double hz, double rate, bool highPass)
{
    if (hz == corner)
        return;
    if (hz > 0 && hz < rate / 2)
    {
        if (highPass)
            filter.DesignHighpass(hz / rate, kFilterOrder, IIRFilter::kButterworth);
        else
            filter.DesignLowpass(hz / rate, kFilterOrder, IIRFilter::kButterworth);
        corner = hz;
    }
    else
    {
        corner = 0;
    }
}

void RunFilter(IIRFilter& filter, float* samples, int n)
{
    for (int i = 0; i < n; ++i)
        samples[i] = static_cast<float>(filter.ProcessSample(samples[i]));
}
} // namespace

CTraceHelper::CTraceHelper()
{
    // A time of -1 marks a slot that holds no block yet; the searches skip such slots.
    m_blockTimes.fill(-1);
}

CTraceHelper::CTraceHelper(int timeUnitsPerBlock) : m_nTimeUnitsPerBlock(timeUnitsPerBlock), m_bRing(true)
{
    m_blockTimes.fill(-1);
}

void CTraceHelper::ClearChannel()
{
    m_nSamplesPerBlock = 0;
    m_nChannelSlot = -1;
    m_nReferenceSlot = -1;
}

void CTraceHelper::Setup(int channelSlot, int referenceSlot, int ringSamplesPerBlock, int samplesPerBlock,
                         bool discrete, int discreteId, int gain, int referenceCoefficient, float scale,
                         int traceHandle, int channelType)
{
    m_nChannelSlot = channelSlot;
    m_nReferenceSlot = referenceSlot;
    m_nRingSamplesPerBlock = std::max(0, ringSamplesPerBlock);
    m_nSamplesPerBlock = std::max(0, samplesPerBlock);
    m_bDiscrete = discrete;
    m_nDiscreteId = discreteId;
    m_fGain = static_cast<float>(gain);
    m_fRefCoefficient = static_cast<float>(referenceCoefficient);
    m_fScale = scale;
    m_nTraceHandle = traceHandle;
    m_nChannelType = channelType;
    if (!m_bRing || m_nRingSamplesPerBlock <= 0)
        return;
    const int m = m_nRingSamplesPerBlock;
    // Rounding the block up to a multiple of the step count gives each step a whole number of
    // output samples. Ten steps, for instance, would pad 64 samples to 70, with 7 per step and a
    // read increment of 64 / 70.
    m_nPadded = (m + kStepsPerBlock - 1) / kStepsPerBlock * kStepsPerBlock;
    m_nStepLength = m_nPadded / kStepsPerBlock;
    m_dReadIncrement = static_cast<double>(m) / m_nPadded;
    // A ring buffer without block time units plays nothing out instead of dividing by zero.
    m_dTimeScale = m_nTimeUnitsPerBlock > 0 ? static_cast<double>(kStepsPerBlock) / m_nTimeUnitsPerBlock : 0;
    // The ring holds whole blocks, so Append reaches its end exactly and a block is never split
    // across the wrap.
    m_nRingLength = kRingBlocks * m;
    m_ring.assign(m_nRingLength, 0.0f);
    m_nWritePosition = 0;
    m_blockTimes.fill(-1);
}

float* CTraceHelper::Output(int n)
{
    // The buffer only grows and is shared by Process and GetResampled. A returned pointer is good
    // until the next call of either, which may overwrite or move the samples.
    if (static_cast<int>(m_output.size()) < n)
        m_output.resize(n);
    return m_output.data();
}

void CTraceHelper::Combine(const float* block, const float* referenceBlock, int n, float* out)
{
    // The reference is added with its coefficient before the gain: with coefficient -1, gain 2,
    // sample 5 and reference 3 the result is (5 - 3) * 2 = 4. Without a reference block or slot
    // only the gain applies.
    if (referenceBlock && m_nReferenceSlot != -1)
        for (int i = 0; i < n; ++i)
            out[i] = (m_fRefCoefficient * referenceBlock[i] + block[i]) * m_fGain;
    else
        for (int i = 0; i < n; ++i)
            out[i] = block[i] * m_fGain;
    Filter(out, n);
}

void CTraceHelper::Filter(float* samples, int n)
{
    // A corner or notch of 0 means that filter is off; the others run in place, each on the output
    // of the one before.
    if (m_dHighPass != 0)
        RunFilter(m_highPass, samples, n);
    if (m_dLowPass != 0)
        RunFilter(m_lowPass, samples, n);
    if (m_nNotch != 0)
        RunFilter(m_notch, samples, n);
}

float* CTraceHelper::Process(const float* block, const float* referenceBlock)
{
    float* out = Output(m_nSamplesPerBlock);
    // Without a block the buffer is returned as it stands, and the filter histories do not
    // advance.
    if (block)
        Combine(block, referenceBlock, m_nSamplesPerBlock, out);
    return out;
}

void CTraceHelper::SetHighPass(double hz, int blocksPerSecond)
{
    // Samples per block times blocks per second gives the rate: 50 samples at 10 blocks make 500
    // Hz, so corners below 250 Hz are accepted.
    DesignCorner(m_highPass, m_dHighPass, hz, static_cast<double>(m_nSamplesPerBlock) * blocksPerSecond,
                 true);
}

void CTraceHelper::SetLowPass(double hz, int blocksPerSecond)
{
    DesignCorner(m_lowPass, m_dLowPass, hz, static_cast<double>(m_nSamplesPerBlock) * blocksPerSecond, false);
}

void CTraceHelper::SetNotch(bool on, int blocksPerSecond)
{
    const int f = on ? GetNotchValue() : 0;
    // An unchanged notch keeps its running filter; a redesign is done only for a new frequency.
    if (f == m_nNotch)
        return;
    const int rate = m_nSamplesPerBlock * blocksPerSecond;
    // The whole stop band has to lie below half the rate. At a rate of 500, a notch at 50 spans 48
    // to 52, passed as the fractions 0.096 and 0.104.
    if (f > kLowestNotch && f + kNotchHalfWidth < rate / 2)
    {
        m_notch.DesignBandstop(static_cast<double>(f - kNotchHalfWidth) / rate,
                               static_cast<double>(f + kNotchHalfWidth) / rate, kNotchOrder,
                               IIRFilter::kBessel);
        m_nNotch = f;
    }
    else
    {
        m_nNotch = 0;
    }
}

void CTraceHelper::Append(const float* block, const float* referenceBlock, int blockTime)
{
    const int m = m_nRingSamplesPerBlock;
    if (m <= 0 || m_ring.empty() || !block)
        return;
    const int p = m_nWritePosition;
    // The write position is a multiple of m, so the division gives the slot: with 50 samples per
    // block, position 150 is slot 3.
    m_blockTimes[p / m] = blockTime;
    // Samples are filtered once, on their way into the ring, so play-out can read them repeatedly
    // without disturbing the filters.
    Combine(block, referenceBlock, m, m_ring.data() + p);
    m_nWritePosition = p + m;
    if (m_nWritePosition >= m_nRingLength)
        m_nWritePosition = 0;
}

int CTraceHelper::NewestSlot() const
{
    // The lower bound of 1 avoids a division by zero before Setup has sized the ring. A write
    // position of 0 means the newest block is in the last slot.
    const int m = std::max(1, m_nRingSamplesPerBlock);
    const int slot = m_nWritePosition / m - 1;
    return slot < 0 ? kRingBlocks - 1 : slot;
}

int CTraceHelper::GetLastTime() const
{
    const int time = m_blockTimes[NewestSlot()];
    if (time == -1)
        return 0;
    return static_cast<int>(time * m_dTimeScale);
}

double CTraceHelper::FindReadPosition(int time) const
{
    if (m_dTimeScale <= 0 || m_ring.empty())
        return -1;
    const double tb = time / m_dTimeScale;
    int slot = NewestSlot();
    // Walks from the newest block to older ones until one starts at or before the wanted time. The
    // step limit ends the search when no slot qualifies, and the result is then -1.
    for (int steps = 0; steps <= kRingBlocks; ++steps)
    {
        const int blockTime = m_blockTimes[slot];
        if (blockTime != -1 && blockTime <= tb)
        {
            const double position = (slot + (tb - blockTime)) * m_nRingSamplesPerBlock / m_nTimeUnitsPerBlock;
            // Positions past the ring's end are allowed up to twice its length, because
            // GetResampled takes the length off at most once per index.
            if (position < 0 || position >= 2.0 * m_nRingLength)
                throw kOutOfRing;
            return position;
        }
        slot = slot == 0 ? kRingBlocks - 1 : slot - 1;
    }
    return -1;
}

float* CTraceHelper::GetResampled(int time, int* count)
{
    double x = FindReadPosition(time);
    if (x == -1)
        throw kOutOfRing;
    float* out = Output(m_nStepLength);
    for (int i = 0; i < m_nStepLength; ++i)
    {
        int j = static_cast<int>(x);
        if (j >= m_nRingLength)
            j -= m_nRingLength;
        if (j < 0 || j >= m_nRingLength)
            throw kOutOfRing;
        // The right-hand neighbour of the ring's last sample is its first one.
        int k = j + 1;
        if (k >= m_nRingLength)
            k -= m_nRingLength;
        // Linear interpolation: x = 12.25 takes 0.75 of sample 12 and 0.25 of sample 13.
        const double w = x - std::trunc(x);
        out[i] = static_cast<float>(m_ring[j] * (1 - w) + m_ring[k] * w);
        x += m_dReadIncrement;
    }
    if (count)
        *count = m_nStepLength;
    return out;
}

void CTraceHelper::ResetRing()
{
    // Empties the ring but keeps its size and the filters with their history, so Append can go on
    // without another Setup.
    m_blockTimes.fill(-1);
    std::fill(m_ring.begin(), m_ring.end(), 0.0f);
    m_nWritePosition = 0;
}

int CTraceHelper::FindBlockBefore(int time, int* blockPlayTime) const
{
    if (m_nTimeUnitsPerBlock <= 0)
        return -1;
    int slot = NewestSlot();
    for (int steps = 0; steps <= kRingBlocks; ++steps)
    {
        const int blockTime = m_blockTimes[slot];
        // An empty slot has no play time; it is passed over like the play-out does.
        if (blockTime != -1)
        {
            // Play times are in steps, like the `time` argument. The multiplication comes first so
            // that the integer division loses as little as possible.
            const int playTime = blockTime * kStepsPerBlock / m_nTimeUnitsPerBlock;
            // A block starting exactly at `time` does not count. The result is a slot index, and
            // blockPlayTime stays untouched when -1 is returned.
            if (playTime < time)
            {
                if (blockPlayTime)
                    *blockPlayTime = playTime;
                return slot;
            }
        }
        slot = slot == 0 ? kRingBlocks - 1 : slot - 1;
    }
    return -1;
}

CTraceHelper* CTraceHelperList::InsertNew(int index)
{
    // Mode 1 makes ring helpers with one time unit per block; other modes make helpers without a
    // ring.
    auto helper = m_nMode == 1 ? std::make_unique<CTraceHelper>(1) : std::make_unique<CTraceHelper>();
    CTraceHelper* result = helper.get();
    // An index outside the list appends. The list keeps ownership, and the returned pointer
    // survives later inserts and moves, since only the owning pointers shift.
    if (index >= 0 && index < GetCount())
        m_helpers.insert(m_helpers.begin() + index, std::move(helper));
    else
        m_helpers.push_back(std::move(helper));
    return result;
}

void CTraceHelperList::RemoveAt(int index)
{
    if (index >= 0 && index < GetCount())
        m_helpers.erase(m_helpers.begin() + index);
}

bool CTraceHelperList::Move(int from, int to)
{
    const int count = GetCount();
    if (from < 0 || from >= count || to < 0 || to >= count)
        return false;
    auto helper = std::move(m_helpers[from]);
    m_helpers.erase(m_helpers.begin() + from);
    // `to` is the final index, applied after the removal: moving 0 to 2 in A B C D gives B C A D.
    // A move to the last place finds the list one shorter and appends.
    if (to < GetCount())
        m_helpers.insert(m_helpers.begin() + to, std::move(helper));
    else
        m_helpers.push_back(std::move(helper));
    return true;
}

CTraceHelper* CTraceHelperList::FindDiscrete(int id) const
{
    // The first match in list order wins, and the id of a helper not marked discrete is ignored.
    for (const auto& helper : m_helpers)
        if (helper->m_bDiscrete && helper->m_nDiscreteId == id)
            return helper.get();
    return nullptr;
}
