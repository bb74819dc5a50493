#pragma once

#include "traces/ColumnSummary.h"
#include "traces/CtlTraceBase.h"

#include <QPoint>
#include <algorithm>
#include <vector>

// A regularly sampled signal: one page of float samples in a ring whose positions follow time, drawn centred
// on the mid line and scaled by a sensitivity and a zoom; one point per sample when the data area has room
// for every sample, else at most first, maximum, minimum and last per pixel column. Can remove the mean of
// the last seconds (offset adjustment). A page longer than MaxRawSamples() keeps, in place of its samples,
// those four values of every pixel column as the samples arrive, and the samples of the last seconds: it
// draws as the samples would, and takes memory and drawing time by its pixels, not its samples.
class CCtlACTrace : public CCtlTraceBase
{
public:
    CCtlACTrace(int handle, float sizeWeight, int sampleRate, const QString& name, const QString& secondLine,
                ColourRef colour, ColourRef secondColour, float sensitivity, bool clip, bool sweeping,
                float zoom, double gridValue, const STraceLinks& links, const QString& inputName,
                int offsetWindowSeconds);
    ~CCtlACTrace() override = default;

    void Draw(TraceDC* dc, const TraceRect& columns) override;
    void AddSamples(const float* samples, int count, int startTime) override;
    void SetTimebase(int seconds) override;
    void ClearData() override;
    int GetSampleRate() const override { return m_sampleRate; }
    int GetTraceType() const override { return 0; }
    void DrawGrid(TraceDC* dc, int fromX, int toX) override;
    bool GetMinMax(int seconds, float* min, float* max) override;
    QString GetValueText() const override;
    double GetLastValue() const override;
    void AdjustOffset() override;
    bool CanAdjustOffset() const override { return m_offsetWindow > 0; }
    virtual void RecalcScale();
    virtual void DrawLabel(TraceDC& dc);
    virtual void Reserved(int, int) {}

    void Update(const QString& name, const QString& secondLine, ColourRef colour, ColourRef secondColour,
                float sensitivity, bool clip, float sizeWeight, float zoom, double gridValue,
                int offsetWindowSeconds);

    void SetOffsetWindow(int seconds);
    void SetOffset(float offset);
    void AppendRecent(const float* samples, int count);

    void DrawSamples(TraceDC& dc, int first, int count);
    void DrawColumns(TraceDC& dc, int firstX, int width, bool previousPage);
    int ValueToY(float value) const;
    int IndexToX(int index) const;

    // Whether the page keeps its samples; otherwise it keeps the column summary.
    bool KeepsSamples() const { return !m_summarised; }
    // Pages of more samples than this are summarised by columns. A test may lower it for the traces it makes.
    static long long MaxRawSamples();
    static void SetMaxRawSamples(long long samples);
    static constexpr long long kDefaultMaxRawSamples = 1 << 16;
    // The seconds of samples a summarised page keeps whole: those its value text reads.
    static constexpr int kRecentSeconds = 5;

    int RingLength() const { return m_ringLength; }
    int Head() const { return m_head; }
    int Filled() const { return m_filled; }
    int EndTime() const { return m_endTime; }
    float JoinValue() const { return m_joinValue; }
    float Offset() const { return m_offset; }
    int OffsetWindow() const { return m_offsetWindow; }
    const std::vector<float>& Ring() const { return m_ring; }
    const QString& GetName() const { return m_style.m_name; }
    const QString& GetSecondLine() const { return m_style.m_secondLine; }
    float GetZoom() const { return m_zoom; }
    ColourRef GetColour() const { return m_style.m_colour; }
    int ClipTop() const { return m_clipTop; }
    int ClipBottom() const { return m_clipBottom; }

    // The ring holds at most this many samples; a longer page leaves the trace without a ring.
    static constexpr long long kMaxRingLength = 1LL << 26;

    void SetRect(const TraceRect& rect) override;
    void SetLabelWidth(int pixels) override;

protected:
    void LayoutForRect() override;
    // The ring value at a position, NaN outside the ring; a summarised page answers from its columns.
    float SampleAt(int position) const;
    // The newest stored sample as the value texts read it; false when there is none.
    bool NewestSample(float& value) const;
    bool HasScale() const { return m_ringLength > 0 && m_pixelsPerSample > 0; }
    // Time units on one page.
    int PageUnits() const;
    int ClampY(int y) const { return m_clip ? std::clamp(y, m_clipTop, m_clipBottom) : y; }

    int m_sampleRate;
    double m_sensitivity;
    STraceStyle m_style;
    bool m_clip;
    float m_zoom;
    int m_offsetWindow = 0;
    double m_samplesPerPixel = 0;
    SValueScale m_scale;
    double m_pixelsPerSample = 0;
    int m_xOrigin = 0;
    int m_ringLength = 0;
    double m_gridValue;
    int m_filled = 0;
    std::vector<float> m_ring;
    int m_clipTop = 0;
    int m_clipBottom = 0;
    int m_head = 0;
    float m_joinValue = 0;
    int m_endTime = 0;
    std::vector<QPoint> m_points;
    std::vector<float> m_recent;
    int m_recentPosition = 0;
    bool m_recentFull = false;
    float m_offset = 0;
    // A summarised page: its columns and the samples of the last seconds, newest at m_lastSecondsEnd - 1.
    bool m_summarised = false;
    CColumnSummary m_summary;
    std::vector<float> m_lastSeconds;
    int m_lastSecondsEnd = 0;
    int m_lastSecondsCount = 0;

private:
    void DrawColumnRange(TraceDC& dc, const TraceRect& columns);
    void DrawSampleRange(TraceDC& dc, const TraceRect& columns);
    // Stores the samples (each with the offset added) from a ring position on.
    void Store(int position, const float* samples, int count);
    // Lays the summary out for the data area's width, when the page is summarised.
    void LayoutSummary();
    // The lowest and highest of the `count` stored samples before the head, as far as they were stored;
    // false when none is a finite number.
    bool ScanBeforeHead(int count, float& low, float& high) const;
    // The first, last, lowest and highest of the ring positions [from, to), which pixel column `column` of
    // the data area shows.
    SColumnSamples ColumnValues(int column, int from, int to) const;
};

// The AC label: name above a second line, centred as a block in the label column, or the name alone when
// both do not fit.
void DrawTwoLineLabel(TraceDC& dc, const CCtlTraceBase& trace, const QString& name, const QString& secondLine,
                      ColourRef secondColour);

// The peak-to-peak text of an AC trace: volts scaled to V, mV or uV when the second label line ends in "V",
// else the number and the unit part of the second line followed by "pp". Empty for a non-finite value.
QString FormatPeakToPeak(double peakToPeak, const QString& secondLine);
