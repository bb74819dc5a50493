#include "acquisition/LDROperandCtrl.h"

#include "grid/ALXComboBoxCtrl.h"
#include "platform/StringConv.h"
#include "platform/TextUtil.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <utility>

namespace
{
constexpr unsigned kCellTextFormat = 0x804;
constexpr unsigned kHeaderTextFormat = 0x8024;
constexpr unsigned kDropListStyle = kChildWindowStyle | 0x00200000 | 0x3; // WS_VSCROLL | CBS_DROPDOWNLIST
constexpr unsigned kEditStyle = kChildWindowStyle | 0x80;                 // ES_AUTOHSCROLL
constexpr int kInputWidth = 140;
constexpr int kCoeffWidth = 60;
constexpr int kCoefficientDigits = 6;
} // namespace

CLDROperandCtrl::CLDROperandCtrl(QWidget* parent) : CALXGridCtrl(parent)
{
    const int input = AppendColumn(kInputWidth, ToQString(LoadString(IDS_LDR_COLUMN_INPUT)), kCellTextFormat,
                                   kHeaderTextFormat, 0, 0, IDC_INPUT);
    SetColumnCtrl(input, CellCtrlKind::ComboBox, kDropListStyle, 0);
    const int coeff = AppendColumn(kCoeffWidth, ToQString(LoadString(IDS_LDR_COLUMN_COEFF)), kCellTextFormat,
                                   kHeaderTextFormat, 0, 0, IDC_COEFF);
    SetColumnCtrl(coeff, CellCtrlKind::Edit, kEditStyle, 0);
}

CLDROperandCtrl::~CLDROperandCtrl()
{
    PrepareDestroy();
}

bool CLDROperandCtrl::SetFormula(const std::string& text, std::string* error)
{
    ClearOperands();
    bool parsed = true;
    try
    {
        m_parser.Parse(text);
    }
    catch (const CLDRFormulaError& failure)
    {
        parsed = false;
        if (error)
            *error = failure.what();
    }
    InsertRows(0, m_parser.GetOperandCount());
    return parsed;
}

bool CLDROperandCtrl::GetFormula(std::string& text)
{
    RemoveZeroedRow();
    text = m_parser.Format();
    try
    {
        CLDRFormulaParser check;
        check.Parse(text);
        return true;
    }
    catch (const CLDRFormulaError&)
    {
        return false;
    }
}

void CLDROperandCtrl::AddOperandRow()
{
    RemoveZeroedRow();
    if (m_parser.AddOperand({}, kNewCoefficient) < 0)
        return;
    m_bChanged = true;
    InsertRows(GetRowCount(), 1);
}

void CLDROperandCtrl::DeleteOperandRow()
{
    RemoveZeroedRow();
    const int row = GetCurrentDataRow();
    if (!IsOperandRow(row) || row >= GetRowCount())
        return;
    m_bChanged = true;
    // The operand goes first: deleting the row loads the open cell from the operands that remain.
    m_parser.RemoveOperand(row);
    DeleteRows(row, 1);
}

void CLDROperandCtrl::ClearOperands()
{
    m_zeroedRow = -1;
    DeleteRows(0, GetRowCount());
    m_parser.Clear();
    m_bChanged = false;
}

int CLDROperandCtrl::ChannelIndex(const std::string& name) const
{
    if (!m_pChannelNames)
        return -1;
    for (std::size_t i = 0; i < m_pChannelNames->size(); ++i)
        if (EqualsNoCase((*m_pChannelNames)[i], name))
            return static_cast<int>(i);
    return -1;
}

void CLDROperandCtrl::LoadCellCtrl(int column, int row, CALXCellCtrl* control)
{
    auto* combo = dynamic_cast<CALXComboBoxCtrl*>(control);
    if (combo && GetColumnCtrlId(column, row) == IDC_INPUT)
    {
        combo->clear();
        if (m_pChannelNames)
            for (std::size_t i = 0; i < m_pChannelNames->size(); ++i)
                combo->AddItem(ToQString((*m_pChannelNames)[i]), static_cast<int>(i));
        // An input that is not a channel shows no choice rather than the first channel.
        combo->setCurrentIndex(-1);
    }
    CALXGridCtrl::LoadCellCtrl(column, row, control);
}

void CLDROperandCtrl::GetCellText(SGridCellText* cell, int column, int row) const
{
    if (!cell)
        return;
    if (IsOperandRow(row))
        switch (GetColumnCtrlId(column, row))
        {
        case IDC_INPUT:
        {
            const std::string name = m_parser.GetOperand(row);
            *cell = {ToQString(name), ChannelIndex(name)};
            return;
        }
        case IDC_COEFF:
        {
            std::string text;
            FormatLocaleNumber(m_parser.GetCoefficient(row), kCoefficientDigits, true, text, Locale());
            *cell = {ToQString(text), -1};
            return;
        }
        default:
            break;
        }
    CALXGridCtrl::GetCellText(cell, column, row);
}

bool CLDROperandCtrl::CommitCell(int column, int row)
{
    CALXCellCtrl* control = GetCellCtrl(column, row);
    if (!control || !IsOperandRow(row) || row == m_zeroedRow)
        return true;
    const std::string text = FromQString(control->GetValue().m_text);
    switch (GetColumnCtrlId(column, row))
    {
    case IDC_INPUT:
        // A drop-down list left without a choice names no input: the operand keeps its own.
        if (!text.empty())
            m_parser.SetOperandName(row, text);
        break;
    case IDC_COEFF:
    {
        double coefficient = 0;
        // Text that is not a number leaves the coefficient as it was.
        if (!ParseLocaleNumber(text, coefficient, Locale()))
            return true;
        if (CLDRFormulaParser::IsZeroCoefficient(coefficient))
        {
            // A zero coefficient takes the operand out, and its row with it. The row goes once the grid has
            // finished with the cell (the commit may be part of a move to another row); until then the
            // operand stays, so that rows and operands never disagree.
            RemoveZeroedRow();
            m_zeroedRow = row;
            QMetaObject::invokeMethod(
                this, [this] { RemoveZeroedRow(); }, Qt::QueuedConnection);
        }
        else
            m_parser.SetCoefficient(row, coefficient);
        break;
    }
    default:
        return true;
    }
    m_bChanged = true;
    return true;
}

void CLDROperandCtrl::RemoveZeroedRow()
{
    const int row = std::exchange(m_zeroedRow, -1);
    if (!IsOperandRow(row) || row >= GetRowCount())
        return;
    // The current cell keeps its operand: a row below the removed one moves up with it.
    if (GetCurrentDataRow() > row)
    {
        --m_currentRow;
        m_selEndRow = m_currentRow;
        m_selection = {m_currentColumn, m_currentRow, m_currentColumn, m_currentRow};
    }
    m_parser.RemoveOperand(row);
    DeleteRows(row, 1);
}
