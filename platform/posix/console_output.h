// The layer's own wprintf (console_output.cpp), which the static link
// takes in place of the C library's.
#ifndef LAUNCHER_PLATFORM_POSIX_CONSOLE_OUTPUT_H
#define LAUNCHER_PLATFORM_POSIX_CONSOLE_OUTPUT_H

#include <stdarg.h>
#include <stddef.h>
#include <wchar.h>

// The characters a call formats on the stack, every narration line among
// them; a longer text (a long program name in the usage line) takes a heap
// block, and without one its first kPrintStackChars go out.
const size_t kPrintStackChars = 256;

// wprintf's body, also for the C library's other names of it (libc/):
// the characters written, or -1 with errno set when the format is refused
// or the write fails, as the C runtime's wprintf reports.
int PrintToStandardOutput(const wchar_t* lpszFormat, va_list args);

#endif
