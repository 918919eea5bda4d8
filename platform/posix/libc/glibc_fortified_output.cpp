// glibc's other name for wprintf: with _FORTIFY_SOURCE its headers turn
// every wprintf call into this checking entry point, which lands in the
// layer's own wprintf all the same. Our formatter has no "%n" to check.
// Built only where the C library is glibc, whatever the host.
#include "platform/posix/console_output.h"

#include <stdarg.h>

extern "C" int __wprintf_chk(int flag, const wchar_t* format, ...) { // NOLINT
    (void)flag;
    va_list args;
    va_start(args, format);
    int nResult = PrintToStandardOutput(format, args);
    va_end(args);
    return nResult;
}
