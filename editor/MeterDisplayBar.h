#pragma once

#include "foundation/NumberFormat.h"
#include "recording/DataFrame.h"
#include "shell/DockingBar.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CChannelInfo;
class CMeterControl;
class CRecordingConfig;
class IQvMeterBar;

// One meter of the meter bar: what it shows and where its values come from.
class CMeterHelper
{
public:
    enum DisplayKind
    {
        kNone = -1,
        kPlain = 0,
        kValue = 1,
        kStep = 2
    };
    enum SourceKind
    {
        kFrame = 0,
        kAsync = 1,
        kDiscrete = 2
    };

    CMeterHelper(std::string name, std::string unit, std::int32_t type, std::int32_t channelId, bool userInput);

    // Takes where the meter's values come from: the asynchronous or discrete values of a channel that its
    // descriptor in the configuration makes one, else the channel's words where `frames`, the layout of the
    // data frames, puts them. A channel the frames do not carry keeps frame slot 0, the sequence number,
    // which no meter shows.
    void Bind(const CChannelInfo* descriptor, const CRecordingConfig* frames);
    // Unchanged when both limits are -1; otherwise raised to the lower one, then lowered to the upper.
    float ClampValue(float value) const;
    // The text a value shows: a number with the unit (linear), or the step label (stepped).
    std::string ValueText(double value, const NumberLocale& locale) const;

    std::int32_t m_handle = -1;
    std::string m_name;
    std::string m_unit;
    std::int32_t m_displayKind = kNone;
    std::int32_t m_type = 0;
    std::vector<std::string> m_stepLabels;
    std::int32_t m_frameSlot = 0;
    std::int32_t m_channelId = 0;
    float m_lower = -1;
    float m_upper = -1;
    std::int32_t m_sourceKind = kFrame;
};

// The number text of a value meter: 0 as "0 unit"; otherwise 0 decimals from 100 up, 1 from 10, 2 from 1,
// 3 below, in the user's number format, a blank and the unit.
std::string MeterNumberText(double value, const std::string& unit, const NumberLocale& locale);

// The bar under the trace display that shows the current trace layout's meters on the meter control.
class CMeterDisplayBar : public CDockingBar
{
public:
    CMeterDisplayBar(int controlId, const std::string& caption, QSize initialSize);
    ~CMeterDisplayBar() override;

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override;

    void SetNumberLocale(const NumberLocale& locale) { m_locale = locale; }

    // Builds the meters of a meter-list object's names (after removing the old ones).
    void BuildMeters(IQvMeterBar* meterBar);
    void RemoveAllMeters();
    void ApplyMeterFont();

    const std::vector<std::unique_ptr<CMeterHelper>>& Meters() const { return m_meters; }
    CMeterControl* Control() const { return m_control; }
    bool IsFontApplied() const { return m_bFontApplied; }

protected:
    bool OnCreate() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // F1: the Meters page, which tells of the bar as well.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void AddMeter(const std::string& name);
    // The descriptor of a channel in the document's configuration, or null.
    const CChannelInfo* FindDescriptor(std::int32_t channelId) const;
    // Binds every meter to the configuration and to the frames of that layout (null: none yet).
    void BindMeters(const SFrameLayout* frames);
    void ShowFrameValues();
    void ShowLastValue(std::int32_t channelId, bool discrete);
    void DockAt(Qt::DockWidgetArea area);

    CNyxarDoc* m_pDocument = nullptr;
    CMeterControl* m_control = nullptr;
    std::vector<std::unique_ptr<CMeterHelper>> m_meters;
    std::uint32_t m_nFrameLayout = 0; // the frame layout the meters are bound to; 0: none
    NumberLocale m_locale = SystemNumberLocale();
    bool m_bFontApplied = false;
};
