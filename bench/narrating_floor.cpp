// The floor a build of the launcher is measured against: the least a
// program can do that narrates a launch as the launcher does, the same
// eleven lines each in one write(), around vfork, execve and waitpid. It
// takes the child's program and arguments as they are (no command line to
// split, no PATH search) and links the way the build under test links
// (bench/CMakeLists.txt). Built for the benchmark only.
#include <errno.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One line, in one write: lpszText, then the number in decimal (or in
// eight upper-case hexadecimal digits) if bNumber, then lpszTail.
void WriteLine(const char* lpszText, bool bNumber, unsigned long uNumber, bool bHex,
               const char* lpszTail) {
    char szLine[128];
    size_t cch = strlen(lpszText);
    memcpy(szLine, lpszText, cch);
    if (bNumber) {
        char szDigits[24];
        size_t cDigits = 0;
        unsigned long uBase = bHex ? 16 : 10;
        do {
            szDigits[cDigits++] = "0123456789ABCDEF"[uNumber % uBase];
            uNumber /= uBase;
        } while (uNumber != 0 || (bHex && cDigits < 8));
        while (cDigits > 0) {
            szLine[cch++] = szDigits[--cDigits];
        }
    }
    size_t cchTail = strlen(lpszTail);
    memcpy(szLine + cch, lpszTail, cchTail);
    cch += cchTail;
    while (write(STDOUT_FILENO, szLine, cch) < 0 && errno == EINTR) {
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    unsigned long uSelf = static_cast<unsigned long>(getpid());
    WriteLine("Parent process ID: ", true, uSelf, false, "\n");
    WriteLine("Parent thread ID: ", true, uSelf, false, "\n");
    WriteLine("Starting child process...\n", false, 0, false, "");
    // The least a start can be, as the launcher's Linux host does it.
    pid_t pid = vfork(); // NOLINT(clang-analyzer-security.insecureAPI.vfork)
    if (pid == 0) {
        execve(argv[1], argv + 1, environ);
        _exit(127);
    }
    if (pid < 0) {
        return 1;
    }
    WriteLine("CreateProcess() - child process was created successfully!\n", false, 0, false, "");
    WriteLine("Child process ID: ", true, static_cast<unsigned long>(pid), false, "\n");
    WriteLine("Child thread ID: ", true, static_cast<unsigned long>(pid), false, "\n");
    WriteLine("Waiting the child process exits...\n", false, 0, false, "");
    int nStatus = 0;
    while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    WriteLine("The WaitForSingleObject() return value is 0X", true, 0, true, "\n");
    WriteLine("Closing the process and thread handles...\n", false, 0, false, "");
    WriteLine("pi.hProcess handle was closed...\n", false, 0, false, "");
    WriteLine("pi.hThread handle was closed...\n", false, 0, false, "");
    return 0;
}
