#!/usr/bin/env bash
# A night recorded onto a real disk that stops taking writes for a while, and what the study said held
# against what the disk kept (as root, in a built tree):
#   scripts/real-disk.sh comes-back | keeps-failing | killed
# The disk is an ext4 without a journal, errors=continue, on a loop device whose backing file lies on a small
# tmpfs of its own; the night fills that tmpfs for 30 s of recording (tests/components/StudyRealDiskTest.cpp).
# After the night (after "killed", once the study was taken up as the program started again does) the file
# system is mounted afresh and the study read back from it. Everything it
# made (mounts, loop device, folders) is removed at the end.
set -uo pipefail
TOLVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
night="${1:-}"
[[ "$night" =~ ^(comes-back|keeps-failing|killed)$ ]] || { sed -n '2,4s/^# \{0,1\}//p' "$0" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "It mounts file systems: run it as root." >&2; exit 2; }
tests="$TOLVANE_ROOT/build/tests/components/tolvane_components_tests"
[ -x "$tests" ] || { echo "Build the tests first (./test)." >&2; exit 2; }

work="$(mktemp -d /tmp/tolvane-real-disk.XXXXXX)"
loop=""
finish() {
    mountpoint -q "$work/disk" && umount "$work/disk"
    [ -n "$loop" ] && losetup -d "$loop"
    mountpoint -q "$work/back" && umount "$work/back"
    rm -rf "$work"
}
trap finish EXIT
mkdir -p "$work/back" "$work/disk" "$work/tmp"
mount -t tmpfs -o size=96m tmpfs "$work/back"
truncate -s 512M "$work/back/disk.img"
mkfs.ext4 -q -O ^has_journal "$work/back/disk.img"
loop="$(losetup --find --show "$work/back/disk.img")"
mount -o errors=continue "$loop" "$work/disk"
# Room for the night before the outage; the filler takes the rest.
dd if=/dev/zero of="$work/back/reserve" bs=1M count=48 status=none

step() {
    # A step killed on purpose leaves its temporary folder: it is the run's own.
    TMPDIR="$work/tmp" TOLVANE_REAL_DISK_STEP="$1" TOLVANE_REAL_DISK_STUDY="$work/disk/night" \
        TOLVANE_REAL_DISK_FILLER="$work/back/filler" QT_QPA_PLATFORM=offscreen "$tests" --gtest_filter=StudyRealDiskTest.* 2>&1 | grep -E '^(said|holds|"/)' \
        | cut -c1-600
}
remount() {
    sync
    umount "$work/disk" && mount -o errors=continue "$loop" "$work/disk"
}

rm -f "$work/back/reserve"
echo "== the night ($night)"
step "$night"
rm -f "$work/back/filler"
if [ "$night" = killed ]; then
    echo "== the program started again, the disk back"
    step taken-up
fi
echo "== read back from the disk mounted afresh"
remount
step read-back
