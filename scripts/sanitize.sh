#!/usr/bin/env bash
# Builds the tests under the sanitizers, each in a build folder of its own, and runs them:
#   build-tsan:  the threaded tests under ThreadSanitizer (suppressions: tests/tsan-qt.supp);
#   build-asan:  the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, compiled file by file:
#                the build that proves every source compiles on its own (scripts/compile-alone.sh).
# Sourced by ./test --sanitize; TOLVANE_ROOT is the source folder. Builds are lean: -O1 (the tests' own code
# -O0, cmake/Tolvane.cmake), no benchmarks, only the programs each run needs, through ccache when it is
# installed. Line tables stay: without them a report's stack names functions and programs but neither file,
# line nor the inlined functions, and leaving them out (-g0) saved no measurable compile time.
set -euo pipefail
source "$TOLVANE_ROOT/scripts/phases.sh"

tolvane_sanitizer_common="-O1 -g1 -fno-omit-frame-pointer"

# The thread run takes the test suites whose tests start threads of the program (the data thread, a device's
# timer, the study store's syncer, the file closer, the remote channel's reader and writer, the apartments...):
# each such suite is marked TOLVANE_THREADED_SUITE(Suite); in its source (tests/testmain/ThreadedSuites.h), and
# the plain run's test main fails every test that starts a thread in an unmarked suite. The list is the one the
# test programs of the plain build register, each asked with --tolvane_list_threaded_suites: the marks the
# check counts with are the marks this run takes, however a source spells them. The tree then compiles of the
# test programs only those that mark a suite, of their test files only those that hold a test of these
# suites (TOLVANE_TEST_SUITES), with their fixtures and helpers.
#
# tolvane_threaded_suites <list file>: builds the plain test programs (nothing to do after ./test) and writes
# to the file, for each that marks a suite, a line "<program> <suite> <suite>...".
tolvane_threaded_suites() {
    local list="$1" build="${TOLVANE_BUILD_DIR:-$TOLVANE_ROOT/build}" program suites
    tolvane_build --target tolvane_tests
    : >"$list"
    while IFS= read -r program; do
        [ -n "$program" ] || continue
        suites=$("$program" --tolvane_list_threaded_suites </dev/null) ||
            { echo "Listing the threaded suites of $program failed"; return 1; }
        [ -z "$suites" ] || echo "$(basename "$program") $(paste -sd' ' <<<"$suites")" >>"$list"
    done <"$build/tests/programs.txt"
    [ -s "$list" ] || { echo "No test program marks a threaded suite"; return 1; }
}
# The ctest names and GoogleTest names of the listed suites' tests: "Suite.*", "Suite.Test", "Values/Suite.*",
# "Suite/0.*".
tolvane_tsan_tests() {
    echo "^([A-Za-z0-9_]+/)?($(cut -d' ' -f2- "$1" | tr ' ' '\n' | sort -u | paste -sd'|'))(/[0-9]+)?\\."
}

# Tests the address run leaves out: the crash reporter's own signal handlers and alternate stack stay in
# charge of fatal signals, and the tests whose child crashes and writes a dump copy raw stack memory by design.
tolvane_asan_excluded='CrashChildTest|CrashReporterTest\.(WithoutTheToolTheProgramShowsTheNotice|ASecondThreadFaultingMeanwhileWaitsForTheWholeReport|OnAFullDiskThePreviousFilesStayAndTheReportTellsTheTruth)'

# tolvane_sanitizer_build <build folder> <C++ compiler> <compiler flags> <tests to compile (regex; empty: all)>
#                         <ON: in batches, OFF: file by file> <build args...>
tolvane_sanitizer_build() {
    local build="$1" compiler="$2" flags="$3" suites="$4" batches="$5"
    shift 5
    local c_compiler=gcc
    [ "$compiler" = clang++ ] && c_compiler=clang
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    # A folder configured with another compiler is configured anew.
    if [ -f "$build/CMakeCache.txt" ] &&
       [ "$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")" != "$(command -v "$compiler")" ]; then
        rm -rf "$build"
    fi
    if [ ! -f "$build/build.ninja" ]; then
        cmake -S "$TOLVANE_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
              "-DCMAKE_CXX_COMPILER=$(command -v "$compiler")" "-DCMAKE_C_COMPILER=$(command -v "$c_compiler")" \
              -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
              "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
              "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags" \
              "-DCMAKE_MODULE_LINKER_FLAGS=$flags" "-DTOLVANE_TEST_SUITES=$suites" \
              "-DTOLVANE_UNITY_BUILD=$batches" "${launcher[@]}" >/dev/null
    elif [ "$(sed -n 's/^TOLVANE_TEST_SUITES:STRING=//p' "$build/CMakeCache.txt")" != "$suites" ] ||
         [ "$(sed -n 's/^TOLVANE_UNITY_BUILD:BOOL=//p' "$build/CMakeCache.txt")" != "$batches" ]; then
        cmake -B "$build" "-DTOLVANE_TEST_SUITES=$suites" "-DTOLVANE_UNITY_BUILD=$batches" >/dev/null
    fi
    cmake --build "$build" --parallel "$(nproc)" "$@"
}

# The threaded tests under ThreadSanitizer, in build-tsan.
tolvane_sanitize_thread() {
    export QT_QPA_PLATFORM=offscreen
    local build="$TOLVANE_ROOT/build-tsan" tsan_tests tsan_targets
    local list="${TOLVANE_BUILD_DIR:-$TOLVANE_ROOT/build}/tests/threaded-suites.txt"
    tolvane_threaded_suites "$list"
    tsan_tests=$(tolvane_tsan_tests "$list")
    mapfile -t tsan_targets < <(cut -d' ' -f1 "$list")
    tolvane_sanitizer_build "$build" g++ "$tolvane_sanitizer_common -fsanitize=thread" "$tsan_tests" ON \
        --target "${tsan_targets[@]}"
    (cd "$build" &&
     TSAN_OPTIONS="suppressions=$TOLVANE_ROOT/tests/tsan-qt.supp halt_on_error=1 second_deadlock_stack=1" \
     tolvane_ctest --output-on-failure --parallel "$(tolvane_test_jobs)" --timeout 300 --tests-regex "$tsan_tests" "$@")
}

# The tree of the address run, build-asan: every program and test, built by clang, which compiles this tree in
# two thirds of GCC's time, and whose address and undefined behaviour checks are the sanitizers' own (the
# thread run stays with GCC, whose runtime the suppressions were written for). It compiles file by file: the
# plain build's batches let a source that misses an include build, and this build proves that every source
# compiles on its own. Each source is an object of its own in the compiler cache, which a clone in another
# folder finds: a developer's ./test --sanitize spares CI both this build and the check. (In batches the tree
# took 740 CPU-seconds, and a check of each source alone beside it 830 more that no cache could keep; file by
# file it takes about 1,650, and a clone that finds them in the cache about 20.)
# tolvane_build_address_tree [<build args...>]
tolvane_build_address_tree() {
    tolvane_sanitizer_build "$TOLVANE_ROOT/build-asan" clang++ \
        "$tolvane_sanitizer_common -fsanitize=address,undefined -fno-sanitize-recover=undefined" "" OFF "$@"
}

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan.
tolvane_sanitize_address() {
    export QT_QPA_PLATFORM=offscreen
    tolvane_build_address_tree
    (cd "$TOLVANE_ROOT/build-asan" &&
     ASAN_OPTIONS="detect_leaks=1 strict_string_checks=1 use_sigaltstack=0 handle_segv=0 handle_sigbus=0 handle_sigfpe=0 handle_sigill=0 handle_abort=0" \
     UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
     tolvane_ctest --output-on-failure --parallel "$(tolvane_test_jobs)" --timeout 300 --exclude-regex "$tolvane_asan_excluded" "$@")
}

# Both runs, the second also when the first fails, then their summary; fails when either failed.
tolvane_sanitize() {
    tolvane_phase "ThreadSanitizer: threaded tests" tolvane_sanitize_thread "$@"
    tolvane_phase "AddressSanitizer and UndefinedBehaviorSanitizer: every test" tolvane_sanitize_address "$@"
    tolvane_phase_summary
}
