// The layer's one writer of wide text to a descriptor, for the narration
// (console_output.cpp) and the console box (message_box.cpp): each unit
// goes out as WideCharToBytesEscaped encodes it, through a buffer on the
// caller's stack, so text reaches the descriptor even when memory has run
// out.
#ifndef LAUNCHER_PLATFORM_POSIX_WIDE_WRITER_H
#define LAUNCHER_PLATFORM_POSIX_WIDE_WRITER_H

#include <stddef.h>

// The writer's own buffer: big enough for a whole box of the launcher's,
// so that it is drawn in one write(); a longer text goes in several.
const size_t kWriterStackBytes = 4096;

// One text on its way to a descriptor; it lives on the caller's stack.
struct WIDE_WRITER {
    int fd;
    // The errno of the write that failed; after one nothing more is written.
    int nError;
    char* lpBytes; // aBytes, or a block WriteWideText found for the whole text
    size_t cbRoom;
    size_t cbUsed;
    char aBytes[kWriterStackBytes];
};

void WideWriterStart(WIDE_WRITER* pWriter, int fd);

// Adds cchText units, each in the locale's character set: an escaped byte
// (U+DC80..U+DCFF) as the byte itself, a character the character set lacks
// as '?'. A full buffer is written out on the way.
void WideWriterPut(WIDE_WRITER* pWriter, const wchar_t* lpText, size_t cchText);

// Writes out what is left: 0 once every byte has reached the descriptor,
// or the errno of the write that failed.
int WideWriterFinish(WIDE_WRITER* pWriter);

// Writes cchText units in one write() where it can: when they may take
// more bytes than the writer's buffer holds, a heap block for all of them
// is tried first, and without one they go from the buffer in pieces. A
// pipe that takes part of a write gets the rest in further ones. 0, or the
// errno of the write that failed.
int WriteWideText(int fd, const wchar_t* lpText, size_t cchText);

#endif
