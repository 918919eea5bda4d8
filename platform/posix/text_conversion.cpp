// Conversion between the kernel's bytes and wide text, with the layer's
// escape rule for bytes that do not decode.
#include "text_conversion.h"

#include <limits.h>
#include <locale.h>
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

} // namespace

void UseUserLocale(void) {
    static bool s_bLoaded = false;
    if (!s_bLoaded) {
        s_bLoaded = true;
        setlocale(LC_CTYPE, "");
        setlocale(LC_MESSAGES, "");
    }
}

LPWSTR BytesToWideEscaped(const char* lpszBytes) {
    size_t cbBytes = strlen(lpszBytes);
    // Never more code units than bytes.
    LPWSTR lpszWide = static_cast<LPWSTR>(AllocateText(cbBytes, sizeof(WCHAR)));
    if (lpszWide == nullptr) {
        return nullptr;
    }
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t iIn = 0;
    size_t iOut = 0;
    while (iIn < cbBytes) {
        // ASCII is itself in every locale the C library offers, and their
        // encodings keep no shift state between characters: only the rest
        // needs the converter.
        unsigned char bFirst = static_cast<unsigned char>(lpszBytes[iIn]);
        if (bFirst < 0x80) {
            lpszWide[iOut++] = static_cast<wchar_t>(bFirst);
            iIn += 1;
            continue;
        }
        // The first byte is not NUL, so mbrtowc never returns 0 here.
        wchar_t wc = 0;
        size_t cb = mbrtowc(&wc, lpszBytes + iIn, cbBytes - iIn, &state);
        // A decoded escape code unit would not survive the way back, so it
        // is escaped byte by byte like any other invalid sequence.
        if (cb == static_cast<size_t>(-1) || cb == static_cast<size_t>(-2) || IsEscapedByte(wc)) {
            lpszWide[iOut++] = static_cast<wchar_t>(kEscapeBase + bFirst);
            iIn += 1;
            memset(&state, 0, sizeof state);
            continue;
        }
        lpszWide[iOut++] = wc;
        iIn += cb;
    }
    lpszWide[iOut] = L'\0';
    return lpszWide;
}

size_t WideCharToBytesEscaped(wchar_t wc, char* lpBytes, mbstate_t* pState) {
    if (IsEscapedByte(wc)) {
        lpBytes[0] = static_cast<char>(wc - kEscapeBase);
        return 1;
    }
    // ASCII is itself in every locale the C library offers, whatever the
    // shift state: no converter, and no locale needed. wchar_t is signed on
    // some processors and unsigned on others (ARM): compared as unsigned, a
    // negative one is no ASCII either.
    if (static_cast<unsigned long>(wc) < 0x80) {
        lpBytes[0] = static_cast<char>(wc);
        return 1;
    }
    size_t cb = wcrtomb(lpBytes, wc, pState);
    if (cb == static_cast<size_t>(-1)) {
        // Not representable in this locale: keep it visible.
        lpBytes[0] = '?';
        memset(pState, 0, sizeof *pState);
        return 1;
    }
    return cb;
}

char* WideToBytesEscaped(LPCWSTR lpszWide) {
    size_t cchWide = wcslen(lpszWide);
    // The bytes of the longest character for each code unit, and the
    // terminator.
    if (cchWide > SIZE_MAX / kMaxBytesPerChar - 1) {
        return nullptr;
    }
    char* lpszBytes = static_cast<char*>(AllocateText(cchWide * kMaxBytesPerChar, 1));
    if (lpszBytes == nullptr) {
        return nullptr;
    }
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t iOut = 0;
    for (size_t i = 0; i < cchWide; i++) {
        iOut += WideCharToBytesEscaped(lpszWide[i], lpszBytes + iOut, &state);
    }
    lpszBytes[iOut] = '\0';
    return lpszBytes;
}
