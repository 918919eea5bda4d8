// The layer's system texts (FormatMessageW) on the real C library: the
// lookup the error report makes, with the report's own flags, and the forms
// the layer refuses.
#include "platform/platform.h"
#include "support/check.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// FORMAT_MESSAGE_FROM_STRING, which the layer does not declare.
const DWORD kFromString = 0x00000400;
const DWORD kReportFlags =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
const DWORD kUserLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);
// Left by the test before each call: a successful lookup must not change it.
const DWORD kMarker = 4321;

struct TextCase {
    const char* lpszName;
    DWORD dwCode;
    DWORD nSize;                 // the least size of the block, in wide characters
    const wchar_t* lpszExpected; // null: the lookup fails
    DWORD dwFailure;             // the last-error code a failure leaves
};

const TextCase kTextCases[] = {
    {"missing file", ENOENT, 0, L"No such file or directory", 0},
    {"permission", EACCES, 0, L"Permission denied", 0},
    {"exec format", ENOEXEC, 0, L"Exec format error", 0},
    {"a block larger than the text", ENOENT, 100, L"No such file or directory", 0},
    {"unknown code", 5000, 0, nullptr, ENOMSG},
    {"code 0x80000000", 0x80000000u, 0, nullptr, ENOMSG},
    {"code 0xFFFFFFFF", 0xFFFFFFFFu, 0, nullptr, ENOMSG},
};

// In the C locale the texts are the C library's English ones; the block
// holds the text and its terminator and is the caller's to free.
void CheckSystemText(const TextCase& c) {
    SetLastError(kMarker);
    LPWSTR lpszText = nullptr;
    DWORD cch = FormatMessageW(kReportFlags, nullptr, c.dwCode, kUserLanguage,
                               reinterpret_cast<LPWSTR>(&lpszText), c.nSize, nullptr);
    if (c.lpszExpected == nullptr) {
        CHECK_CASE(cch == 0, c.lpszName);
        CHECK_CASE(lpszText == nullptr, c.lpszName);
        CHECK_CASE(GetLastError() == c.dwFailure, c.lpszName);
        return;
    }
    CHECK_CASE(GetLastError() == kMarker, c.lpszName);
    CHECK_CASE(lpszText != nullptr, c.lpszName);
    if (lpszText == nullptr) {
        return;
    }
    CHECK_CASE(cch == wcslen(c.lpszExpected), c.lpszName);
    CHECK_CASE(wcscmp(lpszText, c.lpszExpected) == 0, c.lpszName);
    size_t cchLeast = cch + 1 > c.nSize ? cch + 1 : c.nSize;
    CHECK_CASE(LocalSize(lpszText) >= cchLeast * sizeof(WCHAR), c.lpszName);
    CHECK_CASE(LocalFree(lpszText) == nullptr, c.lpszName);
}

void TestSystemTexts() {
    for (const TextCase& c : kTextCases) {
        CheckSystemText(c);
    }
}

// Whether code 0 has a text is the C library's to say: glibc's is
// "Success", while musl gives 0 the one text it gives every number it
// does not know, which is no text.
void TestCodeZero() {
    char szZero[256];
    snprintf(szZero, sizeof szZero, "%s", strerror(0));
    wchar_t szExpected[256];
    bool bOwnText = strcmp(szZero, strerror(5000)) != 0;
    CHECK(mbstowcs(szExpected, szZero, 256) < 256);
    CheckSystemText({"code 0", 0, 0, bOwnText ? szExpected : nullptr, ENOMSG});
}

struct RefusedCase {
    const char* lpszName;
    DWORD dwFlags;
    BOOL bNullBuffer;
};

// Only the allocated system text is looked up: every other form fails with
// EINVAL and leaves the caller's buffer as it was.
const RefusedCase kRefusedCases[] = {
    {"the caller's own buffer", FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, FALSE},
    {"no source named", FORMAT_MESSAGE_ALLOCATE_BUFFER, FALSE},
    {"a text of the caller's", FORMAT_MESSAGE_ALLOCATE_BUFFER | kFromString, FALSE},
    {"an unknown flag", kReportFlags | 0x00010000, FALSE},
    {"no flags", 0, FALSE},
    {"no place for the block", kReportFlags, TRUE},
};

void TestRefusedForms() {
    for (const RefusedCase& c : kRefusedCases) {
        WCHAR aBuffer[64];
        wmemset(aBuffer, L'#', 64);
        SetLastError(0);
        DWORD cch = FormatMessageW(c.dwFlags, nullptr, ENOENT, kUserLanguage,
                                   c.bNullBuffer ? nullptr : aBuffer, 64, nullptr);
        CHECK_CASE(cch == 0, c.lpszName);
        CHECK_CASE(GetLastError() == static_cast<DWORD>(EINVAL), c.lpszName);
        bool bUntouched = true;
        for (WCHAR ch : aBuffer) {
            bUntouched = bUntouched && ch == L'#';
        }
        CHECK_CASE(bUntouched, c.lpszName);
    }
}

const TestCase kTests[] = {
    {"system texts", TestSystemTexts},
    {"code 0", TestCodeZero},
    {"refused forms", TestRefusedForms},
};

} // namespace

int main() {
    // The layer loads the user's locale for the texts; the expected ones
    // are the C library's own, whatever the machine's language.
    if (setenv("LC_ALL", "C", 1) != 0) {
        perror("setenv");
        return 1;
    }
    return RunTestCases(kTests, static_cast<int>(sizeof kTests / sizeof kTests[0]));
}
