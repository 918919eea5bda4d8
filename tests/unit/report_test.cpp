// The error report over the recording fake: the box's text, caption and
// type for each kind of code and text, what it allocates and frees, and
// that the last-error code is read before anything else can change it.
#include "error_report/report_last_error.h"
#include "fake_platform/fake_platform.h"
#include "support/check.h"

#include <locale.h>

#include <string>
#include <vector>

namespace {

const wchar_t kNotFound[] = L"The system cannot find the file specified.\r\n";

struct ReportCase {
    const char* lpszName;
    std::wstring strLabel;
    DWORD dwError;
    const wchar_t* lpszSystemText; // null: the lookup has no text
    BOOL bBoxAllocationFails;
    SIZE_T cbLocalSizeExtra;
    std::wstring strBoxText;
};

const std::wstring kLongLabel(5000, L'x');

const ReportCase kCases[] = {
    {"normal code", L"CreateProcess()", 2, kNotFound, FALSE, 0,
     L"CreateProcess() failed with error 2: The system cannot find the file specified.\r\n"},
    {"code 0", L"CloseHandle(pi.hThread)", 0, L"The operation completed successfully.\r\n", FALSE,
     0, L"CloseHandle(pi.hThread) failed with error 0: The operation completed successfully.\r\n"},
    {"code 0x80000000 is negative", L"CreateProcess()", 0x80000000, L"x", FALSE, 0,
     L"CreateProcess() failed with error -2147483648: x"},
    {"code 0xFFFFFFFF is -1", L"CreateProcess()", 0xFFFFFFFF, L"x", FALSE, 0,
     L"CreateProcess() failed with error -1: x"},
    {"long label is never cut", kLongLabel, 4294967295u, kNotFound, FALSE, 0,
     kLongLabel + L" failed with error -1: " + kNotFound},
    {"text with inserts is shown literally", L"CreateProcess()", 193,
     L"%1 is not a valid Win32 application. %s %d\r\n", FALSE, 0,
     L"CreateProcess() failed with error 193: %1 is not a valid Win32 application. %s %d\r\n"},
    {"lookup without text", L"CloseHandle(pi.hProcess)", 0x80070002, nullptr, FALSE, 0,
     L"CloseHandle(pi.hProcess) failed with error -2147024894: "},
    {"larger block than asked for", L"CreateProcess()", 2, kNotFound, FALSE, 3,
     L"CreateProcess() failed with error 2: The system cannot find the file specified.\r\n"},
    {"failed box allocation still names the operation", L"CreateProcess()", 2, kNotFound, TRUE, 0,
     L"CreateProcess()"},
    {"failed box allocation and lookup", L"CloseHandle(pi.hThread)", 2, nullptr, TRUE, 0,
     L"CloseHandle(pi.hThread)"},
};

bool StartsWith(const std::wstring& str, const wchar_t* lpszPrefix) {
    return str.compare(0, wcslen(lpszPrefix), lpszPrefix) == 0;
}

int CountPrefix(const std::vector<std::wstring>& log, const wchar_t* lpszPrefix) {
    int n = 0;
    for (const std::wstring& strEntry : log) {
        n += StartsWith(strEntry, lpszPrefix) ? 1 : 0;
    }
    return n;
}

void TestReportTable() {
    for (const ReportCase& c : kCases) {
        FakePlatformConfig config = DefaultFakeConfig();
        config.dwLastError = c.dwError;
        config.lpszSystemText = c.lpszSystemText;
        config.bBoxAllocationFails = c.bBoxAllocationFails;
        config.cbLocalSizeExtra = c.cbLocalSizeExtra;
        ResetFakePlatform(config);

        ReportLastError(c.strLabel.c_str());

        const std::vector<FakeMessageBox>& boxes = FakeMessageBoxes();
        CHECK_CASE(boxes.size() == 1, c.lpszName);
        if (boxes.size() == 1) {
            CHECK_CASE(boxes[0].strText == c.strBoxText, c.lpszName);
            CHECK_CASE(boxes[0].strCaption == L"Error", c.lpszName);
            CHECK_CASE(boxes[0].uType == MB_OK, c.lpszName);
            CHECK_CASE(boxes[0].hWnd == NULL, c.lpszName);
        }
        const std::vector<std::wstring>& log = FakeCallLog();
        CHECK_CASE(!log.empty() && StartsWith(log[0], L"GetLastError()"), c.lpszName);
        CHECK_CASE(CountPrefix(log, L"GetLastError()") == 1, c.lpszName);
        // Nothing leaks, and only what was really allocated is freed.
        CHECK_CASE(FakeLiveBlockCount() == 0, c.lpszName);
        CHECK_CASE(CountPrefix(log, L"LocalFree(unknown)") == 0, c.lpszName);
        int nBlocks = (c.lpszSystemText != nullptr ? 1 : 0) + (c.bBoxAllocationFails ? 0 : 1);
        CHECK_CASE(CountPrefix(log, L"LocalFree(block)") == nBlocks, c.lpszName);
    }
}

// The lookup's flags, language and block size, and the order of the steps.
void TestCallSequence() {
    FakePlatformConfig config = DefaultFakeConfig();
    config.dwLastError = 2;
    ResetFakePlatform(config);
    ReportLastError(L"CreateProcess()");
    size_t cbBox = (wcslen(kNotFound) + wcslen(L"CreateProcess()") + 40) * sizeof(WCHAR);
    std::vector<std::wstring> expected = {
        L"GetLastError() -> 2",
        L"FormatMessageW(4864, null, 2, 1024, 0, null) -> 44",
        std::wstring(L"lstrlenW(\"") + kNotFound + L"\") -> 44",
        L"lstrlenW(\"CreateProcess()\") -> 15",
        L"LocalAlloc(64, " + std::to_wstring(cbBox) + L") -> block",
        L"LocalSize(block) -> " + std::to_wstring(cbBox),
        L"MessageBoxW(Error)",
        L"LocalFree(block) -> null",
        L"LocalFree(block) -> null",
    };
    CHECK(FakeCallLog() == expected);
    if (FakeCallLog() != expected) {
        for (const std::wstring& strEntry : FakeCallLog()) {
            fprintf(stderr, "  %ls\n", strEntry.c_str());
        }
    }
}

// The box is written among the narration, so the report itself must write
// nothing else.
void TestTwoReportsTwoBoxes() {
    ResetFakePlatform(DefaultFakeConfig());
    ReportLastError(L"CloseHandle(pi.hProcess)");
    ReportLastError(L"CloseHandle(pi.hThread)");
    const std::vector<FakeMessageBox>& boxes = FakeMessageBoxes();
    CHECK(boxes.size() == 2);
    if (boxes.size() == 2) {
        CHECK(StartsWith(boxes[0].strText, L"CloseHandle(pi.hProcess) failed"));
        CHECK(StartsWith(boxes[1].strText, L"CloseHandle(pi.hThread) failed"));
    }
    CHECK(FakeLiveBlockCount() == 0);
}

const TestCase kTests[] = {
    {"report: box for each kind of code and text", TestReportTable},
    {"report: lookup, sizes and order of calls", TestCallSequence},
    {"report: two failures give two boxes in order", TestTwoReportsTwoBoxes},
};

} // namespace

int main() {
    setlocale(LC_ALL, "C.UTF-8");
    // The fake writes each box to standard output; keep it out of the way.
    if (freopen("/dev/null", "w", stdout) == NULL) {
        return 1;
    }
    return RunTestCases(kTests, static_cast<int>(sizeof kTests / sizeof kTests[0]));
}
