// The error report over the recording fake: the box's text, caption and
// type for each kind of code, label and system text; the lookup it asks
// for; that every block it holds is released; and that the last-error code
// it shows is that of the failed call, however the calls after it change it.
#include "error_report/report_last_error.h"
#include "fake_platform/fake_platform.h"
#include "support/capture_stdout.h"
#include "support/check.h"

#include <locale.h>
#include <wchar.h>

#include <string>
#include <vector>

namespace {

const std::wstring kLongLabel(5000, L'x');
const std::wstring kLongText = std::wstring(5000, L'y') + L"\r\n";

// The report's own texts: two of Windows', one that holds conversions of
// the formatter's, one longer than any reserve, and one for a code of
// 0x80000000 and above. Any other code has no text.
const FakeSystemText kSystemTexts[] = {
    {0, L"The operation completed successfully.\r\n"},
    {2, L"The system cannot find the file specified.\r\n"},
    {193, L"%1 is not a valid Win32 application. %s %d\r\n"},
    {1450, kLongText.c_str()},
    {0x80000000u, L"x"},
};

struct ReportCase {
    const char* lpszName;
    std::wstring strLabel;
    DWORD dwError;
    BOOL bBoxAllocationFails;
    SIZE_T cbLocalSizeExtra; // the allocator's blocks are this much larger
    std::wstring strBoxText;
};

const ReportCase kCases[] = {
    {"normal code", L"CreateProcess()", 2, FALSE, 0,
     L"CreateProcess() failed with error 2: The system cannot find the file specified.\r\n"},
    {"code 0", L"CloseHandle(pi.hThread)", 0, FALSE, 0,
     L"CloseHandle(pi.hThread) failed with error 0: The operation completed successfully.\r\n"},
    {"code 0x80000000 is negative", L"CreateProcess()", 0x80000000u, FALSE, 0,
     L"CreateProcess() failed with error -2147483648: x"},
    {"code 0xFFFFFFFF is -1, without text", L"CreateProcess()", 0xFFFFFFFFu, FALSE, 0,
     L"CreateProcess() failed with error -1: "},
    {"lookup without text leaves the description empty", L"CloseHandle(pi.hProcess)", 0x80070002u,
     FALSE, 0, L"CloseHandle(pi.hProcess) failed with error -2147024894: "},
    {"long label is never cut", kLongLabel, 2, FALSE, 0,
     kLongLabel + L" failed with error 2: The system cannot find the file specified.\r\n"},
    {"long label and the longest code are never cut", kLongLabel, 0x80000000u, FALSE, 0,
     kLongLabel + L" failed with error -2147483648: x"},
    {"long system text is never cut", L"CreateProcess()", 1450, FALSE, 0,
     L"CreateProcess() failed with error 1450: " + kLongText},
    {"text with conversions is shown literally", L"CreateProcess()", 193, FALSE, 0,
     L"CreateProcess() failed with error 193: %1 is not a valid Win32 application. %s %d\r\n"},
    {"larger block than asked for", L"CreateProcess()", 2, FALSE, 3,
     L"CreateProcess() failed with error 2: The system cannot find the file specified.\r\n"},
    {"failed box allocation still names the operation", L"CreateProcess()", 2, TRUE, 0,
     L"CreateProcess()"},
    {"failed box allocation and lookup", L"CloseHandle(pi.hThread)", 5, TRUE, 0,
     L"CloseHandle(pi.hThread)"},
};

FakePlatformConfig ReportConfig(DWORD dwError) {
    FakePlatformConfig config = DefaultFakeConfig();
    config.dwLastError = dwError;
    config.pSystemTexts = kSystemTexts;
    config.cSystemTexts = sizeof kSystemTexts / sizeof kSystemTexts[0];
    return config;
}

// Every fake call but GetLastError leaves a stray last-error code, so a box
// that shows the case's code proves the report read it before anything else.
void TestReportTable() {
    for (const ReportCase& c : kCases) {
        FakePlatformConfig config = ReportConfig(c.dwError);
        config.bBoxAllocationFails = c.bBoxAllocationFails;
        config.cbLocalSizeExtra = c.cbLocalSizeExtra;
        ResetFakePlatform(config);

        ReportLastError(c.strLabel.c_str());

        const std::vector<FakeMessageBox>& boxes = FakeMessageBoxes();
        CHECK_CASE(boxes.size() == 1, c.lpszName);
        if (boxes.size() == 1) {
            CHECK_CASE(boxes[0].strText == c.strBoxText, c.lpszName);
            CHECK_CASE(boxes[0].strCaption == L"Error", c.lpszName);
            CHECK_CASE(boxes[0].uType == 0, c.lpszName); // MB_OK: one button, no icon
            CHECK_CASE(boxes[0].hWnd == NULL, c.lpszName);
        }

        // One lookup of the system's text for the code, in the user's
        // language, into a block the platform allocates, inserts left alone.
        const std::vector<FakeLookup>& lookups = FakeLookups();
        CHECK_CASE(lookups.size() == 1, c.lpszName);
        if (lookups.size() == 1) {
            CHECK_CASE(lookups[0].dwFlags == 0x1300, c.lpszName);
            CHECK_CASE(!lookups[0].bSource, c.lpszName);
            CHECK_CASE(lookups[0].dwMessageId == c.dwError, c.lpszName);
            CHECK_CASE(lookups[0].dwLanguageId == 0x0400, c.lpszName);
            CHECK_CASE(lookups[0].nSize == 0, c.lpszName);
            CHECK_CASE(!lookups[0].bArguments, c.lpszName);
        }

        // One block for the box's text, zero-filled, with room for the
        // label, the system text and a reserve of 40 characters.
        const wchar_t* lpszSystemText = L"";
        for (const FakeSystemText& text : kSystemTexts) {
            if (text.dwCode == c.dwError) {
                lpszSystemText = text.lpszText;
            }
        }
        size_t cchRoom = c.strLabel.size() + wcslen(lpszSystemText) + 40;
        std::vector<std::wstring> allocations;
        for (const std::wstring& strEntry : FakeCallLog()) {
            if (strEntry.compare(0, 11, L"LocalAlloc(") == 0) {
                allocations.push_back(strEntry);
            }
        }
        CHECK_CASE(allocations ==
                       std::vector<std::wstring>{
                           L"LocalAlloc(64, " + std::to_wstring(cchRoom * sizeof(WCHAR)) +
                           (c.bBoxAllocationFails ? L") -> null" : L") -> block")},
                   c.lpszName);

        // Every block, the lookup's included, is released exactly once, and
        // nothing the allocator did not hand out is freed.
        CHECK_CASE(FakeLiveBlockCount() == 0, c.lpszName);
        CHECK_CASE(FakeBadFreeCount() == 0, c.lpszName);
    }
}

void ReportBothCloses(void* pContext) {
    (void)pContext;
    ReportLastError(L"CloseHandle(pi.hProcess)");
    SetLastError(5);
    ReportLastError(L"CloseHandle(pi.hThread)");
}

// The box is written among the narration, so the report itself must write
// nothing else to standard output: here only the fake's two box lines.
void TestTwoReportsTwoBoxes() {
    ResetFakePlatform(ReportConfig(2));
    std::string strOutput = CaptureStdout(ReportBothCloses, nullptr);
    const std::vector<FakeMessageBox>& boxes = FakeMessageBoxes();
    CHECK(boxes.size() == 2);
    if (boxes.size() == 2) {
        CHECK(boxes[0].strText == L"CloseHandle(pi.hProcess) failed with error 2: The system "
                                  L"cannot find the file specified.\r\n");
        CHECK(boxes[1].strText == L"CloseHandle(pi.hThread) failed with error 5: ");
    }
    CHECK(strOutput == "[box Error] CloseHandle(pi.hProcess) failed with error 2: The system "
                       "cannot find the file specified.\r\n\n"
                       "[box Error] CloseHandle(pi.hThread) failed with error 5: \n");
    CHECK(FakeLiveBlockCount() == 0);
    CHECK(FakeBadFreeCount() == 0);
}

const TestCase kTests[] = {
    {"report: box, lookup and blocks for each kind of code and text", TestReportTable},
    {"report: two failures give two boxes in order and nothing else", TestTwoReportsTwoBoxes},
};

} // namespace

int main() {
    setlocale(LC_ALL, "C.UTF-8");
    // The fake writes each box to standard output; keep it out of the way
    // where a test does not capture it.
    if (freopen("/dev/null", "w", stdout) == NULL) {
        return 1;
    }
    return RunTestCases(kTests, static_cast<int>(sizeof kTests / sizeof kTests[0]));
}
