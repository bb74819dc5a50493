#pragma once

#include "traces/PolyTraceRecord.h"

#include <string>
#include <string_view>

class IQvTrace;

// One trace row of a trace layout: the shared row settings plus its label, the limits of the
// zoom-to-range rule, the offset and numeric switches, and the grid read as divisions or spacing as the
// application's preference says. Copies itself to and from a montage Trace.
class CPolyTraceCommonInfo : public CPolyTraceRecord
{
public:
    explicit CPolyTraceCommonInfo(CChannelList* channelList);
    // Reads a whole row from the Trace; a failed call (other than the sign and offset reads) raises
    // ComError. A row whose input the channel list lacks keeps its reference, sign and range as read.
    CPolyTraceCommonInfo(bool gridByDivisions, IQvTrace* trace, CChannelList* channelList);
    CPolyTraceCommonInfo(const CPolyTraceCommonInfo&) = default;
    CPolyTraceCommonInfo& operator=(const CPolyTraceCommonInfo&) = default;

    const std::string& GetLabel() const { return m_label; }
    void SetLabel(std::string_view label) { m_label = label; }
    // The label, or input, sign and reference when there is none.
    std::string GetDisplayName() const;

    // Type 0 only; without a channel list the switch goes off.
    void SetOffset(bool on);
    bool GetOffset() const { return m_offset; }
    void SetNumeric(bool on);
    bool GetNumeric() const { return m_numeric; }
    double GetUpperLimit() const { return m_upperLimit; }
    double GetLowerLimit() const { return m_lowerLimit; }

    // The zoom-to-range rule: an AC row takes the zoom, a linear row (type 1) a new range around
    // `centre` whose span is the old one scaled by 2 / (zoom + 1), on a rounded step.
    void ApplyZoom(double zoom, double centre);
    // A rescale made on the trace display: a wheel turn or an arrow key multiplies an AC row's zoom by
    // `factor` and narrows or widens a linear row's range around `centre` (the trace's last value) by the
    // zoom-to-range rule; automatic scaling gives an AC row its zoom outright. False when nothing changed.
    bool ScaleBy(double factor, double centre);
    bool TakeAutomaticZoom(double zoom);

    // Writes the whole row. Every call is tested: a refused one raises ComError, leaving what was written.
    void SaveToTrace(bool gridByDivisions, IQvTrace* trace) const;
    // As SaveToTrace with another input name and without the label.
    void SaveToTraceAs(std::string_view inputName, bool gridByDivisions, IQvTrace* trace) const;
    // Takes the Trace's display settings, keeping input, label and numeric switch.
    void LoadFromTrace(bool gridByDivisions, IQvTrace* trace);

protected:
    void OnSteppedInput() override;

private:
    double ReadGrid(IQvTrace* trace, bool gridByDivisions) const;
    void Write(IQvTrace* trace, const std::string& inputName, bool withLabel, bool gridByDivisions,
               bool spacingFirst) const;

    std::string m_label;
    double m_upperLimit = 0.0;
    double m_lowerLimit = 0.0;
    bool m_offset = false;
    bool m_numeric = false;
};
