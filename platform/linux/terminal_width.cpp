// A terminal's width on Linux: the kernel's window size.
#include "platform/posix/host.h"

#include <errno.h>
#include <string.h>
#include <sys/ioctl.h>

int HostTerminalColumns(int fdTerminal, size_t* pcColumns) {
    struct winsize size;
    memset(&size, 0, sizeof size);
    if (ioctl(fdTerminal, TIOCGWINSZ, &size) < 0) {
        return errno;
    }
    *pcColumns = size.ws_col;
    return 0;
}
