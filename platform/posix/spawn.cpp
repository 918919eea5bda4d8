// Starting a child by the host's start in this memory (vfork) or by fork,
// then execve, and reporting a failed exec to the parent: through a pipe,
// or through the memory a vfork child shares when no descriptor is left for
// the pipe.
#include "spawn.h"

#include "host.h"
#include "path_search.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" char** environ;

namespace {

// What the child needs, on the parent's stack. What went wrong is written
// to fdReport, or, without a pipe (-1), stored in nSharedError, which the
// parent reads when the child shared its memory. fdSpare is the pipe's
// read end (-1 without a pipe), which the child has no use for: the host
// may close it to make room for a listing of the descriptors.
struct CHILD_START {
    char* const* rgArgv;
    const char* lpszPath;
    int fdReport;
    int fdSpare;
    volatile int nSharedError;
};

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
    // The pipe's read end is closed, if at all, in this child only: a vfork
    // child has descriptors of its own.
    int nError = HostMarkOpenDescriptors(3, pStart->fdSpare);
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
    start.fdSpare = rgfdReport[0];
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
