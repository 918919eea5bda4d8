// The driver over the recording fake: the narration, the boxes and the exit
// status for every end of a run, the failures a real platform cannot
// produce on demand included.
#include "fake_platform/fake_platform.h"
#include "narration_texts.h"
#include "support/capture_stdout.h"
#include "support/check.h"

#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

int wmain(int argc, wchar_t* argv[], wchar_t* envp[]);

namespace {

// The launcher's texts as the tests' own list has them, their numbers
// filled in by the C library.
__attribute__((format(printf, 1, 2))) std::string Text(const char* lpszFormat, ...) {
    char szText[512];
    va_list args;
    va_start(args, lpszFormat);
    int cch = vsnprintf(szText, sizeof szText, lpszFormat, args);
    va_end(args);
    return cch >= 0 && static_cast<size_t>(cch) < sizeof szText ? std::string(szText, cch)
                                                                : std::string("<too long>");
}

const std::string kHead = Text(NARRATION_PARENT_PROCESS_ID NARRATION_PARENT_THREAD_ID, 100U, 200U);
const std::string kStarted = Text(NARRATION_STARTING NARRATION_CREATED NARRATION_CHILD_PROCESS_ID
                                      NARRATION_CHILD_THREAD_ID NARRATION_WAITING,
                                  4242U, 4343U);
const std::string kUsage =
    Text(NARRATION_USAGE_LINE NARRATION_EXAMPLE_LINE, L"launcher", L"launcher");
const char kClosing[] = NARRATION_CLOSING;
const char kProcessClosed[] = NARRATION_PROCESS_CLOSED;
const char kThreadClosed[] = NARRATION_THREAD_CLOSED;

// One end of a run: what the platform does, then what the run must show.
// The expected output is a list of pieces, joined in order.
struct DriverCase {
    const char* lpszName;
    std::vector<std::wstring> args; // element 0 is the invocation name
    DWORD dwCreateError;            // nonzero: the start fails with it
    DWORD dwWaitResult;             // WAIT_FAILED comes with code 6
    DWORD dwCloseProcessError;      // nonzero: that close fails with it
    DWORD dwCloseThreadError;
    std::vector<std::string> output;
    int nExitStatus;
};

std::string WaitLine(DWORD dwResult) {
    return Text(NARRATION_WAIT_RESULT, static_cast<unsigned int>(dwResult));
}

std::string Box(const char* lpszText) {
    return std::string("[box Error] ") + lpszText + "\n";
}

const DriverCase kCases[] = {
    {
        "no argument",
        /*args=*/{L"launcher"},
        /*dwCreateError=*/0,
        /*dwWaitResult=*/WAIT_OBJECT_0,
        /*dwCloseProcessError=*/0,
        /*dwCloseThreadError=*/0,
        /*output=*/{kHead, kUsage},
        /*nExitStatus=*/1,
    },
    {
        "three arguments",
        /*args=*/{L"launcher", L"ping", L"-c", L"1"},
        /*dwCreateError=*/0,
        /*dwWaitResult=*/WAIT_OBJECT_0,
        /*dwCloseProcessError=*/0,
        /*dwCloseThreadError=*/0,
        /*output=*/{kHead, kUsage},
        /*nExitStatus=*/1,
    },
    {
        "normal run",
        /*args=*/{L"launcher", L"child.exe /all"},
        /*dwCreateError=*/0,
        /*dwWaitResult=*/WAIT_OBJECT_0,
        /*dwCloseProcessError=*/0,
        /*dwCloseThreadError=*/0,
        /*output=*/
        {kHead, kStarted, WaitLine(WAIT_OBJECT_0), kClosing, kProcessClosed, kThreadClosed},
        /*nExitStatus=*/0,
    },
    {
        "empty command line is one argument",
        /*args=*/{L"launcher", L""},
        /*dwCreateError=*/0,
        /*dwWaitResult=*/WAIT_OBJECT_0,
        /*dwCloseProcessError=*/0,
        /*dwCloseThreadError=*/0,
        /*output=*/
        {kHead, kStarted, WaitLine(WAIT_OBJECT_0), kClosing, kProcessClosed, kThreadClosed},
        /*nExitStatus=*/0,
    },
    {
        "failed start",
        /*args=*/{L"launcher", L"missing.exe"},
        /*dwCreateError=*/2,
        /*dwWaitResult=*/WAIT_OBJECT_0,
        /*dwCloseProcessError=*/0,
        /*dwCloseThreadError=*/0,
        /*output=*/
        {kHead, NARRATION_STARTING,
         Box(NARRATION_CREATE_PROCESS " failed with error 2: The system cannot find the file "
                                      "specified.\r\n")},
        /*nExitStatus=*/1,
    },
    {
        "failed wait is only printed",
        /*args=*/{L"launcher", L"child.exe"},
        /*dwCreateError=*/0,
        /*dwWaitResult=*/WAIT_FAILED,
        /*dwCloseProcessError=*/0,
        /*dwCloseThreadError=*/0,
        /*output=*/
        {kHead, kStarted, WaitLine(WAIT_FAILED), kClosing, kProcessClosed, kThreadClosed},
        /*nExitStatus=*/0,
    },
    {
        "other wait result is printed raw",
        /*args=*/{L"launcher", L"child.exe"},
        /*dwCreateError=*/0,
        /*dwWaitResult=*/0x102,
        /*dwCloseProcessError=*/0,
        /*dwCloseThreadError=*/0,
        /*output=*/{kHead, kStarted, WaitLine(0x102), kClosing, kProcessClosed, kThreadClosed},
        /*nExitStatus=*/0,
    },
    {
        "failed process handle close",
        /*args=*/{L"launcher", L"child.exe"},
        /*dwCreateError=*/0,
        /*dwWaitResult=*/WAIT_OBJECT_0,
        /*dwCloseProcessError=*/6,
        /*dwCloseThreadError=*/0,
        /*output=*/
        {kHead, kStarted, WaitLine(WAIT_OBJECT_0), kClosing,
         Box(NARRATION_CLOSE_PROCESS " failed with error 6: The handle is invalid.\r\n"),
         kThreadClosed},
        /*nExitStatus=*/0,
    },
    {
        "failed thread handle close",
        /*args=*/{L"launcher", L"child.exe"},
        /*dwCreateError=*/0,
        /*dwWaitResult=*/WAIT_OBJECT_0,
        /*dwCloseProcessError=*/0,
        /*dwCloseThreadError=*/6,
        /*output=*/
        {kHead, kStarted, WaitLine(WAIT_OBJECT_0), kClosing, kProcessClosed,
         Box(NARRATION_CLOSE_THREAD " failed with error 6: The handle is invalid.\r\n")},
        /*nExitStatus=*/0,
    },
    {
        "both closes fail, one box after the other",
        /*args=*/{L"launcher", L"child.exe"},
        /*dwCreateError=*/0,
        /*dwWaitResult=*/WAIT_FAILED,
        /*dwCloseProcessError=*/6,
        /*dwCloseThreadError=*/5,
        /*output=*/
        {kHead, kStarted, WaitLine(WAIT_FAILED), kClosing,
         Box(NARRATION_CLOSE_PROCESS " failed with error 6: The handle is invalid.\r\n"),
         Box(NARRATION_CLOSE_THREAD " failed with error 5: Access is denied.\r\n")},
        /*nExitStatus=*/0,
    },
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

std::string Join(const std::vector<std::string>& pieces) {
    std::string str;
    for (const std::string& strPiece : pieces) {
        str += strPiece;
    }
    return str;
}

// Every fake call but GetLastError leaves a stray last-error code, so a box
// that shows the failed call's code proves the driver called nothing in
// between. The fake refuses a second close of a handle (code 6), which the
// driver would report in a box no expected output has, so the output also
// shows that each handle is closed once.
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
        std::string strExpected = Join(c.output);
        CHECK_CASE(strOutput == strExpected, c.lpszName);
        if (strOutput != strExpected) {
            fprintf(stderr, "--- got:\n%s--- expected:\n%s---\n", strOutput.c_str(),
                    strExpected.c_str());
        }
        CHECK_CASE(run.nExitStatus == c.nExitStatus, c.lpszName);
        CHECK_CASE(FakeLiveBlockCount() == 0, c.lpszName);
        // Both handles are released, a failed close included.
        CHECK_CASE(FakeOpenHandleCount() == 0, c.lpszName);

        int nCreates = 0;
        for (const std::wstring& strEntry : FakeCallLog()) {
            nCreates += StartsWith(strEntry, L"CreateProcessW(") ? 1 : 0;
        }
        CHECK_CASE(nCreates == (c.args.size() == 2 ? 1 : 0), c.lpszName);
    }
}

// What is handed to the platform to start and await the child.
void TestCallArguments() {
    ResetFakePlatform(DefaultFakeConfig());
    const DriverCase* pNormalRun = nullptr;
    for (const DriverCase& c : kCases) {
        if (strcmp(c.lpszName, "normal run") == 0) {
            pNormalRun = &c;
        }
    }
    CHECK(pNormalRun != nullptr);
    if (pNormalRun == nullptr) {
        return;
    }
    RunContext run = {pNormalRun, -1};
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
