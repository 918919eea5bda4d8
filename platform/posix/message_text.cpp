// The system's error texts: the C library's text for an errno value, in
// the language the program's setlocale chose for LC_MESSAGES, as wide text
// in a local-memory block.
#include "text_conversion.h"
#include "win32_api.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

const DWORD kAllocatedSystemText = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM;
const DWORD kOptionalFlags = FORMAT_MESSAGE_IGNORE_INSERTS;

DWORD FailWith(DWORD dwError) {
    SetLastError(dwError);
    return 0;
}

// The C library's text for nError in lpszText (cbText bytes): 0; EINVAL
// for a number it has no text of its own for; ERANGE when the text does
// not fit. The XSI strerror_r, which every C library has: glibc's fails
// with EINVAL where it knows no number, rather than make up "Unknown error
// N"; musl's gives one text, "No error information", to every number it
// does not know, and that text is no text either.
int SystemErrorText(int nError, char* lpszText, size_t cbText) {
    int nResult = strerror_r(nError, lpszText, cbText);
    // Some older C libraries return -1 and set errno instead.
    if (nResult != 0) {
        return nResult == -1 ? errno : nResult;
    }
    // No C library knows a negative number; the caller passes none.
    char szUnknown[256];
    if (strerror_r(-1, szUnknown, sizeof szUnknown) == 0 && strcmp(lpszText, szUnknown) == 0) {
        return EINVAL;
    }
    return 0;
}

} // namespace

// Only the allocated system text is looked up: FORMAT_MESSAGE_FROM_SYSTEM
// and FORMAT_MESSAGE_ALLOCATE_BUFFER must both be set, and
// FORMAT_MESSAGE_IGNORE_INSERTS may be. Every other form, a caller's own
// buffer included, fails with EINVAL. The texts have no inserts, so
// Arguments is not read; lpSource is not read either. The language id is
// ignored: the only language here is the user's, as LC_MESSAGES selects it.
// lpBuffer is really an LPWSTR* that receives a LocalAlloc block of at
// least nSize wide characters, as on Windows.
//
// Failures return 0, store nothing in lpBuffer and set the last-error code:
// EINVAL for another form or a null lpBuffer, ENOMSG for a code the system
// has no text for (unknown errno values, all codes of 0x80000000 and
// above), ERANGE for a text longer than the kilobyte read here, and ENOMEM
// when memory runs out.
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, va_list* Arguments) {
    (void)lpSource;
    (void)dwLanguageId;
    (void)Arguments;
    if ((dwFlags & ~kOptionalFlags) != kAllocatedSystemText || lpBuffer == nullptr) {
        return FailWith(EINVAL);
    }
    if (dwMessageId > static_cast<DWORD>(INT_MAX)) {
        return FailWith(ENOMSG);
    }
    UseUserLocale();
    char szBytes[1024];
    int nError = SystemErrorText(static_cast<int>(dwMessageId), szBytes, sizeof szBytes);
    if (nError != 0) {
        return FailWith(nError == EINVAL ? ENOMSG : static_cast<DWORD>(nError));
    }
    LPWSTR lpszText = BytesToWideEscaped(szBytes);
    if (lpszText == nullptr) {
        return FailWith(ENOMEM);
    }
    size_t cchText = wcslen(lpszText);
    size_t cchBlock = cchText + 1 > nSize ? cchText + 1 : nSize;
    // Zero-filled, so that room beyond the text is never uninitialised.
    LPWSTR lpszBlock = static_cast<LPWSTR>(LocalAlloc(LMEM_ZEROINIT, cchBlock * sizeof(WCHAR)));
    if (lpszBlock == nullptr) {
        free(lpszText);
        return FailWith(ENOMEM);
    }
    memcpy(lpszBlock, lpszText, (cchText + 1) * sizeof(WCHAR));
    free(lpszText);
    *reinterpret_cast<LPWSTR*>(lpBuffer) = lpszBlock;
    return static_cast<DWORD>(cchText);
}
