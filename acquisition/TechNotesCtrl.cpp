/*
 * Edits a note store in a grid with a note and a hot key column. The store holds the texts:
 * GetCellText reads them from it and CommitCell writes them back. The first SetTechNoteStore call
 * builds the columns, then LoadRows adds the rows; a row's index is also its entry's index, so
 * insertion and deletion change store and grid together. Typing reaches the store at once, but
 * SaveIfModified writes only after a commit or deletion has set m_bModified.
 */
#include "acquisition/TechNotesCtrl.h"

#include "foundation/AppServices.h"
#include "grid/ALXComboBoxCtrl.h"
#include "grid/GridMessages.h"
#include "platform/ModalService.h"
#include "platform/StringConv.h"
#include "platform/TextUtil.h"
#include "recording/TechNoteStore.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <algorithm>

namespace
{
constexpr unsigned kCellTextFormat = 0x804;
constexpr unsigned kHeaderTextFormat = 0x8025;
constexpr unsigned kEditStyle = kChildWindowStyle;
constexpr unsigned kDropListStyle = kChildWindowStyle | 0x00200000 | 0x3; // WS_VSCROLL | CBS_DROPDOWNLIST
constexpr int kNoteWidth = 400;
constexpr int kHotKeyWidth = 200;
} // namespace

CTechNotesCtrl::CTechNotesCtrl(QWidget* parent) : CALXGridCtrl(parent)
{
    OnMessage(WM_CELLCTRL_SELCHANGE,
              [this](Message&)
              {
                  // Choosing a hot key commits it at once.
                  EndEdit(false);
                  return LRESULT(0);
              });
    OnMessage(WM_CELLCTRL_EDITCHANGE,
              [this](Message&)
              {
                  // The note follows the typing; the grid counts as modified only once the cell is committed.
                  const int row = GetCurrentDataRow();
                  CALXCellCtrl* control = GetCurrentCellCtrl();
                  if (!m_bReadOnly && control && control->IsModified() && IsEntryRow(row) &&
                      GetColumnCtrlId(GetCurrentDataColumn(), row) == IDC_NOTE)
                      m_pStore->SetEntryText(row, FromQString(control->GetValue().m_text));
                  return LRESULT(0);
              });
}

CTechNotesCtrl::~CTechNotesCtrl()
{
    // Runs while the object is still a CTechNotesCtrl: once the base destructor has begun, virtual
    // calls no longer reach the overrides in this class.
    PrepareDestroy();
}

void CTechNotesCtrl::SetTechNoteStore(CTechNoteStore* store)
{
    if (!m_bColumnsBuilt)
    {
        m_pStore = store;
        BuildColumns();
        return;
    }
    // An edit still open belongs to the store being replaced, which may be gone already: it is dropped
    // without touching either store.
    if (CALXCellCtrl* control = GetCurrentCellCtrl())
        control->SetModify(false);
    EndEdit(true);
    m_pStore = store;
    // The flag spoke of the replaced store; left set, it would make SaveIfModified write the new
    // store without a change.
    m_bModified = false;
    // Before LoadRows has run there are no rows to replace, and it will take its count from the
    // new store.
    if (m_bRowsLoaded)
    {
        SetRowCount(m_pStore ? m_pStore->GetEntryCount() : 0, true);
        RecalcLayout();
        GetHost()->InvalidateAll();
    }
}

void CTechNotesCtrl::BuildColumns()
{
    // No store counts as read-only, and the cells then get no editor. The note column must be
    // appended first, because FitColumnsOnce addresses the two columns as 0 and 1.
    m_bReadOnly = !m_pStore || m_pStore->IsReadOnly();
    const int note = AppendColumn(kNoteWidth, ToQString(LoadString(IDS_TECHNOTE_COLUMN_NOTE)),
                                  kCellTextFormat, kHeaderTextFormat, 0, 0, IDC_NOTE);
    const int hotKey = AppendColumn(kHotKeyWidth, ToQString(LoadString(IDS_TECHNOTE_COLUMN_HOTKEY)),
                                    kCellTextFormat, kHeaderTextFormat, 0, 0, IDC_HOTKEY);
    SetColumnCtrl(note, m_bReadOnly ? CellCtrlKind::None : CellCtrlKind::Edit, kEditStyle, 0);
    SetColumnCtrl(hotKey, m_bReadOnly ? CellCtrlKind::None : CellCtrlKind::ComboBox, kDropListStyle, 0);
    m_bColumnsBuilt = true;
}

void CTechNotesCtrl::LoadRows()
{
    if (!m_pStore)
        return;
    // Set even when the store is empty, so that a later store with entries gets its rows from
    // SetTechNoteStore.
    m_bRowsLoaded = true;
    // Adds only the rows still lacking: with 2 rows and 5 entries, 3 rows go in at index 2.
    // Repeating the call with an unchanged store therefore duplicates nothing.
    if (m_pStore->GetEntryCount() > 0)
        InsertRows(GetRowCount(), m_pStore->GetEntryCount() - GetRowCount());
}

// True only when the store was written. False covers both nothing to save and a failed save; after
// a failure m_bModified stays set, so the next call tries again.
bool CTechNotesCtrl::SaveIfModified()
{
    // A note still being typed counts as well.
    EndEdit(false);
    if (!m_pStore || m_pStore->IsReadOnly() || !m_bModified)
        return false;
    if (!m_pStore->Save())
    {
        const std::string text =
            ReplaceAll(LoadString(IDS_TECHNOTE_SAVE_FAILED), "%s", m_pStore->LastError());
        ShowMessageBox(this, text, AppServices().AppName(), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    m_bModified = false;
    return true;
}

bool CTechNotesCtrl::IsEntryRow(int row) const
{
    return m_pStore && row >= 0 && row < m_pStore->GetEntryCount();
}

void CTechNotesCtrl::NotifyModified()
{
    PostToParent(kPageGridModified, 0, 0);
    m_bModified = true;
}

CALXCellCtrl* CTechNotesCtrl::CreateCellCtrl(int column, int row, unsigned style, int id)
{
    CALXCellCtrl* control = CALXGridCtrl::CreateCellCtrl(column, row, style, id);
    auto* combo = dynamic_cast<CALXComboBoxCtrl*>(control);
    // The list is filled only while it is empty, so a control that already has its items gets no
    // duplicates. Slot n takes the text IDS_HOTKEY_NONE + n, for example slot 3 the third id after
    // it, so these string ids must stay consecutive in slot order.
    if (combo && !m_bReadOnly && GetColumnCtrlId(column, row) == IDC_HOTKEY && combo->count() == 0)
        for (int slot = 0; slot < CTechNoteStore::kSlotCount; ++slot)
            combo->AddItem(ToQString(LoadString(IDS_HOTKEY_NONE + slot)), slot);
    return control;
}

void CTechNotesCtrl::LoadCellCtrl(int column, int row, CALXCellCtrl* control)
{
    // The cell shows a shortened note, but its editor starts from the whole text, so that an edit never
    // replaces the note by its shortened form.
    if (control && IsEntryRow(row) && GetColumnCtrlId(column, row) == IDC_NOTE)
        control->SetValue({ToQString(m_pStore->GetEntryText(row)), -1});
    else
        CALXGridCtrl::LoadCellCtrl(column, row, control);
}

// Returns true on each path, also when there is nothing to store. NotifyModified is reached only
// after one of the two store setters has been called.
bool CTechNotesCtrl::CommitCell(int column, int row)
{
    CALXCellCtrl* control = GetCellCtrl(column, row);
    if (m_bReadOnly || !control || !IsEntryRow(row))
        return true;
    const std::string text = FromQString(control->GetValue().m_text);
    switch (GetColumnCtrlId(column, row))
    {
    case IDC_NOTE:
        m_pStore->SetEntryText(row, text);
        break;
    case IDC_HOTKEY:
        m_pStore->SetHotKey(row, text);
        // The key may have come from another row.
        GetHost()->InvalidateAll();
        break;
    default:
        return true;
    }
    NotifyModified();
    return true;
}

// Rows outside the store and columns other than these two fall through to the base class, so the
// store is never asked for an index it does not have.
void CTechNotesCtrl::GetCellText(SGridCellText* cell, int column, int row) const
{
    if (!cell)
        return;
    if (IsEntryRow(row))
        switch (GetColumnCtrlId(column, row))
        {
        case IDC_NOTE:
            *cell = {ToQString(m_pStore->GetEntryDisplayText(row)), -1};
            return;
        case IDC_HOTKEY:
            *cell = {ToQString(m_pStore->GetHotKeyLabel(row)), m_pStore->GetHotKeySlot(row)};
            return;
        default:
            break;
        }
    CALXGridCtrl::GetCellText(cell, column, row);
}

void CTechNotesCtrl::resizeEvent(QResizeEvent* event)
{
    CALXGridCtrl::resizeEvent(event);
    FitColumnsOnce();
}

// Narrows both columns equally, at most once, so later resizes leave the widths alone. An empty
// client area or one that is wide enough does not use up this one chance. With a total of 600 and
// a client width of 499 the shortfall 101 is rounded up to 102, and each column loses 102 / 2 + 1
// = 52: 400 and 200 become 348 and 148. The extra 1 per column leaves the sum slightly below the
// client width.
void CTechNotesCtrl::FitColumnsOnce()
{
    const GridRect client = GetHost()->ClientRect();
    const int total = GetTotalSize().width();
    if (m_bColumnsFitted || client.IsEmpty() || client.Width() >= total || GetColumnCount(-1) < 2)
        return;
    m_bColumnsFitted = true;
    int shortfall = total - client.Width();
    if (shortfall % 2 != 0)
        ++shortfall;
    const int narrower = shortfall / 2 + 1;
    const int note = GetColumnWidth(0, -1) - narrower;
    const int hotKey = GetColumnWidth(1, -1) - narrower;
    // Both new widths are checked before either is set, so a very narrow window leaves the columns
    // as they were.
    if (note <= 0 || hotKey <= 0)
        return;
    SetColumnWidth(0, -1, note);
    SetColumnWidth(1, -1, hotKey);
    RecalcLayout();
    GetHost()->InvalidateAll();
}

void CTechNotesCtrl::OnContextMenu(QPoint clientPoint, QPoint screenPoint)
{
    if (m_bReadOnly)
        return;
    const int row = DataRowAt(clientPoint);
    if (row < 0)
        return;
    // Kept in a member because the two command handlers take no row argument and read it from
    // here.
    m_contextRow = row;
    QMenu menu(this);
    QAction* insert = menu.addAction(ToQString(LoadString(IDS_TECHNOTE_INSERT_ENTRY)));
    insert->setData(ID_INSERT_ENTRY);
    insert->setEnabled(IsCommandEnabled(ID_INSERT_ENTRY));
    QAction* remove = menu.addAction(ToQString(LoadString(IDS_TECHNOTE_DELETE_ENTRY)));
    remove->setData(ID_DELETE_ENTRY);
    // A row that is no entry can still be the place for an insertion, which then appends, but
    // there is nothing to delete in it.
    remove->setEnabled(IsCommandEnabled(ID_DELETE_ENTRY) && IsEntryRow(row));
    QAction* chosen = TrackPopupMenu(menu, screenPoint);
    // The result is null when the menu is dismissed without a choice.
    if (!chosen || !chosen->isEnabled())
        return;
    if (chosen->data().toUInt() == ID_INSERT_ENTRY)
        OnInsertEntry();
    else if (chosen->data().toUInt() == ID_DELETE_ENTRY)
        OnDeleteEntry();
}

QAction* CTechNotesCtrl::TrackPopupMenu(QMenu& menu, QPoint screenPoint)
{
    return menu.exec(screenPoint);
}

// Asked for the menu's enabled state and again by the handlers, since the menu runs its own event
// loop and the store may be another one by the time a choice arrives.
bool CTechNotesCtrl::IsCommandEnabled(unsigned id) const
{
    return (id == ID_INSERT_ENTRY || id == ID_DELETE_ENTRY) && m_pStore && !m_pStore->IsReadOnly();
}

void CTechNotesCtrl::OnInsertEntry()
{
    if (m_contextRow < 0 || !IsCommandEnabled(ID_INSERT_ENTRY))
        return;
    // An open edit belongs to the row it was opened on, which is about to move.
    EndEdit(false);
    // Clamped to the end of the list: with 5 entries, row 7 becomes 5 and goes to AddEntry, while
    // row 2 goes to InsertEntry. The grid row is then inserted at the same index.
    const int row = std::min(m_contextRow, m_pStore->GetEntryCount());
    const bool added =
        row < m_pStore->GetEntryCount() ? m_pStore->InsertEntry(row, {}) : m_pStore->AddEntry({});
    // A full store takes no more notes, and the grid shows no row that is not one.
    if (added)
        InsertRows(row, 1);
}

void CTechNotesCtrl::OnDeleteEntry()
{
    if (!IsEntryRow(m_contextRow) || !IsCommandEnabled(ID_DELETE_ENTRY))
        return;
    // Ends the edit while row numbers still match the entries; after the deletion the same index
    // would name the following note.
    EndEdit(false);
    m_pStore->DeleteEntry(m_contextRow);
    DeleteRows(m_contextRow, 1);
    GetHost()->InvalidateAll();
    NotifyModified();
}
