// ReportLastError: the calling thread's last-error code and the system's
// text for it, composed into one message box that names the failed call.
#include "error_report/report_last_error.h"

#include "error_report/format_bounded.h"

namespace {

// More than the 33 characters the rest of the text needs: 21 for the
// format's fixed text, 11 for the code with its sign, 1 for the terminator.
const SIZE_T kReserveChars = 40;

} // namespace

void ReportLastError(LPCWSTR lpszOperation) {
    DWORD dwError = GetLastError();

    // The lookup does not touch lpMsgBuf when it fails, so null tells that
    // there is no text and nothing to free.
    LPWSTR lpMsgBuf = NULL;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   NULL, dwError, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                   reinterpret_cast<LPWSTR>(&lpMsgBuf), 0, NULL);
    LPCWSTR lpszSystemText = lpMsgBuf != NULL ? lpMsgBuf : L"";

    SIZE_T cchSystemText = static_cast<SIZE_T>(lstrlenW(lpszSystemText));
    SIZE_T cchOperation = static_cast<SIZE_T>(lstrlenW(lpszOperation));
    LPWSTR lpBoxText = static_cast<LPWSTR>(
        LocalAlloc(LMEM_ZEROINIT, (cchSystemText + cchOperation + kReserveChars) * sizeof(WCHAR)));

    // Without a block the box still names the failed operation.
    LPCWSTR lpszShown = lpszOperation;
    if (lpBoxText != NULL) {
        SIZE_T cchBlock = LocalSize(lpBoxText) / sizeof(WCHAR);
        // Only a block of 2^31 characters or more holds more than the
        // formatter takes; it is filled that far, not refused.
        DWORD cchCapacity =
            cchBlock > kMaxBoundedCapacity ? kMaxBoundedCapacity : static_cast<DWORD>(cchBlock);
        // The code is shown signed, so codes of 0x80000000 and above read
        // as negative numbers. "%s" takes a wide string here: the Windows
        // runtime's _vsnwprintf reads it so (the build keeps MinGW's own
        // C99 formatting out, __USE_MINGW_ANSI_STDIO=0, which would take
        // it for a narrow one), and so does the POSIX layer's.
        FormatBoundedW(lpBoxText, cchCapacity, L"%s failed with error %d: %s", lpszOperation,
                       static_cast<int>(dwError), lpszSystemText);
        lpszShown = lpBoxText;
    }

    MessageBoxW(NULL, lpszShown, L"Error", MB_OK);

    if (lpMsgBuf != NULL) {
        LocalFree(lpMsgBuf);
    }
    if (lpBoxText != NULL) {
        LocalFree(lpBoxText);
    }
}
