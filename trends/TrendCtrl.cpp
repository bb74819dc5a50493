/*
 * Holds one graph record per grid row and reports what happens to the rows to the parent page.
 * m_graphs and the grid's rows run in parallel, so a method that changes the order or number of
 * graphs ends an open edit first and then updates both. An edit travels from the cell control
 * through CommitCell into the record, and from there to the page as a posted message carrying the
 * row. Menu commands change nothing here: they are posted, and the graphs change through
 * InsertGraph and DeleteGraph. Names in the Input list come from the document's channel list and
 * three fixed tables, less those that other rows already show.
 */
#include "trends/TrendCtrl.h"

#include "grid/ALXCellCtrl.h"
#include "grid/ALXComboBoxCtrl.h"
#include "grid/GridMessages.h"
#include "platform/StringConv.h"
#include "platform/com/ComError.h"
#include "recording/ChannelList.h"
#include "recording/EpochValueTable.h"
#include "res/CommandIds.h"
#include "res/FrameMessages.h"
#include "res/Menus.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "trends/TrendDocument.h"

#include <QMenu>
#include <algorithm>

namespace
{
constexpr unsigned kCellFormat = TextFormat::VCenter | TextFormat::NoPrefix;
constexpr unsigned kHeaderFormat = TextFormat::VCenter | TextFormat::SingleLine | TextFormat::EndEllipsis;
constexpr unsigned kInputStyle = kChildWindowStyle | 0x00200000 | 0x3; // WS_VSCROLL, CBS_DROPDOWNLIST
constexpr unsigned kSizeStyle = kChildWindowStyle | 0x80;              // ES_AUTOHSCROLL

// A channel the Input list offers: one sampled at up to 128 per second that becomes a line or step graph.
// User inputs are not channels.
bool IsOfferedChannel(const SChannelListEntry& entry)
{
    // Just the low byte is compared with 1 and 2, so higher bits do not keep such a channel out:
    // 0x0101 counts as 1. The flag is tested on the unmasked value and admits a channel of another
    // type, though the sample rate limits still apply to it.
    const int type = entry.m_type & 0xFF;
    return !entry.m_userInput && entry.m_sampleRate > 0 && entry.m_sampleRate <= 128 &&
           (type == 1 || type == 2 || (entry.m_type & kTrendLineChannelFlag) != 0);
}
} // namespace

const std::array<unsigned, 9> TrendNamedGraphList = {
    IDS_TREND_HYPNOGRAM,       IDS_TREND_EEG_SPECTRUM,     IDS_TREND_AVG_EMG,
    IDS_TREND_STAGE_LIGHT,     IDS_TREND_POSITION_SUMMARY, IDS_TREND_REM,
    IDS_TREND_ALPHA_OCCIPITAL, IDS_TREND_DELTA_FRONTAL,    IDS_TREND_AVG_CPAP};

CTrendCtrl::CTrendCtrl(QWidget* parent) : CALXGridCtrl(parent)
{
    setObjectName(QStringLiteral("trendGraphGrid"));
    SetupColumns();
    SetRowCount(0, false);
    // A choice in the Input list is committed at once.
    OnMessage(WM_CELLCTRL_SELCHANGE,
              [this](Message&) -> LRESULT
              {
                  EndEdit(false);
                  return 0;
              });
    m_menuRunner = [](QMenu& menu, QPoint screenPoint) { return menu.exec(screenPoint); };
}

CTrendCtrl::~CTrendCtrl()
{
    // While this body runs, virtual calls still reach this class's overrides and m_graphs still
    // exists. Neither holds once the base destructor has begun.
    PrepareDestroy();
}

// The ids set here are what LoadCellCtrl, CommitCell and GetCellText compare with to tell the two
// columns apart; the index that AppendColumn returns serves only to attach the cell control.
void CTrendCtrl::SetupColumns()
{
    const int input = AppendColumn(150, ToQString(LoadString(IDS_TREND_COLUMN_INPUT)), kCellFormat,
                                   kHeaderFormat, 0, 0, kInputColumnId);
    SetColumnCtrl(input, CellCtrlKind::ComboBox, kInputStyle, kInputColumnId);
    const int size = AppendColumn(60, ToQString(LoadString(IDS_TREND_COLUMN_SIZE)), kCellFormat,
                                  kHeaderFormat, 0, 0, kSizeColumnId);
    SetColumnCtrl(size, CellCtrlKind::Edit, kSizeStyle, kSizeColumnId);
}

// The message is posted, so the page handles it after the calling method has gone on. The row is
// the one valid at posting time, and a later insertion or deletion can shift it.
void CTrendCtrl::PostNotify(int code, int row)
{
    PostToParent(WM_TRENDGRID_NOTIFY, static_cast<WPARAM>(code), row);
}

CPolyTrendInfo* CTrendCtrl::GetGraph(int row) const
{
    // The range test runs on the signed value, before the cast: -1 as a size_t would be a huge
    // index. Callers use the null answer as their test for whether a row holds a graph.
    return row >= 0 && row < GetGraphCount() ? m_graphs[static_cast<std::size_t>(row)].get() : nullptr;
}

bool CTrendCtrl::IsNameInUse(const std::string& name) const
{
    return std::any_of(m_graphs.begin(), m_graphs.end(),
                       [&](const std::unique_ptr<CPolyTrendInfo>& graph)
                       { return graph->GetName() == name; });
}

void CTrendCtrl::RefreshChannelList()
{
    if (!m_document)
        return;
    // The graphs share one list object, so their names resolve against the same state of the
    // channels. When the document has no list, the graphs keep the one they hold.
    if (std::shared_ptr<CChannelList> list = m_document->GetChannelList(false))
        for (const std::unique_ptr<CPolyTrendInfo>& graph : m_graphs)
            graph->SetChannelList(list);
}

void CTrendCtrl::ClearGraphs()
{
    // An edit open on a row that goes is dropped with it.
    if (CALXCellCtrl* control = GetCurrentCellCtrl())
        control->SetModify(false);
    EndEdit(true);
    m_graphs.clear();
    // The grid's own row count is needed here, because m_graphs is already empty and
    // GetGraphCount() would answer 0.
    DeleteRows(0, CALXGrid::GetRowCount());
}

void CTrendCtrl::Reset()
{
    ClearGraphs();
    InvalidateAll();
    // Cleared last, because an edit committed during the clearing would set the flag again.
    m_bModified = false;
}

void CTrendCtrl::LoadGraphs(const XmlNode& graphs)
{
    ClearGraphs();
    // Fetched once, so that the loaded graphs share one list.
    const std::shared_ptr<CChannelList> list = m_document ? m_document->GetChannelList(false) : nullptr;
    try
    {
        if (!graphs.IsNull())
        {
            m_bModified = false;
            // Children with other names are skipped. The record id counter carries on from earlier
            // loads and insertions, so the id of a graph that is gone is not given to a new one.
            for (const XmlNode& child : graphs.ChildElements())
                if (child.Name() == "GRAPH")
                    m_graphs.push_back(std::make_unique<CPolyTrendInfo>(child, list, m_nNextRecordId++));
        }
    }
    catch (const ComError&)
    {
        // A failure part way also drops the graphs read before it, and the method leaves without
        // posting a selection.
        ClearGraphs();
        return;
    }
    // The records are in place before the rows appear, so GetCellText finds a graph for each new
    // row.
    SetRowCount(GetGraphCount(), true);
    RecalcLayout();
    InvalidateAll();
    // The first graph is current after a load that found the current row gone.
    if (GetGraphCount() > 0 && !GetGraph(GetCurrentDataRow()))
    {
        // Set before the cell moves: OnCurrentCellChanged then sees the row it already knows and
        // posts nothing, which leaves the single post at the end. A current column of -1 becomes
        // column 0.
        m_nSelectedRow = 0;
        SetCurrentDataCell(std::max(GetCurrentDataColumn(), 0), 0);
    }
    m_nSelectedRow = GetCurrentDataRow();
    // Posted even if the row number is the same as before, because another graph now stands behind
    // it.
    PostNotify(TGN_GRAPH_SELECTED, m_nSelectedRow);
}

void CTrendCtrl::SaveGraphs(XmlDocument& document, XmlNode graphs) const
{
    for (const std::unique_ptr<CPolyTrendInfo>& graph : m_graphs)
        graph->SaveToXml(document, graphs.AppendElement("GRAPH"));
}

int CTrendCtrl::InsertGraph(int row)
{
    // An open edit belongs to the row it was started on: commit it before the rows shift.
    EndEdit(true);
    // With 3 graphs, row 7 becomes 3 and the graph is appended; row -1 becomes 0.
    row = std::clamp(row, 0, GetGraphCount());
    std::shared_ptr<CChannelList> list = m_document ? m_document->GetChannelList(false) : nullptr;
    m_graphs.insert(m_graphs.begin() + row,
                    std::make_unique<CPolyTrendInfo>(std::move(list), m_nNextRecordId++));
    // The record goes in before the grid row, so that the row has its own graph as soon as the
    // grid asks for text. The other way round, it would briefly show its neighbour's.
    InsertRows(row, 1);
    InvalidateRow(row);
    // A new graph is a blank one in the file: the layout changed.
    m_bModified = true;
    return row;
}

bool CTrendCtrl::DeleteGraph(int row)
{
    // Checked before the edit is ended, so a call with a bad row leaves an open edit alone.
    if (!GetGraph(row))
        return false;
    EndEdit(true);
    m_graphs.erase(m_graphs.begin() + row);
    DeleteRows(row, 1);
    m_bModified = true;
    return true;
}

void CTrendCtrl::MoveGraph(int from, int to)
{
    if (!GetGraph(from) || !GetGraph(to) || from == to)
        return;
    EndEdit(true);
    std::unique_ptr<CPolyTrendInfo> graph = std::move(m_graphs[static_cast<std::size_t>(from)]);
    m_graphs.erase(m_graphs.begin() + from);
    // `to` is the position the graph has afterwards, and it needs no adjustment after the erase:
    // moving 0 to 2 in A B C leaves B C, and inserting at 2 gives B C A. The number of rows stays
    // the same, so the grid only has to repaint.
    m_graphs.insert(m_graphs.begin() + to, std::move(graph));
    InvalidateAll();
    m_bModified = true;
}

void CTrendCtrl::SetGraphSizes(const float* sizes)
{
    if (!sizes)
        return;
    bool changed = false;
    // The row is tested before sizes[row] is read. An array shorter than the number of graphs must
    // therefore end in a negative value: {2, 1, -1} with four graphs sets the first two and leaves
    // the others.
    for (int row = 0; row < GetGraphCount() && sizes[row] >= 0; ++row)
    {
        CPolyTrendInfo& graph = *m_graphs[static_cast<std::size_t>(row)];
        // Compared before SetSize overwrites the old height. Reported heights that equal the
        // stored ones leave the layout unmodified.
        changed = changed || graph.GetSize() != sizes[row];
        graph.SetSize(sizes[row]);
    }
    InvalidateAll();
    if (changed)
        m_bModified = true;
}

void CTrendCtrl::ApplyPropertyChange(const STrendProperty& property)
{
    for (int row = 0; row < GetGraphCount(); ++row)
    {
        CPolyTrendInfo& graph = *m_graphs[static_cast<std::size_t>(row)];
        // The first graph that owns the property takes it and the search ends; a property that no
        // graph owns is ignored without a message.
        if (!graph.OwnsProperty(property.m_data))
            continue;
        graph.ApplyProperty(property);
        PostNotify(TGN_GRAPH_CHANGED, row);
        return;
    }
}

// Builds the list in a fixed order: channels, named graphs, events, epoch values. The position in
// the result becomes the combo index, so the order matters to FillInputList.
std::vector<std::string> CTrendCtrl::InputCandidates(int row)
{
    RefreshChannelList();
    std::vector<std::string> candidates;
    const CPolyTrendInfo* record = GetGraph(row);
    if (!record)
        return candidates;
    const std::string current = record->GetName();
    const auto offer = [&](std::string name)
    {
        // No two rows show the same source.
        if (name == current || !IsNameInUse(name))
            candidates.push_back(std::move(name));
    };
    if (const std::shared_ptr<CChannelList> list = m_document ? m_document->GetChannelList(false) : nullptr)
        for (int i = 0; i < list->GetChannelCount(); ++i)
            if (const SChannelListEntry* entry = list->GetChannel(i); entry && IsOfferedChannel(*entry))
                offer(entry->m_name);
    for (unsigned id : TrendNamedGraphList)
        offer(LoadString(id));
    for (const STrendEventRow& event : TrendEventTable)
        offer(LoadString(event.m_nameId));
    // Table rows marked m_familyOnly need an ORYX device; the rest are offered without one, even
    // when there is no document.
    const bool oryx = m_document && m_document->IsOryxDevice();
    for (const SEpochValueRow& value : EpochValueTable)
        if (!value.m_familyOnly || oryx)
            offer(std::string(value.m_name));
    return candidates;
}

// Fills the combo box and stores in the record which entry is its present source, or -1 when its
// name is not among the candidates. The row must hold a graph, which LoadCellCtrl has checked.
void CTrendCtrl::FillInputList(CALXComboBoxCtrl& combo, int row)
{
    CPolyTrendInfo* record = GetGraph(row);
    const std::vector<std::string> candidates = InputCandidates(row);
    combo.clear();
    int selection = -1;
    for (std::size_t i = 0; i < candidates.size(); ++i)
    {
        combo.AddItem(ToQString(candidates[i]), static_cast<int>(i));
        if (candidates[i] == record->GetName())
            selection = static_cast<int>(i);
    }
    record->SetComboIndex(selection);
}

void CTrendCtrl::LoadCellCtrl(int column, int row, CALXCellCtrl* control)
{
    auto* combo = dynamic_cast<CALXComboBoxCtrl*>(control);
    const CPolyTrendInfo* record = GetGraph(row);
    if (!combo || !record || GetColumnCtrlId(column, row) != kInputColumnId)
    {
        CALXGridCtrl::LoadCellCtrl(column, row, control);
        return;
    }
    // The entries and the record's combo index have to be up to date before the base class loads
    // the control, because GetCellText hands out that index with the text.
    FillInputList(*combo, row);
    CALXGridCtrl::LoadCellCtrl(column, row, control);
    // A row without a source shows no entry, so that choosing the first one is a change too.
    if (record->GetComboIndex() < 0)
        combo->SelectNone();
}

bool CTrendCtrl::CommitCell(int column, int row)
{
    RefreshChannelList();
    CALXCellCtrl* control = GetCellCtrl(column, row);
    CPolyTrendInfo* record = GetGraph(row);
    const bool input = GetColumnCtrlId(column, row) == kInputColumnId;
    if (control && record)
    {
        const std::string text = FromQString(control->GetValue().m_text);
        // Set on each commit that has a control and a record, even if the text is the same as
        // before.
        m_bModified = true;
        if (input)
            record->SetInput(text);
        else
            record->SetSizeText(text);
        InvalidateRow(row);
    }
    // A new input posts TGN_GRAPH_SELECTED and then TGN_GRAPH_CHANGED; a new size posts only the
    // second.
    if (input)
        PostNotify(TGN_GRAPH_SELECTED, row);
    PostNotify(TGN_GRAPH_CHANGED, row);
    return true;
}

void CTrendCtrl::OnCurrentCellChanged(int column, int row)
{
    // Moving between the two columns of one row is no new selection.
    if (row == m_nSelectedRow)
        return;
    m_nSelectedRow = row;
    PostNotify(TGN_GRAPH_SELECTED, row);
}

void CTrendCtrl::GetCellText(SGridCellText* cell, int column, int row) const
{
    if (!cell)
        return;
    *cell = SGridCellText{};
    const CPolyTrendInfo* record = GetGraph(row);
    // A row without a graph keeps the cleared cell and so shows blank.
    if (!record)
        return;
    if (GetColumnCtrlId(column, row) == kInputColumnId)
        *cell = SGridCellText{ToQString(record->GetName()), record->GetComboIndex()};
    else
        cell->m_text = ToQString(record->GetSizeText());
}

void CTrendCtrl::OnContextMenu(QPoint clientPoint, QPoint screenPoint)
{
    const int row = DataRowAt(clientPoint);
    if (row < 0)
        return;
    // A click below the rows is held to one past the last graph. With 3 graphs that is row 3:
    // Insert appends there, and Delete is disabled because GetGraph(3) is null.
    m_nMenuRow = std::min(row, GetGraphCount());
    const std::vector<MenuItem>& popups = LoadMenuResource(IDR_TREND_GRAPH_MENU);
    if (popups.empty())
        return;
    QMenu menu(this);
    for (const MenuItem& item : popups.front().items)
    {
        QAction* action = menu.addAction(QString::fromStdString(item.text));
        action->setData(item.command);
        if (item.command == ID_DELETE_TREND_GRAPH)
            action->setEnabled(GetGraph(m_nMenuRow) != nullptr);
    }
    // A runner set from outside may answer a disabled action, so the state is checked again here.
    if (QAction* chosen = m_menuRunner(menu, screenPoint); chosen && chosen->isEnabled())
        OnMenuCommand(chosen->data().toUInt());
}

// Acts on m_nMenuRow, which OnContextMenu sets. The method is public and can be called without the
// menu, so Delete tests the row once more.
void CTrendCtrl::OnMenuCommand(unsigned command)
{
    if (command == ID_INSERT_TREND_GRAPH)
        PostNotify(TGN_INSERT_GRAPH, m_nMenuRow);
    else if (command == ID_DELETE_TREND_GRAPH && GetGraph(m_nMenuRow))
        PostNotify(TGN_DELETE_GRAPH, m_nMenuRow);
}
