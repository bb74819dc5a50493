#!/usr/bin/env bash
# Checks that every source of a built tree (./test builds it) compiles on its own. The build compiles a
# target's sources in batches, where a file sees all that the files before it in its batch included and
# defined: a file that misses an include builds there, and fails in a build file by file or once the
# batches change. Each source that has files before it in its batch is compiled here alone, with its
# batch's own command, as far as the compiler's checks go (-fsyntax-only: no code is made); the first of a
# batch is alone there already. The check fails naming each source that does not compile.
#
# It compiles with clang, as the address sanitizer's tree does, whatever compiler the tree was built with:
# the same headers of the same libraries, in four fifths of GCC's time. Warnings are the build's business
# and are left out. The benchmarks' sources are checked when their targets are configured.
set -euo pipefail
TOLVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${TOLVANE_BUILD_DIR:-$TOLVANE_ROOT/build}")"
[ -f "$build/build.ninja" ] || { echo "No configured tree in $build: run ./test first." >&2; exit 2; }
cd "$build"

targets=(all)
ninja -t targets all | grep -q '^benchmarks:' && targets+=(benchmarks)
failures=$(mktemp -d)
trap 'rm -rf "$failures"' EXIT

# The compile command of each batch, one a line.
batches=$(ninja -t commands "${targets[@]}" | sort -u | grep -E ' -c .*_batches/[^/ ]*\.cpp$' || true)
if [ -z "$batches" ]; then
    echo "The tree is built file by file: the build compiles every source on its own."
    exit 0
fi

# For each source after the first of its batch: the source, and its batch's command with clang in place of
# the compiler (and of its cache, which keeps no result of a syntax check) and without the batch's object
# and dependency files.
while IFS= read -r command; do
    batch="${command##* -c }"
    command=$(sed -E 's#^([^ ]*ccache )?[^ ]+ #clang++ -w #; s# -MD##; s# -M[TF] [^ ]+##g; s# -o [^ ]+##;
                      s# -c [^ ]+$##' <<<"$command")
    # A batch names its sources from the source folder (cmake/Tolvane.cmake, tolvane_share_the_compiler_cache).
    sed -n 's/^#include "\(.*\)"$/\1/p' "$batch" | tail -n +2 | while IFS= read -r source; do
        source="$TOLVANE_ROOT/$source"
        printf '%s\0%s\0' "$source" "$command"
    done
done <<<"$batches" |
    xargs -0 -r -n 2 -P "$(nproc)" bash -c '
        out=$(eval "$2 -fsyntax-only $(printf %q "$1")" 2>&1) ||
            printf "%s\n%s\n" "$1" "$out" >"$0/$(printf %s "$1" | md5sum | cut -c1-16)"
        exit 0' "$failures"

checked=$(sed 's/.* -c //' <<<"$batches" | xargs -n 1 sh -c 'grep "^#include \"" "$0" | tail -n +2' | wc -l)
failed=$(find "$failures" -type f | wc -l)
if [ "$failed" -ne 0 ]; then
    echo "$failed of the $checked sources compiled after others in their batch do not compile on their own:"
    for file in "$failures"/*; do
        head -n 1 "$file" | sed 's/^/    /'
    done
    for file in "$failures"/*; do
        echo "== $(head -n 1 "$file")"
        tail -n +2 "$file" | grep -m 20 -E 'error' || true
    done
    exit 1
fi
echo "The $checked sources compiled after others in their batch compile on their own."
