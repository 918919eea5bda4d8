// Gives every command line of the splitting table to a real Windows child
// (print_args.exe, beside this program) and checks that its start-up code
// splits it into the arguments the table says.
#include "support/check.h"
#include "support/command_line_cases.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

// What print_args.exe prints for these arguments, line ends aside.
std::string ExpectedOutput(const SplitCase& c) {
    int nExpected = 0;
    while (nExpected < kMaxExpected && c.rgExpected[nExpected] != nullptr) {
        nExpected++;
    }
    std::string str = std::to_string(nExpected) + "\n";
    for (int i = 0; i < nExpected; i++) {
        for (const wchar_t* p = c.rgExpected[i]; *p != 0; p++) {
            char szUnit[8];
            snprintf(szUnit, sizeof szUnit, "%04X", static_cast<unsigned int>(*p));
            str += szUnit;
        }
        str += "\n";
    }
    return str;
}

// Runs the child on lpszCommandLine and returns its standard output with
// the runtime's "\r\n" turned back into "\n"; empty when it cannot start.
std::string RunChild(const std::wstring& strProgram, const wchar_t* lpszCommandLine) {
    SECURITY_ATTRIBUTES sa;
    memset(&sa, 0, sizeof sa);
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    HANDLE hRead = NULL;
    HANDLE hWrite = NULL;
    if (!CreatePipe(&hRead, &hWrite, &sa, 0)) {
        fprintf(stderr, "CreatePipe failed: %lu\n", GetLastError());
        return "";
    }
    SetHandleInformation(hRead, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = hWrite;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof pi);

    // The program is named apart, so the command line is the table's own,
    // program-name token included.
    std::wstring strCommandLine = lpszCommandLine;
    BOOL bStarted = CreateProcessW(strProgram.c_str(), &strCommandLine[0], NULL, NULL, TRUE, 0,
                                   NULL, NULL, &si, &pi);
    DWORD dwError = GetLastError();
    CloseHandle(hWrite);
    std::string strOutput;
    if (!bStarted) {
        fprintf(stderr, "CreateProcessW failed: %lu\n", dwError);
    } else {
        char rgBuffer[4096];
        DWORD cbRead = 0;
        while (ReadFile(hRead, rgBuffer, sizeof rgBuffer, &cbRead, NULL) && cbRead > 0) {
            strOutput.append(rgBuffer, cbRead);
        }
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(hRead);

    std::string strPlain;
    for (char ch : strOutput) {
        if (ch != '\r') {
            strPlain += ch;
        }
    }
    return strPlain;
}

void TestTableMatchesThePlatform() {
    wchar_t szPath[MAX_PATH];
    DWORD cch = GetModuleFileNameW(NULL, szPath, MAX_PATH);
    CHECK(cch > 0 && cch < MAX_PATH);
    std::wstring strProgram(szPath, cch);
    strProgram.erase(strProgram.find_last_of(L'\\') + 1);
    strProgram += L"print_args.exe";

    for (const SplitCase& c : g_rgSplitCases) {
        if (c.bFindsTheProgram) {
            continue;
        }
        std::string strExpected = ExpectedOutput(c);
        std::string strGot = RunChild(strProgram, c.lpszCommandLine);
        if (strGot != strExpected) {
            fprintf(stderr, "%s: expected\n%sgot\n%s", c.lpszName, strExpected.c_str(),
                    strGot.c_str());
        }
        CHECK_CASE(strGot == strExpected, c.lpszName);
    }
}

} // namespace

int main() {
    const TestCase rgCases[] = {
        {"splitting table against the Windows start-up code", TestTableMatchesThePlatform},
    };
    return RunTestCases(rgCases, sizeof rgCases / sizeof rgCases[0]);
}
