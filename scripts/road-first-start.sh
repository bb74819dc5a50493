#!/usr/bin/env bash
# First start on an empty data folder, against a visible window.
set -euo pipefail
TOLVANE_HOME="$(mktemp -d /tmp/tolvane-road.XXXXXX)"
source "$(dirname "${BASH_SOURCE[0]}")/road-common.sh"
road_run "$@" <<'TEXT'
Look for:
- no message box; the main window opens with the "Recording Configuration" group showing;
- the title names the amplifier ("Tolvane simulated sleep-study amplifier - Tolvane") until the device
  reports itself configured a moment later, then reads "Tolvane";
- the status bar says "Ready" at its left and, once the device is configured, "Not Recording" on a pink
  ground at its right;
- the "Data Types" page shows an empty grid (the device's own configuration defines no data types) and
  "Physical Inputs" lists the amplifier's inputs, F3 first;
- File > Save is greyed: nothing was edited.
Close the window to end.
TEXT
