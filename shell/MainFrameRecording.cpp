// The main frame's part in a recording: what it tells of the study's writing.
#include "shell/MainFrame.h"

#include "foundation/AppServices.h"
#include "platform/ModalService.h"
#include "platform/StringConv.h"
#include "recording/DataThreadNotify.h"
#include "shell/NyxarDoc.h"
#include "shell/RecordingNotice.h"

void CMainFrame::TellWriting(const Message& message)
{
    // The data thread sends its report with every post; without one the code's value is all there is.
    const SWriteReport bare(message.wParam == DTN_WRITE_STATUS ? static_cast<int>(message.lParam) : 0,
                            std::chrono::system_clock::now(), {});
    const SWriteReport* report = message.Payload<SWriteReport>();
    if (message.wParam == DTN_STUDY_SYNC)
    {
        // Told in the status bar only: the status line keeps saying how the recording goes.
        const SRecordingNotice notice = DescribeSyncStatus(report ? *report : bare);
        if (notice.warning)
            qWarning("%s", notice.message.c_str());
        else
            qInfo("%s", notice.message.c_str());
        ShowRecordingNotice(notice.message);
        return;
    }
    const SRecordingNotice notice = message.wParam == DTN_WRITE_STATUS
                                        ? DescribeWriteStatus(report ? *report : bare)
                                        : DescribeWritingResumed(report ? *report : bare);
    if (notice.warning)
        qWarning("%s", notice.message.c_str());
    else
        qInfo("%s", notice.message.c_str());
    if (m_document)
        m_document->SetStatusOverride(notice.indicator, notice.colour);
    if (notice.failure)
        m_failureSinceStudyEnd = notice.message;
    ShowRecordingNotice(notice.message, notice.failure);
}

void CMainFrame::TellWhatTheStudysEndDidNotKeep()
{
    // The data thread has closed the study and told how: what it told is taken now, while the window can
    // still say it. A study not kept whole is said before the program ends, not only in a status bar that
    // goes with it.
    HandlePostedMessages();
    if (!m_failureSinceStudyEnd.empty())
        ShowMessageBox(this, m_failureSinceStudyEnd, AppServices().AppName(), MB_OK | MB_ICONWARNING);
}

void CMainFrame::ForgetWriting(bool studyClosed)
{
    if (m_document)
        m_document->SetStatusOverride({}, 0);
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
