#!/bin/sh
# Makes a Wine prefix the tests share, new for each test run, and keeps
# one wineserver up for the whole run so that each launch stays quick.
#   wine_prefix.sh start | stop
# WINEPREFIX names the prefix and WINEARCH its kind: win32, or win64 for a
# 64-bit Windows, where 32-bit programs run under WoW64. Wine makes a new
# prefix 64-bit wherever its 64-bit loader is installed, so it is named.
set -eu
case "$1" in
start)
    : "${WINEARCH:?names the kind of prefix: win32 or win64}"
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # The server and the system processes Wine starts with the prefix
    # outlive this script and serve every test of the run: none of them may
    # hold the pipes of ctest or of the test that happens to come first.
    wineserver -p </dev/null >/dev/null 2>&1
    wineboot -i </dev/null >/dev/null 2>&1
    # Only the message box and WriteFile are traced when a test turns the
    # relay trace on.
    wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
        /d 'user32.MessageBoxW;kernel32.WriteFile' /f </dev/null >/dev/null 2>&1
    ;;
stop)
    wineserver -k 2>/dev/null || true
    ;;
esac
