/*
 * Lays out, all in the constructor, the question put before a device's own calibration is
 * overridden: a wrapped warning above an OK and a Cancel button.
 */
#include "editor/CalInternalWarningDialog.h"

#include "editor/LinearCalDialog.h"

#include <QLabel>

CCalInternalWarningDialog::CCalInternalWarningDialog(QWidget* parent) : CBCGPDialog(IDD, parent)
{
    SetTemplateSize(250, 80);
    setWindowTitle(QStringLiteral("Calibration"));
    // Help leads to the linear calibration dialog's topic; this class declares none of its own.
    SetHelpID(CLinearCalDialog::kHelpTopic);
    auto* text = Place(new QLabel(QStringLiteral(
                           "The selected input has been pre-calibrated by the device.  By calibrating this input "
                           "you will override the device's internal calibration settings.  Are you sure you want "
                           "to do this?")),
                       -1, 7, 7, 236, 40);
    text->setWordWrap(true);
    AddPushButton(IDOK, QStringLiteral("Override Internal Calibration"), 73, 58, 110, 14);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 193, 58, 50, 14, true);
}
