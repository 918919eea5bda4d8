// Starts one command line exactly as given, in a folder, waits for it and
// exits with its exit code:
//   run_command_line FOLDER HEX
// HEX is the command line's UTF-16 code units, four hexadecimal digits
// each, so that no quoting of Wine's or of a runtime's stands between the
// test and CreateProcessW. The program is found from the line itself (no
// application name), as a shell's start of it finds it; standard input,
// output and error are this program's own.
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <string>

namespace {

bool DecodeUnits(const wchar_t* lpszHex, std::wstring* pstrText) {
    size_t cchHex = wcslen(lpszHex);
    if (cchHex % 4 != 0) {
        return false;
    }
    for (size_t i = 0; i < cchHex; i += 4) {
        unsigned int uUnit = 0;
        for (size_t j = i; j < i + 4; j++) {
            wchar_t wc = lpszHex[j];
            unsigned int uDigit = 0;
            if (wc >= L'0' && wc <= L'9') {
                uDigit = static_cast<unsigned int>(wc - L'0');
            } else if (wc >= L'A' && wc <= L'F') {
                uDigit = static_cast<unsigned int>(wc - L'A' + 10);
            } else {
                return false;
            }
            uUnit = uUnit * 16 + uDigit;
        }
        *pstrText += static_cast<wchar_t>(uUnit);
    }
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring strCommandLine;
    if (argc != 3 || !DecodeUnits(argv[2], &strCommandLine)) {
        fprintf(stderr, "usage: run_command_line FOLDER HEX\n");
        return 253;
    }
    STARTUPINFOW si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof pi);
    if (!CreateProcessW(NULL, &strCommandLine[0], NULL, NULL, TRUE, 0, NULL, argv[1], &si, &pi)) {
        fprintf(stderr, "CreateProcessW failed: %lu\n", GetLastError());
        return 254;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD dwExitCode = 255;
    GetExitCodeProcess(pi.hProcess, &dwExitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return static_cast<int>(dwExitCode);
}
