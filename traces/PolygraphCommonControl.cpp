/*
 * Runs an editable table of traces: the row store m_rows holds one record per trace, while the
 * grid base class draws the cells and hosts the edit controls. PolyCellText turns a record into
 * what a cell shows. An edit goes the other way: GetCellCtrl picks a control to suit the row's
 * channel type, LoadCellCtrl fills it, and CommitCell writes its value back through CommitValue.
 * Changes made by the user are then posted to the parent as PGN codes, which leaves the document
 * to the parent. The store calls the OnRow handlers so that the grid's own rows stay in step with
 * the records.
 */
#include "traces/PolygraphCommonControl.h"

#include "foundation/AppServices.h"
#include "grid/ALXColourCtrl.h"
#include "grid/ALXComboBoxCtrl.h"
#include "grid/CellCtrlTools.h"
#include "grid/GridMessages.h"
#include "platform/ModalService.h"
#include "platform/StringConv.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "res/FrameMessages.h"
#include "traces/PolyGridNotify.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <algorithm>

namespace
{
constexpr unsigned kEditStyle = kChildWindowStyle | 0x80;              // ES_AUTOHSCROLL
constexpr unsigned kComboStyle = kChildWindowStyle | 0x00200000 | 0x3; // WS_VSCROLL, CBS_DROPDOWNLIST
constexpr unsigned kCheckStyle = kChildWindowStyle | 0x8000 | 0x3;     // BS_FLAT, BS_AUTOCHECKBOX
constexpr unsigned kDisabledStyle = 0x08000000;                        // WS_DISABLED
constexpr unsigned kTextCellFormat = TextFormat::VCenter | TextFormat::NoPrefix;
constexpr unsigned kTextHeaderFormat = TextFormat::VCenter | TextFormat::SingleLine | TextFormat::EndEllipsis;
constexpr unsigned kCheckFormat = TextFormat::Center | kTextHeaderFormat;
constexpr ColourRef kErrorText = MakeColourRef(0xC4, 0x20, 0x20);

// Startup settings of one column. An entry's position in kColumns is its column index, and index
// plus kPolyFirstColumnId is its id, a sum used throughout the class; an entry moved here without
// its id would get another column's control.
struct ColumnSpec
{
    int width;
    std::uint8_t kind;
    unsigned style;
};

// In column order, ids 100 .. 117.
constexpr ColumnSpec kColumns[kPolyColumnCount] = {
    {60, CellCtrlKind::Edit, kEditStyle},                // Name
    {60, CellCtrlKind::ComboBox, kComboStyle},           // Input
    {15, CellCtrlKind::ComboBox, kComboStyle},           // -/+
    {60, CellCtrlKind::ComboBox, kComboStyle},           // Ref
    {55, CellCtrlKind::ColourButton, kChildWindowStyle}, // Colour
    {40, CellCtrlKind::Edit, kEditStyle},                // Zoom
    {40, CellCtrlKind::Edit, kEditStyle},                // Size
    {40, CellCtrlKind::Edit, kEditStyle},                // Grids
    {40, CellCtrlKind::None, kChildWindowStyle},         // Polarity: the choice control, for AC rows only
    {40, CellCtrlKind::Edit, kEditStyle},                // Upper
    {40, CellCtrlKind::Edit, kEditStyle},                // Lower
    {50, CellCtrlKind::Edit, kEditStyle},                // HP Filter
    {50, CellCtrlKind::Edit, kEditStyle},                // LP Filter
    {40, CellCtrlKind::CheckButton, kCheckStyle},        // Notch
    {40, CellCtrlKind::CheckButton, kCheckStyle},        // Clip
    {60, CellCtrlKind::CheckButton, kCheckStyle | kDisabledStyle}, // Auto Scale
    {50, CellCtrlKind::CheckButton, kCheckStyle},                  // Numeric
    {40, CellCtrlKind::CheckButton, kCheckStyle},                  // Offset
};

// Titles are consecutive string ids in column order, so Zoom, at index 5, takes
// IDS_TRACE_COLUMN_NAME + 5. Offset's title lies outside that run and has to be picked by name.
unsigned ColumnTitle(int columnId)
{
    return columnId == POLY_COLUMN_OFFSET
               ? IDS_TRACE_COLUMN_OFFSET
               : IDS_TRACE_COLUMN_NAME + static_cast<unsigned>(columnId - kPolyFirstColumnId);
}

// The value stays -1 for cells that are text alone; choice cells pass the number of the selected
// item beside the text.
SGridCellText Text(const std::string& text, int value = -1)
{
    return SGridCellText{ToQString(text), value};
}
} // namespace

// The text and value given here have to agree with the items the cell's control offers and with
// what CommitValue reads back, or an edit would open on the wrong choice.
SGridCellText PolyCellText(const CPolyTraceCommonInfo& r, int columnId)
{
    switch (columnId)
    {
    case POLY_COLUMN_NAME:
        return Text(r.GetDisplayName());
    case POLY_COLUMN_INPUT:
        // Item 0 of the input list is the blank one, so channel index 0 is shown as value 1, the
        // numbering FillInputChoices uses.
        return Text(r.GetInputName(), r.GetInputIndex() + 1);
    case POLY_COLUMN_SIGN:
        return Text(r.GetSignText(), r.GetSignSelection());
    case POLY_COLUMN_REF:
        return Text(r.GetReferenceName(), r.GetReferenceSelection());
    case POLY_COLUMN_COLOUR:
        // A colour travels in the value with no text, and CommitValue takes it from there.
        return SGridCellText{QString(), r.GetColour()};
    case POLY_COLUMN_ZOOM:
        return Text(r.GetZoomText());
    case POLY_COLUMN_SIZE:
        return Text(r.GetSizeText());
    case POLY_COLUMN_GRIDS:
        // Both forms are needed: most rows edit the grid as text, while a row of channel type 2
        // uses the on/off choice, which selects by value.
        return Text(r.GetGridText(), r.GetGridValue());
    case POLY_COLUMN_POLARITY:
        return Text(r.GetPolarityText(), r.GetPolaritySelection());
    case POLY_COLUMN_UPPER:
        return Text(r.GetUpperText());
    case POLY_COLUMN_LOWER:
        return Text(r.GetLowerText());
    case POLY_COLUMN_HIGH_PASS:
        return Text(r.GetHighPassText());
    case POLY_COLUMN_LOW_PASS:
        return Text(r.GetLowPassText());
    case POLY_COLUMN_NOTCH:
        return SGridCellText{QString(), r.GetNotch() ? 1 : 0};
    case POLY_COLUMN_CLIP:
        return SGridCellText{QString(), r.GetClip() ? 1 : 0};
    case POLY_COLUMN_AUTO_SCALE:
        return SGridCellText{QString(), r.GetAutoScale() ? 1 : 0};
    case POLY_COLUMN_NUMERIC:
        return SGridCellText{QString(), r.GetNumeric() ? 1 : 0};
    case POLY_COLUMN_OFFSET:
        return SGridCellText{QString(), r.GetOffset() ? 1 : 0};
    default:
        return SGridCellText{};
    }
}

CPolygraphCommonControl::CPolygraphCommonControl(const ClassRegistry& registry, QWidget* parent)
    : CALXGridCtrl(parent), m_rows(registry)
{
    // From here on the store reports row changes to this object, which must happen before any
    // record is inserted or the grid would have no row for it.
    m_rows.SetView(this);
    AddColumns();
    // Grids and Polarity need a different control on some rows than the one their column is set up
    // with, so these two choices are kept apart from the columns and handed out by GetCellCtrl.
    m_gridsChoice = NewChoice(kGridsChoiceId, IDS_TRACE_ON, IDS_TRACE_OFF);
    m_polarityChoice = NewChoice(kPolarityChoiceId, IDS_TRACE_POSITIVE, IDS_TRACE_NEGATIVE);
    // A choice in a combo box or a click on a check box is committed at once.
    OnMessage(WM_CELLCTRL_SELCHANGE,
              [this](Message&) -> LRESULT
              {
                  EndEdit(false);
                  return 0;
              });
    OnMessage(WM_CELLCTRL_CLICKED,
              [this](Message&) -> LRESULT
              {
                  EndEdit(false);
                  return 0;
              });
    // Held as a replaceable function so that the menu can be run in another way. QMenu::exec
    // blocks until the menu closes and returns null when nothing was chosen.
    m_menuRunner = [](QMenu& menu, QPoint screenPoint) { return menu.exec(screenPoint); };
}

// The order matters: the store outlives this body as a member, so it is detached from the view
// before the columns go and can no longer call the OnRow handlers of a grid being taken apart.
CPolygraphCommonControl::~CPolygraphCommonControl()
{
    PrepareDestroy();
    m_rows.SetView(nullptr);
    DeleteAllColumns();
    // These two were made with new in NewChoice and never assigned to a column, so they are
    // released here by hand.
    for (CALXComboBoxCtrl* choice : {m_gridsChoice, m_polarityChoice})
    {
        choice->DestroyWindow();
        delete choice;
    }
}

void CPolygraphCommonControl::AddColumns()
{
    for (int i = 0; i < kPolyColumnCount; ++i)
    {
        const int id = kPolyFirstColumnId + i;
        // Relies on the column order: Notch is id 113, and everything from there to Offset, 117,
        // is a check box. A text column added after Notch would be drawn as a button unless this
        // test changes too.
        const bool check = id >= POLY_COLUMN_NOTCH;
        const int lookType = check ? CellLook::Button : id == POLY_COLUMN_COLOUR ? CellLook::ColourSwatch : 0;
        const int column = AppendColumn(
            kColumns[i].width, ToQString(LoadString(ColumnTitle(id))), check ? kCheckFormat : kTextCellFormat,
            check ? kCheckFormat : kTextHeaderFormat, lookType, check ? CellLook::Flat : 0, id);
        // The control gets the column's id as its own, whereas the two choices made by NewChoice
        // carry ids of their own.
        SetColumnCtrl(column, kColumns[i].kind, kColumns[i].style, id);
    }
}

// Builds a two-item list whose values are 0 for the first text and 1 for the second. It starts
// disabled and hidden, because it belongs to no cell until GetCellCtrl returns it for a row of the
// right type.
CALXComboBoxCtrl* CPolygraphCommonControl::NewChoice(int id, unsigned firstText, unsigned secondText)
{
    auto* choice = new CALXComboBoxCtrl;
    choice->Create(kComboStyle, Window(), id);
    choice->AddItem(ToQString(LoadString(firstText)), 0);
    choice->AddItem(ToQString(LoadString(secondText)), 1);
    choice->SetFocusFrame(&GetColours().m_focusFrame);
    choice->SetFont(&GetGridFont(), false);
    choice->Enable(false);
    choice->Hide();
    return choice;
}

// Adds what depends only on the column, once, when the control is made. Lists that depend on the
// row or on the channel table are filled in LoadCellCtrl instead.
CALXCellCtrl* CPolygraphCommonControl::CreateCellCtrl(int column, int row, unsigned style, int id)
{
    CALXCellCtrl* control = CALXGrid::CreateCellCtrl(column, row, style, id);
    if (!control)
        return nullptr;
    if (column + kPolyFirstColumnId == POLY_COLUMN_SIGN)
    {
        // The cast holds because kColumns gives the Sign column a combo box; changing that kind
        // means changing this line.
        auto* combo = static_cast<CALXComboBoxCtrl*>(control);
        combo->AddItem(QStringLiteral("+"), 0);
        combo->AddItem(QStringLiteral("-"), 1);
    }
    else if (auto* colour = dynamic_cast<CALXColourCtrl*>(control))
    {
        // A colour picked is committed at once, like a choice in a combo box.
        QObject::connect(colour, &ColourButton::colourPicked, colour,
                         [colour] { CellCtrl::PostToGridWindow(colour, WM_CELLCTRL_SELCHANGE); });
    }
    return control;
}

// Gives the column's control when the row may use it. Otherwise it hides the control, which may
// still be showing from another row, and returns null so that the cell cannot be edited.
CALXCellCtrl* CPolygraphCommonControl::ColumnCtrlIf(int column, bool shown) const
{
    CALXCellCtrl* control = CALXGrid::GetCellCtrl(column, 0);
    if (shown)
        return control;
    if (control)
        control->Hide();
    return nullptr;
}

// Decides which cells can be edited, and with what, from the row's channel type. CommitCell asks
// again through this method, so a cell refused here is not written either. A row without a record
// gets no control.
CALXCellCtrl* CPolygraphCommonControl::GetCellCtrl(int column, int row) const
{
    const CPolyTraceCommonInfo* record = m_rows.GetRow(row);
    if (!record)
        return nullptr;
    const int type = record->GetChannelType();
    switch (column + kPolyFirstColumnId)
    {
    case POLY_COLUMN_GRIDS:
        // For type 2 the grid setting is only on or off, so the choice replaces the column's text
        // editor.
        return type == 2 ? m_gridsChoice : CALXGrid::GetCellCtrl(column, row);
    case POLY_COLUMN_POLARITY:
        // The Polarity column has no control kind of its own, so AC rows borrow the shared choice
        // and other rows get whatever the base class holds for the column.
        return record->IsAcType(type) ? m_polarityChoice : CALXGrid::GetCellCtrl(column, row);
    case POLY_COLUMN_NOTCH:
    case POLY_COLUMN_CLIP:
        return ColumnCtrlIf(column, type != 2);
    case POLY_COLUMN_AUTO_SCALE:
    case POLY_COLUMN_OFFSET:
        return ColumnCtrlIf(column, record->IsAcType(type));
    case POLY_COLUMN_NUMERIC:
        return ColumnCtrlIf(column, record->IsLinearType(type));
    default:
        return CALXGrid::GetCellCtrl(column, row);
    }
}

// The list is a blank item with value 0 followed by the channels, each with its table index plus
// one: the channel at index 4 carries 5, as PolyCellText reports it.
void CPolygraphCommonControl::FillInputChoices(CALXComboBoxCtrl& combo)
{
    combo.clear();
    combo.AddItem(QString(), 0);
    const CPolyChannelTable& table = m_rows.GetChannelTable();
    for (int i = 0; i < table.GetCount(); ++i)
        combo.AddItem(ToQString(table.GetName(i)), i + 1);
}

// Input and Ref lists are rebuilt each time an editor is loaded, since the channel table can be
// refilled and the reference choices come from the row's own record. This comes before the base
// call, which needs the items in place to select the cell's current one.
void CPolygraphCommonControl::LoadCellCtrl(int column, int row, CALXCellCtrl* control)
{
    const CPolyTraceCommonInfo* record = m_rows.GetRow(row);
    const int id = column + kPolyFirstColumnId;
    if (record && control && (id == POLY_COLUMN_INPUT || id == POLY_COLUMN_REF))
    {
        auto* combo = static_cast<CALXComboBoxCtrl*>(control);
        if (id == POLY_COLUMN_INPUT)
            FillInputChoices(*combo);
        else
        {
            combo->clear();
            for (int choice = 0; choice < record->GetReferenceChoiceCount(); ++choice)
                combo->AddItem(ToQString(record->GetReferenceChoiceText(choice)), choice);
        }
    }
    CALXGridCtrl::LoadCellCtrl(column, row, control);
}

// Writes one edited value into the record. Text columns, Input, Ref, Grids and Polarity use the
// text, while Sign, Colour and the check boxes use the number. Nothing is posted here; that is
// left to CommitCell.
void CPolygraphCommonControl::CommitValue(int columnId, CPolyTraceCommonInfo& r, const SGridCellText& value)
{
    const std::string text = FromQString(value.m_text);
    const int type = r.GetChannelType();
    // Auto Scale and Offset are stored only for an AC row whose input has a sample rate above 0.
    // With a rate of 0 the check box can still be clicked, but the record keeps its old setting.
    const bool sampled = r.IsAcType(type) && r.GetInputSampleRate() > 0;
    switch (columnId)
    {
    case POLY_COLUMN_NAME:
        r.SetLabel(text);
        break;
    case POLY_COLUMN_INPUT:
        r.SetInputName(text);
        r.SetLabel("");
        break;
    case POLY_COLUMN_SIGN:
        r.SetSignSelection(value.m_value);
        break;
    case POLY_COLUMN_REF:
        r.SetReferenceName(text);
        r.SetLabel("");
        break;
    case POLY_COLUMN_COLOUR:
        r.SetColour(value.m_value);
        break;
    case POLY_COLUMN_ZOOM:
        r.SetZoomText(text);
        break;
    case POLY_COLUMN_SIZE:
        r.SetSizeText(text);
        break;
    case POLY_COLUMN_GRIDS:
        r.SetGridText(text);
        break;
    case POLY_COLUMN_POLARITY:
        r.SetPolarityText(text);
        break;
    case POLY_COLUMN_UPPER:
        r.SetUpperText(text);
        break;
    case POLY_COLUMN_LOWER:
        r.SetLowerText(text);
        break;
    case POLY_COLUMN_HIGH_PASS:
        r.SetHighPassText(text);
        break;
    case POLY_COLUMN_LOW_PASS:
        r.SetLowPassText(text);
        break;
    case POLY_COLUMN_NOTCH:
        // Only the value 1 counts as ticked; another value switches the setting off.
        r.SetNotch(value.m_value == 1);
        break;
    case POLY_COLUMN_CLIP:
        r.SetClip(value.m_value == 1);
        break;
    case POLY_COLUMN_AUTO_SCALE:
        if (sampled)
            r.SetAutoScale(value.m_value == 1);
        break;
    case POLY_COLUMN_NUMERIC:
        if (r.IsLinearType(type))
            r.SetNumeric(value.m_value == 1);
        break;
    case POLY_COLUMN_OFFSET:
        if (sampled)
            r.SetOffset(value.m_value == 1);
        break;
    default:
        break;
    }
}

// A cell with no control or no record has nothing to store and still returns true, so closing the
// edit is never refused.
bool CPolygraphCommonControl::CommitCell(int column, int row)
{
    CALXCellCtrl* control = GetCellCtrl(column, row);
    CPolyTraceCommonInfo* record = m_rows.GetRow(row);
    if (!control || !record)
        return true;
    const SGridCellText value = control->GetValue();
    m_rows.SetModified(true);
    const int id = column + kPolyFirstColumnId;
    CommitValue(id, *record, value);
    // A new input can alter the whole row, so it is reported by row number alone and the parent
    // goes on to look for filters to adopt. Other edits pack row and column id together, because
    // the parent may copy just that column to rows of the same data type.
    if (id == POLY_COLUMN_INPUT)
        PostNotify(PGN_ROW_REBUILT, row);
    else
        PostNotify(PGN_CELL_CHANGED, PolyNotifyPair(row, id));
    // Every cell of the row may read differently now (name, ranges, the choices of the row's type).
    InvalidateRow(row);
    return true;
}

// An invalid record turns its whole row red, while a reference that is named but not found among
// the choices turns only the Ref cell red. The pointer returned refers to a shared member that the
// next such call overwrites, so it is for immediate use.
const SCellColours* CPolygraphCommonControl::GetCellColours(int column, int row) const
{
    const CPolyTraceCommonInfo* record = m_rows.GetRow(row);
    const bool badReference = record && column + kPolyFirstColumnId == POLY_COLUMN_REF &&
                              !record->GetReferenceName().empty() && record->GetReferenceSelection() < 1;
    if (record && (!record->IsValid() || badReference))
    {
        // Copied afresh on each call so that the error set follows any change to the grid's normal
        // colours; only the two text colours differ.
        m_errorColours = GetColours();
        m_errorColours.m_cellText = kErrorText;
        m_errorColours.m_currentText = kErrorText;
        return &m_errorColours;
    }
    return CALXGridCtrl::GetCellColours(column, row);
}

void CPolygraphCommonControl::GetCellText(SGridCellText* cell, int column, int row) const
{
    if (!cell)
        return;
    // The grid may ask about a row that has no record, and such a cell is left blank.
    const CPolyTraceCommonInfo* record = m_rows.GetRow(row);
    *cell = record ? PolyCellText(*record, column + kPolyFirstColumnId) : SGridCellText{};
}

std::unique_ptr<CPolyTraceCommonInfo> CPolygraphCommonControl::NewRecord()
{
    return std::make_unique<CPolyTraceCommonInfo>(m_rows.GetChannelList());
}

// The data has to be plain numbers, a row or a packed pair, since the message carries nothing else
// and the parent looks the record up itself.
void CPolygraphCommonControl::PostNotify(int code, std::intptr_t data)
{
    PostToParent(WM_TRACEGRID_NOTIFY, static_cast<WPARAM>(code), data);
}

void CPolygraphCommonControl::InsertRecord(int row, std::unique_ptr<CPolyTraceCommonInfo> record)
{
    // An open edit belongs to the row it was started on: commit it before the rows shift.
    EndEdit(true);
    m_rows.InsertRow(row, std::move(record));
}

void CPolygraphCommonControl::InsertRow()
{
    // The current row may lie below the last record after a click in the empty area. With 3
    // records and current row 7 it becomes 3, which appends.
    m_nCurrentRow = std::clamp(m_nCurrentRow, 0, m_rows.GetRowCount());
    InsertRecord(m_nCurrentRow, NewRecord());
    PostNotify(PGN_ROW_INSERTED, m_nCurrentRow);
    m_rows.SetModified(true);
}

// Without a record on the current row nothing is changed or posted. The open edit is ended while
// its row still exists, so that its value is not written to the row that moves up.
void CPolygraphCommonControl::DeleteCurrentRow()
{
    if (!m_rows.GetRow(m_nCurrentRow))
        return;
    EndEdit(true);
    m_rows.DeleteRow(m_nCurrentRow);
    PostNotify(PGN_ROW_DELETED, m_nCurrentRow);
    m_rows.SetModified(true);
}

// Unlike DeleteCurrentRow, this posts no deletion, so the parent is not told that the rows went.
void CPolygraphCommonControl::ClearRows()
{
    EndEdit(true);
    m_rows.ClearRows();
}

// A size of -1 ends the list: with 5 rows and sizes 50, 30, -1 the first two rows are set and the
// other three keep theirs. Without that mark it stops at the row count or at 100, whichever is
// smaller.
void CPolygraphCommonControl::SetRowSizes(const std::array<float, 100>& sizes)
{
    const int count = std::min(m_rows.GetRowCount(), static_cast<int>(sizes.size()));
    for (int row = 0; row < count; ++row)
    {
        if (sizes[static_cast<std::size_t>(row)] == -1.0f)
            break;
        m_rows.GetRow(row)->SetSize(sizes[static_cast<std::size_t>(row)]);
    }
    RepaintAll();
}

void CPolygraphCommonControl::FillChannelTable(const CRecordingConfig* config)
{
    m_rows.FillChannelTable(config);
}

void CPolygraphCommonControl::FillChannelTableFromCollections(IQvChannelList* channels,
                                                              IQvStudyList* dataTypes)
{
    m_rows.FillChannelTableFromCollections(channels, dataTypes);
}

bool CPolygraphCommonControl::SaveRowToTraceAt(int row, int input, IQvTrace* trace, bool gridByDivisions)
{
    return m_rows.SaveRowToTraceAt(row, input, trace, gridByDivisions);
}

// The size that shows every column and record without scrolling. The widths in kColumns add up to
// 820, so with an extra width of 0 the result is 820 - 1 + 2 + 4 = 825. Negative results become 0.
QSize CPolygraphCommonControl::GetPreferredSize() const
{
    constexpr int kBorderWidth = 1;
    constexpr int kSlack = 4;
    const int width = GetTotalColumnWidth() + m_extraSize.width() - 1 + 2 * kBorderWidth + kSlack;
    const int height = GetHeaderHeight() * GetFixedRowCount() + m_rows.GetRowCount() * GetRowHeight() +
                       m_extraSize.height() - 1;
    return {std::max(0, width), std::max(0, height)};
}

void CPolygraphCommonControl::RepaintAll()
{
    InvalidateAll();
}

void CPolygraphCommonControl::contextMenuEvent(QContextMenuEvent* event)
{
    OnContextMenu(event->globalPos());
    event->accept();
}

void CPolygraphCommonControl::OnContextMenu(QPoint screenPoint)
{
    const QPoint client = Window()->mapFromGlobal(screenPoint);
    // The scroll offset turns the window position into a grid position, and the header rows are
    // then taken off. With one header row, grid row 3 is record 2, and the header itself gives -1,
    // which opens no menu.
    const int row = RowFromY(client.y() + GetScrollPosition().y(), nullptr) - GetFixedRowCount();
    if (row < 0)
        return;
    // Set before the menu is built, because both the enabled state of Delete and the commands
    // themselves work on the current row.
    m_nCurrentRow = row;
    std::unique_ptr<QMenu> menu = BuildContextMenu();
    if (QAction* chosen = m_menuRunner(*menu, screenPoint))
        OnMenuCommand(chosen->data().toInt());
}

std::unique_ptr<QMenu> CPolygraphCommonControl::BuildContextMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    for (int command : {kMenuInsertTrace, kMenuDeleteTrace, kMenuDeletePane})
    {
        // Each command number doubles as the string id of its label and is stored in the action,
        // from which OnContextMenu reads it back.
        QAction* action = menu->addAction(ToQString(LoadString(static_cast<unsigned>(command))));
        action->setData(command);
        // A click below the last record still opens the menu, for inserting, but leaves no row to
        // delete.
        if (command == kMenuDeleteTrace)
            action->setEnabled(m_nCurrentRow < m_rows.GetRowCount());
    }
    return menu;
}

void CPolygraphCommonControl::OnMenuCommand(int command)
{
    switch (command)
    {
    case kMenuInsertTrace:
        InsertRow();
        break;
    case kMenuDeleteTrace:
        DeleteCurrentRow();
        break;
    case kMenuDeletePane:
        // An empty pane goes without a question; one with records is kept if the answer is No.
        if (m_rows.GetRowCount() > 0 &&
            ShowMessageBox(this, LoadString(IDS_TRACE_DELETE_PANE_QUESTION), AppServices().AppName(),
                           MB_YESNO | MB_ICONQUESTION) == IDNO)
            return;
        // This is only a request: the records stay as they are here, and the parent passes it on
        // to the main frame with its own pane index.
        PostNotify(PGN_PANE_DELETED, 0);
        break;
    default:
        break;
    }
}

void CPolygraphCommonControl::OnRowsRemoved()
{
    // Uses the grid's own count, not the store's, which may already be 0 by the time this is
    // called.
    DeleteRows(0, CALXGrid::GetRowCount());
}

void CPolygraphCommonControl::OnRowInserted(int row)
{
    InsertRows(row, 1);
}

void CPolygraphCommonControl::OnRowDeleted(int row)
{
    DeleteRows(row, 1);
}

void CPolygraphCommonControl::OnRowChanged(int row)
{
    InvalidateRow(row);
}
