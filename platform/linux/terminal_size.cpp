// A terminal's size on Linux: the kernel's window size.
#include "platform/posix/host.h"

#include <errno.h>
#include <string.h>
#include <sys/ioctl.h>

int HostTerminalSize(int fdTerminal, size_t* pcColumns, size_t* pcRows) {
    struct winsize size;
    memset(&size, 0, sizeof size);
    if (ioctl(fdTerminal, TIOCGWINSZ, &size) < 0) {
        return errno;
    }
    *pcColumns = size.ws_col;
    *pcRows = size.ws_row;
    return 0;
}
