// What this layer needs of its host beyond POSIX.1-2008 with XSI: the rest
// of platform/posix/ uses nothing else. Each host, a folder of platform/,
// implements every call here and says in its CMakeLists what it gives
// (cmake/hosts.cmake). A call that can fail returns 0 or an errno value.
#ifndef LAUNCHER_PLATFORM_POSIX_HOST_H
#define LAUNCHER_PLATFORM_POSIX_HOST_H

#include <stddef.h>
#include <sys/types.h>

// Marks every open descriptor from fdFirst up close-on-exec, the host's
// whole way: a call that marks them at once or a listing of the open ones
// where the system has one, else MarkDescriptorsBelowLimit
// (descriptor_sweep.h), which reaches only those below the hard limit.
// fdSpare is a descriptor of the caller's that it has no more use for, or
// -1: a listing needs a descriptor of its own, which the caller's may have
// left none free for, so where the listing cannot be had the host may
// close fdSpare and try once more before the sweep. 0, or the errno that
// left a descriptor unmarked. It runs in a child between vfork and exec:
// its own frame and system calls only.
int HostMarkOpenDescriptors(int fdFirst, int fdSpare);

// A pipe whose two ends are close-on-exec, in rgfdPipe; 0 or the errno.
// The launcher runs one thread, so a pipe made first and marked after is
// as good.
int HostMakeCloseOnExecPipe(int rgfdPipe[2]);

// The body of a started child: it never returns (it execs or calls _exit).
typedef void (*PFN_RUN_CHILD)(void* pContext);

// Starts a child process that runs pfnRun(pContext) in the caller's memory,
// the caller suspended until it has exec'd or exited, so that what it
// stores through pContext reaches the caller; its id in *pPid. 0; ENOSYS or
// EPERM where the host has no such start or it is refused (the layer then
// starts the child with fork, POSIX's own); or the errno of the start.
int HostStartSharedChild(PFN_RUN_CHILD pfnRun, void* pContext, pid_t* pPid);

// The calling thread's number, for GetCurrentThreadId.
pid_t HostCurrentThreadId(void);

// The size of the terminal at fdTerminal: its width in *pcColumns and its
// height in *pcRows, each 0 when it does not say; 0, or the errno of a
// terminal that cannot be asked.
int HostTerminalSize(int fdTerminal, size_t* pcColumns, size_t* pcRows);

#endif
