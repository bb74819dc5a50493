/*
 * Edits the alerts of a configuration as grid rows, where the data row is the index into the owned
 * alert list. Loading replaces the whole list, cell commits write straight into the alert of the
 * row, and saving writes the complete alerts only. The owner learns of row moves and of changes
 * that affect the property rows through posted messages, and edits made there return by way of the
 * shown alert. That alert is a plain pointer into the list, so it must be cleared before its alert
 * is destroyed.
 */
#include "editor/AlertGridCtrl.h"

#include "editor/EditorSupport.h"
#include "foundation/SettingsAccessors.h"
#include "grid/ALXComboBoxCtrl.h"
#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "platform/TextUtil.h"
#include "platform/com/ComError.h"
#include "recording/ChannelList.h"
#include "res/StringIds.h"
#include "shell/NyxarDoc.h"

#include <QContextMenuEvent>
#include <QDir>
#include <algorithm>

std::vector<std::string> ListAlertSounds(const std::string& folder)
{
    std::vector<std::string> sounds;
    const QDir dir(ToQString(folder));
    for (const QString& name : dir.entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Unsorted))
    {
        const std::string file = FromQString(name);
        // The filter guarantees a four-character ending, so "bell.wav" becomes "bell".
        sounds.push_back(file.substr(0, file.size() - 4));
    }
    return sounds;
}

// Alerts keep a pointer to m_sounds and cache positions in it, so the list must not change while
// alerts exist.
CAlertGridCtrl::CAlertGridCtrl(QWidget* parent) : CEditorGrid(parent), m_sounds(ListAlertSounds(GetAlertSoundsPath()))
{
    AppendColumns({
        {IDC_INPUT, IDS_ALERT_INPUT, 60, CellCtrlKind::ComboBox, kDropListStyle},
        {IDC_COLOUR, IDS_ALERT_COLOUR, 55, CellCtrlKind::ColourButton, kChildWindowStyle},
        {IDC_TEXT, IDS_ALERT_TEXT, 90, CellCtrlKind::Edit, kEditStyle},
        {IDC_SIZE, IDS_ALERT_SIZE, 60, CellCtrlKind::Edit, kEditStyle},
        {IDC_PERSIST, IDS_ALERT_PERSIST, 85, CellCtrlKind::Edit, kEditStyle},
        {IDC_SOUND, IDS_ALERT_SOUND, 60, CellCtrlKind::ComboBox, kDropListStyle},
    });
}

CAlertGridCtrl::~CAlertGridCtrl()
{
    // Done here because virtual calls made from the base destructor would no longer reach this
    // class's overrides.
    PrepareDestroy();
}

std::shared_ptr<CChannelList> CAlertGridCtrl::ChannelList() const
{
    return m_pDocument ? m_pDocument->GetChannelList() : nullptr;
}

CAlertInfo* CAlertGridCtrl::GetAlert(int row) const
{
    return row >= 0 && row < GetAlertCount() ? m_alerts[static_cast<std::size_t>(row)].get() : nullptr;
}

int CAlertGridCtrl::FindAlertRow(const CAlertInfo* alert) const
{
    for (int row = 0; row < GetAlertCount(); ++row)
        if (m_alerts[static_cast<std::size_t>(row)].get() == alert)
            return row;
    return -1;
}

// Posting lets the current grid operation finish before the owner reacts. Without an owner nothing
// is posted.
void CAlertGridCtrl::Post(WPARAM what, int row)
{
    if (m_owner.id)
        PostMessage(m_owner, WM_ALERTGRID_SELECT, what, static_cast<LPARAM>(row));
}

bool CAlertGridCtrl::LoadFromXml(const std::string& path)
{
    XmlDocument document;
    return LoadFromXml(document.Load(path) ? &document : nullptr);
}

bool CAlertGridCtrl::LoadFromXml(const XmlDocument* document)
{
    // Editing ends while the alert behind the open cell still exists; the shown pointer is dropped
    // before the list is cleared for the same reason.
    EndEdit(true);
    m_pShownAlert = nullptr;
    m_alerts.clear();
    // Stays set unless the whole section is read, so a null document or a failed node leaves the
    // grid marked as modified.
    m_bModified = true;
    if (!document)
    {
        RowsReplaced(0);
        return false;
    }
    const std::shared_ptr<CChannelList> list = ChannelList();
    bool whole = true;
    try
    {
        if (const XmlNode section = document->SelectSingleNode("./TOLVANE/ALERTS"))
            for (const XmlNode& child : section.ChildElements())
            {
                if (!EqualsNoCase(child.Name(), "ALERT"))
                    continue;
                auto alert = std::make_unique<CAlertInfo>();
                alert->LoadFromXml(child, list.get());
                alert->SetSoundList(&m_sounds);
                // An alert joins the list only once it has loaded; if its load throws, the
                // unique_ptr frees it and the alerts before it stay.
                m_alerts.push_back(std::move(alert));
            }
    }
    catch (const ComError&)
    {
        whole = false;
    }
    if (whole)
        m_bModified = false;
    RowsReplaced(GetAlertCount());
    // Set directly, so no row message is posted for the load; the caller shows the properties
    // itself.
    m_lastSelectedRow = GetCurrentDataRow();
    return whole;
}

int CAlertGridCtrl::SaveToXml(XmlDocument& document, XmlNode alerts)
{
    try
    {
        for (const auto& alert : m_alerts)
        {
            // An incomplete alert is skipped, not an error; IncompleteRows applies the same test,
            // so the two agree on what was left out.
            if (!alert->IsValid())
                continue;
            XmlNode element = alerts.AppendElement("ALERT");
            alert->SaveToXml(document, element);
        }
    }
    catch (const ComError&)
    {
        // The modified flag is left alone here, so a change made in the grid still counts as
        // unsaved.
        return 1;
    }
    m_bModified = false;
    return 0;
}

void CAlertGridCtrl::Clear()
{
    EndEdit(true);
    m_pShownAlert = nullptr;
    m_alerts.clear();
    RowsReplaced(0);
    m_bModified = false;
}

// The alert is found by pointer, not by row, so edits reach it even after rows were inserted or
// deleted above it. A true result from ApplyProperty means its property rows need rebuilding, and
// the message carries the alert's present row.
CAlertInfo* CAlertGridCtrl::ApplyPropertyChange(const PropertyItem& item, const CChannelList* list)
{
    CAlertInfo* alert = m_pShownAlert;
    if (alert && alert->ApplyProperty(item, list))
        Post(kAlertChanged, FindAlertRow(alert));
    return alert;
}

std::vector<int> CAlertGridCtrl::IncompleteRows() const
{
    std::vector<int> rows;
    for (int row = 0; row < GetAlertCount(); ++row)
        if (!m_alerts[static_cast<std::size_t>(row)]->IsValid())
            rows.push_back(row + 1);
    return rows;
}

CALXCellCtrl* CAlertGridCtrl::CreateCellCtrl(int column, int row, unsigned style, int id)
{
    CALXCellCtrl* control = CEditorGrid::CreateCellCtrl(column, row, style, id);
    if (auto* combo = dynamic_cast<CALXComboBoxCtrl*>(control); combo && GetColumnCtrlId(column, row) == IDC_SOUND)
    {
        // The item values must match CAlertInfo::GetSoundIndex: 0 and 1 are fixed, files follow
        // from 2. With sounds "bell" and "horn", "horn" has i = 1 and gets value 3.
        combo->AddItem(QStringLiteral("None"), 0);
        combo->AddItem(QStringLiteral("Speech"), 1);
        for (std::size_t i = 0; i < m_sounds.size(); ++i)
            combo->AddItem(ToQString(m_sounds[i]), 2 + static_cast<int>(i));
    }
    return control;
}

void CAlertGridCtrl::LoadCellCtrl(int column, int row, CALXCellCtrl* control)
{
    auto* combo = dynamic_cast<CALXComboBoxCtrl*>(control);
    if (combo && GetColumnCtrlId(column, row) == IDC_INPUT)
    {
        // Inputs are refilled at each load because the document's channel list can differ from one
        // edit to the next.
        combo->clear();
        if (const std::shared_ptr<CChannelList> list = ChannelList())
        {
            int position = 0;
            for (int i = 0; i < list->GetChannelCount(); ++i)
            {
                const SChannelListEntry* entry = list->GetChannel(i);
                // The same filter as in AlertInputPosition, so that an item's value equals the
                // alert's m_inputPosition. Skipped channels use up no position: if channel 1 has
                // type 0, channel 2 gets value 1.
                if (entry && entry->m_type != 0 && entry->m_sampleRate > 0)
                    combo->AddItem(ToQString(entry->m_name), position++);
            }
        }
    }
    CEditorGrid::LoadCellCtrl(column, row, control);
    // An alert without an offered input or sound selects no entry, so that any choice is a change.
    if (combo && GetAlert(row))
    {
        SGridCellText cell;
        GetCellText(&cell, column, row);
        if (cell.m_value == -1)
            combo->SelectNone();
    }
}

bool CAlertGridCtrl::CommitCell(int column, int row)
{

    CALXCellCtrl* control = GetCellCtrl(column, row);
    CAlertInfo* alert = GetAlert(row);
    // Nothing to store counts as a successful commit.
    if (!control || !alert)
        return true;
    const SGridCellText value = control->GetValue();
    const std::string text = FromQString(value.m_text);
    switch (GetColumnCtrlId(column, row))
    {
    case IDC_INPUT:
        alert->SetInput(text, ChannelList().get());
        // A new input can change the alert's criterion and so its property rows; the other columns
        // have no effect on them and post nothing.
        Post(kAlertChanged, row);
        break;
    case IDC_COLOUR:
        alert->m_colour = static_cast<std::uint32_t>(value.m_value);
        break;
    case IDC_TEXT:
        alert->m_text = text;
        break;
    case IDC_SIZE:
        alert->m_size = ParseLeadingInt(text);
        break;
    case IDC_PERSIST:
        // GetCellText shows the duration with " s" after it, so only the leading number is read
        // back.
        alert->m_persist = ParseLeadingInt(text);
        break;
    case IDC_SOUND:
        alert->SetSound(text);
        break;
    default:
        break;
    }
    m_bModified = true;
    InvalidateRow(row);
    return true;
}

void CAlertGridCtrl::OnCurrentCellChanged(int column, int row)
{
    CEditorGrid::OnCurrentCellChanged(column, row);
    // Moving between columns of one row posts nothing, which spares the owner a rebuild of the
    // same property rows.
    if (row != m_lastSelectedRow)
    {
        m_lastSelectedRow = row;
        Post(kAlertRowMoved, row);
    }
}

void CAlertGridCtrl::GetCellText(SGridCellText* cell, int column, int row) const
{
    if (!cell)
        return;
    CAlertInfo* alert = GetAlert(row);
    if (!alert)
    {
        CEditorGrid::GetCellText(cell, column, row);
        return;
    }
    *cell = SGridCellText{};
    switch (GetColumnCtrlId(column, row))
    {
    case IDC_INPUT:
        cell->m_text = ToQString(alert->m_inputName);
        // A position or sound index of -1 tells LoadCellCtrl to leave the combo box without a
        // selection.
        cell->m_value = alert->m_inputPosition;
        break;
    case IDC_COLOUR:
        cell->m_value = static_cast<int>(alert->m_colour);
        break;
    case IDC_TEXT:
        cell->m_text = ToQString(alert->m_text);
        break;
    case IDC_SIZE:
        cell->m_text = ToQString(FormatInt(alert->m_size));
        break;
    case IDC_PERSIST:
        cell->m_text = ToQString(FormatInt(alert->m_persist) + " s");
        break;
    case IDC_SOUND:
        cell->m_text = ToQString(alert->m_sound);
        cell->m_value = alert->GetSoundIndex();
        break;
    default:
        break;
    }
}

void CAlertGridCtrl::GetCellFormat(SCellFormat* format, int column, int row) const
{
    CEditorGrid::GetCellFormat(format, column, row);
    // An alert's colour is shown as a swatch.
    if (format && GetAlert(row) && GetColumnCtrlId(column, row) == IDC_COLOUR)
        format->m_lookType = CellLook::ColourSwatch;
}

void CAlertGridCtrl::OnCommand(int id)
{
    if (id == ID_INSERT_ALERT)
        InsertAlert();
    else if (id == ID_DELETE_ALERT)
        DeleteAlert();
}

void CAlertGridCtrl::InsertAlert()
{
    // A context row of -1 inserts at the top, and one past the end appends.
    m_contextRow = std::clamp(m_contextRow, 0, GetAlertCount());
    if (!ChannelList())
        return;
    std::int32_t highest = -1;
    for (const auto& alert : m_alerts)
        highest = std::max(highest, alert->m_id);
    auto alert = std::make_unique<CAlertInfo>();
    // Ids 0 and 4 give 5, and an empty list gives 0. Gaps are not refilled.
    alert->m_id = highest + 1;
    alert->SetSoundList(&m_sounds);
    // Inserting moves the owning pointers, not the alerts, so m_pShownAlert stays valid. The list
    // grows before the grid is told, so the new row already has its alert when its cells are
    // drawn.
    m_alerts.insert(m_alerts.begin() + m_contextRow, std::move(alert));
    InsertRows(m_contextRow, 1);
    Post(kAlertChanged, m_contextRow);
    m_bModified = true;
}

void CAlertGridCtrl::DeleteAlert()
{
    if (!GetAlert(m_contextRow))
        return;
    EndEdit(true);
    // Must be tested before the erase, after which m_contextRow means the following alert.
    const bool wasShown = GetAlert(m_contextRow) == m_pShownAlert;
    m_alerts.erase(m_alerts.begin() + m_contextRow);
    DeleteRows(m_contextRow, 1);
    m_bModified = true;
    // The property rows of a deleted alert give way to those of the row now current, or to none.
    if (wasShown)
    {
        m_pShownAlert = nullptr;
        Post(kAlertRowMoved, GetCurrentDataRow());
    }
}

void CAlertGridCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    if (!BeginContextMenu(event))
        return;
    // OnCommand ignores ids other than its two, so a menu result that matches neither does
    // nothing.
    OnCommand(TrackCommandMenu(this, event->globalPos(),
                               {{ID_INSERT_ALERT, "&Insert Alert"}, {ID_DELETE_ALERT, "&Delete Alert", IsDeleteEnabled()}}));
}
