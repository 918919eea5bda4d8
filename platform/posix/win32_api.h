// Win32-shaped declarations, implemented in this folder over POSIX.1-2008
// and the few calls of its host (host.h: platform/linux/ on Linux,
// platform/portable/ elsewhere): the operations, records and constants that
// the launcher, its error report, this layer and their tests use, and
// nothing else. Each operation documents its POSIX meaning and names the
// file that implements it. Inside the layer a failure is an errno value;
// these operations turn it into the last-error code.
#ifndef LAUNCHER_PLATFORM_POSIX_WIN32_API_H
#define LAUNCHER_PLATFORM_POSIX_WIN32_API_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

typedef int BOOL;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef LONG HRESULT;
typedef size_t SIZE_T;
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
typedef void* HLOCAL;
typedef void* HWND;

#define TRUE 1
#define FALSE 0

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_FAILED 0xFFFFFFFFu

#define LMEM_FIXED 0x0000u
#define LMEM_ZEROINIT 0x0040u

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u

#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))

#define MB_OK 0x00000000u
#define IDOK 1

#define S_OK ((HRESULT)0)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define ERROR_INSUFFICIENT_BUFFER 122
#define HRESULT_FROM_WIN32(x)                                                                      \
    ((HRESULT)(x) <= 0 ? (HRESULT)(x) : (HRESULT)(((DWORD)(x)&0x0000FFFFu) | 0x80070000u))

// Only ever passed as null, so its fields are not declared.
typedef struct _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Only cb is read: the layer starts every child with the launcher's own
// standard handles and no window settings. The other fields stand for the
// rest of the Windows record, so that the driver's tests see it zero-filled.
typedef struct _STARTUPINFOW {
    DWORD cb;
    DWORD dwFlags;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// The calling thread's last-error code: the POSIX error number of the last
// failed call of this layer. Successful calls leave it alone. Both are
// implemented in last_error.cpp.
DWORD GetLastError(void);
void SetLastError(DWORD dwErrCode);

// getpid(), and the host's number of the calling thread (the kernel's
// thread id on Linux, getpid() on the portable host). Both are implemented
// in process.cpp.
DWORD GetCurrentProcessId(void);
DWORD GetCurrentThreadId(void);

// Splits lpCommandLine by the Windows start-up quoting rules, looks the first
// token up on PATH when it has no slash, and starts it with vfork where the
// host has one that shares this memory (Linux), fork otherwise, and execve.
// The child inherits the environment, the working directory and descriptors
// 0-2 only. lpApplicationName, the security attributes, lpEnvironment and
// lpCurrentDirectory must be null, bInheritHandles false and
// dwCreationFlags 0; anything else fails with EINVAL. A failed exec is
// reported here: zero with its errno as the last-error code. The layer holds
// one child at a time: a start while the handles of the last one are still
// open fails with EMFILE. Implemented in process.cpp, over spawn.cpp.
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                    LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation);

// Waits for the child behind a process or thread handle of this layer.
// dwMilliseconds must be INFINITE (any other time-out fails with EINVAL); the
// result is WAIT_OBJECT_0 once the child has ended, and WAIT_FAILED with a
// last-error code otherwise (EBADF for a handle that is not open).
// Implemented in process.cpp.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// Releases a handle of this layer: zero with EBADF for a handle that is not
// open, such as a closed one or one of an earlier child. Closing does not
// affect the child. Implemented in process.cpp.
BOOL CloseHandle(HANDLE hObject);

// The system's text (the host's strerror_r, in the user's locale) for an
// errno value, in a LocalAlloc block: FORMAT_MESSAGE_FROM_SYSTEM and
// FORMAT_MESSAGE_ALLOCATE_BUFFER are both required (any other form fails
// with EINVAL), and lpBuffer is really an LPWSTR* that receives the block.
// Returns the text's length, or zero with a last-error code when there is
// no text. Implemented in message_text.cpp.
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, va_list* Arguments);

// Local memory: fixed blocks only (LMEM_FIXED, optionally LMEM_ZEROINIT).
// LocalSize gives the size asked for, and zero with EBADF for a null hMem;
// LocalFree gives null, also for a null hMem. Any other hMem must be a
// block LocalAlloc gave. The three are implemented in local_memory.cpp.
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
SIZE_T LocalSize(HLOCAL hMem);
HLOCAL LocalFree(HLOCAL hMem);

// Length in wide characters; 0 for a null pointer. Implemented in
// string_length.cpp.
int lstrlenW(LPCWSTR lpString);

// The console's modal box. With a controlling terminal the box is drawn on
// that terminal, wrapped to its width, and the call returns IDOK once a read
// of it gives a line feed or a carriage return (Enter, in the terminal's
// usual modes), or the terminal hangs up. Its modes stay as they are: after
// stty -icrnl a canonical read ends only at a line feed, so there only
// Ctrl-J dismisses the box. Without a terminal, or when the terminal cannot
// be written, nobody could dismiss it, so the caption and the text go to
// standard error as one line and the call returns IDOK at once. With no
// memory to compose the box, its caption and text are still written
// plainly. Implemented in message_box.cpp, over message_box_layout.cpp and
// wide_writer.cpp.
int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

// The Windows runtime's bounded wide formatting, for the conversions the
// launcher's texts use: "%s" and "%ls" take a wide string, "%d", "%u" and
// "%X" a 32-bit number, with an optional precision (".8"). It writes at
// most count characters; when the text fits it returns the number written
// and adds a terminator only if room remains; when the text is longer it
// writes the first count characters, no terminator, and returns -1. Any
// other conversion is refused: -1. Implemented in wide_format.cpp.
int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list argptr);

// The length of the text _vsnwprintf would make in full, terminator not
// counted, or -1 for a refused format. Implemented in wide_format.cpp.
int _vscwprintf(const wchar_t* format, va_list argptr);

// The C runtime's wide output to standard output, written by this layer in
// place of the C library's: each call's text is formatted whole, encoded as
// the bytes it came from (escaped bytes) or in the user's character set,
// and handed to write() at once, in one call (wide_writer.h says when it
// takes more). Returns the characters written, or -1 with errno set when
// the format is refused or the write fails. Implemented in
// console_output.cpp.
// int wprintf(const wchar_t* format, ...);  (declared by <wchar.h>)

#endif
