// The floor a build of the launcher is measured against: the least a
// program can do that narrates a launch as the launcher does, the same
// eleven lines each in one write(), around vfork, execve and waitpid. It
// takes the child's program and arguments as they are (no command line to
// split, no PATH search) and links the way the build under test links
// (bench/CMakeLists.txt). Its texts are the tests' list of the launcher's
// (tests/support/narration.txt). Built for the benchmark only.
#include "narration_texts.h"

#include <errno.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One line, in one write: lpszFormat, one of the launcher's texts, with
// uNumber in place of its "%u" (in decimal) or "%.8X" (in at least eight
// upper-case hexadecimal digits).
void WriteLine(const char* lpszFormat, unsigned long uNumber) {
    char szLine[128];
    size_t cch = 0;
    for (const char* p = lpszFormat; *p != '\0' && cch < sizeof szLine - 24; p++) {
        bool bDecimal = strncmp(p, "%u", 2) == 0;
        bool bHex = strncmp(p, "%.8X", 4) == 0;
        if (!bDecimal && !bHex) {
            szLine[cch++] = *p;
            continue;
        }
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
        p += bHex ? 3 : 1;
    }
    while (write(STDOUT_FILENO, szLine, cch) < 0 && errno == EINTR) {
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    unsigned long uSelf = static_cast<unsigned long>(getpid());
    WriteLine(NARRATION_PARENT_PROCESS_ID, uSelf);
    WriteLine(NARRATION_PARENT_THREAD_ID, uSelf);
    WriteLine(NARRATION_STARTING, 0);
    // The least a start can be, as the launcher's Linux host does it.
    pid_t pid = vfork(); // NOLINT(clang-analyzer-security.insecureAPI.vfork)
    if (pid == 0) {
        execve(argv[1], argv + 1, environ);
        _exit(127);
    }
    if (pid < 0) {
        return 1;
    }
    WriteLine(NARRATION_CREATED, 0);
    WriteLine(NARRATION_CHILD_PROCESS_ID, static_cast<unsigned long>(pid));
    WriteLine(NARRATION_CHILD_THREAD_ID, static_cast<unsigned long>(pid));
    WriteLine(NARRATION_WAITING, 0);
    int nStatus = 0;
    while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    WriteLine(NARRATION_WAIT_RESULT, 0);
    WriteLine(NARRATION_CLOSING, 0);
    WriteLine(NARRATION_PROCESS_CLOSED, 0);
    WriteLine(NARRATION_THREAD_CLOSED, 0);
    return 0;
}
