/*
 * Fits a calibration's points twice by least squares, the value as a polynomial of the reading and
 * the reading as one of the value, and draws the first fit with the points as crosses. SetData has
 * to run before the curves mean anything; until then painting stops at the background. The second
 * fit frames the picture: painting takes the readings at the two ends from it, while
 * FindReadingForValue searches the first fit instead.
 */
#include "editor/CalGraphCtrl.h"

#include "foundation/SharedUtils.h"

#include <QPainter>
#include <QPolygon>
#include <algorithm>

CCalGraphCtrl::CCalGraphCtrl(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the background under this attribute, so paintEvent must fill the whole
    // client area itself, even without data.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CCalGraphCtrl::SetData(int order, const std::vector<SCalPoint>& points, float upper, float lower)
{
    // The coefficient arrays hold kMaxCalOrder + 1 entries, so a higher order would write past
    // them; both fits below read m_order.
    m_order = std::clamp(order, 1, kMaxCalOrder);
    m_upper = upper;
    m_lower = lower;
    m_values.clear();
    m_readings.clear();
    for (const SCalPoint& point : points)
    {
        m_values.push_back(point.m_value);
        m_readings.push_back(point.m_reading);
    }
    m_bHasData = true;
    FitPolynomial(m_values, m_readings, m_valueFit);
    FitPolynomial(m_readings, m_values, m_readingFit);
    update();
}

// Solves for y as a polynomial of x. The points (0, 1) and (1, 3) at order 1 give the rows 2 1 | 4
// and 1 1 | 3; the factor -2 turns the second into 0 -1 | -2, so c1 = 2 and then c0 = (4 - 2) / 2
// = 1.
void CCalGraphCtrl::FitPolynomial(const std::vector<float>& y, const std::vector<float>& x, SCalFit& fit) const
{
    const int n = m_order;
    const std::size_t count = std::min(x.size(), y.size());
    auto& a = fit.m_matrix;
    for (auto& row : a)
        row.fill(0.0f);
    for (int i = 0; i <= n; ++i)
    {
        for (int j = 0; j <= n; ++j)
            for (std::size_t k = 0; k < count; ++k)
                a[i][j] += IntPower(x[k], i + j);
        for (std::size_t k = 0; k < count; ++k)
            a[i][n + 1] += IntPower(x[k], i) * y[k];
    }
    // Elimination without pivoting: the lower row is scaled so that adding the pivot row clears it.
    for (int i = 0; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j)
        {
            if (a[j][i] == 0.0f)
                continue;
            const float f = -a[i][i] / a[j][i];
            for (int c = i; c <= n + 1; ++c)
                a[j][c] = a[j][c] * f + a[i][c];
        }
    // A zero pivot leaves its coefficient at 1.
    fit.m_coefficients.fill(1.0f);
    for (int i = n; i >= 0; --i)
    {
        float sum = 0.0f;
        for (int j = i + 1; j <= n; ++j)
            sum += fit.m_coefficients[j] * a[i][j];
        if (a[i][i] != 0.0f)
            fit.m_coefficients[i] = (a[i][n + 1] - sum) / a[i][i];
    }
}

float CCalGraphCtrl::Evaluate(const SCalFit& fit, float x) const
{
    float result = fit.m_coefficients[0];
    for (int i = m_order; i >= 1; --i)
        result += IntPower(x, i) * fit.m_coefficients[i];
    return result;
}

float CCalGraphCtrl::EvalValue(float reading) const
{
    return Evaluate(m_valueFit, reading);
}

float CCalGraphCtrl::EvalReading(float value) const
{
    return Evaluate(m_readingFit, value);
}

float CCalGraphCtrl::FindReadingForValue(float value) const
{
    float lo = 0.0f;
    float hi = 100.0f;
    const bool decreasing = EvalValue(0.0f) > EvalValue(100.0f);
    // Outside the bracket the window moves on, its far end doubling; inside, it is halved. For
    // value = 2 * reading and 300 sought, 0..100 becomes 100..200 and then closes on 150. The pass
    // limit ends the search where the curve never reaches the value or lo and hi stay neighbouring
    // floats.
    for (int pass = 0; pass < 1001; ++pass)
    {
        if (lo == hi)
            return lo;
        const float flo = EvalValue(lo);
        const float fhi = EvalValue(hi);
        const bool belowLo = decreasing ? value > flo : value < flo;
        const bool aboveHi = decreasing ? value < fhi : value > fhi;
        if (!decreasing && belowLo)
        {
            hi = lo;
            lo = lo < 0.0f ? 2.0f * lo : -100.0f;
        }
        else if (!decreasing && aboveHi)
        {
            lo = hi;
            hi = hi > 0.0f ? 2.0f * hi : 0.0f;
        }
        else if (decreasing && aboveHi)
        {
            lo = hi;
            hi = hi > 0.0f ? 2.0f * hi : 100.0f;
        }
        else if (decreasing && belowLo)
        {
            hi = lo;
            lo = lo < 0.0f ? 2.0f * lo : -100.0f;
        }
        else
        {
            const float mid = (lo + hi) / 2.0f;
            // On a rising curve a value too high at mid means the reading is too high; on a
            // falling one it means the reading is too low, hence the comparison with decreasing.
            if ((EvalValue(mid) > value) != decreasing)
                hi = mid;
            else
                lo = mid;
        }
    }
    return lo;
}

void CCalGraphCtrl::paintEvent(QPaintEvent*)
{
    const QRect client = rect();
    if (client.isEmpty())
        return;
    QPainter painter(this);
    painter.fillRect(client, QColor::fromRgb(kBackground));
    if (!m_bHasData)
        return;
    const QPen curvePen(Qt::black, 1);
    const QPen markerPen(QColor::fromRgb(kMarkerColour), 1);
    painter.setPen(curvePen);
    const int h = client.height();
    // Where the input's limits fall.
    for (int y : {h / 8, 7 * h / 8})
        painter.drawLine(0, y, 1, y);

    const float span = m_upper - m_lower;
    // A sixth of the span on either side puts the limits at an eighth of the height: limits 0 and
    // 60 give -10..70, and 60 lies 70/80 = 7/8 of the way up.
    const float vlo = m_lower - span / 6.0f;
    const float vhi = m_upper + span / 6.0f;
    const float vspan = vhi - vlo;
    float rlo = EvalReading(vlo);
    float rhi = EvalReading(vhi);
    if (rlo > rhi)
        std::swap(rlo, rhi);
    for (float reading : m_readings)
    {
        rlo = std::min(rlo, reading);
        rhi = std::max(rhi, reading);
    }
    float rspan = rhi - rlo;
    if (rspan > 0.0f)
    {
        rlo -= rspan / 4.0f;
        rhi += rspan / 4.0f;
        rspan = rhi - rlo;
    }
    const int x0 = client.left();
    const int y0 = client.bottom();
    const int w = client.width() - client.left();
    const auto toScreen = [&](float reading, float value)
    {
        const int x = rspan != 0.0f ? static_cast<int>(x0 + (reading - rlo) / rspan * w) : x0;
        const int y = vspan != 0.0f ? static_cast<int>(y0 - (value - vlo) / vspan * y0) : y0;
        return QPoint(x, y);
    };
    QPolygon curve;
    for (int i = 0; i < w; ++i)
    {
        const float reading = i * rspan / w + rlo;
        curve << toScreen(reading, EvalValue(reading));
    }
    painter.drawPolyline(curve);
    painter.setPen(markerPen);
    for (std::size_t k = 0; k < m_values.size(); ++k)
    {
        const QPoint at = toScreen(m_readings[k], m_values[k]);
        painter.drawLine(at.x() - 3, at.y(), at.x() + 3, at.y());
        painter.drawLine(at.x(), at.y() - 3, at.x(), at.y() + 3);
    }
}
