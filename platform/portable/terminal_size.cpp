// A terminal's size over POSIX alone, which has no request for it before
// POSIX.1-2024: the TIOCGWINSZ ioctl where the system's headers have it, as
// Linux, the BSDs and macOS do; elsewhere the size is unknown.
#include "platform/posix/host.h"

#include <errno.h>
#include <string.h>

#if __has_include(<sys/ioctl.h>)
#include <sys/ioctl.h>
#endif

int HostTerminalSize(int fdTerminal, size_t* pcColumns, size_t* pcRows) {
#ifdef TIOCGWINSZ
    struct winsize size;
    memset(&size, 0, sizeof size);
    if (ioctl(fdTerminal, TIOCGWINSZ, &size) < 0) {
        return errno;
    }
    *pcColumns = size.ws_col;
    *pcRows = size.ws_row;
#else
    (void)fdTerminal;
    *pcColumns = 0;
    *pcRows = 0;
#endif
    return 0;
}
