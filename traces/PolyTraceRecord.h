#pragma once

#include "foundation/NumberFormat.h"

#include <string>
#include <string_view>
#include <vector>

class CChannelList;
class IQvTrace;

// Where the two forms of the trace-row record differ in how they read channel types and number texts.
struct STraceRecordRules
{
    bool m_type3IsAc = false;     // type 3 shows and edits like type 0
    bool m_type4IsLinear = false; // type 4 like type 1
    // A reference candidate needs the input's range as well as its sample rate.
    bool m_candidatesMatchRange = false;
    // Auto-scale applies to every resolved input (else to type 0 only).
    bool m_autoScaleAnyType = false;
    // Polarity is shown and chosen whatever the type (else for AC types only).
    bool m_polarityAnyType = false;
    // A stepped row's grid reads "On"/"Off" and its filters "N/A".
    bool m_steppedGridAndFilters = false;
    // A linear row needs lower below upper (else only upper different from lower).
    bool m_linearLowerBelowUpper = false;
    // Taking the range from the channel also resets the zoom to 1.0.
    bool m_zoomResetOnRangeTake = false;
    // An input of any type but 0 (or none) clears the filters and notch.
    bool m_filtersOnlyForType0 = false;
    // Texts follow the user's locale (else C conventions, "." as the decimal point).
    bool m_localeNumbers = false;
};

// The settings of one trace row that both record forms share: the input and reference channels resolved
// against a channel list, the sign, size, zoom, range, filters, grid, polarity and switches, their cell
// texts and setters, and the validity rules.
class CPolyTraceRecord
{
public:
    virtual ~CPolyTraceRecord() = default;

    // Resolution against the channel list; names compare exactly.
    void SetChannelList(CChannelList* channelList);
    CChannelList* GetChannelList() const { return m_channelList; }
    // Looks both names up again; true when either index changed.
    bool ResolveIndices();
    // True when a reference that no longer fits the new input was dropped.
    bool SetInputName(std::string_view name);
    bool SetInputIndex(int index);
    // True, changing nothing, when no channel has the id; the reference is dropped otherwise.
    bool SetInputById(int channelId);
    void SetReferenceName(std::string_view name);
    void SetReferenceById(int channelId);
    // The channel called `previous` now bears `name`: an input or reference of that name takes the new
    // one, the row keeping the channel and every setting. True when either changed.
    bool RenameChannel(std::string_view previous, std::string_view name);
    bool IsReferenceCompatible(int index) const;
    // The channel-list type of the input, -1 without a resolved input.
    int GetChannelType() const;
    // Whether a channel type is drawn as an AC trace, or as a linear one, under this record's rules.
    bool IsAcType(int type) const { return type == 0 || (m_rules->m_type3IsAc && type == 3); }
    bool IsLinearType(int type) const { return type == 1 || (m_rules->m_type4IsLinear && type == 4); }
    int GetInputSampleRate() const;
    std::string GetInputDataTypeName() const;
    void TakeRangeFromChannel();

    const std::string& GetInputName() const { return m_inputName; }
    const std::string& GetReferenceName() const { return m_referenceName; }
    int GetInputIndex() const { return m_inputIndex; }
    int GetReferenceIndex() const { return m_referenceIndex; }
    int GetReferencePosition() const { return m_referencePosition; }
    const std::vector<int>& GetReferenceCandidates() const { return m_referenceCandidates; }

    // The Ref column's choices: 0 for no reference, then the candidates.
    int GetReferenceChoiceCount() const { return static_cast<int>(m_referenceCandidates.size()) + 1; }
    std::string GetReferenceChoiceText(int choice) const;
    int GetReferenceSelection() const;

    // 0 "+", 1 "-"; other selections change nothing.
    void SetSignSelection(int selection);
    void SetSignText(std::string_view text);
    void SetPolaritySelection(int selection);
    void SetPolarityText(std::string_view text);
    void SetNotch(bool on);
    void SetClip(bool on);
    void SetAutoScale(bool on);

    // Typed texts. A text that is not a number is refused and the value kept; so is a negative filter
    // corner.
    void SetZoomText(std::string_view text, const NumberLocale& locale = SystemNumberLocale());
    void SetSizeText(std::string_view text, const NumberLocale& locale = SystemNumberLocale());
    void SetGridText(std::string_view text, const NumberLocale& locale = SystemNumberLocale());
    void SetUpperText(std::string_view text, const NumberLocale& locale = SystemNumberLocale());
    void SetLowerText(std::string_view text, const NumberLocale& locale = SystemNumberLocale());
    void SetHighPassText(std::string_view text, const NumberLocale& locale = SystemNumberLocale());
    void SetLowPassText(std::string_view text, const NumberLocale& locale = SystemNumberLocale());

    // Cell texts and values.
    std::string GetSignText() const;
    int GetSignSelection() const;
    std::string GetZoomText(const NumberLocale& locale = SystemNumberLocale()) const;
    std::string GetSizeText(const NumberLocale& locale = SystemNumberLocale()) const;
    std::string GetGridText(const NumberLocale& locale = SystemNumberLocale()) const;
    int GetGridValue() const;
    std::string GetPolarityText() const;
    int GetPolaritySelection() const { return m_polarity == -1 ? 1 : 0; }
    std::string GetUpperText(const NumberLocale& locale = SystemNumberLocale()) const;
    std::string GetLowerText(const NumberLocale& locale = SystemNumberLocale()) const;
    std::string GetHighPassText(const NumberLocale& locale = SystemNumberLocale()) const;
    std::string GetLowPassText(const NumberLocale& locale = SystemNumberLocale()) const;

    // Complete enough to be mirrored into a Trace object of its own.
    bool IsValid() const;

    double GetZoom() const { return m_zoom; }
    double GetUpper() const { return m_upper; }
    double GetLower() const { return m_lower; }
    double GetSize() const { return m_size; }
    double GetGrid() const { return m_grid; }
    double GetHighPass() const { return m_highPass; }
    double GetLowPass() const { return m_lowPass; }
    bool GetNotch() const { return m_notch; }
    bool GetClip() const { return m_clip; }
    bool GetAutoScale() const { return m_autoScale; }
    int GetColour() const { return m_colour; }
    int GetPolarity() const { return m_polarity; }
    int GetSign() const { return m_sign; }
    // Not clamped: sizes from the trace display and from Trace objects.
    void SetSize(double size) { m_size = size; }
    void SetColour(int colour) { m_colour = colour; }

protected:
    CPolyTraceRecord(const STraceRecordRules& rules, CChannelList* channelList)
        : m_rules(&rules), m_channelList(channelList)
    {
    }
    CPolyTraceRecord(const CPolyTraceRecord&) = default;
    CPolyTraceRecord& operator=(const CPolyTraceRecord&) = default;

    // The input switched from another channel type to the stepped type.
    virtual void OnSteppedInput() {}

    // A row whose input the channel list lacks keeps every setting it was given, so that a layout opened
    // against another configuration is written back whole.
    bool IsUnresolved() const { return GetChannelType() == -1; }
    bool HasResolvedInput() const;
    // Input, sign and reference, as in "C3-A2".
    std::string GetChannelsText() const;
    // Stores a name read from a layout without resolving it.
    void KeepReferenceName(std::string_view name) { m_referenceName = name; }

    // The steps of the Trace transfer both forms share; a failed call raises ComError.
    // Input (resolved at once) and reference name; an unresolved row keeps the reference unresolved.
    void ReadChannels(IQvTrace* trace);
    // The sign of a row with a reference; a failed read keeps the sign.
    void ReadSign(IQvTrace* trace);
    // Upper and lower, for linear and unresolved rows.
    void ReadRange(IQvTrace* trace);
    void WriteRange(IQvTrace* trace) const;
    // Low-pass, high-pass and notch, for every type but stepped.
    void WriteFilters(IQvTrace* trace) const;
    // Sign, polarity and the reference name when set, for AC and unresolved rows.
    void WriteReference(IQvTrace* trace) const;

    std::string FormatNumber(double value, int decimals, const NumberLocale& locale) const;
    bool ParseNumber(std::string_view text, const NumberLocale& locale, double& value) const;

    std::vector<int> m_referenceCandidates;
    std::string m_inputName;
    std::string m_referenceName;
    int m_inputIndex = -1;
    int m_referenceIndex = -1;
    int m_referencePosition = -1;
    int m_sign = -1;
    double m_size = 1.0;
    double m_zoom = 1.0;
    double m_upper = -1.0;
    double m_lower = -1.0;
    double m_highPass = 0.0;
    double m_lowPass = 0.0;
    bool m_notch = false;
    double m_grid = 0.0;
    int m_polarity = 1;
    bool m_clip = false;
    int m_colour = 0;
    bool m_autoScale = false;

private:
    bool IsInsideList(int index) const;
    int FindName(std::string_view name) const;
    int FindId(int channelId) const;
    void RebuildReferenceCandidates();
    std::string FormatFrequency(double hz, const NumberLocale& locale) const;
    std::string FormatRangeValue(double value, const NumberLocale& locale) const;
    void SetFrequencyText(std::string_view text, const NumberLocale& locale, double& field);

    const STraceRecordRules* m_rules;
    CChannelList* m_channelList;
};
