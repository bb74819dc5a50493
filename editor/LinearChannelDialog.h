#pragma once

#include "foundation/BCGPDialog.h"

#include <QString>

class CChannelCapInfo;

// Gives a physical input an upper and a lower limit and a unit: its linear settings. An input whose
// device fixes its type is shown read-only.
class CLinearChannelDialog : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 168;
    static constexpr int IDC_UPPER = 1059;
    static constexpr int IDC_LOWER = 1061;
    static constexpr int IDC_UNIT = 1062;
    static constexpr int IDC_UPPER_UNIT = 1063;
    static constexpr int IDC_LOWER_UNIT = 1064;
    static constexpr unsigned kHelpTopic = 30350;

    CLinearChannelDialog(CChannelCapInfo* input, QWidget* parent);
    ~CLinearChannelDialog() override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void OnUnitChanged();

    CChannelCapInfo* m_pInput;
};
