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
# installed-system test; locales-all and libc-l10n give the tests locales
# whose error texts are not in English.
$SUDO dpkg --add-architecture i386
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
    build-essential cmake python3 file \
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32 wine64 xvfb xdotool xauth \
    musl-tools autopkgtest \
    clang-14 libclang-rt-14-dev valgrind strace hyperfine \
    man-db groff-base dpkg-dev zip time lintian \
    debhelper devscripts faketime git \
    locales-all libc-l10n
