#!/usr/bin/env bash
# Hunts for tests that fail only now and then, in a built tree (./test builds it).
#   scripts/hunt.sh suite COUNT [JOBS]     the whole suite COUNT times through ctest, JOBS at once
#                                          (three to a core when not given)
#   scripts/hunt.sh programs COUNT [REPEAT] each test program COUNT times with its tests shuffled and
#                                          repeated REPEAT times (3 when not given), one program at a time
#   scripts/hunt.sh kills ROUNDS           the study store's kill hunt: ROUNDS rounds (about two kills each)
#                                          of writers killed at any change of their files and the study taken
#                                          over, in place and with its folder moved, from seeds of the clock
# Each run's result goes on a line of the log (hunt.log in the build folder, or TOLVANE_HUNT_LOG): the run,
# pass or fail, and the failed tests; a failed run's whole output is kept beside it. It runs while the machine
# is as busy as it is: load it (builds, stress-ng) to find the tests that fail only under load. Exits non-zero
# when any run failed.
set -uo pipefail
TOLVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${TOLVANE_BUILD_DIR:-$TOLVANE_ROOT/build}")"
log="${TOLVANE_HUNT_LOG:-$build/hunt.log}"
mode="${1:-}"
count="${2:-}"
if [[ ! "$mode" =~ ^(suite|programs|kills)$ || ! "$count" =~ ^[1-9][0-9]*$ ]]; then
    sed -n '2,13s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2
    exit 2
fi
[ -f "$build/CTestTestfile.cmake" ] || { echo "No built tests in $build: run ./test first." >&2; exit 2; }
export QT_QPA_PLATFORM=offscreen
outputs="$(dirname "$log")/hunt-output"
mkdir -p "$outputs"
failed_runs=0

# note <run name> <exit code> <output file> <failed tests>
note() {
    local name="$1" rc="$2" output="$3" failures="$4" line
    line="$(date -u +%H:%M:%S) $name load=$(cut -d' ' -f1 /proc/loadavg)"
    if [ "$rc" -eq 0 ]; then
        echo "$line pass" | tee -a "$log"
        rm -f "$output"
    else
        failed_runs=$((failed_runs + 1))
        echo "$line FAIL (exit $rc) ${failures:-no test named; see $output}" | tee -a "$log"
    fi
}

if [ "$mode" = suite ]; then
    jobs="${3:-$(($(nproc) * 3))}"
    for ((run = 1; run <= count; run++)); do
        output="$outputs/suite-$(date -u +%H%M%S)-$run.txt"
        (cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 120) >"$output" 2>&1
        rc=$?
        # ctest closes with the failed tests, one a line: "  12 - Suite.* (Failed)".
        failures="$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(.*\))$/\1 (\2)/p' "$output" | paste -sd' ')"
        note "suite $run/$count j$jobs" "$rc" "$output" "$failures"
    done
elif [ "$mode" = kills ]; then
    output="$outputs/kills-$(date -u +%H%M%S).txt"
    (cd "$build/tests/components" && TOLVANE_STUDY_KILL_ROUNDS="$count" ./tolvane_components_tests \
        --gtest_filter=StudyKillTest.NoKilledWriterLosesAStoredSample) >"$output" 2>&1
    rc=$?
    # The figures of each half: kills, closes, folder moves, opens, and what was lost.
    grep -E '^(in place|moved) rounds' "$output" | tee -a "$log"
    note "kills $count" "$rc" "$output" "$([ "$rc" -eq 0 ] || echo StudyKillTest.NoKilledWriterLosesAStoredSample)"
else
    repeat="${3:-3}"
    mapfile -t programs < <(find "$build/tests" -name 'tolvane_*_tests' -type f -executable | sort)
    for ((run = 1; run <= count; run++)); do
        for program in "${programs[@]}"; do
            name="$(basename "$program")"
            output="$outputs/$name-$(date -u +%H%M%S)-$run.txt"
            (cd "$(dirname "$program")" && "$program" --gtest_shuffle --gtest_repeat="$repeat") >"$output" 2>&1
            rc=$?
            failures="$(grep -E '^\[  FAILED  \] [A-Za-z0-9_/]+\.[A-Za-z0-9_/]+' "$output" |
                        sed -E 's/^\[  FAILED  \] ([^ ,]+).*/\1/' | sort -u | paste -sd' ')"
            seed="$(grep -m1 -o 'with a seed of [0-9]*' "$output" | grep -o '[0-9]*$')"
            note "$name $run/$count shuffle seed=${seed:-?} repeat=$repeat" "$rc" "$output" "$failures"
        done
    done
fi
echo "failed runs: $failed_runs (log: $log)"
[ "$failed_runs" -eq 0 ]
