// Starting a child in the caller's memory over POSIX alone: there is no
// way, since vfork left POSIX in 2008, so the layer forks instead.
#include "platform/posix/host.h"

#include <errno.h>

int HostStartSharedChild(PFN_RUN_CHILD pfnRun, void* pContext, pid_t* pPid) {
    (void)pfnRun;
    (void)pContext;
    (void)pPid;
    return ENOSYS;
}
