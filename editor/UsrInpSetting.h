#pragma once

#include "platform/XmlDom.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CPSGBCGPProp;
class PropertyItem;

// The millisecond tick count the live values are stamped with; tests install their own.
using UserInputTickSource = std::function<std::uint32_t()>;
void SetUserInputTickSource(UserInputTickSource source);
std::uint32_t UserInputTickCount();

// One user input: a value the technician enters by hand during a recording, either a number between two
// limits with a unit or one of 2 to 10 labelled steps.
class CUsrInpSetting
{
public:
    enum Kind : std::int32_t
    {
        kUpperLower = 1,
        kStep = 2,
    };
    static constexpr int kMinSteps = 2;
    static constexpr int kMaxSteps = 10;
    // The channel role of the input, which names its first step labels.
    enum Hint : int
    {
        kHintNone = 0,
        kHintBodyPosition = 1,
        kHintLight = 2,
    };

    // A Step input; an initial step outside the labels becomes 0.
    CUsrInpSetting(std::int32_t id, std::string name, std::vector<std::string> labels,
                   std::int32_t initialStep);
    // An Upper/Lower input.
    CUsrInpSetting(std::int32_t id, std::string name, std::string unit, float upper, float lower,
                   float initialValue);
    // A new input: Upper/Lower, no name, limits 0 and 0.
    explicit CUsrInpSetting(std::int32_t id);

    const std::string& GetName() const { return m_strName; }
    void SetName(const std::string& name) { m_strName = name; }
    std::int32_t GetId() const { return m_nId; }
    std::int32_t GetKind() const { return m_nKind; }
    std::string GetKindText() const;
    // 0 Step, 1 Upper/Lower, -1 otherwise: the row of the grid's type list.
    int GetKindIndex() const;
    // 0 Step, 1 Upper/Lower; any other index changes nothing. Labels, limits and unit are kept.
    void SetKindFromIndex(int index);

    int GetStepCount() const { return static_cast<int>(m_labels.size()); }
    const std::string& GetStepLabel(int index) const { return m_labels.at(static_cast<std::size_t>(index)); }
    const std::vector<std::string>& GetStepLabels() const { return m_labels; }
    std::int32_t GetInitialStep() const { return m_nInitialStep; }
    std::int32_t GetCurrentStep() const { return m_nCurrentStep; }
    const std::string& GetUnit() const { return m_strUnit; }
    float GetUpper() const { return m_fUpper; }
    float GetLower() const { return m_fLower; }
    float GetInitialValue() const { return m_fInitialValue; }

    // Whether the definition may be written: a name, and 2 to 10 non-empty labels with the initial step
    // among them, or a lower limit strictly below the upper one.
    bool IsValid() const;
    // An upper-lower input whose initial value lies below its lower limit or above its upper one.
    bool IsInitialValueOutsideLimits() const;

    // The live value: a step label, or the number in the user's format with 2 decimals, a blank and the unit.
    std::string GetValueText() const;
    // Takes a label, or a number followed by anything after a blank ("12.5 mmHg"), held within the
    // limits. True when the value changed; text that is not a number changes nothing. `held`, when given,
    // tells whether the number lay outside the limits, so that the limit was taken in its place.
    bool SetValueFromText(const std::string& text, bool* held = nullptr);
    void SetValue(float value);
    float GetValue() const;
    // True, restarting the interval, when more than 4 s passed since the last change or report.
    bool IsReportDue();

    // Reads a label count (text that is not a number reads as 0), held to 2..10; new labels are named
    // "Step N Label". An initial step beyond the labels that are left moves to the last one.
    void SetStepCount(const std::string& text);

    // The property rows of the definition.
    int GetPropertyCount() const;
    // Null for a row outside the rows. The item's data word is row + (id << 16).
    CPSGBCGPProp* CreateProperty(int row, int hint) const;
    bool OwnsProperty(std::uintptr_t data) const;
    // Applies an edited row; true when the rows must be built again. A number that cannot be read is
    // refused: the value stays, and true asks for the rows again so that the row shows it.
    bool ApplyProperty(const PropertyItem& item);

    // Fills one INPUT element; only Step and Upper/Lower inputs are written.
    void SaveToXml(XmlDocument& document, XmlNode input) const;

private:
    std::string m_strName;
    std::int32_t m_nId = -1;
    std::int32_t m_nKind = kUpperLower;
    std::vector<std::string> m_labels;
    std::int32_t m_nInitialStep = 0;
    std::int32_t m_nCurrentStep = 0;
    std::string m_strUnit;
    float m_fUpper = 0;
    float m_fLower = 0;
    float m_fInitialValue = 0;
    float m_fCurrentValue = 0;
    std::uint32_t m_nChangeTick = 0;
};

using UserInputList = std::vector<std::unique_ptr<CUsrInpSetting>>;

// Reads ./TOLVANE/USERINPUTS of a configuration file. False, with an empty list, when the file does not
// load; a file without the section gives true and an empty list. Inputs without an id or of another
// kind are skipped; the others are taken as they stand.
bool ReadUserInputs(const std::string& path, UserInputList& inputs);
// The same from a parsed file; null stands for a file that could not be read.
bool ReadUserInputs(const XmlDocument* document, UserInputList& inputs);
// The same from a loaded document.
void ReadUserInputs(const XmlDocument& document, UserInputList& inputs);
// Appends one INPUT per valid definition, in list order.
void WriteUserInputs(const UserInputList& inputs, XmlDocument& document, XmlNode section);
