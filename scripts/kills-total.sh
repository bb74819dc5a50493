#!/usr/bin/env bash
# The study store's kill hunt in pieces, summed:
#   scripts/kills-total.sh RUNS ROUNDS
# runs `scripts/hunt.sh kills ROUNDS` RUNS times one after another (in the built tree hunt.sh uses:
# TOLVANE_BUILD_DIR or build/) and prints, for each half (in place, folder moved) and for both, the sums of
# what the runs printed: kills, closes, folder moves, writers refused, opens, opens that said something, opens
# that spoke of a power cut, opens that lacked stored samples, with the first seed of each run and the
# losses named. Each half's rounds take seeds from the clock, the first the second the half starts, one more a
# round: a run starts only once the clock has passed every seed the last run took, so that no seed is run twice
# in a half. A failed run's whole output is kept where hunt.sh keeps it (hunt-output/ beside its log).
# Exits non-zero when any run failed or any open lacked stored samples.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-}"
rounds="${2:-}"
if [[ ! "$runs" =~ ^[1-9][0-9]*$ || ! "$rounds" =~ ^[1-9][0-9]*$ ]]; then
    sed -n '2,11s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2
    exit 2
fi
lines="$(mktemp)"
trap 'rm -f "$lines"' EXIT
failed=0
next_seed=0
for ((run = 1; run <= runs; run++)); do
    while (($(date +%s) < next_seed)); do
        sleep 1
    done
    echo "run $run/$runs: $rounds rounds, started $(date -u +%H:%M:%S), load $(cut -d' ' -f1 /proc/loadavg)"
    output="$("$root/scripts/hunt.sh" kills "$rounds" 2>&1)" || failed=$((failed + 1))
    echo "$output" | sed 's/^/  /'
    echo "$output" | grep -E '^(in place|moved) rounds' >>"$lines"
    last_seed="$(echo "$output" | sed -nE 's/^(in place|moved) rounds from seed ([0-9]+):.*/\2/p' | sort -n | tail -1)"
    next_seed=$((${last_seed:-$(date +%s)} + rounds))
done

# "<half> rounds from seed S: K kills, C closes, M folder moves (R writers refused after one), O opens (N said
# something, P of a power cut), L opens lacked stored samples"
sum() {
    grep -E "$1" "$lines" | sed -E 's/.*: ([0-9]+) kills, ([0-9]+) closes, ([0-9]+) folder moves \(([0-9]+) writers refused after one\), ([0-9]+) opens \(([0-9]+) said something, ([0-9]+) of a power cut\), ([0-9]+) opens lacked stored samples.*/\1 \2 \3 \4 \5 \6 \7 \8/' |
        awk -v name="$2" '{ for (i = 1; i <= 8; i++) s[i] += $i; n++ }
            END { printf "%-9s %3d runs: %d kills, %d closes, %d folder moves (%d writers refused after one), %d opens (%d said something, %d of a power cut), %d opens lacked stored samples\n",
                         name, n, s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8] }'
}
echo
echo "first seeds, in place: $(grep -E '^in place' "$lines" | sed -E 's/.*from seed ([0-9]+):.*/\1/' | paste -sd' '); moved: $(grep -E '^moved' "$lines" | sed -E 's/.*from seed ([0-9]+):.*/\1/' | paste -sd' ') (each + 0..$((rounds - 1)))"
sum '^in place rounds' 'in place'
sum '^moved rounds' 'moved'
sum '^(in place|moved) rounds' 'both'
lost="$(grep -E '^(in place|moved) rounds' "$lines" | sed -E 's/.* ([0-9]+) opens lacked stored samples.*/\1/' | awk '{ s += $1 } END { print s + 0 }')"
echo "failed runs: $failed"
[ "$failed" -eq 0 ] && [ "$lost" -eq 0 ]
