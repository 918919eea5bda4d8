// A helper of the reliability tests.
//   probe fds-to PATH    works with its standard output closed or full: writes
//                        the descriptors it was started with, one line
//                        " 0 1 2", to the file PATH
//   probe poll-syscalls  prints this architecture's numbers for the system
//                        calls that poll() can be in (poll, where there is
//                        one, and ppoll), one a line, as /proc/PID/syscall
//                        shows them
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int PrintPollSyscalls() {
#ifdef SYS_poll
    printf("%ld\n", static_cast<long>(SYS_poll));
#endif
    printf("%ld\n", static_cast<long>(SYS_ppoll));
    return fflush(stdout) == 0 ? 0 : 103;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "poll-syscalls") == 0) {
        return PrintPollSyscalls();
    }
    if (argc != 3 || strcmp(argv[1], "fds-to") != 0) {
        return 100;
    }
    // Listed before anything of the probe's own is opened, apart from the
    // listing's directory.
    DIR* pDir = opendir("/proc/self/fd");
    if (pDir == nullptr) {
        return 101;
    }
    // Written with the C library alone, which is all the static build
    // has; far more than the tests' descriptors fit.
    static char szList[65536];
    size_t cchList = 0;
    for (struct dirent* pEntry = readdir(pDir); pEntry != nullptr; pEntry = readdir(pDir)) {
        if (pEntry->d_name[0] != '.' && strtol(pEntry->d_name, nullptr, 10) != dirfd(pDir)) {
            int cch = snprintf(szList + cchList, sizeof szList - cchList, " %s", pEntry->d_name);
            if (cch < 0 || static_cast<size_t>(cch) >= sizeof szList - cchList) {
                return 104;
            }
            cchList += static_cast<size_t>(cch);
        }
    }
    closedir(pDir);
    if (cchList + 1 >= sizeof szList) {
        return 104;
    }
    szList[cchList++] = '\n';
    int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return 102;
    }
    bool bWritten = write(fd, szList, cchList) == static_cast<ssize_t>(cchList);
    close(fd);
    return bWritten ? 0 : 103;
}
