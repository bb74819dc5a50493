#pragma once

#include "components/interfaces/StudyStore.h"
#include "components/simdevice/SimClock.h"
#include "components/simdevice/SimDevice.h"
#include "components/simdevice/SimInputs.h"
#include "platform/Window.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassRegistry.h"
#include "recording/DataThread.h"
#include "recording/DataThreadNotify.h"
#include "recording/DataThreadRequests.h"
#include "recording/DeviceEvents.h"
#include "recording/Study.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/recording/DataThreadSettle.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A simulated device seen through a log of the calls the data thread makes on it.
class LoggedDevice final : public ComObject<IQvDevice, IConnectionPointContainer>
{
public:
    // A non-empty capabilities text stands in for the device's own.
    explicit LoggedDevice(ComPtr<CSimDevice> device, std::string capabilities = {})
        : m_device(std::move(device)), m_capabilities(std::move(capabilities))
    {
    }

    HRESULT GetChannelCount(std::int32_t* count) override { return m_device->GetChannelCount(count); }
    HRESULT GetChannel(std::int32_t index, IQvDeviceChannel** channel) override
    {
        return m_device->GetChannel(index, channel);
    }
    HRESULT GetNextDataBlock(SafeArray** block) override { return m_device->GetNextDataBlock(block); }
    HRESULT ConfigurationDone(std::int32_t flag) override
    {
        Log("ConfigurationDone(" + std::to_string(flag) + ")");
        return m_device->ConfigurationDone(flag);
    }
    HRESULT GetBlocksPerSecond(std::int32_t* value) override { return m_device->GetBlocksPerSecond(value); }
    HRESULT GetCapabilities(BSTR* text) override
    {
        if (m_capabilities.empty() || !text)
            return m_device->GetCapabilities(text);
        *text = m_capabilities;
        return S_OK;
    }
    HRESULT CalibrateChannel(std::int32_t index) override
    {
        Log("CalibrateChannel(" + std::to_string(index) + ")");
        return m_device->CalibrateChannel(index);
    }
    HRESULT GetCalibrationValue(float* value) override { return m_device->GetCalibrationValue(value); }
    HRESULT SendText(const BSTR& text) override
    {
        Log("SendText(" + text + ")");
        return m_device->SendText(text);
    }
    HRESULT SetOptionFlag(std::int32_t flag) override
    {
        Log("SetOptionFlag(" + std::to_string(flag) + ")");
        return m_device->SetOptionFlag(flag);
    }
    HRESULT GetImpedances(SafeArray** impedances) override { return m_device->GetImpedances(impedances); }
    HRESULT GetProperty(const BSTR& name, Variant* value) override
    {
        Log("GetProperty(" + name + ")");
        if (name == hiddenProperty)
            return DISP_E_UNKNOWNNAME;
        return m_device->GetProperty(name, value);
    }
    HRESULT SetProperty(const BSTR& name, Variant* value) override
    {
        Log("SetProperty(" + name + "=" + (value ? value->ToText() : std::string("null")) + ")");
        return m_device->SetProperty(name, value);
    }
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override
    {
        return m_device->FindConnectionPoint(iid, point);
    }

    CSimDevice& Sim() { return *m_device; }
    // A property the device does not have; set before the data thread sees the device.
    std::string hiddenProperty;
    std::vector<std::string> Calls() const
    {
        std::lock_guard guard(m_lock);
        return m_calls;
    }
    int CountOf(const std::string& call) const
    {
        int count = 0;
        for (const std::string& entry : Calls())
            count += entry == call ? 1 : 0;
        return count;
    }
    std::size_t Connections()
    {
        ComPtr<IConnectionPoint> point;
        std::vector<ConnectionData> connections;
        if (SUCCEEDED(FindConnectionPoint(_IQvDevEvents::kIid, point.Put())))
            point->EnumConnections(&connections);
        return connections.size();
    }

private:
    void Log(std::string call)
    {
        std::lock_guard guard(m_lock);
        m_calls.push_back(std::move(call));
    }

    ComPtr<CSimDevice> m_device;
    const std::string m_capabilities;
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
};

inline std::string StepsXml(const std::vector<std::string>& steps)
{
    if (steps.empty())
        return {};
    std::string xml = "<STEPS>";
    for (const std::string& step : steps)
        xml += "<STEP>" + step + "</STEP>";
    return xml + "</STEPS>";
}

// The simulated amplifier's inputs at the rates it starts with, as a configuration's CHANNELS element.
inline std::string SimInputsXml()
{
    return DefaultChannelsXml(PsgDeviceModel());
}

// One WM_DATATHREAD_NOTIFY as the main window got it.
struct Notice
{
    WPARAM code = 0;
    LPARAM value = 0;
    std::shared_ptr<MessagePayload> record;
};

// Stands in for the main window: records every notification, keeping its record.
class NoticeWindow : public QObject, public MessageWindow
{
public:
    NoticeWindow()
    {
        CreateHandle(this);
        OnMessage(WM_DATATHREAD_NOTIFY,
                  [this](Message& message)
                  {
                      notices.push_back({message.wParam, message.lParam, std::move(message.payload)});
                      return LRESULT{0};
                  });
    }
    std::vector<Notice> notices;

    // The codes received, with DTN_CONNECTION written as "1:<status>".
    std::vector<std::string> Codes() const
    {
        std::vector<std::string> codes;
        for (const Notice& notice : notices)
            codes.push_back(notice.code == DTN_CONNECTION ? "1:" + std::to_string(notice.value)
                                                          : std::to_string(notice.code));
        return codes;
    }
    int CountOf(WPARAM code) const
    {
        int count = 0;
        for (const Notice& notice : notices)
            count += notice.code == code ? 1 : 0;
        return count;
    }
};

// A data thread wired to a simulated device on a test clock, with a window that records notifications.
// The device runs no timer: Pump() produces its events and blocks.
class DataThreadTest : public ::testing::Test
{
protected:
    static constexpr std::int64_t kStart = 100000;

    DataThreadTest()
    {
        clock->Set(kStart);
        registry.Register({CLSID_SimulatedPsg,
                           kProgId,
                           {},
                           "simulated",
                           {CATID_DeviceDrivers},
                           [this](const IID& iid, void** object) { return Create(iid, object); }});
    }
    ~DataThreadTest() override { StopThread(); }

    HRESULT Create(const IID& iid, void** object)
    {
        if (FAILED(createResult))
            return createResult;
        auto sim = MakeComObject<CSimDevice>(*model);
        sim->SetTimerThread(false);
        sim->SetClock(clock);
        if (!failCall.empty())
            sim->FailCall(failCall, E_FAIL, failTimes);
        auto device = MakeComObject<LoggedDevice>(sim, capabilities);
        device->hiddenProperty = hiddenProperty;
        std::lock_guard guard(devicesLock);
        devices.push_back(device);
        return device->QueryInterface(iid, object);
    }

    void StartThread(int mode = CDataThread::kModeLocal, bool serialLink = false)
    {
        SDataThreadServices services;
        services.registry = &registry;
        services.tick = [clock = clock] { return clock->NowMs(); };
        thread = std::make_unique<CDataThread>(window.GetSafeHwnd(), nullptr, mode, std::string(), serialLink,
                                               std::move(services));
        ASSERT_TRUE(thread->Start());
        ASSERT_TRUE(ProcessEventsUntil([&] { return thread->GetDispatcher() != nullptr; }));
    }
    void StopThread()
    {
        if (thread)
            thread->Stop();
        thread.reset();
    }

    void Settle() { SettleDataThread(*thread); }
    // Runs `work` on the data thread and waits for it.
    void OnThread(const std::function<void()>& work)
    {
        std::atomic<bool> done{false};
        ASSERT_TRUE(thread->GetDispatcher()->Post(
            [&]
            {
                work();
                done = true;
            }));
        ASSERT_TRUE(ProcessEventsUntil([&] { return done.load(); }));
    }
    // One pass of the device, then Settle.
    void Pump()
    {
        Device().Sim().Pump();
        Settle();
    }
    void ConnectAndConfigure(const std::string& configPath = {})
    {
        thread->Connect(kProgId, "Bedside 3", configPath);
        Settle();
        Pump();
    }
    // Connects the started thread to the simulated device at `blocksPerSecond`, which then loads the
    // configuration at `configPath`.
    void ConnectAndLoad(const std::string& configPath, std::int32_t blocksPerSecond)
    {
        thread->Connect(kProgId, "Bedside 3", configPath);
        Settle();
        Device().Sim().SetBlocksPerSecond(blocksPerSecond);
        Pump();
        Device().Sim().RaiseEvent(DEVEVT_RELOAD_CONFIG, 0);
        Pump();
    }
    // The document's part of a new study, on this thread: the storage object comes through the interface
    // table, and the study's settings are applied to it.
    bool ApplyStudySettingsAsTheDocumentDoes()
    {
        ComPtr<IQvStudyStore> store;
        ComPtr<IQvStudyServer> server;
        ComPtr<IQvStudySettings> settings;
        registry.CreateInstance(kStudyServerProgId, &server);
        registry.CreateInstance(kStudySettingsProgId, &settings);
        return thread->GetStudyObject(&store) == S_OK &&
               thread->GetStudy()->ApplyStudySettings(server.Get(), store.Get(), settings.Get(), 0);
    }
    // The devices made so far, oldest first.
    std::vector<ComPtr<LoggedDevice>> Devices()
    {
        std::lock_guard guard(devicesLock);
        return devices;
    }
    void ForgetDevices()
    {
        std::lock_guard guard(devicesLock);
        devices.clear();
    }
    LoggedDevice& Device()
    {
        std::lock_guard guard(devicesLock);
        return *devices.back();
    }

    static constexpr char kProgId[] = "TolvanePSG.Simulated";
    std::shared_ptr<ManualSimClock> clock = std::make_shared<ManualSimClock>();
    ClassRegistry registry;
    HRESULT createResult = S_OK;
    // The model of the devices made from here on; it outlives them.
    const SimDeviceModel* model = &PsgDeviceModel();
    std::string capabilities; // empty: the simulated device's own
    std::string hiddenProperty; // a property the devices made from here on do not have
    std::string failCall;
    int failTimes = -1;
    std::mutex devicesLock;
    std::vector<ComPtr<LoggedDevice>> devices;
    NoticeWindow window;
    std::unique_ptr<CDataThread> thread;
};
