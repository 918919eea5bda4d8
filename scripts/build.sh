#!/bin/sh
# Configures and builds one preset: scripts/build.sh PRESET [cmake --build
# options...]. Configuring is scripts/configure.sh's; the build uses every
# core.
set -eu
cd "$(dirname "$0")/.."
preset=$1
shift
scripts/configure.sh "$preset"
exec cmake --build --preset "$preset" -j "$(nproc 2>/dev/null || echo 2)" "$@"
