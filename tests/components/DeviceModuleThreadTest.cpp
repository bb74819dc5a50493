// The real simulated-device module, loaded as the program loads it, fires from its own timer thread; its
// events must reach a sink on the thread that advised it. That holds only when the module and the program
// share one apartment table, so these tests catch a module built with a platform library of its own.
#include "components/simdevice/SimInputs.h"
#include "platform/Semaphore.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ConnectionPoint.h"
#include "recording/DataThread.h"
#include "recording/DeviceEvents.h"
#include "recording/QvDevice.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Generous: the device fires every few milliseconds once configured.
constexpr auto kPatience = std::chrono::seconds(30);

class ThreadRecordingSink final : public ComObject<_IQvDevEvents>
{
public:
    HRESULT OnDeviceEvent(std::int32_t code, std::int32_t) override
    {
        std::lock_guard guard(m_lock);
        m_events.push_back({code, std::this_thread::get_id()});
        return S_OK;
    }
    struct Event
    {
        std::int32_t code;
        std::thread::id thread;
    };
    std::vector<Event> Events() const
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Event> m_events;
};

ClassRegistry& ModuleRegistry()
{
    static ClassRegistry registry;
    static const bool loaded = [&]
    {
        std::string error;
        const bool ok = registry.LoadModule(TOLVANE_SIMDEVICE_MODULE, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }();
    (void)loaded;
    return registry;
}
} // namespace

TOLVANE_THREADED_SUITE(DeviceModuleThreads);

TEST(DeviceModuleThreads, EveryEventReachesTheThreadThatAdvised)
{
    std::vector<ThreadRecordingSink::Event> events;
    std::thread::id worker;
    // A worker thread like the data thread: its own apartment, served by the single wait.
    std::thread(
        [&]
        {
            worker = std::this_thread::get_id();
            ComApartment apartment(ApartmentKind::Queue);
            ComPtr<IQvDevice> device;
            ASSERT_EQ(ModuleRegistry().CreateInstance(kSimulatedPsgProgId, &device), S_OK);
            const ComPtr<ThreadRecordingSink> sink = MakeComObject<ThreadRecordingSink>();
            DWORD cookie = 0;
            ASSERT_EQ(ConnectSink(device.Get(), _IQvDevEvents::kIid, sink.Get(), &cookie), S_OK);
            ASSERT_EQ(device->ConfigurationDone(kConfigurationApplied), S_OK);
            Semaphore never(0, 1);
            const auto deadline = std::chrono::steady_clock::now() + kPatience;
            int dataEvents = 0;
            while (dataEvents < 3 && std::chrono::steady_clock::now() < deadline)
            {
                if (WaitForSemaphoreOrMessage(never, *CurrentDispatcher(), 100) == WaitResult::Message)
                    CurrentDispatcher()->PeekMessage(nullptr);
                dataEvents = 0;
                for (const auto& event : sink->Events())
                    dataEvents += event.code == DEVEVT_DATA ? 1 : 0;
            }
            DisconnectSink(device.Get(), _IQvDevEvents::kIid, cookie);
            events = sink->Events();
        })
        .join();
    ASSERT_GE(events.size(), 3u) << "the device's events never arrived";
    for (const auto& event : events)
        EXPECT_EQ(event.thread, worker) << "event " << event.code << " ran on another thread";
}

TEST(DeviceModuleThreads, TheDataThreadTakesBlocksFromTheLoadedModule)
{
    // The data thread's sink refuses an event on any other thread, so blocks are counted only when the
    // module's events arrive on the data thread.
    SDataThreadServices services;
    services.registry = &ModuleRegistry();
    CDataThread thread(HWND{}, nullptr, CDataThread::kModeLocal, std::string(), false, services);
    ASSERT_TRUE(thread.Start());
    thread.Connect(kSimulatedPsgProgId, "Bedside 1", "");
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (thread.GetDataSeconds() < 0.3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(thread.GetDataSeconds(), 0.3);
    thread.Stop();
}
