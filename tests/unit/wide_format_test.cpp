// The layer's bounded wide formatter: the Windows runtime's rules for a
// text that fits, one that fills the buffer exactly, one that is cut and a
// malformed format, plus the conversions the system's messages use.
#include "platform/platform.h"
#include "support/check.h"

#include <locale.h>
#include <string.h>

namespace {

const wchar_t kGuard = L'#';
const size_t kSlots = 32;

int Format(wchar_t* pBuffer, size_t cchCount, const wchar_t* lpszFormat, ...) {
    va_list args;
    va_start(args, lpszFormat);
    int nResult = _vsnwprintf(pBuffer, cchCount, lpszFormat, args);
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
    int (*pfnFormat)(wchar_t* pBuffer); // formats into kSlots slots
    const wchar_t* lpszExpected;
};

const ConversionCase kConversionCases[] = {
    {"wide %s", [](wchar_t* b) { return Format(b, kSlots, L"%s failed", L"CreateProcess()"); },
     L"CreateProcess() failed"},
    {"%d of 0x80000000",
     [](wchar_t* b) { return Format(b, kSlots, L"error %d", static_cast<int>(0x80000000u)); },
     L"error -2147483648"},
    {"%d of zero", [](wchar_t* b) { return Format(b, kSlots, L"%d", 0); }, L"0"},
    {"%hs narrow", [](wchar_t* b) { return Format(b, kSlots, L"%hs", "narrow text"); },
     L"narrow text"},
    {"%ls wide", [](wchar_t* b) { return Format(b, kSlots, L"%ls", L"wide text"); }, L"wide text"},
    {"0X%08X", [](wchar_t* b) { return Format(b, kSlots, L"0X%08X", 42u); }, L"0X0000002A"},
    {"%u and %x", [](wchar_t* b) { return Format(b, kSlots, L"%u %x", 4294967295u, 255u); },
     L"4294967295 ff"},
    {"%-5d|%5d", [](wchar_t* b) { return Format(b, kSlots, L"%-5d|%5d", 7, 7); }, L"7    |    7"},
    {"%.3s precision", [](wchar_t* b) { return Format(b, kSlots, L"%.3s", L"abcdef"); }, L"abc"},
    {"%% literal", [](wchar_t* b) { return Format(b, kSlots, L"100%%"); }, L"100%"},
    {"%c wide", [](wchar_t* b) { return Format(b, kSlots, L"%c", static_cast<wint_t>(L'A')); },
     L"A"},
    {"null %s",
     [](wchar_t* b) { return Format(b, kSlots, L"%s", static_cast<const wchar_t*>(nullptr)); },
     L"(null)"},
    {"%lld", [](wchar_t* b) { return Format(b, kSlots, L"%lld", -9223372036854775807LL); },
     L"-9223372036854775807"},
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
    {"malformed: lone % at the end", 8, L"ab%", -1, 2, false},
    {"malformed: unknown conversion", 8, L"ab%y", -1, 2, false},
    {"malformed: width beyond an int", 8, L"%99999999999d", -1, 0, false},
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

// A narrow argument that is not valid text in the locale keeps its bytes
// as escapes, so nothing of it is lost or stops the formatting.
void TestNarrowInvalidBytes() {
    wchar_t aBuffer[kSlots];
    Fill(aBuffer);
    int nResult = Format(aBuffer, kSlots, L"%hs|",
                         "a\xff"
                         "b");
    CHECK(nResult == 4);
    CHECK(aBuffer[0] == L'a' && aBuffer[1] == static_cast<wchar_t>(0xDCFF) && aBuffer[2] == L'b');
    CHECK(aBuffer[3] == L'|' && aBuffer[4] == L'\0');
}

// The narrow text decodes in the user's locale.
void TestNarrowUtf8() {
    if (setlocale(LC_ALL, "C.UTF-8") == nullptr) {
        return;
    }
    wchar_t aBuffer[kSlots];
    Fill(aBuffer);
    int nResult = Format(aBuffer, kSlots, L"%hs", "\xc3\xa9t\xc3\xa9");
    setlocale(LC_ALL, "C");
    CHECK(nResult == 3);
    CHECK(wcscmp(aBuffer, L"\u00e9t\u00e9") == 0);
}

const TestCase kTests[] = {
    {"conversions", TestConversions},
    {"bounds", TestBounds},
    {"narrow invalid bytes", TestNarrowInvalidBytes},
    {"narrow UTF-8", TestNarrowUtf8},
};

} // namespace

int main() {
    return RunTestCases(kTests, static_cast<int>(sizeof kTests / sizeof kTests[0]));
}
