#pragma once

#include "foundation/BCGPDialog.h"

#include <string>
#include <vector>

class CChannelCapInfo;
class QLineEdit;
class QListWidget;

// Makes a physical input a step input and edits its step labels, in step order. In the body-position
// and light modes the list shows what the first steps stand for beside each label. An input whose device
// fixes its type is shown read-only.
class CStepChannelDialog : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 172;
    static constexpr int IDC_LABELS = 1078;
    static constexpr int IDC_LABEL_TEXT = 1079;
    static constexpr int IDC_ADD_STEP = 1080;
    static constexpr int IDC_DELETE_STEP = 1081;
    static constexpr int kModeSteps = 0;
    static constexpr int kModePosition = 1;
    static constexpr int kModeLight = 2;

    CStepChannelDialog(CChannelCapInfo* input, int mode, QWidget* parent);
    ~CStepChannelDialog() override;

    // The text the list shows for a label at a step index.
    QString DecorateLabel(const std::string& label, int index) const;
    const std::vector<std::string>& Labels() const { return m_labels; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;

private:
    void OnSelectionChanged();
    void OnLabelEdited();
    void OnAddStep();
    void OnDeleteStep();
    void FillList();
    void ShowSelectedLabel();

    CChannelCapInfo* m_pInput;
    int m_mode;
    int m_selected = -1;
    // The labels without what the list shows beside them: the list is only their picture.
    std::vector<std::string> m_labels;
    QListWidget* m_pList;
    QLineEdit* m_pEdit;
};
