#!/usr/bin/env bash
# First start on an empty data folder, against a visible window.
set -euo pipefail
TOLVANE_HOME="$(mktemp -d /tmp/tolvane-road.XXXXXX)"
source "$(dirname "${BASH_SOURCE[0]}")/road-common.sh"
road_run "$@" <<'TEXT'
Look for:
- no message box; the main window opens with the "Recording Configuration" group showing;
- the title names the amplifier ("Tolvane simulated sleep-study amplifier - Tolvane"; a bare "Tolvane"
  when the device reported itself configured last), the status line says "Ready";
- the "Data Types" page lists the simulated amplifier's data types and "Physical Inputs" its inputs;
- File > Save is greyed: nothing was edited.
Close the window to end.
TEXT
