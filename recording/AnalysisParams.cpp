/*
 * Holds one value per row of a fixed parameter table and carries the set between built-in
 * defaults, the settings store, configuration XML, property-grid edits and named getters. The
 * constructor runs LoadDefaults, which binds the entries to their rows; code that walks the
 * entries follows m_pDesc without a null check, so the binding has to come first. Loading and
 * saving treat a parameter as belonging to the last heading passed, so the order of the rows is
 * part of the format. The row's type decides which of the three value fields counts.
 */
#include "recording/AnalysisParams.h"

#include "foundation/AppRegistry.h"
#include "foundation/SettingsAccessors.h"
#include "platform/NumberText.h"
#include "recording/ChannelList.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace
{
constexpr char kSectionPath[] = "./TOLVANE/ANALYSIS_PARAMS";

// Arousal types -1 to 3, in the order of their captions.
constexpr unsigned kArousalTypeCaptions[] = {IDS_AP_USER_DEFINED, IDS_AP_RESPIRATORY, IDS_AP_LIMB_MOVEMENTS,
                                             IDS_AP_SPONTANEOUS, IDS_AP_PLM};

struct ModuleSwitch
{
    const char* name;
    int bit;
};
// The names are compared with m_name as it stands, not with the element name. The first four bits
// are repeated as literals in the Is...Enabled methods, so both places have to change together.
constexpr ModuleSwitch kModuleSwitches[] = {{"RESPIRATORY", 0x01},   {"PTT_ANALYSIS", 0x02},
                                            {"PH_DETECTION", 0x04},  {"LIMB_MOVEMENT", 0x08},
                                            {"SLEEP_STAGING", 0x10}, {"SUMMARY", 0x20}};
constexpr int kSleepStagingBit = 0x10;
constexpr int kSummaryBit = 0x20;

// The whole text as a number with "." as the decimal point, whatever the user's locale; false when the
// text is not a number.
bool ReadNumber(std::string_view text, VARTYPE type, Variant& number)
{
    return SUCCEEDED(Variant(std::string(text)).ChangeType(type, &number));
}

bool IsChannelType(int type)
{
    return type == kParamInput || type == kParamReference || type == kParamInteger;
}

bool IsSwitchType(int type)
{
    return type == kParamModule || type == kParamYesNo || type == kParamNotch;
}

bool GroupBelongsToMode(int variant, int scoringMode)
{
    return variant == kVariantBoth ||
           (variant == kVariantRandk && scoringMode == CChannelList::kScoringRandk) ||
           (variant == kVariantAasm && scoringMode == CChannelList::kScoringAasm);
}
} // namespace

void SAnalysisParamValue::Reset()
{
    m_fValue = 0;
    m_nValue = -1;
    m_strValue.clear();
}

// Text that does not convert leaves the value as it was. Empty text is a value of its own for
// channels, integers and reals: it overrides a default with -1 or 0.
void SAnalysisParamValue::SetText(std::string_view text)
{
    if (!m_pDesc)
        return;
    const int type = m_pDesc->m_type;
    Variant number;
    if (IsChannelType(type))
    {
        if (text.empty())
            m_nValue = -1;
        else if (ReadNumber(text, VT_I4, number))
            m_nValue = number.I4();
    }
    else if (type == kParamReal)
    {
        if (text.empty())
            m_fValue = 0;
        else if (ReadNumber(text, VT_R4, number))
            m_fValue = number.R4();
    }
    else if (IsSwitchType(type))
    {
        if (ReadNumber(text, VT_I4, number))
            m_nValue = number.I4() != 0 ? 1 : 0;
    }
    else if (type == kParamArousalType)
    {
        if (ReadNumber(text, VT_I4, number))
            m_nValue = number.I4();
    }
    else if (type == kParamText)
    {
        m_strValue = text;
    }
}

// Has to stay the mirror of SetText, kind by kind, or saved settings would not load again. Reals
// pass through two decimals, so finer digits do not survive a save.
std::string SAnalysisParamValue::GetText() const
{
    if (!m_pDesc)
        return {};
    const int type = m_pDesc->m_type;
    if (IsChannelType(type))
        return m_nValue == -1 ? std::string() : FormatInt(m_nValue);
    if (type == kParamReal)
        return FormatFixed(m_fValue, 2);
    // A notch never set (-1) is written as on: stored configurations carry "1" for it.
    if (IsSwitchType(type))
        return m_nValue != 0 ? "1" : "0";
    if (type == kParamArousalType)
        return FormatInt(m_nValue);
    if (type == kParamText)
        return m_strValue;
    return {};
}

// Grid edits arrive as captions or channel names, not as the codes the XML holds, so texts are
// matched against the string table or the channel list.
void SAnalysisParamValue::SetFromVariant(Variant value, const CChannelList* channels)
{
    if (!m_pDesc)
        return;
    const VARTYPE vt = value.Type();
    switch (m_pDesc->m_type)
    {
    case kParamReal:
        if (vt == VT_R4)
            m_fValue = value.R4();
        break;
    case kParamInteger:
        if (vt == VT_I4)
            m_nValue = value.I4();
        break;
    case kParamModule:
    case kParamNotch:
        if (vt == VT_BSTR)
            m_nValue = value.Text() == LoadString(IDS_AP_OFF) ? 0 : 1;
        break;
    case kParamYesNo:
        if (vt == VT_BSTR)
            m_nValue = value.Text() == LoadString(IDS_AP_NO) ? 0 : 1;
        break;
    case kParamArousalType:
        if (vt == VT_BSTR)
        {
            m_strValue = value.Text();
            // A text that matches no caption keeps -1, the same code as the first caption, while
            // m_strValue holds the text itself.
            m_nValue = -1;
            for (int p = 0; p < static_cast<int>(std::size(kArousalTypeCaptions)); ++p)
                if (m_strValue == LoadString(kArousalTypeCaptions[p]))
                {
                    // The captions start at type -1, so the position is shifted by one:
                    // IDS_AP_LIMB_MOVEMENTS at position 2 gives type 1.
                    m_nValue = p - 1;
                    break;
                }
        }
        break;
    case kParamInput:
    case kParamReference:
    case kParamText:
        if (vt == VT_BSTR)
        {
            m_strValue = value.Text();
            // Only the id reaches the XML through GetText, so a name missing from the list, or a
            // null list, is saved as no channel.
            if (m_pDesc->m_type != kParamText)
                m_nValue = FindChannelId(m_strValue, channels);
        }
        break;
    default:
        break;
    }
}

std::int32_t SAnalysisParamValue::FindChannelId(std::string_view name, const CChannelList* channels)
{
    if (!channels)
        return -1;
    const int index = channels->FindChannel(name);
    return index < 0 ? -1 : channels->GetEntryId(index);
}

CAnalysisParams::CAnalysisParams()
{
    LoadDefaults();
}

namespace
{
// The default texts of the table's rows (empty for rows without a default) as the settings file gave them,
// kept while the file holds the same bytes: every configuration load asks for them.
struct SDefaultTexts
{
    // Held by LoadDefaults for its whole pass, since the cache is one static object shared by all
    // sets.
    std::mutex mutex;
    std::weak_ptr<const void> readFrom;
    std::vector<std::string> texts;
};

// The parameters take the section of the last heading's tree item; without a section the built-in
// texts are used. Rows without a default keep an empty text, so positions in the result match the
// table.
std::vector<std::string> ReadDefaultTexts(const CAppRegistry& store)
{
    const auto table = AnalysisParamTable();
    std::vector<std::string> texts(kAnalysisParamCount);
    int treeKey = -1;
    for (std::size_t i = 0; i < kAnalysisParamCount; ++i)
    {
        const SAnalysisParamDesc& row = table[i];
        if (row.m_type == kParamGroup)
            treeKey = row.m_groupKey;
        if (!row.m_default)
            continue;
        const char* section = CAnalysisParams::FindSectionName(treeKey);
        texts[i] = section ? store.GetString(section, row.m_name, row.m_default) : row.m_default;
    }
    return texts;
}
} // namespace

// Applies one text per row from the cache, which is read again only when the store's content has
// changed. Rows without a default are bound but not filled, so a clean set needs Reset first.
void CAnalysisParams::LoadDefaults()
{
    CAppRegistry store(true, kSettingsCompany, kEditorProductFolder);
    store.HoldReads();
    static SDefaultTexts cache;
    // Covers the loop below as well, because another thread could otherwise replace cache.texts
    // while its strings are read.
    const std::lock_guard lock(cache.mutex);
    const std::shared_ptr<const void> content = store.HeldContent();
    if (!IsSameContent(cache.readFrom, content))
    {
        cache.texts = ReadDefaultTexts(store);
        cache.readFrom = content;
    }
    const auto table = AnalysisParamTable();
    for (std::size_t i = 0; i < kAnalysisParamCount; ++i)
    {
        const SAnalysisParamDesc& row = table[i];
        SAnalysisParamValue& entry = m_entries[i];
        // Bound before the default check, because FindEntry and the getters dereference m_pDesc of
        // rows without a default too.
        entry.m_pDesc = &row;
        if (!row.m_default)
            continue;
        const std::string& text = cache.texts[i];
        switch (row.m_type)
        {
        case kParamReal:
            // A stored value that is no finite float gives way to the built-in one.
            if (!StoreFiniteFloat(text, entry.m_fValue))
                StoreFiniteFloat(row.m_default, entry.m_fValue);
            break;
        case kParamInteger:
        case kParamModule:
        case kParamYesNo:
        case kParamNotch:
            entry.m_nValue = ParseLeadingInt(text);
            break;
        case kParamText:
            entry.m_strValue = text;
            break;
        default:
            break;
        }
    }
    // The switches may have changed: the module word is taken from them afresh at the next query.
    m_moduleWord = -1;
}

// A document that fails to load becomes a null pointer, so the set ends with plain defaults and no
// error reaches the caller.
void CAnalysisParams::LoadFromXml(const std::string& text, bool isFile)
{
    XmlDocument document;
    LoadFromXml((isFile ? document.Load(text) : document.LoadXml(text)) ? &document : nullptr);
}

void CAnalysisParams::LoadFromXml(const XmlDocument* document)
{
    // LoadDefaults fills only rows with a default, so without this reset the other rows would keep
    // values of the previous configuration.
    for (SAnalysisParamValue& entry : m_entries)
        entry.Reset();
    LoadDefaults();
    if (!document)
        return;
    try
    {
        const XmlNode section = document->SelectSingleNode(kSectionPath);
        if (!section)
            return;
        XmlNode group;
        for (SAnalysisParamValue& entry : m_entries)
        {
            const std::string elementName = MakeElementName(entry.m_pDesc->m_name);
            if (entry.m_pDesc->m_type == kParamGroup)
            {
                // Both limb-movement headings find the same first element, whichever mode wrote it.
                group = section.ChildElement(elementName);
                continue;
            }
            // The group is set anew at every heading, so a missing one skips its own parameters
            // and never reads from the group before it.
            if (!group)
                continue;
            if (const XmlNode element = group.ChildElement(elementName))
                entry.SetText(element.Text());
        }
    }
    catch (const ComError&)
    {
        // What was read so far stays; the rest keeps its defaults.
    }
}

// Groups go directly under `parent`, so it has to be the ANALYSIS_PARAMS element for LoadFromXml
// to find them again. A scoring mode that is neither of the two known ones writes only the
// kVariantBoth groups.
HRESULT CAnalysisParams::SaveToXml(XmlDocument& document, XmlNode parent, int scoringMode) const
{
    XmlNode group;
    for (const SAnalysisParamValue& entry : m_entries)
    {
        const SAnalysisParamDesc& row = *entry.m_pDesc;
        if (row.m_type == kParamGroup)
        {
            // Cleared first, so that the parameters of a heading left out do not land in the group
            // before it.
            group = XmlNode();
            if (GroupBelongsToMode(row.m_variant, scoringMode))
                group = parent.AppendElement(MakeElementName(row.m_name));
            continue;
        }
        if (!group)
            continue;
        group.AppendTextElement(MakeElementName(row.m_name), entry.GetText());
    }
    return S_OK;
}

SAnalysisParamValue* CAnalysisParams::FindEntry(int id)
{
    return const_cast<SAnalysisParamValue*>(std::as_const(*this).FindEntry(id));
}

const SAnalysisParamValue* CAnalysisParams::FindEntry(int id) const
{
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(),
                     [id](const SAnalysisParamValue& entry) { return entry.m_pDesc->m_id == id; });
    return it == m_entries.end() ? nullptr : &*it;
}

const char* CAnalysisParams::FindSectionName(int treeKey)
{
    for (const SAnalysisTreeItem& item : AnalysisTree())
        if (item.m_key == treeKey)
            return item.m_section;
    return nullptr;
}

// XML names cannot hold blanks, so "AIRFLOW HP" becomes "AIRFLOW_HP". Loading and saving both go
// through here, which keeps them in step.
std::string CAnalysisParams::MakeElementName(std::string_view name)
{
    std::string element(name);
    std::replace(element.begin(), element.end(), ' ', '_');
    return element;
}

// `absent` is returned only when no entry qualifies. Without skipUnset the first entry of the name
// wins even when it holds -1, so a notch never set gives -1 although `absent` is 0.
std::int32_t CAnalysisParams::IntegerOf(std::string_view name, std::int32_t absent, bool skipUnset) const
{
    for (const SAnalysisParamValue& entry : m_entries)
        if (entry.m_pDesc->m_name == name && !(skipUnset && entry.m_nValue == -1))
            return entry.m_nValue;
    return absent;
}

// Zero plays the part of unset here: with skipUnset, a first group at 0 and a second at 0.3 give
// 0.3, and two zeros give 0.
float CAnalysisParams::RealOf(std::string_view name, bool skipUnset) const
{
    for (const SAnalysisParamValue& entry : m_entries)
        if (entry.m_pDesc->m_name == name && !(skipUnset && entry.m_fValue == 0))
            return entry.m_fValue;
    return 0;
}

std::int32_t CAnalysisParams::GetLightChannel() const
{
    return IntegerOf("LIGHT CHANNEL", -1, false);
}

std::int32_t CAnalysisParams::GetBodyPositionChannel() const
{
    return IntegerOf("BODY POSITION CHANNEL", -1, false);
}

std::int32_t CAnalysisParams::GetAirflowChannel() const
{
    return IntegerOf("AIRFLOW CHANNEL", -1, true);
}

float CAnalysisParams::GetAirflowHighPass() const
{
    return RealOf("AIRFLOW HP", true);
}

float CAnalysisParams::GetAirflowLowPass() const
{
    return RealOf("AIRFLOW LP", true);
}

// With both groups unset this gives 0, so the caller never sees -1, unlike with the effort
// notches.
std::int32_t CAnalysisParams::GetAirflowNotch() const
{
    return IntegerOf("AIRFLOW NOTCH", 0, true);
}

std::int32_t CAnalysisParams::GetEffort1Channel() const
{
    return IntegerOf("EFFORT1 CHANNEL", -1, false);
}

std::int32_t CAnalysisParams::GetEffort2Channel() const
{
    return IntegerOf("EFFORT2 CHANNEL", -1, false);
}

std::int32_t CAnalysisParams::GetEffort1Notch() const
{
    return IntegerOf("EFFORT1 NOTCH", 0, false);
}

std::int32_t CAnalysisParams::GetEffort2Notch() const
{
    return IntegerOf("EFFORT2 NOTCH", 0, false);
}

std::int32_t CAnalysisParams::GetSoundChannel() const
{
    return IntegerOf("SOUND CHANNEL", -1, false);
}

float CAnalysisParams::GetEffort1HighPass() const
{
    return RealOf("EFFORT1 HP", false);
}

float CAnalysisParams::GetEffort1LowPass() const
{
    return RealOf("EFFORT1 LP", false);
}

float CAnalysisParams::GetEffort2HighPass() const
{
    return RealOf("EFFORT2 HP", false);
}

float CAnalysisParams::GetEffort2LowPass() const
{
    return RealOf("EFFORT2 LP", false);
}

// The word is taken from the switches at every query, so edits and reloads are always seen.
int CAnalysisParams::ModuleBit(int bit) const
{
    int word = 0;
    // Tests for anything but 0, so a switch still at -1 counts as on, as it does in GetText.
    for (const SAnalysisParamValue& entry : m_entries)
        for (const ModuleSwitch& module : kModuleSwitches)
            if (entry.m_nValue != 0 && entry.m_pDesc->m_name == std::string_view(module.name))
                word |= module.bit;
    // Staging brings the summary with it: 0x10 alone becomes 0x30, and IsSummaryEnabled gives 1
    // even with SUMMARY at 0.
    if (word & kSleepStagingBit)
        word |= kSummaryBit;
    m_moduleWord = word;
    return (m_moduleWord & bit) != 0 ? 1 : 0;
}

int CAnalysisParams::IsRespiratoryEnabled() const
{
    return ModuleBit(0x01);
}

int CAnalysisParams::IsPttAnalysisEnabled() const
{
    return ModuleBit(0x02);
}

int CAnalysisParams::IsPhDetectionEnabled() const
{
    return ModuleBit(0x04);
}

int CAnalysisParams::IsLimbMovementEnabled() const
{
    return ModuleBit(0x08);
}

int CAnalysisParams::IsSleepStagingEnabled() const
{
    return ModuleBit(kSleepStagingBit);
}

int CAnalysisParams::IsSummaryEnabled() const
{
    return ModuleBit(kSummaryBit);
}

// Clamps what is returned and leaves the entries alone: a threshold of 0, also the result for a
// missing name, gives 1, and 7.5 gives 6.
void CAnalysisParams::GetSnoreSettings(float& threshold, float& timeout, float& minimumDuration) const
{
    threshold = std::clamp(RealOf("SNORE_THRESHOLD", false), 1.0f, 6.0f);
    timeout = std::clamp(RealOf("SNORE_TIMEOUT", false), 0.0f, 20.0f);
    minimumDuration = std::clamp(RealOf("SNORE_MIN_DURATION", false), 0.05f, 10.0f);
}
