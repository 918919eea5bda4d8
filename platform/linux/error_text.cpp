// The system's error texts on Linux: glibc's, translated as LC_MESSAGES
// selects.
#include "platform/posix/host.h"

#include <errno.h>
#include <string.h>

int HostErrorText(int nError, char* lpszText, size_t cbText) {
    // strerror_r makes up "Unknown error N" for a number it does not know;
    // that is no text of the system's.
    if (strerrordesc_np(nError) == nullptr) {
        return EINVAL;
    }
    // The GNU strerror_r may hand back a text of its own instead of filling
    // the buffer.
    const char* lpszFound = strerror_r(nError, lpszText, cbText);
    if (lpszFound != lpszText) {
        size_t cbFound = strlen(lpszFound) + 1;
        if (cbFound > cbText) {
            return ERANGE;
        }
        memcpy(lpszText, lpszFound, cbFound);
    }
    return 0;
}
