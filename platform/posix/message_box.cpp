// The console's modal box: drawn on the controlling terminal, where it
// stays until Enter is pressed; on standard error as one line where no
// terminal can show it. The terminal's modes are only read, never changed,
// so an interrupted box cannot leave the user's terminal broken. Only the
// terminal's foreground process group touches it: a background job's
// flush, write or read would have the kernel stop the whole job (SIGTTOU,
// SIGTTIN) or, in an orphaned group, refuse with EIO.
#include "message_box_layout.h"
#include "message_box_writer.h"
#include "text_conversion.h"
#include "win32_api.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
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

// The terminal's width in *pcColumns, 0 when it does not say; FALSE when
// the terminal cannot be asked.
BOOL GetTerminalColumns(int fdTerminal, size_t* pcColumns) {
    struct winsize size;
    memset(&size, 0, sizeof size);
    if (ioctl(fdTerminal, TIOCGWINSZ, &size) < 0) {
        return FALSE;
    }
    *pcColumns = size.ws_col;
    return TRUE;
}

// "<caption>: <text>" and a line break: the box's plain form, which needs
// no allocation. lpszButton follows it.
BOOL WriteLine(int fd, LPCWSTR lpszText, LPCWSTR lpszCaption, LPCWSTR lpszButton) {
    BOX_WRITER writer;
    BoxWriterStart(&writer, fd);
    BoxWriterPut(&writer, lpszCaption, wcslen(lpszCaption));
    BoxWriterPut(&writer, L": ", 2);
    size_t cchText = wcslen(lpszText);
    BoxWriterPut(&writer, lpszText, cchText);
    if (cchText == 0 || lpszText[cchText - 1] != L'\n') {
        BoxWriterPut(&writer, L"\n", 1);
    }
    BoxWriterPut(&writer, lpszButton, wcslen(lpszButton));
    return BoxWriterFinish(&writer);
}

BOOL WriteText(int fd, LPCWSTR lpszText) {
    BOX_WRITER writer;
    BoxWriterStart(&writer, fd);
    BoxWriterPut(&writer, lpszText, wcslen(lpszText));
    return BoxWriterFinish(&writer);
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

// Draws the box and waits for Enter; FALSE, with nothing written, when the
// terminal is not the launcher's to use (a background job) or any call on
// it fails. Where the box cannot be composed (no memory), its caption,
// text and button are written plainly instead.
BOOL ShowOnTerminal(int fdTerminal, LPCWSTR lpszText, LPCWSTR lpszCaption) {
    size_t cColumns = 0;
    if (!GetTerminalColumns(fdTerminal, &cColumns)) {
        return FALSE;
    }
    LPWSTR lpszBox = ComposeBoxText(lpszText, lpszCaption, ChooseBoxFrame(), cColumns);
    // Only keys pressed once the box is up may dismiss it, so earlier
    // typing is dropped first; this discards queued input, modes stay.
    BOOL fShown =
        IsForeground(fdTerminal) && tcflush(fdTerminal, TCIFLUSH) == 0 && IsForeground(fdTerminal);
    if (fShown) {
        fShown = lpszBox != nullptr ? WriteText(fdTerminal, lpszBox)
                                    : WriteLine(fdTerminal, lpszText, lpszCaption, L"[ OK ]\n");
    }
    free(lpszBox);
    if (!fShown) {
        return FALSE;
    }
    WaitForEnter(fdTerminal);
    return TRUE;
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
        BOOL fShown = ShowOnTerminal(fdTerminal, lpszText, lpszCaption);
        close(fdTerminal);
        if (fShown) {
            return IDOK;
        }
    }
    // Nobody could dismiss a box here: the line goes to standard error and
    // the call returns at once.
    WriteLine(STDERR_FILENO, lpszText, lpszCaption, L"");
    return IDOK;
}
