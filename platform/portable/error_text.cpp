// The system's error texts over POSIX alone: the XSI strerror_r, which the
// build's feature macros select (_XOPEN_SOURCE without _GNU_SOURCE; glibc
// calls it __xpg_strerror_r then). It fails with EINVAL for a number it
// has no text for and ERANGE for a buffer too small, as HostErrorText does.
#include "platform/posix/host.h"

#include <errno.h>
#include <string.h>

int HostErrorText(int nError, char* lpszText, size_t cbText) {
    int nResult = strerror_r(nError, lpszText, cbText);
    // Some older C libraries return -1 and set errno instead.
    return nResult == -1 ? errno : nResult;
}
