// A recording fake of the platform, linked in place of the real one, for
// failures that a real platform cannot produce on demand: a failed handle
// release or wait, a failed message lookup or allocation. Every call is
// logged in order; a message box is also written to standard output so
// that it shows in place among the narration.
#ifndef LAUNCHER_TESTS_FAKE_PLATFORM_FAKE_PLATFORM_H
#define LAUNCHER_TESTS_FAKE_PLATFORM_FAKE_PLATFORM_H

#include "platform/platform.h"

#include <string>
#include <vector>

struct FakePlatformConfig {
    DWORD dwLastError;    // the last-error code at the start
    BOOL bCreateSucceeds; // else fails with dwCreateError
    DWORD dwCreateError;
    DWORD dwWaitResult; // WAIT_FAILED also sets dwWaitError
    DWORD dwWaitError;
    BOOL bCloseProcessSucceeds;
    DWORD dwCloseProcessError;
    BOOL bCloseThreadSucceeds;
    DWORD dwCloseThreadError;
    const wchar_t* lpszSystemText; // null: the lookup finds no text
    DWORD dwLookupError;
    BOOL bBoxAllocationFails; // the report's own LocalAlloc fails
    SIZE_T cbLocalSizeExtra;  // blocks really are this much larger
};

// Handles and identifiers the fake hands out.
extern const HANDLE kFakeProcessHandle;
extern const HANDLE kFakeThreadHandle;
const DWORD kFakeParentProcessId = 100;
const DWORD kFakeParentThreadId = 200;
const DWORD kFakeChildProcessId = 4242;
const DWORD kFakeChildThreadId = 4343;

// A config in which every call succeeds and code 2 has the text
// "The system cannot find the file specified.\r\n".
FakePlatformConfig DefaultFakeConfig();
// Resets the log and the blocks and applies the config.
void ResetFakePlatform(const FakePlatformConfig& config);

// One entry per platform call, such as L"CloseHandle(process) -> 0".
const std::vector<std::wstring>& FakeCallLog();
// Local blocks still held, lookup's own included.
int FakeLiveBlockCount();

struct FakeMessageBox {
    std::wstring strText;
    std::wstring strCaption;
    HWND hWnd;
    UINT uType;
};
const std::vector<FakeMessageBox>& FakeMessageBoxes();

#endif
