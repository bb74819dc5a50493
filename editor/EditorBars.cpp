/*
 * Hands CMainFrame two callbacks that construct the editor's bars, one for the online user-input
 * bar and one that picks a bar class by slot. Registering builds no bar; each callback makes a new
 * one when it is called. The physical-inputs bar depends on the data-types bar and reaches it
 * through the frame, not through a stored pointer.
 */
#include "editor/EditorBars.h"

#include "editor/AnalysisConfigBar.h"
#include "editor/AlertConfigBar.h"
#include "editor/DataTypeBoxBar.h"
#include "editor/DefaultPolyBar.h"
#include "editor/InputBoxBar.h"
#include "editor/UsrInputConfigBar.h"
#include "editor/UsrInputOnlineBar.h"
#include "editor/MeterConfigBar.h"
#include "editor/MeterDisplayBar.h"
#include "editor/SplitNightConfig.h"
#include "shell/MainFrame.h"

void InstallEditorBars()
{
    CMainFrame::SetUserInputsFactory([](CMainFrame& frame) -> QDockWidget*
                                     { return new CUsrInputOnlineBar(frame.GetDocument(), &frame); });
    // The bar kind is ignored: the slot alone decides the class.
    CMainFrame::SetBarFactory(
        [](CMainFrame& frame, BarSlot slot, int controlId, const std::string& caption, BarKind,
           QSize size) -> CDockingBar*
        {
            switch (slot)
            {
            case BarSlot::DataTypes:
                return new CDataTypeBoxBar(controlId, caption, size);
            case BarSlot::PhysicalInputs:
                // The data-types bar is made after this one: its text is looked up when asked for.
                return new CInputBoxBar(
                    controlId, caption, size,
                    [&frame]
                    {
                        // The cast gives null while the slot is empty or holds another class, and
                        // the text is then empty. The lambda holds the frame by reference, so it
                        // must not be called once the frame is gone.
                        auto* dataTypes = dynamic_cast<CDataTypeBoxBar*>(frame.Bar(BarSlot::DataTypes));
                        return dataTypes ? dataTypes->GetDataTypesText() : std::string();
                    },
                    &frame);
            case BarSlot::UserInputs:
                return new CUsrInputConfigBar(controlId, caption, size, &frame);
            case BarSlot::AnalysisSettings:
                return new CAnalysisConfigBar(controlId, caption, size);
            case BarSlot::Defaults:
                return new CDefaultPolyBar(controlId, caption, size);
            case BarSlot::DecisionAssist:
                return new CSplitNightConfig(controlId, caption, size);
            case BarSlot::Alerts:
                return new CAlertConfigBar(controlId, caption, size);
            case BarSlot::MeterConfig:
                // The program's classes, where the meter lists it publishes are made.
                return new CMeterConfigBar(controlId, caption, size, frame.GetClassRegistry());
            case BarSlot::MeterDisplay:
                return new CMeterDisplayBar(controlId, caption, size);
            // A slot without an editor bar yields null, so a new BarSlot needs a case above to get
            // a bar.
            default:
                return nullptr;
            }
        });
}
