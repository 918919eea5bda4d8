#!/bin/sh
# Builds every configuration and runs every test suite under ctest, then
# prints each suite's closing summary. The builds run side by side, then
# one ctest run takes the tests of all of them, as many at a time as there
# are cores (LAUNCHER_TEST_JOBS changes that), so a suite's long tests run
# beside the others' (scripts/run-suites.py). Exits nonzero if any build
# or suite fails.
set -eu
cd "$(dirname "$0")/.."

JOBS=${LAUNCHER_TEST_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Every configuration whose tests belong to the suite.
PRESETS=${LAUNCHER_TEST_PRESETS:-"native portable static win32 win64 asan fuzz"}
# shellcheck disable=SC2086  # one preset a word
exec python3 scripts/run-suites.py --jobs "$JOBS" $PRESETS
