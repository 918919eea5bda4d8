// Standard output on a console: whole UTF-16 text, as WriteConsoleW shows
// it. Redirected output is left in the ANSI code page, so whoever reads a
// pipe or a file gets the bytes they always did. Either way each call
// leaves at once, a whole line at a time, so that the narration keeps its
// place among the child's output and stays when the launcher is killed.
//
// The launcher's wprintf is an inline of the MinGW headers that formats
// through MinGW's __mingw_vfwprintf (libstdc++ turns that printf family on
// in C++ whatever the build asks). On a console the runtime's UTF-16 text
// mode is set and the call goes to the runtime's own vfwprintf instead,
// which writes each call to the console in UTF-16; MinGW's, in that mode,
// hands the stream its digits as narrow text and they are lost. The link
// wraps __mingw_vfwprintf (-Wl,--wrap) so that this choice is made here.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdio.h>

typedef int(__cdecl* VFWPRINTFPROC)(FILE*, const wchar_t*, va_list);

extern "C" {
// MinGW's own formatter, which the wrap leaves under this name.
int __cdecl __real___mingw_vfwprintf(FILE* pStream, const wchar_t* lpszFormat, va_list args);
// msvcrt.dll's vfwprintf, through its import slot: the headers' vfwprintf
// is the MinGW inline too. The slot is "__imp_" before the function's name
// as the compiler spells a C name: with a leading underscore on i686, as it
// stands on x86-64.
#if defined(__i386__)
extern VFWPRINTFPROC g_pfnRuntimeVfwprintf __asm__("__imp__vfwprintf");
#elif defined(__x86_64__)
extern VFWPRINTFPROC g_pfnRuntimeVfwprintf __asm__("__imp_vfwprintf");
#else
#error "the import slot's name is known for i686 and x86-64 only"
#endif
}

namespace {

// The redirected stream's buffer. MinGW's formatter hands the runtime a
// line in pieces, a character or a string at a time, and the runtime
// writes out what it holds when the buffer fills or is flushed, turning
// "\n" into "\r\n" on the way; so the buffer must hold the line for it to
// go out in one write. This is far more than any line of the narration,
// and more than the 2,047 bytes that Wine's runtime hands WriteFile at a
// time from a stream in text mode.
const size_t kcbLineBuffer = 4096;

// Decided once, before anything is written. Whether standard output is a
// console that takes UTF-16; if not, the code page's stream gets a buffer
// of its own: the runtime gives a terminal (the NUL device, or a console
// that kept the code page) no buffer at all, and would write it a character
// at a time. A runtime that refuses the buffer keeps its own buffering, and
// each call is flushed all the same, so its result changes nothing. Not
// noexcept: the runtime's functions are not declared so, and the guard
// would link libstdc++'s terminate handler and demangler, three times the
// size of the rest of the executable.
bool SetUpStandardOutput() {
    DWORD dwMode = 0;
    // GetConsoleMode succeeds on a console handle only: a pipe, a file or
    // the NUL device (which the runtime takes for a terminal) fail it. A
    // runtime without the mode refuses it (-1) and keeps the code page.
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &dwMode) &&
        _setmode(_fileno(stdout), _O_U16TEXT) != -1) {
        return true;
    }
    static_cast<void>(setvbuf(stdout, NULL, _IOFBF, kcbLineBuffer));
    return false;
}

// The runtime's C functions throw nothing, whatever their declarations say.
const bool g_bUtf16Console = SetUpStandardOutput(); // NOLINT(cert-err58-cpp)

} // namespace

extern "C" int __cdecl __wrap___mingw_vfwprintf(FILE* pStream, const wchar_t* lpszFormat,
                                                va_list args) {
    if (pStream != stdout) {
        return __real___mingw_vfwprintf(pStream, lpszFormat, args);
    }
    int nWritten = g_bUtf16Console ? g_pfnRuntimeVfwprintf(pStream, lpszFormat, args)
                                   : __real___mingw_vfwprintf(pStream, lpszFormat, args);
    // Out now, not at exit: a line that cannot be written is this call's
    // failure, as the runtime reports it.
    if (fflush(pStream) != 0) {
        return -1;
    }
    return nWritten;
}
