#!/bin/sh
# Builds the release: scripts/package.sh [deb|zip|static|deb-ARCH|static-ARCH]
# (everything without an argument; ARCH is another processor's Debian name,
# one of arm64 armhf i386 ppc64el riscv64 s390x). Each artifact is copied
# into build/release/, which then gets a SHA256SUMS file over every artifact
# in it; the folder's files are printed last, one path a line, after a
# "=== release:" line.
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
#   with its documents, as launcher-VERSION-linux-MACHINE-static.tar.gz,
#   MACHINE as `uname -m` names this one (musl-tools).
# - deb-ARCH: the Debian package and its -dbgsym package for another
#   processor, cross-built from the same source (dpkg-buildpackage -a ARCH
#   with the cross and nocheck profiles) in build/deb-ARCH/ (its cross
#   compiler, and the C library libc6:ARCH, whose symbols give the
#   package's dependency). Without an argument, where libc6:ARCH is not
#   installed (the mirror has none for riscv64, or none at this machine's
#   version of libc6) it is not made, which is said, and not counted as
#   skipped.
# - static-ARCH: the static-ARCH preset's tarball, for that processor's
#   machine name (its cross compiler, and musl-dev:ARCH where Debian has
#   musl for it).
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
# The other processors, those of the cross presets.
arches=
for arch in arm64 armhf i386 ppc64el riscv64 s390x; do
    [ "$arch" = "$(dpkg --print-architecture)" ] || arches="$arches $arch"
done
case $what in
    all | deb | zip | static) ;;
    deb-* | static-*)
        case " $arches " in
            *" ${what#*-} "*) ;;
            *)
                echo "$0: ${what#*-} is none of the other processors:$arches" >&2
                exit 2
                ;;
        esac
        ;;
    *)
        echo "usage: $0 [deb|zip|static|deb-ARCH|static-ARCH] (ARCH:$arches)" >&2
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

# Fails, or is skipped, with the reason, as what was asked or as one
# artifact of all.
missing() {
    if [ "$what" != all ]; then
        echo "$0: $2" >&2
        exit 1
    fi
    skip "$1" "$2"
}

# The files of the tree in a folder of its own, $1, for dpkg-buildpackage,
# which writes beside the tree it builds.
copy_source() {
    source=$1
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
}

make_deb() {
    echo "=== deb: dpkg-buildpackage in build/deb"
    rm -rf build/deb
    copy_source "build/deb/launcher-$version"
    if ! (cd "$source" && dpkg-buildpackage --build=full -us -uc -Jauto) \
        >build/deb/build.log 2>&1 </dev/null; then
        cat build/deb/build.log >&2
        exit 1
    fi
    host=$(dpkg --print-architecture)
    release "launcher_*_$host.deb launcher-dbgsym_*_$host.deb launcher_*.dsc launcher_*.tar.*" \
        build/deb/launcher_"$version"_"$host".deb build/deb/launcher-dbgsym_"$version"_"$host".deb \
        build/deb/launcher_"$version".dsc build/deb/launcher_"$version".tar.*
}

# What cmake/linux-processors.cmake says of processor $1: its cross tool
# chain's triplet, its machine name and musl's folder ("-" where Debian 12
# has no musl for it).
processor() {
    # shellcheck disable=SC2046  # one value a word
    set -- $(cmake -D LAUNCHER_ARCH="$1" -P cmake/linux-processors.cmake)
    triplet=$1 machine=$2 musl=$4
}

# The checks of deb-$1 and static-$1, each of which is skipped, or fails,
# with the reason; then the builds of those that can be made, side by side
# (each of them is mostly one process at a time), each logged to
# build/ARTIFACT.log, shown if it fails.
make_cross() {
    jobs=
    for arch; do
        processor "$arch"
        if ! command -v "$triplet-g++" >/dev/null; then
            reason="$triplet-g++ not found (scripts/install-deps.sh installs it)"
            for artifact in "deb-$arch" "static-$arch"; do
                if [ "$what" = all ] || [ "$what" = "$artifact" ]; then
                    missing "$artifact" "$reason"
                fi
            done
            continue
        fi
        if [ "$what" = all ] || [ "$what" = "deb-$arch" ]; then
            status=$(dpkg-query -W -f '${db:Status-Status}' "libc6:$arch" 2>/dev/null || true)
            if [ "$status" = installed ]; then
                jobs="$jobs deb-$arch"
            else
                # Not a tool of the build's, but what the mirror has: said,
                # and not counted as skipped.
                reason="libc6:$arch not installed (dpkg-shlibdeps reads the package's dependency \
from its symbols): Debian 12's mirror has it for each of its architectures, riscv64 not being \
one, and it installs only at the version of this machine's libc6, which \
scripts/install-deps.sh tries"
                if [ "$what" = all ]; then
                    echo "=== deb-$arch: not made, $reason" >&2
                else
                    missing "deb-$arch" "$reason"
                fi
            fi
        fi
        if [ "$what" = all ] || [ "$what" = "static-$arch" ]; then
            if [ "$musl" = - ] || [ -e "/usr/lib/$musl/musl-gcc.specs" ]; then
                jobs="$jobs static-$arch"
            else
                missing "static-$arch" "/usr/lib/$musl/musl-gcc.specs not found (musl-dev:$arch; \
scripts/install-deps.sh installs it)"
            fi
        fi
    done
    pids=
    for job in $jobs; do
        echo "=== $job: building in build/${job%%-*}-${job#*-}"
        "build_${job%%-*}" "${job#*-}" >"build/$job.log" 2>&1 </dev/null &
        pids="$pids $!"
    done
    # shellcheck disable=SC2086  # one process a word
    set -- $pids
    for job in $jobs; do
        if ! wait "$1"; then
            cat "build/$job.log" >&2
            echo "$0: $job failed" >&2
            exit 1
        fi
        shift
    done
    for job in $jobs; do
        arch=${job#*-}
        processor "$arch"
        case $job in
            deb-*)
                release "launcher_*_$arch.deb launcher-dbgsym_*_$arch.deb" \
                    build/deb-"$arch"/launcher_"$version"_"$arch".deb \
                    build/deb-"$arch"/launcher-dbgsym_"$version"_"$arch".deb
                ;;
            static-*)
                release "launcher-*-linux-$machine-static.tar.gz" \
                    build/static-"$arch"/launcher-"$version"-linux-"$machine"-static.tar.gz
                ;;
        esac
    done
}

# The package for processor $1, built from the same source as the host's:
# the binary packages alone, the source package being the host's.
build_deb() {
    rm -rf "build/deb-$1"
    copy_source "build/deb-$1/launcher-$version"
    cd "$source"
    DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" \
        dpkg-buildpackage -a "$1" -Pcross,nocheck --build=any -us -uc
}

build_static() {
    processor "$1"
    rm -f build/static-"$1"/launcher-*-linux-*-static.tar.gz
    scripts/build.sh "static-$1" --target launcher_tarball
}

make_zip() {
    for compiler in i686-w64-mingw32-g++ x86_64-w64-mingw32-g++; do
        if ! command -v $compiler >/dev/null; then
            missing zip "$compiler not found (MinGW-w64; scripts/install-deps.sh installs it)"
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
        missing static "musl-gcc not found (musl-tools; scripts/install-deps.sh installs it)"
        return
    fi
    echo "=== static: the static build"
    machine=$(uname -m)
    rm -f build/static/launcher-*-linux-"$machine"-static.tar.gz
    scripts/build.sh static --target launcher_tarball
    release "launcher-*-linux-$machine-static.tar.gz" \
        build/static/launcher-"$version"-linux-"$machine"-static.tar.gz
}

mkdir -p "$release"
case $what in
    all)
        make_deb
        make_zip
        make_static
        # shellcheck disable=SC2086  # one processor a word
        make_cross $arches
        ;;
    deb-* | static-*) make_cross "${what#*-}" ;;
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
