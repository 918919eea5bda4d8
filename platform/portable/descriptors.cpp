// Descriptors over POSIX alone: no listing of the open ones, and a pipe
// marked close-on-exec after it is made.
#include "platform/posix/host.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

int HostMarkOpenDescriptors(int fdFirst) {
    // POSIX has no way to list them: the caller goes through every number
    // below the hard limit.
    (void)fdFirst;
    return ENOSYS;
}

int HostMakeCloseOnExecPipe(int rgfdPipe[2]) {
    if (pipe(rgfdPipe) != 0) {
        return errno;
    }
    for (int i = 0; i < 2; i++) {
        if (fcntl(rgfdPipe[i], F_SETFD, FD_CLOEXEC) != 0) {
            int nError = errno;
            close(rgfdPipe[0]);
            close(rgfdPipe[1]);
            return nError;
        }
    }
    return 0;
}
