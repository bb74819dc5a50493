#!/usr/bin/env bash
# Checks that every source compiles on its own. The plain build compiles a target's sources in batches, where
# a file sees all that the files before it in its batch included and defined: a file that misses an include
# builds there, and fails in a build file by file or once the batches change. The address sanitizer's tree
# (scripts/sanitize.sh, build-asan) is built file by file, every program and test in it: this builds it, and
# fails naming each source that does not compile. Its objects stay for the address run, and each is one of
# the compiler cache, which a fresh clone finds after ./test --sanitize in any other. The benchmarks, which
# that tree leaves out, are programs of one source each, compiled alone by the plain build.
set -euo pipefail
TOLVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$TOLVANE_ROOT/scripts/setup.sh"
source "$TOLVANE_ROOT/scripts/sanitize.sh"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Every source that fails is named, not only the first: ninja goes on with the others.
if tolvane_build_address_tree -- -k 0 >"$log" 2>&1; then
    echo "Every source of the address sanitizer's tree compiles on its own ($(grep -c ' Building CXX object ' "$log") compiled now)."
    exit 0
fi
failed=$(sed -n "s/^FAILED: \\(.*\\.o\\) *$/\\1/p" "$log")
echo "$(wc -l <<<"$failed") compile(s) of the address sanitizer's tree, built file by file, failed:"
sed 's/^/    /' <<<"$failed"
grep -E 'error' "$log" | head -n 60
exit 1
