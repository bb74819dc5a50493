#pragma once

#include "platform/XmlDom.h"
#include "platform/ui/PropertyItem.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CChannelList;

// The percent signs of an alert text as the file holds them: every one doubled except the one that
// begins the first "%s", which stays the text's single placeholder.
std::string EscapeAlertText(std::string_view text);
std::string UnescapeAlertText(std::string_view text);

// The position of a channel among the inputs an alert can watch (type not 0, a sample rate above 0),
// or -1 when the list has no such input of that index.
int AlertInputPosition(const CChannelList& list, int channelIndex);

// One alert of a recording configuration: the input it watches, its criterion, and how it is shown.
class CAlertInfo
{
public:
    enum Kind
    {
        kUndefined = -1,
        kAbove = 0,
        kBelow = 1,
        kBetween = 2,
        kStep = 3
    };
    static constexpr int kLinearInput = 1;
    static constexpr int kSteppedInput = 2;

    // Reads the children of one ALERT element; the channel list (may be null) resolves the input.
    void LoadFromXml(const XmlNode& alert, const CChannelList* list);
    // Appends the children of one ALERT element.
    void SaveToXml(XmlDocument& document, XmlNode alert) const;
    bool IsValid() const { return m_kind != kUndefined && m_inputId != -1; }

    void SetInput(const std::string& name, const CChannelList* list);
    int GetSoundIndex();
    void SetSound(const std::string& sound)
    {
        m_sound = sound;
        m_soundIndex = -1;
    }
    void SetSoundList(const std::vector<std::string>* list) { m_pSoundList = list; }

    int GetPropertyCount() const;
    // A new row for the property list (owned by the caller until added), or null. Limits show in the user's
    // number format; the row number is in the low 16 bits of the item's data word.
    PropertyItem* CreateProperty(int row, const CChannelList* list) const;
    // Applies a row built by this alert; true when the rows must be rebuilt: their number or options
    // changed, or a limit typed that is not a number was refused and the row shows the limit kept.
    bool ApplyProperty(const PropertyItem& item, const CChannelList* list);

    std::int32_t m_id = -1;
    std::int32_t m_kind = 0;
    std::string m_inputName;
    std::int32_t m_inputId = -1;
    std::int32_t m_inputType = kLinearInput;
    int m_inputPosition = -1;
    std::uint32_t m_colour = 0;
    std::string m_text;
    std::int32_t m_size = 0;
    std::int32_t m_persist = 0;
    float m_limit = -1.0f;
    float m_lowLimit = -1.0f;
    std::string m_stepName;
    int m_stepIndex = -1;
    std::string m_sound = "None";
    int m_soundIndex = -1;

private:
    void ResolveStepIndex(const CChannelList& list);
    PropertyData DataWord(int row) const { return static_cast<PropertyData>(row + (m_id << 16)); }

    const std::vector<std::string>* m_pSoundList = nullptr;
};
