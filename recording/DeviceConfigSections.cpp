// The readers of the configuration sections beyond the defaults and the device section.
#include "recording/DeviceConfig.h"

#include "platform/NumberText.h"
#include "platform/TextUtil.h"
#include "platform/XmlDom.h"

#include <limits>

namespace
{
// Stands for "no ID given" while an EPOCHDATA element is read, so an ID that parses to this same
// value is dropped as if it were missing.
constexpr std::uint32_t kNoEpochDataId = std::numeric_limits<std::uint32_t>::max();

// Text other than the two known words, "no" and an empty text included, falls through to
// synchronous, which is also what a channel without the element gets.
std::int32_t AsyncModeOf(std::string_view text)
{
    if (EqualsNoCase(text, "yes"))
        return kChannelAsynchronous;
    if (EqualsNoCase(text, "discrete"))
        return kChannelDiscrete;
    return kChannelSynchronous;
}

// The fields of the DERIVED, INPUT and EPOCHDATA elements, one table for the three readers.
enum Field
{
    SampleRate,
    Name,
    Type,
    Range,
    Upper,
    Lower,
    Unit,
    Module,
    Id,
    Asynchronous,
    Steps,
    InitialValue,
    InitialStep
};
// The readers switch on the result of Find as a Field, so the names must stand in the order of the
// enumerators: Id has the value 8 and "ID" is the ninth name. A new field goes into both lists at
// the same place, and the 13 grows with them.
constexpr XmlNameTable<13> kFields({"SAMPLERATE", "NAME", "TYPE", "RANGE", "UPPER", "LOWER", "UNIT", "MODULE", "ID",
                                    "ASYNCHRONOUS", "STEPS", "INITIALVALUE", "INITIALSTEP"});

// The STEP names of every STEPS element from `first` (the first of them) on. Only a stepped channel keeps
// steps, so the readers come here once they know the type.
std::vector<std::string> ReadSteps(XmlNodeView first, std::string& scratch)
{
    std::vector<std::string> names;
    // An empty `first` ends the loop at once, so a stepped channel without a STEPS element gets an
    // empty list.
    for (XmlNodeView steps = first; steps; steps = steps.NextElement())
    {
        // The walk goes over the siblings of `first`, which can be other fields of the same
        // channel.
        if (kFields.Find(steps) != Steps)
            continue;
        names.reserve(names.size() + steps.ElementCount());
        AppendStepNames(steps, names, scratch);
    }
    return names;
}

// Appends one channel and returns a reference into `channels`, good only until the vector next
// grows or loses that element. When a field is repeated, a later element is read over the earlier
// one; STEPS is the exception. Nothing is refused here: a channel without an ID is added with id
// -1, whereas ReadInput drops such an element.
const CChannelInfo& ReadDerived(XmlNodeView derived, std::string& scratch,
                                std::vector<CChannelInfo>& channels)
{
    std::int32_t type = 0; // a DERIVED element without TYPE gets no type of an earlier one
    std::int32_t sampleRate = 0;
    std::string name, unit, module;
    std::int32_t id = -1;
    float range = 0.0f, upper = 0.0f, lower = 0.0f;
    std::int32_t asyncMode = kChannelSynchronous;
    XmlNodeView steps;
    for (const XmlNodeView child : derived.Elements())
    {
        switch (kFields.Find(child))
        {
        case SampleRate: sampleRate = child.TextInt(scratch); break;
        case Name: name = child.Text(scratch); break;
        case Type: type = child.TextInt(scratch); break;
        case Range:
            StoreFiniteFloat(child.TextReal(scratch), range);
            break;
        case Upper:
            StoreFiniteFloat(child.TextReal(scratch), upper);
            break;
        case Lower:
            StoreFiniteFloat(child.TextReal(scratch), lower);
            break;
        case Unit: unit = child.Text(scratch); break;
        case Module: module = child.Text(scratch); break;
        case Id: id = child.TextInt(scratch); break;
        case Asynchronous: asyncMode = AsyncModeOf(child.Text(scratch)); break;
        case Steps:
            // Keep the first STEPS only: ReadSteps walks on from it to the later ones, so moving
            // to a later element would lose the names before it.
            if (!steps)
                steps = child;
            break;
        default: break;
        }
    }
    // The steps are read only now because TYPE may follow STEPS in the file, and the type is not
    // certain until all fields have been seen.
    return channels.emplace_back(
        type, std::move(name), sampleRate, std::move(unit), range, 0.0f, -1, std::move(module), id, asyncMode,
        upper, lower, type == kChannelTypeStepped ? ReadSteps(steps, scratch) : std::vector<std::string>(),
        0.0f, false);
}

// Adds a user input unless it has no id or a type other than linear or stepped.
void ReadInput(XmlNodeView input, std::string& scratch, std::vector<CChannelInfo>& channels)
{
    std::string name, unit;
    // Neither -1 is accepted by the check after the loop, so an input lacking TYPE or ID is left
    // out rather than added with a made-up value.
    std::int32_t type = -1;
    std::int32_t id = -1;
    double upper = 0.0, lower = 0.0, initialValue = 0.0;
    std::int32_t initialStep = 0;
    XmlNodeView steps;
    for (const XmlNodeView child : input.Elements())
    {
        switch (kFields.Find(child))
        {
        case Steps:
            if (!steps)
                steps = child;
            break;
        case Name: name = child.Text(scratch); break;
        case Id: id = child.TextInt(scratch); break;
        case Type: type = child.TextInt(scratch); break;
        case Upper:
            StoreFiniteDouble(child.TextReal(scratch), upper);
            break;
        case Lower:
            StoreFiniteDouble(child.TextReal(scratch), lower);
            break;
        case Unit: unit = child.Text(scratch); break;
        case InitialValue:
            StoreFiniteDouble(child.TextReal(scratch), initialValue);
            break;
        case InitialStep: initialStep = child.TextInt(scratch); break;
        default: break;
        }
    }
    if (id == -1 || (type != kChannelTypeLinear && type != kChannelTypeStepped))
        return;
    // Both starting values were collected because the type may come last; the one that does not
    // suit it is ignored. A stepped input with INITIALVALUE 7.5 and INITIALSTEP 2 starts at 2.0.
    const float initial =
        type == kChannelTypeLinear ? static_cast<float>(initialValue) : static_cast<float>(initialStep);
    channels.emplace_back(
        type, std::move(name), 0, std::move(unit), 0.0f, 0.0f, -1, std::string(), id, kChannelDiscrete,
        static_cast<float>(upper), static_cast<float>(lower),
        type == kChannelTypeStepped ? ReadSteps(steps, scratch) : std::vector<std::string>(), initial, true);
}
} // namespace

// Needs the device's words per block and block rate, so the device section has to be read first.
// Channels are appended to those already held, and on failure the ones accepted so far stay in the
// list.
int CDeviceConfig::ReadDerivedChannels(XmlNodeView section)
{
    // Reset before the section is looked at, so that a file without derived channels does not keep
    // the word count of an earlier load.
    m_pluginWordsPerBlock = 0;
    try
    {
        if (!section)
            return kConfigLoaded;
        // Summed in 64 bits and narrowed to the 32-bit member only after FitsFrameRing has
        // accepted the total.
        std::int64_t words = 0;
        std::size_t position = 0;
        m_derivedChannels.reserve(m_derivedChannels.size() + section.ElementCount());
        for (const XmlNodeView child : section.Elements())
        {
            if (!child.HasName("DERIVED"))
                continue;
            const CChannelInfo& channel = ReadDerived(child, m_scratch, m_derivedChannels);
            // Counts asynchronous channels too, though they add no words, so the position in a
            // load error matches the DERIVED elements of the file: a synchronous channel after two
            // asynchronous ones is number 3.
            ++position;
            if (!channel.IsAsynchronous())
            {
                words += WordsPerBlock(channel.GetSampleRate());
                // Checked after each channel so that the error can name the one that went over.
                // With 200 device words, 50 derived words and 10 blocks per second, a frame is 1 +
                // 200 + 50 + 4 = 255 words or 1020 bytes, and ten seconds take 102000 bytes. The
                // check must precede the removal, since `channel` refers to the element being
                // removed.
                if (!FitsFrameRing(m_deviceWordsPerBlock, words, channel, "derived channel", position))
                {
                    // A channel that does not fit is not part of the configuration.
                    m_derivedChannels.pop_back();
                    return kConfigFailed;
                }
                m_pluginWordsPerBlock = static_cast<std::int32_t>(words);
            }
        }
    }
    catch (...)
    {
        return kConfigFailed;
    }
    return kConfigLoaded;
}

// User inputs go into the same vector as the derived channels, behind those already there, so
// GetDerivedChannelCount includes them. They are created with rate 0 and leave the plug-in word
// count as it is.
int CDeviceConfig::ReadUserInputs(XmlNodeView section)
{
    try
    {
        if (!section)
            return kConfigLoaded;
        // Growing the vector can move the derived channels, so no reference to one may be held
        // across this call.
        m_derivedChannels.reserve(m_derivedChannels.size() + section.ElementCount());
        for (const XmlNodeView child : section.Elements())
            if (EqualsNoCase(child.Name(), "INPUT"))
                ReadInput(child, m_scratch, m_derivedChannels);
    }
    catch (...)
    {
        return kConfigFailed;
    }
    return kConfigLoaded;
}

// Takes nothing from an event but its module name.
int CDeviceConfig::ReadEvents(XmlNodeView section)
{
    try
    {
        if (!section)
            return kConfigLoaded;
        // Elements only: a comment between two events must not end the list.
        for (const XmlNodeView event : section.Elements())
        {
            const XmlNodeView module = event.ChildElement("MODULE");
            // The first element without a MODULE ends the list: of modules A, none, B only A is
            // added.
            if (!module)
                break;
            AddModule(std::string(module.Text(m_scratch)));
        }
    }
    catch (...)
    {
        return kConfigFailed;
    }
    return kConfigLoaded;
}

// Returns nothing because a failure here does not fail the load.
void CDeviceConfig::ReadEpochData(XmlNodeView section)
{
    try
    {
        if (!section)
            return;
        for (const XmlNodeView child : section.Elements())
        {
            // These two contribute only the module that computes them and make no epoch record.
            if (child.HasName("HYPNOGRAM") || child.HasName("SPECTRUM"))
            {
                if (const XmlNodeView module = child.ChildElement("MODULE"))
                    AddModule(std::string(module.Text(m_scratch)));
                continue;
            }
            if (!child.HasName("EPOCHDATA"))
                continue;
            // Declared inside the loop so that each element starts from the defaults and inherits
            // nothing from the one before.
            std::int32_t type = 1;
            std::string name, unit, module;
            std::uint32_t id = kNoEpochDataId;
            float upper = 0.0f, lower = 0.0f;
            for (const XmlNodeView value : child.Elements())
            {
                switch (kFields.Find(value))
                {
                case Name: name = value.Text(m_scratch); break;
                case Type: type = value.TextInt(m_scratch); break;
                case Upper:
                    StoreFiniteFloat(value.TextReal(m_scratch), upper);
                    break;
                case Lower:
                    StoreFiniteFloat(value.TextReal(m_scratch), lower);
                    break;
                case Unit: unit = value.Text(m_scratch); break;
                case Module: module = value.Text(m_scratch); break;
                case Id: id = ParseLeadingUInt(value.Text(m_scratch)); break;
                default: break;
                }
            }
            // Skipping here, before AddModule, keeps the module of an unusable element out of the
            // module list.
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

// Replaces the names of an earlier load. Only a missing section gives 1; an exception still gives
// 0, with the names read up to then.
int CDeviceConfig::ReadDataTypes(XmlNodeView section)
{
    m_dataTypeNames.clear();
    try
    {
        if (!section)
            return 1;
        for (const XmlNodeView child : section.Elements())
        {
            if (!EqualsNoCase(child.Name(), "DATATYPE"))
                continue;
            if (const XmlNodeView name = child.ChildElement("NAME"))
                m_dataTypeNames.emplace_back(name.Text(m_scratch));
        }
    }
    catch (...)
    {
        // The names read so far serve the editor's lists.
    }
    return 0;
}
