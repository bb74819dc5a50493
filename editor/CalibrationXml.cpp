#include "editor/CalibrationXml.h"

#include "platform/NumberText.h"
#include "platform/XmlDom.h"
#include "platform/com/ComError.h"
#include "recording/ChannelCapInfo.h"
#include "res/StringIds.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// The real of a calibration text, held as the 4-byte float it is compared as.
// A number beyond a float is read as the largest one of its sign, never as infinity, which would be written
// back as a text that reads as 0.
float ReadReal(const std::string& text)
{
    const double value = ParseLeadingDouble(text);
    if (std::isnan(value))
        return 0.0f;
    return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

// A limit or range agrees when both sides write the same "%f" text: that is all the writer keeps of it,
// so a value that does not survive six decimals (a range of 7.8125e-05) still reads back as its own.
bool SameWrittenReal(const std::string& text, float expected)
{
    return FormatFixed(ReadReal(text), 6) == FormatFixed(expected, 6);
}

XmlNode BeginCalibration(XmlDocument& document)
{
    document.AppendChild(document.CreateProcessingInstruction("xml", "version=\"1.0\" encoding=\"utf-8\""));
    return document.AppendChild(document.CreateElement("CALIBRATION"));
}

SCalReadResult Fail(unsigned message)
{
    return {SCalReadResult::kCheckFailed, message};
}

// Walks the elements of a device's text in order. CHANNEL and TYPE must be the input's and the kind's,
// RANGE the input's (-1 passes where `anyRange` allows it); every other element goes to `take`, which
// returns the id of the message of a check that failed, or 0. The first failure ends the walk.
template <class Take>
SCalReadResult WalkCalibration(const std::string& text, const CChannelCapInfo& input, int type, bool anyRange,
                               Take take)
{
    if (text.empty())
        return {};
    XmlDocument document;
    if (!document.LoadXml(text))
        return {SCalReadResult::kNotWellFormed, 0};
    try
    {
        const XmlNode root = document.SelectSingleNode("./CALIBRATION");
        if (!root)
            return Fail(IDS_CAL_SETTINGS_INVALID);
        for (const XmlNode& child : root.ChildElements())
        {
            const std::string name = child.Name();
            if ((name == "CHANNEL" && ParseLeadingInt(child.Text()) != input.GetId()) ||
                (name == "TYPE" && ParseLeadingInt(child.Text()) != type))
                return Fail(IDS_CAL_SETTINGS_INVALID);
            if (name == "RANGE" && !(anyRange && ReadReal(child.Text()) == -1.0f) &&
                !SameWrittenReal(child.Text(), input.GetRange()))
                return Fail(IDS_CAL_SETTINGS_MISMATCH);
            if (const unsigned message = take(name, child))
                return Fail(message);
        }
    }
    catch (const ComError&)
    {
        return {SCalReadResult::kWalkFailed, IDS_CAL_SETTINGS_INVALID};
    }
    return {SCalReadResult::kRead, 0};
}
} // namespace

std::string BuildLinearCalibrationXml(const CChannelCapInfo& input, int order, const std::vector<SCalPoint>& points)
{
    try
    {
        XmlDocument document;
        XmlNode root = BeginCalibration(document);
        root.AppendTextElement("CHANNEL", FormatInt(input.GetId()));
        root.AppendTextElement("TYPE", FormatInt(kCalTypeLinear));
        root.AppendTextElement("ORDER", FormatInt(order));
        root.AppendTextElement("RANGE", FormatFixed(input.GetRange(), 6));
        root.AppendTextElement("UPPER", FormatFixed(input.GetUpper(), 6));
        root.AppendTextElement("LOWER", FormatFixed(input.GetLower(), 6));
        XmlNode list = root.AppendElement("POINTS");
        for (const SCalPoint& point : points)
        {
            XmlNode element = list.AppendElement("POINT");
            element.AppendTextElement("VALUE", FormatFixed(point.m_value, 2));
            element.AppendTextElement("RAW", FormatFixed(point.m_reading, 2));
        }
        return document.Xml();
    }
    catch (const ComError&)
    {
        return {};
    }
}

std::string BuildStepCalibrationXml(const CChannelCapInfo& input, const std::vector<std::string>& labels,
                                    const std::vector<float>& readings)
{
    try
    {
        XmlDocument document;
        XmlNode root = BeginCalibration(document);
        root.AppendTextElement("CHANNEL", FormatInt(input.GetId()));
        root.AppendTextElement("TYPE", FormatInt(kCalTypeStep));
        root.AppendTextElement("RANGE", FormatFixed(input.GetRange(), 6));
        XmlNode steps = root.AppendElement("STEPS");
        for (float reading : readings)
            steps.AppendTextElement("STEP", FormatFixed(reading, 6));
        XmlNode names = root.AppendElement("LABELS");
        for (const std::string& label : labels)
            names.AppendTextElement("LABEL", label);
        return document.Xml();
    }
    catch (const ComError&)
    {
        return {};
    }
}

SCalReadResult ReadLinearCalibrationXml(const std::string& text, const CChannelCapInfo& input, int& order,
                                        std::vector<SCalPoint>& points)
{
    return WalkCalibration(
        text, input, kCalTypeLinear, true,
        [&](const std::string& name, const XmlNode& child) -> unsigned
        {
            if ((name == "UPPER" && !SameWrittenReal(child.Text(), input.GetUpper())) ||
                (name == "LOWER" && !SameWrittenReal(child.Text(), input.GetLower())))
                return IDS_CAL_SETTINGS_MISMATCH;
            // The curve holds at most four coefficients.
            if (name == "ORDER")
                order = std::clamp(ParseLeadingInt(child.Text()), 1, kMaxCalOrder);
            if (name != "POINTS")
                return 0;
            for (const XmlNode& element : child.ChildElements())
            {
                if (element.Name() != "POINT" || static_cast<int>(points.size()) >= kMaxCalPoints)
                    continue;
                const XmlNode value = element.ChildElement("VALUE");
                const XmlNode raw = element.ChildElement("RAW");
                points.push_back({value ? ReadReal(value.Text()) : 0.0f, raw ? ReadReal(raw.Text()) : 0.0f});
            }
            return 0;
        });
}

SCalReadResult ReadStepCalibrationXml(const std::string& text, const CChannelCapInfo& input,
                                      std::vector<float>& readings)
{
    return WalkCalibration(text, input, kCalTypeStep, false,
                           [&](const std::string& name, const XmlNode& child) -> unsigned
                           {
                               if (name != "STEPS")
                                   return 0;
                               std::size_t row = 0;
                               for (const XmlNode& element : child.ChildElements())
                                   if (element.Name() == "STEP" && row < readings.size())
                                       readings[row++] = ReadReal(element.Text());
                               return 0;
                           });
}

int LinearReadingDecimals(float reading)
{
    if (reading > 100.0f)
        return 0;
    if (reading > 10.0f)
        return 1;
    return reading > 1.0f ? 2 : 3;
}

int StepReadingDecimals(float reading)
{
    const float size = std::fabs(reading);
    if (size > 100.0f || size == 0.0f)
        return 0;
    if (size > 10.0f)
        return 1;
    if (size > 1.0f)
        return 2;
    if (size > 0.1f)
        return 3;
    return size > 0.01f ? 4 : 5;
}
