// The layer's wprintf against real descriptors on standard output: one
// write per call, whatever the text's length (a packet socket shows each
// write as one message); partial writes, EINTR and EAGAIN carried on (a
// real pipe, drained by a second thread only once the writer is blocked);
// failures that end the write and nothing else; the bytes that go out; and
// what is written when memory for a long text runs out (malloc wrapped).
#include "narration_texts.h"
#include "platform/platform.h"
#include "platform/posix/console_output.h"
#include "platform/posix/text_conversion.h"
#include "platform/posix/wide_writer.h"
#include "support/check.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

// Counts down the successful allocations left; at zero, malloc fails.
// Negative: no failure.
static int g_nAllocationsLeft = -1;

extern "C" void* __real_malloc(size_t cb); // NOLINT(bugprone-reserved-identifier)

// The linker routes this test's and the layer's malloc calls here.
extern "C" void* __wrap_malloc(size_t cb) { // NOLINT(bugprone-reserved-identifier)
    if (g_nAllocationsLeft == 0) {
        return nullptr;
    }
    if (g_nAllocationsLeft > 0) {
        g_nAllocationsLeft--;
    }
    return __real_malloc(cb);
}

namespace {

// Runs pfnPrint with standard output on fdOut, then puts it back; returns
// wprintf's result and its errno.
struct PRINT_RESULT {
    int nResult;
    int nErrno;
};

PRINT_RESULT PrintOn(int fdOut, int (*pfnPrint)(void)) {
    int fdSaved = dup(STDOUT_FILENO);
    if (fdOut >= 0) {
        dup2(fdOut, STDOUT_FILENO);
    } else {
        close(STDOUT_FILENO);
    }
    errno = 0;
    PRINT_RESULT result;
    result.nResult = pfnPrint();
    result.nErrno = errno;
    dup2(fdSaved, STDOUT_FILENO);
    close(fdSaved);
    return result;
}

// Every message waiting on a packet socket: one per write.
std::vector<std::string> Messages(int fdSocket) {
    std::vector<std::string> messages;
    static char s_aBuffer[1 << 20];
    for (;;) {
        ssize_t cb = recv(fdSocket, s_aBuffer, sizeof s_aBuffer, MSG_DONTWAIT);
        if (cb < 0) {
            break;
        }
        messages.emplace_back(s_aBuffer, static_cast<size_t>(cb));
    }
    return messages;
}

std::wstring g_strArg;

// The launcher's usage line, as the tests' list of its texts has it.
int PrintUsage() {
    return wprintf(L"" NARRATION_USAGE_LINE, g_strArg.c_str());
}

std::string Usage(const std::string& strName) {
    std::string str = NARRATION_USAGE_LINE;
    return str.replace(str.find("%ls"), 3, strName);
}

// The usage line's characters besides the name.
const size_t kUsageFixed = Usage("").size();

// The writes an ASCII text of cbText bytes takes from the writer's own
// buffer, which it writes out once one more unit at its longest might not
// fit.
size_t PiecesOfStackBuffer(size_t cbText) {
    size_t cbPiece = kWriterStackBytes - kMaxBytesPerChar + 1;
    return (cbText + cbPiece - 1) / cbPiece;
}

const size_t kLongName = 5000;

struct LENGTH_CASE {
    const char* lpszName;
    size_t cchName;
    int nAllocationsLeft; // -1: memory enough
    bool bCut;            // the text's start and its line break only
    size_t cWrites;
};

// Texts on both sides of the formatter's stack buffer, and the two heap
// blocks a long text takes (its characters, its bytes), each refused.
const LENGTH_CASE kLengthCases[] = {
    {"short line", 10, -1, false, 1},
    {"just fits on the stack", kPrintStackChars - kUsageFixed, -1, false, 1},
    {"one character more", kPrintStackChars - kUsageFixed + 1, -1, false, 1},
    // The writer's own buffer keeps room for one unit at its longest: a
    // text of ASCII that fits it with that room, and those longer than
    // that, up to its size, which take a block of their own.
    {"just fits the writer's buffer", kWriterStackBytes - kMaxBytesPerChar - kUsageFixed, -1, false,
     1},
    {"a byte more than fits it", kWriterStackBytes - kMaxBytesPerChar + 1 - kUsageFixed, -1, false,
     1},
    {"as long as the writer's buffer", kWriterStackBytes - kUsageFixed, -1, false, 1},
    {"long program name", kLongName, -1, false, 1},
    {"no memory for the text: its start and the line break", kLongName, 0, true, 1},
    {"no memory for its bytes: whole, in pieces", kLongName, 1, false,
     PiecesOfStackBuffer(kUsageFixed + kLongName)},
};

void TestOneWritePerCall() {
    for (const LENGTH_CASE& c : kLengthCases) {
        int aSockets[2];
        CHECK_CASE(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, aSockets) == 0, c.lpszName);
        int cbBuffer = 1 << 20;
        setsockopt(aSockets[1], SOL_SOCKET, SO_SNDBUF, &cbBuffer, sizeof cbBuffer);
        setsockopt(aSockets[0], SOL_SOCKET, SO_RCVBUF, &cbBuffer, sizeof cbBuffer);
        std::string strName(c.cchName, 'n');
        g_strArg.assign(c.cchName, L'n');
        g_nAllocationsLeft = c.nAllocationsLeft;
        PRINT_RESULT result = PrintOn(aSockets[1], PrintUsage);
        g_nAllocationsLeft = -1;
        std::vector<std::string> messages = Messages(aSockets[0]);
        std::string strAll;
        for (const std::string& str : messages) {
            strAll += str;
        }
        std::string strExpected = Usage(strName);
        if (c.bCut) {
            strExpected = strExpected.substr(0, kPrintStackChars - 1) + "\n";
        }
        CHECK_CASE(strAll == strExpected, c.lpszName);
        CHECK_CASE(messages.size() == c.cWrites, c.lpszName);
        CHECK_CASE(result.nResult == static_cast<int>(strExpected.size()), c.lpszName);
        close(aSockets[0]);
        close(aSockets[1]);
    }
}

// The fields of the line /proc shows for a thread: the number of the
// system call it is blocked in, then its arguments; none while it runs.
std::vector<unsigned long> SyscallLineOf(pid_t tid) {
    char szPath[64];
    snprintf(szPath, sizeof szPath, "/proc/self/task/%d/syscall", static_cast<int>(tid));
    std::vector<unsigned long> fields;
    int fd = open(szPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fields;
    }
    char szText[256] = {0};
    ssize_t cb = read(fd, szText, sizeof szText - 1);
    close(fd);
    // The number in decimal, the arguments in hexadecimal ("0x..."); a
    // running thread shows "running".
    const char* p = szText;
    while (cb > 0) {
        char* pEnd = nullptr;
        unsigned long uField = strtoul(p, &pEnd, fields.empty() ? 10 : 16);
        if (pEnd == p) {
            break;
        }
        fields.push_back(uField);
        p = pEnd;
    }
    return fields;
}

long SyscallOf(pid_t tid) {
    std::vector<unsigned long> fields = SyscallLineOf(tid);
    return fields.empty() ? -1 : static_cast<long>(fields[0]);
}

// The numbers /proc shows for a thread blocked in the C library's write and
// poll: the processor's own, or under an emulator of user space the
// host's, whose calls it makes in the guest's place. Each is learnt from a
// thread blocked in that call with an argument no other call takes: a
// write of kMarkBytes, a poll of kMarkPollFds descriptors.
const size_t kMarkBytes = 12345;
const nfds_t kMarkPollFds = 7;

struct CALIBRATION {
    int fd;
    bool fPoll;
    pid_t tid;
    std::atomic<bool> fTidKnown;
};

void* BlockForCalibration(void* pContext) {
    CALIBRATION* pCalibration = static_cast<CALIBRATION*>(pContext);
    pCalibration->tid = static_cast<pid_t>(syscall(SYS_gettid));
    pCalibration->fTidKnown = true;
    if (pCalibration->fPoll) {
        struct pollfd rgpfd[kMarkPollFds];
        for (struct pollfd& pfd : rgpfd) {
            pfd.fd = pCalibration->fd;
            pfd.events = POLLIN;
            pfd.revents = 0;
        }
        poll(rgpfd, kMarkPollFds, -1);
    } else {
        static const char s_aMark[kMarkBytes] = {0};
        ssize_t cb = write(pCalibration->fd, s_aMark, sizeof s_aMark);
        (void)cb;
    }
    return nullptr;
}

size_t FillPipe(int fdWrite);

// The number shown for a thread blocked in poll (fPoll) or write; -1 where
// /proc shows none.
long ShownSyscall(bool fPoll) {
    int aPipe[2];
    if (pipe2(aPipe, O_CLOEXEC) != 0) {
        return -1;
    }
    size_t cbFilled = fPoll ? 0 : FillPipe(aPipe[1]);
    CALIBRATION calibration;
    calibration.fd = fPoll ? aPipe[0] : aPipe[1];
    calibration.fPoll = fPoll;
    calibration.tid = 0;
    calibration.fTidKnown = false;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, BlockForCalibration, &calibration) != 0) {
        close(aPipe[0]);
        close(aPipe[1]);
        return -1;
    }
    while (!calibration.fTidKnown) {
        sched_yield();
    }
    long nShown = -1;
    // The mark is the third field of a write (its length) and the second
    // of a poll (its count), after the number.
    size_t iMark = fPoll ? 2 : 3;
    unsigned long uMark = fPoll ? kMarkPollFds : kMarkBytes;
    time_t tEnd = time(nullptr) + 30;
    while (nShown < 0 && time(nullptr) < tEnd) {
        std::vector<unsigned long> fields = SyscallLineOf(calibration.tid);
        if (fields.size() > iMark && fields[iMark] == uMark) {
            nShown = static_cast<long>(fields[0]);
        } else {
            sched_yield();
        }
    }
    // Let it go: a byte to read, or room for the write.
    if (fPoll) {
        CHECK(write(aPipe[1], "x", 1) == 1);
    } else {
        static char s_aBuffer[65536];
        size_t cbLeft = cbFilled + kMarkBytes;
        while (cbLeft > 0) {
            ssize_t cb = read(aPipe[0], s_aBuffer, sizeof s_aBuffer);
            if (cb <= 0) {
                break;
            }
            cbLeft -= static_cast<size_t>(cb) < cbLeft ? static_cast<size_t>(cb) : cbLeft;
        }
    }
    pthread_join(thread, nullptr);
    close(aPipe[0]);
    close(aPipe[1]);
    return nShown;
}

struct DRAINER {
    int fdRead;
    pid_t tidWriter;
    long nSyscall;   // the writer must be blocked in this first
    bool fInterrupt; // then gets SIGUSR1
    pthread_t threadWriter;
    size_t cbExpected;
    std::string strRead;
};

void* Drain(void* pContext) {
    DRAINER* pDrainer = static_cast<DRAINER*>(pContext);
    for (;;) {
        if (SyscallOf(pDrainer->tidWriter) == pDrainer->nSyscall) {
            break;
        }
        sched_yield();
    }
    if (pDrainer->fInterrupt) {
        pthread_kill(pDrainer->threadWriter, SIGUSR1);
    }
    char aBuffer[65536];
    while (pDrainer->strRead.size() < pDrainer->cbExpected) {
        ssize_t cb = read(pDrainer->fdRead, aBuffer, sizeof aBuffer);
        if (cb <= 0) {
            break;
        }
        pDrainer->strRead.append(aBuffer, static_cast<size_t>(cb));
    }
    return nullptr;
}

void OnSignal(int nSignal) {
    (void)nSignal;
}

// Fills a pipe so that the next write cannot go on.
size_t FillPipe(int fdWrite) {
    int fdFiller = open(("/proc/self/fd/" + std::to_string(fdWrite)).c_str(),
                        O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    static const char s_aChunk[4096] = {0};
    size_t cbFilled = 0;
    for (;;) {
        ssize_t cb = write(fdFiller, s_aChunk, sizeof s_aChunk);
        if (cb <= 0) {
            break;
        }
        cbFilled += static_cast<size_t>(cb);
    }
    close(fdFiller);
    return cbFilled;
}

struct BLOCKED_CASE {
    const char* lpszName;
    bool fNonBlocking; // else a blocking write interrupted by a signal
    size_t cchName;
};

// A full pipe, so the writer must wait: on a non-blocking descriptor in
// poll (EAGAIN), on a blocking one in write, interrupted by a signal
// without SA_RESTART (EINTR or a partial write). Texts shorter and far
// longer than the pipe holds.
const BLOCKED_CASE kBlockedCases[] = {
    {"EAGAIN, short line", true, 10},
    {"EAGAIN, text longer than the pipe", true, 300000},
    {"EINTR, short line", false, 10},
    {"EINTR, text longer than the pipe", false, 300000},
};

void TestBlockedWriter() {
    long nPoll = ShownSyscall(true);
    long nWrite = ShownSyscall(false);
    if (nPoll < 0 || nWrite < 0) {
        SkipCheck(nullptr, "/proc shows no system call of a blocked thread here");
        return;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr);
    for (const BLOCKED_CASE& c : kBlockedCases) {
        int aPipe[2];
        CHECK_CASE(pipe2(aPipe, O_CLOEXEC) == 0, c.lpszName);
        size_t cbFilled = FillPipe(aPipe[1]);
        if (c.fNonBlocking) {
            fcntl(aPipe[1], F_SETFL, fcntl(aPipe[1], F_GETFL) | O_NONBLOCK);
        }
        std::string strName(c.cchName, 'n');
        g_strArg.assign(c.cchName, L'n');
        DRAINER drainer;
        drainer.fdRead = aPipe[0];
        drainer.tidWriter = static_cast<pid_t>(syscall(SYS_gettid));
        drainer.nSyscall = c.fNonBlocking ? nPoll : nWrite;
        drainer.fInterrupt = !c.fNonBlocking;
        drainer.threadWriter = pthread_self();
        drainer.cbExpected = cbFilled + Usage(strName).size();
        pthread_t thread;
        pthread_create(&thread, nullptr, Drain, &drainer);
        PRINT_RESULT result = PrintOn(aPipe[1], PrintUsage);
        close(aPipe[1]);
        pthread_join(thread, nullptr);
        close(aPipe[0]);
        CHECK_CASE(result.nResult == static_cast<int>(kUsageFixed + c.cchName), c.lpszName);
        CHECK_CASE(drainer.strRead.size() == drainer.cbExpected, c.lpszName);
        CHECK_CASE(drainer.strRead.substr(cbFilled) == Usage(strName), c.lpszName);
    }
    signal(SIGUSR1, SIG_DFL);
}

struct FAILURE_CASE {
    const char* lpszName;
    int nErrno;
};

// Writes that fail for good: -1 with the write's errno, and the caller
// goes on.
const FAILURE_CASE kFailureCases[] = {
    {"standard output closed", EBADF},
    {"no reader, SIGPIPE ignored", EPIPE},
    {"device full", ENOSPC},
};

void TestFailures() {
    signal(SIGPIPE, SIG_IGN);
    for (const FAILURE_CASE& c : kFailureCases) {
        int fdOut = -1;
        int aPipe[2] = {-1, -1};
        if (c.nErrno == EPIPE) {
            CHECK_CASE(pipe2(aPipe, O_CLOEXEC) == 0, c.lpszName);
            close(aPipe[0]);
            fdOut = aPipe[1];
        } else if (c.nErrno == ENOSPC) {
            fdOut = open("/dev/full", O_WRONLY | O_CLOEXEC);
        }
        g_strArg = L"launcher";
        PRINT_RESULT result = PrintOn(fdOut, PrintUsage);
        CHECK_CASE(result.nResult == -1, c.lpszName);
        CHECK_CASE(result.nErrno == c.nErrno, c.lpszName);
        if (fdOut >= 0) {
            close(fdOut);
        }
    }
    signal(SIGPIPE, SIG_DFL);
}

struct BYTES_CASE {
    const char* lpszName;
    const char* lpszLocale;
    const wchar_t* lpszText;
    const char* lpszBytes;
};

// Escaped bytes go out as the bytes they came from in every locale; other
// characters in the locale's character set, '?' where it has none.
const BYTES_CASE kBytesCases[] = {
    {"ASCII in C", "C", L"plain", "plain"},
    {"escaped UTF-8 bytes in C", "C", L"l\xDCC3\xDCA4unch", "l\xC3\xA4unch"},
    {"lone escaped byte in C", "C", L"x\xDCFFy", "x\xFFy"},
    {"lone escaped byte in UTF-8", "C.UTF-8", L"x\xDCFFy", "x\xFFy"},
    {"decoded character in UTF-8", "C.UTF-8", L"l\x00E4unch", "l\xC3\xA4unch"},
    {"character C cannot show", "C", L"l\x00E4unch", "l?unch"},
    {"lone surrogate in UTF-8", "C.UTF-8", L"a\xD800z", "a?z"},
};

int PrintArg() {
    return wprintf(L"%s", g_strArg.c_str());
}

void TestBytes() {
    // The layer's own locale choice is made once; each case then sets its
    // own.
    UseUserLocale();
    for (const BYTES_CASE& c : kBytesCases) {
        if (setlocale(LC_CTYPE, c.lpszLocale) == nullptr) {
            SkipCheck(c.lpszName, (std::string("no locale ") + c.lpszLocale).c_str());
            continue;
        }
        int aSockets[2];
        CHECK_CASE(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, aSockets) == 0, c.lpszName);
        g_strArg = c.lpszText;
        PrintOn(aSockets[1], PrintArg);
        std::vector<std::string> messages = Messages(aSockets[0]);
        CHECK_CASE(messages.size() == 1, c.lpszName);
        CHECK_CASE(!messages.empty() && messages[0] == c.lpszBytes, c.lpszName);
        close(aSockets[0]);
        close(aSockets[1]);
    }
    setlocale(LC_CTYPE, "C");
}

int PrintRefused() {
    return wprintf(L"Parent process ID: %lu\n", 1UL);
}

// A format the formatter refuses prints nothing at all.
void TestRefusedFormat() {
    int aSockets[2];
    CHECK(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, aSockets) == 0);
    PRINT_RESULT result = PrintOn(aSockets[1], PrintRefused);
    CHECK(result.nResult == -1 && result.nErrno == EINVAL);
    CHECK(Messages(aSockets[0]).empty());
    close(aSockets[0]);
    close(aSockets[1]);
}

const TestCase kTests[] = {
    {"one write per call", TestOneWritePerCall},
    {"blocked writer carries on", TestBlockedWriter},
    {"failed writes", TestFailures},
    {"bytes out", TestBytes},
    {"refused format", TestRefusedFormat},
};

} // namespace

int main() {
    return RunTestCases(kTests, static_cast<int>(sizeof kTests / sizeof kTests[0]));
}
