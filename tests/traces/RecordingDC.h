#pragma once

#include "traces/CtlACTrace.h"
#include "traces/CtlTraceBase.h"
#include "traces/TraceDC.h"

#include <QFont>
#include <ostream>
#include <vector>

// Records every drawing call of the traces. Texts measure as (length x half the pixel height, height),
// so that layouts do not depend on the fonts installed.
class RecordingDC : public TraceDC
{
public:
    enum class Kind
    {
        Fill,
        Polyline,
        Line,
        Text,
        Clip,
        ClearClip
    };

    struct Op
    {
        Kind m_kind;
        TraceRect m_rect;             // fill, clip, text clip
        std::vector<QPoint> m_points; // polyline; line as two points; text position
        ColourRef m_colour = 0;
        QString m_text;
        int m_fontPixels = 0; // text
    };

    void FillRect(const TraceRect& rect, ColourRef colour) override
    {
        m_ops.push_back({Kind::Fill, rect, {}, colour, {}});
    }
    void Polyline(const QPoint* points, int count, ColourRef colour) override
    {
        m_ops.push_back({Kind::Polyline, {}, std::vector<QPoint>(points, points + count), colour, {}});
    }
    void Line(int x0, int y0, int x1, int y1, ColourRef colour) override
    {
        m_ops.push_back({Kind::Line, {}, {QPoint(x0, y0), QPoint(x1, y1)}, colour, {}});
    }
    void TextOut(int x, int y, const QString& text, const QFont& font, ColourRef colour,
                 const TraceRect& clip) override
    {
        m_ops.push_back({Kind::Text, clip, {QPoint(x, y)}, colour, text, font.pixelSize()});
    }
    QSize MeasureText(const QFont& font, const QString& text) override
    {
        const int height = font.pixelSize() > 0 ? font.pixelSize() : 10;
        return QSize(static_cast<int>(text.size()) * std::max(1, height / 2), height);
    }
    int LogicalDpiX() const override { return m_dpi; }

    std::vector<Op> Of(Kind kind) const
    {
        std::vector<Op> found;
        for (const Op& op : m_ops)
            if (op.m_kind == kind)
                found.push_back(op);
        return found;
    }
    // Rows of the horizontal lines drawn in one colour.
    std::vector<int> LineRows(ColourRef colour) const
    {
        std::vector<int> rows;
        for (const Op& op : Of(Kind::Line))
            if (op.m_colour == colour && op.m_points[0].y() == op.m_points[1].y())
                rows.push_back(op.m_points[0].y());
        return rows;
    }
    void Clear() { m_ops.clear(); }

protected:
    void ApplyClip(const TraceRect& rect) override { m_ops.push_back({Kind::Clip, rect, {}, 0, {}}); }
    void RemoveClip() override { m_ops.push_back({Kind::ClearClip, {}, {}, 0, {}}); }

public:
    std::vector<Op> m_ops;
    int m_dpi = 96;
};

inline void PrintTo(const TraceRect& r, std::ostream* os)
{
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

QT_BEGIN_NAMESPACE
inline void PrintTo(const QPoint& p, std::ostream* os)
{
    *os << "(" << p.x() << ", " << p.y() << ")";
}
QT_END_NAMESPACE

// The pane and display values a trace reads through its links.
struct TestLinks
{
    int m_pageStart = 0;
    int m_lastTime = -1;
    int m_rate = 1;
    int m_cursorX = 0;
    int m_byDivisions = 0;

    STraceLinks Links() { return {&m_pageStart, &m_lastTime, &m_rate, &m_cursorX, &m_byDivisions}; }
};

// Traces made while it lives keep pages of more than `samples` samples summarised by columns.
class SummariseLongerThan
{
public:
    explicit SummariseLongerThan(long long samples) : m_before(CCtlACTrace::MaxRawSamples())
    {
        CCtlACTrace::SetMaxRawSamples(samples);
    }
    ~SummariseLongerThan() { CCtlACTrace::SetMaxRawSamples(m_before); }
    long long Limit() const { return CCtlACTrace::MaxRawSamples(); }
    SummariseLongerThan(const SummariseLongerThan&) = delete;
    SummariseLongerThan& operator=(const SummariseLongerThan&) = delete;

private:
    long long m_before;
};
