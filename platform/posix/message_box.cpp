// The console's modal box: drawn on the controlling terminal, where it
// stays until Enter is pressed; on standard error as one line where no
// terminal can show it. The terminal's modes are only read, never changed,
// so an interrupted box cannot leave the user's terminal broken. Only the
// terminal's foreground process group touches it: a background job's
// flush, write or read would have the kernel stop the whole job (SIGTTOU,
// SIGTTIN) or, in an orphaned group, refuse with EIO.
#include "host.h"
#include "message_box_layout.h"
#include "text_conversion.h"
#include "wide_writer.h"
#include "win32_api.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

namespace {

// Whether the launcher's process group is the terminal's foreground group,
// the one group that may use it. Asking raises no signal, so it goes
// before each call that could.
bool IsForeground(int fdTerminal) {
    pid_t pgrpForeground = tcgetpgrp(fdTerminal);
    return pgrpForeground >= 0 && pgrpForeground == getpgrp();
}

// The box's plain form (PlainBoxParts), with the button if bButton,
// through the writer's own buffer: no allocation. 0 or the failed write's
// errno.
int WritePlainBox(int fd, LPCWSTR lpszText, LPCWSTR lpszCaption, bool bButton) {
    TEXT_PART rgParts[kPlainBoxPartsMost];
    size_t cParts = PlainBoxParts(lpszText, lpszCaption, bButton, rgParts);
    WIDE_WRITER writer;
    WideWriterStart(&writer, fd);
    for (size_t i = 0; i < cParts; i++) {
        WideWriterPut(&writer, rgParts[i].lpText, rgParts[i].cchText);
    }
    return WideWriterFinish(&writer);
}

// Drops what was typed before the box is up, so that only keys pressed
// once it is may dismiss it; this discards queued input, modes stay. 0;
// EPERM when the terminal is not the launcher's to use, before the flush or
// after it; or the flush's errno.
int ClaimTerminal(int fdTerminal) {
    if (!IsForeground(fdTerminal)) {
        return EPERM;
    }
    if (tcflush(fdTerminal, TCIFLUSH) != 0) {
        return errno;
    }
    return IsForeground(fdTerminal) ? 0 : EPERM;
}

// The composed box, through the writer's own buffer: no allocation. 0 or
// the failed write's errno.
int WriteComposedBox(int fd, LPCWSTR lpszBox) {
    WIDE_WRITER writer;
    WideWriterStart(&writer, fd);
    WideWriterPut(&writer, lpszBox, wcslen(lpszBox));
    return WideWriterFinish(&writer);
}

// Blocks until a line break arrives from the terminal, or the terminal
// can give no more input: hung up, unreadable, or no longer the launcher's
// to read, once its job was put in the background. A carriage return
// counts as Enter too, for a terminal someone left without ICRNL. In
// canonical mode a read of 0 bytes is the user's end-of-file key and
// dismisses the box; in non-canonical mode with MIN=0 a read returns 0
// while nothing has been typed, so poll() does the waiting and only a
// hang-up ends it.
void WaitForEnter(int fdTerminal) {
    char aBytes[256];
    for (;;) {
        struct pollfd pfd = {fdTerminal, POLLIN, 0};
        if (poll(&pfd, 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((pfd.revents & (POLLERR | POLLNVAL)) != 0 || (pfd.revents & POLLIN) == 0) {
            return;
        }
        if (!IsForeground(fdTerminal)) {
            return;
        }
        ssize_t cbRead = read(fdTerminal, aBytes, sizeof aBytes);
        if (cbRead < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return;
        }
        if (cbRead == 0) {
            if ((pfd.revents & POLLHUP) != 0) {
                return;
            }
            struct termios modes;
            if (tcgetattr(fdTerminal, &modes) != 0 || (modes.c_lflag & ICANON) != 0) {
                return;
            }
            continue;
        }
        if (memchr(aBytes, '\n', static_cast<size_t>(cbRead)) != nullptr ||
            memchr(aBytes, '\r', static_cast<size_t>(cbRead)) != nullptr) {
            return;
        }
    }
}

// Draws the box and waits for Enter: 0 once it was dismissed; EPERM, with
// nothing written, when the terminal is not the launcher's to use (a
// background job); or the errno of a call on it that failed. Where the box
// cannot be composed (no memory), its caption, text and button are written
// plainly instead.
int ShowOnTerminal(int fdTerminal, LPCWSTR lpszText, LPCWSTR lpszCaption) {
    size_t cColumns = 0;
    size_t cRows = 0;
    int nError = HostTerminalSize(fdTerminal, &cColumns, &cRows);
    if (nError != 0) {
        return nError;
    }
    LPWSTR lpszBox = ComposeBoxText(lpszText, lpszCaption, ChooseBoxFrame(), cColumns, cRows);
    nError = ClaimTerminal(fdTerminal);
    if (nError == 0) {
        nError = lpszBox != nullptr ? WriteComposedBox(fdTerminal, lpszBox)
                                    : WritePlainBox(fdTerminal, lpszText, lpszCaption, true);
    }
    free(lpszBox);
    if (nError != 0) {
        return nError;
    }
    WaitForEnter(fdTerminal);
    return 0;
}

} // namespace

// hWnd is ignored: there are no windows. Every uType gets the one OK button
// and the result is always IDOK, also when the box could not be shown.
int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    (void)hWnd;
    (void)uType;
    UseUserLocale();
    LPCWSTR lpszText = lpText != nullptr ? lpText : L"";
    LPCWSTR lpszCaption = lpCaption != nullptr ? lpCaption : L"";
    int fdTerminal = -1;
    do {
        fdTerminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    } while (fdTerminal < 0 && errno == EINTR);
    if (fdTerminal >= 0) {
        int nError = ShowOnTerminal(fdTerminal, lpszText, lpszCaption);
        close(fdTerminal);
        if (nError == 0) {
            return IDOK;
        }
    }
    // Nobody could dismiss a box here: the line goes to standard error and
    // the call returns at once.
    WritePlainBox(STDERR_FILENO, lpszText, lpszCaption, false);
    return IDOK;
}
