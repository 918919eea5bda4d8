// The console's modal box: a frame drawn on the controlling terminal that
// stays until Enter is pressed there. The terminal's modes are never
// touched, so an interrupted box cannot leave the user's terminal broken.
#include "text_conversion.h"
#include "win32_api.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

namespace {

const wchar_t kButton[] = L"[ OK ]";
const size_t kButtonWidth = 6;
// Blank columns between the frame and the text on either side.
const size_t kMargin = 2;

// The frame's characters: line drawing where the locale can show it,
// plain ASCII otherwise.
struct FRAME_CHARS {
    wchar_t wcHorizontal;
    wchar_t wcVertical;
    wchar_t wcTopLeft;
    wchar_t wcTopRight;
    wchar_t wcBottomLeft;
    wchar_t wcBottomRight;
};

const FRAME_CHARS kLineFrame = {0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518};
const FRAME_CHARS kAsciiFrame = {L'-', L'|', L'+', L'+', L'+', L'+'};

bool CanShow(wchar_t wc) {
    char szBytes[MB_LEN_MAX];
    mbstate_t state;
    memset(&state, 0, sizeof state);
    return wcwidth(wc) == 1 && wcrtomb(szBytes, wc, &state) != static_cast<size_t>(-1);
}

const FRAME_CHARS* ChooseFrame() {
    const FRAME_CHARS* pFrame = &kLineFrame;
    const wchar_t aChars[] = {pFrame->wcHorizontal, pFrame->wcVertical,   pFrame->wcTopLeft,
                              pFrame->wcTopRight,   pFrame->wcBottomLeft, pFrame->wcBottomRight};
    for (wchar_t wc : aChars) {
        if (!CanShow(wc)) {
            return &kAsciiFrame;
        }
    }
    return pFrame;
}

bool IsLineBreak(wchar_t wc) {
    return wc == L'\n' || wc == L'\r';
}

// What a character looks like in the box: an unprintable one (a control
// character, an escaped byte) would upset the columns, so it shows as '?'.
wchar_t Shown(wchar_t wc) {
    return wcwidth(wc) < 0 ? L'?' : wc;
}

size_t ColumnsOf(const wchar_t* lpszText, size_t cchText) {
    size_t cColumns = 0;
    for (size_t i = 0; i < cchText; i++) {
        cColumns += static_cast<size_t>(wcwidth(Shown(lpszText[i])));
    }
    return cColumns;
}

// The length of the line at lpszText and where the next one starts: after
// "\r\n", "\n" or a lone "\r".
size_t LineAt(const wchar_t* lpszText, const wchar_t** ppszNext) {
    size_t cch = 0;
    while (lpszText[cch] != L'\0' && !IsLineBreak(lpszText[cch])) {
        cch++;
    }
    const wchar_t* pNext = lpszText + cch;
    if (pNext[0] == L'\r' && pNext[1] == L'\n') {
        pNext += 2;
    } else if (pNext[0] != L'\0') {
        pNext += 1;
    }
    *ppszNext = pNext;
    return cch;
}

// A break at the very end closes the last line and opens no empty one.
bool HasLineAfter(const wchar_t* lpszNext) {
    return *lpszNext != L'\0';
}

void PutRepeated(wchar_t** ppOut, wchar_t wc, size_t cRepeat) {
    for (size_t i = 0; i < cRepeat; i++) {
        *(*ppOut)++ = wc;
    }
}

void PutShown(wchar_t** ppOut, const wchar_t* lpszText, size_t cchText) {
    for (size_t i = 0; i < cchText; i++) {
        *(*ppOut)++ = Shown(lpszText[i]);
    }
}

// One framed row: border, margin, the content padded to cInner columns.
void PutRow(wchar_t** ppOut, const FRAME_CHARS* pFrame, const wchar_t* lpszText, size_t cchText,
            size_t cLeft, size_t cInner) {
    size_t cColumns = ColumnsOf(lpszText, cchText);
    *(*ppOut)++ = pFrame->wcVertical;
    PutRepeated(ppOut, L' ', cLeft);
    PutShown(ppOut, lpszText, cchText);
    PutRepeated(ppOut, L' ', cInner - cLeft - cColumns);
    *(*ppOut)++ = pFrame->wcVertical;
    *(*ppOut)++ = L'\n';
}

// The whole box as one wide text in a malloc block, or null.
LPWSTR ComposeBox(LPCWSTR lpszText, LPCWSTR lpszCaption) {
    const FRAME_CHARS* pFrame = ChooseFrame();
    size_t cchCaption = wcslen(lpszCaption);
    size_t cCaption = ColumnsOf(lpszCaption, cchCaption);

    size_t nLines = 0;
    size_t cWidest = 0;
    size_t cchText = 0;
    const wchar_t* p = lpszText;
    do {
        const wchar_t* pNext = nullptr;
        size_t cch = LineAt(p, &pNext);
        size_t cColumns = ColumnsOf(p, cch);
        cWidest = cColumns > cWidest ? cColumns : cWidest;
        cchText += cch;
        nLines++;
        p = pNext;
    } while (HasLineAfter(p));

    // Room for the widest line, the button, and the caption with a rule
    // before and after it in the top border.
    size_t cInner = (cWidest > kButtonWidth ? cWidest : kButtonWidth) + 2 * kMargin;
    if (cCaption + 4 > cInner) {
        cInner = cCaption + 4;
    }

    // Every row holds at most cInner + 3 code units apart from the text's
    // and the caption's zero-width ones, which cchText and cchCaption cover.
    size_t nRows = nLines + 5;
    size_t cchBox = nRows * (cInner + 3) + cchText + cchCaption + 1;
    LPWSTR lpszBox = static_cast<LPWSTR>(malloc(cchBox * sizeof(WCHAR)));
    if (lpszBox == nullptr) {
        return nullptr;
    }
    wchar_t* pOut = lpszBox;

    *pOut++ = pFrame->wcTopLeft;
    if (cchCaption > 0) {
        *pOut++ = pFrame->wcHorizontal;
        *pOut++ = L' ';
        PutShown(&pOut, lpszCaption, cchCaption);
        *pOut++ = L' ';
        PutRepeated(&pOut, pFrame->wcHorizontal, cInner - cCaption - 3);
    } else {
        PutRepeated(&pOut, pFrame->wcHorizontal, cInner);
    }
    *pOut++ = pFrame->wcTopRight;
    *pOut++ = L'\n';

    PutRow(&pOut, pFrame, L"", 0, 0, cInner);
    p = lpszText;
    do {
        const wchar_t* pNext = nullptr;
        size_t cch = LineAt(p, &pNext);
        PutRow(&pOut, pFrame, p, cch, kMargin, cInner);
        p = pNext;
    } while (HasLineAfter(p));
    PutRow(&pOut, pFrame, L"", 0, 0, cInner);
    PutRow(&pOut, pFrame, kButton, kButtonWidth, (cInner - kButtonWidth) / 2, cInner);

    *pOut++ = pFrame->wcBottomLeft;
    PutRepeated(&pOut, pFrame->wcHorizontal, cInner);
    *pOut++ = pFrame->wcBottomRight;
    *pOut++ = L'\n';
    *pOut = L'\0';
    return lpszBox;
}

// Writes all of the bytes, carrying on after a signal or a partial write.
bool WriteAll(int fd, const char* lpBytes, size_t cbBytes) {
    while (cbBytes > 0) {
        ssize_t cbWritten = write(fd, lpBytes, cbBytes);
        if (cbWritten < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        lpBytes += cbWritten;
        cbBytes -= static_cast<size_t>(cbWritten);
    }
    return true;
}

// Blocks until a line break arrives from the terminal, or its end or an
// error. In the canonical mode a read returns once Enter is pressed; a
// carriage return is accepted too, for a terminal someone left in another
// mode.
void WaitForEnter(int fdTerminal) {
    char aBytes[256];
    for (;;) {
        ssize_t cbRead = read(fdTerminal, aBytes, sizeof aBytes);
        if (cbRead < 0 && errno == EINTR) {
            continue;
        }
        if (cbRead <= 0) {
            return;
        }
        for (ssize_t i = 0; i < cbRead; i++) {
            if (aBytes[i] == '\n' || aBytes[i] == '\r') {
                return;
            }
        }
    }
}

void ShowOnTerminal(int fdTerminal, LPCWSTR lpszText, LPCWSTR lpszCaption) {
    LPWSTR lpszBox = ComposeBox(lpszText, lpszCaption);
    char* lpszBytes = lpszBox != nullptr ? WideToBytesEscaped(lpszBox) : nullptr;
    free(lpszBox);
    if (lpszBytes == nullptr) {
        return;
    }
    // Only keys pressed once the box is up may dismiss it, so earlier
    // typing is dropped first; this discards queued input, modes stay.
    tcflush(fdTerminal, TCIFLUSH);
    bool fShown = WriteAll(fdTerminal, lpszBytes, strlen(lpszBytes));
    free(lpszBytes);
    if (fShown) {
        WaitForEnter(fdTerminal);
    }
}

// Nobody could dismiss a box without a terminal: "<caption>: <text>" goes
// to standard error in one write, ending with a line break.
void ShowOnStandardError(LPCWSTR lpszText, LPCWSTR lpszCaption) {
    size_t cchCaption = wcslen(lpszCaption);
    size_t cchText = wcslen(lpszText);
    bool fEndsWithBreak = cchText > 0 && lpszText[cchText - 1] == L'\n';
    size_t cchLine = cchCaption + 2 + cchText + (fEndsWithBreak ? 0 : 1);
    LPWSTR lpszLine = static_cast<LPWSTR>(malloc((cchLine + 1) * sizeof(WCHAR)));
    if (lpszLine == nullptr) {
        return;
    }
    wchar_t* pOut = lpszLine;
    wmemcpy(pOut, lpszCaption, cchCaption);
    pOut += cchCaption;
    *pOut++ = L':';
    *pOut++ = L' ';
    wmemcpy(pOut, lpszText, cchText);
    pOut += cchText;
    if (!fEndsWithBreak) {
        *pOut++ = L'\n';
    }
    *pOut = L'\0';
    char* lpszBytes = WideToBytesEscaped(lpszLine);
    free(lpszLine);
    if (lpszBytes == nullptr) {
        return;
    }
    WriteAll(STDERR_FILENO, lpszBytes, strlen(lpszBytes));
    free(lpszBytes);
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
    if (fdTerminal < 0) {
        ShowOnStandardError(lpszText, lpszCaption);
        return IDOK;
    }
    ShowOnTerminal(fdTerminal, lpszText, lpszCaption);
    close(fdTerminal);
    return IDOK;
}
