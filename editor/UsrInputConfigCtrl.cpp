/*
 * Keeps the list of user inputs and presents it as grid rows, where row N is element N of
 * m_inputs. Cell edits change the inputs directly, while selections, type changes and menu
 * commands are posted to the owner window, which calls back to insert or delete. Since posted row
 * numbers can be out of date on arrival, they are resolved through GetUserInput, which gives null
 * outside the list. Two flags record changes separately: m_bModified for saving, and
 * m_bChannelListChanged until AddChannels has handed the inputs on.
 */
#include "editor/UsrInputConfigCtrl.h"

#include "editor/EditorSupport.h"
#include "grid/ALXComboBoxCtrl.h"
#include "platform/StringConv.h"
#include "platform/ui/PropertyItem.h"
#include "recording/ChannelList.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "res/FrameMessages.h"
#include "foundation/Notifiers.h"
#include "shell/NyxarDoc.h"

#include <QContextMenuEvent>
#include <QMenu>

CUsrInputConfigCtrl::CUsrInputConfigCtrl(CFrameNotifier* nameChecker, QWidget* parent)
    : CEditorGrid(parent), m_pNameChecker(nameChecker)
{
    AppendColumns({{IDC_NAME, IDS_UI_USER_INPUT, 130, CellCtrlKind::Edit, kEditStyle},
                   {IDC_TYPE, IDS_UI_INPUT_TYPE, 130, CellCtrlKind::ComboBox, kDropListStyle}});
}

CUsrInputConfigCtrl::~CUsrInputConfigCtrl()
{
    // Called here because m_inputs and this class's overrides still exist; both are out of reach
    // once the base destructor runs.
    PrepareDestroy();
}

CUsrInpSetting* CUsrInputConfigCtrl::GetUserInput(int row) const
{
    // The list keeps ownership; the pointer is good until the input is deleted or the list is
    // loaded anew or cleared.
    return row >= 0 && row < RowCount() ? m_inputs[static_cast<std::size_t>(row)].get() : nullptr;
}

int CUsrInputConfigCtrl::RowOf(const CUsrInpSetting* input) const
{
    for (int row = 0; row < RowCount(); ++row)
        if (m_inputs[static_cast<std::size_t>(row)].get() == input)
            return row;
    return -1;
}

void CUsrInputConfigCtrl::Post(int code, int row)
{
    if (m_owner.id)
        PostMessage(m_owner, WM_USERINPUTS_CHANGED, static_cast<WPARAM>(code), static_cast<LPARAM>(row));
}

bool CUsrInputConfigCtrl::LoadFromXml(const std::string& path)
{
    XmlDocument document;
    // An empty path and a failed load both become null, which the other overload turns into an
    // empty list and false.
    return LoadFromXml(!path.empty() && document.Load(path) ? &document : nullptr);
}

bool CUsrInputConfigCtrl::LoadFromXml(const XmlDocument* document)
{
    // An open cell edit refers to its input by row, so it has to end before the list is replaced.
    EndEdit(true);
    m_bChannelListChanged = true;
    const bool loaded = ReadUserInputs(document, m_inputs);
    // The next id only rises. Ids 400 and 405 make it 406, a following file with 401 leaves it at
    // 406, and a file whose highest id is 12 does not lower it.
    for (const auto& input : m_inputs)
        if (input->GetId() >= m_nextId)
            m_nextId = input->GetId() + 1;
    RowsReplaced(RowCount());
    return loaded;
}

void CUsrInputConfigCtrl::SaveToXml(XmlDocument& document, XmlNode section)
{
    WriteUserInputs(m_inputs, document, section);
    // Not reached when writing raises an error, so the inputs then still count as modified.
    m_bModified = false;
}

void CUsrInputConfigCtrl::Clear()
{
    EndEdit(true);
    m_inputs.clear();
    m_bChannelListChanged = true;
    RowsReplaced(0);
    m_bModified = false;
    // Without this, selecting the same row number in the next configuration would look like no
    // change and would not be posted.
    m_lastSelectedRow = -1;
}

void CUsrInputConfigCtrl::AddChannels(CChannelList& list)
{
    for (const auto& input : m_inputs)
    {
        SChannelListEntry* entry =
            list.AddChannel(input->GetId(), input->GetName(), -1, input->GetKind(), 0, input->GetUpper(),
                            input->GetLower(), input->GetUnit(), "", 1, 0);
        // An input switched from Step to Upper/Lower keeps its labels, so the kind decides whether
        // they are passed on, not their presence.
        if (entry && input->GetKind() == CUsrInpSetting::kStep)
            for (const std::string& label : input->GetStepLabels())
                entry->AddStep(label);
    }
    m_bChannelListChanged = false;
}

bool CUsrInputConfigCtrl::IsNameInUse(const std::string& name) const
{
    for (const auto& input : m_inputs)
        if (input->GetName() == name)
            return true;
    return false;
}

void CUsrInputConfigCtrl::InsertUserInput(int row)
{
    EndEdit(false);
    // A row inside the list puts the new input before it; any other appends. With 3 rows, row 1
    // gives position 1, while -1 or 3 gives position 3.
    const int at = row >= 0 && row < RowCount() ? row : RowCount();
    // The id counter moves on with each insertion, so deleting an input does not free its id for a
    // later one.
    m_inputs.insert(m_inputs.begin() + at, std::make_unique<CUsrInpSetting>(m_nextId++));
    InsertRows(at, 1);
    InvalidateRow(at);
    m_bModified = true;
    m_bChannelListChanged = true;
}

void CUsrInputConfigCtrl::DeleteUserInput(int row)
{
    EndEdit(false);
    if (GetUserInput(row))
    {
        // This destroys the input, so a caller holding its pointer must let go first, as the bar
        // does with its property rows.
        m_inputs.erase(m_inputs.begin() + row);
        DeleteRows(row, 1);
    }
    m_bModified = true;
    m_bChannelListChanged = true;
}

void CUsrInputConfigCtrl::ApplyPropertyChange(CUsrInpSetting* shown, const PropertyItem& item)
{
    // The rows belong to the input they were built for, whatever its id.
    const int row = RowOf(shown);
    // Null or an input no longer in the list gives -1, so shown is dereferenced only after it was
    // found.
    if (row < 0)
        return;
    // The edited item belongs to the rows that would be rebuilt, so the rebuild is requested by
    // message and not run while the item is in use.
    if (shown->ApplyProperty(item))
        Post(UIC_ROWS_CHANGED, row);
}

void CUsrInputConfigCtrl::SetContextRow(int row)
{
    // With 3 rows, 7 becomes 3, the place after the last row, where Insert appends and Delete is
    // disabled; -4 becomes -1.
    m_contextRow = row < 0 ? -1 : std::min(row, RowCount());
}

CALXCellCtrl* CUsrInputConfigCtrl::CreateCellCtrl(int column, int row, unsigned style, int id)
{
    CALXCellCtrl* control = CEditorGrid::CreateCellCtrl(column, row, style, id);
    if (auto* list = dynamic_cast<CALXComboBoxCtrl*>(control);
        list && GetColumnCtrlId(column, row) == IDC_TYPE)
    {
        // The values 0 and 1 must agree with GetKindIndex and SetKindFromIndex, because CommitCell
        // passes the chosen value straight to the input.
        list->AddItem(LoadQString(IDS_UI_STEP), 0);
        list->AddItem(LoadQString(IDS_UI_UPPER_LOWER), 1);
    }
    return control;
}

bool CUsrInputConfigCtrl::CommitName(CUsrInpSetting& input, const std::string& name)
{
    if (!AcceptInputName(this, input.GetName(), name,
                         [this](const std::string& taken) {
                             // The name checker also knows names outside this grid; without one,
                             // only the names in this list are compared.
                             return m_pNameChecker ? m_pNameChecker->IsNameInUse(taken) : IsNameInUse(taken);
                         }))
        return false;
    input.SetName(name);
    return true;
}

bool CUsrInputConfigCtrl::CommitCell(int column, int row)
{
    CALXCellCtrl* control = GetCellCtrl(column, row);
    CUsrInpSetting* input = GetUserInput(row);
    std::string renamedFrom;
    if (control && input)
    {
        const SGridCellText value = control->GetValue();
        m_bModified = true;
        switch (GetColumnCtrlId(column, row))
        {
        case IDC_TYPE:
            input->SetKindFromIndex(value.m_value);
            // The kind decides which property rows apply, so the bar is asked to build them again.
            Post(UIC_TYPE_CHANGED, row);
            break;
        case IDC_NAME:
            // The old name is taken before CommitName overwrites it, and cleared again on refusal
            // so that no rename is announced. An input that had no name before is not announced
            // either.
            renamedFrom = input->GetName();
            if (!CommitName(*input, FromQString(value.m_text)))
                renamedFrom.clear();
            break;
        default:
            break;
        }
    }
    m_bChannelListChanged = true;
    // Told once the channel list knows the new name, so that what follows the input finds it.
    if (!renamedFrom.empty() && m_pDocument)
        m_pDocument->NotifyInputRenamed(renamedFrom, input->GetName());
    return CEditorGrid::CommitCell(column, row);
}

void CUsrInputConfigCtrl::OnCurrentCellChanged(int column, int row)
{
    CEditorGrid::OnCurrentCellChanged(column, row);
    // Moving between the name and type cells of one row posts nothing, so the property rows are
    // not rebuilt for it.
    if (row == m_lastSelectedRow)
        return;
    m_lastSelectedRow = row;
    Post(UIC_ROW_SELECTED, row);
}

void CUsrInputConfigCtrl::GetCellText(SGridCellText* cell, int column, int row) const
{
    if (!cell)
        return;
    const CUsrInpSetting* input = GetUserInput(row);
    if (!input)
    {
        CEditorGrid::GetCellText(cell, column, row);
        return;
    }
    *cell = SGridCellText{};
    if (GetColumnCtrlId(column, row) == IDC_TYPE)
    {
        cell->m_text = ToQString(input->GetKindText());
        // The same index as in the type list, so that the drop-down can match the input's current
        // kind.
        cell->m_value = input->GetKindIndex();
    }
    else
    {
        cell->m_text = ToQString(input->GetName());
        cell->m_value = -1;
    }
}

void CUsrInputConfigCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    const int row = DataRowAt(event->pos());
    if (row < 0)
    {
        CEditorGrid::contextMenuEvent(event);
        return;
    }
    // Must precede IsDeleteEnabled and the posts below, which all read the stored row.
    SetContextRow(row);
    QMenu menu(this);
    menu.addAction(LoadQString(IDS_UI_INSERT))->setData(ID_INSERT_USER_INPUT);
    QAction* remove = menu.addAction(LoadQString(IDS_UI_DELETE));
    remove->setData(ID_DELETE_USER_INPUT);
    remove->setEnabled(IsDeleteEnabled());
    switch (TrackCommandMenu(menu, event->globalPos()))
    {
    case ID_INSERT_USER_INPUT:
        // Insert and Delete are posted, not carried out here, because the bar must first release a
        // shown input that is about to be deleted.
        Post(UIC_INSERT, m_contextRow);
        break;
    case ID_DELETE_USER_INPUT:
        Post(UIC_DELETE, m_contextRow);
        break;
    default:
        break;
    }
}
