/*
 * Gives the calibration dialogs their common controls, their number text and their exchange with
 * the document. PlaceCommonControls must come before BeginExchange, which looks the controls up by
 * identifier, registers the dialog as calibration owner and requests the stored text.
 * StartReadings then asks for readings, ShowReading displays them, and EndExchange stops them and
 * gives up ownership. Without a document the requests are skipped and the controls still work.
 */
#include "editor/CalDialogSupport.h"

#include "editor/EditorSupport.h"
#include "foundation/NumberFormat.h"
#include "grid/ALXGridCtrl.h"
#include "platform/StringConv.h"
#include "recording/ChannelCapInfo.h"
#include "recording/DataThreadRequests.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QLabel>
#include <QPushButton>
#include <cmath>

namespace
{
// The grids of the calibration dialogs: a sunken edge, shown.
constexpr unsigned kCalGridEdge = 0x200;
constexpr unsigned kCalGridStyle = 0x10000000;
} // namespace

void ShowCalibrationError(QWidget* owner, unsigned stringId)
{
    // An identifier of 0 means that the caller has no specific message, so the general one is
    // shown.
    ShowEditorMessage(owner, LoadString(stringId == 0 ? IDS_CAL_SETTINGS_INVALID : stringId));
}

QString CalNumberText(double value, int decimals)
{
    // A reading far beyond what a sensor gives (a device's text may hold one) would need 40 digits: it is
    // written with its power of ten, so that it fits the reading's column and label.
    constexpr double kLargestWhole = 1e9;
    std::string text;
    // The sign is ignored, so -2.5e12 is written with a power of ten just as 2.5e12 is, while
    // 999999999 keeps the plain form. Infinity and NaN take the plain branch.
    if (std::isfinite(value) && std::fabs(value) >= kLargestWhole)
        FormatLocaleScientific(value, 2, text);
    else
        FormatLocaleNumber(value, decimals, false, text);
    return ToQString(text);
}

QLabel* MakeSunkenLabel()
{
    auto* label = new QLabel;
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return label;
}

CCalDialogBase::CCalDialogBase(unsigned templateId, int deleteOverrideId, CChannelCapInfo* input,
                               bool preCalibrated, CNyxarDoc* document, QWidget* parent)
    : CBCGPDialog(templateId, parent), m_pDocument(document), m_pInput(input), m_bPreCalibrated(preCalibrated),
      m_deleteOverrideId(deleteOverrideId)
{
    setWindowTitle(QStringLiteral("Calibration"));
}

// Ownership is given up here as well as in EndExchange and OnDestroy, so the document is not left
// with a pointer to a dialog that is gone. The document must therefore outlive the dialog.
CCalDialogBase::~CCalDialogBase()
{
    if (m_pDocument)
        m_pDocument->ClearCalibrationOwner(this);
}

void CCalDialogBase::PlaceCommonControls(int acquireX, int acquireWidth, int readingY, int deleteY, int deleteWidth)
{
    Place(MakeSunkenLabel(), IDC_INPUT_NAME, 7, 7, 170, 12);
    // The buttons have consecutive identifiers and start at heights 26, 38, 50 and so on.
    // LayoutAcquireButtons later moves them onto grid rows, keeping just their left edge and
    // width.
    for (int i = 0; i < kCalAcquireButtons; ++i)
        AddPushButton(IDC_ACQUIRE_FIRST + i, QStringLiteral("Acquire"), acquireX, 26 + 12 * i, acquireWidth, 11);
    Place(new QLabel(QStringLiteral("Current Raw Input:")), -1, 7, readingY + 1, 65, 10);
    Place(MakeSunkenLabel(), IDC_CURRENT_READING, 74, readingY, 58, 12);
    // Stays hidden unless BeginExchange finds the input precalibrated.
    AddPushButton(m_deleteOverrideId, QStringLiteral("Delete Overridden Cal Settings"), 7, deleteY, deleteWidth, 14)
        ->hide();
}

std::int32_t CCalDialogBase::GetCalibrationChannel() const
{
    // The input is used without a test here and in the exchange, so the constructor must be given
    // one.
    return m_pInput->GetId();
}

void CCalDialogBase::BeginExchange(CALXGridCtrl& grid, int gridId)
{
    // Taken before the buttons are first moved, as the column to which later layouts return.
    m_acquireColumn = GetDlgItem(IDC_ACQUIRE_FIRST)->geometry();
    grid.Create(kCalGridEdge, kCalGridStyle, grid.geometry(), this, gridId);
    if (m_bPreCalibrated)
    {
        GetDlgItem(m_deleteOverrideId)->show();
        // The button appears disabled until EnableDeleteOverride is called with true.
        EnableDeleteOverride(false);
    }
    if (m_pDocument)
    {
        // Ownership comes before the request, so that the answer has a dialog to go to.
        m_pDocument->SetCalibrationOwner(this);
        m_pDocument->RequestCalibration(m_pInput->GetId(), kCalRequestReadText);
    }
    SetDlgItemText(IDC_INPUT_NAME, ToQString(m_pInput->GetName()));
}

void CCalDialogBase::StartReadings()
{
    if (m_pDocument)
        m_pDocument->RequestCalibration(m_pInput->GetId(), kCalRequestCalibrate);
}

void CCalDialogBase::ShowReading(float reading, int decimals)
{
    // The reading is kept unrounded; the decimals affect the label alone.
    m_currentReading = reading;
    SetDlgItemText(IDC_CURRENT_READING, CalNumberText(reading, decimals));
}

void CCalDialogBase::LayoutAcquireButtons(const CALXGridCtrl& grid, int rowCount)
{
    const QRect area = grid.geometry();
    const int height = grid.GetRowHeight();
    int used = 0;
    for (int row = 0; row < rowCount && used < kCalAcquireButtons; ++row)
    {
        // Data rows are counted without the fixed rows, while the grid counts them, hence the
        // added offset. A position of 0 or less marks a row that gets no button.
        const int y = grid.GetRowY(row + grid.GetFixedRowCount());
        if (y <= 0)
            continue;
        // Ties the buttons to data rows: if rows 0 to 2 are scrolled away, the first button lies
        // over row 3 and this becomes 3, so the second button belongs to row 4.
        if (used == 0)
            m_firstAcquireRow = row;
        // Row positions are relative to the grid, so its top is added to reach dialog coordinates.
        GetDlgItem(IDC_ACQUIRE_FIRST + used)
            ->setGeometry(m_acquireColumn.left(), area.top() + y, m_acquireColumn.width(), height);
        ++used;
    }
    // Buttons left without a row are hidden, for instance when the grid has fewer rows than there
    // are buttons.
    for (int i = 0; i < kCalAcquireButtons; ++i)
        GetDlgItem(IDC_ACQUIRE_FIRST + i)->setVisible(i < used);
    update(QRect(m_acquireColumn.left(), area.top(), m_acquireColumn.width(), area.height()));
}

void CCalDialogBase::EnableDeleteOverride(bool enable)
{
    if (m_bPreCalibrated)
        GetDlgItem(m_deleteOverrideId)->setEnabled(enable);
}

void CCalDialogBase::DeleteOverride()
{
    // An empty text is the form in which the removal of an override is sent.
    if (m_pDocument)
        m_pDocument->SetCalibrationOverride(m_pInput->GetId(), std::string());
    GetDlgItem(IDOK)->setEnabled(false);
}

void CCalDialogBase::SendAndClose(const std::string& text)
{
    // Empty text means that no valid settings could be formed: the user is told and nothing is
    // sent. The dialog closes in either case.
    if (text.empty())
        ShowCalibrationError(this, IDS_CAL_SETTINGS_INVALID);
    else if (m_pDocument)
        m_pDocument->SetCalibrationOverride(m_pInput->GetId(), text);
    EndExchange(IDOK);
}

void CCalDialogBase::EndExchange(int result)
{
    if (m_pDocument)
    {
        // Readings are stopped while the dialog is still the owner, and only then is ownership
        // given up.
        m_pDocument->RequestCalibration(m_pInput->GetId(), kCalRequestStop);
        m_pDocument->ClearCalibrationOwner(this);
    }
    EndDialog(result);
}

void CCalDialogBase::OnDestroy()
{
    if (m_pDocument)
        m_pDocument->ClearCalibrationOwner(this);
}
