#!/usr/bin/env bash
# The study store's power-cut tests as a hunt, in a built tree (TOLVANE_BUILD_DIR or build/):
#   scripts/power-cut-hunt.sh SEEDS [FIRST_SEED]
# For each of SEEDS seeds from FIRST_SEED on (the clock's second when not given) it runs the unordered disks'
# power-cut test twice, with syncs that succeed and with failing ones (TOLVANE_POWER_CUT_SEED,
# TOLVANE_POWER_CUT_FAILING; each run also checks the strict model's disk after every step), and the strict
# test whose passes come as they come once. It then sums, per kind of run, the images and what the test found
# in them: opens that counted samples the disk did not hold (the goal: none), reopens after recording on that
# said more than a kept file, studies taken back, channels made anew. A failed run's whole output is kept in
# hunt-output/ beside the build's hunt.log, its seed in its name. Exits non-zero when any run failed.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${TOLVANE_BUILD_DIR:-$root/build}")"
seeds="${1:-}"
first="${2:-$(date +%s)}"
if [[ ! "$seeds" =~ ^[1-9][0-9]*$ || ! "$first" =~ ^[0-9]+$ ]]; then
    sed -n '2,10s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2
    exit 2
fi
program="$build/tests/components/tolvane_components_tests"
[ -x "$program" ] || { echo "No $program: build tolvane_components_tests first." >&2; exit 2; }
outputs="$build/hunt-output"
mkdir -p "$outputs"
lines="$(mktemp)"
trap 'rm -f "$lines"' EXIT
export QT_QPA_PLATFORM=offscreen
failed=0

# run <kind> <test> <environment...>
run() {
    local kind="$1" test="$2" output
    shift 2
    output="$outputs/power-cut-$kind-$(date -u +%H%M%S)-$seed.txt"
    (cd "$(dirname "$program")" && env "$@" "$program" --gtest_filter="StudyPowerCutTest.$test") >"$output" 2>&1
    local rc=$?
    grep '^power cut hunt' "$output" | sed "s/^/$kind /" >>"$lines"
    if [ "$rc" -eq 0 ]; then
        rm -f "$output"
    else
        failed=$((failed + 1))
        echo "seed $seed, $kind: FAILED (exit $rc); output kept in $output"
        grep -m3 -A1 'Failure$' "$output" | grep -v -- '^--$' | sed 's/^/  /'
        grep '^power cut hunt' "$output" | sed 's/^/  /'
    fi
}

for ((seed = first; seed < first + seeds; seed++)); do
    run succeeding WritesKeptInPartAndOutOfOrderCountNoZerosAndLeaveEveryChannelRecording TOLVANE_POWER_CUT_SEED="$seed"
    run failing WritesKeptInPartAndOutOfOrderCountNoZerosAndLeaveEveryChannelRecording TOLVANE_POWER_CUT_SEED="$seed" \
        TOLVANE_POWER_CUT_FAILING=1
    run strict APowerCutAtAnyPointLeavesEveryChannelAtTheSecondsTheStudyCounts TOLVANE_POWER_CUT_SEED="$seed"
done

echo "seeds $first to $((first + seeds - 1)), at the end load $(cut -d' ' -f1 /proc/loadavg)"
for kind in succeeding failing; do
    grep "^$kind " "$lines" | sed -E 's/.*: ([0-9]+) images \(([0-9]+) strict, ([0-9]+) harsh\), ([0-9]+) counted samples the disk did not hold, ([0-9]+) reopened after recording on said more than a kept file, ([0-9]+) taken back, ([0-9]+) channels made anew.*/\1 \2 \3 \4 \5 \6 \7/' |
        awk -v kind="$kind" '{ for (i = 1; i <= 7; i++) s[i] += $i; n++ }
            END { printf "unordered night, syncs %s: %d runs, %d images (%d strict, %d harsh): %d counted samples the disk did not hold; %d reopened after recording on said more than a kept file; %d taken back, %d channels made anew\n",
                         kind, n, s[1], s[2], s[3], s[4], s[5], s[6], s[7] }'
done
grep '^strict ' "$lines" | sed -E 's/.*: ([0-9]+) images, ([0-9]+) holding.*/\1 \2/' |
    awk '{ s1 += $1; s2 += $2; n++ } END { printf "strict night, passes as they come: %d runs, %d images (%d holding samples beyond the counted seconds), each checked to count only what it holds\n", n, s1, s2 }'
echo "failed runs: $failed"
[ "$failed" -eq 0 ]
