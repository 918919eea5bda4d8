// The layer's process operations on real children of the fixture: one
// child held at a time, handles refused once closed or of an earlier child,
// the wait without limit only, the record given back after a failed
// start, and the wait's end with SIGCHLD ignored.
//
// Run: process_test FIXTURE_CHILD
#include "platform/platform.h"
#include "support/check.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

namespace {

const DWORD kUntouched = 0xDEADu;

// Whether a child starts in the layer's memory here: the host says it can
// (vfork), as the build passes it on, and the machine gives it. An emulator
// of user space (qemu-user) and valgrind run vfork as a plain fork.
bool g_bChildSharesMemory = false;

bool VforkSharesMemory() {
    static volatile int s_nSeen = 0;
    s_nSeen = 0;
    pid_t pid = vfork(); // NOLINT(clang-analyzer-security.insecureAPI.vfork)
    if (pid == 0) {
        // NOLINTNEXTLINE(clang-analyzer-unix.Vfork)
        s_nSeen = 1;
        _exit(0);
    }
    if (pid < 0) {
        return false;
    }
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    return s_nSeen == 1;
}

std::string g_strChild;
std::string g_strFifo;

std::wstring Widen(const std::string& str) {
    // The paths are ASCII.
    return std::wstring(str.begin(), str.end());
}

// Starts the fixture with the given words after its path; the last-error
// code is left as the start set it.
BOOL Start(const std::string& strWords, PROCESS_INFORMATION* pPi) {
    std::wstring strCommandLine = Widen("\"" + g_strChild + "\" " + strWords);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    *pPi = PROCESS_INFORMATION{};
    return CreateProcessW(nullptr, &strCommandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &si, pPi);
}

// A child that stays until ReleaseHeldChild opens the FIFO for writing.
BOOL StartHeldChild(PROCESS_INFORMATION* pPi) {
    return Start("wait-fifo \"" + g_strFifo + "\"", pPi);
}

// Opening for writing meets the child's open for reading; closing lets the
// child end.
void ReleaseHeldChild() {
    int fd = open(g_strFifo.c_str(), O_WRONLY | O_CLOEXEC);
    CHECK(fd >= 0);
    if (fd >= 0) {
        close(fd);
    }
}

void CloseBoth(const PROCESS_INFORMATION& pi) {
    CHECK(CloseHandle(pi.hProcess) == TRUE);
    CHECK(CloseHandle(pi.hThread) == TRUE);
}

bool WaitRefused(HANDLE h, DWORD dwMilliseconds, DWORD dwError) {
    SetLastError(kUntouched);
    return WaitForSingleObject(h, dwMilliseconds) == WAIT_FAILED && GetLastError() == dwError;
}

bool CloseRefused(HANDLE h) {
    SetLastError(kUntouched);
    return CloseHandle(h) == FALSE && GetLastError() == EBADF;
}

HANDLE Offset(HANDLE h, uintptr_t uBy) {
    // Handles are opaque numbers; these are near misses of a real one.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(h) + uBy);
}

void TestValuesThatAreNoHandle() {
    PROCESS_INFORMATION pi;
    if (!StartHeldChild(&pi)) {
        CHECK(!"the held child started");
        return;
    }
    int nLocal = 0;
    struct {
        const char* lpszName;
        HANDLE h;
    } rgCases[] = {
        {"null", nullptr},
        {"all bits set", reinterpret_cast<HANDLE>(~static_cast<uintptr_t>(0))}, // NOLINT
        {"a pointer", &nLocal},
        {"process handle + 1", Offset(pi.hProcess, 1)},
        {"process handle + 2", Offset(pi.hProcess, 2)},
        {"a small number", Offset(nullptr, 4)},
        {"the next child's process handle", Offset(pi.hProcess, 8)},
        {"the next child's thread handle", Offset(pi.hThread, 8)},
    };
    for (const auto& c : rgCases) {
        CHECK_CASE(c.h != pi.hProcess && c.h != pi.hThread, c.lpszName);
        CHECK_CASE(WaitRefused(c.h, INFINITE, EBADF), c.lpszName);
        CHECK_CASE(CloseRefused(c.h), c.lpszName);
    }
    // None of that touched the real handles.
    ReleaseHeldChild();
    CHECK(WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_OBJECT_0);
    CloseBoth(pi);
}

void TestOnlyAnUnboundedWait() {
    PROCESS_INFORMATION pi;
    if (!StartHeldChild(&pi)) {
        CHECK(!"the held child started");
        return;
    }
    // Each returns at once with the child still held: a wait of any length
    // here would never end.
    const DWORD rgdwTimeOuts[] = {0, 1, 1000, INFINITE - 1};
    for (DWORD dw : rgdwTimeOuts) {
        CHECK(WaitRefused(pi.hProcess, dw, EINVAL));
        CHECK(WaitRefused(pi.hThread, dw, EINVAL));
    }
    // The child was not reaped by any of them.
    int nStatus = 0;
    CHECK(waitpid(static_cast<pid_t>(pi.dwProcessId), &nStatus, WNOHANG) == 0);
    ReleaseHeldChild();
    CHECK(WaitForSingleObject(pi.hThread, INFINITE) == WAIT_OBJECT_0);
    // The end is kept: either handle, any number of times.
    CHECK(WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_OBJECT_0);
    CHECK(WaitForSingleObject(pi.hThread, INFINITE) == WAIT_OBJECT_0);
    CloseBoth(pi);
}

void TestOneChildAtATime() {
    PROCESS_INFORMATION piFirst;
    if (!StartHeldChild(&piFirst)) {
        CHECK(!"the held child started");
        return;
    }
    PROCESS_INFORMATION piSecond;
    SetLastError(kUntouched);
    CHECK(Start("exit 0", &piSecond) == FALSE);
    CHECK(GetLastError() == EMFILE);
    ReleaseHeldChild();
    CHECK(WaitForSingleObject(piFirst.hProcess, INFINITE) == WAIT_OBJECT_0);
    // Held until both handles are closed.
    CHECK(CloseHandle(piFirst.hProcess) == TRUE);
    SetLastError(kUntouched);
    CHECK(Start("exit 0", &piSecond) == FALSE);
    CHECK(GetLastError() == EMFILE);
    CHECK(CloseHandle(piFirst.hThread) == TRUE);

    CHECK(Start("exit 0", &piSecond) == TRUE);
    CHECK(piSecond.hProcess != piFirst.hProcess && piSecond.hThread != piFirst.hThread);
    CHECK(piSecond.dwProcessId != piFirst.dwProcessId);
    // The earlier child's handles name nothing now.
    CHECK(WaitRefused(piFirst.hProcess, INFINITE, EBADF));
    CHECK(WaitRefused(piFirst.hThread, INFINITE, EBADF));
    CHECK(CloseRefused(piFirst.hProcess));
    CHECK(CloseRefused(piFirst.hThread));
    CHECK(WaitForSingleObject(piSecond.hProcess, INFINITE) == WAIT_OBJECT_0);
    CloseBoth(piSecond);
}

void TestClosedHandlesAreRefused() {
    PROCESS_INFORMATION pi;
    CHECK(Start("exit 0", &pi) == TRUE);
    CHECK(CloseHandle(pi.hProcess) == TRUE);
    CHECK(CloseRefused(pi.hProcess));
    CHECK(WaitRefused(pi.hProcess, INFINITE, EBADF));
    // The other handle still names the child.
    CHECK(WaitForSingleObject(pi.hThread, INFINITE) == WAIT_OBJECT_0);
    CHECK(CloseHandle(pi.hThread) == TRUE);
    CHECK(CloseRefused(pi.hThread));
    CHECK(CloseRefused(pi.hProcess));
}

void TestFailedStartGivesTheRecordBack() {
    std::wstring strMissing = L"no-such-program-for-the-process-test";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    SetLastError(kUntouched);
    CHECK(CreateProcessW(nullptr, &strMissing[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                         &pi) == FALSE);
    CHECK(GetLastError() == ENOENT);
    CHECK(pi.hProcess == nullptr && pi.hThread == nullptr);
    CHECK(Start("exit 0", &pi) == TRUE);
    CHECK(WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_OBJECT_0);
    CloseBoth(pi);
}

// A soft RLIMIT_NOFILE that leaves one descriptor free, too few for a pipe.
// Where the host starts a child in the layer's memory (vfork), the fixture
// still starts and is awaited, and a missing program is still told apart;
// where it cannot (the portable host's fork), a failed exec could not be
// told from a program that ran, so neither starts and both fail with
// EMFILE.
void TestOneDescriptorToSpare() {
    struct rlimit limitBefore;
    CHECK(getrlimit(RLIMIT_NOFILE, &limitBefore) == 0);
    // The lowest free descriptor; every one below it is in use.
    int fdFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
    CHECK(fdFree >= 0);
    if (fdFree < 0) {
        return;
    }
    close(fdFree);
    struct rlimit limitLow = limitBefore;
    limitLow.rlim_cur = static_cast<rlim_t>(fdFree) + 1;
    CHECK(setrlimit(RLIMIT_NOFILE, &limitLow) == 0);

    PROCESS_INFORMATION pi;
    SetLastError(kUntouched);
    BOOL bStarted = Start("exit 0", &pi);
    DWORD dwStartError = GetLastError();
    std::wstring strMissing = L"no-such-program-for-the-process-test";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION piMissing = {};
    if (bStarted) {
        CHECK(WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_OBJECT_0);
        CloseBoth(pi);
    }
    SetLastError(kUntouched);
    BOOL bMissingStarted = CreateProcessW(nullptr, &strMissing[0], nullptr, nullptr, FALSE, 0,
                                          nullptr, nullptr, &si, &piMissing);
    DWORD dwMissingError = GetLastError();
    CHECK(setrlimit(RLIMIT_NOFILE, &limitBefore) == 0);
    if (bMissingStarted) {
        // Reported as started: its end is awaited, so that the record is
        // free for the next case.
        WaitForSingleObject(piMissing.hProcess, INFINITE);
        CloseBoth(piMissing);
    }
    CHECK(bStarted == (g_bChildSharesMemory ? TRUE : FALSE));
    CHECK(dwStartError == (g_bChildSharesMemory ? kUntouched : EMFILE));
    CHECK(bMissingStarted == FALSE);
    CHECK(dwMissingError == (g_bChildSharesMemory ? ENOENT : EMFILE));
    // The failed start gave the record back and left no child.
    int nStatus = 0;
    CHECK(waitpid(-1, &nStatus, WNOHANG) < 0 && errno == ECHILD);
}

void TestArgumentsTheLayerRefuses() {
    std::wstring strCommandLine = Widen("\"" + g_strChild + "\" exit 0");
    STARTUPINFOW siGood = {};
    siGood.cb = sizeof siGood;
    STARTUPINFOW siShort = siGood;
    siShort.cb = sizeof siShort - 1;
    wchar_t szDirectory[] = L"/";
    struct {
        const char* lpszName;
        LPCWSTR lpApplicationName;
        BOOL bInheritHandles;
        DWORD dwCreationFlags;
        LPCWSTR lpCurrentDirectory;
        STARTUPINFOW* pSi;
    } rgCases[] = {
        {"application name", strCommandLine.c_str(), FALSE, 0, nullptr, &siGood},
        {"inherited handles", nullptr, TRUE, 0, nullptr, &siGood},
        {"creation flags", nullptr, FALSE, 4, nullptr, &siGood},
        {"current directory", nullptr, FALSE, 0, szDirectory, &siGood},
        {"no start-up record", nullptr, FALSE, 0, nullptr, nullptr},
        {"start-up record of another size", nullptr, FALSE, 0, nullptr, &siShort},
    };
    for (const auto& c : rgCases) {
        PROCESS_INFORMATION pi = {};
        SetLastError(kUntouched);
        CHECK_CASE(CreateProcessW(c.lpApplicationName, &strCommandLine[0], nullptr, nullptr,
                                  c.bInheritHandles, c.dwCreationFlags, nullptr,
                                  c.lpCurrentDirectory, c.pSi, &pi) == FALSE,
                   c.lpszName);
        CHECK_CASE(GetLastError() == EINVAL, c.lpszName);
    }
    // Nothing was started or held.
    PROCESS_INFORMATION pi;
    CHECK(Start("exit 0", &pi) == TRUE);
    CHECK(WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_OBJECT_0);
    CloseBoth(pi);
}

// Whether the calling process's main thread blocks in a wait for a child,
// as the kernel names that wait.
bool IsMainThreadInWait() {
    std::ifstream wchan("/proc/self/task/" + std::to_string(getpid()) + "/wchan");
    std::string strWhere;
    std::getline(wchan, strWhere);
    return strWhere == "do_wait";
}

// With SIGCHLD ignored the kernel reaps the child itself, yet the wait
// ends only at the child's end, and as a success: a held child is released
// only once the wait is under way, and is gone when it returns.
void TestWaitWithChildSignalIgnored() {
    struct sigaction saIgnore;
    memset(&saIgnore, 0, sizeof saIgnore);
    saIgnore.sa_handler = SIG_IGN;
    sigemptyset(&saIgnore.sa_mask);
    struct sigaction saBefore;
    CHECK(sigaction(SIGCHLD, &saIgnore, &saBefore) == 0);
    // The child's standard error is the one writer of a pipe: once every
    // writer is gone the pipe reads as hung up, and a process's descriptors
    // are released as it ends, before any waiter is told. The kernel may
    // still know the auto-reaped child's pid for a moment after that.
    int rgfdEnd[2] = {-1, -1};
    CHECK(pipe(rgfdEnd) == 0);
    int fdSavedError = dup(STDERR_FILENO);
    CHECK(fdSavedError >= 0 && dup2(rgfdEnd[1], STDERR_FILENO) == STDERR_FILENO);
    close(rgfdEnd[1]);
    PROCESS_INFORMATION pi;
    BOOL bStarted = StartHeldChild(&pi);
    CHECK(dup2(fdSavedError, STDERR_FILENO) == STDERR_FILENO);
    close(fdSavedError);
    if (bStarted) {
        std::atomic<bool> bReleased(false);
        std::atomic<bool> bSeenWaiting(false);
        std::thread releaser([&] {
            // A deadline rather than a hang where the wait is never seen.
            time_t tEnd = time(nullptr) + 30;
            while (!IsMainThreadInWait() && time(nullptr) < tEnd) {
                struct timespec tsPause = {0, 2000000};
                nanosleep(&tsPause, nullptr);
            }
            bSeenWaiting = IsMainThreadInWait();
            bReleased = true;
            ReleaseHeldChild();
        });
        CHECK(WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_OBJECT_0);
        bool bReleasedBefore = bReleased;
        releaser.join();
        CHECK(bReleasedBefore);
        CHECK(bSeenWaiting);
        struct pollfd pfdEnd = {rgfdEnd[0], POLLIN, 0};
        CHECK(poll(&pfdEnd, 1, 0) == 1 && (pfdEnd.revents & POLLHUP) != 0);
        // The end is kept.
        CHECK(WaitForSingleObject(pi.hThread, INFINITE) == WAIT_OBJECT_0);
        CloseBoth(pi);
    } else {
        CHECK(!"the held child started");
    }
    close(rgfdEnd[0]);
    CHECK(sigaction(SIGCHLD, &saBefore, nullptr) == 0);
}

const TestCase g_rgCases[] = {
    {"values that are no handle", TestValuesThatAreNoHandle},
    {"only an unbounded wait", TestOnlyAnUnboundedWait},
    {"one child at a time", TestOneChildAtATime},
    {"closed handles are refused", TestClosedHandlesAreRefused},
    {"failed start gives the record back", TestFailedStartGivesTheRecordBack},
    {"one descriptor to spare", TestOneDescriptorToSpare},
    {"arguments the layer refuses", TestArgumentsTheLayerRefuses},
    {"wait with SIGCHLD ignored", TestWaitWithChildSignalIgnored},
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: process_test FIXTURE_CHILD\n", stderr);
        return 2;
    }
    g_strChild = argv[1];
    char szDir[] = "/tmp/process-test-XXXXXX";
    if (mkdtemp(szDir) == nullptr) {
        perror("mkdtemp");
        return 2;
    }
    g_strFifo = std::string(szDir) + "/fifo";
    if (mkfifo(g_strFifo.c_str(), 0600) != 0) {
        perror("mkfifo");
        return 2;
    }
    // A fixture of another processor runs only where the kernel hands it to
    // an emulator (binfmt_misc).
    PROCESS_INFORMATION pi;
    if (!Start("exit 0", &pi)) {
        DWORD dwError = GetLastError();
        fprintf(stderr, "skipped: the fixture %s does not start here (error %lu: %s)%s\n",
                g_strChild.c_str(), static_cast<unsigned long>(dwError),
                strerror(static_cast<int>(dwError)),
                dwError == ENOEXEC ? "; no binfmt_misc handler runs its processor's programs "
                                     "(scripts/install-deps.sh registers qemu's)"
                                   : "");
        unlink(g_strFifo.c_str());
        rmdir(szDir);
        return dwError == ENOEXEC ? 77 : 1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseBoth(pi);
    g_bChildSharesMemory = LAUNCHER_CHILD_SHARES_MEMORY != 0 && VforkSharesMemory();
    if (LAUNCHER_CHILD_SHARES_MEMORY != 0 && !g_bChildSharesMemory) {
        fputs("note: vfork is a plain fork here, so children start as the host's fork\n", stderr);
    }
    int nResult = RunTestCases(g_rgCases, sizeof g_rgCases / sizeof g_rgCases[0]);
    unlink(g_strFifo.c_str());
    rmdir(szDir);
    return nResult;
}
