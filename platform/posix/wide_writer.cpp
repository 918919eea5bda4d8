// Wide text to a descriptor through the writer's buffer, and each buffer
// written whole.
#include "wide_writer.h"

#include "text_conversion.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Writes all cbBytes: a partial write or a signal carries on, and a
// descriptor someone made non-blocking is waited on until it takes more.
// 0, or the errno once the write fails for good (EPIPE, ENOSPC, EBADF...).
int WriteAll(int fd, const char* lpBytes, size_t cbBytes) {
    while (cbBytes > 0) {
        ssize_t cbWritten = write(fd, lpBytes, cbBytes);
        if (cbWritten > 0) {
            lpBytes += cbWritten;
            cbBytes -= static_cast<size_t>(cbWritten);
            continue;
        }
        // No progress at all would never end.
        if (cbWritten == 0) {
            return EIO;
        }
        int nError = errno;
        if (nError == EINTR) {
            continue;
        }
        if (nError != EAGAIN && nError != EWOULDBLOCK) {
            return nError;
        }
        struct pollfd pfd;
        pfd.fd = fd;
        pfd.events = POLLOUT;
        pfd.revents = 0;
        // An error or hang-up shows in the next write's errno.
        if (poll(&pfd, 1, -1) < 0 && errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// Writes out the buffer; after a failure nothing more is written.
void Flush(WIDE_WRITER* pWriter) {
    if (pWriter->nError == 0) {
        pWriter->nError = WriteAll(pWriter->fd, pWriter->lpBytes, pWriter->cbUsed);
    }
    pWriter->cbUsed = 0;
}

// The most bytes one of the cchText units can take: one for ASCII and
// escaped bytes, otherwise the locale's longest character. The locale is
// loaded only when a character needs it.
size_t BytesPerUnit(const wchar_t* lpText, size_t cchText) {
    for (size_t i = 0; i < cchText; i++) {
        wchar_t wc = lpText[i];
        // Unsigned, whether wchar_t is signed here or not.
        if (static_cast<unsigned long>(wc) >= 0x80 && !IsEscapedByte(wc)) {
            UseUserLocale();
            size_t cbMax = MB_CUR_MAX;
            return cbMax > kMaxBytesPerChar ? kMaxBytesPerChar : cbMax;
        }
    }
    return 1;
}

} // namespace

void WideWriterStart(WIDE_WRITER* pWriter, int fd) {
    pWriter->fd = fd;
    pWriter->nError = 0;
    pWriter->lpBytes = pWriter->aBytes;
    pWriter->cbRoom = sizeof pWriter->aBytes;
    pWriter->cbUsed = 0;
}

// A buffer is written out once one more unit at its longest might not fit.
void WideWriterPut(WIDE_WRITER* pWriter, const wchar_t* lpText, size_t cchText) {
    for (size_t i = 0; i < cchText && pWriter->nError == 0; i++) {
        if (pWriter->cbRoom - pWriter->cbUsed < kMaxBytesPerChar) {
            Flush(pWriter);
        }
        // ASCII is itself in every locale, and nearly all the launcher
        // writes: no converter for it.
        if (static_cast<unsigned long>(lpText[i]) < 0x80) {
            pWriter->lpBytes[pWriter->cbUsed++] = static_cast<char>(lpText[i]);
            continue;
        }
        pWriter->cbUsed += WideCharToBytesEscaped(lpText[i], pWriter->lpBytes + pWriter->cbUsed);
    }
}

int WideWriterFinish(WIDE_WRITER* pWriter) {
    Flush(pWriter);
    return pWriter->nError;
}

int WriteWideText(int fd, const wchar_t* lpText, size_t cchText) {
    WIDE_WRITER writer;
    WideWriterStart(&writer, fd);
    size_t cbPerUnit = BytesPerUnit(lpText, cchText);
    char* lpHeap = nullptr;
    // Room for every unit at its longest and the slack the buffer keeps for
    // one more, so that nothing goes out before the end.
    if (cchText <= (SIZE_MAX - kMaxBytesPerChar) / cbPerUnit &&
        cchText * cbPerUnit + kMaxBytesPerChar > writer.cbRoom) {
        size_t cbBlock = cchText * cbPerUnit + kMaxBytesPerChar;
        lpHeap = static_cast<char*>(malloc(cbBlock));
        if (lpHeap != nullptr) {
            writer.lpBytes = lpHeap;
            writer.cbRoom = cbBlock;
        }
    }
    WideWriterPut(&writer, lpText, cchText);
    int nError = WideWriterFinish(&writer);
    free(lpHeap);
    return nError;
}
