#!/usr/bin/env bash
# Runs the steps of a long check as phases: every phase runs even when an earlier one failed (a flake in one
# must not hide what the later ones would find), and one summary at the end names each phase with its result,
# its time and the processor time its processes took. Sourced by .ci/run and scripts/sanitize.sh.

tolvane_phase_names=()
tolvane_phase_codes=()
tolvane_phase_seconds=()
tolvane_phase_cpu_seconds=()

# Sets tolvane_children_ticks to the processor time, user and system, in clock ticks, that this shell's ended
# children (and theirs, each waited for by its parent) took so far. Not through $(...): that subshell's own
# children would be counted.
tolvane_count_children_ticks() {
    local stat fields
    stat=$(</proc/$BASHPID/stat)
    # The fields after the command's name, which may hold spaces: cutime and cstime are the 14th and 15th.
    read -r -a fields <<<"${stat##*) }"
    tolvane_children_ticks=$((fields[13] + fields[14]))
}

# tolvane_phase <name> <command...>: runs the command (a program or a shell function) in a subshell that
# stops at its first failing command, as the scripts do under set -e, and records how it ended.
tolvane_phase() {
    local name="$1" started=$SECONDS ticks_before rc had_e=0
    shift
    tolvane_count_children_ticks
    ticks_before=$tolvane_children_ticks
    echo "== $name"
    # The subshell runs outside any condition: inside `if` or `||` bash would ignore its set -e, and a
    # failing step would not end the phase.
    [[ $- == *e* ]] && had_e=1
    set +e
    (set -e; "$@")
    rc=$?
    [ "$had_e" -eq 1 ] && set -e
    tolvane_phase_names+=("$name")
    tolvane_phase_codes+=("$rc")
    tolvane_phase_seconds+=($((SECONDS - started)))
    tolvane_count_children_ticks
    tolvane_phase_cpu_seconds+=($(((tolvane_children_ticks - ticks_before) / $(getconf CLK_TCK))))
    [ "$rc" -eq 0 ] || echo "== $name failed (exit code $rc)"
    return 0
}

# Prints every phase run so far with its result, its time and its processor time (CPU-seconds; on a machine of
# N cores a phase takes at least its CPU-seconds / N); fails when one of them failed.
tolvane_phase_summary() {
    local i failed=0 result seconds
    echo "== Summary (time, processor time)"
    for i in "${!tolvane_phase_names[@]}"; do
        seconds=${tolvane_phase_seconds[$i]}
        if [ "${tolvane_phase_codes[$i]}" -eq 0 ]; then
            result="passed"
        else
            result="FAILED (exit code ${tolvane_phase_codes[$i]})"
            failed=$((failed + 1))
        fi
        printf '   %3d:%02d  %6d CPU-s  %-24s  %s\n' $((seconds / 60)) $((seconds % 60)) \
               "${tolvane_phase_cpu_seconds[$i]}" "$result" "${tolvane_phase_names[$i]}"
    done
    if [ "$failed" -eq 0 ]; then
        echo "== All ${#tolvane_phase_names[@]} phases passed"
    else
        echo "== $failed of ${#tolvane_phase_names[@]} phases failed"
    fi
    [ "$failed" -eq 0 ]
}
