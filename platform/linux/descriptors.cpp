// Descriptors on Linux: close_range, else /proc/self/fd, else the layer's
// sweep to mark the open ones close-on-exec; pipe2 for the report pipe.
#include "platform/posix/host.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// One record of getdents64, as the getdents(2) manual lays it out: the name
// follows the fixed part and the record is d_reclen bytes long.
struct DirectoryRecord {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Marks each descriptor /proc/self/fd lists; ENOSYS when the listing
// cannot be read at all. fcntl's one descriptor flag is FD_CLOEXEC, so
// setting it loses nothing; a descriptor gone meanwhile is passed over.
int MarkListed(int fdFirst) {
    int fdDir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir < 0) {
        return ENOSYS;
    }
    // Records are 8-byte aligned within the buffer; a few dozen fit at once.
    alignas(DirectoryRecord) char rgbBuffer[2048];
    int nError = 0;
    bool bListed = true;
    for (;;) {
        // The call itself, as musl has no getdents64 of this shape.
        ssize_t cbRead = syscall(SYS_getdents64, fdDir, rgbBuffer, sizeof rgbBuffer);
        if (cbRead <= 0) {
            bListed = cbRead == 0;
            break;
        }
        for (ssize_t iOffset = 0; iOffset < cbRead;) {
            // The kernel fills the buffer with whole, aligned records.
            const auto* pRecord = reinterpret_cast<const DirectoryRecord*>(rgbBuffer + iOffset);
            iOffset += pRecord->d_reclen;
            int fd = DescriptorOfName(pRecord->d_name);
            if (fd >= fdFirst && fd != fdDir && nError == 0 &&
                fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 && errno != EBADF) {
                nError = errno;
            }
        }
    }
    close(fdDir);
    return bListed ? nError : ENOSYS;
}

// One close_range, else the listing; ENOSYS when neither can be had.
int MarkByKernel(int fdFirst) {
    // The call itself, as musl has no wrapper for it.
    if (syscall(SYS_close_range, static_cast<unsigned>(fdFirst), ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return 0;
    }
    return MarkListed(fdFirst);
}

} // namespace

int HostMarkOpenDescriptors(int fdFirst, int fdSpare) {
    return MarkOpenDescriptorsOrSweep(MarkByKernel, fdFirst, fdSpare);
}

int HostMakeCloseOnExecPipe(int rgfdPipe[2]) {
    return pipe2(rgfdPipe, O_CLOEXEC) == 0 ? 0 : errno;
}
