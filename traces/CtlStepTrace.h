#pragma once

#include "traces/CtlACTrace.h"

#include <QStringList>

// Row mapping of a step trace: value i at trunc((i + 0.5) x H / steps + top), step 0 in the top band.
SValueScale ComputeStepScale(const TraceRect& rect, int steps);

// A step count is kept between 1 and this (more bands than that cannot show on any screen); the labels are
// cut or filled with empty ones to match it.
inline constexpr int kMaxSteps = 1000;

// The steps, their labels and the grid switch; kept alike by both step families.
struct SStepAxis
{
    SStepAxis(int steps, const QStringList& labels, bool showGrid);

    // A line at the row of every step, when the grid is shown.
    void DrawGrid(TraceDC& dc, const CCtlTraceBase& trace, int fromX, int toX,
                  const SValueScale& scale) const;
    // The label panel, a tick per step, the step labels when the steps have room, and the name.
    void DrawLabel(TraceDC& dc, const CCtlTraceBase& trace, const QString& name,
                   const SValueScale& scale) const;
    // The label of the step that a sample selects (truncated toward zero); empty outside the steps.
    QString LabelOf(double value) const;

    int m_steps;
    QStringList m_labels;
    bool m_showGrid;
};

// A regularly sampled integer value that selects one of a list of labelled steps.
class CCtlStepTrace : public CCtlACTrace
{
public:
    CCtlStepTrace(int handle, float sizeWeight, int sampleRate, const QString& name, ColourRef colour,
                  int steps, const QStringList& labels, bool sweeping, bool showGrid,
                  const STraceLinks& links, const QString& inputName);

    int GetTraceType() const override { return 2; }
    void RecalcScale() override;
    void DrawGrid(TraceDC* dc, int fromX, int toX) override;
    void DrawLabel(TraceDC& dc) override;
    QString GetValueText() const override;

    void Update(const QString& name, ColourRef colour, float sizeWeight, bool showGrid);

    int GetStepCount() const { return m_axis.m_steps; }

private:
    SStepAxis m_axis;
};
