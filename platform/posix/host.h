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
// where the system has one, through MarkOpenDescriptorsOrSweep (below),
// whose sweep reaches only those below the hard limit. fdSpare is a
// descriptor of the caller's that it has no more use for, or -1. 0, or the
// errno that left a descriptor unmarked. It runs in a child between vfork
// and exec: its own frame and system calls only.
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

// What the layer gives its hosts for HostMarkOpenDescriptors
// (descriptor_marking.cpp). Like it, these run in a child between vfork
// and exec: their own frames and system calls only.

// A host's own way to mark the open descriptors from fdFirst up
// close-on-exec: 0, the errno that left one unmarked, or ENOSYS where it
// cannot be had here.
typedef int (*PFN_MARK_DESCRIPTORS)(int fdFirst);

// pfnMark, then what every host falls back on. A listing needs a
// descriptor of its own, which the caller's may have left none free for:
// where pfnMark gives ENOSYS and fdSpare is a descriptor, fdSpare is closed
// and pfnMark tried once more. Where it still gives ENOSYS, every number
// from fdFirst up to the hard RLIMIT_NOFILE (the soft one where the hard
// limit is unlimited) is swept, this process's soft limit raised to the
// hard one meanwhile and put back before it returns, so that a program
// exec'd next gets the limits the caller had. 0, or the errno of the call
// that failed: then a descriptor may be left unmarked.
int MarkOpenDescriptorsOrSweep(PFN_MARK_DESCRIPTORS pfnMark, int fdFirst, int fdSpare);

// The descriptor that an entry of a listing of the open descriptors names
// (its decimal number), or -1 for any other name, such as "." and "..".
int DescriptorOfName(const char* lpszName);

#endif
