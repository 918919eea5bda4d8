#!/bin/sh
# Builds the packages: scripts/package.sh [deb|zip] (both without an
# argument), then prints their paths last, the .deb's before the zip's.
#
# - The Debian package: dpkg-buildpackage (debian/) in a copy of the tree
#   under build/deb/, since it writes its files beside the tree it builds;
#   they land in build/deb/ (with the -dbgsym package, the .changes, the
#   source package). The log is build/deb/build.log, shown if it fails.
# - The Windows zip: the win32 preset's launcher.exe, the one its tests run,
#   with its documents, as build/win32/launcher-VERSION-win32.zip.
#
# Every time stamp in them is SOURCE_DATE_EPOCH: when it is unset, the date
# of debian/changelog's latest entry, which dpkg-buildpackage and
# scripts/make-zip.py each take then.
set -eu
cd "$(dirname "$0")/.."
what=${1:-all}
case $what in
    all | deb | zip) ;;
    *)
        echo "usage: $0 [deb|zip]" >&2
        exit 2
        ;;
esac

deb=
if [ "$what" != zip ]; then
    echo "=== deb: dpkg-buildpackage in build/deb"
    version=$(dpkg-parsechangelog -l debian/changelog -S Version)
    source=build/deb/launcher-$version
    rm -rf build/deb
    mkdir -p "$source"
    # The files git tracks, as they are in the work tree (a deleted one is
    # left out); where this is no checkout of its own (a copy, a tarball),
    # everything but build/ and .git.
    if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
        git ls-files -z | xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
            tar --null -T - -cf - | tar -xf - -C "$source"
    else
        tar --exclude=./build --exclude=./.git --exclude=__pycache__ -cf - . |
            tar -xf - -C "$source"
    fi
    if ! (cd "$source" && dpkg-buildpackage --build=full -us -uc -Jauto) \
        >build/deb/build.log 2>&1 </dev/null; then
        cat build/deb/build.log >&2
        exit 1
    fi
    deb=$PWD/build/deb/$(cd build/deb && ls launcher_"$version"_*.deb)
fi

zip=
if [ "$what" != deb ]; then
    echo "=== zip: the win32 build"
    rm -f build/win32/launcher-*-win32.zip
    scripts/build.sh win32 --target launcher_zip
    zip=$(ls "$PWD"/build/win32/launcher-*-win32.zip)
fi

echo "=== packages"
if [ -n "$deb" ]; then
    echo "$deb"
fi
if [ -n "$zip" ]; then
    echo "$zip"
fi
