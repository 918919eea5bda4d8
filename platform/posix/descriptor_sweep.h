// Marking the open descriptors close-on-exec where they cannot be listed:
// every number below the descriptor limit is asked about, POSIX's one way
// to reach each open one. For the hosts' HostMarkOpenDescriptors (host.h).
#ifndef LAUNCHER_PLATFORM_POSIX_DESCRIPTOR_SWEEP_H
#define LAUNCHER_PLATFORM_POSIX_DESCRIPTOR_SWEEP_H

// Marks every open descriptor from fdFirst up to the hard RLIMIT_NOFILE
// close-on-exec (up to the soft one where the hard limit is unlimited),
// with this process's soft limit raised to the hard one meanwhile and put
// back before it returns, so that a program exec'd next gets the limits
// the caller had. 0, or the errno of the call that failed: then a
// descriptor may be left unmarked. It runs in a child between vfork and
// exec: its own frame and system calls only.
int MarkDescriptorsBelowLimit(int fdFirst);

#endif
