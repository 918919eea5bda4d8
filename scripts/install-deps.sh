#!/bin/sh
# Installs what the build, the tests and the benchmark need on Debian 12.
# Run as root (or through sudo). Safe to run again.
set -eu
export DEBIAN_FRONTEND=noninteractive
SUDO=
if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
fi
# Wine's 32-bit half comes from the i386 architecture; wine64 gives the
# 64-bit (WoW64) prefix, and the x86-64 MinGW compiler its 64-bit test child.
# musl-tools builds the static executable; autopkgtest runs the package's
# installed-system test; locales-all has a locale of every character set
# and language, for the tests that run in them, and libc-l10n the C
# library's texts in those languages.
# The other processors: Debian's cross tool chains (crossbuild-essential-*,
# which the cross-built packages need too; riscv64 has only its compiler,
# not being a Debian 12 architecture), musl for each that Debian has it
# for (musl-dev:<arch>, from that architecture), qemu-user-static to run
# their programs, with its binfmt_misc handlers registered
# (scripts/register-qemu.sh), i386's own C and C++ libraries, which the
# x86-64 kernel runs natively, and `locales`, whose sources localedef
# compiles for a glibc of the other byte order.
# An install cut short (a machine stopped while the package tests had the
# launcher half installed) leaves dpkg refusing every apt-get until its
# configuration is finished.
$SUDO dpkg --configure -a
for arch in i386 arm64 armhf ppc64el s390x; do
    $SUDO dpkg --add-architecture $arch
done
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
    build-essential cmake ninja-build python3 file \
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32 wine64 xvfb xdotool xauth \
    musl-tools autopkgtest \
    clang-14 libclang-rt-14-dev valgrind strace hyperfine \
    man-db groff-base dpkg-dev zip time lintian \
    debhelper devscripts faketime git \
    crossbuild-essential-arm64 crossbuild-essential-armhf crossbuild-essential-i386 \
    crossbuild-essential-ppc64el crossbuild-essential-s390x g++-riscv64-linux-gnu \
    musl-dev:arm64 musl-dev:armhf musl-dev:i386 musl-dev:ppc64el musl-dev:s390x \
    libc6:i386 libstdc++6:i386 qemu-user-static locales locales-all libc-l10n
# The cross-built packages read their dependency on the C library from
# libc6:<arch>, which installs only at the version of this machine's own
# libc6: where the mirror has another one for an architecture (its updates
# may lag), that architecture's package is skipped, and scripts/package.sh
# says so.
# Its C++ library comes with it, for the tests' programs (cmake/linux-cross.cmake).
for arch in arm64 armhf ppc64el s390x; do
    $SUDO apt-get install -y -q --no-install-recommends "libc6:$arch" "libstdc++6:$arch" ||
        echo "$0: libc6:$arch cannot be installed beside this machine's libc6; the $arch package is skipped" >&2
done
# Where binfmt_misc cannot be had (a container without the right to mount
# it), the other processors' tests that need it skip and say why.
$SUDO "$(dirname "$0")/register-qemu.sh" ||
    echo "$0: qemu's binfmt_misc handlers are not registered; the other processors' end-to-end tests will skip" >&2
