#!/usr/bin/env bash
# A new configuration for the home sleep-test recorder: edit, save, close, reopen.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/road-common.sh"
road_run "$@" <<'TEXT'
Steps:
1. New Configuration; pick "Tolvane simulated home sleep-test recorder"; OK.
2. On "Data Types" add a data type (right-click) and choose another rate; on "Physical Inputs" rename
   the first input to "Nasal flow".
3. File > Save As: save the configuration as "Home". Close the window.
4. Start this script again with the same TOLVANE_HOME (printed above) and open "Home" with
   Open Configuration: the data type, its rate and the input name are as saved; File > Save is greyed.
TEXT
