#pragma once

#include "foundation/BCGPDialog.h"

class QRadioButton;

// "Close Study" while the device records an ambulatory study of its own: close both recordings (choice
// 0) or the local study only (1). OK needs one of the two checked.
class CCloseOptionsDialog : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 606;
    static constexpr int IDC_CLOSE_BOTH = 1207;
    static constexpr int IDC_CLOSE_LOCAL = 1208;
    static constexpr unsigned kHelpTopic = 40050;

    CCloseOptionsDialog(int choice, QWidget* parent);

    int GetChoice() const { return m_nChoice; }
    QRadioButton* Button(int choice) const;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void UpdateOKButton();

    int m_nChoice;
    QPushButton* m_okButton;
};
