#!/usr/bin/env bash
# Installs what Tolvane needs on Debian 12 when it is missing, then configures and builds.
# Sourced by ./run and ./test; TOLVANE_ROOT is the source folder.
set -euo pipefail

tolvane_packages=(qt6-base-dev libpugixml-dev libgtest-dev libgmock-dev libbenchmark-dev
                  ninja-build cmake ccache g++ clang libclang-rt-14-dev lld locales xvfb xauth)

tolvane_install_packages() {
    local missing=() sudo=()
    for p in "${tolvane_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    # Without root the packages are installed through sudo only where it runs without asking (a machine set
    # up so, as many CI runners are): a password asked for in the middle of a build goes unseen in a log, and
    # many machines have no sudo at all. Elsewhere the developer is told what is missing and the one command
    # that installs it, and nothing is built.
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
            sudo=(sudo -n)
        else
            echo "Tolvane needs packages that are not installed: ${missing[*]}" >&2
            echo "Install them as root with this command, then run this again:" >&2
            echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
            return 1
        fi
    fi
    echo "Installing: ${missing[*]}"
    tolvane_apt "${sudo[@]}" apt-get update -qq
    tolvane_apt "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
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
# removed, so that nothing stays on the machine. A run stopped by Ctrl+C or a kill clears up the same way
# (quietly) before it ends; one killed outright is cleared by the next run (tolvane_run_begin).
tolvane_ctest() {
    local rc=0
    tolvane_run_begin || return
    trap 'tolvane_run_stopped INT' INT
    trap 'tolvane_run_stopped TERM' TERM
    trap 'tolvane_run_stopped HUP' HUP
    TOLVANE_RUN_ID="$tolvane_run_id" TMPDIR="$tolvane_run_folder" ctest "$@" || rc=$?
    trap - INT TERM HUP
    tolvane_check_left "$tolvane_run_folder" "$tolvane_run_id" || { [ "$rc" -ne 0 ] || rc=1; }
    tolvane_run_end
    return "$rc"
}

# tolvane_run_stopped <signal>: clears up after a run stopped by the signal, then ends with it.
tolvane_run_stopped() {
    trap - INT TERM HUP
    tolvane_check_left "$tolvane_run_folder" "$tolvane_run_id" >/dev/null 2>&1 || true
    tolvane_run_end
    echo "The run was stopped; what it made is removed." >&2
    kill -s "$1" "$BASHPID"
}

# Each run of the suite has a marker in a folder of the user's (TOLVANE_RUNS_DIR): a file that a process
# of its own keeps locked while the run goes on (a lock the tests would inherit could outlive the run in a
# program they leave running), and that names the run's temporary folder. The marker's name gives the run
# its mark (TOLVANE_RUN_ID, see platform/TestRunMark.h), which the program and its tests put into the name
# of everything they make outside the temporary folder. A marker nobody holds is of a run that was killed:
# the next run removes what that run made, and its marker. Nothing of a run that goes on, nor anything
# without a run's mark, is ever touched.
tolvane_runs_folder() {
    echo "${TOLVANE_RUNS_DIR:-/tmp/.tolvane-suite-runs-$(id -u)}"
}

# tolvane_run_begin: this run's marker (tolvane_run_marker), its mark (tolvane_run_id) and its temporary
# folder (tolvane_run_folder), in $TMPDIR or /tmp; the marker is held by tolvane_run_holder until
# tolvane_run_end, or until this shell ends. Clears what killed runs left.
tolvane_run_begin() {
    local folder new other shell=$BASHPID
    folder=$(tolvane_runs_folder)
    mkdir -p -m 700 "$folder"
    # A folder another user made in its place could name any folder as a killed run's; one of ours that
    # others may write in is closed to them.
    if [ -L "$folder" ] || [ ! -O "$folder" ] || ! chmod 700 "$folder"; then
        echo "The folder of the suite's runs, $folder, is not this user's own; remove it or set TOLVANE_RUNS_DIR" >&2
        return 1
    fi
    # Made under another name and held before it is named as a run's, so that no run takes it for the
    # marker of a killed one. Its name is the run's mark, which is short: it lengthens the names of the
    # sockets' folders in /tmp, whose paths must fit a socket's address.
    # Its name is the run's alone: a run's marker comes only from the "new." file of that name, which this
    # run holds.
    while new=$(mktemp "$folder/new.XXXX") &&
          { [ -e "$folder/run.${new##*/new.}" ] || [ -e "$folder/stopped.${new##*/new.}" ]; }; do
        rm -f "$new"
    done
    [ -f "$new" ] || { echo "No marker for the run could be made in $folder" >&2; return 1; }
    (exec 9<"$new" && flock --exclusive 9 && exec tail --pid="$shell" -f /dev/null) &
    tolvane_run_holder=$!
    while flock --nonblock --shared "$new" true; do
        kill -0 "$tolvane_run_holder" 2>/dev/null || { echo "The run's marker $new could not be held" >&2; return 1; }
        sleep 0.05
    done
    tolvane_run_id=${new##*/new.}
    tolvane_run_marker="$folder/run.$tolvane_run_id"
    # The temporary folder's name is short: the program's local sockets may lie in it, and a socket's path
    # is short. Like /tmp, everybody may write in it: tests that run a probe as another user reach their
    # data homes there.
    tolvane_run_folder=$(mktemp -d "${TMPDIR:-/tmp}/tv.XXXXXX")
    chmod 1777 "$tolvane_run_folder"
    echo "folder=$tolvane_run_folder" >"$new"
    mv "$new" "$tolvane_run_marker"
    for other in "$folder"/run.*; do
        [ "$other" != "$tolvane_run_marker" ] && [ -e "$other" ] || continue
        if ! flock --nonblock --shared "$other" true 2>/dev/null; then
            # A run of an earlier version of this script (a tree at an older commit) takes what appears
            # outside its temporary folder for its own unless another run's name is in its marker.
            echo "$tolvane_run_marker" >>"$other"
            continue
        fi
        # Taken by one run alone, when several start at once.
        mv -T "$other" "$folder/stopped.${other##*/run.}" 2>/dev/null || continue
        tolvane_clear_stopped_run "$folder/stopped.${other##*/run.}"
    done
}

# tolvane_clear_stopped_run <marker>: removes what the killed run of the marker left (its temporary folder,
# what bears its mark outside it, processes of the run), then the marker.
tolvane_clear_stopped_run() {
    local marker="$1" id left
    id=${marker##*/stopped.}
    left=$(sed -n 's/^folder=//p' "$marker" | head -n 1)
    # Only a temporary folder of this user's, as tolvane_run_begin names them.
    if [[ "$left" == /*/tv.* && -d "$left" && ! -L "$left" && -O "$left" ]]; then
        echo "Removing what a run of the suite that was stopped left: $left"
        tolvane_check_left "$left" "$id" >/dev/null 2>&1 || true
    fi
    rm -f "$marker"
}

# tolvane_run_end: ends this run's marker.
tolvane_run_end() {
    kill "$tolvane_run_holder" 2>/dev/null || true
    wait "$tolvane_run_holder" 2>/dev/null || true
    rm -f "$tolvane_run_marker"
}

# tolvane_outside <mark>: what the program and its tests made outside their temporary folder in the run of
# the mark, one path a line: in /tmp the tests' short folders (tv-<mark>-*) and the runtime folder the
# program falls back to when the temporary folder is too deep for a socket's address
# (tolvane-<uid>-<mark>), and the run's shared memory blocks in /dev/shm (tolvane-<uid>-<mark>-*).
# TOLVANE_CHECK_TMP and TOLVANE_CHECK_SHM stand for /tmp and /dev/shm in the script's own tests.
tolvane_outside() {
    local mark="$1" user tmp="${TOLVANE_CHECK_TMP:-/tmp}" shm="${TOLVANE_CHECK_SHM:-/dev/shm}"
    user=$(id -u)
    [ -n "$mark" ] || return 0
    {
        find "$tmp" -mindepth 1 -maxdepth 1 -user "$user" \( -name "tv-$mark-*" -o -name "tolvane-$user-$mark" \) \
            2>/dev/null
        find "$shm" -mindepth 1 -maxdepth 1 -user "$user" -name "tolvane-$user-$mark-*" 2>/dev/null
    } | LC_ALL=C sort
}

# tolvane_check_left <folder> <mark>: names and then ends, unmounts or removes what the run of the mark, which
# had the folder as its TMPDIR, left: processes of the run, mounts below the folder, files in it, and what
# bears the run's mark outside it (tolvane_outside); removes the folder. Fails when anything was left.
tolvane_check_left() {
    local folder="$1" mark="$2" left=0 processes mounts files outside
    # Every process the run started carries its TMPDIR or its mark; the tests' own programs have ended with
    # ctest.
    processes=$(grep -lzxF -e "TMPDIR=$folder" -e "TOLVANE_RUN_ID=$mark" /proc/[0-9]*/environ 2>/dev/null |
                cut -d/ -f3 | grep -vxF -e "$BASHPID" -e "$$" || true)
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
    # A folder a test closed to its own user (no read or search) would stay where it is.
    chmod -R u+rwX "$folder" 2>/dev/null || true
    files=$(cd "$folder" && find . -mindepth 1 | sed 's|^\./||' | sort)
    if [ -n "$files" ]; then
        left=1
        echo "The tests left in their temporary folder ($(wc -l <<<"$files") files and folders):"
        head -n 40 <<<"$files" | sed 's/^/    /'
    fi
    rm -rf "$folder"
    outside=$(tolvane_outside "$mark")
    if [ -n "$outside" ]; then
        left=1
        echo "The tests left outside their temporary folder:"
        sed 's/^/    /' <<<"$outside"
        while IFS= read -r path; do
            chmod -R u+rwX "$path" 2>/dev/null || true
            rm -rf "$path"
        done <<<"$outside"
    fi
    return "$left"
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
