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
# Every configuration whose tests belong to the suite: the other Linux
# processors' last, each a glibc build and a static one.
CROSS=
for arch in arm64 armhf i386 ppc64el riscv64 s390x; do
    CROSS="$CROSS linux-$arch static-$arch"
done
PRESETS=${LAUNCHER_TEST_PRESETS:-"native portable static win32 win64 asan fuzz$CROSS"}
# shellcheck disable=SC2086  # one preset a word
exec python3 scripts/run-suites.py --jobs "$JOBS" ${LAUNCHER_TEST_WAIT_JOBS:+--wait-jobs "$LAUNCHER_TEST_WAIT_JOBS"} $PRESETS
