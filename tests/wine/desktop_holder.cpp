// Holds a Wine prefix's desktop for a whole test run. Wine closes a
// desktop a moment after the last program that used it has ended, and the
// next program that shows a window (the launcher's box, even one that
// cannot be drawn) starts its desktop process anew, waiting for that start;
// under load, that start waits seconds more for Wine's RPC service. With
// this program on the desktop it stays up, as a Windows desktop does.
//   desktop_holder
// It writes "held" on standard output once the desktop is up, then waits
// until the prefix's server ends it.
#include <windows.h>

int wmain() {
    // The first call starts the desktop's process where it is not up, and
    // returns once the desktop is there.
    if (GetDesktopWindow() == NULL) {
        return 1;
    }
    static const char kszHeld[] = "held\n";
    DWORD cbWritten = 0;
    if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), kszHeld, sizeof kszHeld - 1, &cbWritten,
                   NULL)) {
        return 1;
    }
    Sleep(INFINITE);
    return 0;
}
