/*
 * Separates the view from the trace control: the view calls IViewDisplay, and CViewDisplay passes
 * those calls to CQvMultiPolyCtrl. Traces are added to a pane at a position and afterwards
 * addressed by the int handle the add call returned, while panes are addressed by index
 * throughout. Data then arrives by handle, and the current time is set for the display as a whole.
 * CViewDisplay holds no data, so all state is in the control.
 */
#pragma once

#include "traces/QvMultiPolyCtrl.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;
struct SDragInfo;

// What the view asks of its trace display. The program's display is CViewDisplay; tests put a recorder
// in its place to see the view's calls.
class IViewDisplay
{
public:
    // Allows deletion through the interface. A display with a Qt parent is also deleted by that
    // parent, after which an IViewDisplay pointer to it dangles.
    virtual ~IViewDisplay() = default;

    // The interface is not a QWidget itself, so layout, parenting and showing go through this
    // pointer.
    virtual QWidget* Widget() = 0;
    virtual void RemoveAllTraces() = 0;
    virtual void ClearData() = 0;

    // The result is the handle that the update, data and remove calls take. Position is a place
    // within the pane, not a handle; MoveTrace and HitTestTrace work with pane and position
    // instead.
    virtual int AddBlankTrace(int pane, int position, float weight) = 0;
    virtual int AddStepTrace(int pane, int position, int sampleRate, const QString& name, int steps,
                             const QStringList& labels, ColourRef colour, float weight, bool showGrid,
                             const QString& inputName, bool sweeping) = 0;
    // upper comes before lower, and both are plain floats, so a swapped pair still compiles.
    virtual int AddLinearTrace(int pane, int position, int sampleRate, const QString& name,
                               const QString& unit, ColourRef colour, ColourRef secondColour, float upper,
                               float lower, bool clip, float weight, float zoom, float gridValue,
                               bool showNumericValues, const QString& inputName, bool sweeping) = 0;
    // The order differs from AddLinearTrace: gridValue is a double here and follows sweeping,
    // where the linear call has a float right after zoom. Bools and numbers convert silently, so
    // check each argument's place when changing a call.
    virtual int AddACTrace(int pane, int position, int sampleRate, const QString& name,
                           const QString& secondLine, ColourRef colour, ColourRef secondColour,
                           float sensitivity, bool clip, float weight, float zoom, const QString& inputName,
                           bool sweeping, double gridValue, int offsetWindow) = 0;
    // The update calls carry no sample rate, input name or sweeping flag, and this one no steps or
    // labels either. Changing those through this interface takes RemoveTrace and a new add call.
    virtual void UpdateStepTrace(int handle, const QString& name, ColourRef colour, float weight,
                                 bool showGrid) = 0;
    virtual void UpdateLinearTrace(int handle, const QString& name, const QString& unit, ColourRef colour,
                                   ColourRef secondColour, float upper, float lower, bool clip, float weight,
                                   float zoom, float gridValue, bool showNumericValues) = 0;
    virtual void UpdateACTrace(int handle, const QString& name, const QString& secondLine, ColourRef colour,
                               ColourRef secondColour, float sensitivity, bool clip, float weight, float zoom,
                               double gridValue, int offsetWindow) = 0;
    virtual void RemoveTrace(int handle) = 0;
    // Each update call is made for one kind of trace, and a handle does not show which kind it
    // stands for.
    virtual int GetTraceType(int handle) const = 0;
    virtual void MoveTrace(int pane, int from, int to) = 0;
    virtual bool GetTraceMinMax(int handle, double seconds, float* min, float* max) = 0;
    virtual double GetTraceLastValue(int handle) const = 0;
    // Only the height y is given, so the sideways place of the mouse plays no part. Pane and
    // position come back through the pointers.
    virtual int HitTestTrace(int y, int* pane, int* position) const = 0;
    // The height every trace needs to be readable; 0 when the display takes any height.
    virtual int GetNeededHeight(int /*traceHeight*/) const { return 0; }
    // Where the pane lies in the display; empty when the display has no such pane.
    virtual QRect GetPaneRect(int /*pane*/) const { return {}; }

    // The block is a bare pointer with a count, so the array must stay valid for the whole call.
    virtual void AddSamples(int handle, const float* data, int count, int startTime) = 0;
    virtual void AddDiscreteSamples(int handle, const double* pairs, int count) = 0;
    virtual void SetCurrentTime(int time) = 0;
    // Brackets a frame's time step and blocks so that the display may draw what they change once.
    virtual void DeferStripDrawing(bool defer) {}
    // Gives the scale of the whole-number times: at 100 units per second, a current time of 250
    // means 2.5 seconds. Pane timebases and minor grid steps are given in seconds instead.
    virtual void SetTimeUnitRate(int unitsPerSecond) = 0;
    virtual void AdjustOffsets(int mode) = 0;
    // This flips the state and there is no call that sets it, so code that wants a certain state
    // must ask IsFrozen first.
    virtual void ToggleFreeze() = 0;
    virtual bool IsFrozen() const = 0;
    // True locks drawing of the display and false unlocks it, the same meaning HINT_VIEW_FLAG
    // gives to 1 and 0.
    virtual void LockUpdate(bool lock) = 0;

    virtual void SetPaneTimebase(int pane, int seconds) = 0;
    virtual int GetPaneTimebase(int pane) const = 0;
    virtual void SetPaneBackColour(int pane, ColourRef colour) = 0;
    virtual ColourRef GetPaneBackColour(int pane) const = 0;
    virtual void ShowPaneGrid(int pane, bool on) = 0;
    virtual void SetPaneGridColour(int pane, ColourRef colour) = 0;
    virtual void SetPaneCursorColour(int pane, ColourRef colour) = 0;
    virtual void SetPaneMinorGrid(int pane, double seconds) = 0;
    // Counted in minor steps, not seconds: with minor lines every 0.2 seconds and 5 minors per
    // major, major lines are 1 second apart. Changing the minor step therefore moves the major
    // lines too.
    virtual void SetPaneMajorGrid(int pane, int minorsPerMajor) = 0;
    // Pane heights are float weights, unlike SetLabelWidth, which takes whole pixels.
    virtual void SetPaneHeight(int pane, float weight) = 0;
    virtual float GetPaneHeight(int pane) const = 0;
    // The pointer comes without a length, so the caller has to know how many traces the pane
    // holds.
    virtual const float* GetPaneTraceHeights(int pane) = 0;
    // The text is passed by pointer, unlike the other strings here, so null can be told apart from
    // an empty string.
    virtual void SetPaneText(int pane, int field, const QString* text, ColourRef colour, bool clickable) = 0;
    virtual void GetLastTextClick(QPoint* point, int* pane, int* field) const = 0;
    // The program's pane bars change index when an earlier pane is removed, so take a pane index
    // anew after this call instead of keeping the old one.
    virtual void RemovePane(int pane) = 0;
    // There are two answers: the return value, and through `created` whether this call made the
    // pane.
    virtual bool EnsurePane(int pane, bool* created) = 0;
    virtual void SetLabelWidth(int pixels) = 0;
    virtual void SetGridByDivisions(int on) = 0;
    virtual void CancelDrag() = 0;
    virtual void Invalidate() = 0;
};

// The program's trace display as the view uses it.
class CViewDisplay final : public CQvMultiPolyCtrl, public IViewDisplay
{
public:
    using Base = CQvMultiPolyCtrl;

    // The display is built without a parent being named here; its user places it through this
    // pointer.
    QWidget* Widget() override { return this; }
    // The control does not derive from IViewDisplay, so its methods do not implement the interface
    // by having the same names; each needs a forwarder. The Base:: prefix is essential: without it
    // the call would find this override again and recurse without end.
    void RemoveAllTraces() override { Base::RemoveAllTraces(); }
    void ClearData() override { Base::ClearData(); }
    int AddBlankTrace(int pane, int position, float weight) override
    {
        return Base::AddBlankTrace(pane, position, weight);
    }
    int AddStepTrace(int pane, int position, int sampleRate, const QString& name, int steps,
                     const QStringList& labels, ColourRef colour, float weight, bool showGrid,
                     const QString& inputName, bool sweeping) override
    {
        return Base::AddStepTrace(pane, position, sampleRate, name, steps, labels, colour, weight, showGrid,
                                  inputName, sweeping);
    }
    int AddLinearTrace(int pane, int position, int sampleRate, const QString& name, const QString& unit,
                       ColourRef colour, ColourRef secondColour, float upper, float lower, bool clip,
                       float weight, float zoom, float gridValue, bool showNumericValues,
                       const QString& inputName, bool sweeping) override
    {
        // Arguments go on by place, and neighbours of like type would swap unnoticed, so the order
        // must match the control's declaration.
        return Base::AddLinearTrace(pane, position, sampleRate, name, unit, colour, secondColour, upper,
                                    lower, clip, weight, zoom, gridValue, showNumericValues, inputName,
                                    sweeping);
    }
    int AddACTrace(int pane, int position, int sampleRate, const QString& name, const QString& secondLine,
                   ColourRef colour, ColourRef secondColour, float sensitivity, bool clip, float weight,
                   float zoom, const QString& inputName, bool sweeping, double gridValue,
                   int offsetWindow) override
    {
        return Base::AddACTrace(pane, position, sampleRate, name, secondLine, colour, secondColour,
                                sensitivity, clip, weight, zoom, inputName, sweeping, gridValue,
                                offsetWindow);
    }
    void UpdateStepTrace(int handle, const QString& name, ColourRef colour, float weight,
                         bool showGrid) override
    {
        Base::UpdateStepTrace(handle, name, colour, weight, showGrid);
    }
    void UpdateLinearTrace(int handle, const QString& name, const QString& unit, ColourRef colour,
                           ColourRef secondColour, float upper, float lower, bool clip, float weight,
                           float zoom, float gridValue, bool showNumericValues) override
    {
        Base::UpdateLinearTrace(handle, name, unit, colour, secondColour, upper, lower, clip, weight, zoom,
                                gridValue, showNumericValues);
    }
    void UpdateACTrace(int handle, const QString& name, const QString& secondLine, ColourRef colour,
                       ColourRef secondColour, float sensitivity, bool clip, float weight, float zoom,
                       double gridValue, int offsetWindow) override
    {
        Base::UpdateACTrace(handle, name, secondLine, colour, secondColour, sensitivity, clip, weight, zoom,
                            gridValue, offsetWindow);
    }
    void RemoveTrace(int handle) override { Base::RemoveTrace(handle); }
    int GetTraceType(int handle) const override { return Base::GetTraceType(handle); }
    void MoveTrace(int pane, int from, int to) override { Base::MoveTrace(pane, from, to); }
    bool GetTraceMinMax(int handle, double seconds, float* min, float* max) override
    {
        return Base::GetTraceMinMax(handle, seconds, min, max);
    }
    double GetTraceLastValue(int handle) const override { return Base::GetTraceLastValue(handle); }
    // GetNeededHeight, GetPaneRect and DeferStripDrawing have default bodies in the interface.
    // Dropping one of these three overrides still compiles, and the view would then get 0, an
    // empty rectangle or no effect. Dropping any other one leaves the class abstract and is caught
    // at compile time.
    int GetNeededHeight(int traceHeight) const override { return Base::GetNeededHeight(traceHeight); }
    QRect GetPaneRect(int pane) const override
    {
        // Null for a pane the control does not have; the empty rectangle then matches the
        // interface's default, so callers need one test only.
        const CMultiPolyPane* shown = Base::GetPane(pane);
        if (!shown)
            return {};
        const TraceRect& rect = shown->GetRect();
        // QRect's two-point constructor counts both corners as inside, while right and bottom are
        // taken here as one past the edge. With left 10 and right 110 the last column is 109 and
        // the width 100; without the -1 it would be 101. Equal left and right give width 0.
        return QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
    }
    int HitTestTrace(int y, int* pane, int* position) const override
    {
        return Base::HitTestTrace(y, pane, position);
    }
    void AddSamples(int handle, const float* data, int count, int startTime) override
    {
        Base::AddSamples(handle, data, count, startTime);
    }
    void AddDiscreteSamples(int handle, const double* pairs, int count) override
    {
        Base::AddDiscreteSamples(handle, pairs, count);
    }
    void SetCurrentTime(int time) override { Base::SetCurrentTime(time); }
    // Handed on so that the control itself sees both ends of the bracket around a frame.
    void DeferStripDrawing(bool defer) override { Base::DeferStripDrawing(defer); }
    void SetTimeUnitRate(int unitsPerSecond) override { Base::SetTimeUnitRate(unitsPerSecond); }
    void AdjustOffsets(int mode) override { Base::AdjustOffsets(mode); }
    void ToggleFreeze() override { Base::ToggleFreeze(); }
    bool IsFrozen() const override { return Base::IsFrozen(); }
    void LockUpdate(bool lock) override { Base::LockUpdate(lock); }
    void SetPaneTimebase(int pane, int seconds) override { Base::SetPaneTimebase(pane, seconds); }
    int GetPaneTimebase(int pane) const override { return Base::GetPaneTimebase(pane); }
    void SetPaneBackColour(int pane, ColourRef colour) override { Base::SetPaneBackColour(pane, colour); }
    ColourRef GetPaneBackColour(int pane) const override { return Base::GetPaneBackColour(pane); }
    void ShowPaneGrid(int pane, bool on) override { Base::ShowPaneGrid(pane, on); }
    void SetPaneGridColour(int pane, ColourRef colour) override { Base::SetPaneGridColour(pane, colour); }
    void SetPaneCursorColour(int pane, ColourRef colour) override { Base::SetPaneCursorColour(pane, colour); }
    void SetPaneMinorGrid(int pane, double seconds) override { Base::SetPaneMinorGrid(pane, seconds); }
    void SetPaneMajorGrid(int pane, int minorsPerMajor) override
    {
        Base::SetPaneMajorGrid(pane, minorsPerMajor);
    }
    void SetPaneHeight(int pane, float weight) override { Base::SetPaneHeight(pane, weight); }
    float GetPaneHeight(int pane) const override { return Base::GetPaneHeight(pane); }
    const float* GetPaneTraceHeights(int pane) override { return Base::GetPaneTraceHeights(pane); }
    void SetPaneText(int pane, int field, const QString* text, ColourRef colour, bool clickable) override
    {
        Base::SetPaneText(pane, field, text, colour, clickable);
    }
    // The caller's pointers go straight to the control, which writes the answers into the caller's
    // variables.
    void GetLastTextClick(QPoint* point, int* pane, int* field) const override
    {
        Base::GetLastTextClick(point, pane, field);
    }
    void RemovePane(int pane) override { Base::RemovePane(pane); }
    bool EnsurePane(int pane, bool* created) override { return Base::EnsurePane(pane, created); }
    void SetLabelWidth(int pixels) override { Base::SetLabelWidth(pixels); }
    // Stays an int all the way, so a value other than 0 or 1 reaches the control unchanged.
    void SetGridByDivisions(int on) override { Base::SetGridByDivisions(on); }
    void CancelDrag() override { Base::CancelDrag(); }
    // QWidget::update only schedules a paint. Several calls before the event loop runs are merged
    // into one, and nothing has been redrawn yet when this returns.
    void Invalidate() override { update(); }
};
