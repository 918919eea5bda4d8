#!/bin/sh
# The launch cost benchmark: builds the native and the portable launchers
# (and, for the Wine table, the Windows one), then times them against a
# direct start and their peers and writes the tables into
# build/bench/README.md, a copy of bench/README.md; copy it over to publish
# them. Options go to bench/bench.py (--help).
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh native --target launcher >/dev/null
scripts/build.sh portable --target launcher >/dev/null
if command -v wine >/dev/null 2>&1; then
    scripts/build.sh win32 --target launcher fixture_child >/dev/null
fi
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3
exec "$PYTHON" bench/bench.py "$@"
