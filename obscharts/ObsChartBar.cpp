/*
 * Hosts the observation chart in a dockable bar and links it to the document, the recording and
 * the study store. Notify follows the document, opening the configuration's default template and
 * binding its columns to channels. While a recording runs, a timer makes the chart check its
 * schedule; the chart reports rows back through WM_OBSCHART_ROW, which either marks a row as
 * pending or writes it to the study. The flag m_bError is shared with the chart control, and once
 * it is set, notifications, schedule ticks and row messages are no longer acted on.
 */
#include "obscharts/ObsChartBar.h"

#include "foundation/AppServices.h"
#include "obscharts/ObsChartCtrl.h"
#include "obscharts/ObsChartTemplate.h"
#include "platform/FileNames.h"
#include "platform/Paths.h"
#include "platform/StringConv.h"
#include "platform/com/ComError.h"
#include "recording/ChannelInfo.h"
#include "recording/RecordingConfig.h"
#include "res/BroadcastCodes.h"
#include "res/FrameMessages.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/MainFrame.h"

#include <QKeyEvent>
#include <QMainWindow>
#include <QTimer>
#include <algorithm>
#include <exception>

// An empty resolver is replaced by the default one, so Notify can call m_resolver without a test.
// The chart object is made here, but its window comes later, in OnCreate.
CObsChartBar::CObsChartBar(int controlId, const std::string& caption, QSize initialSize,
                           ObsChartDocumentResolver resolver)
    : CDockingBar(controlId, caption, BarKind::Docking, initialSize),
      m_resolver(resolver ? std::move(resolver) : MakeObsChartDocumentResolver())
{
    // The chart receives the address of this bar's error flag, so both look at the same state.
    m_chart = new CObsChartCtrl(this, &m_bError, false);
    OnMessage(WM_OBSCHART_ROW, &CObsChartBar::OnObsChartRow);
    m_scheduleTimer = new QTimer(this);
    m_scheduleTimer->setInterval(kScheduleTickMs);
    connect(m_scheduleTimer, &QTimer::timeout, this, [this] { OnScheduleTick(); });
    OnMessage(WM_OBSCHART_SCHEDULE,
              [this](Message& message)
              {
                  SetRecording(message.wParam != 0);
                  return LRESULT{0};
              });
    connect(this, &QDockWidget::topLevelChanged, this,
            [this](bool floating)
            {
                if (floating)
                    UpdateCaption();
                else
                    setWindowTitle(ToQString(LoadString(IDS_OBSERVATION_CHART)));
            });
}

CObsChartBar::~CObsChartBar()
{
    DestroyHandle();
}

// The chart's window has to exist before its controls are created, and it becomes the bar's widget
// only when that has succeeded.
bool CObsChartBar::OnCreate()
{
    if (!m_chart->Create(0x200, 0x50310000, QRect(), this, 0))
        return false;
    m_chart->CreateControls();
    setWidget(m_chart);
    return true;
}

void CObsChartBar::showEvent(QShowEvent* event)
{
    CDockingBar::showEvent(event);
    // The dock area takes its new width only once the frame has laid the shown bar out.
    QTimer::singleShot(0, this, [this] { WidenToColumns(); });
}

// A docked chart is widened to all its columns, so that Confirm and Confirmed Time are in view without
// scrolling; the dock area keeps at most half the window, beyond which the chart scrolls as before.
void CObsChartBar::WidenToColumns()
{
    auto* window = qobject_cast<QMainWindow*>(parentWidget());
    if (!window || isFloating() || !isVisible() || !m_chart)
        return;
    // Everything in the bar that is not chart viewport. A bar 300 wide with a viewport of 280 has
    // 20 of frame; columns totalling 700 then want 720, which a window 1200 wide caps at 600.
    const int frameWidth = width() - m_chart->viewport()->width();
    const int wanted = std::min(m_chart->GetTotalColumnWidth() + frameWidth, window->width() / 2);
    // Grows the dock only: a bar already wide enough keeps the width it has.
    if (wanted > width())
        window->resizeDocks({this}, {wanted}, Qt::Horizontal);
}

void CObsChartBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier)
    {
        ShowContextHelp(this, kHelpTopic);
        return;
    }
    CDockingBar::keyPressEvent(event);
}

// The document is resolved for every code, even after an error, so StoreRow and UpdateCaption work
// with the latest one. An exception while a template loads is caught here and does not reach the
// sender.
void CObsChartBar::Notify(CNyxarDoc* document, int code, std::intptr_t)
{
    m_document = m_resolver(document);
    if (m_bError)
        return;
    switch (code)
    {
    case DN_TREND_VIEW_RESET:
        // Turns off the chart's schedule alone; m_scheduleTimer goes on ticking until
        // SetRecording(false) stops it.
        m_chart->SetScheduleActive(false);
        break;
    case DN_CONFIG_LOADING:
        try
        {
            const CRecordingConfig* config = m_document ? m_document->GetConfiguration() : nullptr;
            const std::string name = config ? config->GetDefaultObsChart() : std::string();
            // No default chart in the configuration, or no configuration at all, leaves the
            // template that is open now in place.
            if (name.empty())
                return;
            // The editor's rule: a chart named Night is Night.obs.xml, never the configuration Night.xml.
            const std::string path =
                FileInFolder(m_document->GetConfigurationFolder(), MakeTemplateFileName(name));
            if (path.empty())
                return;
            // Opening comes first, since BindColumns walks the bindings of the template that is
            // open.
            m_chart->OpenTemplate(path);
            BindColumns();
        }
        catch (const std::exception&)
        {
            ReportObsChartError(&m_bError, 402);
        }
        break;
    case DN_STUDY_TITLE_CHANGED:
        if (isFloating())
            UpdateCaption();
        break;
    default:
        break;
    }
}

// Pairs each binding with the first channel whose name equals the binding's type; later channels
// of the same name are not looked at. Without a configuration it returns early and the bindings
// stay as they are.
void CObsChartBar::BindColumns()
{
    const CRecordingConfig* config = m_document ? m_document->GetConfiguration() : nullptr;
    if (!config)
        return;
    // Read once before the loop, which may remove helpers as it goes; the null test below passes
    // over slots that have none.
    const int slotCount = m_chart->GetBindingCount();
    for (int slot = 0; slot < slotCount; ++slot)
    {
        CObsChartCtrlHelper* binding = m_chart->GetBinding(slot);
        if (!binding)
            continue;
        bool bound = false;
        for (std::int32_t i = 0; i < config->GetChannelCount() && !bound; ++i)
        {
            const CChannelInfo& channel = config->GetChannel(i);
            if (channel.GetName() == binding->GetType())
            {
                binding->BindInput(channel);
                bound = true;
            }
        }
        // A column whose channel the configuration lacks keeps what the person types.
        if (!bound)
            m_chart->RemoveHelper(slot);
    }
}

// Puts the values of a data frame into the row last announced as pending by OnObsChartRow. The row
// number alone is not enough, as it is not cleared here when the row is done with; IsRowPending
// tells whether it still counts.
void CObsChartBar::FillPendingRow(const SDataFrame& frame)
{
    if (m_nPendingRow < 0 || !m_chart->IsRowPending())
        return;
    m_chart->FillRowValues(frame, m_nPendingRow);
    m_chart->InvalidateRow(m_nPendingRow);
}

// Returns 0 when the error flag has stopped the bar and 1 after an attempted check, including one
// that threw. The timer ignores the result.
int CObsChartBar::OnScheduleTick()
{
    if (m_bError)
        return 0;
    try
    {
        m_chart->CheckSchedule();
    }
    catch (const std::exception&)
    {
        ReportObsChartError(&m_bError, 404);
    }
    return 1;
}

// On start, the start time is set before the schedule becomes active and the timer runs, so no
// check can work from the previous recording's time. The first tick comes one full interval later.
void CObsChartBar::SetRecording(bool recording)
{
    if (recording)
        m_chart->SetStartTime(m_chart->Now());
    m_chart->SetScheduleActive(recording);
    if (recording)
        m_scheduleTimer->start();
    else
        m_scheduleTimer->stop();
}

bool CObsChartBar::IsScheduleTicking() const
{
    return m_scheduleTimer->isActive();
}

// With wParam 1 the row in lParam is written to the study; with 2 it becomes the pending row and
// the frame is notified; other values do nothing. Failures thrown by StoreRow end in the catch
// below.
LRESULT CObsChartBar::OnObsChartRow(WPARAM wParam, LPARAM lParam)
{
    if (m_bError)
        return 0;
    try
    {
        if (wParam == 1)
            StoreRow(static_cast<int>(lParam));
        else if (wParam == 2)
        {
            m_nPendingRow = static_cast<int>(lParam);
            // Posted and not sent, so the chart's own message is finished before the frame reacts.
            if (CMainFrame* frame = CMainFrame::Of(this))
                PostMessage(frame->GetSafeHwnd(), WM_OBSCHART_NOTIFY, 0, m_chart->IsTrayNotify() ? 1 : 0);
        }
    }
    catch (const std::exception&)
    {
        ReportObsChartError(&m_bError, 405);
    }
    return 0;
}

// Writes one row as one record: create, reset, set a value per column under the column's title,
// commit. With no document or no study store it returns without writing.
void CObsChartBar::StoreRow(int row)
{
    if (!m_document)
        return;
    const ComPtr<IQvStudyStore> study = m_document->GetObservationStore();
    if (!study)
        return;
    // Every call is tested: a row the study did not take is reported, never taken for stored.
    ComPtr<IQvObservationRecord> record;
    ThrowIfFailed(study->NewObservation(record.Put()));
    if (!record)
        return;
    ThrowIfFailed(record->Reset());
    // Button columns are skipped, so no value is stored for them.
    for (int column = 0; column < m_chart->GetColumnCount(-1); ++column)
        if (!m_chart->IsButtonColumn(column))
            ThrowIfFailed(record->SetValue(FromQString(m_chart->GetColumnTitle(column)),
                                           FromQString(m_chart->GetCellText(column, row))));
    // Commit comes last: if any SetValue fails, the exception leaves the function before this
    // point and the record is not committed.
    ThrowIfFailed(record->Commit(row));
}

// Adds the study title to the bar's caption, which is used while the bar floats; docking it
// restores the plain one. Without a document the present caption stays.
void CObsChartBar::UpdateCaption()
{
    if (!m_document)
        return;
    setWindowTitle(ToQString(LoadString(IDS_OBSERVATION_CHART) + " (" + m_document->GetStudyTitle() + ")"));
}
