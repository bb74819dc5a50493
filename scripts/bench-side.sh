#!/usr/bin/env bash
# The study store's hand-over bench of two built trees, side by side:
#   scripts/bench-side.sh BASE_BUILD NEW_BUILD [ROUNDS] [CPUS]
# BASE_BUILD and NEW_BUILD are build folders in which bench/bench_studystore is built (`cmake --build B
# --target bench_studystore`, RelWithDebInfo or Release). Each of ROUNDS rounds (4 when not given) runs the
# night benches (the store and its fwrite baselines, at 2 and 16 blocks/s; the bench's own five repetitions,
# randomly interleaved) of both trees one after the other, the base first in odd rounds and last in even
# ones, on the cores CPUS (taskset's list, "6,7" when not given; "" for any). Only the benchmarks both trees
# have are run: the filter names them.
# Printed, per tree: the median over every repetition of every round of the store's night and of fwrite synced
# at each hand-over, and their ratio, whose goals are <= 1.1 at 2 blocks/s and <= 1.3 at 16; then new over
# base: the store's time, the baseline's time (which neither tree changes: how far the machine moved between
# the runs) and the ratios' ratio, with the least and most of the store's new over base among the rounds.
# Each round's figures are printed as they come.
set -euo pipefail
base="$(realpath "${1:-}" 2>/dev/null || true)"
new="$(realpath "${2:-}" 2>/dev/null || true)"
rounds="${3:-4}"
cpus="${4-6,7}"
if [ -z "$base" ] || [ -z "$new" ] || [[ ! "$rounds" =~ ^[1-9][0-9]*$ ]] ||
    [ ! -x "$base/bench/bench_studystore" ] || [ ! -x "$new/bench/bench_studystore" ]; then
    sed -n '2,13s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2
    echo "(bench/bench_studystore must be built in both folders)" >&2
    exit 2
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
filter='^BM_(StudyStore|FwriteHandOverSync)Night(16)?/'

describe() {
    local tree="$1"
    echo "$(git -C "$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$tree/CMakeCache.txt")" log -1 --format='%h %s' | cut -c1-90)" \
        "($(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$tree/CMakeCache.txt"))"
}
echo "base: $base: $(describe "$base")"
echo "new:  $new: $(describe "$new")"
echo "cores: ${cpus:-any}; $rounds rounds"

run() {
    local name="$1" tree="$2" round="$3"
    local out="$work/$name-$round.json"
    # The bench writes its nights in the temporary folder; each run its own.
    mkdir -p "$work/tmp-$name-$round"
    (cd "$tree/bench" && TMPDIR="$work/tmp-$name-$round" "${pin[@]}" ./bench_studystore \
        --benchmark_filter="$filter" --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>"$work/err")
    rm -rf "$work/tmp-$name-$round"
    python3 - "$out" "$name" "$round" <<'EOF'
import json, statistics, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
times = {}
for r in runs:
    if r.get("run_type") == "iteration" and not r.get("error_occurred"):
        times.setdefault(r["run_name"].split("/")[0], []).append(r["real_time"])
def med(n):
    return statistics.median(times[n]) if n in times else float("nan")
print(f"  round {sys.argv[3]} {sys.argv[2]:4}  load {open('/proc/loadavg').read().split()[0]:>5}:"
      f"  2 blocks/s {med('BM_StudyStoreNight'):7.0f} / {med('BM_FwriteHandOverSyncNight'):7.0f} ms = "
      f"{med('BM_StudyStoreNight') / med('BM_FwriteHandOverSyncNight'):.2f}"
      f"   16 blocks/s {med('BM_StudyStoreNight16'):7.0f} / {med('BM_FwriteHandOverSyncNight16'):7.0f} ms = "
      f"{med('BM_StudyStoreNight16') / med('BM_FwriteHandOverSyncNight16'):.2f}")
EOF
}

for ((round = 1; round <= rounds; round++)); do
    if ((round % 2)); then
        run base "$base" "$round"
        run new "$new" "$round"
    else
        run new "$new" "$round"
        run base "$base" "$round"
    fi
done

python3 - "$work" <<'EOF'
import glob, json, statistics, sys
times = {"base": {}, "new": {}}
rounds = {}  # round -> tree -> benchmark -> times
for name in times:
    for path in glob.glob(f"{sys.argv[1]}/{name}-*.json"):
        round = path.rsplit("-", 1)[1]
        for r in json.load(open(path))["benchmarks"]:
            if r.get("run_type") == "iteration" and not r.get("error_occurred"):
                bench = r["run_name"].split("/")[0]
                times[name].setdefault(bench, []).append(r["real_time"])
                rounds.setdefault(round, {}).setdefault(name, {}).setdefault(bench, []).append(r["real_time"])
def med(name, bench):
    t = times[name].get(bench)
    return statistics.median(t) if t else float("nan")
print()
print("medians over every repetition (ms, real time)")
print(f"{'':26} {'base store':>10} {'fwrite':>8} {'ratio':>6}   {'new store':>10} {'fwrite':>8} {'ratio':>6}"
      f"   {'new/base: store':>15} {'fwrite':>7} {'ratios':>7}")
for label, suffix in (("2 blocks/s (ratio <= 1.1)", ""), ("16 blocks/s (ratio <= 1.3)", "16")):
    store, fwrite = f"BM_StudyStoreNight{suffix}", f"BM_FwriteHandOverSyncNight{suffix}"
    b, bf, n, nf = med("base", store), med("base", fwrite), med("new", store), med("new", fwrite)
    print(f"{label:26} {b:10.0f} {bf:8.0f} {b / bf:6.2f}   {n:10.0f} {nf:8.0f} {n / nf:6.2f}"
          f"   {n / b:15.2f} {nf / bf:7.2f} {(n / nf) / (b / bf):7.2f}")
    each = sorted(statistics.median(r["new"][store]) / statistics.median(r["base"][store])
                  for r in rounds.values() if store in r.get("new", {}) and store in r.get("base", {}))
    print(f"{'':26} ({len(times['base'].get(store, []))} and {len(times['new'].get(store, []))} repetitions of the store;"
          f" new/base store by round {each[0]:.2f} to {each[-1]:.2f})" if each else "")
EOF
