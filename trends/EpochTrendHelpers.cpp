/*
 * Builds the graphs that take one value per epoch from the study's summary records, and the
 * spectrum, which takes a row of kRowValues per epoch. CSummaryTrendHelper does the reading for
 * the single-value graphs; the classes derived from it choose kind and field and add their display
 * settings. Epochs count from 0 but records from 1, hence the + 1 at each lookup. Reads move a
 * mark, m_nextEpoch, past what they handed out, and NotifyEpochs can move it back. RequestData
 * reads on the calling thread, and the pointers handed out lead into member buffers that later
 * reads overwrite.
 */
#include "trends/EpochTrendHelpers.h"

#include "trends/TrendStudyReads.h"

#include <algorithm>

CSummaryTrendHelper::CSummaryTrendHelper(int kind, ComPtr<IQvStudyList> summaries, float size,
                                         int epochLength, std::int32_t field, bool readsAnnouncedOnly)
    : CTrendHelper(kind, size), m_summaries(std::move(summaries)), m_epochLength(epochLength), m_field(field),
      m_readsAnnouncedOnly(readsAnnouncedOnly)
{
}

// Works in two ways. With stopAtMissing it returns the unbroken run from `first`; without it every
// epoch keeps its place and one without a record stays 0. If epoch 5 of 4, 5, 6 has no record, the
// first way gives 1 value and the second gives 3 with 0 in the middle.
int CSummaryTrendHelper::ReadEpochs(int first, int count, bool stopAtMissing)
{
    // A negative count is taken as none: the buffer is emptied, the loop does not run and 0 is
    // returned.
    m_values.assign(static_cast<std::size_t>(std::max(count, 0)), 0.0f);
    for (int i = 0; i < count; ++i)
    {
        const ComPtr<IQvSummaryRecord> record = SummaryRecordAt(m_summaries.Get(), first + i + 1);
        if (record && ReadSummaryField(record.Get(), m_field, &m_values[static_cast<std::size_t>(i)]))
            continue;
        if (stopAtMissing)
        {
            // Cuts off the unread rest, so that the buffer holds exactly as many values as the
            // return value says.
            m_values.resize(static_cast<std::size_t>(i));
            return i;
        }
    }
    return static_cast<int>(m_values.size());
}

int CSummaryTrendHelper::GetNewValues(int upTo, const float** values, int* firstIndex)
{
    // `last` is exclusive: with the mark at 5 and `last` at 8, epochs 5, 6 and 7 are read. A graph
    // that reads announced epochs only waits until m_limit has reached `last`, and hands out
    // nothing before that, not even the part already announced.
    const int last = EpochOf(upTo, m_epochLength);
    if (!m_summaries || m_nextEpoch >= last || (m_readsAnnouncedOnly && m_limit < last))
        return 0;
    const int count = ReadEpochs(m_nextEpoch, last - m_nextEpoch, true);
    *values = m_values.data();
    *firstIndex = m_rewound ? m_nextEpoch : -1;
    // Moved only after *firstIndex has taken the old mark, which is the epoch of the first value
    // handed out.
    m_nextEpoch += count;
    // A read that gave nothing leaves the mark, so that the values that follow still replace the graph
    // from where it was moved back.
    if (count > 0)
        m_rewound = false;
    return count;
}

int CSummaryTrendHelper::GetValues(int start, int length, const float** values)
{
    if (!m_summaries)
        return 0;
    // A start before the study is held at epoch 0; the length is turned into epochs by itself and
    // is not shortened for it.
    const int first = std::max(0, EpochOf(start, m_epochLength));
    const int count = ReadEpochs(first, EpochOf(length, m_epochLength), false);
    *values = m_values.data();
    // Epochs without a record count as read here, so GetNewValues comes back to them only after
    // NotifyEpochs moves the mark. A window earlier than the mark also moves it back.
    m_nextEpoch = first + count;
    m_rewound = false;
    return count;
}

int CSummaryTrendHelper::ReadNewEpochs(int upTo, const float** values)
{
    if (!m_summaries)
        return 0;
    m_values.clear();
    int count = EpochOf(upTo, m_epochLength) - m_nextEpoch;
    // Stopping at the first missing record leaves the mark on it, so the next request begins with
    // that epoch. Unlike GetNewValues, this does not look at m_limit.
    if (count > 0)
        count = ReadEpochs(m_nextEpoch, count, true);
    *values = count > 0 ? m_values.data() : nullptr;
    m_nextEpoch += count;
    m_rewound = false;
    return count;
}

bool CSummaryTrendHelper::RequestData(int code, bool reset, int upTo, int cookie)
{
    const float* values = nullptr;
    // A reset fills gaps with 0 from epoch 0 on; otherwise only the unbroken run after the mark is
    // posted. Without summaries both calls return 0 and leave `values` null, and that empty result
    // is still posted.
    const int count = reset ? GetValues(0, upTo, &values) : ReadNewEpochs(upTo, &values);
    return PostResult(code, count, values, cookie);
}

// Called when epochs have been written or changed. With the mark at 10, an announcement of 2
// epochs from 7 moves it to 7 and m_limit to 9; a GetNewValues up to epoch 9 then reads 7 and 8
// and reports 7 as the first index, so the graph replaces values from there.
void CSummaryTrendHelper::NotifyEpochs(int, int first, int count)
{
    if (first < m_nextEpoch)
    {
        m_rewound = true;
        m_nextEpoch = first;
    }
    if (m_readsAnnouncedOnly)
        m_limit = first + count;
}

std::string CSummaryTrendHelper::GetDisplayName() const
{
    return TrendKindName(m_kind);
}

// The `true` makes these graphs wait in GetNewValues for epochs announced through NotifyEpochs.
CMaxValueTrendHelper::CMaxValueTrendHelper(int kind, std::int32_t field, ComPtr<IQvStudyList> summaries,
                                           float size, int epochLength, int max, ColourRef colour)
    : CSummaryTrendHelper(kind, std::move(summaries), size, epochLength, field, true), m_max(max)
{
    m_colour = colour;
}

bool CMaxValueTrendHelper::CopySettings(const CTrendHelper& other)
{
    const auto* graph = dynamic_cast<const CMaxValueTrendHelper*>(&other);
    // The cast alone accepts any graph built on this class, so without the kind test an alpha
    // graph could take the maximum of a delta graph.
    if (!graph || graph->m_kind != m_kind)
        return false;
    m_size = graph->m_size;
    m_max = graph->m_max;
    m_colour = graph->m_colour;
    return true;
}

// The EMG, REM, alpha and delta constructors differ only in the kind and field they pass on.
CEMGTrendHelper::CEMGTrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength, int max,
                                 ColourRef colour)
    : CMaxValueTrendHelper(TREND_KIND_AVG_EMG, kEmgField, std::move(summaries), size, epochLength, max,
                           colour)
{
}

CREMTrendHelper::CREMTrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength, int max,
                                 ColourRef colour)
    : CMaxValueTrendHelper(TREND_KIND_REM, kRemField, std::move(summaries), size, epochLength, max, colour)
{
}

CAlphaTrendHelper::CAlphaTrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength, int max,
                                     ColourRef colour)
    : CMaxValueTrendHelper(TREND_KIND_ALPHA, kAlphaField, std::move(summaries), size, epochLength, max,
                           colour)
{
}

CDeltaTrendHelper::CDeltaTrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength, int max,
                                     ColourRef colour)
    : CMaxValueTrendHelper(TREND_KIND_DELTA, kDeltaField, std::move(summaries), size, epochLength, max,
                           colour)
{
}

CLimitsTrendHelper::CLimitsTrendHelper(int kind, std::int32_t field, bool readsAnnouncedOnly,
                                       ComPtr<IQvStudyList> summaries, float size, int epochLength,
                                       float upper, float lower, float grid, ColourRef colour)
    : CSummaryTrendHelper(kind, std::move(summaries), size, epochLength, field, readsAnnouncedOnly),
      m_upper(upper), m_lower(lower), m_grid(grid)
{
    m_colour = colour;
}

// As with the maximum graphs, class and kind must both match, and a mismatch returns false before
// anything is changed.
bool CLimitsTrendHelper::CopySettings(const CTrendHelper& other)
{
    const auto* graph = dynamic_cast<const CLimitsTrendHelper*>(&other);
    if (!graph || graph->m_kind != m_kind)
        return false;
    m_size = graph->m_size;
    m_upper = graph->m_upper;
    m_lower = graph->m_lower;
    m_colour = graph->m_colour;
    // The TcCO2 and heart-rate graphs keep the grid they were built with.
    if (m_kind == TREND_KIND_AVG_CPAP)
        m_grid = graph->m_grid;
    return true;
}

CCPAPTrendHelper::CCPAPTrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength, float upper,
                                   float lower, float grid, ColourRef colour)
    : CLimitsTrendHelper(TREND_KIND_AVG_CPAP, kCpapField, true, std::move(summaries), size, epochLength,
                         upper, lower, grid, colour)
{
}

// Passes false for readsAnnouncedOnly, as the heart-rate graph does: GetNewValues then reads as
// far as records exist, while the CPAP graph waits for the announcement.
CTcCO2TrendHelper::CTcCO2TrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength, float upper,
                                     float lower, float grid, ColourRef colour)
    : CLimitsTrendHelper(TREND_KIND_AVG_TCCO2, kTcCO2Field, false, std::move(summaries), size, epochLength,
                         upper, lower, grid, colour)
{
}

CHRTrendHelper::CHRTrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength, float upper,
                               float lower, float grid, ColourRef colour)
    : CLimitsTrendHelper(TREND_KIND_AVG_HR, kHeartRateField, false, std::move(summaries), size, epochLength,
                         upper, lower, grid, colour)
{
}

// The base is given a fixed size of 1; the size and colour asked for are kept in m_ownSize and
// m_ownColour, which CopySettings copies. Of the grid value only whether it is above 0 is kept.
CPositionTrendHelper::CPositionTrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength,
                                           ColourRef colour, float grid)
    : CSummaryTrendHelper(TREND_KIND_POSITION, std::move(summaries), 1.0f, epochLength, kPositionField,
                          false),
      m_ownSize(size), m_ownColour(colour), m_grid(grid > 0)
{
}

bool CPositionTrendHelper::CopySettings(const CTrendHelper& other)
{
    const auto* graph = dynamic_cast<const CPositionTrendHelper*>(&other);
    if (!graph)
        return false;
    m_ownSize = graph->m_ownSize;
    m_ownColour = graph->m_ownColour;
    m_grid = graph->m_grid;
    return true;
}

// Both ends are included: 3 to 5 writes records 4, 5 and 6, and epochs without a record are
// skipped. Only the records change; neither m_values nor the mark is touched, so the new position
// shows once the epochs are read again.
void CPositionTrendHelper::SetPosition(int value, int first, int last)
{
    for (int epoch = first; epoch <= last; ++epoch)
        if (const ComPtr<IQvSummaryRecord> record = SummaryRecordAt(m_summaries.Get(), epoch + 1))
            record->SetField(kPositionField, static_cast<std::int16_t>(value));
}

// --- The EEG spectrum ---

CSpectrumTrendHelper::CSpectrumTrendHelper(ComPtr<IQvStudyList> summaries, float size, int epochLength)
    : CTrendHelper(TREND_KIND_SPECTRUM, size), m_summaries(std::move(summaries)), m_epochLength(epochLength)
{
}

// `item` is the record number, counted from 1. Reading stops at the first field that fails, and
// the whole row is then set to 0.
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
    // Reads from `first` to the last record: with 10 records and first = 7, count is 3 and items
    // 8, 9 and 10 are read.
    const int count = SummaryCount(m_summaries.Get()) - std::max(first, 0);
    if (count <= 0)
        return 0;
    rows->assign(static_cast<std::size_t>(count) * kRowValues, 0.0f);
    for (int i = 0; i < count; ++i)
    {
        // The result is not needed: an unreadable record leaves a row of zeros, so row i still
        // belongs to epoch first + i.
        ReadRow(std::max(first, 0) + i + 1, rows->data() + static_cast<std::size_t>(i) * kRowValues);
    }
    return count;
}

int CSpectrumTrendHelper::GetNewValues(int, const float** values, int*)
{
    // SetLatestEpoch opens this gate. With the latest epoch at 7, a mark of 7 lets the read go
    // ahead and a mark of 8 does not. Once open, the read runs to the last record, whatever upTo
    // says.
    if (m_latestEpoch - m_nextEpoch + 1 <= 0)
        return 0;
    const int rows = ReadRows(m_nextEpoch, &m_values);
    if (rows == 0)
        return 0;
    *values = m_values.data();
    // The mark counts rows, while the return value counts single floats.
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
    // Unlike in CSummaryTrendHelper, an earlier window does not move the mark back.
    m_nextEpoch = std::max(m_nextEpoch, first + rows);
    return rows * kRowValues;
}

// Keeps its own buffer and mark, m_allRows and m_nextRow, so requests and direct reads do not
// disturb each other. A failed Count returns false with nothing posted, while missing summaries
// post an empty result.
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
        // Held to the records that exist: 12 wanted of 10 gives 10 rows, and a negative time gives
        // none.
        rows = std::clamp(wanted, 0, rowCount);
        data = rows > 0 ? m_allRows.data() : nullptr;
        m_nextRow = rows;
    }
    else if (wanted - m_nextRow > 0)
    {
        // With the mark at 10, 15 wanted and 12 records, rows is 2, the data start at row 10 and
        // the mark becomes 12. If there are now fewer records than the mark, rows is negative:
        // data stays null and the mark drops to the record count.
        rows = std::min(wanted - m_nextRow, rowCount - m_nextRow);
        if (rows > 0)
            data = m_allRows.data() + static_cast<std::size_t>(m_nextRow) * kRowValues;
        m_nextRow += rows;
    }
    // The count hangs on `data` because rows can be negative here.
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
    // Taking the larger value keeps a record for an earlier epoch from closing the gate in
    // GetNewValues again.
    m_latestEpoch = std::max(m_latestEpoch, record.m_epoch);
}

std::string CSpectrumTrendHelper::GetDisplayName() const
{
    return TrendKindName(TREND_KIND_SPECTRUM);
}
