#pragma once

#include "components/interfaces/ZelPlugin.h"
#include "platform/SharedMemory.h"
#include "platform/com/ComPtr.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class CDataThread;
class CZelNotify;
class ClassRegistry;

// A derived channel that no plug-in computes, because its module could not be loaded: its words stay 0.
struct SUncomputedChannel
{
    std::string m_name;
    std::string m_module;
    bool m_installed = false; // the module's class exists, but it failed to initialise or set up
};

// The data thread's plug-ins: the shared block every data block passes through, the callback object, and
// one plug-in per module in load order. All calls run on the data thread. A plug-in that fails three
// times in a row is left out of the per-block, tick and device-event calls; a failure is a non-zero
// result, an exception thrown out of the call, or a write past the end of the shared block. A call that
// succeeded but overran its time budget is counted as slow, apart.
class CPluginHost
{
public:
    static constexpr int kMaxFailures = 3;

    struct CPlugin
    {
        std::string m_module;
        std::string m_name; // empty unless GetName succeeded
        ComPtr<IZelPlugin> m_plugin;
        int m_failures = 0;
        int m_slowCalls = 0; // successful calls that overran the block's time
        bool IsLive() const { return m_failures < kMaxFailures; }
    };

    // `tick` measures each per-block call against its budget.
    CPluginHost(ClassRegistry& registry, std::function<std::int64_t()> tick);
    ~CPluginHost();
    CPluginHost(const CPluginHost&) = delete;
    CPluginHost& operator=(const CPluginHost&) = delete;

    // Creates the shared block of `words` 32-bit words and the callback object; false (nothing held) when
    // the block cannot be made. A block of that name that exists already (another host's) is refused.
    bool Map(const std::string& name, std::int32_t words, CDataThread* thread);
    bool IsMapped() const { return m_words != nullptr; }
    std::span<std::uint32_t> SharedWords() const { return {m_words, static_cast<std::size_t>(m_wordCount)}; }
    std::int32_t SharedSizeBytes() const { return m_wordCount * 4; }
    const std::string& SharedName() const { return m_name; }

    // Creates, initialises and sets up the module's plug-in; false when any step fails (it is left out),
    // and then `failure`, when given, holds the failed step's result.
    bool LoadPlugin(const std::string& module, std::int32_t channelId, const std::string& configurationXml,
                    std::int32_t blocksPerSecond, HRESULT* failure = nullptr);
    bool IsPluginLoaded(const std::string& module) const;
    bool HasPlugins() const { return !m_plugins.empty(); }
    bool AnyLive() const;
    const std::vector<CPlugin>& Plugins() const { return m_plugins; }

    // The shared block holds the data block: every live plug-in's ProcessBlock, each within `budgetMs`.
    void ProcessBlock(std::int64_t sampleCounter, std::int64_t budgetMs);
    // One data block through the plug-ins: its first `deviceEnd` words (sequence number and device words)
    // are copied in, ProcessBlock runs, and the shared block is copied out into `frame` (which may be
    // empty). Copies stay inside the shared block and the frame; what the block lacks reads 0, and so do
    // the plug-in words once no plug-in is live.
    void RunBlock(std::span<const std::uint32_t> block, std::size_t deviceEnd, std::span<std::uint32_t> frame,
                  std::int64_t sampleCounter, std::int64_t budgetMs);
    void Tick();
    void DeviceEvent(std::int32_t value);
    // "CustomDevNotify" to the first plug-in of that module (live or not).
    void NotifyCustom(const std::string& module, const std::string& text);
    void ResetPlugins();
    void UserInputPoint(std::int32_t channel, float value);
    // False for an index outside the list.
    bool ShowSettings(std::int32_t index, HWND window, std::int32_t flags);

    // Releases every plug-in, the callback object and the shared block.
    void Release();

private:
    bool TailGuardIntact() const;
    void WriteTailGuard();

    ClassRegistry& m_registry;
    std::function<std::int64_t()> m_tick;
    std::vector<CPlugin> m_plugins;
    ComPtr<CZelNotify> m_notify;
    SharedMemory m_memory;
    std::string m_name;
    std::uint32_t* m_words = nullptr;
    std::int32_t m_wordCount = 0;
};
