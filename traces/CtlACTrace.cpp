/*
 * Keeps one page of a signal by time and answers value queries from it. SetTimebase must come
 * first, as it gives the ring its length. AddSamples then turns a block's start time into a ring
 * position, and Store writes the block to the raw ring, or to the column summary and a buffer of
 * the last seconds. m_head ends the newest block; from there up to m_filled stands the older page.
 * Stored values carry m_offset, while AppendRecent feeds m_recent without it, so the mean can be
 * taken afresh.
 */
#include "traces/CtlACTrace.h"

#include "foundation/IntegerMath.h"
#include "traces/TraceFonts.h"
#include "traces/TracePixels.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int kMaxOffsetWindowSeconds = 60;
// Answer for a position outside the ring; callers detect it with isnan or isfinite.
constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();
// The columns of a summarised page laid out before its trace has a data area, and the most it may have.
constexpr int kColumnsWithoutArea = 1024;
constexpr int kMaxColumns = 1 << 16;

// One limit shared by all traces of this class. SetTimebase reads it, so a change reaches an
// existing trace at its next timebase and leaves the page it holds alone.
long long& MaxRawSamplesSetting()
{
    static long long samples = CCtlACTrace::kDefaultMaxRawSamples;
    return samples;
}
} // namespace

long long CCtlACTrace::MaxRawSamples()
{
    return MaxRawSamplesSetting();
}

void CCtlACTrace::SetMaxRawSamples(long long samples)
{
    MaxRawSamplesSetting() = samples;
}

// Leaves the trace without a ring until SetTimebase gives it a length. The offset window can be
// sized in the body because m_sampleRate is initialised by then.
CCtlACTrace::CCtlACTrace(int handle, float sizeWeight, int sampleRate, const QString& name,
                         const QString& secondLine, ColourRef colour, ColourRef secondColour,
                         float sensitivity, bool clip, bool sweeping, float zoom, double gridValue,
                         const STraceLinks& links, const QString& inputName, int offsetWindowSeconds)
    : CCtlTraceBase(handle, sizeWeight, links, sweeping, inputName), m_sampleRate(sampleRate),
      m_sensitivity(sensitivity), m_style{name, secondLine, colour, secondColour}, m_clip(clip), m_zoom(zoom),
      m_gridValue(gridValue)
{
    SetOffsetWindow(offsetWindowSeconds);
}

// Keeps the stored page, though a changed offset window may shift its values. The scale comes last
// because it depends on the sensitivity and zoom set before it.
void CCtlACTrace::Update(const QString& name, const QString& secondLine, ColourRef colour,
                         ColourRef secondColour, float sensitivity, bool clip, float sizeWeight, float zoom,
                         double gridValue, int offsetWindowSeconds)
{
    m_style = {name, secondLine, colour, secondColour};
    m_sensitivity = sensitivity;
    m_clip = clip;
    m_sizeWeight = sizeWeight;
    m_zoom = zoom;
    m_gridValue = gridValue;
    SetOffsetWindow(offsetWindowSeconds);
    RecalcScale();
}

void CCtlACTrace::LayoutForRect()
{
    CCtlTraceBase::LayoutForRect();
    RecalcScale();
}

void CCtlACTrace::SetRect(const TraceRect& rect)
{
    // The base takes the rectangle first, since LayoutSummary reads the data width that follows
    // from it.
    CCtlTraceBase::SetRect(rect);
    LayoutSummary();
}

void CCtlACTrace::SetLabelWidth(int pixels)
{
    CCtlTraceBase::SetLabelWidth(pixels);
    LayoutSummary();
}

void CCtlACTrace::LayoutSummary()
{
    // The columns follow the data area the trace is laid out for; a rectangle it is only drawn into
    // elsewhere (DrawInto) leaves them.
    if (m_summarised && DataWidth() > 0)
        m_summary.Relayout(std::min(DataWidth(), kMaxColumns));
}

void CCtlACTrace::RecalcScale()
{
    const int dataWidth = DataWidth();
    if (m_ringLength > 0 && dataWidth > 0)
    {
        // The two scales are reciprocals: 5000 samples on 1000 pixels give 5 samples per pixel and
        // 0.2 pixels per sample. Draw chooses between columns and single samples by the first.
        m_samplesPerPixel = static_cast<double>(m_ringLength) / dataWidth;
        m_pixelsPerSample = static_cast<double>(dataWidth) / m_ringLength;
    }
    else
    {
        // No ring or no data area: nothing to draw, and no scale that divides by zero.
        m_samplesPerPixel = 0;
        m_pixelsPerSample = 0;
    }
    m_scale.m_yCentre = Height() / 2.0 + m_rect.top + 0.5;
    m_xOrigin = DataLeft();
    // Negative because pixel rows count downwards while values count upwards. At zoom 1 the
    // sensitivity spans the full height: height 200 and sensitivity 100 give -2 pixels per unit.
    const double scale = -Height() / m_sensitivity * m_zoom;
    // A sensitivity of 0 gives an infinite or NaN scale; 0 in its place keeps the pixel arithmetic
    // finite.
    m_scale.m_yScale = std::isfinite(scale) ? scale : 0;
    m_scale.m_yOffset = 0;
    m_clipTop = m_rect.top;
    // The last row inside the rectangle, as ClampY includes both of its limits.
    m_clipBottom = m_rect.bottom - 1;
}

int CCtlACTrace::PageUnits() const
{
    return m_timebase * UnitRate();
}

float CCtlACTrace::SampleAt(int position) const
{
    // Also covers a trace without a ring, for which GetLastValue asks for position -1.
    if (position < 0 || position >= m_ringLength)
        return kNoValue;
    return m_summarised ? m_summary.ValueAt(position, m_head) : m_ring[position];
}

void CCtlACTrace::SetTimebase(int seconds)
{
    if (m_ringLength > 0)
    {
        // The position just after the newest time, looked up while the old page still exists. With
        // 500 samples and 1000 units per second, 2000 units into the page give position 1000. Its
        // value becomes the point from which the new page's line starts, or 0 when nothing was
        // stored there.
        const long long k =
            (static_cast<long long>(LastTime()) - PageStart() + 1) * m_sampleRate / UnitRate();
        m_joinValue = (k >= 0 && k < m_filled) ? SampleAt(static_cast<int>(k)) : 0.0f;
    }
    m_timebase = seconds;
    // Multiplied in 64 bits, so that the comparison with kMaxRingLength sees the true length
    // before it is narrowed to int.
    const long long length = static_cast<long long>(m_sampleRate) * seconds;
    // A timebase or rate below 1 leaves the trace without a ring: it keeps no data and draws only its label.
    m_ringLength =
        (m_sampleRate >= 1 && seconds >= 1 && length <= kMaxRingLength) ? static_cast<int>(length) : 0;
    // Either the ring or the summary holds the page and the other is emptied. At the default limit
    // of 65536, 60 seconds at 1000 samples per second stay raw and 120 seconds are summarised.
    m_summarised = m_ringLength > MaxRawSamples();
    if (m_summarised)
    {
        m_ring = {};
        m_summary.Reset(m_ringLength,
                        DataWidth() > 0 ? std::min(DataWidth(), kMaxColumns) : kColumnsWithoutArea);
        m_lastSeconds.assign(static_cast<std::size_t>(kRecentSeconds) * m_sampleRate, 0.0f);
    }
    else
    {
        m_ring.assign(m_ringLength, 0.0f);
        m_summary = {};
        m_lastSeconds = {};
    }
    // m_recent and m_offset are not reset: samples of the new page get the offset in force before.
    m_lastSecondsEnd = 0;
    m_lastSecondsCount = 0;
    m_filled = 0;
    m_head = 0;
    RecalcScale();
}

void CCtlACTrace::ClearData()
{
    // Read before the head is reset, so that the line after a clear starts from the last value
    // before it.
    m_joinValue = (m_ringLength > 0 && m_head > 0) ? SampleAt(m_head - 1) : 0.0f;
    // The old contents stay in memory; m_filled at 0 is what keeps drawing and scanning away from
    // them.
    m_filled = 0;
    m_head = 0;
    m_lastSecondsCount = 0;
}

// A null `samples` stands for a gap and writes plain zeros, without the offset. The caller has
// checked that the positions lie inside the ring.
void CCtlACTrace::Store(int position, const float* samples, int count)
{
    if (!m_summarised)
    {
        float* ring = m_ring.data() + position;
        if (samples)
            for (int j = 0; j < count; ++j)
                ring[j] = samples[j] + m_offset;
        else
            std::fill(ring, ring + count, 0.0f);
        return;
    }
    m_summary.Write(position, samples, count, samples ? m_offset : 0.0f);
    const int capacity = static_cast<int>(m_lastSeconds.size());
    if (capacity == 0)
        return;
    // Samples that this same block would overwrite again are passed over: of 12 samples with room
    // for 10, the first 2 are skipped.
    for (int j = std::max(0, count - capacity); j < count;)
    {
        // A run stops at the end of the buffer and the next continues at its start. With capacity
        // 10, end 8 and 5 samples, 2 go to 8 and 9, then 3 to 0 to 2, and the end becomes 3.
        const int run = std::min(count - j, capacity - m_lastSecondsEnd);
        float* into = m_lastSeconds.data() + m_lastSecondsEnd;
        for (int r = 0; r < run; ++r)
            into[r] = samples ? samples[j + r] + m_offset : 0.0f;
        j += run;
        m_lastSecondsEnd = (m_lastSecondsEnd + run) % capacity;
    }
    m_lastSecondsCount = std::min(capacity, m_lastSecondsCount + count);
}

void CCtlACTrace::AddSamples(const float* samples, int count, int startTime)
{
    if (!samples || count <= 0)
        return;
    // Done before the returns below, so the mean also takes in blocks that the page does not
    // accept.
    if (m_offsetWindow > 0)
        AppendRecent(samples, count);
    if (m_sweeping && startTime > LastTime())
        return;
    // A block from before the page moves the page start back through the link, ahead of the
    // position being computed from it.
    if (!m_sweeping && startTime < PageStart() && m_links.m_pageStart)
        *m_links.m_pageStart = startTime;
    if (m_ringLength <= 0)
        return;
    const long long unitRate = UnitRate();
    const long long units = static_cast<long long>(startTime) - PageStart();
    long long i = 0;
    long long span = 0;
    if (m_sampleRate >= unitRate)
    {
        // Whole samples per time unit, as many as each unit's block brings.
        const long long perUnit = m_sampleRate / unitRate;
        // With 2000 samples and 1000 units per second, a block 30 units into the page starts at
        // position 60, and its 10 samples span 5 units.
        i = perUnit * units;
        span = count / perUnit;
    }
    else
    {
        // A sample spans several time units: it lands at the position its time falls in (rounded down, also
        // before the page start) and its block covers the units of its samples.
        i = FloorDiv(units * m_sampleRate, unitRate);
        span = static_cast<long long>(count) * unitRate / m_sampleRate;
    }
    // A block from before a sweeping page belongs to the end of the previous one, which the ring
    // still holds there.
    if (i < 0)
        i += m_ringLength;
    // A block more than a page old, or one that would run past the ring's end, is dropped whole
    // rather than split.
    if (i < 0 || i + count > m_ringLength)
        return;
    const int start = static_cast<int>(i);
    // Positions skipped since the last block become zeros, so everything below m_filled has been
    // written. A start below the head means a new sweep or a rewrite and fills nothing.
    if (start > m_head)
        Store(m_head, nullptr, start - m_head);
    Store(start, samples, count);
    m_head = start + count;
    m_endTime = static_cast<int>(startTime + span);
    m_filled = std::max(m_filled, m_head);
    // The page is complete: its last value starts the line of the next one.
    if (m_head == m_ringLength)
        m_joinValue = SampleAt(m_ringLength - 1);
}

bool CCtlACTrace::ScanBeforeHead(int count, float& low, float& high) const
{
    low = 3.4e38f;
    high = -3.4e38f;
    bool found = false;
    auto take = [&](float from, float to)
    {
        // Besides NaN and infinity this rejects a column range without numbers, whose low stays
        // above its high.
        if (std::isfinite(from) && std::isfinite(to) && from <= to)
        {
            low = std::min(low, from);
            high = std::max(high, to);
            found = true;
        }
    };
    if (count <= 0)
        return false;
    // The last seconds give exact values; longer windows fall back on columns, whose bounds may
    // take in neighbouring samples.
    if (m_summarised && count <= m_lastSecondsCount)
    {
        const int capacity = static_cast<int>(m_lastSeconds.size());
        for (int j = 1; j <= count; ++j)
        {
            const float v =
                m_lastSeconds[static_cast<std::size_t>((m_lastSecondsEnd - j + capacity) % capacity)];
            take(v, v);
        }
        return found;
    }
    // Only positions written since the last clear count; stale ring contents are never scanned.
    auto scan = [&](int from, int to)
    {
        from = std::max(from, 0);
        to = std::min(to, m_filled);
        if (from >= to)
            return;
        if (m_summarised)
        {
            const SColumnSamples range = m_summary.Range(from, to, m_head);
            take(range.m_low, range.m_high);
            return;
        }
        for (int i = from; i < to; ++i)
            take(m_ring[i], m_ring[i]);
    };
    // The window may reach back over the page start: with a ring of 1000, head 100 and count 300,
    // this scans 0 to 99 and the next call 800 to 999, each cut at m_filled.
    scan(m_head - count, m_head);
    if (count > m_head)
        scan(m_ringLength - (count - m_head), m_ringLength);
    return found;
}

bool CCtlACTrace::GetMinMax(int seconds, float* min, float* max)
{
    if (m_sampleRate < 1 || m_ringLength <= 0)
        return false;
    // Capped at one page, which is all that is stored. Zero or negative seconds make the scan
    // fail, and the outputs stay untouched.
    const int k =
        static_cast<int>(std::min<long long>(static_cast<long long>(seconds) * m_sampleRate, m_ringLength));
    float low = 0;
    float high = 0;
    if (!ScanBeforeHead(k, low, high))
        return false;
    if (min)
        *min = low;
    if (max)
        *max = high;
    return true;
}

double CCtlACTrace::GetLastValue() const
{
    const float value = SampleAt(m_head > 0 ? m_head - 1 : m_ringLength - 1);
    return std::isnan(value) ? 0.0 : value;
}

bool CCtlACTrace::NewestSample(float& value) const
{
    if (m_filled <= 0)
        return false;
    value = SampleAt(m_head > 0 ? m_head - 1 : m_ringLength - 1);
    return std::isfinite(value);
}

QString CCtlACTrace::GetValueText() const
{
    // The shortest of the recent seconds, the page and what has been written; 0 leaves the text
    // empty.
    const int w =
        static_cast<int>(std::min({static_cast<long long>(kRecentSeconds) * m_sampleRate,
                                   static_cast<long long>(m_ringLength), static_cast<long long>(m_filled)}));
    float low = 0;
    float high = 0;
    if (!ScanBeforeHead(w, low, high))
        return {};
    return FormatPeakToPeak(static_cast<double>(high) - low, m_style.m_secondLine);
}

QString FormatPeakToPeak(double pp, const QString& secondLine)
{
    if (!std::isfinite(pp))
        return {};
    if (secondLine.endsWith(QLatin1Char('V')))
    {
        double number = pp;
        QString unit = QStringLiteral(" Vpp"); // volts stand two blanks from their number
        if (pp < 0.001)
        {
            number = pp * 1000000;
            unit = QStringLiteral("uVpp");
        }
        else if (pp < 1)
        {
            number = pp * 1000;
            unit = QStringLiteral("mVpp");
        }
        // Fewer digits for larger numbers, judged after scaling: 0.25 V becomes 250 mVpp with
        // none, 1.5 V keeps one.
        const int digits = number < 1 ? 2 : number < 10 ? 1 : 0;
        return FormatTraceNumber(number, digits, false) + QLatin1Char(' ') + unit;
    }
    // The unit follows the first blank: "10 mmHg" gives "mmHg" and the text ends in "mmHgpp".
    // Without a blank the whole line serves as the unit.
    const int blank = secondLine.indexOf(QLatin1Char(' '));
    const QString unit = blank < 0 ? secondLine : secondLine.mid(blank + 1);
    return FormatTraceNumber(pp, pp >= 1 ? 1 : 3, true) + QLatin1Char(' ') + unit + QStringLiteral("pp");
}

void CCtlACTrace::SetOffsetWindow(int seconds)
{
    const int clamped = std::clamp(seconds, 0, kMaxOffsetWindowSeconds);
    const long long samples = static_cast<long long>(clamped) * std::max(m_sampleRate, 0);
    const int n = static_cast<int>(std::min<long long>(samples, kMaxRingLength));
    // An unchanged length keeps the collected samples and the offset, so Update can pass the same
    // window again without effect.
    if (n == m_offsetWindow)
        return;
    const bool existed = m_offsetWindow > 0;
    if (existed)
    {
        // Takes the old offset out of the stored values while m_offset still tells how much was
        // added.
        SetOffset(0);
        m_recent.clear();
        m_recentPosition = 0;
        m_recentFull = false;
        m_offset = 0;
    }
    m_offsetWindow = n;
    m_recent.assign(n, 0.0f);
    // A window just switched on starts from stored samples of the current page, oldest first, so
    // that AppendRecent continues behind them. With a window of 1000 and head 300 it takes 300.
    if (!existed && n > 0 && m_head > 0)
    {
        // A summarised page has only its last seconds to seed from.
        const int seed = std::min({n, m_head, m_summarised ? m_lastSecondsCount : m_head});
        const int capacity = static_cast<int>(m_lastSeconds.size());
        for (int j = 0; j < seed; ++j)
            m_recent[static_cast<std::size_t>(j)] =
                m_summarised ? m_lastSeconds[static_cast<std::size_t>(
                                   (m_lastSecondsEnd - seed + j + capacity) % capacity)]
                             : m_ring[static_cast<std::size_t>(m_head - seed + j)];
        m_recentPosition = seed;
        if (m_recentPosition == n)
        {
            m_recentPosition = 0;
            m_recentFull = true;
        }
        AdjustOffset();
    }
}

void CCtlACTrace::AppendRecent(const float* samples, int count)
{
    if (m_offsetWindow <= 0 || count <= 0)
        return;
    // Of a block longer than the window, just the newest samples would survive, so the rest is
    // skipped.
    if (count > m_offsetWindow)
    {
        samples += count - m_offsetWindow;
        count = m_offsetWindow;
    }
    for (int j = 0; j < count; ++j)
    {
        m_recent[m_recentPosition] = samples[j];
        if (++m_recentPosition == m_offsetWindow)
        {
            m_recentPosition = 0;
            m_recentFull = true;
        }
    }
}

void CCtlACTrace::AdjustOffset()
{
    if (m_offsetWindow <= 0)
        return;
    // Until the window has filled once, the entries from m_recentPosition on are padding and stay
    // out of the mean.
    const int m = m_recentFull ? m_offsetWindow : m_recentPosition;
    double sum = 0;
    int used = 0;
    // A NaN or infinite sample would shift the whole page to NaN: only finite samples enter the mean.
    for (int j = 0; j < m; ++j)
    {
        if (std::isfinite(m_recent[j]))
        {
            sum += m_recent[j];
            ++used;
        }
    }
    // Without a finite sample there is no mean, and the present offset stays.
    if (used == 0)
        return;
    SetOffset(static_cast<float>(-(sum / used)));
}

void CCtlACTrace::SetOffset(float offset)
{
    if (!std::isfinite(offset) || offset == m_offset)
        return;
    // Stored values already carry the old offset, so they move by the difference alone: from -2 to
    // -2.5 they shift by -0.5. m_recent is left out, since the next mean must come from values
    // without the offset.
    const float delta = offset - m_offset;
    for (float& v : m_ring)
        v += delta;
    m_summary.Shift(delta);
    for (float& v : m_lastSeconds)
        v += delta;
    m_offset = offset;
}
