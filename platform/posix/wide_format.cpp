// Bounded wide formatting with the Windows runtime's truncation rules,
// written out here because the C library's vswprintf reports a cut text
// differently and always terminates. It knows only the conversions the
// launcher's texts use: "%s" and "%ls" (a wide string), "%d", "%u" and
// "%X", the three numbers optionally with a precision (".8": at least that
// many digits, zero-filled). Any other conversion, flag, width or length
// is refused as malformed. It takes no locks, allocates nothing and reads
// the format only up to its terminator, so any format text is safe to pass.
#include "win32_api.h"

#include <limits.h>
#include <stdint.h>
#include <wchar.h>

namespace {

// The destination and how much of it is filled; a null buffer only counts.
// Once a character does not fit the text is cut and the rest of the format
// no longer matters.
struct OUTPUT_STATE {
    wchar_t* lpBuffer;
    size_t cchCount;
    size_t cchWritten;
};

bool PutChar(OUTPUT_STATE* pOut, wchar_t wc) {
    if (pOut->lpBuffer == nullptr) {
        pOut->cchWritten++;
        return true;
    }
    if (pOut->cchWritten >= pOut->cchCount) {
        return false;
    }
    pOut->lpBuffer[pOut->cchWritten++] = wc;
    return true;
}

// cch copies of wc. A null buffer counts them at once: a precision may ask
// for up to INT_MAX zeros, which one at a time would take seconds to count.
bool PutRepeated(OUTPUT_STATE* pOut, wchar_t wc, size_t cch) {
    if (pOut->lpBuffer == nullptr) {
        pOut->cchWritten += cch;
        return true;
    }
    for (size_t i = 0; i < cch; i++) {
        if (!PutChar(pOut, wc)) {
            return false;
        }
    }
    return true;
}

// Reads the digits of a precision; false when it does not fit in an int,
// which refuses the format as malformed.
bool ReadDecimal(const wchar_t** ppszFormat, int* pnValue) {
    const wchar_t* p = *ppszFormat;
    int nValue = 0;
    while (*p >= L'0' && *p <= L'9') {
        int nDigit = static_cast<int>(*p - L'0');
        if (nValue > (INT_MAX - nDigit) / 10) {
            return false;
        }
        nValue = nValue * 10 + nDigit;
        p++;
    }
    *ppszFormat = p;
    *pnValue = nValue;
    return true;
}

bool PutString(OUTPUT_STATE* pOut, const wchar_t* lpszText) {
    if (lpszText == nullptr) {
        lpszText = L"(null)";
    }
    for (const wchar_t* p = lpszText; *p != L'\0'; p++) {
        if (!PutChar(pOut, *p)) {
            return false;
        }
    }
    return true;
}

// A number in base 10 or 16 (upper case), with a leading '-' when negative
// and zeros up to nPrecision digits; a zero with precision 0 has no digits.
bool PutNumber(OUTPUT_STATE* pOut, bool bNegative, unsigned uMagnitude, unsigned uBase,
               int nPrecision) {
    // 32 bits need at most 10 decimal digits.
    wchar_t szDigits[16];
    size_t cchDigits = 0;
    if (uMagnitude != 0 || nPrecision != 0) {
        unsigned u = uMagnitude;
        do {
            szDigits[cchDigits++] = L"0123456789ABCDEF"[u % uBase];
            u /= uBase;
        } while (u != 0);
    }
    if (bNegative && !PutChar(pOut, L'-')) {
        return false;
    }
    size_t cchPrecision = nPrecision < 0 ? 0 : static_cast<size_t>(nPrecision);
    if (cchPrecision > cchDigits && !PutRepeated(pOut, L'0', cchPrecision - cchDigits)) {
        return false;
    }
    while (cchDigits > 0) {
        if (!PutChar(pOut, szDigits[--cchDigits])) {
            return false;
        }
    }
    return true;
}

// Parses one conversion after its '%' and writes it. Returns false on a
// refused conversion or once the text is cut; *ppszFormat is left after
// the conversion.
bool FormatConversion(OUTPUT_STATE* pOut, const wchar_t** ppszFormat, va_list* pArgs) {
    const wchar_t* p = *ppszFormat;
    int nPrecision = -1;
    if (*p == L'.') {
        p++;
        if (!ReadDecimal(&p, &nPrecision)) {
            return false;
        }
    }
    bool bLong = false;
    if (*p == L'l') {
        bLong = true;
        p++;
    }
    wchar_t wcConversion = *p;
    if (wcConversion == L'\0') {
        return false;
    }
    *ppszFormat = p + 1;
    if (wcConversion == L's') {
        // A precision cuts a string elsewhere; no text of ours asks for it.
        return nPrecision < 0 && PutString(pOut, va_arg(*pArgs, const wchar_t*));
    }
    if (bLong) {
        return false;
    }
    switch (wcConversion) {
    case L'd': {
        int nValue = va_arg(*pArgs, int);
        // Negating in unsigned arithmetic keeps INT_MIN well defined.
        unsigned uMagnitude =
            nValue < 0 ? 0u - static_cast<unsigned>(nValue) : static_cast<unsigned>(nValue);
        return PutNumber(pOut, nValue < 0, uMagnitude, 10, nPrecision);
    }
    case L'u':
        return PutNumber(pOut, false, va_arg(*pArgs, unsigned), 10, nPrecision);
    case L'X':
        return PutNumber(pOut, false, va_arg(*pArgs, unsigned), 16, nPrecision);
    default:
        return false;
    }
}

// Formats into pOut; false for a cut text or a refused format.
bool FormatInto(OUTPUT_STATE* pOut, const wchar_t* format, va_list argptr) {
    va_list args;
    va_copy(args, argptr);
    bool bOk = true;
    const wchar_t* p = format;
    while (bOk && *p != L'\0') {
        if (*p != L'%') {
            bOk = PutChar(pOut, *p++);
            continue;
        }
        p++;
        bOk = FormatConversion(pOut, &p, &args);
    }
    va_end(args);
    return bOk;
}

} // namespace

int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, // NOLINT
                va_list argptr) {
    if (format == nullptr || (buffer == nullptr && count != 0)) {
        return -1;
    }
    // A zero count may come with a null buffer: nothing is ever written.
    wchar_t wcNone = 0;
    OUTPUT_STATE out = {buffer != nullptr ? buffer : &wcNone, count, 0};
    bool bOk = FormatInto(&out, format, argptr);
    // A cut text, a refused format and a length the result cannot hold
    // all give -1; what was written so far stays, unterminated.
    if (!bOk || out.cchWritten > static_cast<size_t>(INT_MAX)) {
        return -1;
    }
    if (out.cchWritten < count) {
        buffer[out.cchWritten] = L'\0';
    }
    return static_cast<int>(out.cchWritten);
}

int _vscwprintf(const wchar_t* format, va_list argptr) { // NOLINT
    if (format == nullptr) {
        return -1;
    }
    OUTPUT_STATE out = {nullptr, 0, 0};
    if (!FormatInto(&out, format, argptr) || out.cchWritten > static_cast<size_t>(INT_MAX)) {
        return -1;
    }
    return static_cast<int>(out.cchWritten);
}
