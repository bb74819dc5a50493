// The main frame's part in a recording: what it tells of the study's writing.
#include "shell/MainFrame.h"

#include "foundation/AppServices.h"
#include "platform/ModalService.h"
#include "platform/StringConv.h"
#include "recording/DataThreadNotify.h"
#include "shell/NyxarDoc.h"
#include "shell/RecordingNotice.h"

#include <QLabel>

#include <utility>

void CMainFrame::TellWriting(const Message& message)
{
    // The data thread sends its report with every post; without one the code's value is all there is.
    const SWriteReport bare(message.wParam == DTN_WRITE_STATUS ? static_cast<int>(message.lParam) : 0,
                            std::chrono::system_clock::now(), {});
    const SWriteReport* report = message.Payload<SWriteReport>();
    SRecordingNotice notice;
    if (message.wParam == DTN_STUDY_SYNC)
        notice = m_diskTold = DescribeSyncStatus(report ? *report : bare);
    else
        notice = m_writingTold = message.wParam == DTN_WRITE_STATUS
                                     ? DescribeWriteStatus(report ? *report : bare)
                                     : DescribeWritingResumed(report ? *report : bare);
    if (notice.warning)
        qWarning("%s", notice.message.c_str());
    else
        qInfo("%s", notice.message.c_str());
    ShowRecordingSign();
    if (notice.failure)
        m_studyFailure = notice.message;
    ShowRecordingNotice(notice.message, notice.failure);
}

void CMainFrame::ShowRecordingSign()
{
    if (!m_document)
        return;
    const SRecordingSign sign = DescribeRecordingSign(m_writingTold, m_diskTold);
    m_document->SetStatusOverride(sign.indicator, sign.colour, sign.tip);
}

void CMainFrame::ShowRecordingSignText()
{
    if (m_statusLine && !m_statusLine->toolTip().isEmpty())
        ShowMessageBox(this, FromQString(m_statusLine->toolTip()), AppServices().AppName(),
                       MB_OK | MB_ICONWARNING);
}

void CMainFrame::TellWhatTheStudysEndDidNotKeep()
{
    // The data thread has closed the study and told how: what it told is taken now, while the window can
    // still say it. A study not kept whole is said before the program ends, not only in a status bar that
    // goes with it.
    HandlePostedMessages();
    TellStudyNotKept();
}

void CMainFrame::TellStudyNotKept()
{
    m_studyEndAsked = false;
    // Said once: the close of the study, or the window's close that ended it, whichever comes first.
    if (const std::string told = std::exchange(m_studyFailure, {}); !told.empty())
        ShowMessageBox(this, told, AppServices().AppName(), MB_OK | MB_ICONWARNING);
}

void CMainFrame::ForgetWriting(bool studyClosed)
{
    m_writingTold = {};
    m_diskTold = {};
    ShowRecordingSign();
    // A new recording has no failure of its own yet.
    if (!studyClosed)
        m_studyFailure.clear();
    // That the study is no longer stored is told on: the technician must not take it for complete.
    if (!studyClosed || !m_recordingFailureTold)
        ShowRecordingNotice({});
}

void CMainFrame::ShowRecordingNotice(const std::string& text, bool failure)
{
    // A study no longer stored stays the news until the notice is cleared.
    if (m_recordingFailureTold && !failure && !text.empty())
        return;
    m_recordingNotice = ToQString(text);
    m_recordingFailureTold = failure && !text.empty();
    ShowIdleMessage();
}
