// Descriptors over POSIX alone: the /dev/fd listing where the system has
// a true one, else the layer's sweep; a pipe marked close-on-exec after it
// is made.
#include "platform/posix/host.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// POSIX has no way to list the open descriptors, but most systems show
// them in /dev/fd (Linux, macOS, the BSDs with fdescfs). Some show a fixed
// 0, 1 and 2 there instead (FreeBSD without fdescfs): a listing is taken
// only where it shows the descriptor it is read through, one the process
// has just opened; without one (ENOSYS), every number below the hard limit
// is tried. This host starts children with fork alone, so the C library's
// directory calls, which allocate, are safe in the child.
int MarkListed(int fdFirst) {
    DIR* pDir = opendir("/dev/fd");
    if (pDir == nullptr) {
        return ENOSYS;
    }
    int fdDir = dirfd(pDir);
    bool bListsItself = false;
    int nError = 0;
    for (;;) {
        errno = 0;
        struct dirent* pEntry = readdir(pDir);
        if (pEntry == nullptr) {
            if (errno != 0) {
                bListsItself = false;
            }
            break;
        }
        int fd = DescriptorOfName(pEntry->d_name);
        if (fd == fdDir) {
            bListsItself = true;
        } else if (fd >= fdFirst && nError == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 &&
                   errno != EBADF) {
            nError = errno;
        }
    }
    closedir(pDir);
    if (!bListsItself) {
        return ENOSYS;
    }
    return nError;
}

} // namespace

int HostMarkOpenDescriptors(int fdFirst, int fdSpare) {
    return MarkOpenDescriptorsOrSweep(MarkListed, fdFirst, fdSpare);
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
