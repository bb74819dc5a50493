/*
 * Runs plug-ins over a block of shared memory and keeps one that misbehaves from stopping the
 * others. Map comes first, since LoadPlugin hands each plug-in the block's name, its size and the
 * callback object. For each data block RunBlock copies the device words in, lets ProcessBlock call
 * the live plug-ins in load order, and copies the result out. Because they share the block, a
 * later plug-in sees what an earlier one wrote. Release undoes it all and also runs before a new
 * Map and on destruction.
 */
#include "recording/PluginHost.h"

#include "platform/com/ClassRegistry.h"
#include "recording/DataFrame.h"
#include "recording/ZelNotify.h"

#include <QtGlobal>

#include <algorithm>
#include <bit>

namespace
{
constexpr std::int32_t kTailGuardWords = 2;

// A plug-in's call, with anything it throws turned into a failure.
template <class Call> HRESULT Guarded(Call&& call)
{
    try
    {
        return call();
    }
    catch (...)
    {
        return E_UNEXPECTED;
    }
}
} // namespace

// The registry is held by reference and must outlive the host.
CPluginHost::CPluginHost(ClassRegistry& registry, std::function<std::int64_t()> tick)
    : m_registry(registry), m_tick(std::move(tick))
{
}

CPluginHost::~CPluginHost()
{
    Release();
}

bool CPluginHost::Map(const std::string& name, std::int32_t words, CDataThread* thread)
{
    Release();
    if (words < 1)
        return false;
    // Two guard words follow the block the plug-ins are told of: a plug-in writing past its end is seen.
    const auto bytes = static_cast<std::size_t>(words + kTailGuardWords) * 4;
    // For 100 words the block takes 408 bytes, while SharedSizeBytes tells the plug-ins 400.
    if (!m_memory.Create(name, bytes) || m_memory.AlreadyExisted() || m_memory.Size() < bytes)
    {
        m_memory.Close();
        return false;
    }
    m_words = static_cast<std::uint32_t*>(m_memory.Map());
    if (!m_words)
    {
        m_memory.Close();
        return false;
    }
    // The count must be set before the guard is written, because it gives the guard's position;
    // with 0 the guard would land on the first words of the block.
    m_wordCount = words;
    m_name = name;
    WriteTailGuard();
    m_notify = MakeComObject<CZelNotify>();
    m_notify->SetDataThread(thread);
    return true;
}

void CPluginHost::WriteTailGuard()
{
    m_words[m_wordCount] = std::bit_cast<std::uint32_t>(SGuardWords::kAfter[0]);
    m_words[m_wordCount + 1] = std::bit_cast<std::uint32_t>(SGuardWords::kAfter[1]);
}

bool CPluginHost::TailGuardIntact() const
{
    // This reads the mapped block without a null check. ProcessBlock gets here only with a plug-in
    // loaded, which requires a mapped block.
    return m_words[m_wordCount] == std::bit_cast<std::uint32_t>(SGuardWords::kAfter[0]) &&
           m_words[m_wordCount + 1] == std::bit_cast<std::uint32_t>(SGuardWords::kAfter[1]);
}

bool CPluginHost::LoadPlugin(const std::string& module, std::int32_t channelId,
                             const std::string& configurationXml, std::int32_t blocksPerSecond,
                             HRESULT* failure)
{
    if (!IsMapped())
    {
        if (failure)
            *failure = E_UNEXPECTED;
        return false;
    }
    // The plug-in stays local until every step has succeeded, so a failed one is released on
    // return and never enters the list. A module loaded twice is not refused here; a caller that
    // wants one plug-in per module asks IsPluginLoaded first.
    CPlugin plugin{module, {}, {}, 0};
    const HRESULT hr = Guarded(
        [&]
        {
            HRESULT result = m_registry.CreateInstance(module, &plugin.m_plugin);
            // A call that succeeds but delivers no object counts as a failure as well.
            if (FAILED(result) || !plugin.m_plugin)
                return FAILED(result) ? result : E_NOINTERFACE;
            result = plugin.m_plugin->Initialise(m_notify.Get(), m_name, SharedSizeBytes());
            if (FAILED(result))
                return result;
            result = plugin.m_plugin->Setup(channelId, configurationXml, blocksPerSecond);
            if (FAILED(result))
                return result;
            // The name is optional: when GetName fails, the plug-in is still loaded and its name
            // stays empty.
            BSTR name;
            if (SUCCEEDED(plugin.m_plugin->GetName(&name)))
                plugin.m_name = std::move(name);
            return S_OK;
        });
    if (FAILED(hr))
    {
        if (failure)
            *failure = hr;
        return false;
    }
    m_plugins.push_back(std::move(plugin));
    return true;
}

bool CPluginHost::IsPluginLoaded(const std::string& module) const
{
    for (const CPlugin& plugin : m_plugins)
        if (plugin.m_module == module)
            return true;
    return false;
}

bool CPluginHost::AnyLive() const
{
    for (const CPlugin& plugin : m_plugins)
        if (plugin.IsLive())
            return true;
    return false;
}

void CPluginHost::ProcessBlock(std::int64_t sampleCounter, std::int64_t budgetMs)
{
    for (CPlugin& plugin : m_plugins)
    {
        if (!plugin.IsLive())
            continue;
        const std::int64_t start = m_tick();
        HRESULT hr =
            Guarded([&] { return plugin.m_plugin->ProcessBlock(static_cast<std::int32_t>(sampleCounter)); });
        // The guard is checked after each plug-in, so the damage is charged to the one that did
        // it. Writing it anew keeps the next plug-in from being blamed.
        if (!TailGuardIntact())
        {
            WriteTailGuard();
            hr = E_UNEXPECTED;
        }
        else if (const std::int64_t took = m_tick() - start; took > budgetMs)
        {
            // Slow is not failed: the words it wrote are good. It is counted and told once.
            if (plugin.m_slowCalls++ == 0)
                qWarning("plug-in %s took %lld ms of a block's %lld ms", plugin.m_module.c_str(),
                         static_cast<long long>(took), static_cast<long long>(budgetMs));
        }
        // Anything but S_OK counts, S_FALSE included, and one good call starts the count again:
        // fail, fail, good, fail leaves 1. At 3 the plug-in is no longer called here, so the count
        // stays there and the warning appears once.
        plugin.m_failures = hr != S_OK ? plugin.m_failures + 1 : 0;
        if (!plugin.IsLive())
            qWarning("plug-in %s disabled after %d failures in a row (last 0x%08x)", plugin.m_module.c_str(),
                     kMaxFailures, static_cast<unsigned>(hr));
    }
}

void CPluginHost::RunBlock(std::span<const std::uint32_t> block, std::size_t deviceEnd,
                           std::span<std::uint32_t> frame, std::int64_t sampleCounter, std::int64_t budgetMs)
{
    const std::span<std::uint32_t> shared = SharedWords();
    // With a device end of 33 and 40 shared words, words 0 to 32 are overwritten by the device and
    // 33 to 39 are left to the plug-ins.
    const std::size_t inEnd = std::min(deviceEnd, shared.size());
    CopyWordsBounded(shared.first(inEnd), block);
    ProcessBlock(sampleCounter, budgetMs);
    // With no live plug-in, the words behind the device's would be left over from earlier blocks,
    // so they are not copied out.
    CopyWordsBounded(frame, AnyLive() ? shared : shared.first(inEnd));
}

void CPluginHost::Tick()
{
    // Results are ignored here, as in the notifications below: only ProcessBlock changes the
    // failure count.
    for (CPlugin& plugin : m_plugins)
        if (plugin.IsLive())
            Guarded([&] { return plugin.m_plugin->Tick(0); });
}

void CPluginHost::DeviceEvent(std::int32_t value)
{
    for (CPlugin& plugin : m_plugins)
    {
        if (!plugin.IsLive())
            continue;
        // Each plug-in gets its own argument, because it is passed by pointer and one plug-in
        // could change it for the next.
        Variant argument(value);
        Guarded([&] { return plugin.m_plugin->Notify("DeviceEvent", &argument); });
    }
}

void CPluginHost::NotifyCustom(const std::string& module, const std::string& text)
{
    for (CPlugin& plugin : m_plugins)
    {
        if (plugin.m_module != module)
            continue;
        Variant argument(text);
        Guarded([&] { return plugin.m_plugin->Notify("CustomDevNotify", &argument); });
        return;
    }
}

void CPluginHost::ResetPlugins()
{
    // Disabled plug-ins are reset too, but this does not bring them back, as their failure count
    // is untouched.
    for (CPlugin& plugin : m_plugins)
        Guarded([&] { return plugin.m_plugin->Reset(); });
}

void CPluginHost::UserInputPoint(std::int32_t channel, float value)
{
    for (CPlugin& plugin : m_plugins)
        Guarded([&] { return plugin.m_plugin->UserInputPoint(channel, value); });
}

bool CPluginHost::ShowSettings(std::int32_t index, HWND window, std::int32_t flags)
{
    if (index < 0 || index >= static_cast<std::int32_t>(m_plugins.size()))
        return false;
    CPlugin& plugin = m_plugins[static_cast<std::size_t>(index)];
    // The plug-in's own result is dropped: true only says that the index was valid.
    Guarded([&] { return plugin.m_plugin->ShowSettings(window, flags); });
    return true;
}

void CPluginHost::Release()
{
    // Plug-ins go first: they may hold the callback object and a view of the block.
    m_plugins.clear();
    // A plug-in may have kept a reference to the callback object, which then outlives this host,
    // so its link to the data thread is cut before the host lets go.
    if (m_notify)
        m_notify->SetDataThread(nullptr);
    m_notify.Reset();
    m_memory.Unmap();
    m_memory.Close();
    m_words = nullptr;
    m_wordCount = 0;
    m_name.clear();
}
