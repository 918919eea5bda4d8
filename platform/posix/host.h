// What this layer needs of its host beyond POSIX.1-2008 with XSI: the rest
// of platform/posix/ uses nothing else. Each call has two implementations,
// one for Linux and glibc (platform/linux/) and one over POSIX alone
// (platform/portable/, the portable build); a port to another system
// brings its own. A call that can fail returns 0 or an errno value.
#ifndef LAUNCHER_PLATFORM_POSIX_HOST_H
#define LAUNCHER_PLATFORM_POSIX_HOST_H

#include <stddef.h>
#include <sys/types.h>

// Marks every open descriptor from fdFirst up close-on-exec, faster than
// trying each number below the descriptor limit, which the caller does
// where this returns ENOSYS. Otherwise 0, or the errno that left a
// descriptor unmarked. It runs in a child between vfork and exec: the
// stack and system calls only.
// Linux: one close_range(CLOSE_RANGE_CLOEXEC); where that call is missing
// (before 5.9), lacks the flag (5.9 and 5.10) or is refused (seccomp),
// each descriptor that /proc/self/fd lists (getdents64); ENOSYS without
// /proc.
// Portable: ENOSYS, always.
int HostMarkOpenDescriptors(int fdFirst);

// A pipe whose two ends are close-on-exec, in rgfdPipe; 0 or the errno.
// Linux: pipe2 with O_CLOEXEC, one call.
// Portable: pipe, then fcntl(FD_CLOEXEC) on each end. Between the two no
// other thread can start a program: the launcher runs one thread.
int HostMakeCloseOnExecPipe(int rgfdPipe[2]);

// The body of a started child: it never returns (it execs or calls _exit).
typedef void (*PFN_RUN_CHILD)(void* pContext);

// Starts a child process that runs pfnRun(pContext) in the caller's memory,
// the caller suspended until it has exec'd or exited, so that what it
// stores through pContext reaches the caller; its id in *pPid. 0; ENOSYS or
// EPERM where the host has no such start or it is refused (the layer then
// starts the child with fork, POSIX's own); or the errno of the start.
// Linux: vfork; ENOSYS or EPERM where a seccomp profile refuses it. Where
// vfork is itself a plain fork (under valgrind), nothing the child stores
// reaches the caller.
// Portable: ENOSYS, always: vfork left POSIX in 2008.
int HostStartSharedChild(PFN_RUN_CHILD pfnRun, void* pContext, pid_t* pPid);

// The calling thread's number, for GetCurrentThreadId.
// Linux: gettid(), the kernel's id; the main thread's is the process id.
// Portable: getpid(): POSIX numbers no thread, and the launcher runs one,
// which is what Linux would show.
pid_t HostCurrentThreadId(void);

// The system's text for the error number nError, in the language that
// LC_MESSAGES selects, terminated in lpszText (cbText bytes). 0; EINVAL for
// a number the system has no text of its own for (no made-up "Unknown
// error N"); ERANGE when the text does not fit.
// Linux: strerrordesc_np knows the numbers, the GNU strerror_r gives the
// text.
// Portable: the XSI strerror_r, whose own results these are.
int HostErrorText(int nError, char* lpszText, size_t cbText);

// The size of the terminal at fdTerminal: its width in *pcColumns and its
// height in *pcRows, each 0 when it does not say; 0, or the errno of a
// terminal that cannot be asked.
// Linux: the TIOCGWINSZ ioctl.
// Portable: the same ioctl where <sys/ioctl.h> has it; elsewhere 0 and a
// size of 0 by 0 (unknown: the box is neither wrapped nor given up for
// want of rows).
int HostTerminalSize(int fdTerminal, size_t* pcColumns, size_t* pcRows);

// Not called by the layer: where the C library's headers turn wprintf
// into another name, that name must reach PrintToStandardOutput
// (console_output.h).
// Linux: glibc's __wprintf_chk, the name under _FORTIFY_SOURCE.
// Portable: none; the portable build compiles without _FORTIFY_SOURCE.

#endif
