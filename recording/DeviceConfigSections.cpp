// The readers of the configuration sections beyond the defaults and the device section.
#include "recording/DeviceConfig.h"

#include "platform/NumberText.h"
#include "platform/TextUtil.h"
#include "platform/XmlDom.h"

#include <limits>
#include <optional>

namespace
{
constexpr std::uint32_t kNoEpochDataId = std::numeric_limits<std::uint32_t>::max();

float ReadReal(const XmlNode& node)
{
    return static_cast<float>(ParseLeadingDouble(node.Text()));
}

void ReadSteps(const XmlNode& steps, std::vector<std::string>& names)
{
    for (const XmlNode& step : steps.ChildNodes())
        if (step.Name() == "STEP")
            names.push_back(step.Text());
}

std::int32_t AsyncModeOf(const std::string& text)
{
    const std::string mode = ToLower(text);
    if (mode == "yes")
        return kChannelAsynchronous;
    if (mode == "discrete")
        return kChannelDiscrete;
    return kChannelSynchronous;
}

CChannelInfo ReadDerived(const XmlNode& derived)
{
    std::int32_t type = 0; // a DERIVED element without TYPE gets no type of an earlier one
    std::int32_t sampleRate = 0;
    std::string name, unit, module;
    std::int32_t id = -1;
    float range = 0.0f, upper = 0.0f, lower = 0.0f;
    std::int32_t asyncMode = kChannelSynchronous;
    std::vector<std::string> steps;
    for (const XmlNode& child : derived.ChildNodes())
    {
        const std::string element = child.Name();
        if (element == "SAMPLERATE")
            sampleRate = ParseLeadingInt(child.Text());
        else if (element == "NAME")
            name = child.Text();
        else if (element == "TYPE")
            type = ParseLeadingInt(child.Text());
        else if (element == "RANGE")
            range = ReadReal(child);
        else if (element == "UPPER")
            upper = ReadReal(child);
        else if (element == "LOWER")
            lower = ReadReal(child);
        else if (element == "UNIT")
            unit = child.Text();
        else if (element == "MODULE")
            module = child.Text();
        else if (element == "ID")
            id = ParseLeadingInt(child.Text());
        else if (element == "ASYNCHRONOUS")
            asyncMode = AsyncModeOf(child.Text());
        else if (element == "STEPS")
            ReadSteps(child, steps);
    }
    return CChannelInfo(type, name, sampleRate, unit, range, 0.0f, -1, module, id, asyncMode, upper, lower,
                        steps, 0.0f, false);
}

// A user input, or nothing when it has no id or a type other than linear or stepped.
std::optional<CChannelInfo> ReadInput(const XmlNode& input)
{
    std::string name, unit;
    std::int32_t type = -1;
    std::int32_t id = -1;
    double upper = 0.0, lower = 0.0, initialValue = 0.0;
    std::int32_t initialStep = 0;
    std::vector<std::string> steps;
    for (const XmlNode& child : input.ChildNodes())
    {
        const std::string element = child.Name();
        if (element == "STEPS")
            ReadSteps(child, steps);
        else if (element == "NAME")
            name = child.Text();
        else if (element == "ID")
            id = ParseLeadingInt(child.Text());
        else if (element == "TYPE")
            type = ParseLeadingInt(child.Text());
        else if (element == "UPPER")
            upper = ParseLeadingDouble(child.Text());
        else if (element == "LOWER")
            lower = ParseLeadingDouble(child.Text());
        else if (element == "UNIT")
            unit = child.Text();
        else if (element == "INITIALVALUE")
            initialValue = ParseLeadingDouble(child.Text());
        else if (element == "INITIALSTEP")
            initialStep = ParseLeadingInt(child.Text());
    }
    if (id == -1 || (type != kChannelTypeLinear && type != kChannelTypeStepped))
        return std::nullopt;
    const float initial =
        type == kChannelTypeLinear ? static_cast<float>(initialValue) : static_cast<float>(initialStep);
    return CChannelInfo(type, name, 0, unit, 0.0f, 0.0f, -1, std::string(), id, kChannelDiscrete,
                        static_cast<float>(upper), static_cast<float>(lower), steps, initial, true);
}
} // namespace

int CDeviceConfig::ReadDerivedChannels(const XmlDocument& document)
{
    m_pluginWordsPerBlock = 0;
    try
    {
        const XmlNode section = document.SelectSingleNode("./TOLVANE/DERIVED_CHANNELS");
        if (!section)
            return kConfigLoaded;
        for (const XmlNode& child : section.ChildNodes())
        {
            if (child.Name() != "DERIVED")
                continue;
            auto channel = std::make_unique<CChannelInfo>(ReadDerived(child));
            if (!channel->IsAsynchronous())
                m_pluginWordsPerBlock += WordsPerBlock(channel->GetSampleRate());
            m_derivedChannels.push_back(std::move(channel));
        }
    }
    catch (...)
    {
        return kConfigFailed;
    }
    return kConfigLoaded;
}

int CDeviceConfig::ReadUserInputs(const XmlDocument& document)
{
    try
    {
        const XmlNode section = document.SelectSingleNode("./TOLVANE/USERINPUTS");
        if (!section)
            return kConfigLoaded;
        for (const XmlNode& child : section.ChildNodes())
        {
            if (ToUpper(child.Name()) != "INPUT")
                continue;
            if (auto input = ReadInput(child))
                m_derivedChannels.push_back(std::make_unique<CChannelInfo>(std::move(*input)));
        }
    }
    catch (...)
    {
        return kConfigFailed;
    }
    return kConfigLoaded;
}

int CDeviceConfig::ReadEvents(const XmlDocument& document)
{
    try
    {
        const XmlNode section = document.SelectSingleNode("./TOLVANE/EVENTS");
        if (!section)
            return kConfigLoaded;
        // Elements only: a comment between two events must not end the list.
        for (const XmlNode& event : section.ChildElements())
        {
            const XmlNode module = event.ChildElement("MODULE");
            if (!module)
                break;
            AddModule(module.Text());
        }
    }
    catch (...)
    {
        return kConfigFailed;
    }
    return kConfigLoaded;
}

void CDeviceConfig::ReadEpochData(const XmlDocument& document)
{
    try
    {
        const XmlNode section = document.SelectSingleNode("./TOLVANE/EPOCHDATAS");
        if (!section)
            return;
        for (const XmlNode& child : section.ChildNodes())
        {
            const std::string kind = child.Name();
            if (kind == "HYPNOGRAM" || kind == "SPECTRUM")
            {
                if (const XmlNode module = child.ChildElement("MODULE"))
                    AddModule(module.Text());
                continue;
            }
            if (kind != "EPOCHDATA")
                continue;
            std::int32_t type = 1;
            std::string name, unit, module;
            std::uint32_t id = kNoEpochDataId;
            float upper = 0.0f, lower = 0.0f;
            for (const XmlNode& value : child.ChildNodes())
            {
                const std::string element = value.Name();
                if (element == "NAME")
                    name = value.Text();
                else if (element == "TYPE")
                    type = ParseLeadingInt(value.Text());
                else if (element == "UPPER")
                    upper = ReadReal(value);
                else if (element == "LOWER")
                    lower = ReadReal(value);
                else if (element == "UNIT")
                    unit = value.Text();
                else if (element == "MODULE")
                    module = value.Text();
                else if (element == "ID")
                    id = ParseLeadingUInt(value.Text());
            }
            if (name.empty() || id == kNoEpochDataId)
                continue;
            m_epochData.push_back(std::make_unique<CEpochChanInfo>(type, name, unit, id, upper, lower));
            if (!module.empty())
                AddModule(module);
        }
    }
    catch (...)
    {
        // What was read stays; epoch data is optional for a recording.
    }
}

int CDeviceConfig::ReadDataTypes(const XmlDocument& document)
{
    m_dataTypeNames.clear();
    try
    {
        const XmlNode section = document.SelectSingleNode("./TOLVANE/DEVICE/DATATYPES");
        if (!section)
            return 1;
        for (const XmlNode& child : section.ChildNodes())
        {
            if (!EqualsNoCase(child.Name(), "DATATYPE"))
                continue;
            if (const XmlNode name = child.ChildElement("NAME"))
                m_dataTypeNames.push_back(name.Text());
        }
    }
    catch (...)
    {
        // The names read so far serve the editor's lists.
    }
    return 0;
}
