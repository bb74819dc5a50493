/*
 * Edits a flat list of text entries kept in an XML file, shown as a one-column grid. LoadFromFile
 * reads the entries into m_entries, which from then on is what the cells show, what editing
 * changes and what SaveToFile writes back. The vector and the grid's row count must stay in step,
 * so the vector is changed first and the rows are inserted or deleted after it. A load that fails
 * makes the grid read-only; editing, the menu and saving then do nothing, and no later load lifts
 * that.
 */
#include "editor/PatCalConfigCtrl.h"

#include "foundation/SettingsAccessors.h"
#include "grid/ALXCellCtrl.h"
#include "grid/GridMessages.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "platform/XmlDom.h"
#include "platform/com/ComError.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <algorithm>

namespace
{
constexpr int kColumnWidth = 600;
constexpr unsigned kCellFormat = 0x804;
constexpr unsigned kHeaderFormat = 0x8025;

// The list element of a loaded file; null when the file lacks it.
XmlNode FindCalibrations(const XmlDocument& document)
{
    const XmlNode root = document.SelectSingleNode("./PatientCalibration");
    return root ? root.SelectSingleNode("./Calibrations") : XmlNode();
}
} // namespace

CPatCalConfigCtrl::CPatCalConfigCtrl(std::function<bool(const std::string&)> isWritable, QWidget* parent)
    : CALXGridCtrl(parent), m_isWritable(std::move(isWritable))
{
    m_path = GetConfigurationPath() + kFileName;
    // Must be settled before SetupColumns, which picks the cell control by m_bReadOnly.
    m_bReadOnly = !m_isWritable(m_path);
    SetupColumns();
    // Takes typed text into the entry while the cell is still open, so that IsChanged() is already
    // true when the page asks before the edit has been committed.
    OnMessage(WM_CELLCTRL_EDITCHANGE,
              [this](Message&)
              {
                  const int row = GetCurrentDataRow();
                  CALXCellCtrl* control = GetCurrentCellCtrl();
                  if (!control || m_bReadOnly || !IsEntryRow(row) || !control->IsModified())
                      return LRESULT(0);
                  std::string& entry = m_entries[static_cast<std::size_t>(row)];
                  const std::string text = FromQString(control->GetValue().m_text);
                  if (text != entry)
                  {
                      entry = text;
                      m_bChanged = true;
                  }
                  return LRESULT(0);
              });
}

CPatCalConfigCtrl::~CPatCalConfigCtrl()
{
    // Runs while this class's fields and overrides still exist; virtual calls made from the base
    // destructor would no longer reach them.
    PrepareDestroy();
}

void CPatCalConfigCtrl::SetupColumns()
{
    AppendColumn(kColumnWidth, ToQString(LoadString(IDS_PATCAL_COLUMN)), kCellFormat, kHeaderFormat, 0, 0,
                 IDC_ENTRY);
    SetColumnCtrl(0, m_bReadOnly ? CellCtrlKind::None : CellCtrlKind::Edit, kChildWindowStyle, 0);
}

void CPatCalConfigCtrl::SetReadOnly(bool readOnly)
{
    if (readOnly == m_bReadOnly)
        return;
    // The open edit ends and its control is destroyed before the column gets its new kind, so that
    // no editor of the old mode outlives the switch.
    EndEdit(true);
    m_bReadOnly = readOnly;
    DestroyCellCtrl(0);
    SetColumnCtrl(0, readOnly ? CellCtrlKind::None : CellCtrlKind::Edit, kChildWindowStyle, 0);
}

void CPatCalConfigCtrl::LoadFromFile()
{
    m_path = GetConfigurationPath() + kFileName;
    m_entries.clear();
    m_lastError.clear();
    m_bChanged = false;
    SetRowCount(0, true);
    // A missing file is no error: the grid stays empty and LastError() is empty too.
    if (!FileExists(m_path))
        return;
    try
    {
        XmlDocument document;
        if (!document.Load(m_path))
        {
            m_lastError = FormatString(LoadString(IDS_PATCAL_UNREADABLE).c_str(), m_path.c_str(), document.ParseError().c_str());
            SetReadOnly(true);
            return;
        }
        const XmlNode calibrations = FindCalibrations(document);
        if (!calibrations)
        {
            m_lastError = FormatString(LoadString(IDS_PATCAL_NO_LIST).c_str(), m_path.c_str());
            SetReadOnly(true);
            return;
        }
        // Comments and other non-element nodes of the list are not entries; they stay in the file.
        for (const XmlNode& child : calibrations.ChildElements())
            m_entries.push_back(child.Text());
    }
    catch (const ComError& error)
    {
        m_lastError = FormatString(LoadString(IDS_PATCAL_UNREADABLE).c_str(), m_path.c_str(), error.what());
        // Entries read before the fault are dropped, so a partial list is never shown as if it
        // were the whole one.
        m_entries.clear();
        SetReadOnly(true);
        return;
    }
    if (!m_entries.empty())
        InsertRows(0, static_cast<int>(m_entries.size()));
}

bool CPatCalConfigCtrl::SaveToFile()
{
    // Ends an open edit first, so that the entries are final before they are written.
    EndEdit(false);
    m_lastError.clear();
    if (m_bReadOnly || m_path.empty())
        return true;
    try
    {
        // The file is read afresh and only its list replaced, which carries the rest of the
        // document over into the save.
        XmlDocument document;
        if (!document.Load(m_path))
        {
            m_lastError = document.ParseError();
            return false;
        }
        XmlNode calibrations = FindCalibrations(document);
        if (!calibrations)
        {
            m_lastError = "PatientCalibration/Calibrations is missing";
            return false;
        }
        // Each child element goes, whatever its name, and the entries come back as "Calibration"
        // elements at the end. Comments in the list are not child elements, so they stay and end
        // up ahead of the entries.
        for (const XmlNode& child : calibrations.ChildElements())
            calibrations.RemoveChild(child);
        for (const std::string& entry : m_entries)
            calibrations.AppendTextElement("Calibration", entry);
        if (!document.Save(m_path))
        {
            m_lastError = document.ParseError();
            return false;
        }
    }
    catch (const ComError& error)
    {
        m_lastError = error.what();
        return false;
    }
    // Reached only after a successful save; a failed one leaves the flag set, so the next Apply
    // tries again.
    m_bChanged = false;
    return true;
}

bool CPatCalConfigCtrl::CommitCell(int column, int row)
{
    CALXCellCtrl* control = GetCellCtrl(column, row);
    if (m_bReadOnly || !control || !IsEntryRow(row) || GetColumnCtrlId(column, row) != IDC_ENTRY)
        return true;
    m_entries[static_cast<std::size_t>(row)] = FromQString(control->GetValue().m_text);
    // Set even when the text is the same as before, unlike in the edit-change handler.
    m_bChanged = true;
    PostToParent(kPageGridModified, 0, 0);
    return true;
}

void CPatCalConfigCtrl::GetCellText(SGridCellText* cell, int column, int row) const
{
    if (!cell)
        return;
    *cell = {};
    if (IsEntryRow(row) && GetColumnCtrlId(column, row) == IDC_ENTRY)
        cell->m_text = ToQString(m_entries[static_cast<std::size_t>(row)]);
}

void CPatCalConfigCtrl::OnContextMenu(QPoint clientPoint, QPoint screenPoint)
{
    if (m_bReadOnly)
        return;
    const int row = DataRowAt(clientPoint);
    if (row < 0)
        return;
    m_contextRow = row;
    QMenu menu(this);
    QAction* insert = menu.addAction(ToQString(LoadString(IDS_TECHNOTE_INSERT_ENTRY)));
    QAction* remove = menu.addAction(ToQString(LoadString(IDS_TECHNOTE_DELETE_ENTRY)));
    // A row past the last entry can take an insert but has nothing to delete.
    remove->setEnabled(IsEntryRow(row));
    QAction* chosen = m_menuRunner ? m_menuRunner(menu, screenPoint) : menu.exec(screenPoint);
    if (chosen == insert)
        OnInsertEntry();
    else if (chosen == remove && remove->isEnabled())
        OnDeleteEntry();
}

void CPatCalConfigCtrl::OnInsertEntry()
{
    if (m_bReadOnly || m_contextRow < 0)
        return;
    EndEdit(false);
    // A click below the entries appends: with 3 entries and context row 5, the new one goes in at
    // index 3.
    const int row = std::min(m_contextRow, static_cast<int>(m_entries.size()));
    m_entries.insert(m_entries.begin() + row, std::string());
    m_bChanged = true;
    InsertRows(row, 1);
}

void CPatCalConfigCtrl::OnDeleteEntry()
{
    if (m_bReadOnly || !IsEntryRow(m_contextRow))
        return;
    // CommitCell writes by row number, so the edit must end before the erase; afterwards the same
    // number would mean the following entry.
    EndEdit(false);
    m_entries.erase(m_entries.begin() + m_contextRow);
    m_bChanged = true;
    DeleteRows(m_contextRow, 1);
    GetHost()->InvalidateAll();
}

void CPatCalConfigCtrl::resizeEvent(QResizeEvent* event)
{
    CALXGridCtrl::resizeEvent(event);
    const GridRect client = GetHost()->ClientRect();
    const int total = GetTotalSize().width();
    if (m_bColumnFitted || client.IsEmpty() || client.Width() >= total)
        return;
    // Set before the width changes, so the column is fitted once at most, even if the new layout
    // causes another resize or the column proves too narrow to shrink.
    m_bColumnFitted = true;
    // The shortfall is rounded up to an even number: a total of 600 in a client width of 583 lacks
    // 17, so the column loses 18.
    int shortfall = total - client.Width();
    if (shortfall % 2 != 0)
        ++shortfall;
    if (GetColumnWidth(0, -1) - shortfall < 1)
        return;
    SetColumnWidth(0, -1, GetColumnWidth(0, -1) - shortfall);
    RecalcLayout();
    GetHost()->InvalidateAll();
}
