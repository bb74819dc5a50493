/*
 * Drives one record view from a bar of commands and a timer, and paints the last picture that view
 * handed over. The view and its server connection are made by the first Preview or Record that
 * succeeds in connecting, and are kept until the window goes; Stop, Mark and Refresh do nothing
 * before that. A started preview also starts the timer, whose OnFrame takes the next picture and
 * asks for a repaint. Errors end up as text in the status line, and the commands that start or
 * stop something then let UpdateCommands set the bar from the view's state.
 */
#include "acquisition/VideoWnd.h"

#include "foundation/AppServices.h"
#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "platform/TextUtil.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace
{
// The picture's shape until the server tells its own: 4:3.
constexpr int kVideoWndDefaultWidth = 4;
constexpr int kVideoWndDefaultHeight = 3;
// About ten pictures a second keep the preview moving without loading the data thread's display.
constexpr int kVideoWndFrameMs = 100;
// The client's name the server shows for this program.
constexpr char kVideoWndClientName[] = "Tolvane";
} // namespace

// The registry is kept by reference and used again when the server is first needed, so it must
// outlive the window.
CVideoWnd::CVideoWnd(const ClassRegistry& registry, StudyStartFn studyStart, QWidget* parent, SVideoClock clock)
    : QWidget(parent, Qt::Tool), m_registry(registry), m_studyStart(std::move(studyStart)), m_clock(std::move(clock))
{
    setWindowTitle(QStringLiteral("Video"));
    // Qt no longer clears the background with this attribute, so paintEvent has to fill the whole
    // window itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_bar = new QToolBar(this);
    m_preview = m_bar->addAction(QStringLiteral("Preview"), this, &CVideoWnd::OnPreview);
    m_stop = m_bar->addAction(QStringLiteral("Stop"), this, &CVideoWnd::OnStopPreview);
    m_bar->addSeparator();
    m_record = m_bar->addAction(QStringLiteral("Record"), this, &CVideoWnd::OnRecord);
    m_stopRecording = m_bar->addAction(QStringLiteral("Stop Recording"), this, &CVideoWnd::OnStopRecording);
    m_mark = m_bar->addAction(QStringLiteral("Mark"), this, &CVideoWnd::OnMark);
    m_bar->addSeparator();
    m_refresh = m_bar->addAction(QStringLiteral("Refresh"), this, &CVideoWnd::OnRefresh);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_bar);
    // The stretch holds a gap between bar and status line that no child widget covers; VideoArea
    // measures it and paintEvent draws there.
    layout->addStretch(1);
    layout->addWidget(m_status);
    m_timer = new QTimer(this);
    m_timer->setInterval(kVideoWndFrameMs);
    connect(m_timer, &QTimer::timeout, this, &CVideoWnd::OnFrame);
    resize(480, 440);
    UpdateCommands();
}

CVideoWnd::~CVideoWnd()
{
    m_timer->stop();
    // The record view stops a recording as it goes; the engine is let go before the server.
    if (m_view)
    {
        // A failure to stop is swallowed: an exception leaving a destructor would end the program,
        // and Close has to run in either case.
        try
        {
            m_view->StopRecording(0, 0);
        }
        catch (const ComError&)
        {
        }
        m_view->Close();
    }
    m_view.reset();
}

std::string CVideoWnd::StatusText() const
{
    return FromQString(m_status->text());
}

void CVideoWnd::Report(const std::string& text)
{
    m_status->setText(ToQString(text));
}

void CVideoWnd::ReportError(const char* what, HRESULT hr)
{
    // One paragraph: the lines of the error text joined.
    std::string text = FormatComErrorText(hr, what);
    for (char& c : text)
        if (c == '\n' || c == '\t')
            c = ' ';
    Report(Trim(text));
}

bool CVideoWnd::EnsureView()
{
    // The view also marks that the server was reached. It is set only after the connection
    // succeeded, so a failed attempt leaves it null and the next command tries again.
    if (m_view)
        return true;
    try
    {
        ConnectVideoServer(m_registry, {}, kVideoWndClientName, &m_server, &m_client);
    }
    catch (const ComError& error)
    {
        ReportError("The video server could not be reached.", error.Error());
        return false;
    }
    m_view = std::make_unique<CQvVVRecord>(m_registry, m_server.Get(), nullptr, m_clock);
    return true;
}

QRect CVideoWnd::VideoArea() const
{
    // QRect::bottom() is the last row inside the bar: a bar of 30 rows from 0 has bottom 29, and
    // the video starts at 30.
    const int top = m_bar->geometry().bottom() + 1;
    const int bottom = m_status->geometry().top();
    // In a window too low for bar and status line the height becomes 0 instead of negative.
    return QRect(0, top, width(), std::max(0, bottom - top));
}

QRect CVideoWnd::PictureRect() const
{
    std::int32_t videoWidth = kVideoWndDefaultWidth, videoHeight = kVideoWndDefaultHeight;
    // Both values are reset together, since a failed or odd answer may have changed either one; a
    // zero size would leave no shape to scale.
    if (m_view && (FAILED(m_view->GetVideoSize(&videoWidth, &videoHeight)) || videoWidth <= 0 || videoHeight <= 0))
    {
        videoWidth = kVideoWndDefaultWidth;
        videoHeight = kVideoWndDefaultHeight;
    }
    const QRect area = VideoArea();
    QSize size(videoWidth, videoHeight);
    // For 4:3 in an area of 480 by 390, the full height would need a width of 520, so the width
    // decides: 480 by 360, with 15 rows left above and below.
    size.scale(area.size(), Qt::KeepAspectRatio);
    return QRect(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2,
                 size.width(), size.height());
}

void CVideoWnd::OnPreview()
{
    if (!EnsureView())
        return;
    // The picture's place follows the bar and the status line: they are laid out first.
    layout()->activate();
    try
    {
        m_view->StartPreview(1, 0, PictureRect(), 0);
    }
    catch (const ComError& error)
    {
        ReportError("The preview could not start.", error.Error());
        UpdateCommands();
        return;
    }
    // StartPreview can return without an error and still have nothing to show, so the running
    // state decides what is reported and whether the timer starts.
    if (m_view->IsRunning())
    {
        std::string source;
        std::int32_t index = 0;
        m_view->GetSource(&source, &index);
        Report("Preview of " + source + ".");
        m_timer->start();
        // The first picture is asked for at once rather than after the timer's first 100 ms.
        OnFrame();
    }
    else
        Report("The video server offers no source to preview.");
    UpdateCommands();
}

void CVideoWnd::OnStopPreview()
{
    if (!m_view)
        return;
    m_view->Stop();
    m_timer->stop();
    // With a null picture paintEvent fills the area black instead of leaving the last frame
    // standing.
    m_picture = QImage();
    // Asked after Stop, so the text tells whether a recording is still on.
    Report(IsRecording() ? "The preview stopped; the recording goes on." : "The preview stopped.");
    UpdateCommands();
    update();
}

void CVideoWnd::OnRecord()
{
    if (!EnsureView())
        return;
    // Tick and local time are read side by side, before the callback runs, so that both stand for
    // the same moment.
    const std::uint32_t tick = m_clock.tickCount();
    const std::int64_t now = m_clock.localNow();
    std::int64_t start = m_studyStart ? m_studyStart() : 0;
    // No study (0) or a start ahead of the clock counts as starting now, which keeps the offset at
    // 0 rather than negative.
    if (start <= 0 || start > now)
        start = now;
    // From 100 ns units to milliseconds: a study begun 90 s ago gives 900,000,000 / 10,000 =
    // 90,000.
    const auto offsetMs = static_cast<std::int32_t>((now - start) / 10'000);
    m_view->SetStartTime(FileTimeToSystemTime(start));
    try
    {
        m_view->StartRecording(offsetMs, tick);
    }
    catch (const ComError& error)
    {
        ReportError("The video server did not start recording.", error.Error());
        UpdateCommands();
        return;
    }
    const SYSTEMTIME begun = FileTimeToSystemTime(m_view->RecordStartTime());
    Report(FormatString("Recording since %02u:%02u:%02u.", begun.wHour, begun.wMinute, begun.wSecond));
    UpdateCommands();
}

void CVideoWnd::OnStopRecording()
{
    if (!m_view || !IsRecording())
        return;
    try
    {
        m_view->StopRecording(0, 0);
        Report("The recording stopped.");
    }
    catch (const ComError& error)
    {
        ReportError("The video server did not stop the recording.", error.Error());
    }
    UpdateCommands();
}

void CVideoWnd::OnMark()
{
    if (!m_view)
        return;
    // The mark reports failure through its result code, so it is tested here instead of caught.
    const HRESULT hr = m_view->MarkRecording(true);
    if (FAILED(hr))
        ReportError("The video server did not take the mark.", hr);
    else
        Report("Marked.");
}

void CVideoWnd::OnRefresh()
{
    if (!m_view)
        return;
    try
    {
        m_view->Refresh();
    }
    catch (const ComError& error)
    {
        ReportError("The video server did not refresh.", error.Error());
    }
}

void CVideoWnd::OnFrame()
{
    if (!m_view)
        return;
    // A server that stopped answering ends the recording; the preview is the local engine's and goes on.
    if (IsRecording() && !m_view->GetServerStatus())
    {
        try
        {
            m_view->StopRecording(0, 0);
        }
        catch (const ComError&)
        {
        }
        Report("The video server stopped answering: the recording ended.");
        UpdateCommands();
    }
    if (!m_view->IsRunning())
        return;
    QImage picture;
    // Any result but S_OK keeps the previous picture on screen.
    if (m_view->NextFrame(&picture) == S_OK)
        m_picture = std::move(picture);
    update(VideoArea());
}

void CVideoWnd::UpdateCommands()
{
    // Preview and Stop are each other's opposite. For the commands asked of the view, a state of 1
    // enables and any other disables.
    const bool running = IsPreviewing();
    m_preview->setEnabled(!running);
    m_stop->setEnabled(running);
    // Before the server is reached the record view's states are those of a view that does not record.
    m_record->setEnabled(!m_view || m_view->CommandState(22) == 1);
    m_stopRecording->setEnabled(m_view && m_view->CommandState(23) == 1);
    // IsRecording is false without a view, so the test before the && also guards the pointer.
    m_mark->setEnabled(IsRecording() && m_view->CommandState(26) == 1);
    m_refresh->setEnabled(m_view != nullptr);
}

void CVideoWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Before a preview or recording has made an engine there is nothing to resize; StartPreview
    // gets the current rectangle anyway.
    if (m_view && m_view->Engine())
        m_view->Resize(PictureRect());
}

void CVideoWnd::keyPressEvent(QKeyEvent* event)
{
    if (!HandleHelpKey(this, *event, kHelpTopic))
        QWidget::keyPressEvent(event);
}

void CVideoWnd::paintEvent(QPaintEvent*)
{
    const QRect area = VideoArea();
    const QRect picture = PictureRect();
    {
        // The inner block ends this painter before PaintLetterbox gets the widget: Qt allows one
        // active painter on a device at a time.
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        if (m_picture.isNull())
            painter.fillRect(area, Qt::black);
        else
            painter.drawImage(picture, m_picture);
    }
    if (!m_picture.isNull())
        PaintLetterbox(this, area, picture);
}
