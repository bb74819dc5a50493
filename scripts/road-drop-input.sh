#!/usr/bin/env bash
# An input dragged onto a trace pane becomes a trace, saved with the trace layout.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/road-common.sh"
road_run "$@" <<'TEXT'
Steps:
1. Show "View Configuration" > "Pane 1" and "Recording Configuration" > "Physical Inputs".
2. Drag the first input by its row number onto the rows of Pane 1: a row with the input appears and
   a trace is drawn in the view.
3. File > Save As: tick only the trace layout, name it "Night", save.
4. find "$TOLVANE_HOME" -name 'Night*': the file names the input.
TEXT
