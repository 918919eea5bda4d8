// The calling thread's number on Linux: the kernel's thread id.
#include "platform/posix/host.h"

#include <unistd.h>

pid_t HostCurrentThreadId(void) {
    return gettid();
}
