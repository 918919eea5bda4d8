#!/bin/sh
# Builds the release: scripts/package.sh [deb|zip|static] (everything without an
# argument). Each artifact is copied into build/release/, which then gets a
# SHA256SUMS file over every artifact in it; the folder's files are printed
# last, one path a line, after a "=== release:" line.
#
# - deb: the Debian package, its -dbgsym package and the source package
#   (.dsc, .tar.xz), by dpkg-buildpackage (debian/) in a copy of the tree
#   under build/deb/, since it writes its files beside the tree it builds.
#   The .changes, the .buildinfo and the log (build/deb/build.log, shown if
#   the build fails) stay in build/deb/. Needs only the Build-Depends.
# - zip: the win32 preset's launcher.exe, the one its tests run, with its
#   documents, and the win64 preset's in x64/ (MinGW-w64 for i686 and
#   x86-64).
# - static: the static preset's launcher, statically linked against musl,
#   with its documents, as launcher-VERSION-linux-x86_64-static.tar.gz
#   (musl-tools).
#
# Without an argument an artifact whose tools are missing is skipped, with
# the reason; the rest is made, and the script then exits with status 1.
# Every time stamp in the artifacts is SOURCE_DATE_EPOCH: when it is unset,
# the date of debian/changelog's latest entry, which dpkg-buildpackage and
# scripts/make-zip.py each take then.
set -eu
cd "$(dirname "$0")/.."
# What is written here is readable by everyone, whatever the caller's umask.
umask 022
what=${1:-all}
case $what in
    all | deb | zip | static) ;;
    *)
        echo "usage: $0 [deb|zip|static]" >&2
        exit 2
        ;;
esac

release=build/release
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
skipped=

# One function per artifact: it builds the artifact, then hands its files
# to release; the sums and the listing at the end take whatever is there.

# Replaces an artifact's earlier copies in the release folder by the new one.
release() {
    pattern=$1
    shift
    (cd "$release" && rm -f $pattern)
    cp "$@" "$release/"
}

skip() {
    echo "=== $1: skipped, $2" >&2
    skipped="$skipped  $1 ($2)
"
}

make_deb() {
    echo "=== deb: dpkg-buildpackage in build/deb"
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
    # The source package's tar stores modes and times as the copy has
    # them: the modes a checkout has under umask 022, as git records them
    # (only the executable bit is the file's own), and the changelog's
    # time, whenever and under whatever umask the clone was made.
    chmod -R u=rwX,go=rX "$source"
    epoch=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l debian/changelog -S Timestamp)}
    find "$source" -exec touch -h -d "@$epoch" {} +
    if ! (cd "$source" && dpkg-buildpackage --build=full -us -uc -Jauto) \
        >build/deb/build.log 2>&1 </dev/null; then
        cat build/deb/build.log >&2
        exit 1
    fi
    release 'launcher_*.deb launcher-dbgsym_*.deb launcher_*.dsc launcher_*.tar.*' \
        build/deb/launcher_"$version"_*.deb build/deb/launcher-dbgsym_"$version"_*.deb \
        build/deb/launcher_"$version".dsc build/deb/launcher_"$version".tar.*
}

make_zip() {
    for compiler in i686-w64-mingw32-g++ x86_64-w64-mingw32-g++; do
        if ! command -v $compiler >/dev/null; then
            reason="$compiler not found (MinGW-w64; scripts/install-deps.sh installs it)"
            if [ "$what" = zip ]; then
                echo "$0: $reason" >&2
                exit 1
            fi
            skip zip "$reason"
            return
        fi
    done
    echo "=== zip: the win64 and win32 builds"
    rm -f build/win32/launcher-*-win32.zip
    # The two builds side by side; the zip, the 32-bit build's, once both
    # executables are there.
    scripts/build.sh win64 --target launcher &
    win64=$!
    status=0
    scripts/build.sh win32 --target launcher || status=$?
    wait "$win64" || status=$?
    if [ "$status" -ne 0 ]; then
        exit "$status"
    fi
    scripts/build.sh win32 --target launcher_zip
    release 'launcher-*-win32.zip' build/win32/launcher-"$version"-win32.zip
}

make_static() {
    if ! command -v musl-gcc >/dev/null; then
        reason="musl-gcc not found (musl-tools; scripts/install-deps.sh installs it)"
        if [ "$what" = static ]; then
            echo "$0: $reason" >&2
            exit 1
        fi
        skip static "$reason"
        return
    fi
    echo "=== static: the static build"
    rm -f build/static/launcher-*-linux-x86_64-static.tar.gz
    scripts/build.sh static --target launcher_tarball
    release 'launcher-*-linux-x86_64-static.tar.gz' \
        build/static/launcher-"$version"-linux-x86_64-static.tar.gz
}

mkdir -p "$release"
case $what in
    all)
        make_deb
        make_zip
        make_static
        ;;
    *) "make_$what" ;;
esac

# The sums over everything the folder holds, whichever runs made it.
rm -f "$release/SHA256SUMS"
sums=$(cd "$release" && LC_ALL=C ls | xargs -r sha256sum)
printf '%s\n' "$sums" >"$release/SHA256SUMS"
if [ -n "$skipped" ]; then
    # One artifact a line, each under the heading.
    printf 'skipped:\n%s' "$skipped" >&2
fi
echo "=== release: $PWD/$release"
(cd "$release" && LC_ALL=C ls | sed "s|^|$PWD/|")
[ -z "$skipped" ]
