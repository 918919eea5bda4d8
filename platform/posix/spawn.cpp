// Starting a child by the host's start in this memory (vfork) or by fork,
// then execve, and reporting a failed exec to the parent: through a pipe,
// or through the memory a vfork child shares when no descriptor is left for
// the pipe.
#include "spawn.h"

#include "host.h"
#include "path_search.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" char** environ;

namespace {

// What the child needs, on the parent's stack. What went wrong is written
// to fdReport, or, without a pipe (-1), stored in nSharedError, which the
// parent reads when the child shared its memory. fdUnused is the pipe's
// read end (-1 without a pipe), which the child has no use for.
struct CHILD_START {
    char* const* rgArgv;
    const char* lpszPath;
    int fdReport;
    int fdUnused;
    volatile int nSharedError;
};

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

// Marks every descriptor below the hard RLIMIT_NOFILE from fdFirst up,
// POSIX's one way to reach each open one. One above the soft limit is one
// opened before the limit was lowered, and still passed on at an exec; one
// above the hard limit can be too, but no bound is known for it (an
// unlimited hard limit: up to the soft one). poll takes no more records
// than the soft limit, so this process's soft limit is raised to the hard
// one for the scan and put back before the exec; the caller's stays as it
// is, a child having limits of its own (a vfork child too).
int MarkUpToLimit(int fdFirst) {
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

// Runs in the child, which may share the caller's memory until it execs: a
// system call only.
int ExecCandidate(const char* lpszCandidate, void* pContext) {
    execve(lpszCandidate, static_cast<char* const*>(pContext), environ);
    return errno;
}

// The child's whole part: no descriptor of the caller's may reach the
// program (all but 0-2 close at the exec, the report pipe included, and
// without that no exec), then the search and the exec. Only system calls
// and functions that use nothing but their own frames and system calls, as
// a child that shares the caller's memory (vfork) requires.
[[noreturn]] void RunChild(void* pContext) {
    CHILD_START* pStart = static_cast<CHILD_START*>(pContext);
    int nError = HostMarkOpenDescriptors(3);
    if (nError == ENOSYS && pStart->fdUnused >= 0) {
        // A listing of the open descriptors needs a descriptor of its own,
        // and the pipe may have taken the last free ones: its read end,
        // of no use here, makes room. In this child only: a vfork child
        // has descriptors of its own.
        nError = close(pStart->fdUnused) == 0 ? HostMarkOpenDescriptors(3) : errno;
    }
    if (nError == ENOSYS) {
        nError = MarkUpToLimit(3);
    }
    if (nError == 0) {
        nError = SearchPathAndTry(pStart->rgArgv[0], pStart->lpszPath, ExecCandidate,
                                  const_cast<char**>(pStart->rgArgv));
    }
    if (nError == 0) {
        nError = EINVAL;
    }
    if (pStart->fdReport < 0) {
        pStart->nSharedError = nError;
        _exit(127);
    }
    ssize_t cbWritten = write(pStart->fdReport, &nError, sizeof nError);
    _exit(cbWritten == static_cast<ssize_t>(sizeof nError) ? 127 : 126);
}

// Starts the child in this process's memory where the host can (vfork),
// otherwise with fork, unless bSharedOnly: only a child in this memory will
// do. 0, ENOSYS when only such a child would do and none can start, or the
// errno of the start.
int StartSharedOrForked(CHILD_START* pStart, bool bSharedOnly, pid_t* pPid) {
    int nError = HostStartSharedChild(RunChild, pStart, pPid);
    if (nError != ENOSYS && nError != EPERM) {
        return nError;
    }
    if (bSharedOnly) {
        return ENOSYS;
    }
    // A child with memory of its own.
    pid_t pid = fork();
    if (pid == 0) {
        RunChild(pStart);
    }
    if (pid < 0) {
        return errno;
    }
    *pPid = pid;
    return 0;
}

// The program never ran: reap the child that tried it.
void ReapFailedChild(pid_t pid) {
    int nWaitStatus = 0;
    while (waitpid(pid, &nWaitStatus, 0) < 0 && errno == EINTR) {
    }
}

// The body of a child that only shows whether it shares the caller's
// memory.
void MarkShared(void* pContext) {
    *static_cast<volatile int*>(pContext) = 1;
    _exit(0);
}

// Whether the host's start in this memory really shares it on this
// machine: an emulator of user space (qemu-user) and valgrind run vfork as
// a plain fork, whose child's stores never reach the caller. 0 where it
// shares; ENOSYS where it does not, or the host has no such start; or the
// errno of the start.
int CheckSharedStart() {
    volatile int nShared = 0;
    pid_t pid = 0;
    // The body stores through a volatile object, as the record's error is.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
    int nError = HostStartSharedChild(MarkShared, const_cast<int*>(&nShared), &pid);
    if (nError != 0) {
        return nError == EPERM ? ENOSYS : nError;
    }
    ReapFailedChild(pid);
    return nShared == 1 ? 0 : ENOSYS;
}

} // namespace

int SpawnChild(char* const* rgArgv, pid_t* pPid) {
    // PATH only for a name that is searched on it: reading it walks the
    // whole environment, whose size a launch's cost should not follow.
    const char* lpszPath = strchr(rgArgv[0], '/') == nullptr ? getenv("PATH") : nullptr;
    CHILD_START start = {rgArgv, lpszPath, -1, -1, 0};
    // The child writes the error of a failed exec here; a successful exec
    // closes the pipe with nothing written. A pipe rather than memory shared
    // through vfork, so the report holds for any child, a plain fork's (as
    // under valgrind) included.
    int rgfdReport[2] = {-1, -1};
    int nPipeError = HostMakeCloseOnExecPipe(rgfdReport);
    pid_t pid = 0;
    if (nPipeError != 0) {
        // No descriptor to spare (RLIMIT_NOFILE just above those in use):
        // only a child that shares this process's memory can bring the
        // error back, so no other may start. Where vfork is a plain fork, a
        // failed exec would look like a program that ended with status 127:
        // one child that only stores a mark tells first, on this path
        // alone.
        int nStartError = CheckSharedStart();
        if (nStartError == 0) {
            nStartError = StartSharedOrForked(&start, true, &pid);
        }
        if (nStartError != 0) {
            // Without the pipe, a failed exec could not be told from a
            // program that ran: the start fails with the pipe's error.
            return nStartError == ENOSYS ? nPipeError : nStartError;
        }
        if (start.nSharedError != 0) {
            ReapFailedChild(pid);
            return start.nSharedError;
        }
        *pPid = pid;
        return 0;
    }
    start.fdReport = rgfdReport[1];
    start.fdUnused = rgfdReport[0];
    int nStartError = StartSharedOrForked(&start, false, &pid);
    close(rgfdReport[1]);
    if (nStartError != 0) {
        close(rgfdReport[0]);
        return nStartError;
    }
    int nExecError = 0;
    ssize_t cbRead = 0;
    do {
        cbRead = read(rgfdReport[0], &nExecError, sizeof nExecError);
    } while (cbRead < 0 && errno == EINTR);
    close(rgfdReport[0]);
    if (cbRead != 0) {
        ReapFailedChild(pid);
        // The child never reports 0; a short report is an I/O error.
        return cbRead == static_cast<ssize_t>(sizeof nExecError) ? nExecError : EIO;
    }
    *pPid = pid;
    return 0;
}
