#!/bin/sh
# The launch cost benchmark: builds the native launcher, then times it
# against a direct start and its peers and writes bench/README.md.
# Options go to bench/bench.py (--help).
set -eu
cd "$(dirname "$0")/.."
if [ ! -f build/native/CMakeCache.txt ]; then
    cmake --preset native >/dev/null
fi
cmake --build --preset native --target launcher >/dev/null
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3
exec "$PYTHON" bench/bench.py "$@"
