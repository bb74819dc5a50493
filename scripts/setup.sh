#!/usr/bin/env bash
# Installs what Tolvane needs on Debian 12 when it is missing, then configures and builds.
# Sourced by ./run and ./test; TOLVANE_ROOT is the source folder.
set -euo pipefail

tolvane_packages=(qt6-base-dev libpugixml-dev libgtest-dev libgmock-dev libbenchmark-dev
                  ninja-build cmake ccache g++ clang libclang-rt-14-dev lld locales xvfb xauth)

tolvane_install_packages() {
    local missing=()
    for p in "${tolvane_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    tolvane_apt $sudo apt-get update -qq
    tolvane_apt $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Runs an apt-get command; while another installation holds the package manager's lock (./test and ./run
# started together on a new machine), says so and waits for it, up to ten minutes, rather than failing.
tolvane_apt() {
    local log rc waited=0
    log=$(mktemp)
    while :; do
        rc=0
        "$@" 2>"$log" || rc=$?
        if [ "$rc" -eq 0 ] || ! grep -q "Could not get lock\|Unable to acquire the dpkg frontend lock\|Unable to lock" "$log"; then
            cat "$log" >&2
            rm -f "$log"
            return "$rc"
        fi
        if [ "$waited" -ge 600 ]; then
            cat "$log" >&2
            echo "The package manager stayed locked by another installation for ten minutes; try again when it ends." >&2
            rm -f "$log"
            return "$rc"
        fi
        [ "$waited" -eq 0 ] && echo "Another installation holds the package manager; waiting for it (at most ten minutes)..."
        sleep 5
        waited=$((waited + 5))
    done
}

# Tests pin a decimal-comma locale to prove that file numbers never follow the user's locale.
tolvane_ensure_comma_locale() {
    locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
    [ "$(id -u)" -eq 0 ] || { echo "note: de_DE.UTF-8 is not generated; locale tests will be skipped"; return 0; }
    sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null
}

# Clones in other folders (CI builds a fresh one) share the compiler cache: paths below the source folder
# are hashed relative to it, and the build folder's own path is left out of the hash. The build names no
# absolute path of its own in a compile (cmake/Tolvane.cmake, tolvane_share_the_compiler_cache), so a fresh
# clone of a commit built in another folder compiles nothing anew (what it takes from the cache names the
# other clone's files in its line tables and in the file names of its test failures).
export CCACHE_BASEDIR="$TOLVANE_ROOT"
export CCACHE_NOHASHDIR=1
# The cache takes a file's headers from the compiler's dependency list instead of running the preprocessor
# once more for each file it does not hold yet (a tenth of a cold build).
export CCACHE_DEPEND=1

# Tests run four to a core: most of a run's tests wait for the simulated device's real-time data or for
# another process, and at one to a core a machine of two cores sat half idle.
tolvane_test_jobs() {
    echo $(( $(nproc) * 4 ))
}

# tolvane_ctest <ctest arguments...>: runs ctest with its tests in a temporary folder of their own (TMPDIR)
# and fails when the run leaves something behind: a process still running that the run started, a file
# system mounted in that folder, a file or folder in it, or what the run made outside it (tolvane_outside).
# A test waits for what it started and removes what it made; what one leaves is named here, then ended or
# removed, so that nothing stays on the machine. The folder's name is short: the program's local sockets
# may lie in it, and a socket's path is short. Like /tmp, everybody may write in it: tests that run a probe
# as another user reach their data homes there.
tolvane_ctest() {
    local private rc=0 before beside=0
    private=$(mktemp -d "${TMPDIR:-/tmp}/tv.XXXXXX")
    chmod 1777 "$private"
    tolvane_run_begin
    before=$(tolvane_outside)
    TMPDIR="$private" ctest "$@" || rc=$?
    tolvane_run_end && beside=1
    tolvane_check_left "$private" "$before" "$beside" || { [ "$rc" -ne 0 ] || rc=1; }
    return "$rc"
}

# Runs of the suite beside one another, of this user: what appears outside a run's temporary folder (a
# socket folder in /tmp, a shared memory block) does not say which run made it. Each run keeps a marker in
# a folder of the user's (TOLVANE_RUNS_DIR), a file that a process of its own keeps locked while the run
# goes on (a lock the tests would inherit could outlive the run in a program they leave running); a run that
# starts while others go on writes its marker's name into theirs and theirs into its own. A marker nobody
# holds is of a run that was killed, and is removed.
tolvane_runs_folder() {
    echo "${TOLVANE_RUNS_DIR:-/tmp/.tolvane-suite-runs-$(id -u)}"
}

# tolvane_run_begin: this run's marker (tolvane_run_marker), held by tolvane_run_holder until
# tolvane_run_end, or until this shell ends.
tolvane_run_begin() {
    local folder new other shell=$BASHPID
    folder=$(tolvane_runs_folder)
    mkdir -p "$folder"
    # Made under another name and held before it is named as a run's, so that no run takes it for the
    # marker of a killed one.
    new=$(mktemp "$folder/new.XXXXXX")
    (exec 9<"$new" && flock --exclusive 9 && exec tail --pid="$shell" -f /dev/null) &
    tolvane_run_holder=$!
    while flock --nonblock --shared "$new" true; do
        kill -0 "$tolvane_run_holder" 2>/dev/null || { echo "The run's marker $new could not be held"; return 1; }
        sleep 0.05
    done
    tolvane_run_marker="$folder/run.${new##*/new.}"
    mv "$new" "$tolvane_run_marker"
    for other in "$folder"/run.*; do
        [ "$other" != "$tolvane_run_marker" ] && [ -e "$other" ] || continue
        if flock --nonblock --shared "$other" true 2>/dev/null; then
            rm -f "$other"
        else
            echo "$tolvane_run_marker" >>"$other"
            echo "$other" >>"$tolvane_run_marker"
        fi
    done
}

# tolvane_run_end: ends this run's marker; true when another run went on beside this one meanwhile.
tolvane_run_end() {
    local beside=1
    [ -s "$tolvane_run_marker" ] && beside=0
    kill "$tolvane_run_holder" 2>/dev/null || true
    wait "$tolvane_run_holder" 2>/dev/null || true
    rm -f "$tolvane_run_marker"
    return "$beside"
}

# What the program and its tests make outside their temporary folder, one path a line: in /tmp (where the
# runtime folder falls back to when the temporary folder is too deep for a socket's address, and the tests'
# short folders lie) folders named tolvane-* and tv-*, and this user's shared memory blocks in /dev/shm.
tolvane_outside() {
    {
        find /tmp -mindepth 1 -maxdepth 1 \( -name 'tolvane-*' -o -name 'tv-*' \) 2>/dev/null
        find /dev/shm -mindepth 1 -maxdepth 1 -name "tolvane-$(id -u)-*" 2>/dev/null
    } | LC_ALL=C sort
}

# tolvane_check_left <folder> [<what tolvane_outside listed before the run>] [<1: another run went on
# beside it>]: names and then ends, unmounts or removes what a run that had the folder as its TMPDIR left:
# processes with that TMPDIR, mounts below the folder, files in it, and what appeared outside it while the
# run went on and stays (what a running program holds is that program's: tolvane_in_use); removes the
# folder. Fails when anything was left. What appeared outside is this run's only when no other run went on
# beside it: else it is named, and left to the run that may have made it.
tolvane_check_left() {
    local folder="$1" before="${2-}" beside="${3:-0}" left=0 processes mounts files outside
    # Every process the run started carries its TMPDIR; the tests' own programs have ended with ctest.
    processes=$(grep -lzxF "TMPDIR=$folder" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true)
    if [ -n "$processes" ]; then
        left=1
        echo "The tests left processes running:"
        ps -o pid=,args= -p "$(paste -sd, <<<"$processes")" | sed 's/^/    /' || true
        kill -KILL $processes 2>/dev/null || true
    fi
    mounts=$(awk -v folder="$folder" 'index($5, folder "/") == 1 { print $5 }' /proc/self/mountinfo)
    if [ -n "$mounts" ]; then
        left=1
        echo "The tests left file systems mounted:"
        sed 's/^/    /' <<<"$mounts"
        while IFS= read -r mount; do umount -l "$mount" || true; done <<<"$mounts"
    fi
    files=$(cd "$folder" && find . -mindepth 1 | sed 's|^\./||' | sort)
    if [ -n "$files" ]; then
        left=1
        echo "The tests left in their temporary folder ($(wc -l <<<"$files") files and folders):"
        head -n 40 <<<"$files" | sed 's/^/    /'
    fi
    rm -rf "$folder"
    outside=$(LC_ALL=C comm -13 <(printf '%s\n' "$before" | sed '/^$/d') <(tolvane_outside) |
              while IFS= read -r path; do tolvane_in_use "$path" || echo "$path"; done)
    if [ -n "$outside" ] && [ "$beside" = 1 ]; then
        echo "Outside the temporary folder, while another run of the suite went on beside this one (not"
        echo "counted against this run, nor removed: the other run may have made it):"
        sed 's/^/    /' <<<"$outside"
    elif [ -n "$outside" ]; then
        left=1
        echo "The tests left outside their temporary folder:"
        sed 's/^/    /' <<<"$outside"
        while IFS= read -r path; do rm -rf "$path"; done <<<"$outside"
    fi
    return "$left"
}

# tolvane_in_use <path>: true for what a running program holds: a folder or shared memory block it keeps
# locked while it uses it (the program's socket folders, its blocks, the tests' short folders), or a block
# it maps.
tolvane_in_use() {
    local path="$1" fd held=1
    { exec {fd}<"$path"; } 2>/dev/null || return 1
    flock --nonblock --exclusive "$fd" && held=0
    exec {fd}<&-
    [ "$held" -eq 1 ] || { [[ "$path" == /dev/shm/* ]] && grep -qsF " $path" /proc/[0-9]*/maps; }
}

# Builds in $TOLVANE_BUILD_DIR when set, else in the build folder of the source folder.
tolvane_build() {
    local build="${TOLVANE_BUILD_DIR:-$TOLVANE_ROOT/build}"
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    if [ ! -f "$build/build.ninja" ]; then
        cmake -S "$TOLVANE_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
    fi
    cmake --build "$build" --parallel "$(nproc)" "$@"
}
