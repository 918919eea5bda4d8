// The Win32 process operations: CreateProcessW (the command line split and
// converted, then the child spawned and recorded), the wait on its handle,
// the handles' release, and the caller's own identifiers.
#include "command_line.h"
#include "host.h"
#include "spawn.h"
#include "text_conversion.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum HANDLE_KIND { kProcessHandle = 0, kThreadHandle = 1 };

// The one child this layer holds, from its start until both its handles
// are closed. Its exit status is never asked for, so only its end is kept.
struct CHILD_RECORD {
    pid_t pid;
    bool bEnded;
    bool rgbOpen[2]; // by HANDLE_KIND
};

CHILD_RECORD g_child = {0, false, {false, false}};

bool IsChildHeld() {
    return g_child.rgbOpen[kProcessHandle] || g_child.rgbOpen[kThreadHandle];
}

// A handle is the child's pid and its kind, (pid << 3) | (kind << 2): a
// multiple of four, never 0 or (HANDLE)-1, and another child's pid makes
// another value, so a handle of an earlier child names nothing. It is an
// opaque number that is never dereferenced.
HANDLE HandleOfChild(HANDLE_KIND kind) {
    uintptr_t uValue =
        (static_cast<uintptr_t>(g_child.pid) << 3) | (static_cast<uintptr_t>(kind) << 2);
    return reinterpret_cast<HANDLE>(uValue); // NOLINT(performance-no-int-to-ptr)
}

// Whether hObject is an open handle of the held child, and which one in
// *pKind where pKind is given; false for any other value: a closed handle,
// one of an earlier child, or no handle at all.
bool IsOpenHandle(HANDLE hObject, HANDLE_KIND* pKind) {
    const HANDLE_KIND rgKinds[] = {kProcessHandle, kThreadHandle};
    for (HANDLE_KIND kind : rgKinds) {
        if (g_child.rgbOpen[kind] && hObject == HandleOfChild(kind)) {
            if (pKind != nullptr) {
                *pKind = kind;
            }
            return true;
        }
    }
    return false;
}

// Room on the stack for a usual command line, once split and once as the
// program's byte arguments, so that its start allocates nothing; a longer
// one takes a heap block for either.
const size_t kStackSplitBytes = 4096;
const size_t kStackArgumentBytes = 4096;

// A block of cbBlock bytes: the stack's room at pStack where it fits, a
// malloc block in *ppHeap otherwise; null when none can be had.
void* BlockFor(size_t cbBlock, void* pStack, size_t cbStack, void** ppHeap) {
    *ppHeap = nullptr;
    if (cbBlock <= cbStack) {
        return pStack;
    }
    *ppHeap = malloc(cbBlock);
    return *ppHeap;
}

// The program's arguments as bytes, in one block: the null-terminated
// vector of cArgs pointers, then the texts; its size in bytes, or 0 where
// it would not fit in a size_t.
size_t ArgumentBlockSize(LPWSTR* rgArgvW, size_t cArgs) {
    if (cArgs + 1 > SIZE_MAX / sizeof(char*)) {
        return 0;
    }
    size_t cbBlock = (cArgs + 1) * sizeof(char*);
    for (size_t i = 0; i < cArgs; i++) {
        size_t cbText = WideToBytesLength(rgArgvW[i]);
        if (cbText >= SIZE_MAX - cbBlock) {
            return 0;
        }
        cbBlock += cbText + 1;
    }
    return cbBlock;
}

char** ArgumentsIntoBlock(LPWSTR* rgArgvW, size_t cArgs, void* pBlock) {
    char** rgArgv = static_cast<char**>(pBlock);
    char* lpText = static_cast<char*>(pBlock) + (cArgs + 1) * sizeof(char*);
    for (size_t i = 0; i < cArgs; i++) {
        rgArgv[i] = lpText;
        WideToBytesInto(rgArgvW[i], lpText);
        lpText += strlen(lpText) + 1;
    }
    rgArgv[cArgs] = nullptr;
    return rgArgv;
}

// Splits the command line, converts its arguments to bytes and starts the
// first: 0 with the child's id in *pPid, ENOENT for an empty program name,
// ENOMEM, or the error number of the failed start.
int SplitAndSpawn(LPCWSTR lpszCommandLine, pid_t* pPid) {
    alignas(LPWSTR) char aSplit[kStackSplitBytes];
    void* pSplitHeap = nullptr;
    size_t cbSplit = SplitCommandLineSize(lpszCommandLine);
    void* pSplit = cbSplit != 0 ? BlockFor(cbSplit, aSplit, sizeof aSplit, &pSplitHeap) : nullptr;
    if (pSplit == nullptr) {
        return ENOMEM;
    }
    int nArgs = 0;
    LPWSTR* rgArgvW = SplitCommandLineIntoW(lpszCommandLine, pSplit, &nArgs);
    int nError = 0;
    if (nArgs <= 0 || rgArgvW[0][0] == L'\0') {
        // The line names no program (it is empty, blank or starts with a
        // blank): no file is found, as Windows finds none, and nothing is
        // started.
        nError = ENOENT;
    } else {
        size_t cArgs = static_cast<size_t>(nArgs);
        alignas(char*) char aArguments[kStackArgumentBytes];
        void* pArgumentsHeap = nullptr;
        size_t cbArguments = ArgumentBlockSize(rgArgvW, cArgs);
        void* pArguments =
            cbArguments != 0 ? BlockFor(cbArguments, aArguments, sizeof aArguments, &pArgumentsHeap)
                             : nullptr;
        nError = pArguments != nullptr
                     ? SpawnChild(ArgumentsIntoBlock(rgArgvW, cArgs, pArguments), pPid)
                     : ENOMEM;
        free(pArgumentsHeap);
    }
    free(pSplitHeap);
    return nError;
}

// Starts the command line's program and records it as the held child: 0,
// or the error number of the failed start, with nothing held.
int StartAndHoldChild(LPCWSTR lpszCommandLine) {
    // The layer holds one child at a time: while its handles are open no
    // other starts.
    if (IsChildHeld()) {
        return EMFILE;
    }
    pid_t pid = 0;
    int nError = SplitAndSpawn(lpszCommandLine, &pid);
    if (nError != 0) {
        return nError;
    }
    g_child = CHILD_RECORD{pid, false, {true, true}};
    return 0;
}

} // namespace

DWORD GetCurrentProcessId(void) {
    return static_cast<DWORD>(getpid());
}

DWORD GetCurrentThreadId(void) {
    return static_cast<DWORD>(HostCurrentThreadId());
}

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                    LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
    if (lpApplicationName != nullptr || lpCommandLine == nullptr ||
        lpProcessAttributes != nullptr || lpThreadAttributes != nullptr ||
        bInheritHandles != FALSE || dwCreationFlags != 0 || lpEnvironment != nullptr ||
        lpCurrentDirectory != nullptr || lpStartupInfo == nullptr ||
        lpStartupInfo->cb != sizeof(STARTUPINFOW) || lpProcessInformation == nullptr) {
        SetLastError(EINVAL);
        return FALSE;
    }
    int nError = StartAndHoldChild(lpCommandLine);
    if (nError != 0) {
        SetLastError(static_cast<DWORD>(nError));
        return FALSE;
    }
    lpProcessInformation->hProcess = HandleOfChild(kProcessHandle);
    lpProcessInformation->hThread = HandleOfChild(kThreadHandle);
    lpProcessInformation->dwProcessId = static_cast<DWORD>(g_child.pid);
    // A process's first thread has the process's own id.
    lpProcessInformation->dwThreadId = static_cast<DWORD>(g_child.pid);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    if (!IsOpenHandle(hHandle, nullptr)) {
        SetLastError(EBADF);
        return WAIT_FAILED;
    }
    if (dwMilliseconds != INFINITE) {
        SetLastError(EINVAL);
        return WAIT_FAILED;
    }
    if (g_child.bEnded) {
        return WAIT_OBJECT_0;
    }
    for (;;) {
        int nWaitStatus = 0;
        if (waitpid(g_child.pid, &nWaitStatus, 0) == g_child.pid) {
            g_child.bEnded = true;
            return WAIT_OBJECT_0;
        }
        int nError = errno;
        if (nError == EINTR) {
            continue;
        }
        if (nError == ECHILD) {
            // With SIGCHLD ignored (inherited from the caller) the kernel
            // reaps the child itself: waitpid blocks until the child has
            // ended, then finds no child to report. It has ended all the
            // same.
            g_child.bEnded = true;
            return WAIT_OBJECT_0;
        }
        SetLastError(static_cast<DWORD>(nError));
        return WAIT_FAILED;
    }
}

BOOL CloseHandle(HANDLE hObject) {
    HANDLE_KIND kind = kProcessHandle;
    if (!IsOpenHandle(hObject, &kind)) {
        SetLastError(EBADF);
        return FALSE;
    }
    // Only the layer's record goes; the child runs on untouched.
    g_child.rgbOpen[kind] = false;
    return TRUE;
}
