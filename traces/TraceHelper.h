#pragma once

#include "foundation/IIRFilter.h"

#include <array>
#include <memory>
#include <vector>

// The display buffer of one trace: turns a channel's block (with its reference block) into the samples the
// display draws, through gain, reference coefficient, high-pass, low-pass and mains notch. A ring display
// buffer also keeps the last 30 processed blocks and plays them out in 20 resampled steps per block.
class CTraceHelper
{
public:
    static constexpr int kRingBlocks = 30;
    static constexpr int kStepsPerBlock = 20;

    CTraceHelper();
    explicit CTraceHelper(int timeUnitsPerBlock);
    CTraceHelper(const CTraceHelper&) = delete;
    CTraceHelper& operator=(const CTraceHelper&) = delete;

    void ClearChannel();
    void Setup(int channelSlot, int referenceSlot, int ringSamplesPerBlock, int samplesPerBlock,
               bool discrete, int discreteId, int gain, int referenceCoefficient, float scale,
               int traceHandle, int channelType);

    // The processed block (samples per block values), valid until the next Process or GetResampled of this
    // display buffer.
    float* Process(const float* block, const float* referenceBlock);
    void SetHighPass(double hz, int blocksPerSecond);
    void SetLowPass(double hz, int blocksPerSecond);
    void SetNotch(bool on, int blocksPerSecond);

    void Append(const float* block, const float* referenceBlock, int blockTime);
    int GetLastTime() const;
    // One play-out step; throws int 1 when no stored block covers the time.
    float* GetResampled(int time, int* count);
    void ResetRing();
    bool IsActive() const { return !m_bDiscrete && m_nChannelSlot != -1; }
    int FindBlockBefore(int time, int* blockPlayTime) const;

    int m_nSamplesPerBlock = 0;
    int m_nRingSamplesPerBlock = 0;
    int m_nChannelSlot = -1;
    int m_nReferenceSlot = -1;
    int m_nTraceHandle = -1;
    int m_nDiscreteId = -1;
    float m_fRefCoefficient = 0;
    bool m_bAutoScale = false;
    int m_nChannelType = -1;
    bool m_bDiscrete = false;
    int m_nTimeUnitsPerBlock = 0;
    float m_fScale = 0;

    double HighPassCorner() const { return m_dHighPass; }
    double LowPassCorner() const { return m_dLowPass; }
    int NotchFrequency() const { return m_nNotch; }
    float Gain() const { return m_fGain; }
    bool KeepsRing() const { return m_bRing; }
    int PaddedBlockLength() const { return m_nPadded; }
    int StepLength() const { return m_nStepLength; }
    double ReadIncrement() const { return m_dReadIncrement; }
    double TimeScale() const { return m_dTimeScale; }
    int RingLength() const { return m_nRingLength; }
    int WritePosition() const { return m_nWritePosition; }
    int BlockTime(int slot) const { return m_blockTimes[slot]; }
    const std::vector<float>& Ring() const { return m_ring; }

private:
    // Combines block and reference into out[0..n) and runs the switched-on filters over it.
    void Combine(const float* block, const float* referenceBlock, int n, float* out);
    void Filter(float* samples, int n);
    double FindReadPosition(int time) const;
    int NewestSlot() const;
    float* Output(int n);

    IIRFilter m_highPass;
    double m_dHighPass = 0.0;
    IIRFilter m_lowPass;
    double m_dLowPass = 0.0;
    IIRFilter m_notch;
    int m_nNotch = 0;
    float m_fGain = 1.0f;
    bool m_bRing = false;
    int m_nPadded = 0;
    int m_nStepLength = 0;
    double m_dTimeScale = 0;
    double m_dReadIncrement = 0;
    int m_nWritePosition = 0;
    int m_nRingLength = 0;
    std::vector<float> m_ring;
    std::array<int, kRingBlocks> m_blockTimes{};
    // Each display buffer writes its own output, sized to what it hands out, so no block can run past it.
    std::vector<float> m_output;
};

// The display buffers of one pane, in the order of its traces; owns them.
class CTraceHelperList
{
public:
    explicit CTraceHelperList(int mode) : m_nMode(mode) {}

    CTraceHelper* InsertNew(int index);
    void RemoveAt(int index);
    bool Move(int from, int to);
    CTraceHelper* FindDiscrete(int id) const;

    int GetCount() const { return static_cast<int>(m_helpers.size()); }
    CTraceHelper* GetAt(int index) const { return m_helpers[index].get(); }
    int Mode() const { return m_nMode; }

private:
    std::vector<std::unique_ptr<CTraceHelper>> m_helpers;
    int m_nMode;
};
