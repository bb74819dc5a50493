#pragma once

#include "components/interfaces/ZelPlugin.h"
#include "platform/SharedMemory.h"
#include "platform/com/ComObject.h"

#include <cstdint>

class ClassRegistry;

inline constexpr char kPatternPluginProgId[] = "Tolvane.PatternPlugin";
constexpr CLSID CLSID_PatternPlugin = MakeGuid("{3F6A2C81-94D7-4E1B-A05C-D28B7E43F916}");

// A processing plug-in for trying the host: it computes its derived channel as a known pattern of the
// block's sequence number, written into the channel's words, which it takes to be the last ones of the
// shared block. Set up for the module list (channel id 0) it writes nothing.
class CPatternPlugin final : public ComObject<IZelPlugin>
{
public:
    // The word `index` of the channel's words in the block numbered `sequence`.
    static constexpr std::uint32_t PatternWord(std::uint32_t sequence, std::uint32_t index)
    {
        return 0xC0DE0000u ^ (sequence * 0x100u + index);
    }

    HRESULT ProcessBlock(std::int32_t sampleCounter) override;
    HRESULT Setup(std::int32_t channelId, const BSTR& configurationXml,
                  std::int32_t blocksPerSecond) override;
    HRESULT GetName(BSTR* name) override;
    HRESULT Initialise(IZelNotify* notify, const BSTR& sharedMemoryName, std::int32_t size) override;
    HRESULT Reset() override { return S_OK; }
    HRESULT ShowSettings(HWND, std::int32_t) override { return S_OK; }
    HRESULT Tick(std::int32_t) override { return S_OK; }
    HRESULT UserInputPoint(std::int32_t, float) override { return S_OK; }
    HRESULT Notify(const BSTR&, Variant*) override { return S_OK; }

private:
    ComPtr<IZelNotify> m_notify;
    SharedMemory m_memory;
    std::uint32_t* m_words = nullptr;
    std::int32_t m_wordCount = 0;
    std::int32_t m_channelWords = 0;
};

HRESULT RegisterPatternPlugin(ClassRegistry* registry);
