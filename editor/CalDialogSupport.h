#pragma once

#include "foundation/BCGPDialog.h"
#include "shell/NyxarDoc.h"

#include <QRect>
#include <QString>
#include <string>

class CALXGridCtrl;
class CChannelCapInfo;
class QLabel;
class QWidget;

// What the two calibration dialogs share.

constexpr int kCalAcquireButtons = 10;

// The box of the calibration messages (OK, the application's title); 0 stands for "not valid".
void ShowCalibrationError(QWidget* owner, unsigned stringId);
// A number as the dialogs show it: the user's decimal separator, all the decimals asked for; from a billion
// on, two decimals and the power of ten.
QString CalNumberText(double value, int decimals);
QLabel* MakeSunkenLabel();

// A calibration dialog's exchange with the device through the document: it becomes the calibration owner
// and asks for the device's text, starts the live readings once the text was read, sends the override on
// OK, and stops the readings and leaves the owner's place on OK or Cancel. It also shows the current
// reading and keeps the Acquire buttons beside the rows of its grid.
class CCalDialogBase : public CBCGPDialog, public CCalNotifier
{
public:
    static constexpr int IDC_INPUT_NAME = 1186;
    static constexpr int IDC_ACQUIRE_FIRST = 1091;
    static constexpr int IDC_CURRENT_READING = 1104;

    ~CCalDialogBase() override;

    std::int32_t GetCalibrationChannel() const override;
    float GetCurrentReading() const { return m_currentReading; }
    int GetFirstAcquireRow() const { return m_firstAcquireRow; }

protected:
    CCalDialogBase(unsigned templateId, int deleteOverrideId, CChannelCapInfo* input, bool preCalibrated,
                   CNyxarDoc* document, QWidget* parent);

    // The controls both dialogs have: the input's name, the Acquire buttons right of the grid's place, the
    // current reading and the hidden Delete Overridden Cal Settings button; dialog units.
    void PlaceCommonControls(int acquireX, int acquireWidth, int readingY, int deleteY, int deleteWidth);
    // From OnInitDialog: the grid takes its place, Delete Overridden Cal Settings shows (disabled) for a
    // pre-calibrated input, the dialog becomes the calibration owner and asks for the device's text.
    void BeginExchange(CALXGridCtrl& grid, int gridId);
    void StartReadings();
    void ShowReading(float reading, int decimals);
    void LayoutAcquireButtons(const CALXGridCtrl& grid, int rowCount);
    void EnableDeleteOverride(bool enable);
    // Delete Overridden Cal Settings: the device's own calibration is back, and only Cancel closes.
    void DeleteOverride();
    // OK with the text built: sent as the override (an empty text shows "not valid" instead), then the end.
    void SendAndClose(const std::string& text);
    void EndExchange(int result);
    void OnCancel() override { EndExchange(IDCANCEL); }
    void OnDestroy() override;
    // The right edge of the Acquire buttons' column.
    int AcquireColumnRight() const { return m_acquireColumn.right(); }

    CNyxarDoc* m_pDocument;
    CChannelCapInfo* m_pInput;
    bool m_bPreCalibrated;
    float m_currentReading = 0.0f;
    int m_firstAcquireRow = 0;

private:
    int m_deleteOverrideId;
    // Where the first Acquire button stands in the template: the column the buttons follow the rows in.
    QRect m_acquireColumn;
};
