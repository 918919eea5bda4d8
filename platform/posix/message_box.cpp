// The console's modal box: drawn on the controlling terminal, where it
// stays until Enter is pressed; on standard error as one line where no
// terminal can show it, or once the box's job has left the foreground
// while it waited. The terminal's modes are only read, never changed,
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
#include <signal.h>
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

// How long the wait goes without looking whether its job is still in the
// foreground. A job put in the background (Ctrl-Z, then bg) gets no input
// and no signal that the launcher handles: only looking tells.
const int kForegroundCheckMs = 250;

// Blocks until a line break arrives from the terminal, or the terminal
// can give no more input: hung up or unreadable. 0 then; EPERM once the
// terminal is no longer the launcher's to read, its job having been put in
// the background, which is looked at before each read and on each time-out.
// What arrives is the terminal's to decide: in canonical mode a read gives
// a whole line, so without ICRNL a carriage return ends none and only a
// line feed (Ctrl-J) does; with MIN above 1 it waits for that many bytes.
// A carriage return counts as Enter where it does arrive, in non-canonical
// mode without ICRNL. In canonical mode a read of 0 bytes is the user's
// end-of-file key and dismisses the box; in non-canonical mode with MIN=0 a
// read returns 0 while nothing has been typed, so poll() does the waiting
// and only a hang-up ends it.
int WaitForEnter(int fdTerminal) {
    char aBytes[256];
    for (;;) {
        struct pollfd pfd = {fdTerminal, POLLIN, 0};
        int cReady = poll(&pfd, 1, kForegroundCheckMs);
        if (cReady < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 0;
        }
        if (cReady > 0 &&
            ((pfd.revents & (POLLERR | POLLNVAL)) != 0 || (pfd.revents & POLLIN) == 0)) {
            return 0;
        }
        if (!IsForeground(fdTerminal)) {
            return EPERM;
        }
        if (cReady == 0) {
            continue;
        }
        // The job may have left the foreground since the look above
        // (Ctrl-Z, then bg): with SIGTTIN held off (MessageBoxW), the read
        // then fails with EIO instead of stopping the job.
        ssize_t cbRead = read(fdTerminal, aBytes, sizeof aBytes);
        if (cbRead < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return IsForeground(fdTerminal) ? 0 : EPERM;
        }
        if (cbRead == 0) {
            if ((pfd.revents & POLLHUP) != 0) {
                return 0;
            }
            struct termios modes;
            if (tcgetattr(fdTerminal, &modes) != 0 || (modes.c_lflag & ICANON) != 0) {
                return 0;
            }
            continue;
        }
        if (memchr(aBytes, '\n', static_cast<size_t>(cbRead)) != nullptr ||
            memchr(aBytes, '\r', static_cast<size_t>(cbRead)) != nullptr) {
            return 0;
        }
    }
}

// Draws the box and waits for Enter: 0 once it was dismissed, or the
// terminal hung up or failed while it waited; EPERM when the terminal is
// not the launcher's to use (a background job), with nothing written, or
// no longer is (the job was put in the background while the box waited);
// or the errno of a call on it that failed. Where the frame does not fit
// the terminal, or the box cannot be composed (no memory), its plain form
// is drawn instead.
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
    return WaitForEnter(fdTerminal);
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
        // Each call on the terminal comes after a look at the foreground
        // group, but the job can be stopped and continued in the
        // background between the two. While the two job-control signals
        // are held off, the kernel refuses a background read with EIO and
        // lets a flush or write through, rather than stop the whole job
        // until someone brings it back; a stop the user asks for (Ctrl-Z)
        // is not held off. One sent meanwhile stays pending and takes its
        // default effect once they are let through again. No handler is
        // installed: the dispositions stay as they were.
        sigset_t setJobControl;
        sigset_t setBefore;
        sigemptyset(&setJobControl);
        sigaddset(&setJobControl, SIGTTIN);
        sigaddset(&setJobControl, SIGTTOU);
        bool bHeld = sigprocmask(SIG_BLOCK, &setJobControl, &setBefore) == 0;
        int nError = ShowOnTerminal(fdTerminal, lpszText, lpszCaption);
        if (bHeld) {
            sigprocmask(SIG_SETMASK, &setBefore, nullptr);
        }
        close(fdTerminal);
        if (nError == 0) {
            return IDOK;
        }
    }
    // Nobody could dismiss a box here, or can any longer: the line goes to
    // standard error and the call returns at once.
    WritePlainBox(STDERR_FILENO, lpszText, lpszCaption, false);
    return IDOK;
}
