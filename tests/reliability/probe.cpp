// A child for the reliability tests that works with its standard output
// closed or full: "probe fds-to PATH" writes the descriptors it was started
// with, one line " 0 1 2", to the file PATH.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
    if (argc != 3 || strcmp(argv[1], "fds-to") != 0) {
        return 100;
    }
    // Listed before anything of the probe's own is opened, apart from the
    // listing's directory.
    DIR* pDir = opendir("/proc/self/fd");
    if (pDir == nullptr) {
        return 101;
    }
    std::string strList;
    for (struct dirent* pEntry = readdir(pDir); pEntry != nullptr; pEntry = readdir(pDir)) {
        if (pEntry->d_name[0] != '.' && strtol(pEntry->d_name, nullptr, 10) != dirfd(pDir)) {
            strList += ' ';
            strList += pEntry->d_name;
        }
    }
    closedir(pDir);
    strList += '\n';
    int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return 102;
    }
    bool fWritten =
        write(fd, strList.data(), strList.size()) == static_cast<ssize_t>(strList.size());
    close(fd);
    return fWritten ? 0 : 103;
}
