/*
 * Edits the calibration points of one linear input and shows the curve fitted through them. The
 * grid owns the points, with row i showing m_points[i], and posts WM_CALPOINTS_CHANGED so that the
 * dialog moves its Acquire buttons or redraws the curve. The device's calibration arrives in
 * OnCalibrationXml, which fills the grid and, if the result allows, starts the live readings. An
 * Acquire button then copies the latest reading into its row, and OK commits the open edit, checks
 * the number of points and sends the calibration as XML. The chosen order has to stay below the
 * number of points.
 */
#include "editor/LinearCalDialog.h"

#include "editor/CalDialogSupport.h"
#include "editor/CalGraphCtrl.h"
#include "editor/EditorSupport.h"
#include "recording/ChannelCapInfo.h"
#include "res/FrameMessages.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "platform/StringConv.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>

#include <algorithm>

// --- The point grid ---

CLinearGridCalCtrl::CLinearGridCalCtrl(QWidget* parent) : CEditorGrid(parent)
{
    AppendColumns({{IDC_VALUE, IDS_CAL_VALUE, 80, CellCtrlKind::Edit, kEditStyle},
                   {IDC_READING, IDS_CAL_READING, 80, CellCtrlKind::Edit, kEditStyle}});
}

CLinearGridCalCtrl::~CLinearGridCalCtrl()
{
    // Done here while m_points and this class's overrides still exist; in the base destructor
    // virtual calls would no longer reach them.
    PrepareDestroy();
}

void CLinearGridCalCtrl::NotifyPointsChanged(WPARAM code)
{
    // Posted rather than called, so the dialog reacts after the grid has finished the change in
    // hand.
    PostToParent(WM_CALPOINTS_CHANGED, code, 0);
}

void CLinearGridCalCtrl::AddPoint()
{
    if (GetPointCount() >= kMaxCalPoints)
        return;
    // The point is stored before its row is inserted, so that the new row already has data behind
    // it: with two points the count becomes 3 and row 2 is inserted.
    m_points.push_back({});
    InsertRows(GetPointCount() - 1, 1);
    NotifyPointsChanged(kCalPointsRowsChanged);
}

void CLinearGridCalCtrl::AppendPoint(float value, float reading)
{
    // Points beyond kMaxCalPoints are dropped silently, so a longer calibration is cut to its
    // first points.
    if (GetPointCount() >= kMaxCalPoints)
        return;
    m_points.push_back({value, reading});
    InsertRows(GetPointCount() - 1, 1);
}

void CLinearGridCalCtrl::DeleteCurrentPoint()
{
    const int row = GetCurrentDataRow();
    if (row < 0 || row >= GetPointCount())
        return;
    // Drops an open edit before the rows move; committed later, its text would land in the point
    // that takes over this row number.
    EndEdit(true);
    DeleteRows(row, 1);
    m_points.erase(m_points.begin() + row);
    NotifyPointsChanged(kCalPointsRowsChanged);
}

void CLinearGridCalCtrl::SetReading(int index, float reading)
{
    // Keeps out an Acquire button whose row has no point, since the index is worked out from the
    // button and the scroll position.
    if (index < 0 || index >= GetPointCount())
        return;
    m_points[static_cast<std::size_t>(index)].m_reading = reading;
    // An edit open on that reading shows it as the cells do, in the user's format, so that its commit
    // reads back the same number.
    if (GetCurrentDataRow() == index && GetColumnCtrlId(GetCurrentDataColumn(), index) == IDC_READING)
        if (CALXCellCtrl* control = GetCurrentCellCtrl())
            control->SetValue({CalNumberText(reading, 2), -1});
    InvalidateRow(index);
}

void CLinearGridCalCtrl::ClearPoints()
{
    // The typed text is discarded, as the point it belongs to is about to go.
    EndEdit(true);
    if (GetPointCount() > 0)
        DeleteRows(0, GetPointCount());
    m_points.clear();
}

SCalPoint CLinearGridCalCtrl::GetPoint(int index) const
{
    return index >= 0 && index < GetPointCount() ? m_points[static_cast<std::size_t>(index)] : SCalPoint{};
}

// Copies the text of the cell's control into the point, then lets the base class finish the
// commit. The notification is posted, so the dialog redraws the curve from the stored number.
bool CLinearGridCalCtrl::CommitCell(int column, int row)
{
    CALXCellCtrl* control = GetCellCtrl(column, row);
    if (control && row >= 0 && row < GetPointCount())
    {
        SCalPoint& point = m_points[static_cast<std::size_t>(row)];
        // The column's control id, not its position, decides which half of the point is written.
        float& target = GetColumnCtrlId(column, row) == IDC_VALUE ? point.m_value : point.m_reading;
        // A text that is not a number keeps what the cell held.
        ParseTypedReal(FromQString(control->GetValue().m_text), target);
        NotifyPointsChanged(kCalPointsValueEdited);
    }
    return CEditorGrid::CommitCell(column, row);
}

void CLinearGridCalCtrl::GetCellText(SGridCellText* cell, int column, int row) const
{
    if (!cell)
        return;
    if (row < 0 || row >= GetPointCount())
    {
        CEditorGrid::GetCellText(cell, column, row);
        return;
    }
    const SCalPoint& point = m_points[static_cast<std::size_t>(row)];
    *cell = SGridCellText{};
    cell->m_text = CalNumberText(GetColumnCtrlId(column, row) == IDC_VALUE ? point.m_value : point.m_reading, 2);
    cell->m_value = -1;
}

void CLinearGridCalCtrl::OnScrolled()
{
    CEditorGrid::OnScrolled();
    // Scrolling changes which points are in view, so the Acquire buttons beside the grid have to
    // be laid out again.
    NotifyPointsChanged(kCalPointsRowsChanged);
}

void CLinearGridCalCtrl::resizeEvent(QResizeEvent* event)
{
    CEditorGrid::resizeEvent(event);
    FitTwoColumnsOnce(event->size(), m_bColumnsFitted);
}

// --- The dialog ---

CLinearCalDialog::CLinearCalDialog(CChannelCapInfo* input, bool preCalibrated, CNyxarDoc* document, QWidget* parent)
    : CCalDialogBase(IDD, IDC_DELETE_OVERRIDE, input, preCalibrated, document, parent)
{
    SetTemplateSize(366, 239);
    SetHelpID(kHelpTopic);
    m_grid = new CLinearGridCalCtrl(this);
    Place(m_grid, IDC_GRID, 7, 24, 170, 150);
    PlaceCommonControls(181, 40, 199, 218, 120);
    AddPushButton(IDC_ADD_POINT, QStringLiteral("Add Point"), 7, 178, 60, 14);
    AddPushButton(IDC_DELETE_POINT, QStringLiteral("Delete Point"), 72, 178, 60, 14);
    Place(new QLabel, IDC_UPPER, 226, 24, 40, 10)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Place(new QLabel, IDC_LOWER, 226, 160, 40, 10)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_curve = new CCalGraphCtrl(this);
    Place(m_curve, IDC_CURVE, 270, 24, 89, 150);
    Place(new QGroupBox(QStringLiteral("Calibration Type")), -1, 226, 176, 133, 38);
    const char* orders[] = {"Linear", "2nd Order", "3rd Order"};
    // The three ids run on from IDC_LINEAR in the sequence of the orders, which OnCommand and
    // SelectOrderButton rely on: button i stands for order i + 1.
    for (int i = 0; i < 3; ++i)
        ConnectCommand(Place(new QRadioButton(QString::fromUtf8(orders[i])), IDC_LINEAR + i, 232, 186 + 9 * i, 80, 9),
                       IDC_LINEAR + i);
    AddPushButton(IDOK, QStringLiteral("OK"), 250, 218, 50, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 309, 218, 50, 14);
    OnMessage(WM_CALPOINTS_CHANGED, &CLinearCalDialog::OnPointsChanged);
}

CLinearCalDialog::~CLinearCalDialog() = default;

bool CLinearCalDialog::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    BeginExchange(*m_grid, IDC_GRID);
    return true;
}

void CLinearCalDialog::OnRawValue(float reading)
{
    ShowReading(reading, LinearReadingDecimals(reading));
}

// Replaces the points with those in the device's text; m_order is passed to the reader as well.
// AppendPoint posts nothing, so the buttons, the limits and the curve are brought up to date once
// at the end.
void CLinearCalDialog::OnCalibrationXml(std::string text)
{
    m_grid->ClearPoints();
    std::vector<SCalPoint> points;
    const SCalReadResult result = ReadLinearCalibrationXml(text, *m_pInput, m_order, points);
    for (const SCalPoint& point : points)
        m_grid->AppendPoint(point.m_value, point.m_reading);
    if (result.m_message)
        ShowCalibrationError(this, result.m_message);
    // A result that does not start the readings leaves the limits, buttons and curve untouched.
    if (!result.StartsReadings())
        return;
    StartReadings();
    InitControls();
    UpdateOrderButtons();
    RefreshCurve();
}

void CLinearCalDialog::InitControls()
{
    SelectOrderButton();
    const std::string unit = m_pInput->GetUnit();
    SetDlgItemText(IDC_UPPER, CalNumberText(m_pInput->GetUpper(), 2) + QLatin1Char(' ') + ToQString(unit));
    SetDlgItemText(IDC_LOWER, CalNumberText(m_pInput->GetLower(), 2) + QLatin1Char(' ') + ToQString(unit));
    // The limits stand left of the curve's marks, at an eighth of its height from the top and the bottom.
    const QRect curve = m_curve->geometry();
    // For a curve with top 40 and height 160, the marks are at 40 + 20 = 60 and 40 + 140 = 180.
    for (const auto& [id, y] : {std::pair{IDC_UPPER, curve.top() + curve.height() / 8},
                                std::pair{IDC_LOWER, curve.top() + 7 * curve.height() / 8}})
        FitLimitLabel(*static_cast<QLabel*>(GetDlgItem(id)), y);
    LayoutAcquireButtons();
    if (m_grid->GetPointCount() > 0)
        EnableDeleteOverride(true);
}

// A limit text wider than its label (a sign, a long unit) widens the label to the left, up to the Acquire
// buttons, and goes on two lines beyond that: a cut-off text would show another value.
void CLinearCalDialog::FitLimitLabel(QLabel& label, int centreY)
{
    const int right = label.geometry().right();
    // Never right of the label's present left edge, so the upper bound of the clamp below cannot
    // fall under its lower bound, the present width.
    const int leftmost = std::min(label.x(), AcquireColumnRight() + 4);
    const int needed = label.fontMetrics().horizontalAdvance(label.text()) + 2;
    // With the right edge at 359, a width of 60 and leftmost 280, there is room for 80: a text
    // needing 72 gets 72, one needing 95 gets 80 and wraps.
    const int width = std::clamp(needed, label.width(), right - leftmost + 1);
    label.setWordWrap(needed > width);
    const int height =
        label.wordWrap() ? std::max(label.heightForWidth(width), label.height()) : label.height();
    // The right edge stays fixed and the width grows leftwards: right 359 and width 72 put the
    // left edge at 288. The label is centred on its mark whatever its height.
    label.setGeometry(right - width + 1, centreY - height / 2, width, height);
}

void CLinearCalDialog::SelectOrderButton()
{
    // Order 2 selects the button IDC_LINEAR + 1, the second of the three.
    if (auto* button = dynamic_cast<QRadioButton*>(GetDlgItem(IDC_LINEAR + m_order - 1)))
        button->setChecked(true);
}

// A curve of order n needs n + 1 points, so two points allow Linear only and four allow all three.
// Call it whenever points have been added or removed.
void CLinearCalDialog::UpdateOrderButtons()
{
    const int count = m_grid->GetPointCount();
    for (int i = 0; i < 3; ++i)
        GetDlgItem(IDC_LINEAR + i)->setEnabled(count > i + 1);
    // Lowers an order the points no longer support: order 3 with three points left becomes 2. The
    // outer max holds it at 1 when there are no points or just one.
    m_order = std::max(1, std::min(m_order, count - 1));
    SelectOrderButton();
}

void CLinearCalDialog::RefreshCurve()
{
    // Too few points for the order give no new data to the graph: order 2 needs at least three.
    if (m_grid->GetPointCount() <= m_order)
        return;
    m_curve->SetData(m_order, m_grid->Points(), m_pInput->GetUpper(), m_pInput->GetLower());
}

void CLinearCalDialog::LayoutAcquireButtons()
{
    CCalDialogBase::LayoutAcquireButtons(*m_grid, m_grid->GetPointCount());
}

LRESULT CLinearCalDialog::OnPointsChanged(WPARAM code, LPARAM)
{
    // Moved rows affect the buttons alone here; the methods that add or delete points call the
    // order and curve updates they need themselves.
    if (code == kCalPointsRowsChanged)
        LayoutAcquireButtons();
    else if (code == kCalPointsValueEdited)
        RefreshCurve();
    return 0;
}

void CLinearCalDialog::OnCommand(int id)
{
    if (id >= IDC_ACQUIRE_FIRST && id < IDC_ACQUIRE_FIRST + kCalAcquireButtons)
    {
        // The buttons count from the first row in view: with m_firstAcquireRow at 4, the third
        // button (offset 2) sets the reading of point 6.
        m_grid->SetReading(id - IDC_ACQUIRE_FIRST + m_firstAcquireRow, m_currentReading);
        RefreshCurve();
    }
    else if (id >= IDC_LINEAR && id < IDC_LINEAR + 3)
    {
        m_order = id - IDC_LINEAR + 1;
        RefreshCurve();
    }
    else if (id == IDC_ADD_POINT)
        OnAddPoint();
    else if (id == IDC_DELETE_POINT)
        OnDeletePoint();
    else if (id == IDC_DELETE_OVERRIDE)
        OnDeleteOverride();
    else
        CBCGPDialog::OnCommand(id);
}

void CLinearCalDialog::OnAddPoint()
{
    m_grid->AddPoint();
    UpdateOrderButtons();
}

void CLinearCalDialog::OnDeletePoint()
{
    m_grid->DeleteCurrentPoint();
    // The order is lowered before the curve is drawn, as RefreshCurve compares it with the new
    // number of points.
    UpdateOrderButtons();
    RefreshCurve();
}

void CLinearCalDialog::OnDeleteOverride()
{
    // The local points and controls are reset first, and the request to delete the override comes
    // last.
    m_grid->ClearPoints();
    InitControls();
    UpdateOrderButtons();
    RefreshCurve();
    DeleteOverride();
}

std::string CLinearCalDialog::BuildCalibrationXml() const
{
    return BuildLinearCalibrationXml(*m_pInput, m_order, m_grid->Points());
}

void CLinearCalDialog::OnOK()
{
    // Text still in an open cell is not in m_points yet; without this commit, OK would send the
    // previous number.
    m_grid->CommitPendingEdit();
    if (!HasEnoughPoints())
    {
        ShowCalibrationError(this, IDS_CAL_TWO_POINTS);
        return;
    }
    SendAndClose(BuildCalibrationXml());
}
