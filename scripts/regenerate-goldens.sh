#!/usr/bin/env bash
# Rewrites the kept configuration files in tests/road/golden/ from what the program writes now, one per
# simulated device kind. Run it only when a change to the written file is meant, and review the diff
# (git diff tests/road/golden/) before committing it.
set -euo pipefail
TOLVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$TOLVANE_ROOT/scripts/setup.sh"
tolvane_build --target tolvane_road_tests
cd "$TOLVANE_ROOT/build"
QT_QPA_PLATFORM=offscreen TOLVANE_REGENERATE_GOLDENS=1 \
    ./tests/road/tolvane_road_tests --gtest_filter='*GoldenConfigurationTest*'
git -C "$TOLVANE_ROOT" status --short tests/road/golden/
