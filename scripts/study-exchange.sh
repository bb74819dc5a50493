#!/usr/bin/env bash
# Studies written by one commit's study store, opened by another's, and the other way round:
#   scripts/study-exchange.sh OLD_BUILD NEW_BUILD
# OLD_BUILD and NEW_BUILD are build folders of two commits in which bench/bench_studystore is built (it links
# the store's libraries this needs). scripts/study-exchange.cpp is compiled and linked against each the way
# that tree builds and links bench_studystore. Then, in a folder of its own: the old program writes a study,
# the new one a study and a study whose syncs of channel 1 failed for ten seconds (the disk kept every byte);
# each study is opened by both programs, each open on a copy of the study as it was written, and the open's
# result, words, counts, the samples unlike those written and a checksum of every sample are printed. The
# writer's own figures come first. Then each program takes up a copy of a study the other wrote (the old one
# the failing study), records 5 s on, saves and closes it, and both open the result. Where the failing study's files
# name failedSyncSpans is said, before and after the old program took it up. Last, a copy of the failing
# study whose disk lost 4 s of channel 1 within the span the failed syncs covered (zeros from 0:00:06) is
# opened by both. Exits non-zero when a program cannot be built, or an open of a study the disk kept whole
# holds a sample unlike those written.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
old="$(realpath "${1:-}" 2>/dev/null || true)"
new="$(realpath "${2:-}" 2>/dev/null || true)"
if [ -z "$old" ] || [ -z "$new" ] || [ ! -f "$old/build.ninja" ] || [ ! -f "$new/build.ninja" ]; then
    sed -n '2,10s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2
    exit 2
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# build <tree> <program>: compiles and links study-exchange.cpp as the tree does bench_studystore.
build() {
    local tree="$1" program="$2" compile link
    compile="$(ninja -C "$tree" -t commands bench/bench_studystore | grep -m1 -- 'bench_studystore.*\.o -c ')"
    link="$(ninja -C "$tree" -t commands bench/bench_studystore | grep -m1 -- '-o bench/bench_studystore ')"
    [ -n "$compile" ] && [ -n "$link" ] || { echo "no bench_studystore build commands in $tree" >&2; return 1; }
    # The bench's source and object give way to this program's; benchmark's library is not needed.
    compile="$(echo "$compile" | sed -E "s# -MD -MT [^ ]+ -MF [^ ]+##; s# -o [^ ]+ -c [^ ]+# -o $program.o -c $here/study-exchange.cpp#")"
    link="$(echo "$link" | sed -E "s#^: && ##; s# && :\$##; s# [^ ]+bench_studystore[^ ]*\.o # $program.o #; s# -o bench/bench_studystore # -o $program #; s# [^ ]*libbenchmark[^ ]*##")"
    (cd "$tree" && eval "$compile" && eval "$link")
}

describe() {
    local tree="$1"
    git -C "$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$tree/CMakeCache.txt")" log -1 --format='%h %s' | cut -c1-100
}

build "$old" "$work/old-exchange" || exit 1
build "$new" "$work/new-exchange" || exit 1
echo "old: $old: $(describe "$old")"
echo "new: $new: $(describe "$new")"

status=0
# read <study> [damaged]: opens a copy of the study with each program.
read() {
    local name="$1" damaged="${2:-}" reader
    for reader in old new; do
        rm -rf "$work/copy"
        cp -a "$work/$name" "$work/copy"
        echo "-- opened by the $reader program"
        "$work/$reader-exchange" read "$work/copy" | sed "s#$work/copy#STUDY#g; s/^/   /"
        [ "${PIPESTATUS[0]}" -eq 0 ] || [ -n "$damaged" ] || status=1
    done
}
spans() {
    local names
    names="$(grep -rlo failedSyncSpans "$work/$1" | xargs -r -n1 basename | paste -sd' ')"
    echo "   files naming failedSyncSpans: ${names:-none}"
}
write() {
    local writer="$1" name="$2"
    shift 2
    echo
    echo "== $name, written by the $writer program"
    "$work/$writer-exchange" write "$work/$name" "$@" | sed "s#$work/$name#STUDY#g; s/^/   /"
    [ "${PIPESTATUS[0]}" -eq 0 ] || echo "   (the writer reported a refused call)"
    spans "$name"
    read "$name"
}
# takeup <taker> <study>: the taker records on in a copy of the study, then both open it.
takeup() {
    local taker="$1" name="$2"
    echo
    echo "== $name, taken up by the $taker program"
    cp -a "$work/$name" "$work/$name-taken-up"
    "$work/$taker-exchange" append "$work/$name-taken-up" | sed "s#$work/$name-taken-up#STUDY#g; s/^/   /"
    [ "${PIPESTATUS[0]}" -eq 0 ] || echo "   (the taker reported a refused call or a failed close)"
    spans "$name-taken-up"
    read "$name-taken-up"
}
write old old-study
write new new-study
write new new-study-failed-syncs failing
takeup new old-study
takeup old new-study
takeup old new-study-failed-syncs
echo
echo "== new-study-failed-syncs, whose disk lost channel 1's samples 1536 to 2559 (0:00:06 to 0:00:10, zeros)"
cp -a "$work/new-study-failed-syncs" "$work/new-study-failed-syncs-lost"
dd if=/dev/zero of="$work/new-study-failed-syncs-lost/channel001.f32" bs=1024 seek=6 count=4 conv=notrunc status=none
read new-study-failed-syncs-lost damaged
rm -rf "$work/copy"
exit "$status"
