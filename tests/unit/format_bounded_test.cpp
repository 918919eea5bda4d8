// The bounded formatter at every edge of its capacity, over the runtime's
// own bounded formatting: result code, where the terminator stands, and
// that no slot past the capacity is touched. The same table runs on every
// target.
#include "error_report/format_bounded.h"
#include "support/check.h"

#include <locale.h>

namespace {

const HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057);
const HRESULT kInsufficientBuffer = static_cast<HRESULT>(0x8007007A);
const wchar_t kGuard = L'#';
const int kSlots = 64;

struct CapacityCase {
    const char* lpszName;
    DWORD cchCapacity;
    const wchar_t* lpszText; // formatted through "%s"
    HRESULT hrExpected;
    const wchar_t* lpszExpected; // null: the buffer stays untouched
};

const CapacityCase kCases[] = {
    {"capacity 0 is refused", 0, L"abc", kInvalidArg, nullptr},
    {"capacity 2147483648 is refused", 2147483648u, L"abc", kInvalidArg, nullptr},
    {"capacity 4294967295 is refused", 4294967295u, L"abc", kInvalidArg, nullptr},
    {"capacity 1, empty text", 1, L"", S_OK, L""},
    {"capacity 1, one character", 1, L"x", kInsufficientBuffer, L""},
    {"capacity 2, one character", 2, L"a", S_OK, L"a"},
    {"capacity 2, two characters", 2, L"ab", kInsufficientBuffer, L"a"},
    {"text of capacity - 1", 8, L"abcdefg", S_OK, L"abcdefg"},
    {"text of capacity", 8, L"abcdefgh", kInsufficientBuffer, L"abcdefg"},
    {"text far longer", 8, L"abcdefghijklmnopqrstuvwxyz", kInsufficientBuffer, L"abcdefg"},
    {"text shorter than the room", 8, L"abc", S_OK, L"abc"},
    // The runtime writes only what it formats, so a small buffer stands in
    // for the largest capacity.
    {"capacity 2147483647", 2147483647u, L"abc", S_OK, L"abc"},
};

void FillGuards(wchar_t* pBuffer) {
    for (int i = 0; i < kSlots; i++) {
        pBuffer[i] = kGuard;
    }
}

void TestCapacityTable() {
    for (const CapacityCase& c : kCases) {
        wchar_t buffer[kSlots];
        FillGuards(buffer);
        HRESULT hr = FormatBoundedW(buffer, c.cchCapacity, L"%s", c.lpszText);
        CHECK_CASE(hr == c.hrExpected, c.lpszName);

        int iFirstUntouched = 0;
        if (c.lpszExpected != nullptr) {
            int cchExpected = static_cast<int>(wcslen(c.lpszExpected));
            CHECK_CASE(wcsncmp(buffer, c.lpszExpected, static_cast<size_t>(cchExpected)) == 0,
                       c.lpszName);
            CHECK_CASE(buffer[cchExpected] == L'\0', c.lpszName);
            iFirstUntouched = cchExpected + 1;
            // No terminator before the text's end, and none written twice.
            for (int i = 0; i < cchExpected; i++) {
                CHECK_CASE(buffer[i] != L'\0', c.lpszName);
            }
        }
        for (int i = iFirstUntouched; i < kSlots; i++) {
            CHECK_CASE(buffer[i] == kGuard, c.lpszName);
        }
    }
}

// The report's own format: a label, a signed code and the system's text.
void TestReportFormat() {
    wchar_t buffer[kSlots];
    FillGuards(buffer);
    // 42 characters: exactly the room of a capacity of 43.
    HRESULT hr = FormatBoundedW(buffer, 43, L"%s failed with error %d: %s", L"Op()",
                                -2147483647 - 1, L"text\r\n");
    CHECK(hr == S_OK);
    CHECK(wcscmp(buffer, L"Op() failed with error -2147483648: text\r\n") == 0);
    CHECK(buffer[43] == kGuard);
    // In a capacity of 40 the text is cut after 39, terminated in slot 39.
    FillGuards(buffer);
    hr = FormatBoundedW(buffer, 40, L"%s failed with error %d: %s", L"Op()", -2147483647 - 1,
                        L"text\r\n");
    CHECK(hr == kInsufficientBuffer);
    CHECK(buffer[39] == L'\0');
    CHECK(wcsncmp(buffer, L"Op() failed with error -2147483648: tex", 39) == 0);
    CHECK(buffer[40] == kGuard);
}

#ifndef _WIN32
// A formatting error is handled like a text that does not fit.
void TestFormattingError() {
    wchar_t buffer[kSlots];
    FillGuards(buffer);
    HRESULT hr = FormatBoundedW(buffer, 8, L"ab%");
    CHECK(hr == kInsufficientBuffer);
    CHECK(buffer[7] == L'\0');
    for (int i = 8; i < kSlots; i++) {
        CHECK(buffer[i] == kGuard);
    }
}
#endif

const TestCase kTests[] = {
    {"formatter: capacity edges", TestCapacityTable},
    {"formatter: the report's format", TestReportFormat},
#ifndef _WIN32
    {"formatter: formatting error", TestFormattingError},
#endif
};

} // namespace

int main() {
    setlocale(LC_ALL, "");
    return RunTestCases(kTests, static_cast<int>(sizeof kTests / sizeof kTests[0]));
}
