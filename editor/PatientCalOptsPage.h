#pragma once

#include "editor/PatCalConfigCtrl.h"
#include "foundation/BCGPPropertyPage.h"

class QLabel;

// "Patient Calibration": the list of patient calibrations of the configuration folder, edited in place.
// OK and Apply write the list when it changed; a failed write is reported and keeps the sheet open.
class CPatientCalOptsPage : public CBCGPPropertyPage
{
public:
    static constexpr unsigned IDD = 455;
    static constexpr unsigned kHelpTopic = 32200;
    static constexpr int IDC_GRID = 1200;

    explicit CPatientCalOptsPage(std::function<bool(const std::string&)> isWritable);

    bool OnApply() override;
    void OnOK() override;
    CPatCalConfigCtrl& Grid() { return m_grid; }
    // Why the list is shown read-only; hidden when it is not.
    QLabel* Note() const { return m_note; }

protected:
    bool OnInitDialog() override;

private:
    CPatCalConfigCtrl m_grid;
    QLabel* m_note = nullptr;
};
