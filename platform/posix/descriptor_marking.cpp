// What the hosts share to mark the open descriptors close-on-exec: another
// try of a listing with a descriptor freed for it, then the sweep of every
// number below the descriptor limit, where poll tells, a batch at a time,
// which numbers are open and only those take an fcntl.
#include "host.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The most numbers one poll asks about; their records (8 KiB) are on the
// child's stack. Fewer, larger calls cost less at a high limit.
const int kPollBatch = 1024;

// Marks every open descriptor in [fdFirst, fdEnd), at most cBatchMost
// numbers per poll: one poll per batch tells which are no descriptor
// (POLLNVAL), so only the open ones take an fcntl. fcntl's one descriptor
// flag is FD_CLOEXEC, so setting it loses nothing.
int MarkRange(int fdFirst, int fdEnd, int cBatchMost) {
    struct pollfd rgPoll[kPollBatch];
    for (int fdBatch = fdFirst; fdBatch < fdEnd;) {
        int cBatch = fdEnd - fdBatch < cBatchMost ? fdEnd - fdBatch : cBatchMost;
        for (int i = 0; i < cBatch; i++) {
            rgPoll[i].fd = fdBatch + i;
            rgPoll[i].events = 0;
            rgPoll[i].revents = 0;
        }
        if (poll(rgPoll, static_cast<nfds_t>(cBatch), 0) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        for (int i = 0; i < cBatch; i++) {
            if ((rgPoll[i].revents & POLLNVAL) == 0 &&
                fcntl(rgPoll[i].fd, F_SETFD, FD_CLOEXEC) != 0 && errno != EBADF) {
                return errno;
            }
        }
        fdBatch += cBatch;
    }
    return 0;
}

// One above the soft limit is one opened before the limit was lowered, and
// still passed on at an exec; one above the hard limit can be too, but no
// bound is known for it (an unlimited hard limit: up to the soft one). poll
// takes no more records than the soft limit, so this process's soft limit
// is raised to the hard one for the sweep and put back before the exec; the
// caller's stays as it is, a child having limits of its own (a vfork child
// too).
int MarkDescriptorsBelowLimit(int fdFirst) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return errno;
    }
    rlim_t rlimEnd = limit.rlim_max != RLIM_INFINITY ? limit.rlim_max : limit.rlim_cur;
    int fdEnd = rlimEnd < static_cast<rlim_t>(INT_MAX) ? static_cast<int>(rlimEnd) : INT_MAX;
    rlim_t rlimRecords = limit.rlim_cur;
    bool bRaised = false;
    if (limit.rlim_cur < rlimEnd) {
        struct rlimit limitRaised = {rlimEnd, limit.rlim_max};
        if (setrlimit(RLIMIT_NOFILE, &limitRaised) == 0) {
            rlimRecords = rlimEnd;
            bRaised = true;
        }
        // Refused (a sandbox): the batches keep within the soft limit.
    }
    int cBatchMost =
        rlimRecords < static_cast<rlim_t>(kPollBatch) ? static_cast<int>(rlimRecords) : kPollBatch;
    int nError = MarkRange(fdFirst, fdEnd, cBatchMost > 0 ? cBatchMost : 1);
    if (bRaised && setrlimit(RLIMIT_NOFILE, &limit) != 0 && nError == 0) {
        nError = errno;
    }
    return nError;
}

} // namespace

int MarkOpenDescriptorsOrSweep(PFN_MARK_DESCRIPTORS pfnMark, int fdFirst, int fdSpare) {
    int nError = pfnMark(fdFirst);
    if (nError == ENOSYS && fdSpare >= 0) {
        if (close(fdSpare) != 0) {
            return errno;
        }
        nError = pfnMark(fdFirst);
    }
    if (nError == ENOSYS) {
        nError = MarkDescriptorsBelowLimit(fdFirst);
    }
    return nError;
}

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
