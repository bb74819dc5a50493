/*
 * Stores the latest display change. Pane heights are kept for each pane, but trace heights and
 * trace scale share one pane index, so the later call decides which pane it names.
 */
#include "traces/PolyDisplayChange.h"

void SPolyDisplayChange::SetPaneHeight(int pane, float weight)
{
    if (pane >= 0 && pane < kPaneCount)
        m_paneHeights[static_cast<std::size_t>(pane)] = weight;
}

float SPolyDisplayChange::GetPaneHeight(int pane) const
{
    return pane >= 0 && pane < kPaneCount ? m_paneHeights[static_cast<std::size_t>(pane)] : 0.0f;
}

void SPolyDisplayChange::SetTraceHeights(int pane, const std::array<float, kTraceCount>& heights)
{
    m_paneIndex = pane;
    m_traceHeights = heights;
}

void SPolyDisplayChange::SetTraceScale(int pane, int trace, float scaleFactor, float scaleValue)
{
    m_paneIndex = pane;
    m_traceIndex = trace;
    m_scaleFactor = scaleFactor;
    m_scaleValue = scaleValue;
}
