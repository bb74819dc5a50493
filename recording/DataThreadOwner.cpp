/*
 * Owns the data thread from the first connection request until closing, and keeps a time range and
 * a threshold under one lock. A request creates and starts the thread if there is none, then
 * passes it the connection. Closing leaves the range and threshold as they are.
 */
#include "recording/DataThreadOwner.h"

#include <algorithm>

CDataThreadOwner::CDataThreadOwner(SDataThreadServices services) : m_services(std::move(services))
{
}

CDataThreadOwner::~CDataThreadOwner()
{
    OnCloseDocument();
}

void CDataThreadOwner::StartDataConnection(const SDataConnectionSettings& settings)
{
    // An existing thread is reused, so a later call's window, mode, ambulatory settings and serial
    // link are ignored.
    if (!m_dataThread)
    {
        m_dataThread =
            std::make_unique<CDataThread>(settings.mainWindow, this, settings.mode,
                                          settings.ambulatorySettings, settings.serialLink, m_services);
        m_dataThread->Start();
    }
    if (settings.connectToStudy)
        m_dataThread->ConnectToStudy(settings.driverProgId, settings.connectionText, settings.studyFolder);
    else
        m_dataThread->Connect(settings.driverProgId, settings.connectionText, settings.configFilePath);
}

void CDataThreadOwner::QueueCommand(std::unique_ptr<TCommand> command)
{
    // Without a thread the command is destroyed unexecuted.
    if (m_dataThread)
        m_dataThread->PostCommand(std::move(command));
}

void CDataThreadOwner::OnCloseDocument()
{
    if (!m_dataThread)
        return;
    if (m_dataThread->IsRunning())
        m_dataThread->Stop();
    m_dataThread.reset();
}

void CDataThreadOwner::ExtendDataTimeRange(double start, double length)
{
    std::lock_guard guard(m_rangeLock);
    // -1.0 marks an empty range; min would keep it as the start. From empty, (10, 5) gives 10 to
    // 15, then (12, 8) gives 10 to 20.
    if (m_rangeStart == -1.0)
    {
        m_rangeStart = start;
        m_rangeEnd = start + length;
        return;
    }
    m_rangeStart = std::min(m_rangeStart, start);
    m_rangeEnd = std::max(m_rangeEnd, start + length);
}

bool CDataThreadOwner::GetDataTimeRange(double* start, double* end) const
{
    std::lock_guard guard(m_rangeLock);
    // On false, both outputs stay untouched.
    if (m_rangeStart == -1.0)
        return false;
    if (start)
        *start = m_rangeStart;
    if (end)
        *end = m_rangeEnd;
    return true;
}

void CDataThreadOwner::ResetDataTimeRange()
{
    std::lock_guard guard(m_rangeLock);
    m_rangeStart = -1.0;
    m_rangeEnd = -1.0;
}

double CDataThreadOwner::GetDataTimeThreshold() const
{
    std::lock_guard guard(m_rangeLock);
    return m_dataTimeThreshold;
}

void CDataThreadOwner::RaiseDataTimeThreshold(double seconds)
{
    std::lock_guard guard(m_rangeLock);
    // A lower value changes nothing.
    m_dataTimeThreshold = std::max(m_dataTimeThreshold, seconds);
}
