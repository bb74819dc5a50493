#pragma once

// Makes the main frame build the observation chart's two bars (the template editor page and the live
// chart) in their slots, after whatever factory was installed before, and gives the frame its "Manage
// Observation Charts" command.
void InstallObsChartBars();
