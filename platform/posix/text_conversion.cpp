// Conversion between the kernel's bytes and wide text, with the layer's
// escape rule for bytes that do not decode, or not back into themselves.
#include "text_conversion.h"

#include <limits.h>
#include <locale.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

// A block for cUnits units of cbUnit bytes and a terminator's unit, or
// null, also when the size does not fit in a size_t.
void* AllocateText(size_t cUnits, size_t cbUnit) {
    if (cUnits > SIZE_MAX / cbUnit - 1) {
        return nullptr;
    }
    return malloc((cUnits + 1) * cbUnit);
}

// wc in the locale's character set, from the initial shift state and back
// to it, into lpBytes (room for kMaxBytesPerChar): the bytes written, or 0
// where the character set has no bytes for it. A character that the
// converter holds back, to see whether the next one combines with it
// (BIG5-HKSCS, CP1255), is let out by the closing null character, which
// is not kept.
size_t EncodeWhole(wchar_t wc, char* lpBytes) {
    // Room for the held character and the null character after it.
    char aBytes[2 * MB_LEN_MAX + 1];
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t cb = wcrtomb(aBytes, wc, &state);
    if (cb == static_cast<size_t>(-1)) {
        return 0;
    }
    if (!mbsinit(&state)) {
        size_t cbHeld = wcrtomb(aBytes + cb, L'\0', &state);
        if (cbHeld == static_cast<size_t>(-1) || cbHeld == 0) {
            return 0;
        }
        cb += cbHeld - 1;
    }
    if (cb == 0 || cb > kMaxBytesPerChar) {
        return 0;
    }
    memcpy(lpBytes, aBytes, cb);
    return cb;
}

// The character that the cbBytes bytes at lpBytes (at least one, the first
// not ASCII) start with, in *pwc, and how many bytes it takes; 0 where they
// start with none that is text here: no character, one that leaves the
// converter holding more (a second character of the same bytes, or one
// kept back), the null character, an escape unit, or a character that
// encodes into other bytes.
size_t DecodeWhole(const char* lpBytes, size_t cbBytes, wchar_t* pwc) {
    mbstate_t state;
    memset(&state, 0, sizeof state);
    wchar_t wc = 0;
    size_t cb = mbrtowc(&wc, lpBytes, cbBytes, &state);
    // Also (size_t)-1, -2 and -3.
    if (cb == 0 || cb > cbBytes || wc == L'\0' || !mbsinit(&state) || IsEscapedByte(wc)) {
        return 0;
    }
    char aBack[kMaxBytesPerChar];
    if (EncodeWhole(wc, aBack) != cb || memcmp(aBack, lpBytes, cb) != 0) {
        return 0;
    }
    *pwc = wc;
    return cb;
}

} // namespace

void UseUserLocale(void) {
    static bool s_bLoaded = false;
    if (!s_bLoaded) {
        s_bLoaded = true;
        setlocale(LC_CTYPE, "");
        setlocale(LC_MESSAGES, "");
    }
}

size_t BytesToWideInto(const char* lpBytes, size_t cbBytes, LPWSTR lpszWide) {
    size_t iIn = 0;
    size_t iOut = 0;
    while (iIn < cbBytes) {
        // ASCII is itself in every locale the C library offers, and none
        // keeps a shift state between characters: only the rest needs the
        // converter.
        unsigned char bFirst = static_cast<unsigned char>(lpBytes[iIn]);
        if (bFirst < 0x80) {
            lpszWide[iOut++] = static_cast<wchar_t>(bFirst);
            iIn += 1;
            continue;
        }
        wchar_t wc = 0;
        size_t cb = DecodeWhole(lpBytes + iIn, cbBytes - iIn, &wc);
        if (cb == 0) {
            lpszWide[iOut++] = static_cast<wchar_t>(kEscapeBase + bFirst);
            iIn += 1;
            continue;
        }
        lpszWide[iOut++] = wc;
        iIn += cb;
    }
    lpszWide[iOut] = L'\0';
    return iOut;
}

LPWSTR BytesToWideEscaped(const char* lpszBytes) {
    size_t cbBytes = strlen(lpszBytes);
    LPWSTR lpszWide = static_cast<LPWSTR>(AllocateText(cbBytes, sizeof(WCHAR)));
    if (lpszWide != nullptr) {
        BytesToWideInto(lpszBytes, cbBytes, lpszWide);
    }
    return lpszWide;
}

size_t WideCharToBytesEscaped(wchar_t wc, char* lpBytes) {
    if (IsEscapedByte(wc)) {
        lpBytes[0] = static_cast<char>(wc - kEscapeBase);
        return 1;
    }
    // ASCII is itself in every locale the C library offers: no converter,
    // and no locale needed. wchar_t is signed on some processors and
    // unsigned on others (ARM): compared as unsigned, a negative one is no
    // ASCII either.
    if (static_cast<unsigned long>(wc) < 0x80) {
        lpBytes[0] = static_cast<char>(wc);
        return 1;
    }
    size_t cb = EncodeWhole(wc, lpBytes);
    if (cb == 0) {
        // Not representable in this locale: keep it visible.
        lpBytes[0] = '?';
        return 1;
    }
    return cb;
}

size_t WideToBytesLength(LPCWSTR lpszWide) {
    char aBytes[kMaxBytesPerChar];
    size_t cbBytes = 0;
    for (LPCWSTR p = lpszWide; *p != L'\0'; p++) {
        cbBytes += WideCharToBytesEscaped(*p, aBytes);
    }
    return cbBytes;
}

void WideToBytesInto(LPCWSTR lpszWide, char* lpszBytes) {
    size_t iOut = 0;
    for (LPCWSTR p = lpszWide; *p != L'\0'; p++) {
        iOut += WideCharToBytesEscaped(*p, lpszBytes + iOut);
    }
    lpszBytes[iOut] = '\0';
}

char* WideToBytesEscaped(LPCWSTR lpszWide) {
    char* lpszBytes = static_cast<char*>(AllocateText(WideToBytesLength(lpszWide), 1));
    if (lpszBytes != nullptr) {
        WideToBytesInto(lpszWide, lpszBytes);
    }
    return lpszBytes;
}
