/*
 * Gives the grid rows that resolve against the document's shared channel list, and carries out row
 * edits that come from outside the cells. The grid callbacks call CurrentChannelList, directly or
 * through RefreshChannelList, before they pass on to the base class, so that it works on rows
 * pointing at the current list. The edits look up or clamp the row, change the record, post a
 * notification to the parent window and mark the rows modified.
 */
#include "traces/PolygraphControl.h"

#include "grid/ALXComboBoxCtrl.h"
#include "platform/StringConv.h"
#include "recording/ChannelList.h"
#include "traces/PolyDocument.h"
#include "traces/PolyGridNotify.h"

#include <algorithm>

CPolygraphControl::CPolygraphControl(const ClassRegistry& registry, QWidget* parent)
    : CPolygraphCommonControl(registry, parent)
{
}

bool CPolygraphControl::IsGridByDivisions() const
{
    return m_document && m_document->IsGridByDivisions();
}

// Compares list pointers, so the rows are touched only when the document holds another list
// object. While the document has none, the list taken last stays in use. It is const because the
// painting callbacks need it too, hence the mutable member and the const_cast.
CChannelList* CPolygraphControl::CurrentChannelList() const
{
    std::shared_ptr<CChannelList> list = m_document ? m_document->GetChannelList(false) : nullptr;
    if (!list)
        return m_channelList.get();
    if (list != m_channelList)
    {
        // The rows must change over before m_channelList does: the assignment below may release
        // the last reference to the old list, and a row still pointing at it would dangle.
        for (int row = 0; row < m_rows.GetRowCount(); ++row)
            m_rows.GetRow(row)->SetChannelList(list.get());
        const_cast<CPolyTraceRows&>(m_rows).SetChannelList(list.get());
        m_channelList = std::move(list);
    }
    return m_channelList.get();
}

void CPolygraphControl::RefreshChannelList()
{
    CChannelList* list = CurrentChannelList();
    if (!list)
        return;
    // Hands the list over even when it is the same object as before, which CurrentChannelList does
    // not do.
    for (int row = 0; row < m_rows.GetRowCount(); ++row)
        m_rows.GetRow(row)->SetChannelList(list);
}

std::unique_ptr<CPolyTraceCommonInfo> CPolygraphControl::NewRecord()
{
    return std::make_unique<CPolyTraceCommonInfo>(CurrentChannelList());
}

void CPolygraphControl::InsertRow()
{
    RefreshChannelList();
    CPolygraphCommonControl::InsertRow();
}

void CPolygraphControl::FillInputChoices(CALXComboBoxCtrl& combo)
{
    combo.clear();
    // The document is asked directly because CurrentChannelList would fall back to the last list.
    // Without a list in the document the combo stays empty.
    const CChannelList* list =
        m_document && m_document->GetChannelList(false) ? CurrentChannelList() : nullptr;
    if (!list)
        return;
    // Value 0 is the blank choice, so a channel's value is its position plus one: the channel at
    // position 4 gets 5.
    combo.AddItem(QString(), 0);
    for (int i = 0; i < list->GetChannelCount(); ++i)
        combo.AddItem(ToQString(list->GetEntryName(i)), i + 1);
}

void CPolygraphControl::LoadCellCtrl(int column, int row, CALXCellCtrl* control)
{
    RefreshChannelList();
    CPolygraphCommonControl::LoadCellCtrl(column, row, control);
}

bool CPolygraphControl::CommitCell(int column, int row)
{
    RefreshChannelList();
    return CPolygraphCommonControl::CommitCell(column, row);
}

const SCellColours* CPolygraphControl::GetCellColours(int column, int row) const
{
    CurrentChannelList();
    return CPolygraphCommonControl::GetCellColours(column, row);
}

void CPolygraphControl::GetCellText(SGridCellText* cell, int column, int row) const
{
    CurrentChannelList();
    CPolygraphCommonControl::GetCellText(cell, column, row);
}

void CPolygraphControl::InsertChannelRow(int row, int channelId)
{
    // A row equal to the count appends. With three rows, 7 becomes 3 and -1 becomes 0, and the
    // notification carries the clamped number.
    row = std::clamp(row, 0, m_rows.GetRowCount());
    auto record = std::make_unique<CPolyTraceCommonInfo>(CurrentChannelList());
    record->SetInputById(channelId);
    InsertRecord(row, std::move(record));
    PostNotify(PGN_ROW_INSERTED, row);
    m_rows.SetModified(true);
}

// The three edits below change what the layout file will hold, so they mark the rows modified: the
// close prompt must offer to save them.
void CPolygraphControl::SetRowReference(int row, int channelId)
{
    CPolyTraceCommonInfo* record = m_rows.GetRow(row);
    if (!record)
        return;
    record->SetReferenceById(channelId);
    PostNotify(PGN_CELL_CHANGED, PolyNotifyPair(row, POLY_COLUMN_REF));
    m_rows.SetModified(true);
    InvalidateRow(row);
}

void CPolygraphControl::SetRowInput(int row, int channelId)
{
    CPolyTraceCommonInfo* record = m_rows.GetRow(row);
    if (!record)
        return;
    record->SetInputById(channelId);
    PostNotify(PGN_ROW_REBUILT, row);
    m_rows.SetModified(true);
    InvalidateRow(row);
}

void CPolygraphControl::MoveRow(int from, int to)
{
    // An open edit belongs to a row number, so it ends before the move gives that number to
    // another row.
    EndEdit(true);
    if (!m_rows.MoveRow(from, to))
        return;
    PostNotify(PGN_ROW_MOVED, PolyNotifyPair(from, to));
    m_rows.SetModified(true);
    RepaintAll();
}

void CPolygraphControl::InsertRowCopy(int row, const CPolyTraceCommonInfo& record)
{
    row = std::clamp(row, 0, m_rows.GetRowCount());
    auto copy = std::make_unique<CPolyTraceCommonInfo>(record);
    // A row of another pane may still point at a list this pane has let go.
    if (CChannelList* list = CurrentChannelList())
        copy->SetChannelList(list);
    InsertRecord(row, std::move(copy));
    PostNotify(PGN_ROW_INSERTED, row);
    m_rows.SetModified(true);
}

void CPolygraphControl::RepaintRowsUsing(const std::string& name)
{
    for (int row = 0; row < m_rows.GetRowCount(); ++row)
    {
        const CPolyTraceCommonInfo* record = m_rows.GetRow(row);
        if (record->GetInputName() == name || record->GetReferenceName() == name)
            InvalidateRow(row);
    }
}

std::vector<int> CPolygraphControl::RenameChannel(const std::string& previous, const std::string& name,
                                                  bool edited)
{
    std::vector<int> renamed;
    for (int row = 0; row < m_rows.GetRowCount(); ++row)
        if (m_rows.GetRow(row)->RenameChannel(previous, name))
        {
            renamed.push_back(row);
            InvalidateRow(row);
        }
    // A rename that touched no row, or that is not the person's edit, leaves the modified flag as
    // it was.
    if (!renamed.empty() && edited)
        m_rows.SetModified(true);
    return renamed;
}

ComPtr<IQvTracePane> CPolygraphControl::SaveToTracePane()
{
    EndEdit(true);
    RefreshChannelList();
    return m_rows.SaveRowsToTracePane(IsGridByDivisions());
}

void CPolygraphControl::LoadFromTracePane(IQvCollection* traces)
{
    EndEdit(true);
    // Called for its effect: the rows made by the load take their list from m_rows, which must
    // hold the document's current one by then.
    CurrentChannelList();
    m_rows.LoadFromTracePane(traces, IsGridByDivisions());
}
