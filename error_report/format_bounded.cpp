// FormatBoundedW: the runtime's bounded wide formatting, held to the
// capacity and its terminator, with a result code telling whether it fitted.
#include "error_report/format_bounded.h"

HRESULT FormatBoundedW(LPWSTR lpOut, DWORD cchCapacity, LPCWSTR lpszFormat, ...) {
    if (cchCapacity == 0 || cchCapacity > kMaxBoundedCapacity) {
        return E_INVALIDARG;
    }
    // Room for the characters before the terminator.
    DWORD cchLimit = cchCapacity - 1;

    va_list args;
    va_start(args, lpszFormat);
    int n = _vsnwprintf(lpOut, cchLimit, lpszFormat, args);
    va_end(args);

    // A negative result is a cut text or a formatting error; either way the
    // runtime left no terminator, so the last slot gets one. The runtimes
    // here never return more than the count; one that counted the whole
    // text instead, as C99's bounded formatting does, would have cut it too.
    if (n < 0 || static_cast<DWORD>(n) > cchLimit) {
        lpOut[cchLimit] = L'\0';
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    // The text filled the room exactly: the runtime had no slot left for
    // the terminator.
    if (static_cast<DWORD>(n) == cchLimit) {
        lpOut[cchLimit] = L'\0';
    }
    return S_OK;
}
