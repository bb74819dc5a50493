#!/usr/bin/env bash
# A new configuration for the home sleep-test recorder: edit, save, close, reopen.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/road-common.sh"
road_run "$@" <<'TEXT'
Steps:
1. New Configuration; pick "Tolvane simulated home sleep-test recorder"; OK.
2. On "Data Types" add a data type (right-click) and choose another rate.
3. On "Physical Inputs" rename the first input to "Nasal flow" and choose another rate and range for it.
4. On "User Inputs" insert a user input (right-click) named "Mask pressure"; select it and set its upper
   limit to 20 and its unit to "cmH2O".
5. On "Alerts" insert an alert (right-click), choose the input "SpO2" and type the text "Desaturation".
6. On "Defaults" choose the other scoring mode.
7. File > Save As: save the configuration as "Home". Close the window.
8. Start this script again with the same TOLVANE_HOME (printed above) and open "Home" with
   Open Configuration: every value of steps 2 to 6 is as saved; File > Save is greyed.
TEXT
