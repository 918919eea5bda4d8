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
# The artifacts are built side by side, each logged to build/ARTIFACT.log,
# which is shown if its build fails (deb, zip and static alone are built in
# the foreground).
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

# The host's Debian package, logged to build/deb/build.log, shown if the
# build fails.
build_host_deb() {
    echo "=== deb: dpkg-buildpackage in build/deb"
    rm -rf build/deb
    copy_source "build/deb/launcher-$version"
    if ! (cd "$source" && dpkg-buildpackage --build=full -us -uc -Jauto) \
        >build/deb/build.log 2>&1 </dev/null; then
        cat build/deb/build.log >&2
        exit 1
    fi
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
# with the reason; those that can be made are added to jobs.
check_cross() {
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

# The zip needs both MinGW-w64 compilers: it is added to jobs, or skipped,
# or fails, with the reason.
check_zip() {
    for compiler in i686-w64-mingw32-g++ x86_64-w64-mingw32-g++; do
        if ! command -v $compiler >/dev/null; then
            missing zip "$compiler not found (MinGW-w64; scripts/install-deps.sh installs it)"
            return
        fi
    done
    jobs="$jobs zip"
}

build_zip() {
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
}

check_static() {
    if command -v musl-gcc >/dev/null; then
        jobs="$jobs static"
    else
        missing static "musl-gcc not found (musl-tools; scripts/install-deps.sh installs it)"
    fi
}

build_host_static() {
    echo "=== static: the static build"
    rm -f build/static/launcher-*-linux-"$(uname -m)"-static.tar.gz
    scripts/build.sh static --target launcher_tarball
}

# The build of artifact $1.
build() {
    case $1 in
        deb) build_host_deb ;;
        zip) build_zip ;;
        static) build_host_static ;;
        deb-*) build_deb "${1#*-}" ;;
        static-*) build_static "${1#*-}" ;;
    esac
}

# Hands artifact $1's files to the release folder.
release_artifact() {
    case $1 in
        deb)
            host=$(dpkg --print-architecture)
            release "launcher_*_$host.deb launcher-dbgsym_*_$host.deb launcher_*.dsc \
launcher_*.tar.*" \
                build/deb/launcher_"$version"_"$host".deb \
                build/deb/launcher-dbgsym_"$version"_"$host".deb \
                build/deb/launcher_"$version".dsc build/deb/launcher_"$version".tar.*
            ;;
        zip) release 'launcher-*-win32.zip' build/win32/launcher-"$version"-win32.zip ;;
        static)
            machine=$(uname -m)
            release "launcher-*-linux-$machine-static.tar.gz" \
                build/static/launcher-"$version"-linux-"$machine"-static.tar.gz
            ;;
        deb-*)
            arch=${1#*-}
            release "launcher_*_$arch.deb launcher-dbgsym_*_$arch.deb" \
                build/deb-"$arch"/launcher_"$version"_"$arch".deb \
                build/deb-"$arch"/launcher-dbgsym_"$version"_"$arch".deb
            ;;
        static-*)
            processor "${1#*-}"
            release "launcher-*-linux-$machine-static.tar.gz" \
                build/static-"${1#*-}"/launcher-"$version"-linux-"$machine"-static.tar.gz
            ;;
    esac
}

mkdir -p "$release"
# What can be made: the checks first, each artifact skipped, or failing,
# with the reason where its tools are missing.
jobs=
case $what in
    all)
        jobs=deb
        check_zip
        check_static
        # shellcheck disable=SC2086  # one processor a word
        check_cross $arches
        ;;
    deb) jobs=deb ;;
    zip) check_zip ;;
    static) check_static ;;
    *) check_cross "${what#*-}" ;;
esac
# Then the builds, side by side (each is mostly one process at a time, and
# none waits for another), each logged to build/ARTIFACT.log, shown if it
# fails; the host's Debian package, the zip or the static tarball alone is
# built in the foreground.
case $what in
    deb | zip | static)
        build "$what"
        ;;
    *)
        pids=
        for job in $jobs; do
            echo "=== $job: building, logged to build/$job.log"
            build "$job" >"build/$job.log" 2>&1 </dev/null &
            pids="$pids $!"
        done
        # Every build waited for, so that none goes on writing after the
        # script has ended; then each that failed is shown.
        # shellcheck disable=SC2086  # one process a word
        set -- $pids
        failed=
        for job in $jobs; do
            wait "$1" || failed="$failed $job"
            shift
        done
        for job in $failed; do
            cat "build/$job.log" >&2
            echo "$0: $job failed" >&2
        done
        [ -z "$failed" ] || exit 1
        ;;
esac
for job in $jobs; do
    release_artifact "$job"
done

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
