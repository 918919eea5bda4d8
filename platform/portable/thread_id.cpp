// The calling thread's number over POSIX alone, which numbers no thread:
// the process id. The launcher runs one thread, and on Linux that thread's
// id is the process id too.
#include "platform/posix/host.h"

#include <unistd.h>

pid_t HostCurrentThreadId(void) {
    return getpid();
}
