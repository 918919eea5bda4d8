// Splitting of a command line into arguments by the rules the Windows
// start-up code uses, so a command line means the same on both platforms.
#ifndef LAUNCHER_PLATFORM_POSIX_COMMAND_LINE_H
#define LAUNCHER_PLATFORM_POSIX_COMMAND_LINE_H

#include "win32_api.h"

#include <stddef.h>

// Returns one malloc block holding a null-terminated
// vector of *pnArgs pointers followed by the argument texts; free() it.
// Null when the block cannot be had. The first argument, the program
// name, runs from the line's first character to its first blank outside
// quotes, so there is always one: empty for an empty line or one that
// starts with a space or tab.
LPWSTR* SplitCommandLineW(LPCWSTR lpszCommandLine, int* pnArgs);

// The same split into room the caller gives, so that a usual command line
// needs no allocation: SplitCommandLineSize gives the bytes the block
// takes, 0 where the size would not fit in a size_t; SplitCommandLineIntoW
// fills a block of that size, aligned for a pointer, and returns it as the
// vector.
size_t SplitCommandLineSize(LPCWSTR lpszCommandLine);
LPWSTR* SplitCommandLineIntoW(LPCWSTR lpszCommandLine, void* pBlock, int* pnArgs);

#endif
