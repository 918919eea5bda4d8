// The layer's bounded wide formatter: the Windows runtime's rules for a
// text that fits, one that fills the buffer exactly, one that is cut and a
// refused format; the conversions the system's texts use, and the refusal
// of every other one; the full length that the layer's writer sizes its
// buffer by.
#include "platform/platform.h"
#include "support/check.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

namespace {

const wchar_t kGuard = L'#';
const size_t kSlots = 48;

int Format(wchar_t* pBuffer, size_t cchCount, const wchar_t* lpszFormat, ...) {
    va_list args;
    va_start(args, lpszFormat);
    int nResult = _vsnwprintf(pBuffer, cchCount, lpszFormat, args);
    va_end(args);
    return nResult;
}

int Length(const wchar_t* lpszFormat, ...) {
    va_list args;
    va_start(args, lpszFormat);
    int nResult = _vscwprintf(lpszFormat, args);
    va_end(args);
    return nResult;
}

void Fill(wchar_t* pBuffer) {
    for (size_t i = 0; i < kSlots; i++) {
        pBuffer[i] = kGuard;
    }
}

struct ConversionCase {
    const char* lpszName;
    // Formats into kSlots slots, or with a null buffer measures the length.
    int (*pfnFormat)(wchar_t* pBuffer);
    const wchar_t* lpszExpected;
};

int FormatOrMeasure(wchar_t* pBuffer, const wchar_t* lpszFormat, ...) {
    va_list args;
    va_start(args, lpszFormat);
    int nResult = pBuffer != nullptr ? _vsnwprintf(pBuffer, kSlots, lpszFormat, args)
                                     : _vscwprintf(lpszFormat, args);
    va_end(args);
    return nResult;
}

// Every conversion of the launcher's, the report's and the tests' texts.
const ConversionCase kConversionCases[] = {
    {"wide %s", [](wchar_t* b) { return FormatOrMeasure(b, L"%s failed", L"CreateProcess()"); },
     L"CreateProcess() failed"},
    {"wide %ls", [](wchar_t* b) { return FormatOrMeasure(b, L"Usage: %ls", L"launcher"); },
     L"Usage: launcher"},
    {"%d of 0x80000000",
     [](wchar_t* b) { return FormatOrMeasure(b, L"error %d", static_cast<int>(0x80000000u)); },
     L"error -2147483648"},
    {"%d of zero", [](wchar_t* b) { return FormatOrMeasure(b, L"%d", 0); }, L"0"},
    {"%d of 2", [](wchar_t* b) { return FormatOrMeasure(b, L"error %d:", 2); }, L"error 2:"},
    {"%u of the largest", [](wchar_t* b) { return FormatOrMeasure(b, L"ID: %u", 4294967295u); },
     L"ID: 4294967295"},
    {"0X%.8X of 0", [](wchar_t* b) { return FormatOrMeasure(b, L"0X%.8X", 0u); }, L"0X00000000"},
    {"0X%.8X of WAIT_FAILED", [](wchar_t* b) { return FormatOrMeasure(b, L"0X%.8X", WAIT_FAILED); },
     L"0XFFFFFFFF"},
    {"0X%.8X of 0x102", [](wchar_t* b) { return FormatOrMeasure(b, L"0X%.8X", 0x102u); },
     L"0X00000102"},
    {"%X without a precision", [](wchar_t* b) { return FormatOrMeasure(b, L"%X", 0xABCDu); },
     L"ABCD"},
    {"%.0u of zero has no digits", [](wchar_t* b) { return FormatOrMeasure(b, L"[%.0u]", 0u); },
     L"[]"},
    {"%.3d negative", [](wchar_t* b) { return FormatOrMeasure(b, L"%.3d", -7); }, L"-007"},
    {"null %s",
     [](wchar_t* b) { return FormatOrMeasure(b, L"%s", static_cast<const wchar_t*>(nullptr)); },
     L"(null)"},
    {"escaped byte kept in %s", [](wchar_t* b) { return FormatOrMeasure(b, L"[%s]", L"a\xDCFF"); },
     L"[a\xDCFF]"},
    {"the report's text",
     [](wchar_t* b) {
         return FormatOrMeasure(b, L"%s failed with error %d: %s", L"Op()", 2, L"No file");
     },
     L"Op() failed with error 2: No file"},
};

void TestConversions() {
    for (const ConversionCase& c : kConversionCases) {
        wchar_t aBuffer[kSlots];
        Fill(aBuffer);
        int nResult = c.pfnFormat(aBuffer);
        size_t cchExpected = wcslen(c.lpszExpected);
        CHECK_CASE(nResult == static_cast<int>(cchExpected), c.lpszName);
        CHECK_CASE(wcscmp(aBuffer, c.lpszExpected) == 0, c.lpszName);
        CHECK_CASE(aBuffer[cchExpected + 1] == kGuard, c.lpszName);
        CHECK_CASE(c.pfnFormat(nullptr) == static_cast<int>(cchExpected), c.lpszName);
    }
}

// Everything the system's texts do not use, each refused whole: -1 from
// both functions, and nothing written from the conversion on.
struct RefusedCase {
    const wchar_t* lpszFormat; // "ab" before the refused conversion
    int (*pfnFormat)(wchar_t* pBuffer, const wchar_t* lpszFormat);
};

int WithInt(wchar_t* pBuffer, const wchar_t* lpszFormat) {
    return FormatOrMeasure(pBuffer, lpszFormat, 1, 2);
}

int WithText(wchar_t* pBuffer, const wchar_t* lpszFormat) {
    return FormatOrMeasure(pBuffer, lpszFormat, L"text");
}

int WithLongLong(wchar_t* pBuffer, const wchar_t* lpszFormat) {
    return FormatOrMeasure(pBuffer, lpszFormat, 1LL);
}

const RefusedCase kRefusedCases[] = {
    {L"ab%", WithInt},
    {L"ab%%", WithInt},
    {L"ab%x", WithInt},
    {L"ab%i", WithInt},
    {L"ab%o", WithInt},
    {L"ab%c", WithInt},
    {L"ab%p", WithInt},
    {L"ab%n", WithInt},
    {L"ab%hs", WithText},
    {L"ab%.3s", WithText},
    {L"ab%5s", WithText},
    {L"ab%-s", WithText},
    {L"ab%08X", WithInt},
    {L"ab%*d", WithInt},
    {L"ab%.*d", WithInt},
    {L"ab%+d", WithInt},
    {L"ab% d", WithInt},
    {L"ab%#X", WithInt},
    {L"ab%ld", WithInt},
    {L"ab%lld", WithLongLong},
    {L"ab%I64d", WithLongLong},
    {L"ab%hd", WithInt},
    {L"ab%.99999999999u", WithInt},
    {L"ab%lX", WithInt},
};

void TestRefused() {
    for (const RefusedCase& c : kRefusedCases) {
        char szName[64];
        wcstombs(szName, c.lpszFormat, sizeof szName);
        wchar_t aBuffer[kSlots];
        Fill(aBuffer);
        CHECK_CASE(c.pfnFormat(aBuffer, c.lpszFormat) == -1, szName);
        CHECK_CASE(aBuffer[0] == L'a' && aBuffer[1] == L'b', szName);
        for (size_t i = 2; i < kSlots; i++) {
            CHECK_CASE(aBuffer[i] == kGuard, szName);
        }
        CHECK_CASE(c.pfnFormat(nullptr, c.lpszFormat) == -1, szName);
    }
}

struct BoundCase {
    const char* lpszName;
    size_t cchCount;
    const wchar_t* lpszFormat; // takes no arguments
    int nExpected;
    size_t cchWritten; // slots that must hold the format's start
    bool bTerminated;  // a terminator right after them
};

// The four properties the error report relies on.
const BoundCase kBoundCases[] = {
    {"fits with room: length, terminated", 8, L"abc", 3, 3, true},
    {"fills exactly: length, no terminator", 3, L"abc", 3, 3, false},
    {"too long: -1, cut, no terminator", 2, L"abc", -1, 2, false},
    {"count 0 writes nothing", 0, L"abc", -1, 0, false},
    {"empty text into count 0", 0, L"", 0, 0, false},
    {"refused after a cut", 1, L"ab%q", -1, 1, false},
};

void TestBounds() {
    for (const BoundCase& c : kBoundCases) {
        wchar_t aBuffer[kSlots];
        Fill(aBuffer);
        int nResult = Format(aBuffer, c.cchCount, c.lpszFormat);
        CHECK_CASE(nResult == c.nExpected, c.lpszName);
        CHECK_CASE(wcsncmp(aBuffer, c.lpszFormat, c.cchWritten) == 0, c.lpszName);
        size_t iNext = c.cchWritten;
        if (c.bTerminated) {
            CHECK_CASE(aBuffer[iNext] == L'\0', c.lpszName);
            iNext++;
        }
        // Nothing beyond what was written, and never past the count.
        for (size_t i = iNext; i < kSlots; i++) {
            CHECK_CASE(aBuffer[i] == kGuard, c.lpszName);
        }
    }
}

// The length does not depend on any buffer: a text far longer than the
// writer's stack buffer is measured whole, and a null buffer with count 0
// is accepted and left alone.
void TestLength() {
    static wchar_t s_szLong[100000];
    wmemset(s_szLong, L'x', 99999);
    s_szLong[99999] = L'\0';
    CHECK(Length(L"Usage: %ls [cmdline]\n", s_szLong) == 99999 + 18);
    CHECK(Length(L"") == 0);
    CHECK(Format(nullptr, 0, L"") == 0);
    CHECK(Format(nullptr, 0, L"abc") == -1);
    CHECK(Format(nullptr, 4, L"abc") == -1);
    CHECK(Length(nullptr) == -1);
}

// A length the int result cannot hold is refused rather than wrapped:
// 2^31 - 1 characters are counted, one more is -1.
void TestLengthFitsTheResult() {
    CHECK(Length(L"%.2147483646ux", 0u) == INT_MAX);
    CHECK(Length(L"x%.2147483647u", 0u) == -1);
}

const TestCase kTests[] = {
    {"conversions", TestConversions},
    {"refused conversions", TestRefused},
    {"bounds", TestBounds},
    {"length", TestLength},
    {"length that fits the result", TestLengthFitsTheResult},
};

} // namespace

int main() {
    return RunTestCases(kTests, static_cast<int>(sizeof kTests / sizeof kTests[0]));
}
