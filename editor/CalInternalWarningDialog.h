#pragma once

#include "foundation/BCGPDialog.h"

// Asks before the calibration that a device keeps for an input of its own is overridden: OK ("Override
// Internal Calibration") goes on to the calibration dialog.
class CCalInternalWarningDialog : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 611;

    explicit CCalInternalWarningDialog(QWidget* parent = nullptr);
};
