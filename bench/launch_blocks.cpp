// The benchmark's timer: launches each of several commands in blocks of a
// fixed number of launches, the commands' order shuffled anew for every
// round of blocks, and prints the mean time of one launch in each block,
// in nanoseconds: one line per command, in the order given, its blocks in
// the order they ran. Every launch is vfork, execve and waitpid, with
// standard input and output /dev/null, standard error kept, and this
// program's environment; a launch that does not exit with status 0 stops
// the run. Built by bench/bench.py for the benchmark only.
//
// Run: launch_blocks ROUNDS LAUNCHES SEED -- COMMAND ARGS... [-- COMMAND ARGS...]...
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <vector>

extern char** environ;

namespace {

long long Now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool LaunchOnce(char** argv, int fdNull) {
    pid_t pid = vfork();
    if (pid == 0) {
        dup2(fdNull, STDIN_FILENO);
        dup2(fdNull, STDOUT_FILENO);
        execve(argv[0], argv, environ);
        _exit(127);
    }
    if (pid < 0) {
        perror("launch_blocks: vfork");
        return false;
    }
    int nStatus = 0;
    while (waitpid(pid, &nStatus, 0) < 0) {
        if (errno != EINTR) {
            perror("launch_blocks: waitpid");
            return false;
        }
    }
    if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
        fprintf(stderr, "launch_blocks: %s ended with wait status %#x\n", argv[0], nStatus);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6 || strcmp(argv[4], "--") != 0) {
        fputs("usage: launch_blocks ROUNDS LAUNCHES SEED -- COMMAND ARGS... [-- ...]\n", stderr);
        return 2;
    }
    int cRounds = atoi(argv[1]);
    int cLaunches = atoi(argv[2]);
    std::mt19937 random(static_cast<unsigned>(strtoul(argv[3], nullptr, 10)));
    std::vector<char**> rgCommands;
    for (int i = 4; i < argc; i++) {
        if (strcmp(argv[i], "--") == 0) {
            argv[i] = nullptr;
            if (i + 1 < argc) {
                rgCommands.push_back(argv + i + 1);
            }
        }
    }
    int fdNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fdNull < 0 || cRounds < 1 || cLaunches < 1 || rgCommands.empty()) {
        fputs("launch_blocks: nothing to run\n", stderr);
        return 2;
    }
    std::vector<std::vector<long long>> rgTimes(rgCommands.size());
    std::vector<size_t> rgOrder(rgCommands.size());
    for (size_t i = 0; i < rgOrder.size(); i++) {
        rgOrder[i] = i;
    }
    for (int iRound = 0; iRound < cRounds; iRound++) {
        std::shuffle(rgOrder.begin(), rgOrder.end(), random);
        for (size_t iCommand : rgOrder) {
            long long tStart = Now();
            for (int i = 0; i < cLaunches; i++) {
                if (!LaunchOnce(rgCommands[iCommand], fdNull)) {
                    return 1;
                }
            }
            rgTimes[iCommand].push_back((Now() - tStart) / cLaunches);
        }
    }
    for (const std::vector<long long>& times : rgTimes) {
        for (size_t i = 0; i < times.size(); i++) {
            printf(i == 0 ? "%lld" : " %lld", times[i]);
        }
        putchar('\n');
    }
    return 0;
}
