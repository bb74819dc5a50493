/*
 * Holds one alert's settings and converts them between the configuration file, the channel list
 * and the property rows. The input's type decides which criteria make sense: a linear input takes
 * limits, a stepped one takes a step label. Loading and choosing an input look the channel up to
 * fill in its type and its position among the offered inputs. Property rows are numbered, and
 * counting, creating and applying them must agree on what each number means for the current type
 * and criterion.
 */
#include "editor/AlertInfo.h"

#include "editor/EditorSupport.h"
#include "platform/com/Variant.h"
#include "recording/ChannelList.h"

#include <algorithm>
#include <array>

namespace
{
// The position in this array is the value of m_kind, which is also saved as TYPE, so reordering
// the names would change the meaning of saved files.
constexpr std::array<const char*, 3> kCriteria = {"Above", "Below", "Between"};

// On failure the value is left untouched, so an unreadable element keeps the member's earlier
// value.
bool TextToInt(const std::string& text, std::int32_t& value)
{
    Variant converted;
    if (FAILED(Variant(text).ChangeType(VT_I4, &converted)))
        return false;
    value = converted.ToInt32();
    return true;
}

bool TextToFloat(const std::string& text, float& value)
{
    Variant converted;
    if (FAILED(Variant(text).ChangeType(VT_R4, &converted)))
        return false;
    value = converted.ToFloat();
    return true;
}

std::string IntText(std::int32_t value)
{
    return Variant(value).ToText();
}

std::string FloatText(float value)
{
    return Variant(value).ToText();
}

// Limits shown to the user go through the typed-number format that ApplyProperty parses; FloatText
// is for the file.
QString LimitText(float value)
{
    return QString::fromStdString(FormatTypedReal(value));
}

bool IsLinearKind(std::int32_t kind)
{
    return kind >= CAlertInfo::kAbove && kind <= CAlertInfo::kBetween;
}
} // namespace

// Keeps the first "%s" as the placeholder and doubles every other percent sign, so the saved text
// can hold only one placeholder. "100% at %s" becomes "100%% at %s", and a second "%s" becomes
// "%%s".
std::string EscapeAlertText(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + 4);
    bool placeholderMet = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        result += text[i];
        if (text[i] != '%')
            continue;
        // A final percent sign has no following character to look at, so it is doubled before
        // text[i + 1] is read.
        if (i + 1 == text.size())
        {
            result += '%';
            break;
        }
        if (!placeholderMet && text[i + 1] == 's')
        {
            placeholderMet = true;
            result += 's';
            ++i;
            continue;
        }
        result += '%';
    }
    return result;
}

// Reverses EscapeAlertText: "100%% at %s" gives "100% at %s" again. A single percent sign that is
// neither doubled nor a placeholder is kept, so text that was never escaped still loads.
std::string UnescapeAlertText(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    bool placeholderMet = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        result += text[i];
        if (text[i] != '%' || i + 1 == text.size())
            continue;
        if (!placeholderMet && text[i + 1] == 's')
        {
            placeholderMet = true;
            result += 's';
            ++i;
        }
        else if (text[i + 1] == '%')
            ++i; // keep one of the pair
    }
    return result;
}

// Counts only the channels offered as inputs. With channels 0 to 3 and channel 1 without a sample
// rate, channel 3 has position 2. A channel that is itself skipped, or an index out of range,
// gives -1.
int AlertInputPosition(const CChannelList& list, int channelIndex)
{
    int position = 0;
    for (int i = 0; i < list.GetChannelCount(); ++i)
    {
        const SChannelListEntry* entry = list.GetChannel(i);
        if (!entry || entry->m_type == 0 || entry->m_sampleRate <= 0)
            continue;
        if (i == channelIndex)
            return position;
        ++position;
    }
    return -1;
}

void CAlertInfo::LoadFromXml(const XmlNode& alert, const CChannelList* list)
{
    for (const XmlNode& child : alert.ChildElements())
    {
        if (!child.IsElement())
            continue;
        const std::string name = child.Name();
        const std::string text = child.Text();
        if (name == "ID")
            TextToInt(text, m_id);
        else if (name == "INPUTID")
        {
            TextToInt(text, m_inputId);
            if (list)
            {
                // The id leads to the name and the name to the index. If no channel matches, type
                // and position keep their earlier values.
                m_inputName = list->GetChannelName(m_inputId);
                const int index = list->FindChannel(m_inputName);
                if (index >= 0)
                {
                    m_inputType = list->GetEntryType(index);
                    m_inputPosition = AlertInputPosition(*list, index);
                }
            }
        }
        else if (name == "COLOUR")
        {
            std::int32_t colour = static_cast<std::int32_t>(m_colour);
            if (TextToInt(text, colour))
                m_colour = static_cast<std::uint32_t>(colour);
        }
        else if (name == "SIZE")
        {
            if (TextToInt(text, m_size))
                m_size = std::clamp(m_size, 0, 100);
        }
        else if (name == "PERSIST")
            TextToInt(text, m_persist);
        else if (name == "TYPE")
            TextToInt(text, m_kind);
        else if (name == "TEXT")
            m_text = UnescapeAlertText(text);
        else if (name == "LIMIT")
            TextToFloat(text, m_limit);
        else if (name == "LOW_LIMIT")
            TextToFloat(text, m_lowLimit);
        else if (name == "STEP")
            m_stepName = text;
        else if (name == "SOUND")
            m_sound = text;
    }
    // Resolved after the loop because the lookup needs the input, TYPE and STEP together, and the
    // elements may come in any order.
    if (m_inputId != -1 && list)
        ResolveStepIndex(*list);
}

// Finds the first step whose label equals m_stepName. Without a match m_stepIndex is left as it
// was, so a caller replacing the label must reset it first.
void CAlertInfo::ResolveStepIndex(const CChannelList& list)
{
    if (m_kind != kStep || m_inputName.empty() || m_stepName.empty())
        return;
    const int index = list.FindChannel(m_inputName);
    if (index < 0)
        return;
    for (int step = 0; step < list.GetStepCount(index); ++step)
    {
        const std::string* label = list.GetStepName(index, step);
        if (label && *label == m_stepName)
        {
            m_stepIndex = step;
            return;
        }
    }
}

void CAlertInfo::SaveToXml(XmlDocument& document, XmlNode alert) const
{
    alert.AppendTextElement("ID", IntText(m_id));
    alert.AppendTextElement("INPUTID", IntText(m_inputId));
    // Written as a signed number, which LoadFromXml casts back: 0xFF0000FF is stored as -16776961.
    alert.AppendTextElement("COLOUR", IntText(static_cast<std::int32_t>(m_colour)));
    alert.AppendTextElement("TEXT", EscapeAlertText(m_text));
    alert.AppendTextElement("SIZE", IntText(m_size));
    alert.AppendTextElement("PERSIST", IntText(m_persist));
    alert.AppendTextElement("TYPE", IntText(m_kind));
    alert.AppendTextElement("SOUND", m_sound);
    // Only the values the criterion uses are written; a low limit left over from "Between" is not
    // saved once the criterion is "Above".
    if (IsLinearKind(m_kind))
        alert.AppendTextElement("LIMIT", FloatText(m_limit));
    if (m_kind == kBetween)
        alert.AppendTextElement("LOW_LIMIT", FloatText(m_lowLimit));
    if (m_kind == kStep)
        alert.AppendTextElement("STEP", m_stepName);
}

void CAlertInfo::SetInput(const std::string& name, const CChannelList* list)
{
    m_inputName = name;
    // Without a list, or with a name not found in it, only the name changes.
    if (!list)
        return;
    const int index = list->FindChannel(name);
    if (index < 0)
        return;
    m_inputId = list->GetEntryId(index);
    m_inputType = list->GetEntryType(index);
    m_inputPosition = AlertInputPosition(*list, index);
    // The criterion is changed only if it does not fit the new input: "Between" survives a move to
    // another linear input, while a step criterion becomes kAbove.
    if (m_inputType == kLinearInput && !IsLinearKind(m_kind))
        m_kind = kAbove;
    else if (m_inputType == kSteppedInput && m_kind != kStep)
        m_kind = kStep;
}

int CAlertInfo::GetSoundIndex()
{
    // The result is cached, with -1 meaning not yet found. The first file in the list gives 2; a
    // sound missing from the list stays -1 and is searched for again at the next call.
    if (m_soundIndex == -1 && m_pSoundList)
    {
        if (m_sound == "None")
            m_soundIndex = 0;
        else if (m_sound == "Speech")
            m_soundIndex = 1;
        else
        {
            const auto found = std::find(m_pSoundList->begin(), m_pSoundList->end(), m_sound);
            if (found != m_pSoundList->end())
                m_soundIndex = 2 + static_cast<int>(found - m_pSoundList->begin());
        }
    }
    return m_soundIndex;
}

int CAlertInfo::GetPropertyCount() const
{
    if (m_inputType == kSteppedInput)
        return 1;
    if (m_inputType != kLinearInput)
        return 0;
    switch (m_kind)
    {
    case kAbove:
    case kBelow:
        return 2;
    case kBetween:
        return 3;
    default:
        // A linear input paired with a step criterion or an unknown one: the criterion can be chosen.
        return 1;
    }
}

// Returns a new item that the caller takes over, or null when the row does not apply. The row
// number travels in the item's data word, from which ApplyProperty reads it back.
PropertyItem* CAlertInfo::CreateProperty(int row, const CChannelList* list) const
{
    if (m_inputType == kSteppedInput)
    {
        const int index = list ? list->FindChannel(m_inputName) : -1;
        if (row != 0 || index < 0)
            return nullptr;
        auto* item = new PropertyItem(QStringLiteral("Alert Step"), QString::fromStdString(m_stepName), {},
                                      DataWord(row));
        for (int step = 0; step < list->GetStepCount(index); ++step)
            if (const std::string* label = list->GetStepName(index, step))
                item->AddOption(QString::fromStdString(*label));
        return item;
    }
    if (m_inputType != kLinearInput)
        return nullptr;
    if (row == 0)
    {
        const QString name = QStringLiteral("Alert Criteria");
        // The range test guards the array index; an unknown criterion is shown as empty text.
        const QString value = IsLinearKind(m_kind) ? QString::fromLatin1(kCriteria[m_kind]) : QString();
        auto* item = new PropertyItem(name, value, name, DataWord(row));
        for (const char* criterion : kCriteria)
            item->AddOption(QString::fromLatin1(criterion));
        item->AllowEdit(false);
        return item;
    }
    // Row 1 always edits m_limit and only its label changes. For "Between" it is the upper limit,
    // and row 2 adds the lower one.
    if (row == 1 && IsLinearKind(m_kind))
        return new PropertyItem(m_kind == kBelow ? QStringLiteral("Lower Limit") : QStringLiteral("Upper Limit"),
                                LimitText(m_limit), {}, DataWord(row));
    if (row == 2 && m_kind == kBetween)
        return new PropertyItem(QStringLiteral("Lower Limit"), LimitText(m_lowLimit), {}, DataWord(row));
    return nullptr;
}

// Returns true when the property rows must be rebuilt, not when the edit succeeded.
bool CAlertInfo::ApplyProperty(const PropertyItem& item, const CChannelList* list)
{
    const int row = static_cast<int>(item.GetData() & 0xFFFF);
    const std::string value = item.GetValue().toString().toStdString();
    if (m_inputType == kSteppedInput)
    {
        if (row == 0)
        {
            m_stepName = value;
            // Cleared first, so a label that matches no step does not keep the old index.
            m_stepIndex = -1;
            if (list)
            {
                const std::int32_t kind = m_kind;
                m_kind = kStep; // the step label is looked up whatever criterion the file gave
                ResolveStepIndex(*list);
                m_kind = kind;
            }
        }
        return false;
    }
    if (m_inputType != kLinearInput)
        return false;
    if (row == 0)
    {
        const auto found = std::find(kCriteria.begin(), kCriteria.end(), value);
        // "Below" is at position 1 and gives kind 1. The rebuild that follows is needed because
        // the number of rows can change, as from two to three for "Between".
        m_kind = found == kCriteria.end() ? kUndefined : static_cast<std::int32_t>(found - kCriteria.begin());
        return true;
    }
    // A limit is typed in the user's number format; text that is not a number keeps the limit.
    if (row == 1 && IsLinearKind(m_kind))
        return !ParseTypedReal(value, m_limit);
    if (row == 2 && m_kind == kBetween)
        return !ParseTypedReal(value, m_lowLimit);
    return false;
}
