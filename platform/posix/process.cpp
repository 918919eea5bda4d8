// Child processes over posix_spawn and waitpid. Each child started here has
// a record in a small table, with two handles of this layer (process and
// thread) that share it. A handle is not a pointer: it encodes the record's
// slot, which of the two it is and the slot's generation, so a closed or
// stale handle is recognised and refused. The table is meant for the one
// thread that starts and awaits the children.
#include "command_line.h"
#include "text_conversion.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/close_range.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const size_t kChildSlots = 64;
const uintptr_t kSlotBits = 6; // kChildSlots == 1 << kSlotBits
const uintptr_t kGenerationLimit = 0x10000;

enum HandleKind { kProcessHandle = 0, kThreadHandle = 1 };

struct ChildRecord {
    // 1..kGenerationLimit-1; advanced each time the slot is released so the
    // handles of an earlier child in the same slot stay invalid.
    uintptr_t uGeneration;
    pid_t pid;
    int nWaitStatus;
    bool bInUse;
    bool bEnded;
    bool rgbHandleOpen[2];
};

ChildRecord g_rgChildren[kChildSlots];

// Handle value: (generation, slot, kind) shifted left by two, so it is a
// multiple of four, never 0 (the generation is at least 1) and never
// (HANDLE)-1.
HANDLE EncodeHandle(size_t iSlot, HandleKind kind) {
    uintptr_t uValue = (g_rgChildren[iSlot].uGeneration << (kSlotBits + 1)) |
                       (static_cast<uintptr_t>(iSlot) << 1) | static_cast<uintptr_t>(kind);
    // A handle is an opaque number that is never dereferenced.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<HANDLE>(uValue << 2);
}

// The slot of an open handle of this layer, or false.
bool DecodeHandle(HANDLE hObject, size_t* piSlot, HandleKind* pKind) {
    uintptr_t uValue = reinterpret_cast<uintptr_t>(hObject);
    if ((uValue & 3) != 0) {
        return false;
    }
    uValue >>= 2;
    uintptr_t uGeneration = uValue >> (kSlotBits + 1);
    if (uGeneration == 0 || uGeneration >= kGenerationLimit) {
        return false;
    }
    size_t iSlot = static_cast<size_t>((uValue >> 1) & (kChildSlots - 1));
    HandleKind kind = (uValue & 1) != 0 ? kThreadHandle : kProcessHandle;
    const ChildRecord& child = g_rgChildren[iSlot];
    if (!child.bInUse || child.uGeneration != uGeneration || !child.rgbHandleOpen[kind]) {
        return false;
    }
    *piSlot = iSlot;
    *pKind = kind;
    return true;
}

bool ReserveSlot(size_t* piSlot) {
    for (size_t i = 0; i < kChildSlots; i++) {
        ChildRecord& child = g_rgChildren[i];
        if (!child.bInUse) {
            if (child.uGeneration == 0) {
                child.uGeneration = 1;
            }
            child.bInUse = true;
            child.rgbHandleOpen[kProcessHandle] = false;
            child.rgbHandleOpen[kThreadHandle] = false;
            child.pid = 0;
            child.bEnded = false;
            child.nWaitStatus = 0;
            *piSlot = i;
            return true;
        }
    }
    return false;
}

void ReleaseSlot(size_t iSlot) {
    ChildRecord& child = g_rgChildren[iSlot];
    child.bInUse = false;
    child.uGeneration = child.uGeneration + 1 < kGenerationLimit ? child.uGeneration + 1 : 1;
}

void FreeByteVector(char** rgArgv, size_t cArgs) {
    if (rgArgv == nullptr) {
        return;
    }
    for (size_t i = 0; i < cArgs; i++) {
        free(rgArgv[i]);
    }
    free(rgArgv);
}

// The split command line as a null-terminated vector of byte strings, or
// null with errno set.
char** CommandLineToBytes(LPCWSTR lpszCommandLine, size_t* pcArgs) {
    int nArgs = 0;
    LPWSTR* rgArgvW = SplitCommandLineW(lpszCommandLine, &nArgs);
    if (rgArgvW == nullptr) {
        return nullptr;
    }
    if (nArgs <= 0) {
        free(rgArgvW);
        // No program to run.
        errno = ENOENT;
        return nullptr;
    }
    size_t cArgs = static_cast<size_t>(nArgs);
    char** rgArgv = static_cast<char**>(calloc(cArgs + 1, sizeof(char*)));
    if (rgArgv == nullptr) {
        free(rgArgvW);
        errno = ENOMEM;
        return nullptr;
    }
    for (size_t i = 0; i < cArgs; i++) {
        rgArgv[i] = WideToBytesEscaped(rgArgvW[i]);
        if (rgArgv[i] == nullptr) {
            FreeByteVector(rgArgv, i);
            free(rgArgvW);
            errno = ENOMEM;
            return nullptr;
        }
    }
    free(rgArgvW);
    *pcArgs = cArgs;
    return rgArgv;
}

// Runs lpszFile with rgArgv, searching lpszPath (a colon-separated list,
// an empty entry meaning the current directory) when the name has no
// slash, as the shell does. Returns only on failure, with the error number:
// EACCES if some match could not be run and none could, ENOENT if there was
// none. A file the kernel does not take as a program is not handed to a
// shell: that is ENOEXEC. Called between vfork and exec, so it only uses
// the stack and system calls.
int ExecSearchingPath(const char* lpszFile, char* const* rgArgv, const char* lpszPath) {
    if (lpszFile[0] == '\0') {
        return ENOENT;
    }
    if (strchr(lpszFile, '/') != nullptr) {
        execve(lpszFile, rgArgv, environ);
        return errno;
    }
    size_t cbFile = strlen(lpszFile);
    if (cbFile > NAME_MAX) {
        return ENAMETOOLONG;
    }
    char szCandidate[PATH_MAX];
    bool bSawDenied = false;
    int nLastError = ENOENT;
    const char* p = lpszPath;
    for (;;) {
        const char* pEnd = strchrnul(p, ':');
        size_t cbDir = static_cast<size_t>(pEnd - p);
        if (cbDir + 1 + cbFile + 1 > sizeof szCandidate) {
            nLastError = ENAMETOOLONG;
        } else {
            size_t cb = 0;
            if (cbDir > 0) {
                memcpy(szCandidate, p, cbDir);
                cb = cbDir;
                szCandidate[cb++] = '/';
            }
            memcpy(szCandidate + cb, lpszFile, cbFile + 1);
            execve(szCandidate, rgArgv, environ);
            switch (errno) {
            case EACCES:
                bSawDenied = true;
                break;
            // Not here: try the next entry.
            case ENOENT:
            case ENOTDIR:
            case ESTALE:
            case ENODEV:
            case ETIMEDOUT:
                break;
            default:
                return errno;
            }
        }
        if (*pEnd == '\0') {
            break;
        }
        p = pEnd + 1;
    }
    return bSawDenied ? EACCES : nLastError;
}

// Starts rgArgv[0] with descriptors 0-2 only. Returns 0 or the error number
// of a failed exec, so a failure is reported here rather than as a child
// that ends at once. vfork, because the child only marks descriptors and
// execs: posix_spawn would also reset every signal's disposition in it
// first, some 130 system calls per launch while the parent is suspended,
// for handlers this program never installs.
int SpawnChild(char** rgArgv, pid_t* pPid) {
    const char* lpszPath = getenv("PATH");
    if (lpszPath == nullptr) {
        lpszPath = "/bin:/usr/bin";
    }
    // The child writes the error of a failed exec here; a successful exec
    // closes the pipe with nothing written. A pipe rather than memory shared
    // through vfork, so the report holds wherever vfork is a plain fork.
    int rgfdReport[2];
    if (pipe2(rgfdReport, O_CLOEXEC) != 0) {
        return errno;
    }
    // The child runs on this stack until it execs or exits, and calls only
    // system calls and ExecSearchingPath, which touch nothing of the
    // parent's but their own frames: the analyzer's vfork rules are too
    // strict for that.
    pid_t pid = vfork(); // NOLINT(clang-analyzer-security.insecureAPI.vfork)
    if (pid == 0) {
        // No descriptor of ours may reach the program: all but 0-2 close
        // at the exec, the report pipe included, and without that no exec.
        int nError =
            close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0 // NOLINT(clang-analyzer-unix.Vfork)
                ? ExecSearchingPath(rgArgv[0], rgArgv, lpszPath)
                : errno;
        if (nError == 0) {
            nError = EINVAL;
        }
        ssize_t cbWritten = write(rgfdReport[1], &nError, sizeof nError);
        _exit(cbWritten == static_cast<ssize_t>(sizeof nError) ? 127 : 126);
    }
    int nForkError = errno;
    close(rgfdReport[1]);
    if (pid < 0) {
        close(rgfdReport[0]);
        return nForkError;
    }
    int nExecError = 0;
    ssize_t cbRead = 0;
    do {
        cbRead = read(rgfdReport[0], &nExecError, sizeof nExecError);
    } while (cbRead < 0 && errno == EINTR);
    close(rgfdReport[0]);
    if (cbRead != 0) {
        // The program never ran: reap the child that tried it.
        int nWaitStatus = 0;
        while (waitpid(pid, &nWaitStatus, 0) < 0 && errno == EINTR) {
        }
        // The child never reports 0; a short report is an I/O error.
        return cbRead == static_cast<ssize_t>(sizeof nExecError) ? nExecError : EIO;
    }
    *pPid = pid;
    return 0;
}

void RecordEnd(ChildRecord* pChild, int nWaitStatus) {
    pChild->bEnded = true;
    pChild->nWaitStatus = nWaitStatus;
}

} // namespace

DWORD GetCurrentProcessId(void) {
    return static_cast<DWORD>(getpid());
}

DWORD GetCurrentThreadId(void) {
    return static_cast<DWORD>(gettid());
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

    size_t cArgs = 0;
    char** rgArgv = CommandLineToBytes(lpCommandLine, &cArgs);
    if (rgArgv == nullptr) {
        SetLastError(static_cast<DWORD>(errno));
        return FALSE;
    }
    size_t iSlot = 0;
    if (!ReserveSlot(&iSlot)) {
        FreeByteVector(rgArgv, cArgs);
        // Every handle of the table is taken.
        SetLastError(EMFILE);
        return FALSE;
    }
    pid_t pid = 0;
    int nError = SpawnChild(rgArgv, &pid);
    FreeByteVector(rgArgv, cArgs);
    if (nError != 0) {
        ReleaseSlot(iSlot);
        SetLastError(static_cast<DWORD>(nError));
        return FALSE;
    }

    ChildRecord& child = g_rgChildren[iSlot];
    child.pid = pid;
    child.rgbHandleOpen[kProcessHandle] = true;
    child.rgbHandleOpen[kThreadHandle] = true;
    lpProcessInformation->hProcess = EncodeHandle(iSlot, kProcessHandle);
    lpProcessInformation->hThread = EncodeHandle(iSlot, kThreadHandle);
    lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
    // A process's first thread has the process's own id.
    lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    size_t iSlot = 0;
    HandleKind kind = kProcessHandle;
    if (!DecodeHandle(hHandle, &iSlot, &kind)) {
        SetLastError(EBADF);
        return WAIT_FAILED;
    }
    if (dwMilliseconds != INFINITE && dwMilliseconds != 0) {
        SetLastError(EINVAL);
        return WAIT_FAILED;
    }
    ChildRecord& child = g_rgChildren[iSlot];
    if (child.bEnded) {
        return WAIT_OBJECT_0;
    }
    int nOptions = dwMilliseconds == 0 ? WNOHANG : 0;
    for (;;) {
        int nWaitStatus = 0;
        pid_t pidEnded = waitpid(child.pid, &nWaitStatus, nOptions);
        if (pidEnded == child.pid) {
            RecordEnd(&child, nWaitStatus);
            return WAIT_OBJECT_0;
        }
        if (pidEnded == 0) {
            return WAIT_TIMEOUT;
        }
        int nError = errno;
        if (nError == EINTR) {
            continue;
        }
        if (nError == ECHILD) {
            // Reaped by the kernel (SIGCHLD ignored when it ended): it is gone
            // all the same, with no status to keep.
            RecordEnd(&child, 0);
            return WAIT_OBJECT_0;
        }
        SetLastError(static_cast<DWORD>(nError));
        return WAIT_FAILED;
    }
}

BOOL CloseHandle(HANDLE hObject) {
    size_t iSlot = 0;
    HandleKind kind = kProcessHandle;
    if (!DecodeHandle(hObject, &iSlot, &kind)) {
        SetLastError(EBADF);
        return FALSE;
    }
    // Only the layer's record goes; the child runs on untouched.
    ChildRecord& child = g_rgChildren[iSlot];
    child.rgbHandleOpen[kind] = false;
    if (!child.rgbHandleOpen[kProcessHandle] && !child.rgbHandleOpen[kThreadHandle]) {
        ReleaseSlot(iSlot);
    }
    return TRUE;
}
