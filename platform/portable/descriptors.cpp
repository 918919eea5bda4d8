// Descriptors over POSIX alone: the /dev/fd listing where the system has
// a true one, else the layer's sweep; a pipe marked close-on-exec after it
// is made.
#include "platform/posix/descriptor_sweep.h"
#include "platform/posix/host.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace {

// The descriptor a listing's entry names, or -1 for "." and "..".
int DescriptorOfName(const char* lpszName) {
    if (*lpszName == '\0') {
        return -1;
    }
    int fd = 0;
    for (const char* p = lpszName; *p != '\0'; p++) {
        if (*p < '0' || *p > '9' || fd > (INT_MAX - 9) / 10) {
            return -1;
        }
        fd = fd * 10 + (*p - '0');
    }
    return fd;
}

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
    int nError = MarkListed(fdFirst);
    if (nError == ENOSYS && fdSpare >= 0) {
        // The listing needs a descriptor of its own, and the caller's may
        // have taken the last free ones: the spare one makes room.
        if (close(fdSpare) != 0) {
            return errno;
        }
        nError = MarkListed(fdFirst);
    }
    if (nError == ENOSYS) {
        nError = MarkDescriptorsBelowLimit(fdFirst);
    }
    return nError;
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
