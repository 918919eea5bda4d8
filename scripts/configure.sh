#!/bin/sh
# Configures one preset: scripts/configure.sh PRESET. The log goes to
# build/PRESET.configure.log and is shown only when configuring fails; a
# build folder of an older tree's generator is made anew.
set -eu
cd "$(dirname "$0")/.."
preset=$1
mkdir -p build
log="build/$preset.configure.log"
if ! cmake --preset "$preset" >"$log" 2>&1; then
    if ! grep -q "not match the generator used previously" "$log" ||
        ! cmake --preset "$preset" --fresh >"$log" 2>&1; then
        cat "$log" >&2
        exit 1
    fi
fi
