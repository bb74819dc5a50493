/*
 * Keeps one user input per grid row and turns edits and timer ticks into messages to the owner
 * window. LoadFromXml fills m_inputs, and a row number is an index into that list. For an edit,
 * GetCellCtrl picks the control, LoadCellCtrl fills a Step input's list and CommitCell stores the
 * text in the input. A value report carries only the row, so the owner fetches the id and value
 * through GetValue when it handles the message.
 */
#include "editor/UsrInputOnlineCtrl.h"

#include "grid/ALXComboBoxCtrl.h"
#include "grid/ALXEditCtrl.h"
#include "platform/StringConv.h"
#include "res/FrameMessages.h"
#include "res/StringIds.h"

#include <memory>

CUsrInputOnlineCtrl::CUsrInputOnlineCtrl(HWND owner, QWidget* parent) : CEditorGrid(parent), m_owner(owner)
{
    AppendColumns({{IDC_NAME, IDS_UI_USER_INPUT, 130, CellCtrlKind::None, kChildWindowStyle},
                   {IDC_VALUE, IDS_UI_CURRENT_VALUE, 130, CellCtrlKind::ComboBox, kDropListStyle}});
    SetTimer(kReportTimer, kReportTimerMs);
}

CUsrInputOnlineCtrl::~CUsrInputOnlineCtrl()
{
    // Runs while the inputs and the text box still exist; both are released only afterwards.
    PrepareDestroy();
    KillTimer(kReportTimer);
    delete m_pValueText;
}

CUsrInpSetting* CUsrInputOnlineCtrl::Input(int row) const
{
    // Null outside the rows, so callers that take a row from the grid or a message test the
    // result; loops up to RowCount() need not.
    return row >= 0 && row < RowCount() ? m_inputs[static_cast<std::size_t>(row)].get() : nullptr;
}

bool CUsrInputOnlineCtrl::LoadFromXml(const std::string& path)
{
    // An open edit belongs to a row of the old list, so it must end before ReadUserInputs refills
    // m_inputs.
    EndEdit(true);
    const bool loaded = ReadUserInputs(path, m_inputs);
    SetRowCount(RowCount(), true);
    viewport()->update();
    return loaded;
}

float CUsrInputOnlineCtrl::GetValue(int row, std::int32_t& id) const
{
    const CUsrInpSetting* input = Input(row);
    // An id of -1 marks a row without an input, and the owner drops negative ids.
    id = input ? input->GetId() : -1;
    return input ? input->GetValue() : 0.0f;
}

void CUsrInputOnlineCtrl::SetValueById(std::int32_t id, const std::vector<double>& values)
{
    // back() below needs at least one element.
    if (values.empty())
        return;
    for (int row = 0; row < RowCount(); ++row)
        if (Input(row)->GetId() == id)
        {
            // A series of 1.0, 2.5 stores 2.5, narrowed to float. Nothing is posted from here.
            Input(row)->SetValue(static_cast<float>(values.back()));
            InvalidateRow(row);
            return;
        }
}

void CUsrInputOnlineCtrl::Report(int row)
{
    if (m_owner.id)
        PostMessage(m_owner, WM_USERINPUT_VALUE, static_cast<WPARAM>(row), 0);
}

void CUsrInputOnlineCtrl::ReportDueInputs()
{
    for (int row = 0; row < RowCount(); ++row)
        if (Input(row)->IsReportDue())
            Report(row);
}

void CUsrInputOnlineCtrl::OnTimer(UINT_PTR id)
{
    if (id == kReportTimer)
        ReportDueInputs();
    CEditorGrid::OnTimer(id);
}

CALXCellCtrl* CUsrInputOnlineCtrl::CreateCellCtrl(int column, int row, unsigned style, int id)
{
    CALXCellCtrl* control = CEditorGrid::CreateCellCtrl(column, row, style, id);
    // Made once, with the first value cell; later calls find m_pValueText set, and all Upper/Lower
    // rows share the one box.
    if (GetColumnCtrlId(column, row) == IDC_VALUE && !m_pValueText)
    {
        // The text box of Upper/Lower rows, beside the column's drop-down list.
        m_pValueText = new CALXEditCtrl;
        m_pValueText->Create(kEditStyle, m_pHost ? m_pHost->Window() : nullptr, IDC_VALUE_TEXT);
        m_pValueText->SetFocusFrame(&m_colours.m_focusFrame);
        m_pValueText->SetFont(&m_gridFont, true);
        m_pValueText->Hide();
    }
    return control;
}

CALXCellCtrl* CUsrInputOnlineCtrl::GetCellCtrl(int column, int row) const
{
    const CUsrInpSetting* input = Input(row);
    // Before the box exists, and for Step rows, the base class chooses the control.
    if (GetColumnCtrlId(column, row) == IDC_VALUE && m_pValueText && input &&
        input->GetKind() == CUsrInpSetting::kUpperLower)
        return m_pValueText;
    return CEditorGrid::GetCellCtrl(column, row);
}

void CUsrInputOnlineCtrl::LoadCellCtrl(int column, int row, CALXCellCtrl* control)
{
    const CUsrInpSetting* input = Input(row);
    auto* list = dynamic_cast<CALXComboBoxCtrl*>(control);
    if (list && input && input->GetKind() == CUsrInpSetting::kStep)
    {
        // The labels differ from input to input, so the list is emptied and refilled for each row.
        // Item data is the step index, the same number GetCellText gives as m_value: step 2 has
        // data 2.
        list->clear();
        for (int step = 0; step < input->GetStepCount(); ++step)
            list->AddItem(ToQString(input->GetStepLabel(step)), step);
    }
    CEditorGrid::LoadCellCtrl(column, row, control);
}

bool CUsrInputOnlineCtrl::CommitCell(int column, int row)
{
    // The lookup matches the row's kind, so the text comes from the box for Upper/Lower and from
    // the list for Step.
    CALXCellCtrl* control = GetCellCtrl(column, row);
    CUsrInpSetting* input = Input(row);
    if (control && input && GetColumnCtrlId(column, row) == IDC_VALUE)
    {
        const std::string typed = FromQString(control->GetValue().m_text);
        bool held = false;
        if (input->SetValueFromText(typed, &held))
            Report(row);
        // Told after the edit ends, also when the limit was stored already: no value is changed unseen.
        if (held && m_owner.id)
            PostMessage(m_owner, WM_USERINPUT_HELD, static_cast<WPARAM>(row), 0,
                        std::make_unique<SUserInputHeld>(input->GetName(), typed, input->GetValueText()));
    }
    return CEditorGrid::CommitCell(column, row);
}

void CUsrInputOnlineCtrl::GetCellText(SGridCellText* cell, int column, int row) const
{
    if (!cell)
        return;
    const CUsrInpSetting* input = Input(row);
    if (!input)
    {
        CEditorGrid::GetCellText(cell, column, row);
        return;
    }
    *cell = SGridCellText{};
    if (GetColumnCtrlId(column, row) == IDC_VALUE)
    {
        cell->m_text = ToQString(input->GetValueText());
        // Only a Step input has a list index; -1 stands for none.
        cell->m_value = input->GetKind() == CUsrInpSetting::kStep ? input->GetCurrentStep() : -1;
    }
    else
    {
        cell->m_text = ToQString(input->GetName());
        cell->m_value = -1;
    }
}
