// The writer of wide text on real descriptors: the bytes that arrive in
// each locale, a text longer than its buffer, a descriptor some child made
// non-blocking, and descriptors that cannot be written. (console_output_test
// counts the writes of the narration's texts.)
#include "platform/posix/wide_writer.h"
#include "support/check.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Everything the file at fd holds, from its start.
std::string ReadBack(int fd) {
    std::string sBytes;
    char aChunk[4096];
    lseek(fd, 0, SEEK_SET);
    for (;;) {
        ssize_t cb = read(fd, aChunk, sizeof aChunk);
        if (cb <= 0) {
            return sBytes;
        }
        sBytes.append(aChunk, static_cast<size_t>(cb));
    }
}

int TemporaryFile() {
    char szPath[] = "/tmp/wide-writer-XXXXXX";
    int fd = mkstemp(szPath);
    if (fd >= 0) {
        unlink(szPath);
    }
    return fd;
}

struct BytesCase {
    const char* lpszName;
    const char* lpszLocale;
    const wchar_t* lpszText;
    const char* lpszExpected;
};

const BytesCase kBytesCases[] = {
    {"UTF-8 text", "C.UTF-8", L"caf\x00E9 \x65E5\x672C", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
    {"escaped bytes, UTF-8", "C.UTF-8", L"a\xDCFF\xDC80z", "a\xFF\x80z"},
    {"escaped bytes, C locale", "C", L"a\xDCE9z", "a\xE9z"},
    {"missing from the character set", "C", L"caf\x00E9", "caf?"},
    {"line breaks and controls as they are", "C", L"a\tb\r\n", "a\tb\r\n"},
};

void TestBytes() {
    for (const BytesCase& c : kBytesCases) {
        if (setlocale(LC_CTYPE, c.lpszLocale) == nullptr) {
            SkipCheck(c.lpszName, (std::string("no locale ") + c.lpszLocale).c_str());
            continue;
        }
        int fd = TemporaryFile();
        CHECK_CASE(fd >= 0, c.lpszName);
        WIDE_WRITER writer;
        WideWriterStart(&writer, fd);
        WideWriterPut(&writer, c.lpszText, wcslen(c.lpszText));
        CHECK_CASE(WideWriterFinish(&writer) == 0, c.lpszName);
        CHECK_CASE(ReadBack(fd) == c.lpszExpected, c.lpszName);
        close(fd);
    }
}

// Far more than the buffer holds, three bytes a character, put in pieces
// that end in the middle of a buffer: every byte arrives, in order.
void TestLongText() {
    setlocale(LC_CTYPE, "C.UTF-8");
    int fd = TemporaryFile();
    CHECK(fd >= 0);
    std::wstring sText;
    std::string sExpected;
    for (int i = 0; i < 5000; i++) {
        sText += static_cast<wchar_t>(0x4E00 + i % 100);
        sText += L'x';
        wchar_t wc = static_cast<wchar_t>(0x4E00 + i % 100);
        sExpected += static_cast<char>(0xE0 | (wc >> 12));
        sExpected += static_cast<char>(0x80 | ((wc >> 6) & 0x3F));
        sExpected += static_cast<char>(0x80 | (wc & 0x3F));
        sExpected += 'x';
    }
    WIDE_WRITER writer;
    WideWriterStart(&writer, fd);
    for (size_t i = 0; i < sText.size(); i += 777) {
        size_t cch = sText.size() - i < 777 ? sText.size() - i : 777;
        WideWriterPut(&writer, sText.data() + i, cch);
    }
    CHECK(WideWriterFinish(&writer) == 0);
    CHECK(ReadBack(fd) == sExpected);
    close(fd);
}

// A full non-blocking pipe makes the first write fail with EAGAIN; the
// writer waits until the reader has made room instead of giving up.
void TestNonBlockingPipe() {
    setlocale(LC_CTYPE, "C");
    int aFds[2];
    CHECK(pipe(aFds) == 0);
    CHECK(fcntl(aFds[1], F_SETFL, O_NONBLOCK) == 0);
    char aFill[4096];
    memset(aFill, 'f', sizeof aFill);
    size_t cbFill = 0;
    for (;;) {
        ssize_t cb = write(aFds[1], aFill, sizeof aFill);
        if (cb < 0) {
            CHECK(errno == EAGAIN);
            break;
        }
        cbFill += static_cast<size_t>(cb);
    }
    std::string sRead;
    std::thread reader([&]() {
        char aChunk[4096];
        for (;;) {
            ssize_t cb = read(aFds[0], aChunk, sizeof aChunk);
            if (cb <= 0) {
                return;
            }
            sRead.append(aChunk, static_cast<size_t>(cb));
        }
    });
    std::wstring sText(10000, L'w');
    WIDE_WRITER writer;
    WideWriterStart(&writer, aFds[1]);
    WideWriterPut(&writer, sText.data(), sText.size());
    CHECK(WideWriterFinish(&writer) == 0);
    close(aFds[1]);
    reader.join();
    close(aFds[0]);
    CHECK(sRead.size() == cbFill + sText.size());
    CHECK(sRead.compare(cbFill, std::string::npos, std::string(sText.size(), 'w')) == 0);
}

struct FailureCase {
    const char* lpszName;
    int (*pfnOpen)(void); // the descriptor to write to
    int nError;
};

int ReadOnly() {
    return open("/dev/null", O_RDONLY);
}

int ClosedPipe() {
    int aFds[2];
    if (pipe(aFds) != 0) {
        return -1;
    }
    close(aFds[0]);
    return aFds[1];
}

int Full() {
    return open("/dev/full", O_WRONLY);
}

const FailureCase kFailureCases[] = {
    {"read-only descriptor", ReadOnly, EBADF},
    {"pipe with no reader", ClosedPipe, EPIPE},
    {"device with no room", Full, ENOSPC},
};

// A write that fails for good is reported with its errno.
void TestFailures() {
    setlocale(LC_CTYPE, "C");
    for (const FailureCase& c : kFailureCases) {
        int fd = c.pfnOpen();
        CHECK_CASE(fd >= 0, c.lpszName);
        WIDE_WRITER writer;
        WideWriterStart(&writer, fd);
        std::wstring sText(10000, L'w');
        WideWriterPut(&writer, sText.data(), sText.size());
        CHECK_CASE(WideWriterFinish(&writer) == c.nError, c.lpszName);
        close(fd);
    }
}

} // namespace

int main() {
    // The pipe case must fail with EPIPE, not end the test.
    signal(SIGPIPE, SIG_IGN);
    const TestCase kTests[] = {
        {"bytes in each locale", TestBytes},
        {"text longer than the buffer", TestLongText},
        {"non-blocking pipe", TestNonBlockingPipe},
        {"failed writes", TestFailures},
    };
    return RunTestCases(kTests, static_cast<int>(sizeof kTests / sizeof kTests[0]));
}
