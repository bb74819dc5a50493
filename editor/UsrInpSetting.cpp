/*
 * Models a user-defined input that is either a choice of labelled steps or a number between two
 * limits, and moves it between XML, the property grid and value texts. The kind decides which
 * members count: labels and step indices for one, limits, unit and values for the other.
 * CreateProperty packs the input's id and a row number into each grid item, and OwnsProperty and
 * ApplyProperty unpack them to route an edit back. Value changes made from text stamp a tick, from
 * which IsReportDue measures its interval. Reading builds new objects from the INPUT elements, and
 * writing skips inputs that are not valid.
 */
#include "editor/UsrInpSetting.h"

#include "editor/EditorSupport.h"
#include "foundation/NumberFormat.h"
#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/PSGBCGPProp.h"

#include <chrono>
#include <set>

namespace
{
constexpr std::uint32_t kReportIntervalMs = 4000;

// A local static is built on first use, so a call during the start-up of other static objects
// still finds it constructed.
UserInputTickSource& Tick()
{
    static UserInputTickSource source;
    return source;
}

std::string FormatValue(float value)
{
    std::string text;
    FormatLocaleNumber(value, 2, false, text);
    return text;
}

std::string StepLabelText(int number)
{
    return FormatString(LoadString(IDS_UI_STEP_LABEL).c_str(), number);
}
} // namespace

void SetUserInputTickSource(UserInputTickSource source)
{
    Tick() = std::move(source);
}

std::uint32_t UserInputTickCount()
{
    // A source that was set replaces the clock. Without one, the steady clock is cut to 32 bits
    // and wraps after about 49.7 days, so ticks may be compared by unsigned difference but not by
    // size.
    if (Tick())
        return Tick()();
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

CUsrInpSetting::CUsrInpSetting(std::int32_t id, std::string name, std::vector<std::string> labels,
                               std::int32_t initialStep)
    : m_strName(std::move(name)), m_nId(id), m_nKind(kStep), m_labels(std::move(labels))
{
    // An initial step outside the labels becomes 0. With no labels at all it is 0 as well, and
    // IsValid then refuses the input.
    m_nInitialStep = initialStep >= 0 && initialStep < GetStepCount() ? initialStep : 0;
    m_nCurrentStep = m_nInitialStep;
}

CUsrInpSetting::CUsrInpSetting(std::int32_t id, std::string name, std::string unit, float upper, float lower,
                               float initialValue)
    : m_strName(std::move(name)), m_nId(id), m_nKind(kUpperLower), m_strUnit(std::move(unit)),
      m_fUpper(upper), m_fLower(lower), m_fInitialValue(initialValue), m_fCurrentValue(initialValue)
{
}

CUsrInpSetting::CUsrInpSetting(std::int32_t id) : m_nId(id)
{
}

std::string CUsrInpSetting::GetKindText() const
{
    switch (m_nKind)
    {
    case kStep:
        return LoadString(IDS_UI_STEP);
    case kUpperLower:
        return LoadString(IDS_UI_UPPER_LOWER);
    default:
        return LoadString(IDS_UI_NOT_DEFINED);
    }
}

// The inverse of SetKindFromIndex: 0 is steps, 1 is limits. The -1 for an undefined kind has no
// way back, since SetKindFromIndex leaves the kind unchanged for any other index.
int CUsrInpSetting::GetKindIndex() const
{
    return m_nKind == kStep ? 0 : m_nKind == kUpperLower ? 1 : -1;
}

void CUsrInpSetting::SetKindFromIndex(int index)
{
    if (index == 0)
        m_nKind = kStep;
    else if (index == 1)
        m_nKind = kUpperLower;
}

// Decides whether WriteUserInputs stores the input. An initial value outside the limits does not
// make it invalid; IsInitialValueOutsideLimits reports that separately.
bool CUsrInpSetting::IsValid() const
{
    if (m_strName.empty())
        return false;
    if (m_nKind == kStep)
    {
        if (GetStepCount() < kMinSteps || GetStepCount() > kMaxSteps)
            return false;
        for (const std::string& label : m_labels)
            if (label.empty())
                return false;
        return m_nInitialStep >= 0 && m_nInitialStep < GetStepCount();
    }
    // Equal limits are refused too, as they would leave a single possible value.
    if (m_nKind == kUpperLower)
        return m_fLower < m_fUpper;
    return false;
}

bool CUsrInpSetting::IsInitialValueOutsideLimits() const
{
    return m_nKind == kUpperLower && (m_fInitialValue < m_fLower || m_fInitialValue > m_fUpper);
}

// Gives the texts SetValueFromText accepts: the label of the current step, or the number, a blank
// and the unit.
std::string CUsrInpSetting::GetValueText() const
{
    if (m_nKind == kStep)
        return m_nCurrentStep >= 0 && m_nCurrentStep < GetStepCount()
                   ? m_labels[static_cast<std::size_t>(m_nCurrentStep)]
                   : std::string();
    return FormatValue(m_fCurrentValue) + " " + m_strUnit;
}

// Returns true when the current value really changed, and just then stamps the change tick. An
// unknown label, an unreadable number or the value already set returns false. held reports
// separately that a number was moved to a limit.
bool CUsrInpSetting::SetValueFromText(const std::string& text, bool* held)
{
    if (held)
        *held = false;
    if (m_nKind == kStep)
    {
        for (int i = 0; i < GetStepCount(); ++i)
        {
            if (m_labels[static_cast<std::size_t>(i)] != text)
                continue;
            // The search ends at the first label that matches, so of two steps with equal labels
            // the later one can't be chosen by text.
            if (i == m_nCurrentStep)
                return false;
            m_nCurrentStep = i;
            m_nChangeTick = UserInputTickCount();
            return true;
        }
        return false;
    }
    if (m_nKind != kUpperLower)
        return false;
    const auto blank = text.find(' ');
    float value = 0;
    // The unit is cut off at the first blank: "12.5 cm" is parsed as "12.5". A text with no blank,
    // or one that starts with a blank, is parsed whole.
    if (!ParseTypedReal(blank != std::string::npos && blank > 0 ? text.substr(0, blank) : text, value))
        return false;
    const float typed = value;
    if (value < m_fLower)
        value = m_fLower;
    if (value > m_fUpper)
        value = m_fUpper;
    // With limits 4 and 20, a typed 25 becomes 20 and held is true. If the value was already 20,
    // the function still returns false below, so a caller has to look at held as well as at the
    // result.
    if (held)
        *held = value != typed;
    if (value == m_fCurrentValue)
        return false;
    m_fCurrentValue = value;
    m_nChangeTick = UserInputTickCount();
    return true;
}

// Sets the value directly: no limits or step range are applied and the change tick is not stamped.
// For steps the fraction is cut off, so 2.9 selects index 2. GetValueText gives an empty text for
// an index outside the labels.
void CUsrInpSetting::SetValue(float value)
{
    if (m_nKind == kStep)
        m_nCurrentStep = static_cast<std::int32_t>(value);
    else if (m_nKind == kUpperLower)
        m_fCurrentValue = value;
}

float CUsrInpSetting::GetValue() const
{
    return m_nKind == kStep ? static_cast<float>(m_nCurrentStep) : m_fCurrentValue;
}

// Not a plain query: a true result restarts the interval, so a second call right after it returns
// false. A change made through SetValueFromText restarts the interval as well, which puts the
// report off until the value has rested.
bool CUsrInpSetting::IsReportDue()
{
    const std::uint32_t now = UserInputTickCount();
    // The unsigned difference stays right across the wrap of the counter: from 4294965296 to 1500
    // it is 3500 ms, which is not yet due. Exactly 4000 ms is not due either.
    if (now - m_nChangeTick <= kReportIntervalMs)
        return false;
    m_nChangeTick = now;
    return true;
}

void CUsrInpSetting::SetStepCount(const std::string& text)
{
    int count = ParseLeadingInt(text);
    count = count < kMinSteps ? kMinSteps : count > kMaxSteps ? kMaxSteps : count;
    // Labels are dropped from the end and added at the end, so the remaining ones keep their text
    // and index. Going from three to five steps adds the default labels numbered 4 and 5.
    while (GetStepCount() > count)
        m_labels.pop_back();
    while (GetStepCount() < count)
        m_labels.push_back(StepLabelText(GetStepCount() + 1));
    // Shrinking must not leave the input pointing past its labels: it would not be saved at all.
    if (m_nInitialStep >= count)
        m_nInitialStep = count - 1;
    // Must follow the correction of the initial step, whose value it takes. With a count of 3 and
    // both steps at 4, the initial step becomes 2 and the current step then becomes 2 too.
    if (m_nCurrentStep >= count)
        m_nCurrentStep = m_nInitialStep;
}

int CUsrInpSetting::GetPropertyCount() const
{
    // The two extra rows are the step count and the initial step; the labels follow from row 2.
    if (m_nKind == kStep)
        return GetStepCount() + 2;
    return m_nKind == kUpperLower ? 4 : 0;
}

CPSGBCGPProp* CUsrInpSetting::CreateProperty(int row, int hint) const
{
    if (row < 0 || row >= GetPropertyCount())
        return nullptr;
    // The row fills the low 16 bits and the id the bits above: id 3, row 2 gives 196610. The id
    // goes through an unsigned 32-bit type first, so a negative id does not spread its sign over
    // the higher bits.
    const PropertyData data =
        static_cast<PropertyData>(row) + (static_cast<PropertyData>(static_cast<std::uint32_t>(m_nId)) << 16);
    const auto make = [data](unsigned caption, const std::string& value)
    { return new CPSGBCGPProp(LoadQString(caption), ToQString(value), {}, data); };
    if (m_nKind == kUpperLower)
    {
        switch (row)
        {
        case 0:
            return make(IDS_UI_UPPER_LIMIT, FormatValue(m_fUpper));
        case 1:
            return make(IDS_UI_LOWER_LIMIT, FormatValue(m_fLower));
        case 2:
            return make(IDS_UI_INITIAL_VALUE, FormatValue(m_fInitialValue));
        default:
            return make(IDS_UI_UNIT, m_strUnit);
        }
    }
    if (row == 0)
        return make(IDS_UI_TOTAL_STEPS, FormatInt(GetStepCount()));
    if (row == 1)
    {
        const std::string current = m_nInitialStep >= 0 && m_nInitialStep < GetStepCount()
                                        ? m_labels[static_cast<std::size_t>(m_nInitialStep)]
                                        : std::string();
        auto* item = new CPSGBCGPProp(LoadQString(IDS_UI_INITIAL_STEP), ToQString(current),
                                      LoadQString(IDS_UI_INITIAL_STEP), data);
        // Equal labels are offered once, because ApplyProperty takes the first label that matches
        // the chosen text.
        std::set<std::string> offered;
        for (const std::string& label : m_labels)
            if (offered.insert(label).second)
                item->AddOption(ToQString(label));
        // The initial step is picked from the options; a free text might match no label.
        item->AllowEdit(false);
        return item;
    }
    // Row 2 holds label index 0, whose caption carries the number 1. The hint adds a name to the
    // caption, while the value stays the plain label.
    const int label = row - 2;
    std::string caption = StepLabelText(label + 1);
    const unsigned name = hint == kHintBodyPosition ? BodyPositionStepName(label)
                          : hint == kHintLight      ? LightStepName(label)
                                                    : 0;
    if (name)
        caption += " (" + LoadString(name) + ")";
    return new CPSGBCGPProp(ToQString(caption), ToQString(m_labels[static_cast<std::size_t>(label)]), {},
                            data);
}

bool CUsrInpSetting::OwnsProperty(std::uintptr_t data) const
{
    // Undoes the packing in CreateProperty. The id is compared as unsigned there and here, so
    // negative ids match too.
    return static_cast<std::uint32_t>(data >> 16) == static_cast<std::uint32_t>(m_nId);
}

// Returns true when the input's rows have to be built again and false when the grid already shows
// the right state. The caller should have checked OwnsProperty, since the id in the item is not
// compared here.
bool CUsrInpSetting::ApplyProperty(const PropertyItem& item)
{
    if (item.GetValue().typeId() != QMetaType::QString)
        return false;
    const int row = static_cast<int>(item.GetData() & 0xFFFF);
    const std::string text = FromQString(item.GetValue().toString());
    if (m_nKind == kStep)
    {
        if (row == 0)
        {
            // A new count changes the number of rows, and the clamped count may differ from the
            // typed one, so the rows are rebuilt.
            SetStepCount(text);
            return true;
        }
        if (row == 1)
        {
            for (int i = 0; i < GetStepCount(); ++i)
                if (m_labels[static_cast<std::size_t>(i)] == text)
                {
                    m_nInitialStep = i;
                    break;
                }
            return false;
        }
        if (row - 2 < GetStepCount())
            m_labels[static_cast<std::size_t>(row - 2)] = text;
        // The options of the initial step row are made from the labels, so a renamed label asks
        // for a rebuild.
        return true;
    }
    if (m_nKind != kUpperLower)
        return false;
    if (row == 3)
    {
        m_strUnit = text;
        return false;
    }
    // Each number is stored without being compared with the others, so the limits can be crossed
    // while the user is still changing both; IsValid judges them when the inputs are written.
    float* target = row == 0 ? &m_fUpper : row == 1 ? &m_fLower : row == 2 ? &m_fInitialValue : nullptr;
    if (target && !ParseTypedReal(text, *target))
        return true; // refused: rebuilding shows the value kept
    return false;
}

// Stores the definition, not the current step or value: an input read back starts at its initial
// one. An undefined kind writes nothing into the element.
void CUsrInpSetting::SaveToXml(XmlDocument& document, XmlNode input) const
{
    if (m_nKind != kStep && m_nKind != kUpperLower)
        return;
    input.AppendTextElement("NAME", m_strName);
    input.AppendTextElement("ID", FormatInt(m_nId));
    input.AppendTextElement("TYPE", FormatInt(m_nKind));
    if (m_nKind == kStep)
    {
        // The order of the STEP elements matters, because INITIALSTEP is an index into it.
        XmlNode steps = input.AppendElement("STEPS");
        for (const std::string& label : m_labels)
            steps.AppendTextElement("STEP", label);
        input.AppendTextElement("INITIALSTEP", FormatInt(m_nInitialStep));
        return;
    }
    input.AppendTextElement("UPPER", FormatShortestFloat(m_fUpper));
    input.AppendTextElement("LOWER", FormatShortestFloat(m_fLower));
    input.AppendTextElement("UNIT", m_strUnit);
    input.AppendTextElement("INITIALVALUE", FormatShortestFloat(m_fInitialValue));
}

void ReadUserInputs(const XmlDocument& document, UserInputList& inputs)
{
    inputs.clear();
    const XmlNode section = document.SelectSingleNode("./TOLVANE/USERINPUTS");
    if (!section)
        return;
    for (const XmlNode& input : section.ChildElements())
    {
        if (input.Name() != "INPUT")
            continue;
        std::string name;
        std::string unit;
        // Child elements may come in any order, so they are gathered in locals and the object is
        // made afterwards, when the kind is known. The -1 marks an id or type that was not found.
        std::int32_t id = -1;
        std::int32_t kind = -1;
        std::int32_t initialStep = 0;
        float upper = 0;
        float lower = 0;
        float initialValue = 0;
        std::vector<std::string> labels;
        for (const XmlNode& child : input.ChildElements())
        {
            const std::string element = child.Name();
            if (element == "STEPS")
            {
                for (const XmlNode& step : child.ChildElements())
                    if (step.Name() == "STEP")
                        labels.push_back(step.Text());
            }
            else if (element == "NAME")
                name = child.Text();
            else if (element == "UNIT")
                unit = child.Text();
            else if (element == "ID")
                id = ParseLeadingInt(child.Text());
            else if (element == "TYPE")
                kind = ParseLeadingInt(child.Text());
            else if (element == "INITIALSTEP")
                initialStep = ParseLeadingInt(child.Text());
            else if (element == "UPPER")
                StoreFiniteFloat(child.Text(), upper);
            else if (element == "LOWER")
                StoreFiniteFloat(child.Text(), lower);
            else if (element == "INITIALVALUE")
                StoreFiniteFloat(child.Text(), initialValue);
        }
        // An input without an id, or with the id -1, is dropped; so is one whose type is neither
        // of the two kinds tested below.
        if (id == -1)
            continue;
        if (kind == CUsrInpSetting::kUpperLower)
            inputs.push_back(std::make_unique<CUsrInpSetting>(id, name, unit, upper, lower, initialValue));
        else if (kind == CUsrInpSetting::kStep)
            inputs.push_back(std::make_unique<CUsrInpSetting>(id, name, std::move(labels), initialStep));
    }
}

bool ReadUserInputs(const std::string& path, UserInputList& inputs)
{
    inputs.clear();
    XmlDocument document;
    // An empty path is not loaded at all; like a failed load it is passed on as null, which gives
    // false and an empty list.
    return ReadUserInputs(!path.empty() && document.Load(path) ? &document : nullptr, inputs);
}

bool ReadUserInputs(const XmlDocument* document, UserInputList& inputs)
{
    inputs.clear();
    if (!document)
        return false;
    // A document without a USERINPUTS section still returns true with an empty list, so false
    // means that there was no document to read.
    ReadUserInputs(*document, inputs);
    return true;
}

void WriteUserInputs(const UserInputList& inputs, XmlDocument& document, XmlNode section)
{
    // Validity is tested before the INPUT element is appended, so a skipped input leaves no empty
    // element behind.
    for (const auto& input : inputs)
        if (input->IsValid())
            input->SaveToXml(document, section.AppendElement("INPUT"));
}
