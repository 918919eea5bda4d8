// Starting a child over vfork (fork where vfork is refused) and execve, and
// reporting a failed exec to the parent: through a pipe, or through the
// memory vfork shares when no descriptor is left for the pipe.
#include "spawn.h"

#include "close_on_exec.h"
#include "path_search.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs between vfork and exec: a system call only.
int ExecCandidate(const char* lpszCandidate, void* pContext) {
    execve(lpszCandidate, static_cast<char* const*>(pContext), environ);
    return errno;
}

// The child's whole part: no descriptor of the caller's may reach the
// program (all but 0-2 close at the exec, the report pipe included, and
// without that no exec), then the search and the exec. What went wrong is
// written to fdReport, or, without a pipe, stored in *pnSharedError, the
// caller's own memory under vfork. Only system calls and functions that use
// nothing but their own frames and system calls (MarkDescriptorsCloseOnExec,
// SearchPathAndTry), as vfork requires; the analyzer's vfork rules are too
// strict for that.
[[noreturn]] void RunChild(char* const* rgArgv, const char* lpszPath, int fdReport,
                           volatile int* pnSharedError) {
    int nError = MarkDescriptorsCloseOnExec(3);
    if (nError == 0) {
        nError = SearchPathAndTry(rgArgv[0], lpszPath, ExecCandidate, const_cast<char**>(rgArgv));
    }
    if (nError == 0) {
        nError = EINVAL;
    }
    if (fdReport < 0) {
        *pnSharedError = nError;
        _exit(127);
    }
    ssize_t cbWritten = write(fdReport, &nError, sizeof nError);
    _exit(cbWritten == static_cast<ssize_t>(sizeof nError) ? 127 : 126);
}

// The program never ran: reap the child that tried it.
void ReapFailedChild(pid_t pid) {
    int nWaitStatus = 0;
    while (waitpid(pid, &nWaitStatus, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

// vfork, because the child only marks descriptors and execs: posix_spawn
// would also reset every signal's disposition in it first, some 130 system
// calls per launch while the parent is suspended, for handlers this program
// never installs.
int SpawnChild(char* const* rgArgv, pid_t* pPid) {
    const char* lpszPath = getenv("PATH");
    // The child writes the error of a failed exec here; a successful exec
    // closes the pipe with nothing written. A pipe rather than memory shared
    // through vfork, so the report holds wherever vfork is a plain fork (as
    // under valgrind).
    int rgfdReport[2] = {-1, -1};
    int nPipeError = 0;
    if (pipe2(rgfdReport, O_CLOEXEC) != 0) {
        // No descriptor to spare (RLIMIT_NOFILE just above those in use):
        // a real vfork suspends this process until the child has exec'd or
        // exited, and shares its memory, so the error comes back there. Where
        // vfork is a plain fork and no pipe can be made, a failed exec looks
        // like a program that ended with status 127.
        nPipeError = errno;
        rgfdReport[0] = -1;
        rgfdReport[1] = -1;
    }
    volatile int nSharedError = 0;
    // The child runs on this stack until it execs or exits.
    pid_t pid = vfork(); // NOLINT(clang-analyzer-security.insecureAPI.vfork)
    if (pid == 0) {
        // NOLINTNEXTLINE(clang-analyzer-unix.Vfork)
        RunChild(rgArgv, lpszPath, rgfdReport[1], &nSharedError);
    }
    int nStartError = errno;
    if (pid < 0 && (nStartError == ENOSYS || nStartError == EPERM)) {
        // vfork refused (a seccomp profile): a fork, whose child has memory
        // of its own, so only the pipe can bring its error back. Without the
        // pipe as well, no start could tell a failed exec from a program
        // that ran: the start fails with the pipe's error.
        if (nPipeError != 0) {
            return nPipeError;
        }
        pid = fork();
        if (pid == 0) {
            RunChild(rgArgv, lpszPath, rgfdReport[1], &nSharedError);
        }
        nStartError = errno;
    }
    if (nPipeError != 0) {
        if (pid < 0) {
            return nStartError;
        }
        if (nSharedError != 0) {
            ReapFailedChild(pid);
            return nSharedError;
        }
        *pPid = pid;
        return 0;
    }
    close(rgfdReport[1]);
    if (pid < 0) {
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
