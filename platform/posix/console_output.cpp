// The launcher's wide output to standard output. Each call's text is
// formatted whole, encoded and handed to the kernel at once, in one write()
// call (wide_writer.h: a pipe that takes only part of it gets the rest in
// further calls, and a long text without memory for its bytes goes in
// pieces), so every narration line arrives whole, in the order it was
// printed, and stays written if the launcher is killed, whether standard
// output is a terminal, a pipe or a file. Nothing is buffered, so nothing
// needs flushing at exit.
#include "console_output.h"

#include "wide_writer.h"
#include "win32_api.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

int PrintToStandardOutput(const wchar_t* lpszFormat, va_list args) {
    wchar_t aStack[kPrintStackChars];
    wchar_t* lpText = aStack;
    wchar_t* lpHeap = nullptr;
    va_list argsTry;
    va_copy(argsTry, args);
    int cchText = _vsnwprintf(aStack, kPrintStackChars, lpszFormat, argsTry);
    va_end(argsTry);
    if (cchText < 0) {
        va_list argsCount;
        va_copy(argsCount, args);
        int cchFull = _vscwprintf(lpszFormat, argsCount);
        va_end(argsCount);
        if (cchFull < 0) {
            // A refused format prints nothing rather than a part of itself.
            errno = EINVAL;
            return -1;
        }
        lpHeap = static_cast<wchar_t*>(malloc((static_cast<size_t>(cchFull) + 1) * sizeof(WCHAR)));
        if (lpHeap != nullptr) {
            va_list argsFull;
            va_copy(argsFull, args);
            cchText = _vsnwprintf(lpHeap, static_cast<size_t>(cchFull) + 1, lpszFormat, argsFull);
            va_end(argsFull);
            lpText = lpHeap;
        } else {
            // Without memory for the whole text, its start still goes out,
            // closed by the line break the whole text ends with, so the
            // next line starts on a line of its own.
            cchText = static_cast<int>(kPrintStackChars);
            size_t cchFormat = wcslen(lpszFormat);
            if (cchFormat > 0 && lpszFormat[cchFormat - 1] == L'\n') {
                aStack[kPrintStackChars - 1] = L'\n';
            }
        }
    }
    int nError = WriteWideText(STDOUT_FILENO, lpText, static_cast<size_t>(cchText));
    free(lpHeap);
    if (nError != 0) {
        errno = nError;
        return -1;
    }
    return cchText;
}

extern "C" int wprintf(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int nResult = PrintToStandardOutput(format, args);
    va_end(args);
    return nResult;
}
