#pragma once

#include "components/interfaces/Montage.h"
#include "components/interfaces/StudyStore.h"
#include "traces/PolyChannelTable.h"
#include "traces/PolyTraceCommonInfo.h"
#include "traces/TraceSnapshot.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CChannelList;
class CRecordingConfig;
class ClassRegistry;

// What a view of the rows (the trace-row grid) is told as the rows change under it.
class CPolyTraceRowsView
{
public:
    // Every row is gone.
    virtual void OnRowsRemoved() = 0;
    virtual void OnRowInserted(int row) = 0;
    virtual void OnRowDeleted(int row) {}
    // The row's texts may have changed.
    virtual void OnRowChanged(int row) = 0;

protected:
    ~CPolyTraceRowsView() = default;
};

// The trace rows of one pane without their grid: the records, the channel list they resolve against,
// the pane's own channel table, the modified flag, and the exchange of the rows with the montage
// server's TracePane and Trace objects. The Traces of a loaded pane that are not rows (derived-channel
// definitions and whatever follows the first of them) are kept and written back after the rows.
class CPolyTraceRows
{
public:
    // Montage objects are created from `registry`.
    explicit CPolyTraceRows(const ClassRegistry& registry);
    CPolyTraceRows(const CPolyTraceRows&) = delete;
    CPolyTraceRows& operator=(const CPolyTraceRows&) = delete;

    void SetView(CPolyTraceRowsView* view) { m_view = view; }
    // The list handed to the records this object creates; not owned.
    void SetChannelList(CChannelList* channelList) { m_channelList = channelList; }
    CChannelList* GetChannelList() const { return m_channelList; }
    const CPolyChannelTable& GetChannelTable() const { return m_channelTable; }

    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    // Null outside 0 .. count - 1.
    CPolyTraceCommonInfo* GetRow(int row) const;
    void AppendRow(std::unique_ptr<CPolyTraceCommonInfo> record);
    // Inserts at row 0 .. count (appends at count); other rows are refused. True when inserted.
    bool InsertRow(int row, std::unique_ptr<CPolyTraceCommonInfo> record);
    // Deletes a row inside 0 .. count - 1; false for any other.
    bool DeleteRow(int row);
    // Takes the record out at `from` and puts it at `to` of the shortened list; false unless both rows
    // lie inside the list and differ.
    bool MoveRow(int from, int to);
    bool IsModified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }
    // Deletes every record; the view hears of it only when asked and there were rows. The modified flag
    // stays.
    void DeleteAllRows(bool removeGridRows);
    // Deletes every row and clears the modified flag.
    void ClearRows();

    // Writes a valid row into the Trace; false for a missing or invalid row and on any montage error.
    bool SaveRowToTrace(int row, IQvTrace* trace, bool gridByDivisions);
    // As SaveRowToTrace, the row written as the input at position `input` of the channel table and without
    // its label; false also for a position outside the table.
    bool SaveRowToTraceAt(int row, int input, IQvTrace* trace, bool gridByDivisions);
    // Takes the Trace's settings into a valid row; false for a missing or invalid row. A montage error
    // raises ComError.
    bool ApplyTraceToRow(int row, IQvTrace* trace, bool gridByDivisions);
    // A new TracePane holding every row, valid or not, then the kept Traces; clears the modified flag.
    // Null, with the flag unchanged, on any montage error.
    ComPtr<IQvTracePane> SaveRowsToTracePane(bool gridByDivisions);
    // Replaces the rows by the Traces before the first derived-channel definition and enters the
    // definitions into the channel table. A montage error raises ComError and leaves the rows read so far
    // and the modified flag as they are.
    void LoadRowsFromTraces(IQvCollection* traces, bool gridByDivisions);
    // As LoadRowsFromTraces, swallowing every error.
    void LoadFromTracePane(IQvCollection* traces, bool gridByDivisions);
    // Refills the channel table from the snapshot and tells the view of every row that resolves anew.
    void FillChannelTable(const CRecordingConfig* config);
    // Refills the channel table from a study's channels, named data types looked up in `dataTypes` (may be
    // null), and tells the view of every row that resolves anew. A failing call raises ComError.
    void FillChannelTableFromCollections(IQvChannelList* channels, IQvStudyList* dataTypes);

    // The derived-channel definitions of the last load, in order.
    const std::vector<std::string>& GetDerivedNames() const { return m_derivedNames; }
    const std::vector<std::string>& GetDerivedFormulas() const { return m_derivedFormulas; }
    bool IsDerivedTraceName(std::string_view name) const;

private:
    void AddDerivedEntries();
    void ResolveRows();

    const ClassRegistry& m_registry;
    CPolyTraceRowsView* m_view = nullptr;
    CChannelList* m_channelList = nullptr;
    CPolyChannelTable m_channelTable;
    std::vector<std::unique_ptr<CPolyTraceCommonInfo>> m_rows;
    bool m_modified = false;
    std::vector<std::string> m_derivedNames;
    std::vector<std::string> m_derivedFormulas;
    // The Traces from the first derived-channel definition on, as the last load found them.
    std::vector<STraceSnapshot> m_keptTraces;
    // Where the last load's derived entries start in the channel table; -1 when it holds none.
    int m_derivedEntriesStart = -1;
};
