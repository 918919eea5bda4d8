// The launcher: starts the command line given as its one argument as a
// child process, waits until the child has ended and releases its handles,
// narrating each step on standard output. A failed start or release is
// shown in a message box; only a failed start ends the run early.
#include "error_report/report_last_error.h"
#include "platform/platform.h"

#include <string.h>

// "%ls" is a wide string in the wide output of every runtime the launcher
// is built with, where a bare "%s" is not.
int wmain(int argc, wchar_t* argv[], wchar_t* envp[]) {
    (void)envp;

    wprintf(L"Parent process ID: %u\n", static_cast<unsigned int>(GetCurrentProcessId()));
    wprintf(L"Parent thread ID: %u\n", static_cast<unsigned int>(GetCurrentThreadId()));

    STARTUPINFOW si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof pi);

    // The child's whole command line must arrive as one argument.
    if (argc != 2) {
        wprintf(L"Usage: %ls [cmdline]\n", argv[0]);
        wprintf(L"Example: %ls \"C:\\WINDOWS\\system32\\ipconfig /all\"\n", argv[0]);
        return 1;
    }

    wprintf(L"Starting child process...\n");
    if (!CreateProcessW(NULL, argv[1], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        ReportLastError(L"CreateProcess()");
        return 1;
    }
    wprintf(L"CreateProcess() - child process was created successfully!\n");
    wprintf(L"Child process ID: %u\n", static_cast<unsigned int>(pi.dwProcessId));
    wprintf(L"Child thread ID: %u\n", static_cast<unsigned int>(pi.dwThreadId));

    wprintf(L"Waiting the child process exits...\n");
    DWORD dwWaitResult = WaitForSingleObject(pi.hProcess, INFINITE);
    // The raw result, WAIT_FAILED included, is only shown.
    wprintf(L"The WaitForSingleObject() return value is 0X%.8X\n",
            static_cast<unsigned int>(dwWaitResult));

    wprintf(L"Closing the process and thread handles...\n");
    if (CloseHandle(pi.hProcess)) {
        wprintf(L"pi.hProcess handle was closed...\n");
    } else {
        ReportLastError(L"CloseHandle(pi.hProcess)");
    }
    if (CloseHandle(pi.hThread)) {
        wprintf(L"pi.hThread handle was closed...\n");
    } else {
        ReportLastError(L"CloseHandle(pi.hThread)");
    }

    // A child was started: the wait's and the releases' outcomes do not
    // change the status.
    return 0;
}
