#pragma once

#include <array>

// What the view last changed on the trace display (pane heights, one pane's trace heights, a timebase,
// a trace's scale), for the trace-pane bars to read when the matching broadcast arrives.
struct SPolyDisplayChange
{
    static constexpr int kPaneCount = 10;
    static constexpr int kTraceCount = 100;

    // Panes outside 0 .. 9 are ignored.
    void SetPaneHeight(int pane, float weight);
    // 0.0 for a pane outside 0 .. 9.
    float GetPaneHeight(int pane) const;
    void SetTraceHeights(int pane, const std::array<float, kTraceCount>& heights);
    void SetTraceScale(int pane, int trace, float scaleFactor, float scaleValue);

    int m_paneIndex = 0;
    std::array<float, kPaneCount> m_paneHeights{};
    // A pane's trace weights in order, then -1.0 when it has fewer traces.
    std::array<float, kTraceCount> m_traceHeights{};
    int m_timebaseIndex = 0;
    int m_traceIndex = 0;
    float m_scaleFactor = 0;
    float m_scaleValue = 0;
};
