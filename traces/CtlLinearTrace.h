#pragma once

#include "traces/CtlACTrace.h"

// Row mapping of a linear trace: values between a lower and an upper limit inside a small margin.
struct SLinearScale
{
    SValueScale m_scale;
    int m_clipTop = 0;
    int m_clipBottom = 0;
};
SLinearScale ComputeLinearScale(const TraceRect& rect, double upper, double lower, double zoom);

// Grid lines of a linear trace: by spacing, `m_count` lines from the lower limit upwards; by divisions only
// the number of divisions.
struct SGridLines
{
    int m_count = 0;
    double m_firstOffset = 0;
    double m_pixelStep = 0;
};
SGridLines ComputeGridLines(bool byDivisions, double gridValue, double upper, double lower, int clipTop,
                            int clipBottom);

// Limits, grid value and what follows from them for the rectangle; kept alike by both linear families.
struct SLinearAxis
{
    double m_upper = 0;
    double m_lower = 0;
    double m_gridValue = 0;
    SLinearScale m_rows;
    SGridLines m_gridLines;

    void Recalc(const TraceRect& rect, double zoom, bool byDivisions);
    void DrawGrid(TraceDC& dc, const CCtlTraceBase& trace, int fromX, int toX, bool byDivisions) const;
};

// What the label column of a linear trace shows.
struct SLinearLabel
{
    QString m_name;
    QString m_unit;
    ColourRef m_unitColour = 0;
    double m_upper = 0;
    double m_lower = 0;
    int m_clipTop = 0;
    int m_clipBottom = 0;
    // The limits are written when the trace is as high as both their texts (else as high as the upper one).
    bool m_limitsNeedBoth = true;
};
void DrawLinearLabel(TraceDC& dc, const CCtlTraceBase& trace, const SLinearLabel& label);

// The limit texts: one decimal from an upper limit of 10 on, else two, trailing zeros trimmed.
QString FormatLimit(double value, double upper);

// A regularly sampled value between two limits, with limit texts, an optional grid at fixed value steps and
// optional numeric values written along the line.
class CCtlLinearTrace : public CCtlACTrace
{
public:
    CCtlLinearTrace(int handle, float sizeWeight, int sampleRate, const QString& name, const QString& unit,
                    ColourRef colour, ColourRef secondColour, float upper, float lower, bool clip,
                    bool sweeping, float zoom, float gridValue, bool showNumericValues,
                    const STraceLinks& links, const QString& inputName);

    int GetTraceType() const override { return 1; }
    void RecalcScale() override;
    void DrawGrid(TraceDC* dc, int fromX, int toX) override;
    void DrawLabel(TraceDC& dc) override;
    QString GetValueText() const override;

    void Update(const QString& name, const QString& unit, ColourRef colour, ColourRef secondColour,
                float upper, float lower, bool clip, float sizeWeight, float zoom, float gridValue,
                bool showNumericValues);

    double GetUpper() const { return m_axis.m_upper; }
    double GetLower() const { return m_axis.m_lower; }
    const SGridLines& GridLines() const { return m_axis.m_gridLines; }
    ColourRef NumericColour() const { return m_numericColour; }

private:
    void DrawNumericValues(TraceDC& dc, int fromX, int toX);
    // Whether the value at a ring position belongs to the part of the page shown left or right of the cursor.
    bool ShowsValueAt(long long position, bool leftOfCursor) const;

    SLinearAxis m_axis;
    bool m_showNumericValues;
    ColourRef m_numericColour = 0;
};
