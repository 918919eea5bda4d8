// Starting a child in the caller's memory on Linux: vfork, which suspends
// the caller until the child has exec'd or exited.
#include "platform/posix/host.h"

#include <errno.h>
#include <unistd.h>

// vfork, because the child only marks descriptors and execs: posix_spawn
// would also reset every signal's disposition in it first, some 130 system
// calls per launch while the parent is suspended, for handlers this program
// never installs.
int HostStartSharedChild(PFN_RUN_CHILD pfnRun, void* pContext, pid_t* pPid) {
    // The child runs on this stack until it execs or exits, so it never
    // returns from here.
    pid_t pid = vfork(); // NOLINT(clang-analyzer-security.insecureAPI.vfork)
    if (pid == 0) {
        // pfnRun makes only system calls and calls functions that use
        // nothing but their own frames, as vfork requires; the analyzer's
        // vfork rules are too strict for that.
        // NOLINTNEXTLINE(clang-analyzer-unix.Vfork)
        pfnRun(pContext);
        _exit(127);
    }
    // ENOSYS or EPERM where a seccomp profile refuses vfork.
    if (pid < 0) {
        return errno;
    }
    *pPid = pid;
    return 0;
}
