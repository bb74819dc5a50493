#!/usr/bin/env bash
# Builds only the program's target, in a fresh build folder, and starts the program offscreen on a fresh
# data home: passes once the program logs the simulated device connected, which it cannot do unless its
# target brought the modules it loads. The compiler cache makes the build cheap: the build folder sits
# beside build/ in the source folder, so that the cache sees the same relative paths as for build/ (from a
# folder outside the source folder every file missed the cache and the program was compiled anew).
set -euo pipefail
TOLVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$TOLVANE_ROOT/scripts/setup.sh"
work="$(mktemp -d)"
build="$(mktemp -d "$TOLVANE_ROOT/build-start.XXXXXX")"
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work" "$build"
}
trap cleanup EXIT
TOLVANE_BUILD_DIR="$build" tolvane_build --target tolvane >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; exit 1; }
mkdir "$work/home"
TOLVANE_HOME="$work/home" QT_QPA_PLATFORM=offscreen "$build/app/tolvane" >"$work/log" 2>&1 &
pid=$!
# A generous bound for a busy two-core machine; the program reports within seconds.
for ((i = 0; i < 240; ++i)); do
    if grep -q 'The device ".*simulated.*" is connected and configured' "$work/log"; then
        echo "check-start: the program built alone connected its simulated device"
        exit 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
done
echo "check-start: the program built alone did not connect its simulated device; its log:"
cat "$work/log"
exit 1
