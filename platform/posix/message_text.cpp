// The system's error texts: what strerror gives for an errno value, in the
// language the program's setlocale chose for LC_MESSAGES, as wide text.
#include "text_conversion.h"
#include "win32_api.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

const DWORD kSupportedFlags =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;

DWORD FailWith(DWORD dwError) {
    SetLastError(dwError);
    return 0;
}

} // namespace

// Only FORMAT_MESSAGE_FROM_SYSTEM is supported; other flags than the three
// above fail with EINVAL. The texts have no inserts, so
// FORMAT_MESSAGE_IGNORE_INSERTS changes nothing and Arguments is not read;
// lpSource is not read either. The language id is ignored: the only
// language here is the user's, as LC_MESSAGES selects it.
//
// Failures return 0, store nothing in lpBuffer and set the last-error code:
// EINVAL for unsupported flags or a null lpBuffer, ENOMSG for a code the
// system has no text for (unknown errno values, all codes of 0x80000000
// and above), ENOMEM when memory runs out, and ERANGE when the caller's own
// buffer of nSize wide characters cannot hold the text and its terminator.
// With FORMAT_MESSAGE_ALLOCATE_BUFFER nSize is the least size of the block
// in wide characters, as on Windows.
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, va_list* Arguments) {
    (void)lpSource;
    (void)dwLanguageId;
    (void)Arguments;
    if ((dwFlags & ~kSupportedFlags) != 0 || (dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 ||
        lpBuffer == nullptr) {
        return FailWith(EINVAL);
    }
    // strerror_r makes up "Unknown error N" for a code it does not know;
    // that is no text of the system's, so such codes fail instead.
    if (dwMessageId > static_cast<DWORD>(INT_MAX) ||
        strerrordesc_np(static_cast<int>(dwMessageId)) == nullptr) {
        return FailWith(ENOMSG);
    }
    UseUserLocale();
    char szScratch[1024];
    const char* lpszBytes = strerror_r(static_cast<int>(dwMessageId), szScratch, sizeof szScratch);
    LPWSTR lpszText = BytesToWideEscaped(lpszBytes);
    if (lpszText == nullptr) {
        return FailWith(ENOMEM);
    }
    size_t cchText = wcslen(lpszText);

    DWORD dwResult = 0;
    if ((dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
        size_t cchBlock = cchText + 1 > nSize ? cchText + 1 : nSize;
        // Zero-filled, so that room beyond the text is never uninitialised.
        LPWSTR lpszBlock = static_cast<LPWSTR>(LocalAlloc(LMEM_ZEROINIT, cchBlock * sizeof(WCHAR)));
        if (lpszBlock == nullptr) {
            free(lpszText);
            return FailWith(ENOMEM);
        }
        memcpy(lpszBlock, lpszText, (cchText + 1) * sizeof(WCHAR));
        *reinterpret_cast<LPWSTR*>(lpBuffer) = lpszBlock;
        dwResult = static_cast<DWORD>(cchText);
    } else if (cchText + 1 > nSize) {
        free(lpszText);
        return FailWith(ERANGE);
    } else {
        memcpy(lpBuffer, lpszText, (cchText + 1) * sizeof(WCHAR));
        dwResult = static_cast<DWORD>(cchText);
    }
    free(lpszText);
    return dwResult;
}
