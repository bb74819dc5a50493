/*
 * Builds the chart's grid from a template and keeps the cell texts in m_cells, keyed by column and
 * row. CreateControls has to run before the template is read, because the Confirm column is added
 * only when its button exists. Rows come from saved data, the context menu or the schedule; the
 * last two post WM_OBSCHART_ROW with 2, and a confirmation posts it with 1. FillRowValues later
 * writes a data frame's values into the bound columns. The Confirm cell's text is the row's state,
 * shared by the button, the confirm handler and the commit of edited cells.
 */
#include "obscharts/ObsChartCtrl.h"

#include "foundation/AppServices.h"
#include "grid/CellCtrlTools.h"
#include "grid/GridMessages.h"
#include "obscharts/ObsChartTemplate.h"
#include "platform/ModalService.h"
#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "recording/ChannelInfo.h"
#include "recording/DataFrame.h"
#include "res/FrameMessages.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QDebug>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <bit>
#include <cmath>
#include <exception>

namespace
{
constexpr unsigned kMultiLine = 0x4;      // ES_MULTILINE
constexpr unsigned kAutoVScroll = 0x40;   // ES_AUTOVSCROLL
constexpr unsigned kReadOnly = 0x800;     // ES_READONLY
constexpr unsigned kVScroll = 0x00200000; // WS_VSCROLL
constexpr unsigned kWrappedCell = TextFormat::WordBreak | TextFormat::VCenter | TextFormat::NoPrefix;
// Column names are shown as they stand: "&" marks no mnemonic in a header.
constexpr unsigned kLeftHeader =
    TextFormat::SingleLine | TextFormat::VCenter | TextFormat::EndEllipsis | TextFormat::NoPrefix;
constexpr unsigned kCentredHeader = kLeftHeader | TextFormat::Center;
// A new row shows "Confirm", a confirmed one "Confirmed", and one committed again after that
// "Update". The code compares these texts to decide what to do, so they are more than labels.
constexpr char kConfirm[] = "Confirm";
constexpr char kConfirmed[] = "Confirmed";
constexpr char kUpdate[] = "Update";
constexpr char kConfirmedTime[] = "Confirmed Time";

QString Text(const char* text)
{
    return QString::fromUtf8(text);
}
} // namespace

void ReportObsChartError(bool* errorFlag, int code)
{
    // Set before the box opens, so that code running while the box waits already sees the failure.
    // A null pointer skips the flag but not the message.
    if (errorFlag)
        *errorFlag = true;
    ShowMessageBox(AppServices().ActiveWindow(), FormatString(LoadString(IDS_OBS_INTERNAL_ERROR).c_str(), code),
                   AppServices().AppName(), MB_OK);
}

// --- Column bindings ---

void CObsChartCtrlHelper::BindInput(const CChannelInfo& channel)
{
    // Everything from an earlier binding is reset first. A channel that is neither linear nor
    // stepped keeps the index -1, and FormatValue then gives an empty text.
    m_nKind = channel.GetType();
    m_nValueIndex = -1;
    m_stepLabels.clear();
    m_strUnit.clear();
    if (m_nKind == kChannelTypeLinear)
    {
        m_strUnit = ToQString(channel.FormatRange(1.0));
        m_nValueIndex = channel.GetSlot();
    }
    else if (m_nKind == kChannelTypeStepped)
    {
        for (std::int32_t step = 0; step < channel.GetStepCount(); ++step)
            m_stepLabels.push_back(ToQString(channel.GetStepName(step)));
        m_nValueIndex = channel.GetSlot();
    }
}

QString CObsChartCtrlHelper::FormatValue(const SDataFrame& frame) const
{
    // A slot outside the frame (a frame of another configuration) has no value.
    if (m_nValueIndex < 0 || m_nValueIndex >= frame.m_count)
        return {};
    // The frame's slot holds the bits of a float, so they are reinterpreted and not converted as a
    // number.
    const float value = std::bit_cast<float>(frame.Data()[static_cast<std::size_t>(m_nValueIndex)]);
    if (m_nKind == kChannelTypeLinear)
        return ToQString(FormatFixed(value, 2)) + QLatin1Char(' ') + m_strUnit;
    if (m_nKind == kChannelTypeStepped)
    {
        // The fraction is cut off, not rounded: 2.9 gives step 2, the third label.
        const double step = std::trunc(static_cast<double>(value));
        // Written as a negated comparison so that NaN, for which each comparison is false, also
        // ends with an empty text. A value from the number of labels upward does the same.
        if (!(step >= 0.0) || step >= static_cast<double>(m_stepLabels.size()))
            return {};
        return m_stepLabels[static_cast<qsizetype>(step)];
    }
    return {};
}

// --- The Confirm button ---

bool CConfirmButtonCtrl::Create(unsigned style, QWidget* parent, int id)
{
    CALXButtonCtrl::Create(style, parent, id);
    setObjectName(QStringLiteral("confirmButton"));
    setText(Text(kConfirm));
    setAutoFillBackground(false);
    setGeometry(0, 0, 30, 30);
    return true;
}

bool CConfirmButtonCtrl::Show(int x, int y, int width, int height)
{
    // A confirmed row shows its text; the button comes back when the row was edited ("Update").
    if (m_value.m_text == Text(kConfirmed))
        return true;
    // The button leaves the cell's edges free: a cell at (100, 50) of 60 by 40 gets a button at
    // (102, 52) of 57 by 37, two pixels in at the left and top and one at the right and bottom.
    CellCtrl::Show(this, QRect(x + 2, y + 2, width - 3, height - 3));
    return true;
}

void CConfirmButtonCtrl::RequestConfirm()
{
    // Posted, not called, because confirming moves the current cell away from this button; that
    // happens after the mouse or key handler has returned.
    if (GetValue().m_text != Text(kConfirmed))
        PostMessage(m_chart.GetSafeHwnd(), WM_OBSCHART_CONFIRM, 0, 0);
}

void CConfirmButtonCtrl::ForwardClick(unsigned, int, int)
{
    // The press that made the cell current is the button's press.
    if (isEnabled() && isVisible())
        RequestConfirm();
}

// Confirms on the press, without waiting for the release. The event is accepted, so it does not
// travel on to the grid.
void CConfirmButtonCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        RequestConfirm();
    event->accept();
}

void CConfirmButtonCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class is left out here too, as the press has already done the work.
    event->accept();
}

void CConfirmButtonCtrl::keyPressEvent(QKeyEvent* event)
{
    // Space confirms without reaching the base class; other keys keep their usual handling.
    if (event->key() == Qt::Key_Space)
    {
        RequestConfirm();
        return;
    }
    CALXButtonCtrl::keyPressEvent(event);
}

void CConfirmButtonCtrl::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.text = text();
    option.features = QStyleOptionButton::None;
    painter.drawControl(QStyle::CE_PushButton, option);
}

// --- The chart ---

CObsChartCtrl::CObsChartCtrl(QWidget* owner, bool* errorFlag, bool readOnly)
    : CALXGridCtrl(owner), m_owner(owner), m_bReadOnly(readOnly),
      m_pErrorFlag(errorFlag ? errorFlag : &m_bOwnErrorFlag)
{
    setObjectName(QStringLiteral("obsChart"));
    OnMessage(WM_OBSCHART_CONFIRM, &CObsChartCtrl::OnConfirm);
    OnMessage(WM_CELLCTRL_EDITCHANGE, &CObsChartCtrl::OnEditChange);
}

CObsChartCtrl::~CObsChartCtrl()
{
    // This runs in the destructor body because the button and this class's DestroyCellCtrl are
    // still available there.
    PrepareDestroy();
    // The grid must not reach the button once it is gone.
    ResetGrid();
    DestroyHandle();
}

bool CObsChartCtrl::CreateControls()
{
    try
    {
        auto button = std::make_unique<CConfirmButtonCtrl>(*this);
        if (!button->Create(kChildWindowStyle, this, kConfirmCtrlId))
        {
            qDebug() << "Could not create button control..!!";
            return false;
        }
        button->SetFocusFrame(&GetColours().m_focusFrame);
        button->SetFont(&GetGridFont(), true);
        // The member takes the button only after it is fully set up, so a failed creation leaves
        // no half-made button behind.
        m_confirmButton = std::move(button);
        return true;
    }
    catch (const std::exception&)
    {
        qDebug() << "Could not create required controls..!!";
        return false;
    }
}

void CObsChartCtrl::ResetGrid()
{
    // Editing ends before rows, columns and texts go, since committing a cell still needs its
    // control and its entry in m_cells.
    EndEdit(true);
    SetRowCount(0, false);
    DeleteAllColumns();
    m_cells.clear();
    RecalcLayout();
    update();
}

int CObsChartCtrl::OpenTemplate(const std::string& path)
{
    ResetGrid();
    CreateColumnsFromFile(path);
    return 1;
}

int CObsChartCtrl::CreateColumnsFromFile(const std::string& path)
{
    // Texts and bindings are cleared here but grid columns are not: new columns are appended to
    // those present. Call ResetGrid first, as OpenTemplate does.
    m_cells.clear();
    m_bindings.clear();
    SetLinesPerRow(2);
    try
    {
        SObsChartTemplate chart;
        if (!ReadObsChartTemplate(path, chart))
            return 0;
        if (chart.m_frequency)
            m_nFrequency = ParseObsFrequency(*chart.m_frequency);
        if (chart.m_notifyMethod)
            m_strNotifyMethod = ToQString(*chart.m_notifyMethod);
        for (const SObsChartEntry& entry : chart.m_entries)
        {
            const QString title = ToQString(entry.m_name);
            // The count before the append is the new column's index, and it also serves as the
            // control id.
            const int column = GetColumnCount(-1);
            AppendColumn(entry.m_width, title, kWrappedCell, kLeftHeader, 0, 0, column);
            // The time column is recognised by its title, wherever it stands in the template, and
            // is read-only even in a chart that can be edited.
            const bool timeColumn = entry.m_name == kObsTimeColumn;
            unsigned style = kChildWindowStyle | kMultiLine | kAutoVScroll;
            if (timeColumn)
                style |= kReadOnly;
            else
                style |= kVScroll | (m_bReadOnly ? kReadOnly : 0u);
            SetColumnCtrl(column, CellCtrlKind::Edit, style, column);
            // The type names a channel here. The binding remembers the name, type and column, but
            // gives no values until BindInput has been called with the channel.
            if (entry.m_type != kObsTypeNone)
            {
                auto binding = std::make_unique<CObsChartCtrlHelper>();
                binding->SetName(entry.m_name);
                binding->SetType(entry.m_type);
                binding->SetColumn(column);
                m_bindings.push_back(std::move(binding));
            }
        }
        SetExtraSize(QSize(50, 50), true);
        // The Confirm column follows the template's columns, and Confirmed Time must come directly
        // after it, because OnConfirm writes the time into the next column.
        if (m_confirmButton)
        {
            const int column = AppendColumn(kConfirmWidth, Text(kConfirm),
                                            TextFormat::Center | TextFormat::VCenter | TextFormat::SingleLine,
                                            kCentredHeader, 0, 0, kConfirmCtrlId);
            SetColumnCtrl(column, CellCtrlKind::CheckButton, kChildWindowStyle, kConfirmCtrlId);
            SetCellCtrl(column, 0, m_confirmButton.get());
        }
        const int column = GetColumnCount(-1);
        AppendColumn(kConfirmedTimeWidth, Text(kConfirmedTime), kWrappedCell, kCentredHeader, 0, 0, column);
        SetColumnCtrl(column, CellCtrlKind::Edit, kChildWindowStyle | kMultiLine | kReadOnly | kAutoVScroll, column);
        // SetCellText changes existing entries only, so rows already in the grid need an entry for
        // each column. After ResetGrid there are no rows and this does nothing.
        for (int row = 0; row < GetRowCount(); ++row)
            for (int c = 0; c < GetColumnCount(-1); ++c)
                m_cells.try_emplace(Key(c, row));
        RecalcLayout();
        update();
        return 1;
    }
    catch (const std::exception&)
    {
        qDebug() << "CreateColumnsFromFile() Failed..!";
        return 0;
    }
}

int CObsChartCtrl::LoadSavedData(const std::string& path)
{
    try
    {
        std::vector<std::vector<std::string>> rows;
        if (!ReadObsChartRows(path, rows))
            return 0;
        for (const std::vector<std::string>& cells : rows)
        {
            const int row = AppendRow();
            // A saved row and the chart may differ in width. With 6 columns, a row of 8 cells
            // loses its last two, and a row of 4 leaves the last two as AppendRow made them.
            const int count = std::min(static_cast<int>(cells.size()), GetColumnCount(-1));
            for (int column = 0; column < count; ++column)
                SetCellText(column, row, ToQString(cells[static_cast<std::size_t>(column)]));
        }
        return 1;
    }
    catch (const std::exception&)
    {
        qDebug() << "LoadSavedData() Failed";
        return 0;
    }
}

void CObsChartCtrl::FillRowValues(const SDataFrame& frame, int row)
{
    // RemoveHelper leaves null slots, which are passed over. A binding without a value in this
    // frame writes an empty text over what the cell held.
    for (const auto& binding : m_bindings)
        if (binding)
            SetCellText(binding->GetColumn(), row, binding->FormatValue(frame));
    m_bRowPending = false;
}

CObsChartCtrlHelper* CObsChartCtrl::GetBinding(int slot) const
{
    return slot >= 0 && slot < GetBindingCount() ? m_bindings[static_cast<std::size_t>(slot)].get() : nullptr;
}

// The slot is emptied and not erased, so the numbers of the other bindings stay valid. GetBinding
// returns null for it from then on.
void CObsChartCtrl::RemoveHelper(int slot)
{
    if (slot >= 0 && slot < GetBindingCount())
        m_bindings[static_cast<std::size_t>(slot)].reset();
}

bool CObsChartCtrl::IsButtonColumn(int column) const
{
    const ColInfo* info = Column(column);
    return info && info->m_ctrlKind == CellCtrlKind::CheckButton;
}

QString CObsChartCtrl::GetColumnTitle(int column) const
{
    const ColInfo* info = Column(column);
    return info ? info->m_title : QString();
}

// Searched by control id, since the position depends on how many columns the template has. Without
// a button there is no such column and the result is -1.
int CObsChartCtrl::ConfirmColumn() const
{
    for (int column = 0; column < GetColumnCount(-1); ++column)
        if (GetColumnCtrlId(column, 0) == kConfirmCtrlId)
            return column;
    return -1;
}

QString CObsChartCtrl::GetCellText(int column, int row) const
{
    SGridCellText cell;
    GetCellText(&cell, column, row);
    return cell.m_text;
}

// The result is reset before the lookup, so a cell without an entry reads as empty and not as what
// the caller's object held before.
void CObsChartCtrl::GetCellText(SGridCellText* cell, int column, int row) const
{
    if (!cell)
        return;
    *cell = SGridCellText{};
    if (GetRowCount() == 0 || m_cells.empty())
        return;
    const auto found = m_cells.find(Key(column, row));
    if (found != m_cells.end())
        cell->m_text = found->second;
}

void CObsChartCtrl::SetCellText(int column, int row, const QString& text)
{
    // Places outside the grid are ignored. SetRowTime relies on this in an empty grid, where its
    // row is -1, and OnConfirm when it passes the column after the current one.
    if (column < 0 || column >= GetColumnCount(-1) || row < 0 || row >= GetRowCount())
        return;
    const auto found = m_cells.find(Key(column, row));
    if (found == m_cells.end())
        return;
    found->second = text;
    if (CALXCellCtrl* control = CALXGrid::GetCellCtrl(column, row))
    {
        SGridCellText value = control->GetValue();
        value.m_text = text;
        // Only the current cell's control shows this row's text.
        if (GetCurrentDataColumn() == column && GetCurrentDataRow() == row)
            control->SetValue(value);
    }
    InvalidateCell(column, row);
}

int CObsChartCtrl::AppendRow()
{
    const int row = GetRowCount();
    // The texts are entered before the row is inserted, so the grid finds them as soon as it knows
    // the row. The old row count is the new row's index.
    for (int column = 0; column < GetColumnCount(-1); ++column)
        m_cells.try_emplace(Key(column, row),
                            GetColumnCtrlId(column, row) == kConfirmCtrlId ? Text(kConfirm) : QString());
    InsertRows(row, 1);
    return row;
}

QString CObsChartCtrl::FormatRowTime(const QDateTime& time)
{
    // The C locale keeps the text the same on systems of any language. With AP in the format the
    // hours run to 12: 14:05:09 becomes 02:05:09 PM.
    return QLocale::c().toString(time, QStringLiteral("dd/MM/yyyy hh:mm:ss AP"));
}

QString CObsChartCtrl::FormatConfirmedTime(const QDateTime& time)
{
    return QLocale::c().toString(time, QStringLiteral("dd/MM/yyyy hh:mm AP"));
}

void CObsChartCtrl::SetRowTime(const QDateTime& time)
{
    // Writes to the last row, so it must directly follow the AppendRow it belongs to.
    const int row = GetRowCount() - 1;
    for (int column = 0; column < GetColumnCount(-1); ++column)
        if (GetColumnTitle(column) == Text(kObsTimeColumn))
            SetCellText(column, row, FormatRowTime(time));
}

// A row added by hand is stamped with the current time and leaves the schedule's next due time
// unchanged. The message goes out last, when the row is complete.
void CObsChartCtrl::OnInsertRow()
{
    const int row = AppendRow();
    SetRowTime(m_clock());
    m_bRowPending = true;
    PostToParent(WM_OBSCHART_ROW, 2, row);
}

void CObsChartCtrl::OnContextMenu(QPoint clientPoint, QPoint screenPoint)
{
    const int row = DataRowAt(clientPoint);
    // A click outside the data rows opens no menu.
    if (row < 0 || row >= GetRowCount())
        return;
    QMenu menu(this);
    QAction* insert = menu.addAction(ToQString(LoadString(IDS_OBS_INSERT_ROW)));
    insert->setData(kInsertRowCommand);
    if (menu.exec(screenPoint) == insert)
        OnInsertRow();
}

LRESULT CObsChartCtrl::OnConfirm(WPARAM, LPARAM)
{
    if (HasFailed() || m_bReadOnly)
        return 0;
    try
    {
        // The row is taken from the current cell when the posted message arrives; the message
        // itself does not carry it.
        const int column = GetCurrentDataColumn();
        const int row = GetCurrentDataRow();
        if (CALXGrid::GetCellCtrl(column, row))
        {
            SetCellText(column, row, Text(kConfirmed));
            SetCellText(column + 1, row, FormatConfirmedTime(m_clock()));
            InvalidateCell(column + 1, row);
            // Posted after both texts are stored, so the receiver finds the row in its confirmed
            // state.
            PostToParent(WM_OBSCHART_ROW, 1, row);
        }
        // Leaves the Confirm cell. CommitCell does not turn the row to "Update" for this column,
        // so the confirmation stands.
        SetCurrentDataCell(0, row);
    }
    catch (const std::exception&)
    {
        // The number in the message tells the two handlers apart: 406 for a confirmation, 407 for
        // an edit.
        ReportObsChartError(m_pErrorFlag, 406);
    }
    return 0;
}

LRESULT CObsChartCtrl::OnEditChange(WPARAM, LPARAM)
{
    if (HasFailed())
        return 0;
    try
    {
        const int column = GetCurrentDataColumn();
        const int row = GetCurrentDataRow();
        if (CALXCellCtrl* control = CALXGrid::GetCellCtrl(column, row))
        {
            // Each change goes into m_cells at once, so the text can be read while the cell is
            // still being edited.
            const auto found = m_cells.find(Key(column, row));
            if (found != m_cells.end())
                found->second = control->GetValue().m_text;
        }
    }
    catch (const std::exception&)
    {
        ReportObsChartError(m_pErrorFlag, 407);
    }
    return 0;
}

bool CObsChartCtrl::CommitCell(int column, int row)
{
    CALXCellCtrl* control = CALXGrid::GetCellCtrl(column, row);
    if (!control)
        return true;
    const auto found = m_cells.find(Key(column, row));
    if (found != m_cells.end())
        found->second = control->GetValue().m_text;
    // A confirmed row whose values changed waits to be confirmed again.
    const int confirm = ConfirmColumn();
    // The Confirm column itself is excluded; otherwise leaving it right after a confirmation would
    // undo that confirmation. A row still at "Confirm" or "Update" keeps its text.
    if (confirm >= 0 && confirm != column && GetCellText(confirm, row) == Text(kConfirmed))
    {
        SetCellText(confirm, row, Text(kUpdate));
        InvalidateCell(confirm, row);
    }
    return true;
}

bool CObsChartCtrl::DestroyCellCtrl(int column)
{
    ColInfo* info = Column(column);
    if (info && info->m_pCtrl && info->m_pCtrl == m_confirmButton.get())
    {
        // The button outlives its column, so that a chart read again ends with a working Confirm column.
        m_confirmButton->Hide();
        // Takes the button out of the column, and returning here without the base class keeps it
        // alive for the next template.
        info->m_pCtrl = nullptr;
        return true;
    }
    return CALXGridCtrl::DestroyCellCtrl(column);
}

void CObsChartCtrl::SetScheduleActive(bool active)
{
    // Switching on sets the first due time, so m_scheduleStart must be known by then. Without it
    // no time is set and CheckSchedule adds no row.
    m_bScheduleActive = active;
    if (active)
        AdvanceSchedule();
}

void CObsChartCtrl::AdvanceSchedule()
{
    if (m_nextDue)
    {
        m_nextDue = m_nextDue->addSecs(60LL * m_nFrequency);
        return;
    }
    if (!m_scheduleStart)
        return;
    // From the start moved up to the next quarter hour (its seconds kept).
    const int minute = m_scheduleStart->time().minute();
    // With a start at 10:07:20 and an interval of 30 minutes, 8 minutes lead to 10:15:20 and the
    // first row falls due at 10:45:20. A start at 10:30:20 is on a quarter already, so the first
    // is due at 11:00:20.
    const int toQuarter = minute % 15 > 0 ? 15 - minute % 15 : 0;
    m_nextDue = m_scheduleStart->addSecs(60LL * (toQuarter + m_nFrequency));
}

int CObsChartCtrl::CheckSchedule()
{
    // The frequency must be positive: with 0 the due time would not move and the loop below would
    // not end.
    if (!m_bScheduleActive || m_nFrequency <= 0 || !m_nextDue)
        return 0;
    const QDateTime now = m_clock();
    // Due once the time has come, however late the check: a missed check never stops the schedule.
    if (now < *m_nextDue)
        return 0;
    // Copied because AdvanceSchedule changes m_nextDue. The row gets the time it was due, not the
    // time of the check.
    const QDateTime due = *m_nextDue;
    m_bRowPending = true;
    const int row = AppendRow();
    SetRowTime(due);
    // With rows every 30 minutes, one due at 10:45 and a check at 12:00, a single row stamped
    // 10:45 is added; the due time then passes 11:15 and 11:45 and stops at 12:15.
    AdvanceSchedule();
    // Times missed while nothing checked are not made up row by row: the next row falls due after now.
    while (*m_nextDue <= now)
        AdvanceSchedule();
    PostToParent(WM_OBSCHART_ROW, 2, row);
    return 1;
}
