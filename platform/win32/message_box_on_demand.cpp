// MessageBoxW without USER32 in the import table. Mapping USER32 makes a
// process a GUI process and loads half a dozen libraries with it, though
// only a failed start or release ever shows a box; so user32.dll is loaded
// the first time a box is shown, and a launch that succeeds never maps it.
//
// The report calls MessageBoxW as the headers declare it, through the
// import slot __imp__MessageBoxW@16. That slot is defined here instead of
// by USER32's import library, and points at a stand-in that loads the
// library once, finds the real function and calls it.
//
// A box that cannot be shown would leave the failure unseen: without a
// desktop (a service, a remote shell, Wine without a display) MessageBoxW
// fails at once, and USER32 may not load at all. Then the stand-in writes
// the box as one line on standard error, "<caption>: <text>", as the Linux
// build does where no terminal can show its box. Only a box shown and
// dismissed (IDOK) leaves standard error untouched.
#include <windows.h>

namespace {

typedef int(WINAPI* MESSAGEBOXWPROC)(HWND, LPCWSTR, LPCWSTR, UINT);

int WINAPI ShowBoxOrWriteLine(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

} // namespace

// The slot's name as the compiler spells a dllimport call to MessageBoxW:
// on i686 "__imp_", the leading underscore of C names, and "@16" for the
// 16 bytes of arguments the stdcall callee pops; on x86-64, with its one
// calling convention and no underscore, "__imp_" and the name alone. A
// name the report's call does not use would leave the slot unused and
// bring USER32 in as an import.
extern "C" {
#if defined(__i386__)
MESSAGEBOXWPROC g_pfnMessageBoxW __asm__("__imp__MessageBoxW@16") = ShowBoxOrWriteLine;
#elif defined(__x86_64__)
MESSAGEBOXWPROC g_pfnMessageBoxW __asm__("__imp_MessageBoxW") = ShowBoxOrWriteLine;
#else
#error "the import slot's name is known for i686 and x86-64 only"
#endif
}

namespace {

// USER32's MessageBoxW once it was found; the library stays loaded for the
// rest of the run, as an import would.
MESSAGEBOXWPROC g_pfnUser32MessageBoxW = NULL;

// The line is gathered here and leaves in one write, so that it stays one
// whole line among other writers of the same standard error. A longer one
// (no system text comes near) goes out a buffer at a time.
const DWORD kcchLineBuffer = 2048;
// The most bytes a UTF-16 unit takes in any ANSI code page: three in UTF-8.
const DWORD kcbPerUnit = 3;

struct ERROR_LINE {
    HANDLE hFile;
    // A console takes UTF-16 whole, as standard output's lines are written
    // to one; a pipe or a file gets the ANSI code page's bytes, as the
    // runtime makes them for standard output.
    BOOL bConsole;
    DWORD cch;
    WCHAR awch[kcchLineBuffer];
};

// Writes the units gathered so far, but a high surrogate at their end,
// which waits for its pair. A failed write loses the line: there is
// nowhere left to tell of it.
void FlushErrorLine(ERROR_LINE* pLine) {
    DWORD cchOut = pLine->cch;
    if (cchOut == kcchLineBuffer && IS_HIGH_SURROGATE(pLine->awch[cchOut - 1])) {
        cchOut--;
    }
    if (cchOut == 0) {
        return;
    }
    if (pLine->bConsole) {
        DWORD cchWritten = 0;
        static_cast<void>(WriteConsoleW(pLine->hFile, pLine->awch, cchOut, &cchWritten, NULL));
    } else {
        char achBytes[kcchLineBuffer * kcbPerUnit];
        int cbBytes = WideCharToMultiByte(CP_ACP, 0, pLine->awch, static_cast<int>(cchOut),
                                          achBytes, sizeof achBytes, NULL, NULL);
        const char* pbNext = achBytes;
        while (cbBytes > 0) {
            DWORD cbWritten = 0;
            if (!WriteFile(pLine->hFile, pbNext, static_cast<DWORD>(cbBytes), &cbWritten, NULL) ||
                cbWritten == 0) {
                break;
            }
            pbNext += cbWritten;
            cbBytes -= static_cast<int>(cbWritten);
        }
    }
    MoveMemory(pLine->awch, pLine->awch + cchOut, (pLine->cch - cchOut) * sizeof(WCHAR));
    pLine->cch -= cchOut;
}

void PutErrorLine(ERROR_LINE* pLine, LPCWSTR lpsz) {
    for (; *lpsz != L'\0'; lpsz++) {
        if (pLine->cch == kcchLineBuffer) {
            FlushErrorLine(pLine);
        }
        pLine->awch[pLine->cch++] = *lpsz;
    }
}

// "<caption>: <text>" on standard error, ended by the line break the
// system's texts end with unless the text has its own.
void WriteErrorLine(LPCWSTR lpszText, LPCWSTR lpszCaption) {
    ERROR_LINE line;
    line.hFile = GetStdHandle(STD_ERROR_HANDLE);
    if (line.hFile == NULL || line.hFile == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD dwMode = 0;
    line.bConsole = GetConsoleMode(line.hFile, &dwMode);
    line.cch = 0;
    PutErrorLine(&line, lpszCaption);
    PutErrorLine(&line, L": ");
    PutErrorLine(&line, lpszText);
    int cchText = lstrlenW(lpszText);
    if (cchText == 0 || lpszText[cchText - 1] != L'\n') {
        PutErrorLine(&line, L"\r\n");
    }
    FlushErrorLine(&line);
}

int WINAPI ShowBoxOrWriteLine(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    if (g_pfnUser32MessageBoxW == NULL) {
        HMODULE hUser32 = LoadLibraryW(L"user32.dll");
        if (hUser32 != NULL) {
            // GetProcAddress returns a generic function pointer; the real
            // type is MessageBoxW's own.
            g_pfnUser32MessageBoxW = reinterpret_cast<MESSAGEBOXWPROC>(
                reinterpret_cast<void*>(GetProcAddress(hUser32, "MessageBoxW")));
        }
    }
    // 0 is MessageBoxW's own result for a box that could not be shown.
    int nResult =
        g_pfnUser32MessageBoxW != NULL ? g_pfnUser32MessageBoxW(hWnd, lpText, lpCaption, uType) : 0;
    if (nResult != IDOK) {
        WriteErrorLine(lpText != NULL ? lpText : L"", lpCaption != NULL ? lpCaption : L"");
    }
    return nResult;
}

} // namespace
