#!/usr/bin/env bash
# A save that cannot be written: the old file stays, the person is told, the edits stay unsaved.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/road-common.sh"
if [ "$#" -lt 1 ]; then
    echo "Usage: TOLVANE_HOME=<folder> $0 <configuration file>   (save one first with road-save.sh)" >&2
    exit 1
fi
road_run "$@" <<TEXT
Steps:
1. Rename an input on "Physical Inputs".
2. In another shell, as a user other than root: chmod a-w "$(dirname "$1")"
   (a full disk: start this script under "ulimit -f 0" instead).
3. File > Save: a message names the file that was not saved; File > Save stays enabled;
   "$1" is unchanged (cmp against a copy).
4. chmod u+w "$(dirname "$1")" and save again: it goes through.
TEXT
