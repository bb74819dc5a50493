/*
 * Fills a channel's words in a shared memory block with a pattern computed from the block's first
 * word. Initialise maps the memory and counts its words, Setup works out how many belong to the
 * channel, and ProcessBlock writes them on each call. Setup measures against that word count, so
 * for a real channel Initialise has to come first.
 */
#include "components/testplugin/PatternPlugin.h"

#include "platform/NumberText.h"
#include "platform/XmlDom.h"
#include "platform/com/ClassRegistry.h"

#include <algorithm>

HRESULT CPatternPlugin::Initialise(IZelNotify* notify, const BSTR& sharedMemoryName, std::int32_t size)
{
    if (!notify || size < 4 || !m_memory.Open(sharedMemoryName) ||
        m_memory.Size() < static_cast<std::size_t>(size))
        return E_INVALIDARG;
    m_words = static_cast<std::uint32_t*>(m_memory.Map());
    if (!m_words)
        return E_FAIL;
    m_notify = notify;
    m_wordCount = size / 4;
    return S_OK;
}

HRESULT CPatternPlugin::Setup(std::int32_t channelId, const BSTR& configurationXml,
                              std::int32_t blocksPerSecond)
{
    if (blocksPerSecond < 1)
        return E_INVALIDARG;
    m_channelWords = 0;
    if (channelId == 0)
        return S_OK;
    XmlDocument document;
    if (!document.LoadXml(configurationXml))
        return E_INVALIDARG;
    for (const XmlNode& derived : document.SelectNodes("./TOLVANE/DERIVED_CHANNELS/DERIVED"))
    {
        const XmlNode id = derived.ChildElement("ID");
        const XmlNode rate = derived.ChildElement("SAMPLERATE");
        // Whole words per block: 200 samples a second at 10 blocks a second gives 20. If an ID
        // occurs twice the last entry counts; with no match the count stays 0.
        if (id && rate && ParseLeadingInt(id.Text()) == channelId)
            m_channelWords = std::max(0, ParseLeadingInt(rate.Text()) / blocksPerSecond);
    }
    // Strictly less, because word 0 holds the sequence number and must stay outside the channel.
    return m_channelWords < m_wordCount ? S_OK : E_INVALIDARG;
}

HRESULT CPatternPlugin::GetName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = "Pattern";
    return S_OK;
}

HRESULT CPatternPlugin::ProcessBlock(std::int32_t)
{
    if (!m_words)
        return E_FAIL;
    const std::uint32_t sequence = m_words[0];
    // With 1024 words, 20 of them the channel's, writing starts at word 1004.
    std::uint32_t* channel = m_words + (m_wordCount - m_channelWords);
    for (std::int32_t i = 0; i < m_channelWords; ++i)
        channel[i] = PatternWord(sequence, static_cast<std::uint32_t>(i));
    return S_OK;
}

HRESULT RegisterPatternPlugin(ClassRegistry* registry)
{
    if (!registry)
        return E_POINTER;
    return registry->Register(
        {CLSID_PatternPlugin, kPatternPluginProgId, {}, "Pattern plug-in", {}, FactoryOf<CPatternPlugin>()});
}
