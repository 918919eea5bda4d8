// The launcher's box stand-in on its own, given a text far longer than
// the system's own texts:
//   error_line_check COUNT
// shows a box whose text is COUNT hiragana letters A (U+3042) through
// MessageBoxW, which the launcher's stand-in answers. Where no box can be
// shown, the stand-in writes "Error: <text>" on standard error: in a
// code page of two bytes a letter, a line of more than 1,024 of them
// needs more bytes than it has units. Exits with MessageBoxW's result.
#include <windows.h>

#include <stdlib.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
    long cLetters = argc == 2 ? wcstol(argv[1], NULL, 10) : 0;
    if (cLetters <= 0 || cLetters > 100000) {
        fwprintf(stderr, L"usage: error_line_check COUNT\n");
        return 2;
    }
    WCHAR* lpszText =
        static_cast<WCHAR*>(HeapAlloc(GetProcessHeap(), 0, (cLetters + 1) * sizeof(WCHAR)));
    if (lpszText == NULL) {
        return 2;
    }
    for (long i = 0; i < cLetters; i++) {
        lpszText[i] = 0x3042;
    }
    lpszText[cLetters] = L'\0';
    return MessageBoxW(NULL, lpszText, L"Error", MB_OK | MB_ICONERROR);
}
