#pragma once

#include <algorithm>
#include <vector>

// What a pixel column of a trace shows of its samples: the first and the last, the lowest and the highest.
// Lowest and highest leave out NaN, as the column drawing does; with no number among the samples the lowest
// stays above the highest.
struct SColumnSamples
{
    // The bounds the lowest and highest start from: a sample must lie beyond them to count.
    static constexpr float kNoHigh = -3.4e38f;
    static constexpr float kNoLow = 3.4e38f;

    float m_first = 0;
    float m_last = 0;
    float m_low = 0;
    float m_high = 0;

    void Start(float value)
    {
        m_first = value;
        m_low = kNoLow;
        m_high = kNoHigh;
        Add(value);
    }
    void Add(float value)
    {
        m_last = value;
        if (value > m_high)
            m_high = value;
        if (value < m_low)
            m_low = value;
    }
    // Takes in the samples of a column that follows this one.
    void Append(const SColumnSamples& next);
};

// One page of samples kept as pixel columns rather than samples, for pages too long to keep every sample:
// each column holds the first, last, lowest and highest of the positions it covers, as they were written.
// Column c covers the positions from trunc(c x length / columns) up to the next column's, as the trace's
// column drawing divides its page, so that a column drawn from the summary shows what the samples would.
// A write at the first position of a column starts it afresh and keeps what it held before: the part of
// the page before that a sweep has not yet overwritten.
class CColumnSummary
{
public:
    // An empty summary of `length` positions in `columns` columns (both at least 1), every column holding 0.
    void Reset(int length, int columns);
    // The same data laid out in another number of columns; a new column takes in every old column it meets.
    void Relayout(int columns);

    int Length() const { return m_length; }
    int Columns() const { return static_cast<int>(m_now.size()) - 1; }
    int ColumnStart(int column) const { return static_cast<int>(std::max(column * m_perColumn, -1.0)); }
    // The column that covers a position of the page.
    int ColumnOf(int position) const;

    // Writes samples (each with `add` added) from a position on; positions beyond the page are left out.
    void Write(int position, const float* samples, int count, float add);
    // Writes one value to the positions [from, to).
    void Fill(int from, int to, float value);
    // Adds a value to everything held.
    void Shift(float delta);

    // The positions [from, to) as their columns hold them; exact when both are column bounds. Positions at
    // or after `head` in a column that starts before it are the older page's.
    SColumnSamples Range(int from, int to, int head) const;
    // Range for positions that a column is taken to cover: at once when it does, as Range when not.
    SColumnSamples Column(int column, int from, int to, int head) const;
    // The value at a position: its column's first when it starts the column, else the column's last.
    float ValueAt(int position, int head) const;

private:
    const SColumnSamples& Held(int column, int position, int head) const;

    int m_length = 0;
    double m_perColumn = 0;
    std::vector<SColumnSamples> m_now;
    std::vector<SColumnSamples> m_before;
};
