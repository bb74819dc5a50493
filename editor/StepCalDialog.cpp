/*
 * Lets the user pair each step of an input with a device reading and sends the result as
 * calibration text. The grid owns the label and reading pairs; the dialog fills them when the
 * calibration text arrives, copies the live reading into a row when its Acquire button is pressed,
 * and reads them back on OK. Typed readings reach the same pairs through CommitCell, so an open
 * edit has to be committed before the text is built. Scrolling posts a message to the dialog,
 * which then lays out the Acquire buttons again.
 */
#include "editor/StepCalDialog.h"

#include "editor/CalDialogSupport.h"
#include "editor/CalibrationXml.h"
#include "editor/EditorSupport.h"
#include "platform/StringConv.h"
#include "recording/ChannelCapInfo.h"
#include "res/FrameMessages.h"
#include "res/StringIds.h"

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

// --- The step grid ---

CStepGridCalCtrl::CStepGridCalCtrl(QWidget* parent) : CEditorGrid(parent)
{
    AppendColumns({{IDC_LABEL, IDS_CAL_LABEL, 80, CellCtrlKind::None, kChildWindowStyle},
                   {IDC_READING, IDS_CAL_READING, 80, CellCtrlKind::Edit, kEditStyle}});
}

CStepGridCalCtrl::~CStepGridCalCtrl()
{
    // Called from this destructor because once the base destructor runs, virtual calls no longer
    // reach the overrides of this class.
    PrepareDestroy();
}

void CStepGridCalCtrl::LoadLabels(const std::vector<std::string>& labels)
{
    // The open edit must end while its row still has a step; the rows are replaced next.
    EndEdit(true);
    m_steps.clear();
    for (const std::string& label : labels)
        m_steps.push_back({label, 0.0f});
    SetRowCount(GetStepCount(), true);
    viewport()->update();
}

QString CStepGridCalCtrl::FormatReading(float reading)
{
    return CalNumberText(reading, 2);
}

void CStepGridCalCtrl::ShowReadingInEdit(int row, float reading)
{
    // An edit on another row or on the label column is left alone. Without this update, an edit
    // open on the changed reading would keep its old text and write it back over the new value
    // when committed.
    if (GetCurrentDataRow() == row && GetColumnCtrlId(GetCurrentDataColumn(), row) == IDC_READING)
        if (CALXCellCtrl* control = GetCurrentCellCtrl())
            control->SetValue({FormatReading(reading), -1});
}

void CStepGridCalCtrl::SetReading(int row, float reading)
{
    if (row < 0 || row >= GetStepCount())
        return;
    m_steps[static_cast<std::size_t>(row)].m_reading = reading;
    ShowReadingInEdit(row, reading);
    InvalidateRow(row);
}

void CStepGridCalCtrl::ClearReadings()
{
    for (SStepPoint& step : m_steps)
        step.m_reading = 0.0f;
    // The current row always matches itself here, so an open edit is reset whenever it stands on
    // the reading column.
    ShowReadingInEdit(GetCurrentDataRow(), 0.0f);
    viewport()->update();
}

std::vector<float> CStepGridCalCtrl::Readings() const
{
    std::vector<float> readings;
    for (const SStepPoint& step : m_steps)
        readings.push_back(step.m_reading);
    return readings;
}

std::vector<std::string> CStepGridCalCtrl::Labels() const
{
    std::vector<std::string> labels;
    for (const SStepPoint& step : m_steps)
        labels.push_back(step.m_label);
    return labels;
}

bool CStepGridCalCtrl::CommitCell(int column, int row)
{
    CALXCellCtrl* control = GetCellCtrl(column, row);
    // The row is checked before m_steps is indexed, and the label column is passed over because
    // labels come from the input and are not typed here.
    if (control && row >= 0 && row < GetStepCount() && GetColumnCtrlId(column, row) == IDC_READING)
        // A text that is not a number keeps the reading the row had.
        ParseTypedReal(FromQString(control->GetValue().m_text), m_steps[static_cast<std::size_t>(row)].m_reading);
    return CEditorGrid::CommitCell(column, row);
}

void CStepGridCalCtrl::GetCellText(SGridCellText* cell, int column, int row) const
{
    if (!cell)
        return;
    // Rows without a step are left to the base grid, which keeps the index below within m_steps.
    if (row < 0 || row >= GetStepCount())
    {
        CEditorGrid::GetCellText(cell, column, row);
        return;
    }
    const SStepPoint& step = m_steps[static_cast<std::size_t>(row)];
    *cell = SGridCellText{};
    cell->m_text = GetColumnCtrlId(column, row) == IDC_LABEL ? ToQString(step.m_label) : FormatReading(step.m_reading);
    cell->m_value = -1;
}

void CStepGridCalCtrl::OnScrolled()
{
    CEditorGrid::OnScrolled();
    // The Acquire buttons follow the rows.
    PostToParent(WM_CALPOINTS_CHANGED, 1, 0);
}

void CStepGridCalCtrl::resizeEvent(QResizeEvent* event)
{
    CEditorGrid::resizeEvent(event);
    FitTwoColumnsOnce(event->size(), m_bColumnsFitted);
}

// --- The dialog ---

CStepCalDialog::CStepCalDialog(CChannelCapInfo* input, bool preCalibrated, CNyxarDoc* document, QWidget* parent)
    : CCalDialogBase(IDD, IDC_DELETE_OVERRIDE, input, preCalibrated, document, parent)
{
    SetTemplateSize(234, 206);
    SetHelpID(kHelpTopic);
    m_grid = new CStepGridCalCtrl(this);
    Place(m_grid, IDC_GRID, 7, 24, 170, 130);
    PlaceCommonControls(181, 46, 161, 185, 110);
    AddPushButton(IDOK, QStringLiteral("OK"), 123, 185, 50, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 177, 185, 50, 14);
    // Receives what the grid posts from OnScrolled; both sides must use the same message.
    OnMessage(WM_CALPOINTS_CHANGED, &CStepCalDialog::OnPointsChanged);
}

CStepCalDialog::~CStepCalDialog() = default;

bool CStepCalDialog::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    BeginExchange(*m_grid, IDC_GRID);
    LayoutAcquireButtons();
    return true;
}

void CStepCalDialog::OnRawValue(float reading)
{
    ShowReading(reading, StepReadingDecimals(reading));
}

void CStepCalDialog::OnCalibrationXml(std::string text)
{
    // The rows come from the input's own step names, not from the calibration text, and must exist
    // first: the size of the readings vector is taken from them, and SetReading ignores a row that
    // does not exist.
    m_grid->LoadLabels(m_pInput->GetStepNames());
    std::vector<float> readings(static_cast<std::size_t>(m_grid->GetStepCount()), 0.0f);
    const SCalReadResult result = ReadStepCalibrationXml(text, *m_pInput, readings);
    for (int row = 0; row < m_grid->GetStepCount(); ++row)
        m_grid->SetReading(row, readings[static_cast<std::size_t>(row)]);
    // A message does not end the work by itself; whether readings start is decided separately by
    // the result below.
    if (result.m_message)
        ShowCalibrationError(this, result.m_message);
    if (!result.StartsReadings())
        return;
    StartReadings();
    // With an empty calibration text there is no override to delete, so the button is disabled.
    EnableDeleteOverride(!text.empty());
    LayoutAcquireButtons();
}

void CStepCalDialog::LayoutAcquireButtons()
{
    CCalDialogBase::LayoutAcquireButtons(*m_grid, m_grid->GetStepCount());
}

LRESULT CStepCalDialog::OnPointsChanged(WPARAM, LPARAM)
{
    LayoutAcquireButtons();
    return 0;
}

void CStepCalDialog::OnCommand(int id)
{
    // The buttons belong to visible positions, not to fixed steps. With m_firstAcquireRow at 5,
    // the third button has offset 2 and sets row 7. A button past the last step does nothing, as
    // SetReading checks the row.
    if (id >= IDC_ACQUIRE_FIRST && id < IDC_ACQUIRE_FIRST + kCalAcquireButtons)
        m_grid->SetReading(id - IDC_ACQUIRE_FIRST + m_firstAcquireRow, m_currentReading);
    else if (id == IDC_DELETE_OVERRIDE)
    {
        m_grid->ClearReadings();
        DeleteOverride();
    }
    else
        CBCGPDialog::OnCommand(id);
}

std::string CStepCalDialog::BuildCalibrationXml() const
{
    // Labels and readings are passed as two parallel lists, matched by row.
    return BuildStepCalibrationXml(*m_pInput, m_grid->Labels(), m_grid->Readings());
}

void CStepCalDialog::OnOK()
{
    // BuildCalibrationXml reads the stored steps, so a reading still being typed would be missing
    // from the text if the edit were not committed first.
    m_grid->CommitPendingEdit();
    SendAndClose(BuildCalibrationXml());
}
