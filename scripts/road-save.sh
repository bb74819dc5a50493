#!/usr/bin/env bash
# Open, save unchanged, edit one input name, save: what the file holds after each step.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/road-common.sh"
road_run "$@" <<'TEXT'
Steps:
1. File > Save As, save the configuration as "Adult" (configuration only). Close the window.
2. Run this script again with the same data folder:
     TOLVANE_HOME=<the folder above> scripts/road-save.sh <folder>/common/config/Adult.xml
   (find it with: find "$TOLVANE_HOME" -name Adult.xml).
   Copy the file aside, then File > Save As "Adult" again and answer Yes: `cmp` shows no difference.
3. On "Physical Inputs" rename the first input to "Frontal"; File > Save is now enabled; save.
   `diff` against the copy shows that one NAME element changed and nothing else.
TEXT
