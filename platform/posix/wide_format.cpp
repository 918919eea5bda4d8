// Bounded wide formatting with the Windows runtime's truncation rules,
// written out here because the C library's vswprintf reports a cut text
// differently and always terminates. It takes no locks, allocates nothing
// and reads the format only up to its terminator, so any format text is
// safe to pass.
#include "win32_api.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <wchar.h>

namespace {

const wchar_t kEscapeBase = 0xDC00;

// Widths and precisions beyond this are refused as malformed.
const int kMaxFieldSize = INT_MAX;

const unsigned kFlagLeft = 0x01;
const unsigned kFlagPlus = 0x02;
const unsigned kFlagSpace = 0x04;
const unsigned kFlagAlternate = 0x08;
const unsigned kFlagZero = 0x10;

enum LengthModifier { kLengthNone, kLengthShort, kLengthLong, kLengthLongLong };

// The destination and how much of it is filled. Once a character does not
// fit the text is cut and the rest of the format no longer matters.
struct OUTPUT_STATE {
    wchar_t* lpBuffer;
    size_t cchCount;
    size_t cchWritten;
    bool fCut;
};

struct CONVERSION {
    unsigned fFlags;
    int nWidth;
    int nPrecision; // negative when none was given
    LengthModifier length;
};

bool PutChar(OUTPUT_STATE* pOut, wchar_t wc) {
    if (pOut->cchWritten >= pOut->cchCount) {
        pOut->fCut = true;
        return false;
    }
    pOut->lpBuffer[pOut->cchWritten++] = wc;
    return true;
}

bool PutRepeated(OUTPUT_STATE* pOut, wchar_t wc, size_t cchRepeat) {
    for (size_t i = 0; i < cchRepeat; i++) {
        if (!PutChar(pOut, wc)) {
            return false;
        }
    }
    return true;
}

size_t PaddingFor(const CONVERSION* pConv, size_t cchBody) {
    size_t cchWidth = static_cast<size_t>(pConv->nWidth);
    return cchBody < cchWidth ? cchWidth - cchBody : 0;
}

// Reads a decimal field of the format; false when it does not fit in an int.
bool ReadDecimal(const wchar_t** ppszFormat, int* pnValue) {
    const wchar_t* p = *ppszFormat;
    int nValue = 0;
    while (*p >= L'0' && *p <= L'9') {
        int nDigit = static_cast<int>(*p - L'0');
        if (nValue > (kMaxFieldSize - nDigit) / 10) {
            return false;
        }
        nValue = nValue * 10 + nDigit;
        p++;
    }
    *ppszFormat = p;
    *pnValue = nValue;
    return true;
}

// One character of a narrow text, decoded like BytesToWideEscaped does:
// a byte that is not valid text in the locale becomes U+DC80 + byte.
// lpszBytes has at least one byte before its terminator. The bytes go to
// the decoder one at a time, so none after the character is read: with a
// precision the text need not be terminated where the precision ends it.
size_t DecodeNarrow(const char* lpszBytes, mbstate_t* pState, wchar_t* pwc) {
    wchar_t wc = 0;
    size_t cbRead = 0;
    size_t cb = static_cast<size_t>(-2);
    while (cb == static_cast<size_t>(-2) && cbRead < static_cast<size_t>(MB_LEN_MAX) &&
           lpszBytes[cbRead] != '\0') {
        cb = mbrtowc(&wc, lpszBytes + cbRead, 1, pState);
        cbRead++;
    }
    if (cb == static_cast<size_t>(-1) || cb == static_cast<size_t>(-2) || cb == 0 ||
        (wc >= kEscapeBase + 0x80 && wc <= kEscapeBase + 0xFF)) {
        unsigned char b = static_cast<unsigned char>(lpszBytes[0]);
        *pwc = b < 0x80 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(kEscapeBase + b);
        memset(pState, 0, sizeof *pState);
        return 1;
    }
    *pwc = wc;
    return cbRead;
}

// Wide characters of a narrow text, at most cchLimit of them.
size_t NarrowLength(const char* lpszBytes, size_t cchLimit) {
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t cch = 0;
    while (cch < cchLimit && *lpszBytes != '\0') {
        wchar_t wc = 0;
        lpszBytes += DecodeNarrow(lpszBytes, &state, &wc);
        cch++;
    }
    return cch;
}

bool PutNarrow(OUTPUT_STATE* pOut, const char* lpszBytes, size_t cchLength) {
    mbstate_t state;
    memset(&state, 0, sizeof state);
    for (size_t i = 0; i < cchLength; i++) {
        wchar_t wc = 0;
        lpszBytes += DecodeNarrow(lpszBytes, &state, &wc);
        if (!PutChar(pOut, wc)) {
            return false;
        }
    }
    return true;
}

bool FormatString(OUTPUT_STATE* pOut, const CONVERSION* pConv, va_list* pArgs) {
    size_t cchLimit = pConv->nPrecision < 0 ? SIZE_MAX : static_cast<size_t>(pConv->nPrecision);
    const wchar_t* lpszWide = nullptr;
    const char* lpszNarrow = nullptr;
    size_t cchLength = 0;
    if (pConv->length == kLengthShort) {
        lpszNarrow = va_arg(*pArgs, const char*);
        if (lpszNarrow == nullptr) {
            lpszNarrow = "(null)";
        }
        cchLength = NarrowLength(lpszNarrow, cchLimit);
    } else {
        lpszWide = va_arg(*pArgs, const wchar_t*);
        if (lpszWide == nullptr) {
            lpszWide = L"(null)";
        }
        // With a precision the text need not be terminated within it.
        while (cchLength < cchLimit && lpszWide[cchLength] != L'\0') {
            cchLength++;
        }
    }
    size_t cchPad = PaddingFor(pConv, cchLength);
    if ((pConv->fFlags & kFlagLeft) == 0 && !PutRepeated(pOut, L' ', cchPad)) {
        return false;
    }
    if (lpszNarrow != nullptr) {
        if (!PutNarrow(pOut, lpszNarrow, cchLength)) {
            return false;
        }
    } else {
        for (size_t i = 0; i < cchLength; i++) {
            if (!PutChar(pOut, lpszWide[i])) {
                return false;
            }
        }
    }
    return (pConv->fFlags & kFlagLeft) == 0 || PutRepeated(pOut, L' ', cchPad);
}

bool FormatChar(OUTPUT_STATE* pOut, const CONVERSION* pConv, va_list* pArgs) {
    wchar_t wc = 0;
    if (pConv->length == kLengthShort) {
        // A narrow character on its own: one byte, decoded in the locale.
        char szByte[2] = {static_cast<char>(va_arg(*pArgs, int)), '\0'};
        if (szByte[0] != '\0') {
            mbstate_t state;
            memset(&state, 0, sizeof state);
            DecodeNarrow(szByte, &state, &wc);
        }
    } else {
        wc = static_cast<wchar_t>(va_arg(*pArgs, wint_t));
    }
    size_t cchPad = PaddingFor(pConv, 1);
    if ((pConv->fFlags & kFlagLeft) == 0 && !PutRepeated(pOut, L' ', cchPad)) {
        return false;
    }
    if (!PutChar(pOut, wc)) {
        return false;
    }
    return (pConv->fFlags & kFlagLeft) == 0 || PutRepeated(pOut, L' ', cchPad);
}

// Integers: sign or prefix, zeros up to the precision, the digits, with the
// field padded by spaces (or zeros for '0' without a precision).
bool PutInteger(OUTPUT_STATE* pOut, const CONVERSION* pConv, wchar_t wcConversion, bool fNegative,
                unsigned long long ullMagnitude) {
    bool fSigned = wcConversion == L'd' || wcConversion == L'i';
    unsigned uBase = 10;
    const char* lpszDigits = "0123456789abcdef";
    if (wcConversion == L'o') {
        uBase = 8;
    } else if (wcConversion == L'x') {
        uBase = 16;
    } else if (wcConversion == L'X') {
        uBase = 16;
        lpszDigits = "0123456789ABCDEF";
    }

    // 64 bits need at most 22 octal digits.
    wchar_t szDigits[24];
    size_t cchDigits = 0;
    // A zero with precision 0 has no digits at all.
    if (ullMagnitude != 0 || pConv->nPrecision != 0) {
        unsigned long long ull = ullMagnitude;
        do {
            szDigits[cchDigits++] = static_cast<wchar_t>(lpszDigits[ull % uBase]);
            ull /= uBase;
        } while (ull != 0);
    }

    wchar_t szPrefix[2];
    size_t cchPrefix = 0;
    if (fSigned) {
        if (fNegative) {
            szPrefix[cchPrefix++] = L'-';
        } else if ((pConv->fFlags & kFlagPlus) != 0) {
            szPrefix[cchPrefix++] = L'+';
        } else if ((pConv->fFlags & kFlagSpace) != 0) {
            szPrefix[cchPrefix++] = L' ';
        }
    } else if ((pConv->fFlags & kFlagAlternate) != 0 && uBase == 16 && ullMagnitude != 0) {
        szPrefix[cchPrefix++] = L'0';
        szPrefix[cchPrefix++] = wcConversion;
    }

    size_t cchZeros = 0;
    if (pConv->nPrecision > 0 && static_cast<size_t>(pConv->nPrecision) > cchDigits) {
        cchZeros = static_cast<size_t>(pConv->nPrecision) - cchDigits;
    }
    // '#' with octal makes the first digit a zero.
    if ((pConv->fFlags & kFlagAlternate) != 0 && uBase == 8 && cchZeros == 0 &&
        (cchDigits == 0 || szDigits[cchDigits - 1] != L'0')) {
        cchZeros = 1;
    }

    size_t cchBody = cchPrefix + cchZeros + cchDigits;
    size_t cchPad = PaddingFor(pConv, cchBody);
    bool fLeft = (pConv->fFlags & kFlagLeft) != 0;
    bool fZeroPad = !fLeft && (pConv->fFlags & kFlagZero) != 0 && pConv->nPrecision < 0;
    if (fZeroPad) {
        cchZeros += cchPad;
        cchPad = 0;
    }

    if (!fLeft && !PutRepeated(pOut, L' ', cchPad)) {
        return false;
    }
    for (size_t i = 0; i < cchPrefix; i++) {
        if (!PutChar(pOut, szPrefix[i])) {
            return false;
        }
    }
    if (!PutRepeated(pOut, L'0', cchZeros)) {
        return false;
    }
    while (cchDigits > 0) {
        if (!PutChar(pOut, szDigits[--cchDigits])) {
            return false;
        }
    }
    return !fLeft || PutRepeated(pOut, L' ', cchPad);
}

// The value as its conversion and length modifier take it from the list.
bool FormatInteger(OUTPUT_STATE* pOut, const CONVERSION* pConv, wchar_t wcConversion,
                   va_list* pArgs) {
    bool fSigned = wcConversion == L'd' || wcConversion == L'i';
    bool fNegative = false;
    unsigned long long ullMagnitude = 0;
    if (fSigned) {
        long long llValue = 0;
        switch (pConv->length) {
        case kLengthShort:
            llValue = static_cast<short>(va_arg(*pArgs, int));
            break;
        case kLengthLong:
            llValue = va_arg(*pArgs, long);
            break;
        case kLengthLongLong:
            llValue = va_arg(*pArgs, long long);
            break;
        default:
            llValue = va_arg(*pArgs, int);
            break;
        }
        fNegative = llValue < 0;
        // Negating in unsigned arithmetic keeps LLONG_MIN well defined.
        ullMagnitude = fNegative ? 0ULL - static_cast<unsigned long long>(llValue)
                                 : static_cast<unsigned long long>(llValue);
    } else {
        switch (pConv->length) {
        case kLengthShort:
            ullMagnitude = static_cast<unsigned short>(va_arg(*pArgs, unsigned));
            break;
        case kLengthLong:
            ullMagnitude = va_arg(*pArgs, unsigned long);
            break;
        case kLengthLongLong:
            ullMagnitude = va_arg(*pArgs, unsigned long long);
            break;
        default:
            ullMagnitude = va_arg(*pArgs, unsigned);
            break;
        }
    }
    return PutInteger(pOut, pConv, wcConversion, fNegative, ullMagnitude);
}

// Like the Windows runtime: the address as upper-case hexadecimal digits,
// zero-filled to the pointer's full size, no prefix.
bool FormatPointer(OUTPUT_STATE* pOut, const CONVERSION* pConv, va_list* pArgs) {
    CONVERSION conv = *pConv;
    conv.fFlags &= kFlagLeft;
    conv.nPrecision = static_cast<int>(2 * sizeof(void*));
    uintptr_t uAddress = reinterpret_cast<uintptr_t>(va_arg(*pArgs, void*));
    return PutInteger(pOut, &conv, L'X', false, static_cast<unsigned long long>(uAddress));
}

// Parses one conversion after its '%' and writes it. Returns false on a
// malformed conversion or once the text is cut; *ppszFormat is left after
// the conversion.
bool FormatConversion(OUTPUT_STATE* pOut, const wchar_t** ppszFormat, va_list* pArgs) {
    const wchar_t* p = *ppszFormat;
    if (*p == L'%') {
        *ppszFormat = p + 1;
        return PutChar(pOut, L'%');
    }

    CONVERSION conv = {0, 0, -1, kLengthNone};
    for (;; p++) {
        if (*p == L'-') {
            conv.fFlags |= kFlagLeft;
        } else if (*p == L'+') {
            conv.fFlags |= kFlagPlus;
        } else if (*p == L' ') {
            conv.fFlags |= kFlagSpace;
        } else if (*p == L'#') {
            conv.fFlags |= kFlagAlternate;
        } else if (*p == L'0') {
            conv.fFlags |= kFlagZero;
        } else {
            break;
        }
    }

    if (*p == L'*') {
        int nWidth = va_arg(*pArgs, int);
        // A negative width means left adjustment; INT_MIN has no positive twin.
        if (nWidth == INT_MIN) {
            return false;
        }
        if (nWidth < 0) {
            conv.fFlags |= kFlagLeft;
            nWidth = -nWidth;
        }
        conv.nWidth = nWidth;
        p++;
    } else if (!ReadDecimal(&p, &conv.nWidth)) {
        return false;
    }

    if (*p == L'.') {
        p++;
        if (*p == L'*') {
            int nPrecision = va_arg(*pArgs, int);
            // A negative precision counts as none.
            conv.nPrecision = nPrecision < 0 ? -1 : nPrecision;
            p++;
        } else if (!ReadDecimal(&p, &conv.nPrecision)) {
            return false;
        }
    }

    if (*p == L'h') {
        conv.length = kLengthShort;
        p++;
    } else if (*p == L'l') {
        p++;
        conv.length = kLengthLong;
        if (*p == L'l') {
            conv.length = kLengthLongLong;
            p++;
        }
    } else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
        // p[1] and p[2] are read only when the earlier ones matched, so this
        // never looks past the terminator.
        conv.length = kLengthLongLong;
        p += 3;
    }

    wchar_t wcConversion = *p;
    if (wcConversion == L'\0') {
        return false;
    }
    *ppszFormat = p + 1;
    switch (wcConversion) {
    case L's':
        if (conv.length == kLengthLongLong) {
            return false;
        }
        return FormatString(pOut, &conv, pArgs);
    case L'c':
        if (conv.length == kLengthLongLong) {
            return false;
        }
        return FormatChar(pOut, &conv, pArgs);
    case L'd':
    case L'i':
    case L'u':
    case L'x':
    case L'X':
    case L'o':
        return FormatInteger(pOut, &conv, wcConversion, pArgs);
    case L'p':
        if (conv.length != kLengthNone) {
            return false;
        }
        return FormatPointer(pOut, &conv, pArgs);
    default:
        return false;
    }
}

} // namespace

int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, // NOLINT
                va_list argptr) {
    if (format == nullptr || (buffer == nullptr && count != 0)) {
        return -1;
    }
    OUTPUT_STATE out = {buffer, count, 0, false};
    va_list args;
    va_copy(args, argptr);
    bool fOk = true;
    const wchar_t* p = format;
    while (fOk && *p != L'\0') {
        if (*p != L'%') {
            fOk = PutChar(&out, *p++);
            continue;
        }
        p++;
        fOk = FormatConversion(&out, &p, &args);
    }
    va_end(args);
    // A cut text, a malformed format and a length the result cannot hold
    // all give -1; what was written so far stays, unterminated.
    if (!fOk || out.cchWritten > static_cast<size_t>(INT_MAX)) {
        return -1;
    }
    if (out.cchWritten < count) {
        buffer[out.cchWritten] = L'\0';
    }
    return static_cast<int>(out.cchWritten);
}
