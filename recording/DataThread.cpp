/*
 * Runs the data thread's loop and answers queries about its state. Run enters the apartment and
 * publishes its dispatcher; each wake then serves a request or the waiting messages, or times out,
 * and a timed pass follows. A stop leaves the loop, executes the kept requests and releases the
 * device. Results go to the main window as posted messages, while queries copy texts and
 * configuration values under m_lock.
 */
#include "recording/DataThread.h"

#include "foundation/SettingsAccessors.h"
#include "platform/NumberText.h"
#include "platform/Window.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassRegistry.h"
#include "recording/DataThreadNotify.h"
#include "recording/DataThreadRequests.h"
#include "recording/DeviceConfig.h"
#include "recording/QvDevEventHandler.h"
#include "recording/RecordingConfig.h"

#include <unistd.h>

std::int64_t SteadyTickMs()
{
    using namespace std::chrono;
    // A steady clock keeps the intervals right when the system time is changed.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace
{
constexpr int kAboveNormalPriority = 1;
} // namespace

// The initialisers rely on the declaration order in the class: m_registry and m_tick must exist
// before m_plugins is built from them.
CDataThread::CDataThread(HWND mainWindow, IDataThreadDocument* document, int mode,
                         std::string ambulatorySettings, bool serialLink, SDataThreadServices services)
    : TThread(kAboveNormalPriority), m_mainWindow(mainWindow), m_document(document), m_mode(mode),
      m_ambulatorySettings(std::move(ambulatorySettings)), m_serialLink(serialLink),
      m_registry(services.registry ? *services.registry : DefaultClassRegistry()),
      m_tick(services.tick ? std::move(services.tick) : TickSource(SteadyTickMs)),
      m_sharedMemoryName(FormatString("Zelplg#%d", static_cast<int>(::getpid()))), m_plugins(m_registry, m_tick),
      m_studyCookie(std::move(services.interfaceTable)),
      m_studyServices(std::move(services.study))
{
    if (!m_studyServices.registry)
        m_studyServices.registry = &m_registry;
    if (!m_studyServices.tick)
        m_studyServices.tick = m_tick;
}

CDataThread::~CDataThread()
{
    // Has to happen here: once this body ends the members are destroyed, and Run still uses them.
    if (IsRunning())
        Stop();
}

void CDataThread::Stop()
{
    // The queued request ends the semaphore wait, so the thread need not sit out the rest of
    // kWaitMs.
    PostCommand(std::make_unique<TCommand>(DTREQ_QUIT));
    TThread::Stop(kInfinite);
}

std::shared_ptr<Dispatcher> CDataThread::GetDispatcher() const
{
    // The caller gets a share of its own, so the dispatcher stays alive even if Run drops
    // m_dispatcher meanwhile.
    std::lock_guard guard(m_lock);
    return m_dispatcher;
}

int CDataThread::Run()
{
    // The driver's events reach this thread through its apartment's queue, which the wait below serves
    // together with the request semaphore.
    ComApartment apartment(ApartmentKind::Queue);
    const std::shared_ptr<Dispatcher> dispatcher = CurrentDispatcher();
    if (!dispatcher)
        return 1;
    {
        std::lock_guard guard(m_lock);
        m_dispatcher = dispatcher;
    }
    for (;;)
    {
        switch (WaitForSemaphoreOrMessage(GetCommandSemaphore(), *dispatcher, kWaitMs))
        {
        case WaitResult::Semaphore:
            ProcessCommand();
            break;
        case WaitResult::Message:
            DrainMessages(*dispatcher);
            break;
        case WaitResult::Timeout:
            break;
        }
        // Tested before the timed pass, so a stop is not delayed by another poll of the device or
        // the plug-ins.
        if (IsStopRequested())
            break;
        OnTick();
    }
    // A stop drops the requests still queued, but not a close of the study asked for before it (Exit
    // answered Yes): with it would go the choice to end the device's own recording too, and the device
    // would go on recording by itself after the program has gone. Nor what a person entered before it (a
    // stop seen between the request and its turn): it goes into the study, in order, or is said lost.
    const auto kept = {DTREQ_USER_EVENT, DTREQ_CAL_EVENT, DTREQ_BILEVEL_ENTRY, DTREQ_MONTAGE_CHANGE,
                       DTREQ_CLOSE_STUDY};
    for (std::unique_ptr<TCommand> command = TakeQueuedCommand(kept); command;
         command = TakeQueuedCommand(kept))
        Execute(*command);
    // Needs m_device, so it must come before ReleaseDevice; it also follows the kept requests,
    // since a study close among them may still need the device.
    DisableRadioOnClose();
    ReleaseDevice();
    {
        // From here GetDispatcher gives null, so nobody new can post to a queue that is no longer
        // served.
        std::lock_guard guard(m_lock);
        m_dispatcher.reset();
    }
    return 0;
}

void CDataThread::DrainMessages(Dispatcher& dispatcher)
{
    // Queued calls (the driver's events) run inside PeekMessage; only thread messages come back here,
    // and none but WM_QUIT means anything to this thread.
    ThreadMessage message;
    while (dispatcher.PeekMessage(&message))
    {
        if (message.message == WM_QUIT)
        {
            // Messages behind the quit stay unread; Run sees the stop as soon as this returns.
            RequestStop();
            return;
        }
    }
}

void CDataThread::OnTick()
{
    const std::int64_t now = Now();
    // The first pass only sets the starting point, so the first poll comes a full interval later.
    if (!m_tickStarted)
    {
        m_tickStarted = true;
        m_lastTickPass = now;
        return;
    }
    // OnTick runs after every wake, which may be far more often than every 500 ms; this keeps the
    // polling to its interval. Counting on from `now` means a late pass is not made up for by a
    // burst.
    if (now - m_lastTickPass >= kTickIntervalMs)
    {
        float value = 0.0f;
        if (m_device && m_calibrationPoll && SUCCEEDED(m_device->GetCalibrationValue(&value)))
            Notify(DTN_CAL_INFO, std::make_unique<SCalInfo>(SCalInfo::kReading, 0, std::string(), value));
        m_plugins.Tick();
        m_lastTickPass = now;
    }
    // The recorded seconds grow as the study writes; the running times follow them.
    if (m_studyObject)
        PublishStudyState();
    // With a wait begun at tick 10000, the first pass at 14001 or later ends it. The flag is
    // cleared first, so the device is told once for each wait.
    if (m_customConfigWait && now - m_customConfigWaitStart > kCustomConfigWaitMs)
    {
        m_customConfigWait = false;
        if (m_device)
            m_device->ConfigurationDone(kConfigurationApplied);
    }
}

void CDataThread::DisableRadioOnClose()
{
    // The radio is left alone unless the device was set recording by itself, was not stopped
    // since, and the setting asks for it.
    if (!m_device || !m_ambulatoryActive || m_ambulatoryStopped || !GetRadioDisableOnClose())
        return;
    m_device->SetProperty(kDevicePropDisableRadio, nullptr);
}

void CDataThread::Notify(WPARAM code, LPARAM value)
{
    PostMessage(m_mainWindow, WM_DATATHREAD_NOTIFY, code, value);
}

void CDataThread::Notify(WPARAM code, std::unique_ptr<MessagePayload> record)
{
    // Taken before the call: arguments are evaluated in no fixed order, so record.get() beside
    // std::move(record) could already give null. The message owns the record; LPARAM only points
    // at it.
    const auto address = reinterpret_cast<LPARAM>(record.get());
    PostMessage(m_mainWindow, WM_DATATHREAD_NOTIFY, code, address, std::move(record));
}

void CDataThread::NotifyWriting(WPARAM code, LPARAM value, int status, const SStudyWriteReport& report)
{
    PostMessage(m_mainWindow, WM_DATATHREAD_NOTIFY, code, value,
                std::make_unique<SWriteReport>(status, std::chrono::system_clock::now(), report));
}

void CDataThread::NotifyStudyNews()
{
    if (!m_studyObject)
        return;
    // An empty list posts nothing, so the window hears only of real changes.
    if (std::vector<SNoteFate> news = m_studyObject->TakeNoteNews(); !news.empty())
        Notify(DTN_NOTE_FATE, std::make_unique<SNoteNews>(std::move(news)));
    if (m_studyObject->TakeSyncNews())
        NotifyWriting(DTN_STUDY_SYNC, 0, m_lastWriteStatus, m_studyObject->GetWriteReport());
}

// --- Queries ---

std::unique_ptr<CRecordingConfig> CDataThread::CreateRecordingConfig() const
{
    std::lock_guard guard(m_lock);
    // Built under the lock, so the data thread cannot replace the configuration halfway through
    // the snapshot.
    return m_deviceConfig ? m_deviceConfig->CreateRecordingConfig() : nullptr;
}

std::unique_ptr<CRecordingConfig> CDataThread::TakeLoadedConfig()
{
    std::lock_guard guard(m_lock);
    // Moving it out leaves null, so a second call before the next load gets nothing.
    return std::move(m_loadedConfig);
}

std::string CDataThread::GetCapabilitiesXml() const
{
    std::lock_guard guard(m_lock);
    return m_capabilities;
}

std::string CDataThread::GetCustomDescription() const
{
    std::lock_guard guard(m_lock);
    return m_customDescription;
}

std::string CDataThread::GetDriverName() const
{
    std::lock_guard guard(m_lock);
    return m_driverName;
}

std::string CDataThread::GetDeviceName() const
{
    std::lock_guard guard(m_lock);
    return m_deviceName;
}

std::string CDataThread::GetCustomSettingsText() const
{
    std::lock_guard guard(m_lock);
    return m_customSettings;
}

std::chrono::system_clock::time_point CDataThread::GetRecordingStartTime() const
{
    std::lock_guard guard(m_lock);
    return m_recordingStartTime;
}

double CDataThread::GetDataSeconds() const
{
    // Read once, so the test and the division use the same value even if the data thread sets it
    // to 0 in between. 1500 blocks at 10 per second give 150.0 seconds.
    const std::int32_t blocksPerSecond = m_blocksPerSecond;
    return blocksPerSecond > 0 ? static_cast<double>(m_sampleCounter) / blocksPerSecond : 0.0;
}

std::string CDataThread::GetDefaultPolygraph() const
{
    std::lock_guard guard(m_lock);
    return m_deviceConfig ? m_deviceConfig->GetDefaultTraceLayout() : std::string();
}

std::string CDataThread::GetDefaultTrend() const
{
    std::lock_guard guard(m_lock);
    return m_deviceConfig ? m_deviceConfig->GetDefaultTrendLayout() : std::string();
}

std::int32_t CDataThread::GetScoreType() const
{
    std::lock_guard guard(m_lock);
    // Without a configuration the answer is 0, which a caller cannot tell from a configured 0.
    return m_deviceConfig ? m_deviceConfig->GetScoreType() : 0;
}
