/*
 * Lets a view be tested without any drawing. The view adds traces and gets handles back, and its
 * calls go as text lines into one shared list, so a test can check the arguments and also the
 * order across different methods. Pane settings the view reads back are kept in maps by pane
 * number, while hit tests, last values and min/max answer from fields the test fills in
 * beforehand. Some setters leave no line in the list, either because they only store a value or
 * because their body is empty.
 */
#pragma once

#include "platform/NumberText.h"
#include "shell/ViewDisplay.h"

#include <QWidget>
#include <map>
#include <string>
#include <vector>

// A trace display that records the view's calls ("AddACTrace 0 1 C3-M2 ...") and keeps just enough state
// to answer the view: pane timebases and colours, trace kinds by handle, and set answers for hit tests,
// last values and min/max. Reals are recorded as "%f" writes them in the C locale, whatever the run's locale.
class FakeViewDisplay final : public IViewDisplay
{
public:
    std::vector<std::string> calls;
    std::map<int, int> timebases;
    std::map<int, ColourRef> backColours;
    std::map<int, int> kinds; // handle -> 0 AC, 1 linear, 2 step, -1 blank
    std::map<int, float> paneHeights;
    // Handles count up from 0 and RemoveAllTraces does not reset the counter, so a handle from
    // before a rebuild never equals one given out after it.
    int nextHandle = 0;
    int hitPane = -1;
    int hitHandle = -1;
    double lastValue = 0;
    bool minMaxFound = true;
    float minValue = 0;
    float maxValue = 0;
    QPoint clickPoint{50, 20};
    int clickPane = -1;
    int clickField = -1;
    bool frozen = false;
    std::vector<float> traceHeights;
    int neededHeight = 0; // 0: the display takes the view's height
    std::map<int, QRect> paneRects;
    QWidget widget;

    void Log(std::string text) { calls.push_back(std::move(text)); }
    static std::string S(const QString& text) { return text.toStdString(); }
    int NewHandle(int kind)
    {
        // The kind is stored under the current number before it moves on: the first trace gets
        // handle 0, the next one 1.
        kinds[nextHandle] = kind;
        return nextHandle++;
    }
    // The calls that start with the prefix.
    std::vector<std::string> Calls(const std::string& prefix) const
    {
        // The comparison is on bare text, so the prefix "AddSamples 1" also keeps the calls for
        // handle 10; a space at the end limits it to handle 1.
        std::vector<std::string> kept;
        for (const std::string& call : calls)
            if (call.starts_with(prefix))
                kept.push_back(call);
        return kept;
    }

    QWidget* Widget() override { return &widget; }
    void RemoveAllTraces() override
    {
        Log("RemoveAllTraces");
        // Only the trace kinds go. Timebases, colours and heights belong to the panes and survive,
        // so a view that rebuilds its traces still reads them back.
        kinds.clear();
    }
    void ClearData() override { Log("ClearData"); }
    int AddBlankTrace(int pane, int position, float weight) override
    {
        Log("AddBlankTrace " + std::to_string(pane) + " " + std::to_string(position) + " " +
            FormatFixed(weight, 6));
        return NewHandle(-1);
    }
    int AddStepTrace(int pane, int position, int, const QString& name, int steps, const QStringList& labels,
                     ColourRef, float, bool showGrid, const QString& inputName, bool) override
    {
        // The labels are joined with commas and the grid flag is written as 1 or 0, giving for
        // example "AddStepTrace 0 1 Stage 3 W,R,N grid=1 C3". The unnamed parameters are not
        // recorded.
        Log("AddStepTrace " + std::to_string(pane) + " " + std::to_string(position) + " " + S(name) + " " +
            std::to_string(steps) + " " + S(labels.join(',')) + " grid=" + std::to_string(showGrid) + " " +
            S(inputName));
        return NewHandle(2);
    }
    int AddLinearTrace(int pane, int position, int, const QString& name, const QString& unit, ColourRef,
                       ColourRef secondColour, float upper, float lower, bool, float, float, float, bool,
                       const QString& inputName, bool) override
    {
        // The limits are cut to whole numbers towards zero: 97.5 is logged as 97 and -0.5 as 0. A
        // test that depends on fractions cannot see them here.
        Log("AddLinearTrace " + std::to_string(pane) + " " + std::to_string(position) + " " + S(name) + " " +
            S(unit) + " " + std::to_string(secondColour) + " " + std::to_string(static_cast<int>(upper)) +
            " " + std::to_string(static_cast<int>(lower)) + " " + S(inputName));
        return NewHandle(1);
    }
    int AddACTrace(int pane, int position, int, const QString& name, const QString& secondLine, ColourRef,
                   ColourRef secondColour, float, bool, float weight, float, const QString& inputName, bool,
                   double, int) override
    {
        Log("AddACTrace " + std::to_string(pane) + " " + std::to_string(position) + " " + S(name) + " " +
            S(secondLine) + " " + std::to_string(secondColour) + " " + FormatFixed(weight, 6) + " " +
            S(inputName));
        return NewHandle(0);
    }
    void UpdateStepTrace(int handle, const QString& name, ColourRef, float, bool) override
    {
        // An update is logged with the handle and the new name only; the handle is not looked up,
        // and the trace keeps its kind.
        Log("UpdateStepTrace " + std::to_string(handle) + " " + S(name));
    }
    void UpdateLinearTrace(int handle, const QString& name, const QString&, ColourRef, ColourRef, float,
                           float, bool, float, float, float, bool) override
    {
        Log("UpdateLinearTrace " + std::to_string(handle) + " " + S(name));
    }
    void UpdateACTrace(int handle, const QString& name, const QString&, ColourRef, ColourRef, float, bool,
                       float, float, double, int) override
    {
        Log("UpdateACTrace " + std::to_string(handle) + " " + S(name));
    }
    void RemoveTrace(int handle) override
    {
        // A handle that is not in use is logged as well, and erasing it changes nothing.
        Log("RemoveTrace " + std::to_string(handle));
        kinds.erase(handle);
    }
    int GetTraceType(int handle) const override
    {
        const auto found = kinds.find(handle);
        // The answer -1 has two meanings: a blank trace, or a handle that was removed or never
        // given out.
        return found == kinds.end() ? -1 : found->second;
    }
    void MoveTrace(int pane, int from, int to) override
    {
        Log("MoveTrace " + std::to_string(pane) + " " + std::to_string(from) + " " + std::to_string(to));
    }
    bool GetTraceMinMax(int handle, double seconds, float* min, float* max) override
    {
        // The seconds are cut to a whole number, so 0.5 is logged as 0. Both limits are written
        // even when minMaxFound is false, so the two pointers must be valid in either case.
        Log("GetTraceMinMax " + std::to_string(handle) + " " + std::to_string(static_cast<int>(seconds)));
        *min = minValue;
        *max = maxValue;
        return minMaxFound;
    }
    double GetTraceLastValue(int) const override { return lastValue; }
    int GetNeededHeight(int) const override { return neededHeight; }
    QRect GetPaneRect(int pane) const override
    {
        const auto found = paneRects.find(pane);
        // A pane without a rectangle set by the test gives a null QRect, of width and height 0.
        return found == paneRects.end() ? QRect() : found->second;
    }
    int HitTestTrace(int, int* pane, int* position) const override
    {
        *pane = hitPane;
        *position = 0;
        return hitHandle;
    }
    void AddSamples(int handle, const float* data, int count, int startTime) override
    {
        // Only the first sample is logged, enough to tell blocks apart, as in "AddSamples 2 20
        // @1000 0.500000". It is read whatever the count says, so data must point to at least one
        // value.
        Log("AddSamples " + std::to_string(handle) + " " + std::to_string(count) + " @" +
            std::to_string(startTime) + " " + FormatFixed(data[0], 6));
    }
    void AddDiscreteSamples(int handle, const double*, int count) override
    {
        // The values are not read; only their number is recorded.
        Log("AddDiscreteSamples " + std::to_string(handle) + " " + std::to_string(count));
    }
    void SetCurrentTime(int time) override { Log("SetCurrentTime " + std::to_string(time)); }
    void SetTimeUnitRate(int) override {}
    void AdjustOffsets(int mode) override { Log("AdjustOffsets " + std::to_string(mode)); }
    void ToggleFreeze() override { frozen = !frozen; }
    bool IsFrozen() const override { return frozen; }
    void LockUpdate(bool lock) override { Log("LockUpdate " + std::to_string(lock)); }
    void SetPaneTimebase(int pane, int seconds) override
    {
        Log("SetPaneTimebase " + std::to_string(pane) + " " + std::to_string(seconds));
        timebases[pane] = seconds;
    }
    int GetPaneTimebase(int pane) const override
    {
        const auto found = timebases.find(pane);
        // A pane whose timebase was never set answers 0.
        return found == timebases.end() ? 0 : found->second;
    }
    void SetPaneBackColour(int pane, ColourRef colour) override
    {
        Log("SetPaneBackColour " + std::to_string(pane) + " " + std::to_string(colour));
        backColours[pane] = colour;
    }
    ColourRef GetPaneBackColour(int pane) const override
    {
        const auto found = backColours.find(pane);
        return found == backColours.end() ? 0xFFFFFF : found->second;
    }
    void ShowPaneGrid(int pane, bool on) override
    {
        Log("ShowPaneGrid " + std::to_string(pane) + " " + std::to_string(on));
    }
    void SetPaneGridColour(int, ColourRef) override {}
    void SetPaneCursorColour(int, ColourRef) override {}
    void SetPaneMinorGrid(int pane, double seconds) override
    {
        Log("SetPaneMinorGrid " + std::to_string(pane) + " " + FormatFixed(seconds, 6));
    }
    void SetPaneMajorGrid(int pane, int minorsPerMajor) override
    {
        Log("SetPaneMajorGrid " + std::to_string(pane) + " " + std::to_string(minorsPerMajor));
    }
    void SetPaneHeight(int pane, float weight) override { paneHeights[pane] = weight; }
    float GetPaneHeight(int pane) const override
    {
        const auto found = paneHeights.find(pane);
        return found == paneHeights.end() ? 0.0f : found->second;
    }
    const float* GetPaneTraceHeights(int) override
    {
        // The pane number is ignored, so all panes share these heights. The pointer leads into the
        // vector and holds only until the test changes it; an empty vector gives null.
        return traceHeights.empty() ? nullptr : traceHeights.data();
    }
    void SetPaneText(int pane, int field, const QString* text, ColourRef colour, bool clickable) override
    {
        // A null text is logged like an empty one, which leaves two spaces in a row: "SetPaneText
        // 1 2  0 1".
        Log("SetPaneText " + std::to_string(pane) + " " + std::to_string(field) + " " +
            (text ? S(*text) : "") + " " + std::to_string(colour) + " " + std::to_string(clickable));
    }
    void GetLastTextClick(QPoint* point, int* pane, int* field) const override
    {
        *point = clickPoint;
        *pane = clickPane;
        *field = clickField;
    }
    // Only logged: the pane's stored timebase, colour and height stay, and a pane added again
    // under this number reads them.
    void RemovePane(int pane) override { Log("RemovePane " + std::to_string(pane)); }
    // Succeeds without writing through the bool pointer, so the caller's flag keeps the value it
    // had.
    bool EnsurePane(int, bool*) override { return true; }
    void SetLabelWidth(int pixels) override { Log("SetLabelWidth " + std::to_string(pixels)); }
    void SetGridByDivisions(int) override {}
    void CancelDrag() override { Log("CancelDrag"); }
    void Invalidate() override {}
};
