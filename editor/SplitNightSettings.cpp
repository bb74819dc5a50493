/*
 * Holds the table that ties each decision-assist control to its default text and section element,
 * loads a record from that section, and turns scored events into hourly indices. The record's
 * entries run parallel to the table, so one row number selects the same input in both. Texts are
 * stored as read and become numbers in the getters. The evaluator works apart from the record: its
 * owner fills the arrays and epoch counts, calls Evaluate, reads the public results and may then
 * release the arrays.
 */
#include "editor/SplitNightSettings.h"

#include "platform/NumberText.h"
#include "platform/XmlDom.h"
#include "platform/com/ComError.h"

#include <QString>

// The position of a row is its SplitNightRow value, so a row can't be moved without changing the
// enumeration. Each alert text must directly follow its enable row, because GetIndicator finds it
// by adding one.
const std::array<SSplitNightControl, kSplitNightControlCount> kSplitNightControls = {{
    {1151, "120", "LIGHTS_OUT_TIME"},
    {1152, "60", "TIME_ASLEEP"},
    {1153, "10", "REM_TIME"},
    {1154, "40", "NUM_APNEAS"},
    {1155, "40", "MIN_AHI"},
    {1156, "20", "MIN_SUB_AHI"},
    {1157, "80", "SPO2_THRESHOLD"},
    {1158, "10", "SPO2_TIME"},
    {1159, "10", "DESAT_CNT_THRESHOLD"},
    {1160, "5", "DESAT_CNT"},
    {1161, "180", "TIME_REMAIN"},
    {1169, nullptr, "ALL_ALERT_ENABLE"},
    {1172, "", "ALL_ALERT_TEXT"},
    {1162, "10", "WITHIN_PERCENT"},
    {1170, nullptr, "WITHIN_ALERT_ENABLE"},
    {1173, "", "WITHIN_ALERT_TEXT"},
    {1163, "3", "MIN_CRITERIA"},
    {1171, nullptr, "CRIT_ALERT_ENABLE"},
    {1174, "", "CRIT_ALERT_TEXT"},
    {1224, nullptr, "INCLUDE_RERAS"},
    {1225, nullptr, "USE_RDI"},
    {1226, nullptr, "SUB_USE_RDI"},
}};

const std::array<const char*, 4> kSplitNightColourElements = {"ALL_CRIT_COLOUR", "WITHIN_CRIT_COLOUR",
                                                               "ANY_CRIT_COLOUR", "NO_CRIT_COLOUR"};
const std::array<std::uint32_t, 4> kSplitNightDefaultColours = {0x00FF00, 0x00FFFF, 0x00FFFF, 0x0000FF};

namespace
{
bool IsYes(const XmlNode& node)
{
    // Upper-casing makes "yes" and "Yes" count as well; any other text reads as off.
    return QString::fromStdString(node.Text()).toUpper() == QLatin1String("YES");
}
} // namespace

bool CSplitNightSettings::LoadFromXml(const std::string& path)
{
    XmlDocument document;
    return LoadFromXml(document.Load(path) ? &document : nullptr);
}

bool CSplitNightSettings::LoadFromXml(const XmlDocument* document)
{
    // Cleared before the first exit, so a reused record whose load fails does not stay enabled.
    m_enabled = false;
    if (!document)
        return false;
    try
    {
        const XmlNode section = document->SelectSingleNode("./TOLVANE/SPLITNIGHT_WIZARD");
        if (!section)
            return false;
        if (const XmlNode enabled = section.ChildElement("WIZARD_ENABLED"))
            m_enabled = IsYes(enabled);
        for (int row = 0; row < kSplitNightControlCount; ++row)
        {
            const SSplitNightControl& control = kSplitNightControls[row];
            const XmlNode node = section.ChildElement(control.element);
            // A missing element clears a check box but gives a text row its default, so nothing of
            // an earlier load survives in the entries.
            if (control.IsCheckBox())
                m_entries[row].checked = node && IsYes(node);
            else
                m_entries[row].text = node ? node.Text() : std::string(control.defaultText);
        }
        // Unlike the entries, a colour or end time with no element keeps what the record held: the
        // initial value in a fresh record, the last loaded one in a reused record.
        for (std::size_t i = 0; i < m_colours.size(); ++i)
            if (const XmlNode node = section.ChildElement(kSplitNightColourElements[i]))
                m_colours[i] = static_cast<std::uint32_t>(ParseLeadingInt(node.Text()));
        if (const XmlNode node = section.ChildElement("STUDY_END_TIME"))
            StoreFiniteDouble(ParseLeadingDouble(node.Text()), m_studyEndTime);
        return true;
    }
    catch (const ComError&)
    {
        // Rows read before the exception stay in the record; clearing the flag keeps a half-read
        // record from counting as enabled.
        m_enabled = false;
        return false;
    }
}

std::int32_t CSplitNightSettings::IntAt(int row) const
{
    return ParseLeadingInt(m_entries[row].text);
}

float CSplitNightSettings::RealAt(int row) const
{
    return static_cast<float>(ParseLeadingDouble(m_entries[row].text));
}

void CSplitNightSettings::GetIndicator(int condition, bool& alertOn, std::uint32_t& colour, std::string& text) const
{
    static constexpr std::array<int, 3> kEnableRows = {kSnAllAlertEnable, kSnWithinAlertEnable, kSnCritAlertEnable};
    if (condition < 0 || condition > 2)
    {
        alertOn = false;
        colour = m_colours[3];
        text.clear();
        return;
    }
    alertOn = m_entries[kEnableRows[condition]].checked;
    colour = m_colours[condition];
    // For condition 1 the enable row is 14 and the text comes from row 15.
    text = m_entries[kEnableRows[condition] + 1].text;
}

int CSplitNightEvaluator::Evaluate()
{
    // Tested before any reset, so a refused call leaves the earlier results in place.
    if (!m_events || !m_stages || m_epochCount <= 0)
        return 1;
    m_eventCount = 0;
    m_kind32Count = 0;
    const std::vector<double>& events = *m_events;
    const std::vector<std::uint8_t>& stages = *m_stages;
    // An incomplete record at the end is dropped: 20 reals give two events.
    for (std::size_t first = 0; first + 8 <= events.size(); first += 8)
    {
        const double kind = events[first + 1];
        const double time = events[first + 2];
        const double value = events[first + 5];
        if (kind == 4.0)
        {
            // Kind 4 feeds the desaturation count alone, stays out of both indices and is not
            // tested against the sleep stage. A value equal to the threshold counts.
            if ((m_startTime < 0 || time > m_startTime) && m_desatThreshold <= value)
                ++m_desatCount;
            continue;
        }
        if (m_startTime >= 0)
        {
            if (time <= m_startTime)
                continue;
        }
        else
        {
            const double epoch = time / 30.0; // truncated toward zero below
            // Written as a negated comparison so that a NaN time is refused too. A time of 95 s
            // gives 3.17 and uses stage 3 of the array; -10 s gives -0.33 and truncates to epoch
            // 0.
            if (!(epoch > -1.0) || epoch >= m_epochCount || epoch >= static_cast<double>(stages.size()))
                continue;
            const std::uint8_t stage = stages[static_cast<std::size_t>(epoch)];
            if (stage == 0 || stage > 5)
                continue;
        }
        if (kind == 32.0)
            ++m_kind32Count;
        else
            ++m_eventCount;
    }
    // An hour has 120 epochs of 30 seconds: 240 sleep epochs are 2 hours, and 30 events then give
    // an index of 15. Without sleep epochs both indices are 0 instead of a division by zero.
    const double sleepHours = m_sleepEpochs / 120.0;
    m_index = m_eventCount != 0 && m_sleepEpochs != 0 ? m_eventCount / sleepHours : 0.0;
    const int withKind32 = m_eventCount + m_kind32Count;
    m_indexWithKind32 = withKind32 != 0 && m_sleepEpochs != 0 ? withKind32 / sleepHours : 0.0;
    return 0;
}

void CSplitNightEvaluator::ReleaseArrays()
{
    m_stages.reset();
    m_events.reset();
}
