// Starting a program as a child that holds descriptors 0-2 only, with a
// failed exec reported to the caller rather than seen as a child's end.
#ifndef LAUNCHER_PLATFORM_POSIX_SPAWN_H
#define LAUNCHER_PLATFORM_POSIX_SPAWN_H

#include <sys/types.h>

// Starts rgArgv[0] (searched on PATH when it has no slash) with rgArgv and
// the environment, in this process's memory where the host can start a
// child that way (host.h: vfork on Linux), by fork otherwise. No
// descriptor of this process's but 0-2 reaches the program: the host marks
// the open ones close-on-exec, or, where it cannot list them, every number
// below the hard descriptor limit is tried. A failed exec comes back
// through a pipe when two descriptors are free, and through the memory a
// vfork child shares when they are not, so no descriptor of its own is
// needed. Returns 0 with the child's id in *pPid,
// or the error number of the failed start, with no child left behind. With
// no pipe and no child that shares memory (vfork refused, or a host
// without one), nothing is started: the pipe's error (EMFILE) is returned.
int SpawnChild(char* const* rgArgv, pid_t* pPid);

#endif
