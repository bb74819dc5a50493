#pragma once

#include "traces/CtlLinearTrace.h"
#include "traces/CtlStepTrace.h"

#include <QStringList>
#include <vector>

// A value that arrives as (time, value) pairs at irregular moments, held until the next pair: a staircase,
// swept like the sampled traces (current page left of the cursor, the rest of the previous page right of it).
class CDiscreteACTrace : public CCtlTraceBase
{
public:
    CDiscreteACTrace(int handle, float sizeWeight, const QString& name, const QString& secondLine,
                     ColourRef colour, ColourRef secondColour, double sensitivity, bool clip, float zoom,
                     double gridValue, const STraceLinks& links, int offsetWindowSeconds);

    void Draw(TraceDC* dc, const TraceRect& columns) override;
    void SetTimebase(int seconds) override;
    void ClearData() override;
    int GetTraceType() const override { return 0; }
    void DrawGrid(TraceDC* dc, int fromX, int toX) override;
    bool AddDiscreteSamples(const double* pairs, int count, TraceDC* dc, int* fromX, int* toX) override;
    bool IsDiscrete() const override { return true; }
    virtual void RecalcScale();
    virtual void DrawLabel(TraceDC& dc);

    void Update(const QString& name, const QString& secondLine, ColourRef colour, ColourRef secondColour,
                double sensitivity, bool clip, float sizeWeight, float zoom, double gridValue);

    // Draws the staircase of the pairs from pair index `firstPair` on within `columns`; reports the columns
    // it changed in fromX..toX (both 0 when none).
    void DrawPoints(TraceDC& dc, const TraceRect& columns, int firstPair, int* fromX, int* toX);
    double PageStartSeconds() const { return static_cast<double>(PageStart()) / UnitRate(); }
    double LastTimeSeconds() const { return static_cast<double>(LastTime()) / UnitRate(); }
    int TimeToXCurrent(double t) const;
    int TimeToXPrevious(double t) const;
    int ValueToY(double v) const;

    // The capacity and count of the list, in doubles; its stored pairs.
    int Capacity() const { return static_cast<int>(m_list.size()); }
    int Count() const { return m_count; }
    const double* Pairs() const { return m_list.data(); }
    bool PreviousPageVisible() const { return m_previousPageVisible; }

    // The list grows from this many doubles, and a first call asking for more than the limit stores nothing.
    static constexpr int kFirstCapacity = 256;
    static constexpr int kFirstCapacityLimit = 0x20000;

protected:
    void LayoutForRect() override;
    int PairCount() const { return m_count / 2; }
    double TimeOf(int pair) const { return m_list[2 * pair]; }
    double ValueOf(int pair) const { return m_list[2 * pair + 1]; }
    // The first pair whose time is greater than t; the pair count when there is none.
    int FirstPairAfter(double t) const;
    bool Reserve(int needed);

    double m_sensitivity;
    STraceStyle m_style;
    bool m_clip;
    float m_zoom;
    std::vector<double> m_list;
    int m_count = 0;
    bool m_previousPageVisible = false;
    double m_xScale = 0;
    int m_xOrigin = 0;
    SValueScale m_scale;
    int m_lastDrawnX = 0;
    double m_gridValue;

private:
    void DrawStaircase(TraceDC& dc, int first, int last, bool previousPage, int& minX, int& maxX);
};

// A discrete value between two limits.
class CDiscreteLinearTrace : public CDiscreteACTrace
{
public:
    CDiscreteLinearTrace(int handle, float sizeWeight, const QString& name, const QString& unit,
                         ColourRef colour, ColourRef secondColour, double upper, double lower, bool clip,
                         float zoom, double gridValue, const STraceLinks& links);

    int GetTraceType() const override { return 1; }
    void RecalcScale() override;
    void DrawGrid(TraceDC* dc, int fromX, int toX) override;
    void DrawLabel(TraceDC& dc) override;

    void Update(const QString& name, const QString& unit, ColourRef colour, ColourRef secondColour,
                double upper, double lower, bool clip, float sizeWeight, float zoom, double gridValue);

    const SGridLines& GridLines() const { return m_axis.m_gridLines; }

private:
    SLinearAxis m_axis;
};

// A discrete integer value selecting one of a list of labelled steps.
class CDiscreteStepTrace : public CDiscreteACTrace
{
public:
    CDiscreteStepTrace(int handle, float sizeWeight, const QString& name, ColourRef colour, int steps,
                       const QStringList& labels, bool showGrid, const STraceLinks& links);

    int GetTraceType() const override { return 2; }
    void RecalcScale() override;
    void DrawGrid(TraceDC* dc, int fromX, int toX) override;
    void DrawLabel(TraceDC& dc) override;

    void Update(const QString& name, ColourRef colour, float sizeWeight, bool showGrid);

private:
    SStepAxis m_axis;
};
