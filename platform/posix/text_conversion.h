// Lossless conversion between the bytes the kernel passes and wide text in
// the current locale. A byte that is not valid text in the locale becomes
// one code unit in U+DC80..U+DCFF and turns back into the same byte, so an
// argument reaches the child byte for byte whatever the locale.
#ifndef LAUNCHER_PLATFORM_POSIX_TEXT_CONVERSION_H
#define LAUNCHER_PLATFORM_POSIX_TEXT_CONVERSION_H

#include "win32_api.h"

// Both return a malloc block the caller frees, or null with errno ENOMEM.
LPWSTR BytesToWideEscaped(const char* lpszBytes);
char* WideToBytesEscaped(LPCWSTR lpszWide);

// Selects the user's character set and message language the first time it
// is called. Loading a locale is a good part of a launch's cost, and ASCII
// text converts the same without one, so it waits until a text needs it.
void UseUserLocale(void);

#endif
