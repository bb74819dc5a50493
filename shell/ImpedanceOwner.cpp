/*
 * Keeps the device in impedance checking while the window is open. The constructor builds the
 * inner window, then fills it from the data thread: channels first, bars after, and the height
 * follows the content. From then on OnImpedance pushes measurements in, while WM_IMPEDANCE_NOTIFY
 * carries save requests and threshold changes out to the document or its data thread. The thread
 * is fetched anew for each use, so a document without one is tolerated.
 */
#include "shell/ImpedanceOwner.h"

#include "acquisition/ImpedanceWnd.h"
#include "foundation/AppServices.h"
#include "recording/DataThreadOwner.h"
#include "recording/RecordingConfig.h"
#include "res/FrameMessages.h"

#include <QKeyEvent>

CImpedanceOwner::CImpedanceOwner(CDataThreadOwner& document, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_document(document), m_window(new CImpedanceWnd)
{
    setObjectName(QStringLiteral("impedanceOwner"));
    setWindowTitle(QStringLiteral("Impedance"));
    CreateHandle(this);
    OnMessage(WM_IMPEDANCE_NOTIFY, &CImpedanceOwner::OnImpedanceNotify);
    m_window->Create(this, GetSafeHwnd(), 1);
    if (CDataThread* thread = m_document.GetDataThread())
    {
        m_window->LoadImpedanceChannels(thread->GetCapabilitiesXml());
        if (const std::unique_ptr<CRecordingConfig> config = thread->CreateRecordingConfig())
            m_window->BuildBars(*config);
    }
    // Room for every row up to a screen's worth; the window scrolls beyond.
    resize(320, std::min(m_window->GetContentHeight() + 10, 700));
}

// Destroying a window that is still shown reaches hideEvent only after this class's part is gone,
// so the flag is cleared here too.
CImpedanceOwner::~CImpedanceOwner()
{
    if (CDataThread* thread = m_document.GetDataThread())
        thread->SetDeviceFlag(false);
}

void CImpedanceOwner::OnImpedance(const CImpedanceData& data)
{
    m_window->SetImpedanceData(data);
    m_window->EnableSaveButton();
}

void CImpedanceOwner::resizeEvent(QResizeEvent*)
{
    m_window->setGeometry(rect());
}

void CImpedanceOwner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window shown again with its main window (after a minimise) never stopped the checking.
    if (!event->spontaneous())
        if (CDataThread* thread = m_document.GetDataThread())
            thread->SetDeviceFlag(true);
}

void CImpedanceOwner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, such as a minimise, and leaves the checking
    // on.
    if (!event->spontaneous())
        if (CDataThread* thread = m_document.GetDataThread())
            thread->SetDeviceFlag(false);
}

void CImpedanceOwner::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier)
    {
        ShowContextHelp(this, CImpedanceWnd::kHelpTopic);
        return;
    }
    QWidget::keyPressEvent(event);
}

LRESULT CImpedanceOwner::OnImpedanceNotify(WPARAM code, LPARAM)
{
    if (code == IMPN_SAVE_RESULTS)
        m_window->QueueSaveImpedance(m_document);
    else if (code == IMPN_THRESHOLD_CHANGED)
        if (CDataThread* thread = m_document.GetDataThread())
            thread->SetImpedanceThreshold(m_window->GetThreshold());
    return 0;
}
