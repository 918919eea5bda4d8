// The layer's system texts, local memory and last-error code, on the real
// C library: the calls the error report makes, with the report's own flags.
#include "platform/platform.h"
#include "support/check.h"

#include <errno.h>
#include <locale.h>
#include <string.h>
#include <thread>

namespace {

const DWORD kReportFlags =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

DWORD LookUp(DWORD dwCode, LPWSTR* plpszText) {
    *plpszText = nullptr;
    return FormatMessageW(kReportFlags, nullptr, dwCode, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                          reinterpret_cast<LPWSTR>(plpszText), 0, nullptr);
}

struct TextCase {
    const char* lpszName;
    DWORD dwCode;
    const wchar_t* lpszExpected; // null: the lookup fails
    DWORD dwFailure;             // the last-error code a failure leaves
};

const TextCase kTextCases[] = {
    {"missing file", ENOENT, L"No such file or directory", 0},
    {"permission", EACCES, L"Permission denied", 0},
    {"exec format", ENOEXEC, L"Exec format error", 0},
    {"unknown code", 5000, nullptr, ENOMSG},
    {"code 0x80000000", 0x80000000u, nullptr, ENOMSG},
    {"code 0xFFFFFFFF", 0xFFFFFFFFu, nullptr, ENOMSG},
};

// In the C locale the texts are glibc's English ones; the block holds the
// text and its terminator and is the caller's to free.
void TestSystemTexts() {
    for (const TextCase& c : kTextCases) {
        SetLastError(0);
        LPWSTR lpszText = nullptr;
        DWORD cch = LookUp(c.dwCode, &lpszText);
        if (c.lpszExpected == nullptr) {
            CHECK_CASE(cch == 0, c.lpszName);
            CHECK_CASE(lpszText == nullptr, c.lpszName);
            CHECK_CASE(GetLastError() == c.dwFailure, c.lpszName);
            continue;
        }
        CHECK_CASE(lpszText != nullptr, c.lpszName);
        if (lpszText == nullptr) {
            continue;
        }
        CHECK_CASE(cch == wcslen(c.lpszExpected), c.lpszName);
        CHECK_CASE(wcscmp(lpszText, c.lpszExpected) == 0, c.lpszName);
        CHECK_CASE(LocalSize(lpszText) >= (cch + 1) * sizeof(WCHAR), c.lpszName);
        CHECK_CASE(LocalFree(lpszText) == nullptr, c.lpszName);
    }
}

// Only lookups in the system's table are supported.
void TestUnsupportedFlags() {
    LPWSTR lpszText = nullptr;
    SetLastError(0);
    DWORD cch = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, ENOENT, 0,
                               reinterpret_cast<LPWSTR>(&lpszText), 0, nullptr);
    CHECK(cch == 0);
    CHECK(lpszText == nullptr);
    CHECK(GetLastError() == static_cast<DWORD>(EINVAL));
}

void TestLocalMemory() {
    HLOCAL hBlock = LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, 10);
    CHECK(hBlock != nullptr);
    CHECK(LocalSize(hBlock) == 10);
    const unsigned char* pBytes = static_cast<const unsigned char*>(hBlock);
    bool bZero = true;
    for (int i = 0; i < 10; i++) {
        bZero = bZero && pBytes[i] == 0;
    }
    CHECK(bZero);
    CHECK(LocalFree(hBlock) == nullptr);

    HLOCAL hEmpty = LocalAlloc(LMEM_FIXED, 0);
    CHECK(hEmpty != nullptr);
    CHECK(LocalSize(hEmpty) == 0);
    CHECK(LocalFree(hEmpty) == nullptr);

    // A pointer this allocator did not hand out is refused, not freed.
    alignas(16) static unsigned char aForeign[64];
    SetLastError(0);
    CHECK(LocalSize(aForeign + 32) == 0);
    CHECK(GetLastError() == static_cast<DWORD>(EBADF));
    CHECK(LocalFree(aForeign + 32) == aForeign + 32);
    CHECK(LocalFree(nullptr) == nullptr);
}

void TestStringLength() {
    CHECK(lstrlenW(nullptr) == 0);
    CHECK(lstrlenW(L"") == 0);
    CHECK(lstrlenW(L"CreateProcess()") == 15);
}

// Each thread has its own last-error code.
void TestLastErrorPerThread() {
    SetLastError(ENOENT);
    DWORD dwOther = 1;
    std::thread other([&dwOther] {
        dwOther = GetLastError();
        SetLastError(EACCES);
    });
    other.join();
    CHECK(dwOther == 0);
    CHECK(GetLastError() == static_cast<DWORD>(ENOENT));
}

const TestCase kTests[] = {
    {"system texts", TestSystemTexts},
    {"unsupported flags", TestUnsupportedFlags},
    {"local memory", TestLocalMemory},
    {"string length", TestStringLength},
    {"last error per thread", TestLastErrorPerThread},
};

} // namespace

int main() {
    setlocale(LC_ALL, "C");
    return RunTestCases(kTests, static_cast<int>(sizeof kTests / sizeof kTests[0]));
}
