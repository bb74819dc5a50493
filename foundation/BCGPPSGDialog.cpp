#include "foundation/BCGPPSGDialog.h"

#include "foundation/AppServices.h"

CBCGPPSGDialog::CBCGPPSGDialog(unsigned templateId, QWidget* parent) : CBCGPDialog(templateId, parent)
{
    // Labels and buttons draw no background of their own, so the dialog's colour shows behind them.
    SetBackgroundColor(AppServices().DialogBackgroundColour(), true);
}

CBCGPPSGDialog::~CBCGPPSGDialog() = default;
