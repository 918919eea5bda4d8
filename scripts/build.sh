#!/bin/sh
# Configures and builds one preset: scripts/build.sh PRESET [cmake --build
# options...]. The configure log goes to build/PRESET.configure.log and is
# shown only when configuring fails (a build folder of an older tree's
# generator is made anew); the build uses every core.
set -eu
cd "$(dirname "$0")/.."
preset=$1
shift
mkdir -p build
log="build/$preset.configure.log"
if ! cmake --preset "$preset" >"$log" 2>&1; then
    if ! grep -q "not match the generator used previously" "$log" ||
        ! cmake --preset "$preset" --fresh >"$log" 2>&1; then
        cat "$log" >&2
        exit 1
    fi
fi
exec cmake --build --preset "$preset" -j "$(nproc 2>/dev/null || echo 2)" "$@"
