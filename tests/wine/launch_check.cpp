// Gives every command line of the splitting table, and a few more outside
// ASCII, to the launcher as its one argument, after the name of a real
// child (print_command_line.exe, 32- or 64-bit), and checks that the child
// got that command line exactly, split as the table says, with the whole
// narration of a normal run and exit status 0:
//   launch_check LAUNCHER CHILD BITS
// BITS is the width the child must report for its pointers: a 32-bit
// launcher on a 64-bit Windows starts 64-bit programs too.
#include "narration_texts.h"
#include "support/check.h"
#include "support/command_line_cases.h"
#include "support/quote_argument.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <string>
#include <vector>

namespace {

// Arguments outside ASCII beyond the table's own row: the scripts of the
// program names the end-to-end suite renames the launcher to.
const SplitCase g_rgNonAsciiCases[] = {
    {"Japanese", L"p \u30e9\u30f3\u30c1\u30e3\u30fc", {L"p", L"\u30e9\u30f3\u30c1\u30e3\u30fc"}},
    {"Cyrillic, quoted with a blank",
     L"p \"\u041f\u0443\u0441\u043a \u041f\"",
     {L"p", L"\u041f\u0443\u0441\u043a \u041f"}},
    {"a surrogate pair", L"p go\U0001F600", {L"p", L"go\U0001F600"}},
    {"Polish", L"p \u0141\u00f3d\u017a", {L"p", L"\u0141\u00f3d\u017a"}},
};

// The narration of a normal run, line by line, as the tests' list of the
// launcher's texts has it.
const char* const g_rgNarration[] = {
    NARRATION_PARENT_PROCESS_ID, NARRATION_PARENT_THREAD_ID, NARRATION_STARTING,
    NARRATION_CREATED,           NARRATION_CHILD_PROCESS_ID, NARRATION_CHILD_THREAD_ID,
    NARRATION_WAITING,           NARRATION_WAIT_RESULT,      NARRATION_CLOSING,
    NARRATION_PROCESS_CLOSED,    NARRATION_THREAD_CLOSED,
};

// A line of that list as a normal run prints it, without its line end:
// the wait's result 0, "#" for any other number.
std::string ExpectedLine(const char* lpszFormat) {
    std::string str = lpszFormat;
    const struct {
        const char* lpszPlaceholder;
        const char* lpszValue;
    } rgFields[] = {{"%u", "#"}, {"%.8X", "00000000"}, {"\n", ""}};
    for (const auto& field : rgFields) {
        size_t i = str.find(field.lpszPlaceholder);
        if (i != std::string::npos) {
            str.replace(i, strlen(field.lpszPlaceholder), field.lpszValue);
        }
    }
    return str;
}

std::vector<std::string> SplitLines(const std::string& str, const char* lpszEnd) {
    std::vector<std::string> lines;
    size_t iStart = 0;
    size_t cchEnd = strlen(lpszEnd);
    for (size_t iEnd; (iEnd = str.find(lpszEnd, iStart)) != std::string::npos;
         iStart = iEnd + cchEnd) {
        lines.push_back(str.substr(iStart, iEnd - iStart));
    }
    if (iStart != str.size()) {
        lines.push_back(str.substr(iStart) + "<no line end>");
    }
    return lines;
}

bool IsNarration(const std::string& strOut) {
    std::vector<std::string> lines = SplitLines(strOut, "\r\n");
    const size_t cLines = sizeof g_rgNarration / sizeof g_rgNarration[0];
    if (lines.size() != cLines) {
        return false;
    }
    for (size_t i = 0; i < cLines; i++) {
        std::string strExpected = ExpectedLine(g_rgNarration[i]);
        if (!strExpected.empty() && strExpected.back() == '#') {
            strExpected.pop_back();
            if (lines[i].compare(0, strExpected.size(), strExpected) != 0 ||
                lines[i].size() == strExpected.size() ||
                lines[i].find_first_not_of("0123456789", strExpected.size()) != std::string::npos) {
                return false;
            }
        } else if (lines[i] != strExpected) {
            return false;
        }
    }
    return true;
}

std::string Units(const wchar_t* lpsz) {
    std::string str;
    for (const wchar_t* p = lpsz; *p != 0; p++) {
        char szUnit[8];
        snprintf(szUnit, sizeof szUnit, "%04X", static_cast<unsigned int>(*p));
        str += szUnit;
    }
    return str;
}

std::wstring FullPath(const wchar_t* lpszPath) {
    wchar_t szFull[MAX_PATH];
    DWORD cch = GetFullPathNameW(lpszPath, MAX_PATH, szFull, NULL);
    return cch > 0 && cch < MAX_PATH ? std::wstring(szFull, cch) : std::wstring();
}

// An empty file that inherited handles can write, read back through the
// handle kept here; it goes when the last handle to it is closed.
HANDLE CreateScratchFile() {
    wchar_t szDir[MAX_PATH];
    wchar_t szName[MAX_PATH];
    DWORD cchDir = GetTempPathW(MAX_PATH, szDir);
    if (cchDir == 0 || cchDir >= MAX_PATH || GetTempFileNameW(szDir, L"lch", 0, szName) == 0) {
        fprintf(stderr, "no scratch file: error %lu\n", GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES sa;
    memset(&sa, 0, sizeof sa);
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    HANDLE hFile =
        CreateFileW(szName, GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "CreateFileW failed: %lu\n", GetLastError());
    }
    return hFile;
}

bool Rewind(HANDLE hFile) {
    return SetFilePointer(hFile, 0, NULL, FILE_BEGIN) == 0;
}

std::string ReadAll(HANDLE hFile) {
    std::string str;
    if (!Rewind(hFile)) {
        return str;
    }
    char rgBuffer[4096];
    DWORD cbRead = 0;
    while (ReadFile(hFile, rgBuffer, sizeof rgBuffer, &cbRead, NULL) && cbRead > 0) {
        str.append(rgBuffer, cbRead);
    }
    return str;
}

struct RUN {
    DWORD dwExitCode;
    std::string strOut;
    std::string strErr;
};

// Runs the launcher on that one argument, its standard output and error
// in the two files; false when it could not start or did not end.
bool RunLauncher(const std::wstring& strLauncher, const std::wstring& strArgument, HANDLE hOut,
                 HANDLE hErr, RUN* pRun) {
    if (!Rewind(hOut) || !SetEndOfFile(hOut) || !Rewind(hErr) || !SetEndOfFile(hErr)) {
        fprintf(stderr, "cannot empty the scratch files: error %lu\n", GetLastError());
        return false;
    }
    std::wstring strCommandLine =
        QuoteArgumentW(strLauncher, true) + L" " + QuoteArgumentW(strArgument, false);
    STARTUPINFOW si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = hOut;
    si.hStdError = hErr;
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof pi);
    if (!CreateProcessW(strLauncher.c_str(), &strCommandLine[0], NULL, NULL, TRUE, 0, NULL, NULL,
                        &si, &pi)) {
        fprintf(stderr, "CreateProcessW failed: %lu\n", GetLastError());
        return false;
    }
    bool bEnded = WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0;
    if (!bEnded) {
        fprintf(stderr, "the launcher did not end\n");
        TerminateProcess(pi.hProcess, 255);
        WaitForSingleObject(pi.hProcess, INFINITE);
    }
    GetExitCodeProcess(pi.hProcess, &pRun->dwExitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    pRun->strOut = ReadAll(hOut);
    pRun->strErr = ReadAll(hErr);
    return bEnded;
}

// What the child reports for this command line: its pointers' width, the
// command line itself, and, for a row the program name does not decide
// and whose start is not the line's, the table's arguments after its own
// name (whose form is the runtime's).
bool IsReport(const std::string& strErr, const char* lpszBits, const std::wstring& strCommandLine,
              const SplitCase& c) {
    std::vector<std::string> lines = SplitLines(strErr, "\n");
    if (lines.size() < 3 || lines[0] != lpszBits || lines[1] != Units(strCommandLine.c_str())) {
        return false;
    }
    if (c.bFindsTheProgram || c.bStartsTheLine) {
        return true;
    }
    int nExpected = 0;
    while (nExpected < kMaxExpected && c.rgExpected[nExpected] != nullptr) {
        nExpected++;
    }
    if (lines[2] != std::to_string(nExpected + 1) ||
        lines.size() != static_cast<size_t>(nExpected) + 4) {
        return false;
    }
    for (int i = 0; i < nExpected; i++) {
        if (lines[4 + i] != Units(c.rgExpected[i])) {
            return false;
        }
    }
    return true;
}

std::wstring g_strLauncher;
std::wstring g_strChild;
const char* g_lpszBits = "";

void CheckRows(const SplitCase* pCases, size_t cCases) {
    HANDLE hOut = CreateScratchFile();
    HANDLE hErr = CreateScratchFile();
    CHECK(hOut != INVALID_HANDLE_VALUE && hErr != INVALID_HANDLE_VALUE);
    if (hOut == INVALID_HANDLE_VALUE || hErr == INVALID_HANDLE_VALUE) {
        return;
    }
    for (size_t i = 0; i < cCases; i++) {
        const SplitCase& c = pCases[i];
        std::wstring strArgument = QuoteArgumentW(g_strChild, true) + L" " + c.lpszCommandLine;
        RUN run;
        run.dwExitCode = 0;
        bool bRan = RunLauncher(g_strLauncher, strArgument, hOut, hErr, &run);
        bool bNarration = IsNarration(run.strOut);
        bool bReport = IsReport(run.strErr, g_lpszBits, strArgument, c);
        if (!bRan || !bNarration || !bReport || run.dwExitCode != 0) {
            fprintf(stderr, "%s: exit code %lu, narration\n%schild's report (%s bits, then %s)\n%s",
                    c.lpszName, run.dwExitCode, run.strOut.c_str(), g_lpszBits,
                    Units(strArgument.c_str()).c_str(), run.strErr.c_str());
        }
        CHECK_CASE(bRan, c.lpszName);
        CHECK_CASE(bNarration, c.lpszName);
        CHECK_CASE(bReport, c.lpszName);
        CHECK_CASE(run.dwExitCode == 0, c.lpszName);
    }
    CloseHandle(hOut);
    CloseHandle(hErr);
}

void TestSplittingTable() {
    CheckRows(g_rgSplitCases, sizeof g_rgSplitCases / sizeof g_rgSplitCases[0]);
}

void TestNonAscii() {
    CheckRows(g_rgNonAsciiCases, sizeof g_rgNonAsciiCases / sizeof g_rgNonAsciiCases[0]);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4 || (wcscmp(argv[3], L"32") != 0 && wcscmp(argv[3], L"64") != 0)) {
        fprintf(stderr, "usage: launch_check LAUNCHER CHILD 32|64\n");
        return 2;
    }
    g_strLauncher = FullPath(argv[1]);
    g_strChild = FullPath(argv[2]);
    g_lpszBits = wcscmp(argv[3], L"32") == 0 ? "32" : "64";
    const TestCase rgCases[] = {
        {"the splitting table through the launcher to the child", TestSplittingTable},
        {"arguments outside ASCII through the launcher to the child", TestNonAscii},
    };
    return RunTestCases(rgCases, sizeof rgCases / sizeof rgCases[0]);
}
