#pragma once

#include "traces/CtlACTrace.h"

#include <QStringList>

// Row mapping of a step trace: value i at trunc((i + 0.5) x H / steps + top), step 0 in the top band.
struct SStepScale
{
    double m_yOffset = 0;
    double m_yScale = 0;
    double m_yCentre = 0;

    int ValueToY(double value) const;
};
SStepScale ComputeStepScale(const TraceRect& rect, int steps);
void DrawStepGrid(TraceDC& dc, const CCtlTraceBase& trace, int fromX, int toX, const SStepScale& scale, int steps);
void DrawStepLabel(TraceDC& dc, const CCtlTraceBase& trace, const QString& name, const QStringList& labels,
                   const SStepScale& scale);

// A step count is kept between 1 and this (more bands than that cannot show on any screen); the labels are
// cut or filled with empty ones to match it.
inline constexpr int kMaxSteps = 1000;
int FitStepCount(int steps);
QStringList FitStepLabels(const QStringList& labels, int steps);

// A regularly sampled integer value that selects one of a list of labelled steps.
class CCtlStepTrace : public CCtlACTrace
{
public:
    CCtlStepTrace(int handle, float sizeWeight, int sampleRate, const QString& name, ColourRef colour, int steps,
                  const QStringList& labels, bool sweeping, bool showGrid, const STraceLinks& links,
                  const QString& inputName);

    int GetTraceType() const override { return 2; }
    void RecalcScale() override;
    void DrawGrid(TraceDC* dc, int fromX, int toX) override;
    void DrawLabel(TraceDC& dc) override;
    QString GetValueText() const override;

    void Update(const QString& name, ColourRef colour, float sizeWeight, bool showGrid);

    int GetStepCount() const { return m_steps; }

private:
    SStepScale Scale() const { return {m_yOffset, m_yScale, m_yCentre}; }

    int m_steps;
    QStringList m_labels;
    bool m_showGrid;
};

// The label of the step that a sample selects (truncated toward zero); empty outside the steps.
QString StepLabelOf(double value, const QStringList& labels, int steps);
