#!/usr/bin/env bash
# Open, a data-type edit, a scoring change and New: every bar follows each, as a person sees them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/road-common.sh"
road_run "$@" <<'TEXT'
Steps:
1. File > Save As, save the configuration as "Adult"; then Open Configuration and open "Adult".
   Look for: "Data Types", "Physical Inputs", "Defaults" and "Analysis Settings" all show the file.
2. On "Data Types" add a data type (right-click) and choose another rate for it.
   Look for: the data type is offered in the "Data Type" column of "Physical Inputs"; the storage
   rates on "Defaults" follow; File > Save is enabled.
3. On "Defaults" choose the other scoring mode.
   Look for: "Analysis Settings" shows the parameters of the new mode at once.
4. New Configuration (answer No to saving); pick the amplifier.
   Look for: every page is emptied of the file: no data types, the device's own inputs, no alerts.
The automated test (RoadTest.OpenNewDataTypeEditsAndScoringChangesReachEveryBarInRegistrationOrder)
checks the order in which the bars hear each of these.
TEXT
