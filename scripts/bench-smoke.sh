#!/usr/bin/env bash
# Runs every bench once in its short form, as CI does after the tests, so that a bench cannot stop working
# unseen: builds the benchmarks target in the build folder (through the compiler cache), then runs each
# program that bench/CMakeLists.txt lists with TOLVANE_BENCH_SHORT set (each benchmark once, for the least
# time). Fails when a bench does not build, exits non-zero, runs past its bound, prints no ratio line, or
# prints a ratio it could not measure. The figures are not judged: a short run on a shared machine says
# nothing about speed; the goals are measured by running the benches by hand.
set -euo pipefail
TOLVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$TOLVANE_ROOT/scripts/setup.sh"
tolvane_install_packages
build="${TOLVANE_BUILD_DIR:-$TOLVANE_ROOT/build}"
tolvane_build --target benchmarks
programs="$build/bench/programs.txt"
if [ ! -s "$programs" ]; then
    echo "bench-smoke: $programs lists no bench (the benchmark library was not found when configuring)"
    exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The toolkit in a bench wants a runtime folder: without one it warns and makes its own in /tmp, which stays.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
# Each bench alone takes seconds in the short form; the bound only ends one that hangs.
bound=300
failed=0
ran=0
started=$SECONDS
while IFS= read -r program; do
    [ -n "$program" ] || continue
    name="$(basename "$program")"
    log="$work/$name.log"
    mkdir "$work/home-$name"
    rc=0
    TOLVANE_HOME="$work/home-$name" TOLVANE_BENCH_SHORT=1 QT_QPA_PLATFORM=offscreen \
        timeout "$bound" "$program" --benchmark_color=false >"$log" 2>&1 </dev/null || rc=$?
    ran=$((ran + 1))
    # The lines of the ratio table that end in a figure; a ratio that could not be measured says so.
    ratios=$(awk '/^ratio \(real time\)/ { table = 1; next } table && $NF ~ /^[0-9]+\.[0-9]+$/' "$log" | wc -l)
    unmeasured=$(grep -c "not measured" "$log" || true)
    problem=""
    if [ "$rc" -eq 124 ]; then
        problem="ran past ${bound} s"
    elif [ "$rc" -ne 0 ]; then
        problem="exited $rc"
    elif [ "$ratios" -eq 0 ]; then
        problem="printed no ratio line"
    elif [ "$unmeasured" -ne 0 ]; then
        problem="could not measure $unmeasured of its ratios"
    fi
    if [ -n "$problem" ]; then
        failed=$((failed + 1))
        echo "bench-smoke: $name $problem; the end of its output:"
        tail -n 40 "$log" | sed 's/^/    /'
    else
        echo "bench-smoke: $name ran and printed $ratios ratio line(s)"
    fi
done <"$programs"
echo "bench-smoke: $ran benches in $((SECONDS - started)) s, $failed failed"
[ "$failed" -eq 0 ]
