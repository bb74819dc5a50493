/*
 * Puts a new bar factory in front of the installed one: two slots get the chart bars, and other
 * slots go to the earlier factory, or give null when there was none.
 */
#include "obscharts/ObsChartBars.h"

#include "obscharts/ManageObsChartDlg.h"
#include "obscharts/ObsChartBar.h"
#include "obscharts/ObsChartConfigBar.h"
#include "res/CommandIds.h"
#include "shell/MainFrame.h"

void InstallObsChartBars()
{
    // Copied before the replacement, so that the lambda reaches the earlier factory and not
    // itself.
    CMainFrame::BarFactory previous = CMainFrame::GetBarFactory();
    CMainFrame::SetBarFactory(
        [previous](CMainFrame& frame, BarSlot slot, int controlId, const std::string& caption, BarKind kind,
                   QSize size) -> CDockingBar*
        {
            switch (slot)
            {
            case BarSlot::ObsChartConfig:
                // The handler holds the frame by reference, so it must not outlive it.
                frame.SetCommandHandler(ID_MANAGE_OBS_CHARTS, [&frame] { OnManageObsCharts(frame); });
                return new CObsChartConfigBar(controlId, caption);
            case BarSlot::ObsChart:
                return new CObsChartBar(controlId, caption, size);
            default:
                return previous ? previous(frame, slot, controlId, caption, kind, size) : nullptr;
            }
        });
}
