// Starting a child over POSIX alone: fork. vfork left POSIX in 2008, so no
// child here shares the parent's memory.
#include "platform/posix/host.h"

#include <errno.h>
#include <unistd.h>

int HostStartChild(PFN_RUN_CHILD pfnRun, void* pContext, bool bShareMemory, pid_t* pPid) {
    if (bShareMemory) {
        return ENOSYS;
    }
    pid_t pid = fork();
    if (pid == 0) {
        pfnRun(pContext);
        _exit(127);
    }
    if (pid < 0) {
        return errno;
    }
    *pPid = pid;
    return 0;
}
