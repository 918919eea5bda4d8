// Lossless conversion between the bytes the kernel passes and wide text in
// the current locale. A byte that is not valid text in the locale becomes
// one code unit in U+DC80..U+DCFF and turns back into the same byte, so an
// argument reaches the child, and a name reaches the screen, byte for byte
// whatever the locale. A character is text only where it encodes back into
// the very bytes it was read from: some character sets read two bytes as
// two characters and write them back as one, hold a character back until
// the next one shows whether it combines, or read bytes as ASCII that ASCII
// writes otherwise, and such bytes are escaped like any that do not decode.
#ifndef LAUNCHER_PLATFORM_POSIX_TEXT_CONVERSION_H
#define LAUNCHER_PLATFORM_POSIX_TEXT_CONVERSION_H

#include "win32_api.h"

#include <limits.h>
#include <stddef.h>

// The one escape rule of the layer: byte b (0x80..0xFF) that does not
// decode stands as kEscapeBase + b.
const wchar_t kEscapeBase = 0xDC00;

inline bool IsEscapedByte(wchar_t wc) {
    return wc >= kEscapeBase + 0x80 && wc <= kEscapeBase + 0xFF;
}

// Converts the cbBytes bytes at lpBytes into lpszWide, which has room for
// cbBytes units and a terminator (a byte never gives more than one unit),
// and returns the units written before the terminator.
size_t BytesToWideInto(const char* lpBytes, size_t cbBytes, LPWSTR lpszWide);

// The bytes WideToBytesInto writes for lpszWide, without the terminator.
size_t WideToBytesLength(LPCWSTR lpszWide);

// Converts lpszWide into lpszBytes, which has room for
// WideToBytesLength(lpszWide) bytes and a terminator.
void WideToBytesInto(LPCWSTR lpszWide, char* lpszBytes);

// Both return a malloc block the caller frees, or null when memory runs
// out.
LPWSTR BytesToWideEscaped(const char* lpszBytes);
char* WideToBytesEscaped(LPCWSTR lpszWide);

// The most bytes WideCharToBytesEscaped writes for one code unit.
const size_t kMaxBytesPerChar = MB_LEN_MAX;

// Encodes one code unit into lpBytes (room for kMaxBytesPerChar) and
// returns the bytes written, at least 1: an escaped byte as that byte,
// ASCII as itself, anything else in the locale's character set, whole
// (nothing is held back for the next unit), or '?' when the locale cannot
// show it. Allocates nothing and loads no locale, so it also serves paths
// that must not fail.
size_t WideCharToBytesEscaped(wchar_t wc, char* lpBytes);

// Selects the user's character set and message language the first time it
// is called. Loading a locale is a good part of a launch's cost, and ASCII
// text converts the same without one, so it waits until a text needs it.
void UseUserLocale(void);

#endif
