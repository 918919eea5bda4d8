#!/bin/sh
# The launch cost benchmark: builds the native, the portable and (where
# musl is installed) the static launchers, and for the Wine table the
# Windows one, then times them against a direct start and their peers and
# writes the tables into
# build/bench/README.md, a copy of bench/README.md; copy it over to publish
# them. Options go to bench/bench.py (--help).
set -eu
cd "$(dirname "$0")/.."
# Each with the floor of its kind, linked the same way.
scripts/build.sh native --target launcher narrating_floor >/dev/null
scripts/build.sh portable --target launcher >/dev/null
# The static build beside it, where musl is installed.
if [ -e /usr/lib/x86_64-linux-musl/musl-gcc.specs ]; then
    scripts/build.sh static --target launcher narrating_floor >/dev/null
fi
if command -v wine >/dev/null 2>&1; then
    scripts/build.sh win32 --target launcher fixture_child >/dev/null
fi
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3
exec "$PYTHON" bench/bench.py "$@"
