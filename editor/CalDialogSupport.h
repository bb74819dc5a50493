#pragma once

#include <QRect>
#include <QString>

class CALXGridCtrl;
class CBCGPDialog;
class QLabel;
class QWidget;

// What the two calibration dialogs share.

constexpr int kCalAcquireButtons = 10;
// The grids of the calibration dialogs: a sunken edge, shown.
constexpr unsigned kCalGridEdge = 0x200;
constexpr unsigned kCalGridStyle = 0x10000000;

// The box of the calibration messages (OK, the application's title); 0 stands for "not valid".
void ShowCalibrationError(QWidget* owner, unsigned stringId);
// A number as the dialogs show it: the user's decimal separator, all the decimals asked for.
QString CalNumberText(double value, int decimals);
QLabel* MakeSunkenLabel();

// Puts the Acquire buttons (ids firstId and up) beside the grid's rows whose top lies below the grid's top,
// in the column of `column`, one per row, at most kCalAcquireButtons; hides the rest. Returns the row of the
// first button (`firstRow` when no button is used).
int LayoutAcquireButtons(CBCGPDialog& dialog, const CALXGridCtrl& grid, int rowCount, const QRect& column,
                         int firstId, int firstRow);
