#pragma once

#include "components/interfaces/Montage.h"
#include "foundation/BCGPPSGDialog.h"

#include <memory>
#include <string>
#include <vector>

class CLDROperandCtrl;
class ClassRegistry;
class QLineEdit;
class QListWidget;

// One derived trace: its name and its formula ("+1.0000(C3) -1.0000(C4)").
struct SLDR
{
    std::string m_name;
    std::string m_formula;
};

// "Derived Trace Manager": edits the derived traces of a trace layout. It reads those of the layout's first
// pane; on OK every pane of the layout gets the edited list in place of the derived traces it had.
class CLDRManagerDialog : public CBCGPPSGDialog
{
public:
    static constexpr unsigned IDD = 316;
    static constexpr int IDC_NEW_LDR = 1061;
    static constexpr int IDC_DELETE_LDR = 1062;
    static constexpr int IDC_NEW_OPERAND = 1064;
    static constexpr int IDC_DELETE_OPERAND = 1066;
    static constexpr int IDC_NAME = 1067;
    static constexpr int IDC_LDR_LIST = 1068;
    static constexpr int IDC_OPERAND_GRID = 1052;

    // The channel names are offered as operands (not owned). New traces are created from `registry`, the
    // program's own when null.
    CLDRManagerDialog(const std::vector<std::string>* channelNames, IQvMontage* layout, QWidget* parent,
                      const ClassRegistry* registry = nullptr);
    ~CLDRManagerDialog() override;

    // Takes the name and operands shown into the current record. False, after telling the person why,
    // for a formula that does not read back and for a name another record has.
    bool CommitCurrentLdr();

    void OnNewLdr();
    void OnDeleteLdr();
    void OnSelChangeLdr();

    const std::vector<std::unique_ptr<SLDR>>& Records() const { return m_records; }
    const SLDR* CurrentRecord() const { return m_pCurrent; }
    bool IsNewRecord() const { return m_bNewRecord; }
    CLDROperandCtrl* OperandGrid() const { return m_grid; }
    QListWidget* LdrList() const { return m_list; }
    QLineEdit* NameEdit() const { return m_nameEdit; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;

private:
    void ReadDerivedTraces();
    void WriteDerivedTraces();
    void EnableSettings(bool enable);
    void ShowLdr(SLDR* record);
    int RowOf(const SLDR* record) const;
    // The list row showing `name` (case ignored), other than `except`; -1 when none.
    int FindName(const std::string& name, int except) const;
    // Selects a list row (-1: none) without it counting as the person's choice.
    void SelectRow(int row);
    void ShowMessage(unsigned stringId);

    const std::vector<std::string>* m_pChannelNames;
    ComPtr<IQvMontage> m_layout;
    const ClassRegistry& m_registry;
    std::vector<std::unique_ptr<SLDR>> m_records;
    // A new record belongs here until it is committed into m_records.
    std::unique_ptr<SLDR> m_newRecord;
    SLDR* m_pCurrent = nullptr;
    bool m_bNewRecord = false;
    // The current record's stored formula does not parse; it is kept as it is unless its operands are edited.
    bool m_bFormulaUnreadable = false;
    bool m_bSelecting = false;

    QListWidget* m_list;
    QLineEdit* m_nameEdit;
    QWidget* m_placeholder;
    CLDROperandCtrl* m_grid = nullptr;
};
