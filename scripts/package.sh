#!/bin/sh
# Builds both packages: the Debian package of the native build and the zip
# of the 32-bit Windows build, then prints their paths.
set -eu
cd "$(dirname "$0")/.."

mkdir -p build
JOBS=$(nproc 2>/dev/null || echo 2)
for preset in native win32; do
    echo "=== $preset: configure and build"
    cmake --preset "$preset" >"build/$preset.package-configure.log" 2>&1 ||
        { cat "build/$preset.package-configure.log"; exit 1; }
    cmake --build --preset "$preset" -j "$JOBS"
done

echo "=== packages"
(cd build/native && rm -f launcher_*.deb && cpack -G DEB)
(cd build/win32 && rm -f launcher-*.zip && cpack -G ZIP)
ls -1 "$PWD"/build/native/launcher_*.deb "$PWD"/build/win32/launcher-*.zip
