/*
 * Shows a row per timebase in a grid, lets its minor interval and minors per major be picked from
 * lists, and stores the changed rows on OK. Fill builds the records behind the rows, and
 * GetCellText reads them. A list entry carries its index in the record's choices, which CommitCell
 * turns back into a value. A pick reaches OnSelectionChange, which ends the edit, adjusts the
 * count if needed and posts a message that marks the page as modified. The settings are written
 * only in the page's OnOK.
 */
#include "shell/TimebaseOptionsPage.h"

#include "grid/ALXComboBoxCtrl.h"
#include "grid/GridMessages.h"
#include "platform/StringConv.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/OptionsDialog.h"

#include <QVBoxLayout>
#include <algorithm>

namespace
{
constexpr int kColumnWidth = 200;
constexpr unsigned kCellFormat = 0x804;
constexpr unsigned kHeaderFormat = 0x8025;
constexpr unsigned kDropListStyle = kChildWindowStyle | 0x00200000 | 0x3; // WS_VSCROLL | CBS_DROPDOWNLIST

// Answers -1 for a value that is not offered, which a stored setting may well be: with choices
// 250, 500, 1000 the value 500 gives 1 and 750 gives -1.
int PositionOf(const std::vector<int>& choices, int value)
{
    const auto found = std::find(choices.begin(), choices.end(), value);
    return found == choices.end() ? -1 : static_cast<int>(found - choices.begin());
}
} // namespace

CTimebaseCtrl::CTimebaseCtrl(QWidget* parent) : CALXGridCtrl(parent)
{
    auto title = [](unsigned id) { return ToQString(LoadString(id)); };
    // The last argument is the id by which the other methods recognise a column, so they do not
    // depend on its position.
    AppendColumn(kColumnWidth, title(IDS_TIMEBASE_COLUMN_TIMEBASE), kCellFormat, kHeaderFormat, 0, 0, IDC_TIMEBASE);
    // The timebase names the row and cannot be edited, hence no cell control.
    SetColumnCtrl(0, CellCtrlKind::None, kChildWindowStyle, 0);
    AppendColumn(kColumnWidth, title(IDS_TIMEBASE_COLUMN_MINOR), kCellFormat, kHeaderFormat, 0, 0, IDC_MINOR);
    SetColumnCtrl(1, CellCtrlKind::ComboBox, kDropListStyle, 0);
    AppendColumn(kColumnWidth, title(IDS_TIMEBASE_COLUMN_MAJOR), kCellFormat, kHeaderFormat, 0, 0, IDC_MAJOR);
    SetColumnCtrl(2, CellCtrlKind::ComboBox, kDropListStyle, 0);
    OnMessage(WM_CELLCTRL_SELCHANGE,
              [this](Message&)
              {
                  OnSelectionChange();
                  return LRESULT(0);
              });
}

CTimebaseCtrl::~CTimebaseCtrl()
{
    // Done here because m_records and this class's overrides are still in place; once this body
    // ends, virtual calls reach only the base class.
    PrepareDestroy();
}

void CTimebaseCtrl::Fill()
{
    // New records also drop the modified marks and unsaved picks of the old ones.
    m_records.clear();
    for (const int seconds : TimebaseTable)
        m_records.push_back(std::make_unique<CTimebaseInfo>(CTimebaseInfo::Build(seconds)));
    SetRowCount(0, true);
    // The counts must be known before the rows appear, because GetCellText looks up the position
    // of the current count in them.
    for (const std::unique_ptr<CTimebaseInfo>& record : m_records)
        record->ComputeMinorsPerMajorChoices();
    InsertRows(0, static_cast<int>(m_records.size()));
}

CTimebaseInfo* CTimebaseCtrl::Record(int row) const
{
    return row >= 0 && row < static_cast<int>(m_records.size()) ? m_records[static_cast<std::size_t>(row)].get()
                                                                 : nullptr;
}

const CTimebaseInfo* CTimebaseCtrl::Find(int seconds) const
{
    for (const std::unique_ptr<CTimebaseInfo>& record : m_records)
        if (record->m_nSeconds == seconds)
            return record.get();
    return nullptr;
}

bool CTimebaseCtrl::IsTimebaseModified(int seconds) const
{
    const CTimebaseInfo* record = Find(seconds);
    return record && record->m_bModified;
}

// An unknown timebase answers -1, the same as an unset interval, and OnOK stores neither.
int CTimebaseCtrl::GetMinorInterval(int seconds) const
{
    const CTimebaseInfo* record = Find(seconds);
    return record ? record->m_nMinorInterval : -1;
}

int CTimebaseCtrl::GetMinorsPerMajor(int seconds) const
{
    const CTimebaseInfo* record = Find(seconds);
    return record ? record->m_nMinorsPerMajor : -1;
}

void CTimebaseCtrl::LoadCellCtrl(int column, int row, CALXCellCtrl* control)
{
    // The cast gives null for a control that is not a combo box, and the row then goes straight to
    // the base class.
    auto* list = dynamic_cast<CALXComboBoxCtrl*>(control);
    CTimebaseInfo* record = Record(row);
    if (list && record)
    {
        // Without this, entries of an earlier load would pile up in the list.
        list->clear();
        // The index goes along as the item's value; CommitCell relies on it to find the interval
        // again.
        if (GetColumnCtrlId(column, row) == IDC_MINOR)
            for (std::size_t i = 0; i < record->m_minorIntervalChoices.size(); ++i)
                list->AddItem(ToQString(MinorIntervalText(record->m_minorIntervalChoices[i])), static_cast<int>(i));
        else if (GetColumnCtrlId(column, row) == IDC_MAJOR)
        {
            // The minor interval may have changed since the last load, and the valid counts depend
            // on it.
            record->ComputeMinorsPerMajorChoices();
            for (std::size_t i = 0; i < record->m_minorsPerMajorChoices.size(); ++i)
                list->AddItem(ToQString(MinorsPerMajorText(record->m_minorsPerMajorChoices[i])),
                              static_cast<int>(i));
        }
    }
    // Called last, so that the list already has its entries when the base class loads the control.
    CALXGridCtrl::LoadCellCtrl(column, row, control);
}

bool CTimebaseCtrl::CommitCell(int column, int row)
{
    CALXCellCtrl* control = GetCellCtrl(column, row);
    CTimebaseInfo* record = Record(row);
    // Without a control or a record there is nothing to take over, which counts as success.
    if (!control || !record)
        return true;
    const int position = control->GetValue().m_value;
    // A position outside the choices, such as -1 for a stored value that is not offered, leaves
    // the record as it is. In the 10 s row position 2 means 1000 ms.
    if (GetColumnCtrlId(column, row) == IDC_MINOR && position >= 0 &&
        position < static_cast<int>(record->m_minorIntervalChoices.size()))
        record->m_nMinorInterval = record->m_minorIntervalChoices[static_cast<std::size_t>(position)];
    else if (GetColumnCtrlId(column, row) == IDC_MAJOR && position >= 0 &&
             position < static_cast<int>(record->m_minorsPerMajorChoices.size()))
        record->m_nMinorsPerMajor = record->m_minorsPerMajorChoices[static_cast<std::size_t>(position)];
    return CALXGridCtrl::CommitCell(column, row);
}

void CTimebaseCtrl::GetCellText(SGridCellText* cell, int column, int row) const
{
    if (!cell)
        return;
    *cell = {};
    // The cell was emptied first, so a row without a record shows nothing.
    const CTimebaseInfo* record = Record(row);
    if (!record)
        return;
    switch (GetColumnCtrlId(column, row))
    {
    case IDC_TIMEBASE:
        cell->m_text = ToQString(TimebaseText(record->m_nSeconds));
        break;
    case IDC_MINOR:
        cell->m_text = ToQString(MinorIntervalText(record->m_nMinorInterval));
        // The text shows the interval even when it is not among the choices; the position is then
        // -1 and no entry matches.
        cell->m_value = PositionOf(record->m_minorIntervalChoices, record->m_nMinorInterval);
        break;
    case IDC_MAJOR:
        cell->m_text = ToQString(MinorsPerMajorText(record->m_nMinorsPerMajor));
        cell->m_value = PositionOf(record->m_minorsPerMajorChoices, record->m_nMinorsPerMajor);
        break;
    default:
        break;
    }
}

void CTimebaseCtrl::OnSelectionChange()
{
    const int row = GetCurrentDataRow();
    CTimebaseInfo* record = Record(row);
    // Taken before EndEdit, because ending the edit can write the new interval into the record
    // through CommitCell.
    const std::string minorBefore = record ? MinorIntervalText(record->m_nMinorInterval) : std::string();
    EndEdit(false);
    if (!record)
        return;
    if (GetColumnCtrlId(GetCurrentDataColumn(), row) == IDC_MINOR)
    {
        // Brings the counts in line with the interval just chosen, so that the check below does
        // not use the old list.
        record->ComputeMinorsPerMajorChoices();
        const std::string minorNow = MinorIntervalText(record->m_nMinorInterval);
        // The count is reset only if the interval really changed, so picking the same one again
        // keeps a stored count that is not offered. In the 10 s row, going from 500 to 2500 ms
        // leaves the counts 1 and 2, and a count of 5 falls back to 1.
        if (QString::fromStdString(minorNow).compare(QString::fromStdString(minorBefore), Qt::CaseInsensitive) != 0 &&
            PositionOf(record->m_minorsPerMajorChoices, record->m_nMinorsPerMajor) < 0)
        {
            record->m_nMinorsPerMajor = 1;
            // The count sits in another cell than the one just edited, so the whole row is
            // redrawn.
            InvalidateRow(row);
        }
    }
    record->m_bModified = true;
    PostToParent(WM_TIMEBASE_GRID_MODIFIED, 0, 0);
}

void CTimebaseCtrl::resizeEvent(QResizeEvent* event)
{
    CALXGridCtrl::resizeEvent(event);
    FitColumnsOnce();
}

void CTimebaseCtrl::FitColumnsOnce()
{
    const GridRect client = GetHost()->ClientRect();
    const int total = GetTotalSize().width();
    // An empty or wide enough client area leaves the flag unset, so a later resize can still fit
    // the columns.
    if (m_bColumnsFitted || client.IsEmpty() || client.Width() >= total)
        return;
    // Set before the widths change, so that a resize caused by the steps below does not shrink the
    // columns again.
    m_bColumnsFitted = true;
    int shortfall = total - client.Width();
    if (shortfall % 2 != 0)
        ++shortfall;
    // The extra 1 makes up for the remainder lost in the division. With three columns of 200 and a
    // client width of 500 the shortfall is 100, and each column gets 200 - 33 - 1 = 166, 498 in
    // all.
    const int width = GetColumnWidth(0, -1) - shortfall / 3 - 1;
    if (width <= 0)
        return;
    // The width of column 0 serves for all columns, which works because they start out equally
    // wide.
    for (int column = 0; column < GetColumnCount(-1); ++column)
        SetColumnWidth(column, -1, width);
    RecalcLayout();
    GetHost()->InvalidateAll();
}

CTimebaseOptionsPage::CTimebaseOptionsPage(SOptionsContext& context)
    : CBCGPPropertyPage(IDD, QStringLiteral("Timebase Options")), m_context(context)
{
    SetHelpID(kHelpTopic);
    OnMessage(WM_TIMEBASE_GRID_MODIFIED,
              [this](Message&)
              {
                  SetModified(true);
                  return LRESULT(0);
              });
}

bool CTimebaseOptionsPage::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    if (!AddGrid(m_grid, IDC_GRID, layout))
        return false;
    m_grid.Fill();
    // With a read-only settings file the values can be seen but not changed, so no row becomes
    // modified.
    if (m_context.services.isSettingsFileReadOnly(SettingsFile::Editor))
        m_grid.setEnabled(false);
    return true;
}

bool CTimebaseOptionsPage::OnApply()
{
    OnOK();
    return true;
}

void CTimebaseOptionsPage::OnOK()
{
    // Ends an open edit first, so that the records are up to date when they are read below.
    m_grid.EndEdit(false);
    for (const int seconds : TimebaseTable)
    {
        // Untouched timebases are not written, so those without a stored setting go on following
        // the built-in defaults.
        if (!m_grid.IsTimebaseModified(seconds))
            continue;
        if (const int minor = m_grid.GetMinorInterval(seconds); minor > 0)
            SetTimebaseMinor(seconds, minor);
        if (const int major = m_grid.GetMinorsPerMajor(seconds); major > 0)
            SetTimebaseMajor(seconds, major);
    }
}
