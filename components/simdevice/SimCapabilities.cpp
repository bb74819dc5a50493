/*
 * Turns a device model into XML text: the device's own elements first, then one CHANNEL per input
 * and, if the model has any, its groups. The helpers share one document that creates the elements,
 * and each new element is appended to its parent before it gets children. Lists of numbers become
 * a single comma-separated text.
 */
#include "components/simdevice/SimCapabilities.h"

#include "components/simdevice/SimInputs.h"
#include "platform/NumberText.h"
#include "platform/XmlDom.h"

#include <cstddef>

namespace
{
// Puts a comma before every value but the first: 100 and 200 give "100,200". An empty list gives
// an empty text.
std::string ListText(const std::vector<std::int32_t>& values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + FormatInt(values[i]);
    return text;
}

std::string ListText(const std::vector<double>& values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + FormatShortest(values[i]);
    return text;
}

// Appends the element even when the text is empty, so a reader still finds it. The returned node
// lets the caller nest further elements in it.
XmlNode AddElement(XmlDocument& document, XmlNode parent, const char* name, std::string_view text = {})
{
    XmlNode element = parent.AppendChild(document.CreateElement(name));
    if (!text.empty())
        element.SetText(text);
    return element;
}

void AddInput(XmlDocument& document, XmlNode channels, const SimInputSpec& input, std::size_t id)
{
    XmlNode channel = AddElement(document, channels, "CHANNEL");
    AddElement(document, channel, "ID", FormatInt(static_cast<long long>(id)));
    AddElement(document, channel, "TYPE", FormatInt(input.type));
    AddElement(document, channel, "NAME", input.name);
    AddElement(document, channel, "SAMPLERATE", ListText(input.sampleRates));
    if (!input.unit.empty())
        AddElement(document, channel, "UNIT", input.unit);
    AddElement(document, channel, "RANGE", ListText(input.ranges));
    AddElement(document, channel, "HPFILTER", ListText(input.highPassFilters));
    // Upper case: the impedance display compares this text exactly.
    AddElement(document, channel, "IMPEDANCE", input.impedance ? "YES" : "NO");
    // Type 1 states its bounds even when both are 0. Another type does so when either one differs
    // from 0, and then writes both: upper 5 and lower 0 give UPPER and LOWER.
    if (input.type == 1 || input.upper != 0.0 || input.lower != 0.0)
    {
        AddElement(document, channel, "UPPER", FormatShortest(input.upper));
        AddElement(document, channel, "LOWER", FormatShortest(input.lower));
    }
    if (!input.steps.empty())
    {
        XmlNode steps = AddElement(document, channel, "STEPS");
        for (const std::string& step : input.steps)
            AddElement(document, steps, "STEP", step);
    }
}

void AddGroup(XmlDocument& document, XmlNode groups, const SimGroupSpec& group)
{
    XmlNode element = AddElement(document, groups, "GROUP");
    AddElement(document, element, "ID", FormatInt(group.id));
    AddElement(document, element, "NAME", group.name);
    AddElement(document, element, "SAMPLERATE", ListText(group.sampleRates));
    AddElement(document, element, "RANGE", ListText(group.ranges));
    AddElement(document, element, "HPFILTER", ListText(group.highPassFilters));
}
} // namespace

std::string BuildCapabilitiesText(const SimDeviceModel& model)
{
    XmlDocument document;
    document.AppendChild(document.CreateProcessingInstruction("xml", "version=\"1.0\" encoding=\"utf-8\""));
    XmlNode root = document.AppendChild(document.CreateElement("PSGCAPABILITIES"));
    AddElement(document, root, "ID", model.progId);
    AddElement(document, root, "AMBULATORY", model.ambulatory ? "YES" : "NO");
    AddElement(document, root, "CALSIGNAL", model.calSignal ? "YES" : "NO");
    XmlNode channels = AddElement(document, root, "CHANNELS");
    // The ID is the position in the model's list, so reordering the inputs changes the IDs.
    for (std::size_t i = 0; i < model.inputs.size(); ++i)
        AddInput(document, channels, model.inputs[i], i);
    // Without groups the GROUPS element is left out altogether, not written empty.
    if (!model.groups.empty())
    {
        XmlNode groups = AddElement(document, root, "GROUPS");
        for (const SimGroupSpec& group : model.groups)
            AddGroup(document, groups, group);
    }
    return document.Xml();
}
