#!/bin/sh
# Builds every configuration and runs every test suite under ctest, then
# prints each suite's closing summary. The configurations are made side by
# side, then one ctest run takes the builds and the tests of all of them: a
# suite's tests start once its own build is done, beside the builds still
# running and the other suites' long tests (scripts/run-suites.py). As many
# tests spend processor time at once as there are cores (LAUNCHER_TEST_JOBS
# changes that); those labelled wait-bound, which mostly wait, take twice as
# many places more (LAUNCHER_TEST_WAIT_JOBS); the builds run a few at a
# time, in the order below. Exits nonzero if any build or suite fails.
set -eu
cd "$(dirname "$0")/.."

JOBS=${LAUNCHER_TEST_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Every configuration whose tests belong to the suite, built in this order:
# first those whose suites take longest (the 32-bit Windows build's tests
# need the 64-bit build too), the other Linux processors' last, each a
# glibc build and a static one.
CROSS=
for arch in arm64 armhf i386 ppc64el riscv64 s390x; do
    CROSS="$CROSS linux-$arch static-$arch"
done
PRESETS=${LAUNCHER_TEST_PRESETS:-"native win64 win32 asan portable static fuzz$CROSS"}
# shellcheck disable=SC2086  # one preset a word
exec python3 scripts/run-suites.py --jobs "$JOBS" \
    ${LAUNCHER_TEST_WAIT_JOBS:+--wait-jobs "$LAUNCHER_TEST_WAIT_JOBS"} $PRESETS
