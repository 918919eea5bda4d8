// The one platform interface of the launcher. On Windows it is the real
// Win32 API; elsewhere it is our own Win32-shaped layer over POSIX, so the
// launcher and the error report compile unchanged for both.
#ifndef LAUNCHER_PLATFORM_PLATFORM_H
#define LAUNCHER_PLATFORM_PLATFORM_H

#ifdef _WIN32
#include <windows.h>
#else
#include "posix/win32_api.h"
#endif

#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

#endif
