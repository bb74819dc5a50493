#!/usr/bin/env bash
# Builds the tests under the sanitizers, each in a build folder of its own, and runs them:
#   build-tsan:  the threaded tests under ThreadSanitizer (suppressions: tests/tsan-qt.supp);
#   build-asan:  the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
# Sourced by ./test --sanitize; TOLVANE_ROOT is the source folder. Builds are lean: -O1 (the tests' own code
# -O0, cmake/Tolvane.cmake), no benchmarks, only the programs each run needs, through ccache when it is
# installed. Line tables stay: without them a report's stack names functions and programs but neither file,
# line nor the inlined functions, and leaving them out (-g0) saved no measurable compile time.
set -euo pipefail
source "$TOLVANE_ROOT/scripts/phases.sh"

tolvane_sanitizer_common="-O1 -g1 -fno-omit-frame-pointer"

# The thread run takes the test suites whose tests start threads of the program (the data thread, a device's
# timer, the study store's syncer, the file closer, the remote channel's reader and writer, the apartments...):
# each such suite carries the line TOLVANE_THREADED_SUITE(Suite); in its source (tests/testmain/ThreadedSuites.h),
# and the plain run's test main fails every test that starts a thread in an unmarked suite, so the list cannot
# fall behind the tests. The tree compiles of the test programs only the test files that hold a test of these
# suites (TOLVANE_TEST_SUITES), with their fixtures and helpers.
tolvane_tsan_suites() {
    grep -rhoE --include='*.cpp' --include='*.h' '^TOLVANE_THREADED_SUITE\([A-Za-z0-9_]+\)' "$TOLVANE_ROOT/tests" |
        sed -E 's/^TOLVANE_THREADED_SUITE\((.*)\)$/\1/' | sort -u
}
# The ctest names and GoogleTest names of their tests: "Suite.*", "Suite.Test", "Values/Suite.*", "Suite/0.*".
tolvane_tsan_tests() {
    echo "^([A-Za-z0-9_]+/)?($(tolvane_tsan_suites | paste -sd'|'))(/[0-9]+)?\\."
}
# The test programs that hold them: the programs of the folders of the marking sources.
tolvane_tsan_targets() {
    grep -rlE --include='*.cpp' --include='*.h' '^TOLVANE_THREADED_SUITE\(' "$TOLVANE_ROOT/tests" |
        while read -r file; do
            sed -n 's/^tolvane_test(\([A-Za-z0-9_]*\).*/\1/p' "$(dirname "$file")/CMakeLists.txt"
        done | sort -u
}

# Tests the address run leaves out: the crash reporter's own signal handlers and alternate stack stay in
# charge of fatal signals, and the tests whose child crashes and writes a dump copy raw stack memory by design.
tolvane_asan_excluded='CrashChildTest|CrashReporterTest\.(WithoutTheToolTheProgramShowsTheNotice|ASecondThreadFaultingMeanwhileWaitsForTheWholeReport|OnAFullDiskThePreviousFilesStayAndTheReportTellsTheTruth)'

# tolvane_sanitizer_build <build folder> <C++ compiler> <compiler flags> <tests to compile (regex; empty: all)>
#                         <build args...>
tolvane_sanitizer_build() {
    local build="$1" compiler="$2" flags="$3" suites="$4"
    shift 4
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
              "-DCMAKE_MODULE_LINKER_FLAGS=$flags" "-DTOLVANE_TEST_SUITES=$suites" "${launcher[@]}" >/dev/null
    elif [ "$(sed -n 's/^TOLVANE_TEST_SUITES:STRING=//p' "$build/CMakeCache.txt")" != "$suites" ]; then
        cmake -B "$build" "-DTOLVANE_TEST_SUITES=$suites" >/dev/null
    fi
    cmake --build "$build" --parallel "$(nproc)" "$@"
}

# The threaded tests under ThreadSanitizer, in build-tsan.
tolvane_sanitize_thread() {
    export QT_QPA_PLATFORM=offscreen
    local tsan_tests tsan_targets
    tsan_tests=$(tolvane_tsan_tests)
    mapfile -t tsan_targets < <(tolvane_tsan_targets)
    tolvane_sanitizer_build "$TOLVANE_ROOT/build-tsan" g++ "$tolvane_sanitizer_common -fsanitize=thread" "$tsan_tests" \
        --target "${tsan_targets[@]}"
    (cd "$TOLVANE_ROOT/build-tsan" &&
     TSAN_OPTIONS="suppressions=$TOLVANE_ROOT/tests/tsan-qt.supp halt_on_error=1 second_deadlock_stack=1" \
     tolvane_ctest --output-on-failure --parallel "$(tolvane_test_jobs)" --timeout 300 --tests-regex "$tsan_tests" "$@")
}

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan.
tolvane_sanitize_address() {
    export QT_QPA_PLATFORM=offscreen
    # Built by clang: it compiles this tree in two thirds of GCC's time, and its address and undefined
    # behaviour checks are the sanitizers' own. The thread run stays with GCC, whose runtime the suppressions
    # were written for.
    tolvane_sanitizer_build "$TOLVANE_ROOT/build-asan" clang++ \
        "$tolvane_sanitizer_common -fsanitize=address,undefined -fno-sanitize-recover=undefined" "" --target tolvane_tests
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
