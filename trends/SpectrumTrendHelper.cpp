/*
 * Serves the spectrum graph with rows of nine floats read from the study's epoch summary records.
 * Window reads and live reads both go through ReadRows into m_values and share the cursor
 * m_nextEpoch. Live reads stay shut until SetLatestEpoch has announced an epoch not yet read.
 * RequestData works apart from them, with its own buffer and its own cursor, m_nextRow, so posting
 * results never moves the live cursor.
 */
#include "trends/SpectrumTrendHelper.h"

#include "trends/TrendStudyReads.h"

#include <algorithm>

CSpectrumTrendHelper::CSpectrumTrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength)
    : CTrendHelper(TREND_KIND_SPECTRUM, size), m_summaries(std::move(summaries)), m_epochLength(epochLength)
{
}

// Items count from 1, so the row of epoch 0 is item 1. The loop stops at the first field that
// fails, and the whole row is then zeroed.
bool CSpectrumTrendHelper::ReadRow(int item, float* row) const
{
    const ComPtr<IQvSummaryRecord> record = SummaryRecordAt(m_summaries.Get(), item);
    bool read = record != nullptr;
    for (int i = 0; read && i < kRowValues; ++i)
        read = ReadSummaryField(record.Get(), kRowFields[static_cast<std::size_t>(i)], &row[i]);
    // A row is the record's whole or nothing: never part of it beside values of nobody's.
    if (!read)
        std::fill(row, row + kRowValues, 0.0f);
    return read;
}

int CSpectrumTrendHelper::ReadRows(int first, std::vector<float>* rows) const
{
    // With 10 records and first 7, rows 7 to 9 are read, which are items 8 to 10.
    const int count = SummaryCount(m_summaries.Get()) - std::max(first, 0);
    if (count <= 0)
        return 0;
    rows->assign(static_cast<std::size_t>(count) * kRowValues, 0.0f);
    for (int i = 0; i < count; ++i)
    {
        ReadRow(std::max(first, 0) + i + 1, rows->data() + static_cast<std::size_t>(i) * kRowValues);
    }
    return count;
}

int CSpectrumTrendHelper::GetNewValues(int, const float** values, int*)
{
    // Starts as -1 - 0 + 1 = 0, so nothing is read before the first announcement.
    if (m_latestEpoch - m_nextEpoch + 1 <= 0)
        return 0;
    const int rows = ReadRows(m_nextEpoch, &m_values);
    if (rows == 0)
        return 0;
    *values = m_values.data();
    // Moves on by the rows read, which can take it past the announced epoch when the study already
    // holds later records.
    m_nextEpoch += rows;
    return rows * kRowValues;
}

int CSpectrumTrendHelper::GetValues(int start, int, const float** values)
{
    const int first = std::max(0, EpochOf(start, m_epochLength));
    const int rows = ReadRows(first, &m_values);
    if (rows == 0)
        return 0;
    *values = m_values.data();
    // Only ever raised, so looking back at an earlier window doesn't make live reads repeat rows.
    m_nextEpoch = std::max(m_nextEpoch, first + rows);
    return rows * kRowValues;
}

bool CSpectrumTrendHelper::RequestData(int code, bool reset, int upTo, int cookie)
{
    if (!m_summaries)
        return PostResult(code, 0, static_cast<const float*>(nullptr), cookie);
    std::int32_t rowCount = 0;
    if (FAILED(m_summaries->Count(&rowCount)))
        return false;
    m_allRows.assign(static_cast<std::size_t>(std::max(rowCount, 0)) * kRowValues, 0.0f);
    for (int s = 1; s <= rowCount; ++s)
        ReadRow(s, m_allRows.data() + static_cast<std::size_t>(s - 1) * kRowValues);
    const int wanted = EpochOf(upTo, m_epochLength);
    const float* data = nullptr;
    int rows = 0;
    if (reset)
    {
        rows = std::clamp(wanted, 0, rowCount);
        data = rows > 0 ? m_allRows.data() : nullptr;
        m_nextRow = rows;
    }
    else if (wanted - m_nextRow > 0)
    {
        // With 6 rows posted, 10 wanted and 8 in the study, rows is 2, the data starts at float 54
        // and 18 floats are posted.
        rows = std::min(wanted - m_nextRow, rowCount - m_nextRow);
        if (rows > 0)
            data = m_allRows.data() + static_cast<std::size_t>(m_nextRow) * kRowValues;
        m_nextRow += rows;
    }
    return PostResult(code, data ? rows * kRowValues : 0, data, cookie);
}

bool CSpectrumTrendHelper::CopySettings(const CTrendHelper& other)
{
    if (!dynamic_cast<const CSpectrumTrendHelper*>(&other))
        return false;
    m_size = other.GetSize();
    return true;
}

void CSpectrumTrendHelper::SetLatestEpoch(const SEpochValues& record)
{
    m_latestEpoch = std::max(m_latestEpoch, record.m_epoch);
}

std::string CSpectrumTrendHelper::GetDisplayName() const
{
    return TrendKindName(TREND_KIND_SPECTRUM);
}
