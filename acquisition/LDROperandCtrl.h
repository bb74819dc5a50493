#pragma once

#include "foundation/NumberFormat.h"
#include "grid/ALXGridCtrl.h"
#include "recording/LDRFormulaParser.h"

#include <optional>
#include <string>
#include <vector>

// The operand table of the derived trace manager: one row per term of a derived-trace formula, its input
// channel (chosen from the channel names) and its coefficient (in the user's number format). Row i is
// operand i of the formula.
class CLDROperandCtrl : public CALXGridCtrl
{
public:
    static constexpr int IDC_INPUT = 300;
    static constexpr int IDC_COEFF = 301;
    static constexpr double kNewCoefficient = 0.2;

    explicit CLDROperandCtrl(QWidget* parent = nullptr);
    ~CLDROperandCtrl() override;

    // The names offered as inputs (not owned; may be null).
    void SetChannelNames(const std::vector<std::string>* names) { m_pChannelNames = names; }
    // The number format of the coefficient column; the user's own unless pinned.
    void SetNumberLocale(const NumberLocale& locale) { m_locale = locale; }

    // Replaces the table by the formula's terms. For a formula that does not parse the table holds the
    // terms before the fault, and the result is false with the parser's message in `error`.
    bool SetFormula(const std::string& text, std::string* error = nullptr);
    // The table as a formula; false when that formula does not read back (an operand without a name).
    bool GetFormula(std::string& text);
    // Appends an operand without input and with the coefficient 0.2.
    void AddOperandRow();
    // Removes the operand of the current row.
    void DeleteOperandRow();
    void ClearOperands();
    // True once an operand was added, removed or edited since the last SetFormula or ClearOperands.
    bool IsChanged() const { return m_bChanged; }
    const CLDRFormulaParser& Operands() const { return m_parser; }

    void LoadCellCtrl(int column, int row, CALXCellCtrl* control) override;
    void GetCellText(SGridCellText* cell, int column, int row) const override;
    bool CommitCell(int column, int row) override;

private:
    bool IsOperandRow(int row) const { return row >= 0 && row < m_parser.GetOperandCount(); }
    int ChannelIndex(const std::string& name) const;
    NumberLocale Locale() const { return m_locale ? *m_locale : SystemNumberLocale(); }
    // Takes out the operand whose coefficient was set to zero, with its row.
    void RemoveZeroedRow();

    const std::vector<std::string>* m_pChannelNames = nullptr;
    CLDRFormulaParser m_parser;
    std::optional<NumberLocale> m_locale;
    int m_zeroedRow = -1;
    bool m_bChanged = false;
};
