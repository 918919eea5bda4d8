#!/bin/sh
# Makes a Wine prefix the tests share, new for each test run, and keeps
# one wineserver up for the whole run so that each launch stays quick.
#   wine_prefix.sh start HOLDER [x11] | stop
# WINEPREFIX names the prefix and WINEARCH its kind: win32, or win64 for a
# 64-bit Windows, where 32-bit programs run under WoW64. Wine makes a new
# prefix 64-bit wherever its 64-bit loader is installed, so it is named.
#
# A new prefix is a copy of a prepared one of its kind, in the folder
# LAUNCHER_WINE_PREPARED names: wineboot takes seconds and writes a
# gigabyte of system files for a 64-bit Windows, which the tests never
# write, so every prefix of a kind, in every build that shares the folder,
# links to the prepared one's system folders and copies the rest (the
# registry above all, which the server rewrites). The prepared prefix is
# made again whenever Wine, the DLL overrides or this script change, or
# when any of its files was written after it was made.
#
# HOLDER is tests/wine/desktop_holder.exe: it keeps the prefix's desktop up
# for the whole run, so that no box of a test waits for the desktop to be
# started again. With x11 the prefix's windows go to an X server of its own
# (Xvfb), whose display number is written to $WINEPREFIX/x11-display; stop
# then ends that server too and removes the prefix, which nothing reads
# after the run.
set -eu

# Ends the X server an earlier start of this prefix left, if it is still
# the one whose number was written down.
stop_xvfb() {
    if [ -f "$WINEPREFIX/xvfb.pid" ]; then
        pid=$(cat "$WINEPREFIX/xvfb.pid")
        if grep -q '^Xvfb' "/proc/$pid/cmdline" 2>/dev/null; then
            kill "$pid"
        fi
        rm -f "$WINEPREFIX/xvfb.pid"
    fi
}

# Runs a command of Wine's in the prepared prefix being made, which keeps
# neither the lock nor the pipes of the test.
in_template() {
    WINEPREFIX=$template "$@" </dev/null >/dev/null 2>&1 9>&-
}

# Makes the prepared prefix of WINEARCH unless a sound one is there, and
# copies it to WINEPREFIX. Descriptor 9 holds the kind's lock the while:
# two prefixes of a kind are set up at once, in one build or two.
copy_prepared() {
    prepared=${LAUNCHER_WINE_PREPARED:?names the folder of the prepared prefixes}
    mkdir -p "$prepared"
    template=$prepared/$WINEARCH
    stamp=$template/.launcher-prepared
    key="$(wine --version 2>&1) $WINEARCH ${WINEDLLOVERRIDES:-} $(cksum <"$0")"
    exec 9>"$prepared/$WINEARCH.lock"
    flock 9
    if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$key" ] ||
        [ -n "$(find "$template" -newer "$stamp" -print -quit)" ]; then
        rm -rf "$template"
        mkdir -p "$template"
        in_template wineserver -p
        in_template wineboot -i
        # Only the message box and WriteFile are traced when a test turns
        # the relay trace on.
        in_template wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
            /d 'user32.MessageBoxW;kernel32.WriteFile' /f
        # No window manager runs on the tests' X servers, and Wine waits two
        # seconds for one as a window it let one manage closes: the X11
        # driver manages the windows itself.
        in_template wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ \
            /d N /f
        # The server writes the registry out as it ends.
        in_template wineserver -k
        in_template wineserver -w
        echo "$key" >"$stamp"
    fi
    if ! cp -al "$template" "$WINEPREFIX" 2>/dev/null; then
        # Another file system: a whole copy.
        rm -rf "$WINEPREFIX"
        cp -a "$template" "$WINEPREFIX"
    fi
    # Debian's Wine names in the file wineserver the folder of /tmp where the
    # prefix's server listens: the new prefix's server makes one of its own.
    rm -f "$WINEPREFIX/.launcher-prepared" "$WINEPREFIX/wineserver"
    # Whatever a test's Windows may write is its prefix's own.
    (cd "$WINEPREFIX" && find . -type f ! -path './drive_c/windows/system32/*' \
        ! -path './drive_c/windows/syswow64/*' ! -path './drive_c/windows/winsxs/*' \
        -exec sh -c 'for f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f"; done' sh {} +)
    exec 9>&-
}

case "$1" in
start)
    : "${WINEARCH:?names the kind of prefix: win32 or win64}"
    holder=$2
    wineserver -k 2>/dev/null || true
    stop_xvfb
    rm -rf "$WINEPREFIX"
    copy_prepared
    # What the programs started below report once they are ready comes
    # through FIFOs: a reader waits no longer than that, and meets the end
    # of the file at once if the program ends first.
    fifos=$(mktemp -d)
    trap 'rm -rf "$fifos"' EXIT
    mkfifo "$fifos/display" "$fifos/held"
    if [ "${3:-}" = x11 ]; then
        if ! command -v Xvfb >/dev/null; then
            echo "Xvfb is needed (scripts/install-deps.sh installs it)" >&2
            exit 1
        fi
        # Xvfb picks a free display and writes its number to descriptor 3.
        setsid Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$fifos/display" \
            </dev/null >/dev/null 2>&1 &
        echo $! >"$WINEPREFIX/xvfb.pid"
        read -r number <"$fifos/display" || true
        if [ -z "${number:-}" ]; then
            echo "Xvfb did not start" >&2
            exit 1
        fi
        echo "$number" >"$WINEPREFIX/x11-display"
        export DISPLAY=":$number"
    fi
    # The server and the system processes Wine starts with the prefix
    # outlive this script and serve every test of the run: none of them may
    # hold the pipes of ctest or of the test that happens to come first.
    wineserver -p </dev/null >/dev/null 2>&1
    setsid wine "$holder" </dev/null >"$fifos/held" 2>/dev/null &
    read -r held <"$fifos/held" || true
    if [ "${held:-}" != held ]; then
        echo "the desktop holder did not start: $holder" >&2
        exit 1
    fi
    ;;
stop)
    wineserver -k 2>/dev/null || true
    if [ -f "$WINEPREFIX/xvfb.pid" ]; then
        stop_xvfb
        rm -rf "$WINEPREFIX"
    fi
    ;;
esac
