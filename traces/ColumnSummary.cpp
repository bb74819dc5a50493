/*
 * Keeps the first, last, lowest and highest sample of each drawn column, so that a stretch of a
 * trace can be drawn without going through its samples. Reset sets the layout and has to come
 * first, since writes to an empty summary are dropped. Write fills columns in rising positions,
 * and on restarting one it moves the old content from m_now to m_before. Readers pass the write
 * head, which decides which of the two pages answers for a position.
 */
#include "traces/ColumnSummary.h"

#include <algorithm>

// The samples of `next` must follow these directly: m_first is left alone and the last one is
// taken over.
void SColumnSamples::Append(const SColumnSamples& next)
{
    m_last = next.m_last;
    m_low = std::min(m_low, next.m_low);
    m_high = std::max(m_high, next.m_high);
}

void CColumnSummary::Reset(int length, int columns)
{
    m_length = std::max(length, 1);
    columns = std::max(columns, 1);
    m_perColumn = static_cast<double>(m_length) / columns;
    // One column more than are drawn: the positions the last drawn column's bound leaves out.
    m_now.assign(static_cast<std::size_t>(columns) + 1, SColumnSamples{});
    m_before = m_now;
}

void CColumnSummary::Relayout(int columns)
{
    columns = std::max(columns, 1);
    if (columns == Columns() || m_now.empty())
        return;
    CColumnSummary laidOut;
    laidOut.Reset(m_length, columns);
    for (int c = 0; c <= columns; ++c)
    {
        // A new column merges every old one it touches, so after narrowing, neighbours may share
        // the same extremes. Each takes at least one position, even if it is narrower than that.
        const int from = std::min(laidOut.ColumnStart(c), m_length - 1);
        const int to = c < columns ? std::max(laidOut.ColumnStart(c + 1), from + 1) : m_length;
        const int first = ColumnOf(from);
        const int last = ColumnOf(to - 1);
        for (auto [held, into] : {std::pair{&m_now, &laidOut.m_now}, std::pair{&m_before, &laidOut.m_before}})
        {
            SColumnSamples merged = (*held)[first];
            for (int o = first + 1; o <= last; ++o)
                merged.Append((*held)[o]);
            (*into)[c] = merged;
        }
    }
    *this = std::move(laidOut);
}

int CColumnSummary::ColumnOf(int position) const
{
    const int columns = Columns();
    // The division is only an estimate that rounding can put one off; the loops settle it by
    // ColumnStart, the bound that all other methods use.
    int column = std::clamp(static_cast<int>(position / std::max(m_perColumn, 1e-9)), 0, columns);
    while (column > 0 && ColumnStart(column) > position)
        --column;
    while (column < columns && ColumnStart(column + 1) <= position)
        ++column;
    return column;
}

void CColumnSummary::Write(int position, const float* samples, int count, float add)
{
    // Samples stay indexed from the uncut position: at -2 with 5 samples, positions 0 to 2 take
    // samples 2 to 4.
    const int from = std::max(position, 0);
    const int to = std::min(position + std::max(count, 0), m_length);
    if (from >= to || m_now.empty())
        return;
    int column = ColumnOf(from);
    int p = from;
    while (p < to)
    {
        // Columns narrower than a sample cover no position: the sample is the next column's.
        while (column < Columns() && ColumnStart(column + 1) <= p)
            ++column;
        const int start = ColumnStart(column);
        const int next = column < Columns() ? std::min(ColumnStart(column + 1), to) : to;
        SColumnSamples& held = m_now[static_cast<std::size_t>(column)];
        auto value = [&](int at) { return samples ? samples[at - position] + add : add; };
        // A write at a column's first position starts it afresh; what it held is the older page's.
        if (p == start)
        {
            m_before[static_cast<std::size_t>(column)] = held;
            held.Start(value(p++));
        }
        for (; p < next; ++p)
            held.Add(value(p));
        ++column;
    }
}

void CColumnSummary::Fill(int from, int to, float value)
{
    // Without samples, Write uses `add` itself as the value.
    Write(from, nullptr, to - from, value);
}

void CColumnSummary::Shift(float delta)
{
    for (std::vector<SColumnSamples>* held : {&m_now, &m_before})
        for (SColumnSamples& column : *held)
        {
            column.m_first += delta;
            column.m_last += delta;
            // Shifting leaves the bounds of a column without numbers where they are.
            if (column.m_low <= column.m_high)
            {
                column.m_low += delta;
                column.m_high += delta;
            }
        }
}

const SColumnSamples& CColumnSummary::Held(int column, int position, int head) const
{
    // Only the column cut by the head needs the older page. With a column of 10 to 19 and the head
    // at 14, position 12 reads m_now and 16 reads m_before. Columns from the head on were not
    // restarted yet, so m_now still holds their older page.
    const bool older = position >= head && ColumnStart(column) < head;
    return (older ? m_before : m_now)[static_cast<std::size_t>(column)];
}

SColumnSamples CColumnSummary::Range(int from, int to, int head) const
{
    if (m_now.empty() || from >= to)
        return {};
    const int first = ColumnOf(from);
    const int last = ColumnOf(to - 1);
    SColumnSamples range = Held(first, from, head);
    // Whole columns are merged, so the result can include samples just outside the range.
    for (int column = first + 1; column <= last; ++column)
        range.Append(Held(column, ColumnStart(column), head));
    return range;
}

SColumnSamples CColumnSummary::Column(int column, int from, int to, int head) const
{
    // A range inside the given column needs no search; anything else goes through Range.
    if (column >= 0 && column < Columns() && from < to && ColumnStart(column) <= from &&
        to <= ColumnStart(column + 1))
        return Held(column, from, head);
    return Range(from, to, head);
}

float CColumnSummary::ValueAt(int position, int head) const
{
    if (m_now.empty())
        return 0;
    const int column = ColumnOf(position);
    const SColumnSamples& held = Held(column, position, head);
    // Exact only at a column's first position; elsewhere the column's last sample stands in.
    return position == ColumnStart(column) ? held.m_first : held.m_last;
}
