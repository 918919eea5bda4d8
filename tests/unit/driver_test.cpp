// The driver over the recording fake: the narration, the boxes and the exit
// status for every end of a run, the failures a real platform cannot
// produce on demand included.
#include "fake_platform/fake_platform.h"
#include "support/capture_stdout.h"
#include "support/check.h"

#include <locale.h>

#include <string>
#include <vector>

int wmain(int argc, wchar_t* argv[], wchar_t* envp[]);

namespace {

const char kHead[] = "Parent process ID: 100\n"
                     "Parent thread ID: 200\n";
const char kStarted[] = "Starting child process...\n"
                        "CreateProcess() - child process was created successfully!\n"
                        "Child process ID: 4242\n"
                        "Child thread ID: 4343\n"
                        "Waiting the child process exits...\n";
const char kUsage[] = "Usage: launcher [cmdline]\n"
                      "Example: launcher \"C:\\WINDOWS\\system32\\ipconfig /all\"\n";
const char kClosing[] = "Closing the process and thread handles...\n";
const char kProcessClosed[] = "pi.hProcess handle was closed...\n";
const char kThreadClosed[] = "pi.hThread handle was closed...\n";

struct DriverCase {
    const char* lpszName;
    std::vector<std::wstring> args; // element 0 is the invocation name
    DWORD dwCreateError;            // nonzero: the start fails with it
    DWORD dwWaitResult;
    DWORD dwCloseProcessError; // nonzero: that close fails with it
    DWORD dwCloseThreadError;
    std::string strOutput;
    int nExitStatus;
};

std::string WaitLine(const char* lpszHex) {
    return std::string("The WaitForSingleObject() return value is 0X") + lpszHex + "\n";
}

std::string Box(const char* lpszText) {
    return std::string("[box Error] ") + lpszText + "\n";
}

const std::string kNormalTail = std::string(kClosing) + kProcessClosed + kThreadClosed;

const DriverCase kCases[] = {
    {"no argument", {L"launcher"}, 0, 0, 0, 0, std::string(kHead) + kUsage, 1},
    {"three arguments",
     {L"launcher", L"ping", L"-c", L"1"},
     0,
     0,
     0,
     0,
     std::string(kHead) + kUsage,
     1},
    {"normal run",
     {L"launcher", L"child.exe /all"},
     0,
     WAIT_OBJECT_0,
     0,
     0,
     kHead + std::string(kStarted) + WaitLine("00000000") + kNormalTail,
     0},
    {"empty command line is one argument",
     {L"launcher", L""},
     0,
     WAIT_OBJECT_0,
     0,
     0,
     kHead + std::string(kStarted) + WaitLine("00000000") + kNormalTail,
     0},
    {"failed start",
     {L"launcher", L"missing.exe"},
     2,
     0,
     0,
     0,
     kHead + std::string("Starting child process...\n") +
         Box("CreateProcess() failed with error 2: The system cannot find the file "
             "specified.\r\n"),
     1},
    {"failed wait is only printed",
     {L"launcher", L"child.exe"},
     0,
     WAIT_FAILED,
     0,
     0,
     kHead + std::string(kStarted) + WaitLine("FFFFFFFF") + kNormalTail,
     0},
    {"other wait result is printed raw",
     {L"launcher", L"child.exe"},
     0,
     0x102,
     0,
     0,
     kHead + std::string(kStarted) + WaitLine("00000102") + kNormalTail,
     0},
    {"failed process handle close",
     {L"launcher", L"child.exe"},
     0,
     WAIT_OBJECT_0,
     6,
     0,
     kHead + std::string(kStarted) + WaitLine("00000000") + kClosing +
         Box("CloseHandle(pi.hProcess) failed with error 6: The system cannot find the file "
             "specified.\r\n") +
         kThreadClosed,
     0},
    {"failed thread handle close",
     {L"launcher", L"child.exe"},
     0,
     WAIT_OBJECT_0,
     0,
     6,
     kHead + std::string(kStarted) + WaitLine("00000000") + kClosing + kProcessClosed +
         Box("CloseHandle(pi.hThread) failed with error 6: The system cannot find the file "
             "specified.\r\n"),
     0},
    {"both closes fail, one box after the other",
     {L"launcher", L"child.exe"},
     0,
     WAIT_FAILED,
     6,
     5,
     kHead + std::string(kStarted) + WaitLine("FFFFFFFF") + kClosing +
         Box("CloseHandle(pi.hProcess) failed with error 6: The system cannot find the file "
             "specified.\r\n") +
         Box("CloseHandle(pi.hThread) failed with error 5: The system cannot find the file "
             "specified.\r\n"),
     0},
};

struct RunContext {
    const DriverCase* pCase;
    int nExitStatus;
};

void RunDriver(void* pContext) {
    RunContext* pRun = static_cast<RunContext*>(pContext);
    std::vector<std::vector<wchar_t>> storage;
    std::vector<wchar_t*> argv;
    for (const std::wstring& strArg : pRun->pCase->args) {
        storage.emplace_back(strArg.begin(), strArg.end());
        storage.back().push_back(L'\0');
    }
    argv.reserve(storage.size() + 1);
    for (std::vector<wchar_t>& arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    wchar_t* envp[] = {nullptr};
    pRun->nExitStatus = wmain(static_cast<int>(storage.size()), argv.data(), envp);
}

bool StartsWith(const std::wstring& str, const wchar_t* lpszPrefix) {
    return str.compare(0, wcslen(lpszPrefix), lpszPrefix) == 0;
}

void TestDriverTable() {
    for (const DriverCase& c : kCases) {
        FakePlatformConfig config = DefaultFakeConfig();
        config.bCreateSucceeds = c.dwCreateError == 0;
        config.dwCreateError = c.dwCreateError;
        config.dwWaitResult = c.dwWaitResult;
        config.dwWaitError = 6;
        config.bCloseProcessSucceeds = c.dwCloseProcessError == 0;
        config.dwCloseProcessError = c.dwCloseProcessError;
        config.bCloseThreadSucceeds = c.dwCloseThreadError == 0;
        config.dwCloseThreadError = c.dwCloseThreadError;
        ResetFakePlatform(config);

        RunContext run = {&c, -1};
        std::string strOutput = CaptureStdout(RunDriver, &run);
        CHECK_CASE(strOutput == c.strOutput, c.lpszName);
        if (strOutput != c.strOutput) {
            fprintf(stderr, "--- got:\n%s--- expected:\n%s---\n", strOutput.c_str(),
                    c.strOutput.c_str());
        }
        CHECK_CASE(run.nExitStatus == c.nExitStatus, c.lpszName);
        CHECK_CASE(FakeLiveBlockCount() == 0, c.lpszName);

        const std::vector<std::wstring>& log = FakeCallLog();
        int nCreates = 0;
        int nCloses = 0;
        for (size_t i = 0; i < log.size(); i++) {
            nCreates += StartsWith(log[i], L"CreateProcessW(") ? 1 : 0;
            nCloses += StartsWith(log[i], L"CloseHandle(") ? 1 : 0;
            // The report must read the code of the call that just failed.
            bool bFailedCall =
                (StartsWith(log[i], L"CreateProcessW(") || StartsWith(log[i], L"CloseHandle(")) &&
                log[i].size() >= 5 && log[i].compare(log[i].size() - 5, 5, L" -> 0") == 0;
            if (bFailedCall) {
                CHECK_CASE(i + 1 < log.size() && StartsWith(log[i + 1], L"GetLastError()"),
                           c.lpszName);
            }
        }
        bool bUsage = c.args.size() != 2;
        CHECK_CASE(nCreates == (bUsage ? 0 : 1), c.lpszName);
        // Each handle exactly once, the process first; none after a failed start.
        CHECK_CASE(nCloses == (bUsage || c.dwCreateError != 0 ? 0 : 2), c.lpszName);
    }
}

// What is handed to the platform to start and await the child.
void TestCallArguments() {
    ResetFakePlatform(DefaultFakeConfig());
    const DriverCase& c = kCases[2];
    RunContext run = {&c, -1};
    CaptureStdout(RunDriver, &run);
    std::vector<std::wstring> expected = {
        L"GetCurrentProcessId()",
        L"GetCurrentThreadId()",
        L"CreateProcessW(null, \"child.exe /all\", null, null, 0, 0, null, null, cb=" +
            std::to_wstring(sizeof(STARTUPINFOW)) + L" rest zero, pi zero) -> 1",
        L"WaitForSingleObject(process, 4294967295) -> 0",
        L"CloseHandle(process) -> 1",
        L"CloseHandle(thread) -> 1",
    };
    CHECK(FakeCallLog() == expected);
}

const TestCase kTests[] = {
    {"driver: every end of a run", TestDriverTable},
    {"driver: what the platform is given", TestCallArguments},
};

} // namespace

int main() {
    setlocale(LC_ALL, "C.UTF-8");
    return RunTestCases(kTests, static_cast<int>(sizeof kTests / sizeof kTests[0]));
}
