# Shared by the road-*.sh scripts: a fresh data folder and the program started against a visible window.
ROAD_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ROAD_PROGRAM="$ROAD_ROOT/build/app/tolvane"
if [ ! -x "$ROAD_PROGRAM" ]; then
    echo "Build the program first: (cd $ROAD_ROOT && ./test) or cmake --build build --target tolvane" >&2
    exit 1
fi
export TOLVANE_HOME="${TOLVANE_HOME:-$(mktemp -d /tmp/tolvane-road.XXXXXX)}"
echo "Data folder: $TOLVANE_HOME"

# Prints the steps, then runs the program with the arguments; returns when its window is closed.
road_run() {
    echo
    cat
    echo
    "$ROAD_PROGRAM" "$@"
}
