/*
 * Holds a pane's trace rows as owned records and moves them to and from montage Trace objects.
 * Inserting and deleting change the vector first and then tell the view, if one is set, so the
 * view can already look up the new state. Loading splits a pane's Traces at the first derived one:
 * those before it become rows, the rest become snapshots that saving writes back after the rows.
 * Derived definitions are also appended to the channel table, and refilling that table makes the
 * rows resolve their indices again. The modified flag is only cleared here; callers that edit rows
 * set it through SetModified.
 */
#include "traces/PolyTraceRows.h"

#include "platform/com/ClassRegistry.h"
#include "recording/LDRFormulaParser.h"

#include <algorithm>

namespace
{
// Derived channels are entered under this data type, whatever type their operand has.
constexpr char kDerivedDataType[] = "EEG";

template <class I> ComPtr<I> Create(const ClassRegistry& registry, const char* progId)
{
    ComPtr<I> object;
    ThrowIfFailed(registry.CreateInstance(progId, &object));
    // A call can succeed and still hand back no object; raising E_POINTER here lets callers use
    // the result untested.
    ThrowIfFailed(object ? S_OK : E_POINTER);
    return object;
}

// Positions count from 1, as the loops below pass them. An item that is not a Trace raises
// E_NOINTERFACE, so the result is never null.
ComPtr<IQvTrace> TraceAt(IQvCollection* traces, std::int32_t position)
{
    ComPtr<IUnknown> item;
    ThrowIfFailed(traces->Item(position, item.Put()));
    ComPtr<IQvTrace> trace = QueryAs<IQvTrace>(item.Get());
    ThrowIfFailed(trace ? S_OK : E_NOINTERFACE);
    return trace;
}

// The name of a formula's first operand; a formula that does not parse gives what parsed before the
// fault, so one bad definition does not cost the pane its rows.
std::string FirstOperand(const std::string& formula)
{
    // Declared outside the try block so that its operands can still be read after a parse error.
    CLDRFormulaParser parser;
    try
    {
        parser.Parse(formula);
    }
    catch (const CLDRFormulaError&)
    {
    }
    return parser.GetOperand(0);
}
} // namespace

CPolyTraceRows::CPolyTraceRows(const ClassRegistry& registry) : m_registry(registry)
{
}

// DeleteRow, MoveRow and the single-row transfers use this as their range test, so a null result
// stands for "no such row" throughout.
CPolyTraceCommonInfo* CPolyTraceRows::GetRow(int row) const
{
    return row >= 0 && row < GetRowCount() ? m_rows[static_cast<std::size_t>(row)].get() : nullptr;
}

// Takes the record unchecked, unlike InsertRow: it must not be null, because ResolveRows and
// SaveRowsToTracePane dereference each record.
void CPolyTraceRows::AppendRow(std::unique_ptr<CPolyTraceCommonInfo> record)
{
    m_rows.push_back(std::move(record));
    if (m_view)
        m_view->OnRowInserted(GetRowCount() - 1);
}

bool CPolyTraceRows::InsertRow(int row, std::unique_ptr<CPolyTraceCommonInfo> record)
{
    // A row equal to the count is allowed because begin() + count is end(), a valid place to
    // insert.
    if (row < 0 || row > GetRowCount() || !record)
        return false;
    m_rows.insert(m_rows.begin() + row, std::move(record));
    if (m_view)
        m_view->OnRowInserted(row);
    return true;
}

bool CPolyTraceRows::DeleteRow(int row)
{
    if (!GetRow(row))
        return false;
    m_rows.erase(m_rows.begin() + row);
    if (m_view)
        m_view->OnRowDeleted(row);
    return true;
}

// Since `to` counts in the list without the record, it is also the record's final position: in A,
// B, C a move from 0 to 2 leaves B, C, then inserts at 2 and gives B, C, A. A move from 2 to 0
// gives C, A, B. The view is not told of a move.
bool CPolyTraceRows::MoveRow(int from, int to)
{
    if (!GetRow(from) || !GetRow(to) || from == to)
        return false;
    std::unique_ptr<CPolyTraceCommonInfo> record = std::move(m_rows[static_cast<std::size_t>(from)]);
    m_rows.erase(m_rows.begin() + from);
    m_rows.insert(m_rows.begin() + to, std::move(record));
    return true;
}

void CPolyTraceRows::DeleteAllRows(bool removeGridRows)
{
    // Must be read before the clear, which would make the list look empty in any case.
    const bool hadRows = !m_rows.empty();
    m_rows.clear();
    if (removeGridRows && hadRows && m_view)
        m_view->OnRowsRemoved();
}

void CPolyTraceRows::ClearRows()
{
    DeleteAllRows(true);
    m_modified = false;
}

bool CPolyTraceRows::SaveRowToTrace(int row, IQvTrace* trace, bool gridByDivisions)
{
    const CPolyTraceCommonInfo* record = GetRow(row);
    if (!record || !record->IsValid())
        return false;
    try
    {
        record->SaveToTrace(gridByDivisions, trace);
    }
    catch (const ComError&)
    {
        return false;
    }
    return true;
}

bool CPolyTraceRows::SaveRowToTraceAt(int row, int input, IQvTrace* trace, bool gridByDivisions)
{
    const CPolyTraceCommonInfo* record = GetRow(row);
    // The input is tested against the table before GetName is asked for it below.
    if (!record || !record->IsValid() || input < 0 || input >= m_channelTable.GetCount())
        return false;
    try
    {
        record->SaveToTraceAs(m_channelTable.GetName(input), gridByDivisions, trace);
    }
    catch (const ComError&)
    {
        return false;
    }
    return true;
}

// There is no catch here: if the load raises ComError, the view is not told, and the caller has to
// deal with a row that may be partly changed.
bool CPolyTraceRows::ApplyTraceToRow(int row, IQvTrace* trace, bool gridByDivisions)
{
    CPolyTraceCommonInfo* record = GetRow(row);
    if (!record || !record->IsValid())
        return false;
    record->LoadFromTrace(gridByDivisions, trace);
    if (m_view)
        m_view->OnRowChanged(row);
    return true;
}

// Works on a new pane throughout, so a failure halfway only drops that object and leaves the rows
// and snapshots as they were.
ComPtr<IQvTracePane> CPolyTraceRows::SaveRowsToTracePane(bool gridByDivisions)
{
    try
    {
        ComPtr<IQvTracePane> pane = Create<IQvTracePane>(m_registry, kTracePaneProgId);
        ComPtr<IQvCollection> traces;
        ThrowIfFailed(pane->GetTraces(traces.Put()));
        ThrowIfFailed(traces ? S_OK : E_POINTER);
        for (const auto& record : m_rows)
        {
            const ComPtr<IQvTrace> trace = Create<IQvTrace>(m_registry, kTraceProgId);
            record->SaveToTrace(gridByDivisions, trace.Get());
            ThrowIfFailed(traces->Add(trace.Get()));
        }
        // The kept Traces must follow the rows: they begin with the first derived definition,
        // which is where LoadRowsFromTraces stops reading rows.
        for (const STraceSnapshot& kept : m_keptTraces)
        {
            const ComPtr<IQvTrace> trace = Create<IQvTrace>(m_registry, kTraceProgId);
            WriteTraceSnapshot(kept, trace.Get());
            ThrowIfFailed(traces->Add(trace.Get()));
        }
        // Cleared only after the last Add has succeeded, so a failed save still counts as unsaved.
        m_modified = false;
        return pane;
    }
    catch (const ComError&)
    {
        return nullptr;
    }
}

// Reads the collection in three passes: derived definitions, rows, then snapshots. With five
// Traces of which 3 and 5 are derived, the names come from 3 and 5, the rows from 1 and 2, and the
// snapshots from 3, 4 and 5. The old rows go first, so a null collection or an early error leaves
// the pane without rows.
void CPolyTraceRows::LoadRowsFromTraces(IQvCollection* traces, bool gridByDivisions)
{
    DeleteAllRows(true);
    m_derivedNames.clear();
    m_derivedFormulas.clear();
    m_keptTraces.clear();
    if (!traces)
        return;

    std::int32_t count = 0;
    ThrowIfFailed(traces->Count(&count));
    // Zero can mean "none found" because positions start at 1.
    std::int32_t firstDerived = 0;
    for (std::int32_t position = 1; position <= count; ++position)
    {
        const ComPtr<IQvTrace> trace = TraceAt(traces, position);
        VARIANT_BOOL derived = VARIANT_FALSE;
        ThrowIfFailed(trace->GetIsDerived(&derived));
        if (!derived)
            continue;
        std::string label;
        std::string formula;
        ThrowIfFailed(trace->GetLabel(&label));
        ThrowIfFailed(trace->GetFormula(&formula));
        m_derivedNames.push_back(std::move(label));
        m_derivedFormulas.push_back(std::move(formula));
        if (firstDerived == 0)
            firstDerived = position;
    }
    AddDerivedEntries();

    // Without a derived Trace all of them are rows and the snapshot loop below does not run.
    const std::int32_t rowCount = firstDerived == 0 ? count : firstDerived - 1;
    for (std::int32_t position = 1; position <= rowCount; ++position)
    {
        const ComPtr<IQvTrace> trace = TraceAt(traces, position);
        AppendRow(std::make_unique<CPolyTraceCommonInfo>(gridByDivisions, trace.Get(), m_channelList));
    }
    // Read after the rows, so that a Trace that cannot be copied costs no row.
    for (std::int32_t position = rowCount + 1; position <= count; ++position)
        m_keptTraces.push_back(ReadTraceSnapshot(TraceAt(traces, position).Get()));
    m_modified = false;
}

void CPolyTraceRows::AddDerivedEntries()
{
    // A reload replaces the entries of the previous load instead of piling them up.
    if (m_derivedEntriesStart >= 0)
        m_channelTable.Truncate(m_derivedEntriesStart);
    // Taken before the entries are added, so the next load knows where to cut. With 10 inputs and
    // two definitions the start is 10, and a reload truncates back to 10 entries first.
    m_derivedEntriesStart = m_derivedNames.empty() ? -1 : m_channelTable.GetCount();
    for (std::size_t i = 0; i < m_derivedNames.size(); ++i)
    {
        // A derived channel takes its rate and range from the formula's first operand; if the
        // table lacks that operand, it gets rate 0 and range 1.0, and the negative index is passed
        // on.
        const int operand = m_channelTable.Find(FirstOperand(m_derivedFormulas[i]));
        const int rate = operand >= 0 ? m_channelTable.GetRate(operand) : 0;
        const double range = operand >= 0 ? m_channelTable.GetRange(operand) : 1.0;
        m_channelTable.Add(m_derivedNames[i], 0, rate, 0.0f, 0.0f, range, operand, kDerivedDataType);
    }
}

void CPolyTraceRows::LoadFromTracePane(IQvCollection* traces, bool gridByDivisions)
{
    try
    {
        LoadRowsFromTraces(traces, gridByDivisions);
    }
    catch (const std::exception&)
    {
        // The rows read before the failure stay.
    }
}

void CPolyTraceRows::FillChannelTable(const CRecordingConfig* config)
{
    m_channelTable.Fill(config, false);
    // The old start belongs to the previous contents. Left in place, the next load would truncate
    // the new table there: a start of 10 would cut 16 fresh inputs to 10.
    m_derivedEntriesStart = -1;
    ResolveRows();
}

// ResolveIndices stands before the view test in the condition, so the rows are resolved even when
// no view is set.
void CPolyTraceRows::ResolveRows()
{
    for (int row = 0; row < GetRowCount(); ++row)
        if (m_rows[static_cast<std::size_t>(row)]->ResolveIndices() && m_view)
            m_view->OnRowChanged(row);
}

namespace
{
// The name of the data type whose index is `index`; empty when none is.
std::string DataTypeName(IQvStudyList* dataTypes, std::int32_t index)
{
    if (!dataTypes || index < 0)
        return {};
    std::int32_t count = 0;
    ThrowIfFailed(dataTypes->Count(&count));
    // Matches the index each data type reports, not its position in the list. Entries without a
    // readable index are passed over, while a failing Item call raises.
    for (std::int32_t i = 1; i <= count; ++i)
    {
        ComPtr<IUnknown> item;
        ThrowIfFailed(dataTypes->Item(Variant(i), item.Put()));
        const ComPtr<IQvDataType> dataType = QueryAs<IQvDataType>(item.Get());
        std::int32_t id = -1;
        if (!dataType || FAILED(dataType->GetIndex(&id)) || id != index)
            continue;
        std::string name;
        ThrowIfFailed(dataType->GetName(&name));
        return name;
    }
    return {};
}
} // namespace

// The table is emptied first, so an error while reading a channel leaves it with the channels
// entered so far and the rows not resolved again. A null channel list gives an empty table.
void CPolyTraceRows::FillChannelTableFromCollections(IQvChannelList* channels, IQvStudyList* dataTypes)
{
    constexpr int kLinear = 2;
    constexpr int kLastKind = 5;
    m_channelTable.Clear();
    m_derivedEntriesStart = -1;
    std::int32_t count = 0;
    if (channels)
        ThrowIfFailed(channels->Count(&count));
    for (std::int32_t position = 1; position <= count; ++position)
    {
        ComPtr<IQvStoredChannel> channel;
        // A channel that cannot be fetched is skipped, but `position` still advances, so the
        // positions entered below may have gaps.
        if (FAILED(channels->Item(Variant(position), channel.Put())) || !channel)
            continue;
        std::string name;
        std::int32_t kind = 0;
        std::int32_t rate = 0;
        double range = 0;
        ThrowIfFailed(channel->GetName(&name));
        ThrowIfFailed(channel->GetType(&kind));
        ThrowIfFailed(channel->GetSampleRate(&rate));
        ThrowIfFailed(channel->GetRange(&range));
        // These limits stand for the kinds whose own limits are not read; only the two kinds
        // tested below replace them.
        double upper = 4.0;
        double lower = -4.0;
        if (kind == kLinear || kind == kLastKind)
        {
            ThrowIfFailed(channel->GetUpper(&upper));
            ThrowIfFailed(channel->GetLower(&lower));
        }
        std::int16_t dataType = -1;
        ThrowIfFailed(channel->GetDataTypeIndex(&dataType));
        // Kinds 0 to 5 are stored one lower, so 1 becomes 0 and 5 becomes 4, while 0 becomes -1. A
        // kind outside that range is stored unchanged.
        const int flags = kind >= 0 && kind <= kLastKind ? kind - 1 : kind;
        m_channelTable.Add(name, flags, rate, static_cast<float>(upper), static_cast<float>(lower), range,
                           position, DataTypeName(dataTypes, dataType));
    }
    ResolveRows();
}

// Compares with the labels of the last load, exactly and with case.
bool CPolyTraceRows::IsDerivedTraceName(std::string_view name) const
{
    return std::find(m_derivedNames.begin(), m_derivedNames.end(), name) != m_derivedNames.end();
}
